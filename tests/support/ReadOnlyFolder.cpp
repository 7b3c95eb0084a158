/*
 * Makes a folder unwritable while the object lives and undoes it in the destructor, by a route
 * chosen by the effective user id. As root on Linux it reads every file into memory, mounts a
 * small tmpfs over the folder, writes the copies back and remounts read-only. Otherwise it strips
 * the write bits from each file and then from the folder, remembering the old permissions. The
 * destructor detaches any mount and restores every remembered permission.
 */
#include "ReadOnlyFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>
#ifdef Q_OS_LINUX
#include <sys/mount.h>
#endif

ReadOnlyFolder::ReadOnlyFolder(const QString &folder) : m_folder(folder)
{
    QDir().mkpath(folder);
    const QDir dir(folder);
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden);
    // Root ignores permission bits, so only a mount stops its writes; on systems other than Linux
    // this branch does nothing and isReadOnly() stays false.
    if (::geteuid() == 0) {
#ifdef Q_OS_LINUX
        // The files are read first because the new tmpfs hides what the folder held; one
        // unreadable file ends the constructor before anything is mounted.
        QHash<QString, QByteArray> contents;
        for (const QString &name : names) {
            QFile file(dir.filePath(name));
            if (!file.open(QIODevice::ReadOnly))
                return;
            contents.insert(name, file.readAll());
        }
        const QByteArray path = QFile::encodeName(folder);
        m_mounted = ::mount("tmpfs", path.constData(), "tmpfs", 0, "size=4m,mode=0755") == 0;
        if (!m_mounted)
            return;
        for (auto it = contents.cbegin(); it != contents.cend(); ++it) {
            QFile file(dir.filePath(it.key()));
            if (!file.open(QIODevice::WriteOnly) || file.write(it.value()) != it.value().size())
                return;
        }
        // m_readOnly is set only if the copies were all written back and the remount succeeded.
        m_readOnly = ::mount("tmpfs", path.constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=4m") == 0;
#endif
        return;
    }
    const QFile::Permissions writable = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    for (const QString &name : names) {
        const QString path = dir.filePath(name);
        // The old permissions are stored before the change so the destructor can give them back;
        // the folder's own entry is taken after its files.
        m_permissions.insert(path, QFileInfo(path).permissions());
        QFile::setPermissions(path, QFileInfo(path).permissions() & ~writable);
    }
    m_permissions.insert(folder, QFileInfo(folder).permissions());
    m_readOnly = QFile::setPermissions(folder, QFileInfo(folder).permissions() & ~writable);
}

ReadOnlyFolder::~ReadOnlyFolder()
{
#ifdef Q_OS_LINUX
    if (m_mounted)
        ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
#endif
    for (auto it = m_permissions.cbegin(); it != m_permissions.cend(); ++it)
        QFile::setPermissions(it.key(), it.value());
}
