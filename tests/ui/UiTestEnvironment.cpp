/*
 * Builds a throwaway application tree for window tests. The constructor writes Config/main.ini
 * with a Basic group whose SerialPortName points into the tree, and points XDG_CONFIG_HOME at an
 * operator folder inside it. It then starts the log manager and, only when that worked, the
 * configuration store. The destructor restores the variable exactly as it found it and shuts both
 * singletons down. Pictures, port paths and ini lookups all resolve through m_dir, so they land in
 * the same tree.
 */
#include "UiTestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>

#include "Codec.h"
#include "ConfigManager.h"
#include "LogManager.h"

UiTestEnvironment::UiTestEnvironment(const QStringList &basicKeys, const QByteArray &extraIni)
{
    // An unusable temporary directory leaves m_ready false, so a test's isReady check fails before
    // anything is written or started.
    if (!m_dir.isValid())
        return;
    QDir().mkpath(m_dir.path(QStringLiteral("dev")));
    QByteArray ini = "[Basic]\r\n";
    // The %1 goes into the ini unexpanded; portPath builds the same path with a number in its
    // place, e.g. portPath(3) gives <root>/dev/tty3.
    ini += "SerialPortName=" + Codec::toBytes(m_dir.path(QStringLiteral("dev/tty%1"))) + "\r\n";
    // Caller lines follow SerialPortName and precede extraIni, so they sit in the Basic group;
    // extraIni needs its own [Group] header for anything else.
    for (const QString &line : basicKeys)
        ini += Codec::toBytes(line) + "\r\n";
    ini += extraIni;
    m_dir.writeFile(QStringLiteral("Config/main.ini"), ini);

    // The operator's own settings and documents folder, inside the tree: never the account running
    // the tests, and a fresh operator for every environment.
    m_previousConfigHome = qgetenv("XDG_CONFIG_HOME");
    // Both the value and whether it was set are kept, so the destructor can tell an empty variable
    // from an absent one.
    m_hadConfigHome = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    QDir().mkpath(documentsFolder());
    // The redirected config home gets a user-dirs.dirs naming the documents folder, with the path
    // in the file system's byte encoding.
    m_dir.writeFile(QStringLiteral("operator/config/user-dirs.dirs"),
                    "XDG_DOCUMENTS_DIR=\"" + QFile::encodeName(documentsFolder()) + "\"\n");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.path(QStringLiteral("operator/config"))));

    // The && chain starts the config store only when the log is active; m_logRunning records
    // whether there is a log left to stop.
    m_logRunning = LogManager::instance()->initialize() && LogManager::instance()->active();
    m_ready = m_logRunning && ConfigManager::instance()->initialize() && ConfigManager::instance()->active();
}

UiTestEnvironment::~UiTestEnvironment()
{
    if (m_hadConfigHome)
        qputenv("XDG_CONFIG_HOME", m_previousConfigHome);
    else
        qunsetenv("XDG_CONFIG_HOME");
    // The store is shut down whether or not it started; the log only while still running, because
    // runLogLines may have stopped it already.
    ConfigManager::instance()->deactive();
    ConfigManager::instance()->exit();
    if (m_logRunning) {
        LogManager::instance()->deactive();
        LogManager::instance()->exit();
    }
}

QString UiTestEnvironment::documentsFolder() const
{
    return m_dir.path(QStringLiteral("operator/Documents"));
}

QString UiTestEnvironment::portPath(int portNumber) const
{
    return m_dir.path(QStringLiteral("dev/tty%1").arg(portNumber));
}

QStringList UiTestEnvironment::pictureNames()
{
    // 16 named pictures plus the 18 section pictures 1-0 to 6-2, 34 in all; this order fixes each
    // picture's colour index.
    QStringList names = {"USB",       "Customer",  "BatteryModel", "Date",    "RegistrationNo", "Capacity",
                         "AddReport", "DocHeader", "QueryData",    "Printer", "SaveAs",         "Cancel",
                         "Title",     "Header",    "Footer",       "1-4"};
    for (int section = 1; section <= 6; ++section)
        for (int picture = 0; picture <= 2; ++picture)
            names << QStringLiteral("%1-%2").arg(section).arg(picture);
    for (QString &name : names)
        name += QStringLiteral(".png");
    return names;
}

