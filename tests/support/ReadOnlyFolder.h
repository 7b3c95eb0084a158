#pragma once

#include <QFile>
#include <QHash>
#include <QString>

// Makes a folder and the files in it unwritable for this process while the object lives, as they are
// for a user outside the folder's group. Root writes through permissions, so as root a read-only
// copy is mounted over the folder (needs CAP_SYS_ADMIN); otherwise the write permissions are taken
// away. isReadOnly() tells whether either worked.
class ReadOnlyFolder final
{
public:
    explicit ReadOnlyFolder(const QString &folder);
    ~ReadOnlyFolder();
    ReadOnlyFolder(const ReadOnlyFolder &) = delete;
    ReadOnlyFolder &operator=(const ReadOnlyFolder &) = delete;

    bool isReadOnly() const { return m_readOnly; }

private:
    QString m_folder;
    bool m_mounted = false;
    bool m_readOnly = false;
    QHash<QString, QFile::Permissions> m_permissions; // to give back
};
