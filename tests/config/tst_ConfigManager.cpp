/*
 * Tests ConfigManager against a real Config/main.ini in a temporary application folder. A typical
 * case writes the file with writeMainIni and starts a manager through ActiveManager, whose
 * constructor calls initialize and active and whose destructor calls deactive and exit. It then
 * checks the getters, the stored bytes through readFile or storedValue, and, where RunLog was
 * started before the manager, the Run log lines. The cases cover seeding of defaults, clamping
 * with write-back, language and threshold parsing, the hex form of text fields in GBK, reloading
 * after edits, missing or unreadable files, malformed input, and consistent snapshots across
 * threads. The whole suite is skipped where no GBK converter exists.
 */
#include <atomic>
#include <thread>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTest>

#include "Codec.h"
#include "ConfigManager.h"
#include "IniFile.h"
#include "LogManager.h"
#include "TestAppDir.h"

namespace {

// Keeps every byte of the literal, embedded ones included, and drops only the terminating NUL. For
// example, raw("a\r\n") has N 4 and size 3.
template <std::size_t N> QByteArray raw(const char (&text)[N])
{
    return QByteArray(text, static_cast<qsizetype>(N - 1));
}

const QString chinese = QString::fromUtf8("\u4E2D\u6587"); // GBK D6D0 CEC4

// Relative to the application folder; configFilePath resolves it as binDir/../Config/main.ini.
const QString mainIni = QStringLiteral("Config/main.ini");

// Replaces main.ini the way an editor that saves safely does, so a reload never sees half a file.
void writeMainIni(const TestAppDir &app, const QByteArray &bytes, const QDateTime &modified = QDateTime())
{
    // The folder must exist before QSaveFile can create its temporary file next to the target.
    QDir().mkpath(app.path(QStringLiteral("Config")));
    QSaveFile file(app.path(mainIni));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
    // The finished file replaces main.ini only at commit.
    QVERIFY(file.commit());
    // An explicit modification time lets a test give successive edits times that the reload check
    // can tell apart.
    if (modified.isValid()) {
        QFile touched(app.path(mainIni));
        QVERIFY(touched.open(QIODevice::ReadWrite));
        QVERIFY(touched.setFileTime(modified, QFileDevice::FileModificationTime));
    }
}

// "<missing>" as the fallback tells an absent key apart from one stored empty.
QString storedValue(const TestAppDir &app, const QString &group, const QString &key)
{
    IniFile ini;
    ini.setBytes(app.readFile(mainIni));
    return ini.value(group, key, QStringLiteral("<missing>"));
}

// Runs the run log in the test's application folder; runLines() stops it and returns its lines.
class RunLog final
{
public:
    explicit RunLog(const TestAppDir &app) : m_app(app)
    {
        LogManager::instance()->initialize();
        LogManager::instance()->active();
    }
    ~RunLog() { stop(); }

    // The log is stopped before its Run files are read.
    QStringList runLines()
    {
        stop();
        return m_app.logLines(QStringLiteral("Run"));
    }

private:
    void stop()
    {
        LogManager::instance()->deactive();
        LogManager::instance()->exit();
    }

    const TestAppDir &m_app;
};

bool anyLineContains(const QStringList &lines, const QString &fragment)
{
    for (const QString &line : lines) {
        if (line.contains(fragment))
            return true;
    }
    return false;
}

// A manager that is initialized and active for the scope.
class ActiveManager final
{
public:
    ActiveManager()
    {
        manager.initialize();
        // Records what active() returned, so each test can assert that the start did not fail.
        activated = manager.active();
    }
    ~ActiveManager()
    {
        manager.deactive();
        manager.exit();
    }

    ConfigManager manager;
    bool activated = false;
};

} // namespace

