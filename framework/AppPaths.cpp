/*
 * Resolves the executable's folder and the Config, Log, Image and Temp folders beside it. A
 * mutex-guarded override, when non-empty, replaces the real folder in every answer. applicationDir
 * asks QCoreApplication, while applicationDirBeforeStart works from the kernel or argv[0] before
 * that object exists.
 */
#include "AppPaths.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMutex>

namespace {
QMutex s_lock;
QString s_override;
} // namespace

QString AppPaths::applicationDir()
{
    {
        // The lock covers only the read of the override, not the Qt call below.
        QMutexLocker locker(&s_lock);
        if (!s_override.isEmpty())
            return s_override;
    }
    return QCoreApplication::applicationDirPath();
}

QString AppPaths::applicationDirBeforeStart(const char *argv0)
{
    {
        QMutexLocker locker(&s_lock);
        if (!s_override.isEmpty())
            return s_override;
    }
#if defined(Q_OS_LINUX)
    // argv[0] may be a bare name found on the PATH; the kernel names the program itself.
    const QString running = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (!running.isEmpty())
        return QFileInfo(running).absolutePath();
#endif
    // This is reached off Linux, or when /proc gives no name. A relative argv0 resolves against
    // the current folder, not the executable's, and a null one is treated as an empty name.
    return QFileInfo(QString::fromLocal8Bit(argv0 ? argv0 : "")).absolutePath();
}

// The "/.." is kept literally, not normalised; e.g. /opt/app/bin gives /opt/app/bin/../Config.
QString AppPaths::configDir() { return applicationDir() + QStringLiteral("/..") + QStringLiteral("/Config"); }
QString AppPaths::logDir() { return applicationDir() + QStringLiteral("/..") + QStringLiteral("/Log"); }
QString AppPaths::imageDir() { return applicationDir() + QStringLiteral("/..") + QStringLiteral("/Image"); }
QString AppPaths::tempDir() { return applicationDir() + QStringLiteral("/..") + QStringLiteral("/Temp"); }

void AppPaths::setApplicationDirOverride(const QString &dir)
{
    QMutexLocker locker(&s_lock);
    s_override = dir;
}
