#include "DocumentFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "DocumentPath.h"

namespace DocumentFile {

Outcome failure(const QString &runLogLine)
{
    return {false, runLogLine};
}

Outcome checkPath(const QString &docPath)
{
    using DocumentPath::Problem;
    switch (DocumentPath::check(docPath, DocumentPath::Writer::Kestrel).problem) {
    case Problem::Empty:
        return failure(QStringLiteral("SaveDataToDoc Error, Doc Path Empty"));
    case Problem::NameTooLong:
    case Problem::PathTooLong:
        return failure(QStringLiteral("SaveDataToDoc Error, Doc Path Too Long, Doc Path:%1").arg(docPath));
    case Problem::NotAbsolute:
        return failure(
            QStringLiteral("SaveDataToDoc Error, Doc Path Not Absolute, Doc Path:%1").arg(docPath));
    case Problem::FolderMissing:
    case Problem::FolderIsFile:
        return failure(QStringLiteral("SaveDataToDoc Error, Folder Missing, Doc Path:%1").arg(docPath));
    case Problem::IsFolder:
        return failure(QStringLiteral("SaveDataToDoc Error, Doc Path Is A Folder, Doc Path:%1").arg(docPath));
    // A read-only document is replaced, not written into: the folder decides, when the file is saved.
    case Problem::ReadOnly:
    case Problem::None:
    // Not asked of the writers' quick look.
    case Problem::NotForHelper:
    case Problem::TooLongForHelper:
    case Problem::FolderNotWritable:
        break;
    }
    return {true, {}};
}

Outcome save(const QString &docPath, const QByteArray &bytes)
{
    Outcome checked = checkPath(docPath);
    if (!checked.saved)
        return checked;
    // QSaveFile writes a temporary file in the same folder and renames it on commit, so the path
    // holds either the previous file or the complete new one.
    QSaveFile file(docPath);
    if (!file.open(QIODevice::WriteOnly))
        return failure(QStringLiteral("SaveDataToDoc Error, Folder Not Writable, Reason:%1, Doc Path:%2")
                           .arg(file.errorString(), docPath));
    if (file.write(bytes) != bytes.size() || !file.commit())
        return failure(QStringLiteral("SaveDataToDoc Error, Write Failed, Reason:%1, Doc Path:%2")
                           .arg(file.errorString(), docPath));
    return {true, QStringLiteral("SaveDataToDoc Successful, Doc Path:%1").arg(docPath)};
}

} // namespace DocumentFile
