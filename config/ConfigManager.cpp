/*
 * Keeps the settings of main.ini in memory, one reader-writer lock per value or group, and keeps
 * them in step with the file. initialize registers the reload handler, and active then loads
 * everything once and starts a 3000 ms timer. On each tick the timer compares the file's stamp and
 * reloads when it changed. loadAll reads the Basic, Test Info, Doc Setting and History groups.
 * While reading it seeds first-release keys that are missing and clamps numbers, then saves those
 * changes in one write. Text settings are stored as hex of Codec bytes, and the setters write the
 * file under m_fileLock before they store the value, so a reload cannot undo them.
 */
#include "ConfigManager.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSysInfo>

#include "AppPaths.h"
#include "Codec.h"
#include "IniFile.h"
#include "Language.h"
#include "LogManager.h"

namespace {

// Ties the timer started in active to the handler registered in initialize. The interval sets how
// often the file stamp is compared.
constexpr std::int32_t reloadTimerKey = 1;
constexpr std::int32_t reloadIntervalMs = 3000;

// Values quoted in the run log are cut so that a garbage file cannot flood it.
constexpr qsizetype loggedValueChars = 64;

// Group names as they appear in brackets in main.ini, shared by the reads and the setters' writes.
QString basicGroup()
{
    return QStringLiteral("Basic");
}
QString testInfoGroup()
{
    return QStringLiteral("Test Info");
}
QString docSettingGroup()
{
    return QStringLiteral("Doc Setting");
}
QString historyGroup()
{
    return QStringLiteral("History");
}

// Example: a 70-character value is logged as its first 64 characters followed by "...", while a
// value of 64 or fewer characters stays whole.
QString forLog(const QString &value)
{
    return value.size() > loggedValueChars ? value.left(loggedValueChars) + QStringLiteral("...") : value;
}

// Gives the digit's value from 0 to 15, or -1 for any other character; "c" and "C" both give 12.
int hexDigit(char ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    return -1;
}

// Accepts only an even number of ASCII hex digits, so empty text passes. Characters at 0x80 or
// above are refused before the narrowing cast, which could otherwise turn them into ASCII digits.
bool isHexText(const QString &text)
{
    if (text.size() % 2 != 0)
        return false;
    for (QChar ch : text) {
        if (ch.unicode() >= 0x80 || hexDigit(static_cast<char>(ch.unicode())) < 0)
            return false;
    }
    return true;
}

// What the reload check compares: the kind, size and modification time (to the millisecond) of what
// stands at the path, so that a folder put there or two writes within one second are changes too.
QString fileStamp(const QString &path)
{
    // A missing path has the fixed stamp "missing", and an existing one has its kind, size and
    // milliseconds joined by spaces, so any of the three changing counts as a change.
    const QFileInfo info(path);
    if (!info.exists())
        return QStringLiteral("missing");
    return QStringLiteral("%1 %2 %3")
        .arg(info.isDir() ? QStringLiteral("folder") : QStringLiteral("file"))
        .arg(info.size())
        .arg(info.lastModified().toMSecsSinceEpoch());
}

} // namespace

ConfigManager::ConfigManager() = default;

ConfigManager::~ConfigManager() = default;

// Nothing is registered if the base initialization fails. The handler is registered here, but its
// timer is only started by active.
bool ConfigManager::initialize()
{
    if (!VirtualManager::initialize())
        return false;
    // The log singleton must exist before the reload check can log from this manager's thread.
    LogManager::instance();
    registerTimerHandler(reloadTimerKey, &ConfigManager::onReloadTimer);
    // Only logs what it finds; it deletes nothing.
    reportLeftoverWrites();
    return true;
}

void ConfigManager::reportLeftoverWrites() const
{
    // main.ini is replaced through a temporary file beside it ("main.ini." and six random
    // letters or digits) that is renamed over it. A program killed in the instant between the
    // two leaves that file behind. It is named, not removed: an operator's own "main.ini.backup"
    // has the same shape, and main.ini itself is whole either way.
    const QFileInfo ini(configFilePath());
    // For main.ini this matches names such as "main.ini.a1B2c3": one literal dot, then exactly six
    // letters or digits, with the file name escaped so its own dot is literal too.
    static const QRegularExpression leftover(
        QStringLiteral("^%1\\.[A-Za-z0-9]{6}$").arg(QRegularExpression::escape(ini.fileName())));
    const QDir folder = ini.absoluteDir();
    // Hidden files are listed as well. Only the names are tested, and a matching folder is not
    // listed, since the list holds files only.
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden)) {
        if (leftover.match(name).hasMatch())
            writeRunLog(QStringLiteral("ConfigManager Possible Unfinished Write Kept, File:%1")
                            .arg(folder.filePath(name)));
    }
}

