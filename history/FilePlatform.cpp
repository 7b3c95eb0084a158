#include "FilePlatform.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#if defined(Q_OS_UNIX)
#include <sys/stat.h>
#endif

bool fileIdentity(const QString &path, quint64 *device, quint64 *inode)
{
#if defined(Q_OS_UNIX)
    struct stat status = {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return false;
    *device = static_cast<quint64>(status.st_dev);
    *inode = static_cast<quint64>(status.st_ino);
    return true;
#else
    // Elsewhere the file's birth time stands in: a file put in its place was born later.
    const QFileInfo info(path);
    if (!info.isFile())
        return false;
    *device = 0;
    *inode = static_cast<quint64>(info.birthTime().toMSecsSinceEpoch());
    return true;
#endif
}