class tst_ConfigManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void defaultsSeededInTableOrder();
    void basicNumbersClampedAndWrittenBack_data();
    void basicNumbersClampedAndWrittenBack();
    void serialPortName_data();
    void serialPortName();
    void language_data();
    void language();
    void followUpPercentDrop_data();
    void followUpPercentDrop();
    void hexEncode_data();
    void hexEncode();
    void hexDecode_data();
    void hexDecode();
    void settersWriteHexAndKeepTheRest();
    void settersReadBackAfterRestart();
    void reloadsAfterHandEdit();
    void missingConfigFolderUsesDefaults();
    void fileDeletedRightAfterStartIsWrittenAgain();
    void unreadableFileKeepsLoadedValues();
    void badInput_data();
    void badInput();
    void readersNeverSeeHalfAValue();
};

void tst_ConfigManager::initTestCase()
{
    // The text fields are stored as hex of their GBK bytes, so nothing here can pass without a GBK
    // converter.
    if (!Codec::isGbk())
        QSKIP("this platform has no GBK converter");
}

void tst_ConfigManager::defaultsSeededInTableOrder()
{
    TestAppDir app;
    ActiveManager active;
    QVERIFY(active.activated);

    // With no main.ini, every key of the three groups is written in this order with CRLF ends.
    // Only SerialPortName has a default that depends on the platform.
    const QByteArray expected = "[Basic]\r\n"
                                "CloseDataPrinter=0\r\n"
                                "QueryDataTimeout=10\r\n"
                                "SaveDataProcess=\r\n"
                                "SerialPortName=" +
                                Codec::toBytes(ConfigManager::defaultSerialPortName()) +
                                "\r\n"
                                "[Test Info]\r\n"
                                "Customer=\r\n"
                                "RegistrationNo=\r\n"
                                "BatteryModel=\r\n"
                                "Capacity=\r\n"
                                "[Doc Setting]\r\n"
                                "Title=\r\n"
                                "Header=\r\n"
                                "Footer=\r\n";
    QCOMPARE(app.readFile(mainIni), expected);

    const ConfigManager &config = active.manager;
    QCOMPARE(config.closeDataPrinter(), false);
    QCOMPARE(config.queryDataTimeout(), 10);
    QCOMPARE(config.saveDataProcess(), QString());
    QCOMPARE(config.serialPortName(), ConfigManager::defaultSerialPortName());
    QCOMPARE(config.testInfo(), TestInfo());
    QCOMPARE(config.docSetting(), DocSetting());
    QCOMPARE(ConfigManager::configFilePath(), app.binDir() + QStringLiteral("/../Config/main.ini"));
}

void tst_ConfigManager::basicNumbersClampedAndWrittenBack_data()
{
    QTest::addColumn<QByteArray>("basicLines");
    QTest::addColumn<bool>("closeDataPrinter");
    QTest::addColumn<int>("queryDataTimeout");
    QTest::addColumn<QString>("storedPrinter");
    QTest::addColumn<QString>("storedTimeout");

    // The columns are the Basic lines written, the two values read back, and the two texts found
    // in the file afterwards.
    QTest::newRow("in range") << raw("CloseDataPrinter=1\r\nQueryDataTimeout=250\r\n") << true << 250 << "1"
                              << "250";
    // QueryDataTimeout is clamped to 10..3600, and the clamped value is written back. For example,
    // 5 becomes 10 and 3601 becomes 3600.
    QTest::newRow("timeout below range") << raw("QueryDataTimeout=5\r\n") << false << 10 << "0"
                                         << "10";
    QTest::newRow("timeout above range") << raw("QueryDataTimeout=3601\r\n") << false << 3600 << "0"
                                         << "3600";
    // A value past 32 bits still clamps to the top of the range instead of wrapping.
    QTest::newRow("timeout past 32 bits") << raw("QueryDataTimeout=99999999999\r\n") << false << 3600 << "0"
                                          << "3600";
    // Negative, non-numeric and empty values all read as below range, so they become 10 in memory
    // and in the file.
    QTest::newRow("timeout negative") << raw("QueryDataTimeout=-20\r\n") << false << 10 << "0"
                                      << "10";
    QTest::newRow("timeout not a number") << raw("QueryDataTimeout=fast\r\n") << false << 10 << "0"
                                          << "10";
    QTest::newRow("timeout empty") << raw("QueryDataTimeout=\r\n") << false << 10 << "0"
                                   << "10";
    // Any positive number is true and is written back as 1; a negative one is false and is written
    // back as 0.
    QTest::newRow("printer 7") << raw("CloseDataPrinter=7\r\n") << true << 10 << "1"
                               << "10";
    QTest::newRow("printer negative") << raw("CloseDataPrinter=-1\r\n") << false << 10 << "0"
                                      << "10";
    // Text reads as 0, which is in range, so there is nothing to write back.
    QTest::newRow("printer not a number") << raw("CloseDataPrinter=yes\r\n") << false << 10 << "yes"
                                          << "10";
}