bool ConfigManager::exit()
{
    if (!VirtualManager::exit())
        return false;
    // Reached only when the base exit succeeded, so the handler stays registered after a failed
    // exit.
    unregisterTimerHandler(reloadTimerKey);
    return true;
}

bool ConfigManager::active()
{
    // Read before the base call, because activating a manager that is already running must neither
    // reload the file nor start a second timer.
    const bool wasRunning = isRunning();
    if (!VirtualManager::active())
        return false;
    if (wasRunning)
        return true;
    // If the first load fails, active returns false and the reload timer is not started.
    if (!loadAll(nullptr))
        return false;
    // What was just read: a file deleted before the first check is then a change like any other.
    m_lastStamp = fileStamp(configFilePath());
    startKeyTimer(reloadTimerKey, reloadIntervalMs, 0);
    return true;
}

bool ConfigManager::deactive()
{
    // Stops the reload checks first, before the base deactivation.
    stopKeyTimer(reloadTimerKey);
    return VirtualManager::deactive();
}

QString ConfigManager::language() const
{
    // Each getter takes the shared lock of its own value and returns a copy, so readers on any
    // thread never see a value half stored.
    const std::shared_lock locker(m_languageLock);
    return m_language;
}

QString ConfigManager::workstation() const
{
    const std::shared_lock locker(m_workstationLock);
    return m_workstation;
}

HistorySetting ConfigManager::historySetting() const
{
    const std::shared_lock locker(m_historySettingLock);
    return m_historySetting;
}

std::int32_t ConfigManager::followUpPercentDrop() const
{
    const std::shared_lock locker(m_followUpPercentDropLock);
    return m_followUpPercentDrop;
}

bool ConfigManager::closeDataPrinter() const
{
    const std::shared_lock locker(m_closeDataPrinterLock);
    return m_closeDataPrinter;
}

std::int32_t ConfigManager::queryDataTimeout() const
{
    const std::shared_lock locker(m_queryDataTimeoutLock);
    return m_queryDataTimeout;
}

QString ConfigManager::saveDataProcess() const
{
    const std::shared_lock locker(m_saveDataProcessLock);
    return m_saveDataProcess;
}

QString ConfigManager::serialPortName() const
{
    const std::shared_lock locker(m_serialPortNameLock);
    return m_serialPortName;
}

TestInfo ConfigManager::testInfo() const
{
    const std::shared_lock locker(m_testInfoLock);
    return m_testInfo;
}

DocSetting ConfigManager::docSetting() const
{
    const std::shared_lock locker(m_docSettingLock);
    return m_docSetting;
}

// Unlike setDocSetting, this ignores writeKeys' result, so the new value is kept for this run even
// when the file write fails.
void ConfigManager::setTestInfo(const TestInfo &info)
{
    // The file lock is held until the value is stored, so a reload running on the manager's
    // thread cannot store the old file contents over the new value.
    const std::lock_guard fileLocker(m_fileLock);
    writeKeys(testInfoGroup(), {{QStringLiteral("Customer"), hexEncode(info.customer)},
                                {QStringLiteral("RegistrationNo"), hexEncode(info.registrationNo)},
                                {QStringLiteral("BatteryModel"), hexEncode(info.batteryModel)},
                                {QStringLiteral("Capacity"), hexEncode(info.capacity)}});
    const std::lock_guard locker(m_testInfoLock);
    m_testInfo = info;
}

bool ConfigManager::setDocSetting(const DocSetting &setting)
{
    const std::lock_guard fileLocker(m_fileLock);
    // Refused values are not kept for this run either: they would be gone at the next start unseen.
    if (!writeKeys(docSettingGroup(), {{QStringLiteral("Title"), hexEncode(setting.title)},
                                       {QStringLiteral("Header"), hexEncode(setting.header)},
                                       {QStringLiteral("Footer"), hexEncode(setting.footer)}}))
        return false;
    const std::lock_guard locker(m_docSettingLock);
    m_docSetting = setting;
    return true;
}