QColor UiTestEnvironment::pictureColour(const QString &fileName, const QString &language)
{
    // Opaque, and far from black so that drawn text and lines never look like a picture. The
    // pictures of a language are a paler tone of the same hues.
    const int index = static_cast<int>(pictureNames().indexOf(fileName));
    // Hue steps 9 degrees per index (index 33 gives 33*360/40 = 297), so all 34 stay distinct;
    // languages get saturation 110 instead of 255. Going through rgb() yields an RGB colour with
    // full alpha, comparable with pixels read back from an image.
    return QColor(QColor::fromHsv((index * 360 / 40) % 360, language.isEmpty() ? 255 : 110, 230).rgb());
}

void UiTestEnvironment::writePictures(const QSize &size, const QString &language)
{
    const QString folder =
        language.isEmpty() ? QStringLiteral("Image/") : QStringLiteral("Image/%1/").arg(language);
    QDir().mkpath(m_dir.path(folder));
    for (const QString &name : pictureNames()) {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(pictureColour(name, language));
        image.save(m_dir.path(folder + name));
    }
}

QStringList UiTestEnvironment::runLogLines()
{
    if (m_logRunning) {
        LogManager::instance()->deactive();
        LogManager::instance()->exit();
        m_logRunning = false;
    }
    // Stopping the log first makes its files complete; m_logRunning is cleared so the destructor
    // does not stop it twice, and nothing logged after this call is captured.
    return m_dir.logLines(QStringLiteral("Run"));
}

QString UiTestEnvironment::iniValue(const QString &group, const QString &key, bool *present) const
{
    // The file is read afresh on each call. Lines are trimmed, so the \r of \r\n endings drops
    // away: "[Doc Setting]\r" becomes group "Doc Setting".
    const QString text = Codec::toText(m_dir.readFile(QStringLiteral("Config/main.ini")));
    QString current;
    if (present)
        *present = false;
    for (QString line : text.split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            current = line.mid(1, line.size() - 2);
            continue;
        }
        // Matching key plus '=' keeps "Header" from matching a line such as "HeaderX=1".
        if (current != group || !line.startsWith(key + QLatin1Char('=')))
            continue;
        if (present)
            *present = true;
        // Only the first match in the group counts; a missing key returns an empty string with
        // *present false.
        return ConfigManager::hexDecode(line.mid(key.size() + 1));
    }
    return QString();
}

bool RecordingReceiver::postMessage(const void *message, std::uint32_t length)
{
    // A refusing receiver records nothing, so a test can check the caller's handling of a failed
    // post.
    if (refuse)
        return false;
    messages.append(QByteArray(static_cast<const char *>(message), length));
    return true;
}

TestRecord fullTestRecord()
{
    // Each section starts from its make* default and only the fields set here are overwritten; all
    // other fields keep those defaults.
    TestRecord record{};
    record.testDate = makeTestDate();
    record.testDate.year = 2026;
    record.testDate.month = 3;
    record.testDate.day = 7;
    record.battery = makeBatteryResult();
    record.battery.status = 4;
    record.battery.voltage = 1199;
    record.battery.measuredRating = 640;
    record.battery.ratingStandard = 1;
    record.battery.resistance = 458;
    record.battery.percent = 40;
    record.grounding = makeGroundingResult();
    record.grounding.status = 2;
    record.grounding.resistance = 3001;
    record.starter = makeStarterResult();
    record.starter.status = 1;
    record.starter.crankingVoltage = 1043;
    record.charging3K = makeCharging3KResult();
    record.charging3K.status = 3;
    record.charging3K.highVoltage = 1400;
    record.charging3K.lowVoltage = 1331;
    record.charging2K = makeCharging2KResult();
    record.charging2K.status = 1;
    record.charging2K.highVoltage = 1400;
    record.charging2K.lowVoltage = 1300;
    record.avg2K = makeAvg2KResult();
    record.avg2K.status = 2;
    record.avg2K.voltage = 12;
    return record;
}