void tst_ConfigManager::basicNumbersClampedAndWrittenBack()
{
    QFETCH(QByteArray, basicLines);
    QFETCH(bool, closeDataPrinter);
    QFETCH(int, queryDataTimeout);
    QFETCH(QString, storedPrinter);
    QFETCH(QString, storedTimeout);

    TestAppDir app;
    // The comment line before [Basic] and the foreign [Other] group show that write-back changes
    // only the two values.
    const QByteArray note = "; operator's note\r\n";
    writeMainIni(app, note + "[Basic]\r\n" + basicLines + "[Other]\r\nKeep=me\r\n");
    ActiveManager active;
    QVERIFY(active.activated);

    QCOMPARE(active.manager.closeDataPrinter(), closeDataPrinter);
    QCOMPARE(active.manager.queryDataTimeout(), queryDataTimeout);
    const QString basic = QStringLiteral("Basic");
    QCOMPARE(storedValue(app, basic, QStringLiteral("CloseDataPrinter")), storedPrinter);
    QCOMPARE(storedValue(app, basic, QStringLiteral("QueryDataTimeout")), storedTimeout);
    const QByteArray after = app.readFile(mainIni);
    QVERIFY(after.startsWith(note + "[Basic]\r\n"));
    QVERIFY(after.contains("[Other]\r\nKeep=me\r\n"));
}

void tst_ConfigManager::serialPortName_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("stored");

    const QString fallback = ConfigManager::defaultSerialPortName();
    // A missing key is seeded with the platform default.
    QTest::newRow("missing") << QByteArray() << fallback << fallback;
    QTest::newRow("own pattern") << raw("SerialPortName=/dev/ttyACM%1\r\n") << "/dev/ttyACM%1"
                                 << "/dev/ttyACM%1";
    // Backslashes are taken literally, with no escape processing.
    QTest::newRow("windows pattern, backslashes literal")
        << raw("SerialPortName=\\\\.\\COM%1\r\n") << "\\\\.\\COM%1"
        << "\\\\.\\COM%1";
    // Without a number every port would open the same device; the operator's text stays.
    QTest::newRow("no number") << raw("SerialPortName=/dev/ttyS0\r\n") << fallback << "/dev/ttyS0";
    QTest::newRow("empty") << raw("SerialPortName=\r\n") << fallback << "";
}

void tst_ConfigManager::serialPortName()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, expected);
    QFETCH(QString, stored);

    TestAppDir app;
    // SaveDataProcess in the same group shows that the other Basic values are still read.
    writeMainIni(app, "[Basic]\r\nSaveDataProcess=quillet.exe\r\n" + line);
    ActiveManager active;
    QCOMPARE(active.manager.serialPortName(), expected);
    QCOMPARE(active.manager.saveDataProcess(), QStringLiteral("quillet.exe"));
    QCOMPARE(storedValue(app, QStringLiteral("Basic"), QStringLiteral("SerialPortName")), stored);
}