QString ConfigManager::lastSaveFolder() const
{
    const std::shared_lock locker(m_lastSaveFolderLock);
    return m_lastSaveFolder;
}

QString ConfigManager::lastPrinter() const
{
    const std::shared_lock locker(m_lastPrintLock);
    // loadAll stores the printer and the print folder together under this one lock. Each getter
    // still locks on its own, though, so calling both may return the two values from different
    // loads.
    return m_lastPrinter;
}

QString ConfigManager::lastPrintFolder() const
{
    const std::shared_lock locker(m_lastPrintLock);
    return m_lastPrintFolder;
}

// Used by the leftover check, by loadAll, by writeKeys and by the reload stamp alike.
QString ConfigManager::configFilePath()
{
    return AppPaths::configDir() + QStringLiteral("/main.ini");
}

QString ConfigManager::defaultSerialPortName()
{
#ifdef Q_OS_WIN
    // Each port number replaces %1: port 3 gives \\.\COM3 on Windows and /dev/ttyUSB3 elsewhere.
    return QStringLiteral("\\\\.\\COM%1");
#else
    return QStringLiteral("/dev/ttyUSB%1");
#endif
}

QString ConfigManager::hexEncode(const QString &text)
{
    // Written as two lowercase hex digits for each byte that Codec::toBytes gives, so characters
    // such as "=", ";" or line breaks cannot disturb the ini format.
    return QString::fromLatin1(Codec::toBytes(text).toHex());
}

QString ConfigManager::hexDecode(const QString &text)
{
    // Pairs from the start; a pair that does not start with a hex digit is a zero byte, an odd
    // last digit stands alone, and the text ends at the first zero byte.
    const QByteArray hex = Codec::toBytes(text);
    QByteArray bytes;
    bytes.reserve(hex.size() / 2 + 1);
    // Examples: "41x2" gives one byte, 0x41, and stops at "x"; "414" gives 0x41 and then 0x04;
    // "4x" gives 0x04, because the "x" is not used as a low digit.
    for (qsizetype i = 0; i < hex.size(); i += 2) {
        int byte = hexDigit(hex.at(i));
        if (byte < 0)
            break;
        const int low = i + 1 < hex.size() ? hexDigit(hex.at(i + 1)) : -1;
        if (low >= 0)
            byte = byte * 16 + low;
        if (byte == 0)
            break;
        bytes.append(static_cast<char>(byte));
    }
    return Codec::toText(bytes);
}

bool ConfigManager::loadAll(bool *fileRead)
{
    // Held for the whole load, so the write and store of a setter cannot fall between this read
    // and the values stored from it.
    const std::lock_guard fileLocker(m_fileLock);
    const QString path = configFilePath();
    IniFile ini;
    const bool loaded = ini.load(path);
    if (fileRead)
        *fileRead = loaded;
    if (!loaded) {
        // Logged once per stretch of failures. The next good read clears the flag, so a lasting
        // fault does not add a line on every 3 s check.
        if (!m_readFailing)
            writeRunLog(
                QStringLiteral("ConfigManager Read Failed, File:%1, Error:%2").arg(path, ini.errorString()));
        m_readFailing = true;
        // Values already loaded are better than defaults while the file is unreadable.
        if (m_valuesLoaded)
            return true;
    } else {
        m_readFailing = false;
        const QList<int> unrecognised = ini.unrecognisedLines();
        if (!unrecognised.isEmpty())
            writeRunLog(
                QStringLiteral("ConfigManager Ignored Lines, File:%1, Count:%2, First Line:%3")
                    .arg(path, QString::number(unrecognised.size()), QString::number(unrecognised.first())));
    }

    // When the file could not be read and nothing was loaded yet, these run on an empty IniFile
    // and set every value to its default. The defaults are not saved then, because the save below
    // needs a successful read.
    bool ok = true;
    // The groups are read in this order, and the first one that fails stops the rest.
    if (!activeBasic(ini)) {
        writeRunLog(QStringLiteral("Failed to activeBasic"));
        ok = false;
    } else if (!activeTestInfo(ini)) {
        writeRunLog(QStringLiteral("Failed to activeTestInfo"));
        ok = false;
    } else if (!activeDocSetting(ini)) {
        writeRunLog(QStringLiteral("Failed to activeDocSetting"));
        ok = false;
    } else if (!activeHistory(ini)) {
        writeRunLog(QStringLiteral("Failed to activeHistory"));
        ok = false;
    }
    // Set even when a group failed, so a later unreadable file keeps these values instead of
    // falling back to defaults.
    m_valuesLoaded = true;

    // Defaults and clamped numbers go to the file in one atomic write.
    if (loaded && ini.isModified() && !ini.save(path))
        writeRunLog(
            QStringLiteral("ConfigManager Write Failed, File:%1, Error:%2").arg(path, ini.errorString()));
    return ok;
}

