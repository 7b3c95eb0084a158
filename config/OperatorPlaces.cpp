/*
 * Keeps each operator's last places in a QSettings INI file. Every read builds its own QSettings
 * on m_settingsPath, and every write goes through store(), which syncs at once and puts a line in
 * the run log on failure. A getter falls back to main.ini's shared value only while the operator's
 * key is absent. A key that is present but unusable skips the shared value.
 */
#include "OperatorPlaces.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include "LogManager.h"

namespace {

QString saveFolderKey()
{
    return QStringLiteral("Places/LastSaveFolder");
}
QString printFolderKey()
{
    return QStringLiteral("Places/LastPrintFolder");
}
QString printerKey()
{
    return QStringLiteral("Places/LastPrinter");
}

} // namespace

OperatorPlaces::OperatorPlaces(const QString &settingsPath, const QString &documentsFolder)
    : m_settingsPath(settingsPath), m_documentsFolder(documentsFolder)
{
}

// Delegates, so both constructors share one initialisation.
OperatorPlaces::OperatorPlaces()
    : OperatorPlaces(userSettingsPath(), QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
{
}

QString OperatorPlaces::userSettingsPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/kestrel/kestrel.ini");
}

bool OperatorPlaces::isWritableFolder(const QString &folder)
{
    if (folder.isEmpty())
        return false;
    const QFileInfo info(folder);
    // isWritable() asks the kernel for this user (access()), which also sees read-only mounts.
    return info.isDir() && info.isWritable();
}

QString OperatorPlaces::saveFolder(const QString &sharedFolder) const
{
    // Example: the own key holds an unplugged "/mnt/usb". The shared folder is then skipped even
    // when writable, and the documents folder is tried.
    if (contains(saveFolderKey())) {
        const QString own = value(saveFolderKey());
        if (isWritableFolder(own))
            return own;
    } else if (isWritableFolder(sharedFolder)) {
        return sharedFolder;
    }
    if (isWritableFolder(m_documentsFolder))
        return m_documentsFolder;
    // No documents folder (never made on this account): the home folder, if even that is writable.
    const QString home = QDir::homePath();
    // Empty when no candidate is writable, and callers must allow for that.
    return isWritableFolder(home) ? home : QString();
}

bool OperatorPlaces::setSaveFolder(const QString &folder)
{
    return store(saveFolderKey(), folder);
}

QString OperatorPlaces::printFolder(const QString &sharedFolder) const
{
    // Unlike saveFolder() there is no fall back to the documents or home folder.
    const QString folder = contains(printFolderKey()) ? value(printFolderKey()) : sharedFolder;
    return isWritableFolder(folder) ? folder : QString();
}

QString OperatorPlaces::printer(const QString &sharedPrinter) const
{
    // Any own value, even an empty one, wins over sharedPrinter; it is not checked.
    return contains(printerKey()) ? value(printerKey()) : sharedPrinter;
}

bool OperatorPlaces::setLastPrint(const QString &printer, const QString &fileFolder)
{
    // Both stores run even when the first fails, and the result is true only when both succeeded.
    const bool printerStored = store(printerKey(), printer);
    return store(printFolderKey(), fileFolder) && printerStored;
}

QString OperatorPlaces::value(const QString &key) const
{
    const QSettings settings(m_settingsPath, QSettings::IniFormat);
    return settings.value(key).toString();
}

bool OperatorPlaces::contains(const QString &key) const
{
    const QSettings settings(m_settingsPath, QSettings::IniFormat);
    return settings.contains(key);
}

bool OperatorPlaces::store(const QString &key, const QString &value)
{
    // QSettings writes through a temporary file renamed over the old one.
    QSettings settings(m_settingsPath, QSettings::IniFormat);
    settings.setValue(key, value);
    // sync() writes now, so status() reports on this write rather than on a later one.
    settings.sync();
    if (settings.status() == QSettings::NoError)
        return true;
    LogManager::instance()->writeRunLog(
        QStringLiteral("OperatorPlaces Write Failed, File:%1, Key:%2, Status:%3")
            .arg(m_settingsPath, key,
                 settings.status() == QSettings::AccessError ? QStringLiteral("access")
                                                             : QStringLiteral("format")));
    return false;
}