void tst_ConfigManager::language_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("logged");

    // Trimming and case folding turn "  ZH_cn " into zh_CN. Any other code, including zh-CN and
    // bytes that are not text, falls back to system and is logged.
    QTest::newRow("missing") << QByteArray() << "system" << false;
    QTest::newRow("system") << raw("Language=system\r\n") << "system" << false;
    QTest::newRow("english") << raw("Language=en\r\n") << "en" << false;
    QTest::newRow("chinese") << raw("Language=zh_CN\r\n") << "zh_CN" << false;
    QTest::newRow("case and blanks") << raw("Language=  ZH_cn \r\n") << "zh_CN" << false;
    QTest::newRow("empty") << raw("Language=\r\n") << "system" << true;
    QTest::newRow("unknown code") << raw("Language=fr\r\n") << "system" << true;
    QTest::newRow("hyphenated form") << raw("Language=zh-CN\r\n") << "system" << true;
    QTest::newRow("garbage bytes") << raw("Language=\xFF\xFE\r\n") << "system" << true;
}

void tst_ConfigManager::language()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, expected);
    QFETCH(bool, logged);

    TestAppDir app;
    // QueryDataTimeout=20 is read alongside, to show that a bad Language line spoils nothing else.
    const QByteArray contents = "[Basic]\r\nQueryDataTimeout=20\r\n" + line;
    writeMainIni(app, contents);
    RunLog log(app);
    {
        ActiveManager active;
        QVERIFY(active.activated);
        QCOMPARE(active.manager.language(), expected);
        QCOMPARE(active.manager.queryDataTimeout(), 20);
    }
    // Added after main.ini's first release: not seeded, and the operator's line stays as written.
    const QByteArray after = app.readFile(mainIni);
    QVERIFY(after.startsWith(contents));
    // One Language line if the operator wrote one, none otherwise: the key is never seeded.
    QCOMPARE(after.count("Language="), line.isEmpty() ? 0 : 1);

    const QStringList lines = log.runLines();
    QCOMPARE(anyLineContains(lines, QStringLiteral("ConfigManager Bad Language, Value:")), logged);
    if (logged)
        QVERIFY2(anyLineContains(lines, QStringLiteral(", Used:system")), qPrintable(lines.join(u'\n')));
}

void tst_ConfigManager::followUpPercentDrop_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("expected");
    QTest::addColumn<bool>("logged");

    // Accepted range 1..100 with 10 as fallback. Only a line that is present but out of range,
    // non-numeric or empty is logged.
    QTest::newRow("missing") << QByteArray() << 10 << false;
    QTest::newRow("own threshold") << raw("FollowUpPercentDrop=25\r\n") << 25 << false;
    QTest::newRow("blanks") << raw("FollowUpPercentDrop= 15 \r\n") << 15 << false;
    QTest::newRow("lowest") << raw("FollowUpPercentDrop=1\r\n") << 1 << false;
    QTest::newRow("highest") << raw("FollowUpPercentDrop=100\r\n") << 100 << false;
    QTest::newRow("zero") << raw("FollowUpPercentDrop=0\r\n") << 10 << true;
    QTest::newRow("above 100") << raw("FollowUpPercentDrop=101\r\n") << 10 << true;
    QTest::newRow("not a number") << raw("FollowUpPercentDrop=ten\r\n") << 10 << true;
    QTest::newRow("empty") << raw("FollowUpPercentDrop=\r\n") << 10 << true;
}

void tst_ConfigManager::followUpPercentDrop()
{
    QFETCH(QByteArray, line);
    QFETCH(int, expected);
    QFETCH(bool, logged);

    TestAppDir app;
    // [History] is not among the seeded groups, so the whole contents must survive unchanged.
    const QByteArray contents = "[History]\r\nDriver=QSQLITE\r\n" + line;
    writeMainIni(app, contents);
    RunLog log(app);
    {
        ActiveManager active;
        QVERIFY(active.activated);
        QCOMPARE(active.manager.followUpPercentDrop(), expected);
    }
    // Not seeded, and the operator's line stays as written.
    QVERIFY(app.readFile(mainIni).contains(contents));
    const QStringList lines = log.runLines();
    QCOMPARE(anyLineContains(lines, QStringLiteral("Key:FollowUpPercentDrop")), logged);
    if (logged)
        QVERIFY2(anyLineContains(lines, QStringLiteral(", Used:10")), qPrintable(lines.join(u'\n')));
}