bool ConfigManager::activeBasic(IniFile &ini)
{
    // Example: CloseDataPrinter=5 is clamped to 1; for QueryDataTimeout, 4 becomes 10 and 5000
    // becomes 3600. Each corrected value is written back by loadAll's save.
    const bool closeDataPrinter =
        readInt(ini, basicGroup(), QStringLiteral("CloseDataPrinter"), 0, 0, 1) != 0;
    const std::int32_t queryDataTimeout =
        readInt(ini, basicGroup(), QStringLiteral("QueryDataTimeout"), 10, 10, 3600);
    const QString saveDataProcess =
        readString(ini, basicGroup(), QStringLiteral("SaveDataProcess"), QString());
    QString serialPortName =
        readString(ini, basicGroup(), QStringLiteral("SerialPortName"), defaultSerialPortName());
    // An empty or blank Workstation falls back to the host name, which is used in memory only and
    // never written to the file.
    QString workstation = readOptional(ini, basicGroup(), QStringLiteral("Workstation"), QString()).trimmed();
    if (workstation.isEmpty())
        workstation = QSysInfo::machineHostName();
    const QString languageText = readOptional(ini, basicGroup(), QStringLiteral("Language"),
                                              QString::fromUtf16(Language::systemSetting));
    const std::optional<QString> language = Language::normalizedSetting(languageText);
    if (!language)
        writeRunLog(QStringLiteral("ConfigManager Bad Language, Value:%1, Used:%2")
                        .arg(forLog(languageText), QString::fromUtf16(Language::systemSetting)));
    // Example: "/dev/ttyS" is logged and the platform default is used instead, but the file keeps
    // the bad text because nothing is written back here.
    if (serialPortName.isEmpty() || !serialPortName.contains(QStringLiteral("%1"))) {
        // Without "%1" every port number would name the same device.
        writeRunLog(QStringLiteral("ConfigManager Bad SerialPortName, Value:%1, Used:%2")
                        .arg(forLog(serialPortName), defaultSerialPortName()));
        serialPortName = defaultSerialPortName();
    }

    {
        // Each value has its own lock, so during a reload a reader can briefly see some new and
        // some old Basic values together.
        const std::lock_guard locker(m_closeDataPrinterLock);
        m_closeDataPrinter = closeDataPrinter;
    }
    {
        const std::lock_guard locker(m_queryDataTimeoutLock);
        m_queryDataTimeout = queryDataTimeout;
    }
    {
        const std::lock_guard locker(m_saveDataProcessLock);
        m_saveDataProcess = saveDataProcess;
    }
    {
        const std::lock_guard locker(m_serialPortNameLock);
        m_serialPortName = serialPortName;
    }
    // Not seeded: a main.ini that never saved a document stays as it was.
    const QString lastSaveFolder = ini.occurrences(basicGroup(), QStringLiteral("LastSaveFolder")) > 0
                                       ? readHex(ini, basicGroup(), QStringLiteral("LastSaveFolder"))
                                       : QString();
    {
        const std::lock_guard locker(m_lastSaveFolderLock);
        m_lastSaveFolder = lastSaveFolder;
    }
    // Likewise for the last print.
    const auto optionalHex = [this, &ini](const QString &key) {
        // Reads a key only when it is present, so a missing LastPrinter or LastPrintFolder gives
        // an empty value and is not added to the file.
        return ini.occurrences(basicGroup(), key) > 0 ? readHex(ini, basicGroup(), key) : QString();
    };
    {
        const QString printer = optionalHex(QStringLiteral("LastPrinter"));
        const QString printFolder = optionalHex(QStringLiteral("LastPrintFolder"));
        const std::lock_guard locker(m_lastPrintLock);
        m_lastPrinter = printer;
        m_lastPrintFolder = printFolder;
    }
    {
        const std::lock_guard locker(m_workstationLock);
        m_workstation = workstation;
    }
    {
        const std::lock_guard locker(m_languageLock);
        m_language = language.value_or(QString::fromUtf16(Language::systemSetting));
    }
    return true;
}

bool ConfigManager::activeHistory(IniFile &ini)
{
    HistorySetting setting;
    // Compared after trimming and upper-casing, so " qsqlite " is accepted as QSQLITE. Any other
    // text is logged, and the HistorySetting default driver is used.
    QString driver =
        readOptional(ini, historyGroup(), QStringLiteral("Driver"), setting.driver).trimmed().toUpper();
    if (driver != QLatin1String("QSQLITE") && driver != QLatin1String("QPSQL")) {
        writeRunLog(QStringLiteral("ConfigManager Bad History Driver, Value:%1, Used:%2")
                        .arg(forLog(driver), setting.driver));
        driver = setting.driver;
    }
    setting.driver = driver;
    setting.host = readOptional(ini, historyGroup(), QStringLiteral("Host"), QString()).trimmed();
    const QString portText =
        readOptional(ini, historyGroup(), QStringLiteral("Port"), QString::number(setting.port));
    bool isNumber = false;
    const int port = portText.trimmed().toInt(&isNumber);
    // Port=70000 or Port=abc keeps the HistorySetting default and is logged. Unlike readInt,
    // nothing here is written back to the file.
    if (isNumber && port >= 1 && port <= 65535)
        setting.port = port;
    else
        writeRunLog(QStringLiteral("ConfigManager Out Of Range, Group:%1, Key:%2, Value:%3, Used:%4")
                        .arg(historyGroup(), QStringLiteral("Port"), forLog(portText),
                             QString::number(setting.port)));
    setting.database =
        readOptional(ini, historyGroup(), QStringLiteral("Database"), QStringLiteral("kestrel")).trimmed();
    setting.user = readOptional(ini, historyGroup(), QStringLiteral("User"), QString()).trimmed();
    {
        const std::lock_guard locker(m_historySettingLock);
        m_historySetting = setting;
    }
    const QString dropKey = QStringLiteral("FollowUpPercentDrop");
    const QString dropText =
        readOptional(ini, historyGroup(), dropKey, QString::number(defaultFollowUpPercentDrop));
    const int drop = dropText.trimmed().toInt(&isNumber);
    // Example: 0, 101 or non-numeric text falls back to defaultFollowUpPercentDrop, which is
    // logged and kept in memory only.
    const bool dropValid = isNumber && drop >= 1 && drop <= 100;
    if (!dropValid)
        writeRunLog(
            QStringLiteral("ConfigManager Out Of Range, Group:%1, Key:%2, Value:%3, Used:%4")
                .arg(historyGroup(), dropKey, forLog(dropText), QString::number(defaultFollowUpPercentDrop)));
    const std::lock_guard locker(m_followUpPercentDropLock);
    m_followUpPercentDrop = dropValid ? drop : defaultFollowUpPercentDrop;
    return true;
}

bool ConfigManager::activeTestInfo(IniFile &ini)
{
    // A missing key is seeded with empty text through readHex.
    TestInfo info;
    info.customer = readHex(ini, testInfoGroup(), QStringLiteral("Customer"));
    info.registrationNo = readHex(ini, testInfoGroup(), QStringLiteral("RegistrationNo"));
    info.batteryModel = readHex(ini, testInfoGroup(), QStringLiteral("BatteryModel"));
    info.capacity = readHex(ini, testInfoGroup(), QStringLiteral("Capacity"));
    const std::lock_guard locker(m_testInfoLock);
    m_testInfo = info;
    return true;
}

bool ConfigManager::activeDocSetting(IniFile &ini)
{
    DocSetting setting;
    setting.title = readHex(ini, docSettingGroup(), QStringLiteral("Title"));
    setting.header = readHex(ini, docSettingGroup(), QStringLiteral("Header"));
    setting.footer = readHex(ini, docSettingGroup(), QStringLiteral("Footer"));
    const std::lock_guard locker(m_docSettingLock);
    m_docSetting = setting;
    return true;
}