void tst_ConfigManager::hexEncode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("hex");

    // Hex is the lowercase two-digit form of each GBK byte. In the mixed row, the digit 1, the
    // line break and B add 31, 0a and 42 after d6d0cec4.
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("ascii") << "abc"
                           << "616263";
    QTest::newRow("gbk") << chinese << "d6d0cec4";
    QTest::newRow("mixed with a line break") << chinese + QStringLiteral("1\nB") << "d6d0cec4310a42";
}

void tst_ConfigManager::hexEncode()
{
    QFETCH(QString, text);
    QFETCH(QString, hex);
    // Decoding the expected hex as well checks each row as a round trip.
    QCOMPARE(ConfigManager::hexEncode(text), hex);
    QCOMPARE(ConfigManager::hexDecode(hex), text);
}

void tst_ConfigManager::hexDecode_data()
{
    QTest::addColumn<QString>("hex");
    QTest::addColumn<QString>("text");

    // Digits are read in pairs and upper case is accepted. A lone digit, or a pair with one hex
    // digit, gives that digit's value, so 6 gives byte 06. A pair with no hex digit, or a 00 byte,
    // ends the text.
    QTest::newRow("upper case") << "D6D0CEC4" << chinese;
    QTest::newRow("odd last digit alone") << "61626" << QStringLiteral("ab\x06");
    QTest::newRow("pair with one digit") << "616g62"
                                         << QStringLiteral("a\x06"
                                                           "b");
    QTest::newRow("non-hex pair ends the text") << "6162zz63"
                                                << "ab";
    QTest::newRow("non-hex start") << "zz6162"
                                   << "";
    QTest::newRow("zero byte ends the text") << "616200636465"
                                             << "ab";
    QTest::newRow("not hex at all") << "hello"
                                    << "";
    // GBK characters contain no hex digits, so nothing is decoded.
    QTest::newRow("gbk text instead of hex") << chinese << "";
}

void tst_ConfigManager::hexDecode()
{
    QFETCH(QString, hex);
    QFETCH(QString, text);
    QCOMPARE(ConfigManager::hexDecode(hex), text);
}

void tst_ConfigManager::settersWriteHexAndKeepTheRest()
{
    TestAppDir app;
    // Every seeded key is already present, so starting the manager must leave the file byte for
    // byte as it was.
    const QByteArray before = "; written by hand\r\n"
                              "[Basic]\r\n"
                              "CloseDataPrinter=0\r\n"
                              "QueryDataTimeout=100\r\n"
                              "SaveDataProcess=quillet.exe\r\n"
                              "SerialPortName=/dev/ttyUSB%1\r\n"
                              "Extra=kept\r\n"
                              "\r\n"
                              "; the customer\r\n"
                              "[Test Info]\r\n"
                              "Customer=78\r\n"
                              "RegistrationNo=\r\n"
                              "BatteryModel=\r\n"
                              "Capacity=\r\n"
                              "[Doc Setting]\r\n"
                              "Title=\r\n"
                              "Header=\r\n"
                              "Footer=\r\n"
                              "[Vendor]\r\n"
                              "Title=not ours\r\n";
    writeMainIni(app, before);
    ActiveManager active;
    QCOMPARE(app.readFile(mainIni), before);
    // Customer=78 reads as x, so stored text fields are decoded from hex.
    QCOMPARE(active.manager.testInfo().customer, QStringLiteral("x"));

    // Each setter writes its values hex-encoded in place. The comments, the blank line, Extra and
    // the [Vendor] Title stay as they are. For example, "60 Ah" becomes 3630204168, and an empty
    // model stays empty.
    const TestInfo info{QStringLiteral("abc"), chinese, QString(), QStringLiteral("60 Ah")};
    active.manager.setTestInfo(info);
    const DocSetting setting{QStringLiteral("Report"), QStringLiteral("line 1\nline 2"), chinese};
    active.manager.setDocSetting(setting);

    QCOMPARE(active.manager.testInfo(), info);
    QCOMPARE(active.manager.docSetting(), setting);
    QByteArray expected = before;
    expected.replace(
        "Customer=78\r\nRegistrationNo=\r\nBatteryModel=\r\nCapacity=\r\n",
        "Customer=616263\r\nRegistrationNo=d6d0cec4\r\nBatteryModel=\r\nCapacity=3630204168\r\n");
    expected.replace("Title=\r\nHeader=\r\nFooter=\r\n",
                     "Title=5265706f7274\r\nHeader=6c696e6520310a6c696e652032\r\nFooter=d6d0cec4\r\n");
    QCOMPARE(app.readFile(mainIni), expected);
}