QString ConfigManager::readOptional(IniFile &ini, const QString &group, const QString &key,
                                    const QString &defaultValue)
{
    // Keys added after main.ini's first release are not seeded: an existing file stays as it is,
    // and the shipped main.ini and the README name them.
    return ini.occurrences(group, key) == 0 ? defaultValue : readString(ini, group, key, defaultValue);
}

QString ConfigManager::readString(IniFile &ini, const QString &group, const QString &key,
                                  const QString &defaultValue)
{
    const int count = ini.occurrences(group, key);
    if (count == 0) {
        // Seeding: the first activation fills main.ini with every key.
        ini.setValue(group, key, defaultValue);
        return defaultValue;
    }
    if (count > 1)
        writeRunLog(QStringLiteral("ConfigManager Duplicate Key, Group:%1, Key:%2, Count:%3, Used:last")
                        .arg(group, key, QString::number(count)));
    return ini.value(group, key);
}

std::int32_t ConfigManager::readInt(IniFile &ini, const QString &group, const QString &key,
                                    std::int32_t defaultValue, std::int32_t minimum, std::int32_t maximum)
{
    // Example with default 10 and range 10 to 3600: a missing key is seeded as "10". "abc" is
    // logged and read as 0, then clamped to 10 and written back; 99999999999 fits in a qlonglong
    // and is clamped to 3600.
    const QString text = readString(ini, group, key, QStringLiteral("%1").arg(defaultValue));
    bool isNumber = false;
    qlonglong number = text.toLongLong(&isNumber, 10);
    if (!isNumber) {
        writeRunLog(QStringLiteral("ConfigManager Not A Number, Group:%1, Key:%2, Value:%3, Read As:0")
                        .arg(group, key, forLog(text)));
        number = 0;
    }
    // Puts reversed bounds in order, because std::clamp needs the lower bound first.
    if (minimum > maximum)
        std::swap(minimum, maximum);
    // Clamping in qlonglong before the cast keeps large values from wrapping when they are
    // narrowed to 32 bits.
    const std::int32_t clamped = static_cast<std::int32_t>(std::clamp<qlonglong>(number, minimum, maximum));
    if (clamped != number) {
        writeRunLog(QStringLiteral("ConfigManager Out Of Range, Group:%1, Key:%2, Value:%3, Used:%4")
                        .arg(group, key, forLog(text), QString::number(clamped)));
        ini.setValue(group, key, QString::number(clamped));
    }
    return clamped;
}

QString ConfigManager::readHex(IniFile &ini, const QString &group, const QString &key)
{
    const QString text = readString(ini, group, key, QString());
    // Text that is not even-length hex is logged but still decoded as far as hexDecode's rules
    // reach.
    if (!isHexText(text))
        writeRunLog(QStringLiteral("ConfigManager Bad Hex Text, Group:%1, Key:%2, Value:%3")
                        .arg(group, key, forLog(text)));
    return hexDecode(text);
}

// Loads the file afresh, so hand edits made since the last reload are kept. A file that cannot be
// read is not overwritten. The setters call this while holding m_fileLock.
bool ConfigManager::writeKeys(const QString &group, const QList<std::pair<QString, QString>> &keys)
{
    const QString path = configFilePath();
    IniFile ini;
    if (!ini.load(path)) {
        writeRunLog(
            QStringLiteral("ConfigManager Write Failed, File:%1, Error:%2").arg(path, ini.errorString()));
        return false;
    }
    for (const auto &[key, value] : keys)
        ini.setValue(group, key, value);
    if (!ini.save(path)) {
        writeRunLog(
            QStringLiteral("ConfigManager Write Failed, File:%1, Error:%2").arg(path, ini.errorString()));
        return false;
    }
    return true;
}

void ConfigManager::onReloadTimer(std::int32_t)
{
    // Runs every 3000 ms on the manager's timer, and only a changed stamp leads to a reload.
    const QString stamp = fileStamp(configFilePath());
    if (stamp == m_lastStamp)
        return;
    // Stored before loading, so a change made while the load runs still shows up as a new stamp at
    // the next check.
    m_lastStamp = stamp;
    bool fileRead = false;
    loadAll(&fileRead);
    // An unreadable file is tried again at the next check, also when it is gone by then.
    if (!fileRead)
        m_lastStamp.clear();
}

void ConfigManager::writeRunLog(const QString &text) const
{
    LogManager::instance()->writeRunLog(text);
}