void tst_ConfigManager::settersReadBackAfterRestart()
{
    TestAppDir app;
    const TestInfo info{chinese, QStringLiteral("AB-123"), QStringLiteral("EFB 70"), QStringLiteral("760")};
    // The header holds a CRLF, to show that line breaks survive the hex form.
    const DocSetting setting{chinese + QStringLiteral(" title"), QStringLiteral("a\r\nb"),
                             QStringLiteral("end")};
    {
        // The first manager is torn down before the second starts, so the values can only come
        // back through the file.
        ActiveManager first;
        first.manager.setTestInfo(info);
        first.manager.setDocSetting(setting);
    }
    ActiveManager second;
    QCOMPARE(second.manager.testInfo(), info);
    QCOMPARE(second.manager.docSetting(), setting);
}

void tst_ConfigManager::reloadsAfterHandEdit()
{
    TestAppDir app;
    ActiveManager active;
    QCOMPARE(active.manager.queryDataTimeout(), 10);

    // Modification times a whole number of seconds apart, whatever the clock does meanwhile.
    const QDateTime firstEdit = QDateTime::currentDateTime().addSecs(-600);
    // This file drops [Doc Setting] and sets new values in memory that are plainly different from
    // the defaults.
    writeMainIni(app, "[Basic]\r\nQueryDataTimeout=500\r\n[Test Info]\r\nCustomer=616263\r\n", firstEdit);
    QTRY_COMPARE_WITH_TIMEOUT(active.manager.queryDataTimeout(), 500, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(active.manager.testInfo().customer, QStringLiteral("abc"), 20000);
    // The reload seeds the dropped group again, so Footer reads empty rather than <missing>.
    QTRY_COMPARE_WITH_TIMEOUT(storedValue(app, QStringLiteral("Doc Setting"), QStringLiteral("Footer")),
                              QString(), 20000);

    // 5 is below range and Customer is gone, so the reload must give 10 and an empty customer
    // rather than keep 500 and abc.
    writeMainIni(app, "[Basic]\r\nQueryDataTimeout=5\r\nCloseDataPrinter=1\r\n", firstEdit.addSecs(10));
    // Each value is published on its own as the reload reaches it, so each one is waited for.
    QTRY_COMPARE_WITH_TIMEOUT(active.manager.closeDataPrinter(), true, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(active.manager.queryDataTimeout(), 10, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(active.manager.testInfo().customer, QString(), 20000);
    // The values are stored before the clamped number is written back.
    QTRY_COMPARE_WITH_TIMEOUT(storedValue(app, QStringLiteral("Basic"), QStringLiteral("QueryDataTimeout")),
                              QStringLiteral("10"), 20000);
}

void tst_ConfigManager::missingConfigFolderUsesDefaults()
{
    // The test checks at the end that no Config folder exists. The manager still starts on
    // defaults, keeps set values in memory and only logs the failed write.
    TestAppDir app(false);
    RunLog log(app);
    {
        ActiveManager active;
        QVERIFY(active.activated);
        QCOMPARE(active.manager.queryDataTimeout(), 10);
        QCOMPARE(active.manager.serialPortName(), ConfigManager::defaultSerialPortName());
        const TestInfo info{QStringLiteral("abc"), QString(), QString(), QString()};
        active.manager.setTestInfo(info);
        QCOMPARE(active.manager.testInfo(), info);
    }
    QVERIFY(!QFileInfo::exists(app.path(QStringLiteral("Config"))));
    QVERIFY(anyLineContains(log.runLines(), QStringLiteral("ConfigManager Write Failed, File:")));
}

// Deleted at once after the start, before the first reload check: written again all the same.
void tst_ConfigManager::fileDeletedRightAfterStartIsWrittenAgain()
{
    TestAppDir app;
    writeMainIni(app, "[Basic]\r\nQueryDataTimeout=500\r\n");
    ActiveManager active;
    QVERIFY(active.activated);
    // Removed before the first reload check, the file must still be noticed as gone and rewritten
    // with defaults, which also drops the 500.
    QVERIFY(QFile::remove(app.path(mainIni)));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(app.path(mainIni)), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(active.manager.queryDataTimeout(), 10, 10000);
}

void tst_ConfigManager::unreadableFileKeepsLoadedValues()
{
    TestAppDir app;
    writeMainIni(app, "[Basic]\r\nQueryDataTimeout=500\r\n");
    RunLog log(app);
    ActiveManager active;
    QCOMPARE(active.manager.queryDataTimeout(), 500);

    // A folder in place of the file cannot be read; nothing may be written over it either.
    QVERIFY(QFile::remove(app.path(mainIni)));
    QVERIFY(QDir().mkpath(app.path(mainIni)));
    QTRY_VERIFY_WITH_TIMEOUT(anyLineContains(app.logLines(QStringLiteral("Run")),
                                             QStringLiteral("ConfigManager Read Failed, File:")),
                             20000);
    // A failed read keeps the values already loaded instead of falling back to defaults.
    QCOMPARE(active.manager.queryDataTimeout(), 500);
    QVERIFY(QFileInfo(app.path(mainIni)).isDir());

    QVERIFY(QDir(app.path(mainIni)).removeRecursively());
    writeMainIni(app, "[Basic]\r\nQueryDataTimeout=600\r\n");
    // Once a readable file is back, reloading resumes and picks up the new value.
    QTRY_COMPARE_WITH_TIMEOUT(active.manager.queryDataTimeout(), 600, 20000);
}

void tst_ConfigManager::badInput_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<int>("queryDataTimeout");
    QTest::addColumn<QString>("customer");
    QTest::addColumn<QString>("logged");

    // Lines that are neither sections nor key=value pairs are skipped and logged, and the valid
    // lines around them still count.
    QTest::newRow("garbage lines")
        << raw("\x01\x02 binary\r\n[Basic]\r\n!!garbage!!\r\n[unclosed\r\nQueryDataTimeout=20\r\n[Test "
               "Info]\r\n"
               "Customer=616263\r\n")
        << 20 << "abc"
        << "ConfigManager Ignored Lines, File:";
    // Of two duplicate keys the last wins and the count is logged. There is no [Test Info], so the
    // customer is empty.
    QTest::newRow("duplicate keys")
        << raw("[Basic]\nQueryDataTimeout=20\nQueryDataTimeout=30\n") << 30 << ""
        << "ConfigManager Duplicate Key, Group:Basic, Key:QueryDataTimeout, Count:2";
    // Bad hex is decoded as far as the hexDecode rules go, and it is logged.
    QTest::newRow("odd-length hex")
        << raw("[Test Info]\r\nCustomer=61626\r\n") << 10 << "ab\x06"
        << "ConfigManager Bad Hex Text, Group:Test Info, Key:Customer, Value:61626";
    QTest::newRow("non-hex value") << raw("[Test Info]\r\nCustomer=6162zz\r\n") << 10 << "ab"
                                   << "ConfigManager Bad Hex Text, Group:Test Info, Key:Customer";
    QTest::newRow("lf endings") << raw("[Basic]\nQueryDataTimeout=20\n[Test Info]\nCustomer=616263\n") << 20
                                << "abc"
                                << "";
    QTest::newRow("crlf endings")
        << raw("[Basic]\r\nQueryDataTimeout=20\r\n[Test Info]\r\nCustomer=616263\r\n") << 20 << "abc"
        << "";
    QTest::newRow("utf-8 byte-order mark")
        << raw("\xEF\xBB\xBF[Basic]\r\nQueryDataTimeout=20\r\n[Test Info]\r\nCustomer=616263\r\n") << 20
        << "abc"
        << "";
    // Bytes outside GBK are neither rejected nor dropped. Customer=ff reads as whatever
    // Codec::toText makes of the single byte FF.
    QTest::newRow("bytes that are not gbk")
        << raw("[Basic]\r\nSaveDataProcess=\xFF\xFE.exe\r\n\x80\x80=\xFF\r\nQueryDataTimeout=20\r\n"
               "[Test Info]\r\nCustomer=ff\r\nBatteryModel=616263\r\n")
        << 20 << Codec::toText(raw("\xFF")) << "";
}

void tst_ConfigManager::badInput()
{
    QFETCH(QByteArray, contents);
    QFETCH(int, queryDataTimeout);
    QFETCH(QString, customer);
    QFETCH(QString, logged);

    TestAppDir app;
    writeMainIni(app, contents);
    RunLog log(app);
    {
        ActiveManager active;
        QVERIFY(active.activated);
        QCOMPARE(active.manager.queryDataTimeout(), queryDataTimeout);
        QCOMPARE(active.manager.testInfo().customer, customer);
    }

    // Seeding only adds lines: every line of the hand-made file is still there, in the same order
    // and with its own line end, and the added lines use the file's line end.
    const QByteArray after = app.readFile(mainIni);
    // The split is on LF only, so in CRLF files each piece keeps its CR, and finding it in order
    // also checks the line's original ending.
    const QByteArray newline = contents.contains("\r\n") ? "\r\n" : "\n";
    qsizetype from = 0;
    for (const QByteArray &line : contents.split('\n')) {
        const qsizetype at = after.indexOf(line, from);
        QVERIFY2(at >= 0, line.constData());
        from = at + line.size();
    }
    QVERIFY(after.endsWith("Footer=" + newline));
    // Either every LF of the result belongs to a CRLF or the result has no CRLF at all, so seeded
    // lines follow the file's own line end.
    QCOMPARE(after.count("\r\n"), contents.contains("\r\n") ? after.count("\n") : 0);
    IniFile reread;
    reread.setBytes(after);
    // The result must still parse, and the seeded Doc Setting must be in it.
    QVERIFY(reread.contains(QStringLiteral("Doc Setting"), QStringLiteral("Title")));

    const QStringList lines = log.runLines();
    if (!logged.isEmpty())
        QVERIFY2(anyLineContains(lines, logged), qPrintable(lines.join(QLatin1Char('\n'))));
}

void tst_ConfigManager::readersNeverSeeHalfAValue()
{
    TestAppDir app;
    ActiveManager active;
    ConfigManager &config = active.manager;

    // Each writer call gives all text fields of a struct the same value, so a reader snapshot
    // whose fields differ was taken mid-update.
    std::atomic<bool> done{false};
    std::atomic<int> mixed{0};
    std::thread reader([&] {
        while (!done.load()) {
            const TestInfo info = config.testInfo();
            const DocSetting setting = config.docSetting();
            if (info.customer != info.registrationNo || info.customer != info.batteryModel ||
                info.customer != info.capacity || setting.title != setting.header ||
                setting.title != setting.footer)
                mixed.fetch_add(1);
            // These getters are called only so that they run concurrently with the setters.
            config.queryDataTimeout();
            config.closeDataPrinter();
            config.saveDataProcess();
            config.serialPortName();
        }
    });
    for (int i = 0; i < 200; ++i) {
        const QString text = QString::number(i);
        config.setTestInfo(TestInfo{text, text, text, text});
        config.setDocSetting(DocSetting{text, text, text});
    }
    done.store(true);
    reader.join();

    QCOMPARE(mixed.load(), 0);
    // After 200 updates the last one, 199, must be what is held in memory and stored as hex in the
    // file.
    QCOMPARE(config.testInfo().customer, QStringLiteral("199"));
    QCOMPARE(storedValue(app, QStringLiteral("Test Info"), QStringLiteral("Capacity")),
             ConfigManager::hexEncode(QStringLiteral("199")));
}

QTEST_GUILESS_MAIN(tst_ConfigManager)
#include "tst_ConfigManager.moc"
