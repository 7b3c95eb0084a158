/*
 * Runs whole data queries through ServiceManager against tester simulators. query() posts a
 * QueryDataRequest for a port number and waits up to 60 s for MSG_QUERY_DATA_FINISHED in the
 * MessageRecorder that serves as the service's window. initTestCase writes Config/main.ini with a
 * 100 ms QueryDataTimeout and a port name pattern into the temporary links folder, then starts
 * ConfigManager, LogManager and the service in that order. Each test then checks five things: the
 * window's message ids against queryOrder, the payloads against vehicleResults() or an altered
 * copy, the outcome and missing counts in QueryDataFinished, the Run and Debug lines written since
 * init(), and the simulator's own request log.
 */
#include <QTest>

#include <cstring>
#include <memory>

#include <QElapsedTimer>
#include <QTemporaryDir>

#include "Codec.h"
#include "ConfigManager.h"
#include "LogManager.h"
#include "MessageRecorder.h"
#include "ServiceManager.h"
#include "TestAppDir.h"
#include "TestRecord.h"
#include "TesterPort.h"
#include "TesterSim.h"
#include "VehicleResults.h"

// Lets QueryOutcome be used as a QTest data column and fetched with QFETCH.
Q_DECLARE_METATYPE(QueryOutcome)

namespace {

// The order in which the window must receive the messages: nine results, then the end of the
// query. Even a failed query sends all ten, except when the port cannot be opened.
const QList<std::uint32_t> queryOrder = {
    MSG_TEST_DATE,     MSG_BATTERY_RESULT,     MSG_GROUNDING_RESULT,  MSG_STARTER_RESULT,
    MSG_AVG2K_RESULT,  MSG_CHARGING3K_RESULT,  MSG_CHARGING2K_RESULT, MSG_REGISTRATION_NO_INFO,
    MSG_CAPACITY_INFO, MSG_QUERY_DATA_FINISHED};

// Takes the first end-of-query message from the window, whose outcome and missing counts the tests
// check.
QueryDataFinished finishedOf(const MessageRecorder &window)
{
    return window.first<QueryDataFinished>(MSG_QUERY_DATA_FINISHED);
}

// Counts lines whose end matches the text exactly, so text elsewhere in a line is not counted.
int countEndingWith(const QStringList &lines, const QString &text)
{
    int count = 0;
    for (const QString &line : lines)
        count += line.endsWith(text) ? 1 : 0;
    return count;
}

} // namespace

class tst_TesterQuery : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void healthyQuery();
    void portCannotBeOpened_data();
    void portCannotBeOpened();
    void silentTester();
    void silentAfterBatteryGroup();
    void faultyReply_data();
    void faultyReply();
    void badDevice_data();
    void badDevice();
    void deviceGoneEndsTheQuery_data();
    void deviceGoneEndsTheQuery();

private:
    // Builds the path directly instead of through portName, giving the same string the configured
    // pattern yields for that number.
    QString link(int number) const { return m_links.path() + QStringLiteral("/ttyUSB%1").arg(number); }
    void query(int number);
    // Stops the run log (which writes everything out) and returns the lines written since init().
    QStringList newLines(const QString &category);

    std::unique_ptr<TestAppDir> m_app;
    QTemporaryDir m_links;
    // Collects every message the service sends to the window. It is cleared in init().
    MessageRecorder m_window;
    ServiceManager m_service;
    qsizetype m_runLinesBefore = 0;
    qsizetype m_debugLinesBefore = 0;
};

void tst_TesterQuery::initTestCase()
{
    QVERIFY(QFileInfo::exists(TesterSim::program()));
    QVERIFY(m_links.isValid());
    m_app = std::make_unique<TestAppDir>();
    // Generous read window: the shared test machine may be slow to schedule the simulator.
    const QByteArray ini =
        "[Basic]\r\nQueryDataTimeout=100\r\nSerialPortName=" + m_links.path().toLocal8Bit() + "/ttyUSB%1\r\n";
    QVERIFY(m_app->writeFile(QStringLiteral("Config/main.ini"), ini));
    QVERIFY(ConfigManager::instance()->initialize());
    QVERIFY(ConfigManager::instance()->active());
    // chopped(1) drops the "0" from link(0) and "%1" is added back, so this checks that the
    // pattern is read back unchanged.
    QCOMPARE(ConfigManager::instance()->serialPortName(), link(0).chopped(1) + QStringLiteral("%1"));
    QVERIFY(LogManager::instance()->initialize());
    // The receiver is set before initialize so no message from the service is lost.
    m_service.setWindowReceiver(&m_window);
    QVERIFY(m_service.initialize());
    QVERIFY(m_service.active());
}

void tst_TesterQuery::init()
{
    m_runLinesBefore = m_app->logLines(QStringLiteral("Run")).size();
    m_debugLinesBefore = m_app->logLines(QStringLiteral("Debug")).size();
    QVERIFY(LogManager::instance()->active());
    // Clearing the window makes ids() and messages() show only this test's query.
    m_window.clear();
}

void tst_TesterQuery::cleanup()
{
    LogManager::instance()->deactive();
}

void tst_TesterQuery::cleanupTestCase()
{
    // The service is stopped before the config and log singletons it uses.
    QVERIFY(m_service.deactive());
    QVERIFY(m_service.exit());
    ConfigManager::instance()->deactive();
    ConfigManager::instance()->exit();
    LogManager::instance()->exit();
    m_app.reset();
}

void tst_TesterQuery::query(int number)
{
    auto request = makeMessage<QueryDataRequest>(MSG_QUERY_DATA_REQUEST);
    // The port number is cut to 16 bits to fit the request field.
    request.portNumber = static_cast<std::uint16_t>(number);
    QVERIFY(m_service.postMessage(&request, sizeof(request)));
    // Polls with the event loop running until the end message arrives, failing after 60 s.
    QTRY_VERIFY_WITH_TIMEOUT(m_window.contains(MSG_QUERY_DATA_FINISHED), 60000);
}

QStringList tst_TesterQuery::newLines(const QString &category)
{
    LogManager::instance()->deactive();
    // Any category other than "Run" uses the Debug count.
    const qsizetype before = category == QLatin1String("Run") ? m_runLinesBefore : m_debugLinesBefore;
    return m_app->logLines(category).mid(before);
}

void tst_TesterQuery::healthyQuery()
{
    TesterSim sim;
    QVERIFY2(sim.start(link(3), {QStringLiteral("--no-pacing")}), qPrintable(sim.errorText()));
    query(3);

    QCOMPARE(m_window.ids(), queryOrder);
    const QList<QByteArray> expected = vehicleResults();
    const QList<QByteArray> received = m_window.messages();
    // Compares as hex so a failure shows which bytes differ.
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(received.at(i).toHex(' '), expected.at(i).toHex(' '));
    QCOMPARE(finishedOf(m_window).outcome, static_cast<std::uint32_t>(QueryOutcome::AllRead));
    QCOMPARE(finishedOf(m_window).missingResults, 0);

    const QStringList run = newLines(QStringLiteral("Run"));
    // A healthy query writes no Run line ending with its port.
    QCOMPARE(countEndingWith(run, QStringLiteral("Port:") + link(3)), 0);
    const QStringList debug = newLines(QStringLiteral("Debug"));
    // The first request, written exactly once, shows that the date is asked only once.
    QCOMPARE(
        countEndingWith(
            debug, QStringLiteral("Write Serial Port Data, Port:%1, Data: 55 03 07 01 60 ").arg(link(3))),
        1);
    // Each exchange writes one Write dump and one Read dump, so 21 of each means 21 exchanges with
    // no repeats.
    int writes = 0;
    int reads = 0;
    for (const QString &line : debug) {
        writes += line.contains(QStringLiteral("Write Serial Port Data, Port:") + link(3)) ? 1 : 0;
        reads += line.contains(QStringLiteral("Read Serial Port Data, Port:") + link(3)) ? 1 : 0;
    }
    QCOMPARE(writes, 21);
    QCOMPARE(reads, 21);
    // The registration reply, 21 bytes, arrives whole.
    QVERIFY(
        debug.filter(QStringLiteral("Read Serial Port Data")).filter(QStringLiteral("aa 13 08 01 ")).size() ==
        1);
}

void tst_TesterQuery::portCannotBeOpened_data()
{
    QTest::addColumn<QString>("device"); // what stands at the port's path
    QTest::addColumn<QueryOutcome>("outcome");
    QTest::addColumn<QString>("reason");
    // An empty device column creates nothing at the path, so the open finds no device.
    QTest::newRow("no device") << QString() << QueryOutcome::PortMissing << QStringLiteral("no such device");
    QTest::newRow("device already open") << QStringLiteral("held") << QueryOutcome::PortBusy
                                         << QStringLiteral("in use");
    QTest::newRow("a plain file") << QStringLiteral("file") << QueryOutcome::PortNotSerial
                                  << QStringLiteral("not a serial device");
    QTest::newRow("a character device that is no terminal")
        << QStringLiteral("/dev/null") << QueryOutcome::PortNotSerial << QStringLiteral("not a serial device");
}

void tst_TesterQuery::portCannotBeOpened()
{
    QFETCH(QString, device);
    QFETCH(QueryOutcome, outcome);
    QFETCH(QString, reason);
    TesterSim sim;
    std::unique_ptr<TesterPort> holder;
    // A second handle on port 4, opened with a 10 ms read window, holds the device so the
    // service's open finds it busy. It stays open until the test ends.
    if (device == QLatin1String("held")) {
        QVERIFY2(sim.start(link(4), {QStringLiteral("--no-pacing")}), qPrintable(sim.errorText()));
        holder = openTesterPort(ConfigManager::instance()->serialPortName(), 4, 10);
        QVERIFY(holder);
    } else if (device == QLatin1String("file")) {
        QFile file(link(4));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a tester");
    } else if (!device.isEmpty()) {
        // A symlink to the named device, here a character device that is no terminal.
        QVERIFY(QFile::link(device, link(4)));
    }
    query(4);
    // The path is removed before any check, so a failed check does not leave it for the next row.
    QFile::remove(link(4));
    // When the port cannot be opened, the window gets only the end of the query and no result
    // messages.
    QCOMPARE(m_window.ids(), QList<std::uint32_t>{MSG_QUERY_DATA_FINISHED});
    QCOMPARE(finishedOf(m_window).outcome, static_cast<std::uint32_t>(outcome));
    const QStringList run = newLines(QStringLiteral("Run")).filter(link(4));
    // Each case logs two lines: the failed open, then the reason in words.
    QCOMPARE(run.size(), 2);
    QVERIFY(run.at(0).endsWith(QStringLiteral("Open Serial Port failed, Port:") + link(4)));
    QVERIFY2(run.at(1).endsWith(QStringLiteral("Serial Port Open Problem, Port:%1, Reason:%2").arg(link(4), reason)),
             qPrintable(run.at(1)));
}

// A tester that never answers: the date goes unanswered and so does the request that would bring
// the line back in step; nothing else is asked, one line says why, and all nine results are missing.
void tst_TesterQuery::silentTester()
{
    TesterSim sim;
    QVERIFY2(sim.start(link(5), {QStringLiteral("--no-pacing"), QStringLiteral("--silent-after"),
                                 QStringLiteral("0")}),
             qPrintable(sim.errorText()));
    // The time is only printed, not checked.
    QElapsedTimer clock;
    clock.start();
    query(5);
    qInfo("a silent tester was told after %lld ms (QueryDataTimeout 100)", clock.elapsed());

    QCOMPARE(m_window.ids(), queryOrder);
    const QList<QByteArray> received = m_window.messages();
    // Each of the nine result messages is zero after its first 8 bytes. Those first bytes are not
    // compared.
    for (int i = 0; i < 9; ++i)
        QCOMPARE(received.at(i).mid(8), QByteArray(received.at(i).size() - 8, '\0'));
    QCOMPARE(finishedOf(m_window).outcome, static_cast<std::uint32_t>(QueryOutcome::TesterSilent));
    QCOMPARE(finishedOf(m_window).missingResults, 9);
    // All nine bits are set, one for each missing result.
    QCOMPARE(finishedOf(m_window).missingMask, 0x1FF);

    const QStringList run = newLines(QStringLiteral("Run")).filter(link(5));
    QCOMPARE(run.size(), 2);
    QVERIFY(run.at(0).endsWith(QStringLiteral("Serial Port Communication Error, Port:") + link(5)));
    QVERIFY(run.at(1).endsWith(
        QStringLiteral("Serial Port Query ended, Tester not answering, Port:%1, Results Missing:9").arg(link(5))));
    sim.stop();
    const QByteArray requests = sim.log();
    // Exactly two requests reached the simulator, the date and the one that should bring the line
    // back in step.
    QCOMPARE(requests.count("request 55"), 2);
    QVERIFY(requests.contains("request 55 03 07 01 60"));
    QVERIFY(requests.contains("request 55 03 08 01 61"));
}

void tst_TesterQuery::silentAfterBatteryGroup()
{
    TesterSim sim;
    // The date is one request and the battery group five.
    QVERIFY2(sim.start(link(6), {QStringLiteral("--no-pacing"), QStringLiteral("--silent-after"),
                                 QStringLiteral("6")}),
             qPrintable(sim.errorText()));
    query(6);

    QCOMPARE(m_window.ids(), queryOrder);
    const QList<QByteArray> expected = vehicleResults();
    const QList<QByteArray> received = m_window.messages();
    // Date and battery arrive whole because the simulator answered their six requests.
    QCOMPARE(received.at(0), expected.at(0));
    QCOMPARE(received.at(1), expected.at(1));
    for (int i = 2; i < 9; ++i)
        QCOMPARE(received.at(i).mid(8), QByteArray(received.at(i).size() - 8, '\0'));
    QCOMPARE(finishedOf(m_window).outcome, static_cast<std::uint32_t>(QueryOutcome::TesterStopped));
    QCOMPARE(finishedOf(m_window).missingResults, 7);
    // 0x1FC clears the two low bits, matching the date and battery results that did arrive.
    QCOMPARE(finishedOf(m_window).missingMask, 0x1FC);
    const QStringList run = newLines(QStringLiteral("Run")).filter(link(6));
    QCOMPARE(countEndingWith(run, QStringLiteral("Serial Port Communication Error, Port:") + link(6)), 1);
    QCOMPARE(countEndingWith(run, QStringLiteral("Results Missing:7")), 1);
    sim.stop();
    // Six answered requests plus two unanswered ones, as in silentTester where none answered and
    // two were sent.
    QCOMPARE(sim.log().count("request 55"), 8);
}

// The vehicle's results with some messages replaced.
static QList<QByteArray> vehicleWith(const QList<std::pair<int, QByteArray>> &changes)
{
    // The index is a position in vehicleResults, the same as in queryOrder. Messages that are not
    // replaced stay as the vehicle's.
    QList<QByteArray> results = vehicleResults();
    for (const auto &[index, bytes] : changes)
        results[index] = bytes;
    return results;
}

void tst_TesterQuery::faultyReply_data()
{
    QTest::addColumn<QByteArray>("faults");
    QTest::addColumn<QList<QByteArray>>("results");
    QTest::addColumn<QStringList>("runLines"); // in order, %1: port name; nothing else is logged
    QTest::addColumn<QString>("debugLine");    // %1: port name; empty: none looked for
    QTest::addColumn<QueryOutcome>("outcome");

    // Templates whose "%1" is filled with the port name in faultyReply.
    const QString dataError = QStringLiteral("Serial Port Data Error, Port:%1");
    const QString communicationError = QStringLiteral("Serial Port Communication Error, Port:%1");
    const QString kept = QStringLiteral("Serial Port Late Reply Kept, Port:%1, Data: ");
    const QString oneMissing = QStringLiteral("Serial Port Query incomplete, Port:%1, Results Missing:1");
    const QString stoppedAnswering =
        QStringLiteral("Serial Port Query ended, Tester not answering, Port:%1, Results Missing:1");
    // A reply that is wrong every time is asked for twice, the line brought in step after each.
    TestDate date = makeTestDate();
    // The expected date message is built from makeTestDate() instead of taken from the vehicle's
    // data, because the date is never read.
    QTest::newRow("date: start byte 55")
        << QByteArray(R"({"7,1": {"kind": "startByte"}})") << vehicleWith({{0, bytesOf(date)}})
        << QStringList{dataError, dataError, oneMissing} << QString() << QueryOutcome::SomeMissing;
    GroundingResult grounding = makeGroundingResult();
    QTest::newRow("grounding value: wrong checksum")
        << QByteArray(R"({"2,2": {"kind": "checksum"}})") << vehicleWith({{2, bytesOf(grounding)}})
        << QStringList{dataError, dataError, oneMissing} << QString() << QueryOutcome::SomeMissing;
    // The query does not check the length byte; only the port search does. Its reply is shorter
    // than the byte says, so it ends when the line falls silent.
    QTest::newRow("battery status: length byte 11") << QByteArray(R"({"1,5": {"kind": "lengthByte11"}})")
                                                    << vehicleResults() << QStringList() << QString()
                                                    << QueryOutcome::AllRead;
    BatteryResult battery = makeBatteryResult();
    battery.voltage = 1262;
    QTest::newRow("battery rating: frame without data")
        << QByteArray(R"({"1,2": {"kind": "short"}})") << vehicleWith({{1, bytesOf(battery)}})
        << QStringList{QStringLiteral("Serial Port Data too short, Port:%1, Size:5"), oneMissing} << QString()
        << QueryOutcome::SomeMissing;
    // The reply is complete by its length; what follows it is dropped, and shown in the debug log.
    QTest::newRow("starter voltage: extra trailing bytes")
        << QByteArray(R"({"3,2": {"kind": "extra"}})") << vehicleResults() << QStringList()
        << QStringLiteral("Discard Serial Port Data, Port:%1, Data: 5a 5a 5a ") << QueryOutcome::AllRead;
    CapacityInfo capacity = makeCapacityInfo();
    // A reply cut to two bytes ends in communication errors, not data errors.
    QTest::newRow("capacity: two bytes only")
        << QByteArray(R"({"9,1": {"kind": "truncated"}})") << vehicleWith({{8, bytesOf(capacity)}})
        << QStringList{communicationError, communicationError, oneMissing} << QString()
        << QueryOutcome::SomeMissing;
    // 300 ms late: it comes while the line is brought back in step, and is the capacity's answer.
    QTest::newRow("capacity: 300 ms late") << QByteArray(R"({"9,1": {"kind": "delay", "value": 300}})")
                                           << vehicleResults() << QStringList{communicationError, kept}
                                           << QString() << QueryOutcome::AllRead;
    // Later than T + 750 ms after the request that brings the line back in step: the tester is
    // taken to have stopped answering.
    QTest::newRow("capacity: 2 s late")
        << QByteArray(R"({"9,1": {"kind": "delay", "value": 2000}})") << vehicleWith({{8, bytesOf(capacity)}})
        << QStringList{communicationError, stoppedAnswering} << QString() << QueryOutcome::TesterStopped;
    Avg2KResult avg2K = makeAvg2KResult();
    QTest::newRow("avg2K status silent")
        << QByteArray(R"({"6,2": {"kind": "silent"}})") << vehicleWith({{4, bytesOf(avg2K)}})
        << QStringList{communicationError, communicationError, oneMissing} << QString()
        << QueryOutcome::SomeMissing;
    // The tester answers the starter status after the read window (100 ms) and then leaves the
    // avg2K status unanswered: its late starter status (1, PASS) is the starter's, never avg2K's.
    QTest::newRow("starter status late, avg2K status unanswered")
        << QByteArray(R"({"3,3": {"kind": "delay", "value": 180}, "6,2": {"kind": "silent"}})")
        << vehicleWith({{4, bytesOf(avg2K)}})
        << QStringList{communicationError, kept, communicationError, communicationError, oneMissing}
        << QStringLiteral("Serial Port Late Reply Kept, Port:%1, Data: aa 04 03 03 01 b5 ")
        << QueryOutcome::SomeMissing;
    // The rest of a reply that stalls past the read window completes it while the line is brought
    // back in step.
    QTest::newRow("date: rest of the reply after 150 ms")
        << QByteArray(R"({"7,1": {"kind": "split", "value": 150, "at": 3}})") << vehicleResults()
        << QStringList{dataError, kept} << QStringLiteral("Serial Port Late Reply Kept, Port:%1, Data: aa 06 07 01 07 03 1a dc ")
        << QueryOutcome::AllRead;
    // The registration itself late: the date brings the line back in step.
    QTest::newRow("registration: 250 ms late")
        << QByteArray(R"({"8,1": {"kind": "delay", "value": 250}})") << vehicleResults()
        << QStringList{communicationError, kept} << QString() << QueryOutcome::AllRead;
    // Gaps of 30 ms stay inside the 100 ms read window, so nothing is logged.
    QTest::newRow("registration: bytes 30 ms apart")
        << QByteArray(R"({"8,1": {"kind": "split", "value": 30}})") << vehicleResults() << QStringList()
        << QString() << QueryOutcome::AllRead;
}

void tst_TesterQuery::faultyReply()
{
    QFETCH(QByteArray, faults);
    QFETCH(QList<QByteArray>, results);
    QFETCH(QStringList, runLines);
    QFETCH(QString, debugLine);
    QFETCH(QueryOutcome, outcome);

    // The vehicle file's closing brace is chopped, the faults are added as one more key, and the
    // brace is put back. This assumes the file ends with "}".
    QFile vehicle(QFINDTESTDATA("../data/vehicle.json"));
    QVERIFY(vehicle.open(QIODevice::ReadOnly));
    QByteArray json = vehicle.readAll().trimmed();
    json.chop(1);
    json += ", \"faults\": " + faults + "}";
    const QString scenario = writeScenario(m_links.path(), QStringLiteral("faulty.json"), json);
    QVERIFY(!scenario.isEmpty());

    TesterSim sim;
    QVERIFY2(sim.start(link(7), {QStringLiteral("--no-pacing"), QStringLiteral("--scenario"), scenario}),
             qPrintable(sim.errorText()));
    query(7);

    QCOMPARE(m_window.ids(), queryOrder);
    const QList<QByteArray> received = m_window.messages();
    const QStringList run = newLines(QStringLiteral("Run")).filter(link(7));
    for (int i = 0; i < results.size(); ++i) {
        // On a mismatch, the port's Run lines are printed to show what the query logged.
        if (received.at(i) != results.at(i))
            qWarning() << run;
        QCOMPARE(received.at(i).toHex(' '), results.at(i).toHex(' '));
    }
    QCOMPARE(finishedOf(m_window).outcome, static_cast<std::uint32_t>(outcome));
    // Exactly the listed Run lines are logged for the port, no more.
    QVERIFY2(run.size() == runLines.size(), qPrintable(run.join(QLatin1Char('\n'))));
    for (int i = 0; i < runLines.size(); ++i)
        QVERIFY2(run.at(i).contains(runLines.at(i).arg(link(7))), qPrintable(run.at(i)));
    if (!debugLine.isEmpty()) {
        // The Run lines are added because a late reply line with its data is written to the Run
        // log, and the expected line may appear in either log.
        const QStringList all = newLines(QStringLiteral("Debug")) + run;
        QVERIFY2(countEndingWith(all, debugLine.arg(link(7))) == 1,
                 qPrintable(all.filter(link(7)).join(QLatin1Char('\n'))));
    }
}

void tst_TesterQuery::badDevice_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("logLine");
    // Random bytes produce no single fixed line, so only a non-empty Run log is checked.
    QTest::newRow("random bytes for every request")
        << QStringList{QStringLiteral("--mode"), QStringLiteral("garbage")} << QString();
    QTest::newRow("endless stream of bytes")
        << QStringList{QStringLiteral("--mode"), QStringLiteral("endless")}
        << QStringLiteral("Read Serial Port Data too long, Port:%1, Kept Bytes:10240");
}

void tst_TesterQuery::badDevice()
{
    QFETCH(QStringList, options);
    QFETCH(QString, logLine);
    TesterSim sim;
    // The mode options follow --no-pacing.
    QVERIFY2(sim.start(link(8), QStringList{QStringLiteral("--no-pacing")} + options),
             qPrintable(sim.errorText()));
    query(8);
    QCOMPARE(m_window.ids(), queryOrder);
    // No reply could be brought in step: the query ended after its first exchange.
    QCOMPARE(finishedOf(m_window).outcome, static_cast<std::uint32_t>(QueryOutcome::Unreadable));
    // Unreadable leaves all nine results missing.
    QCOMPARE(finishedOf(m_window).missingResults, 9);
    sim.stop();
    const QStringList run = newLines(QStringLiteral("Run")).filter(link(8));
    QVERIFY(!run.isEmpty());
    // The endless stream must reach the reply cap at least once.
    if (!logLine.isEmpty())
        QVERIFY(countEndingWith(run, logLine.arg(link(8))) >= 1);
}

void tst_TesterQuery::deviceGoneEndsTheQuery_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("faults");
    QTest::addColumn<int>("requests"); // the requests the tester received before it went away
    // The simulator goes away after three requests, with no faults.
    QTest::newRow("unplugged after three requests")
        << QStringList{QStringLiteral("--vanish-after"), QStringLiteral("3")} << QByteArray("{}") << 3;
    // Date, five battery requests, grounding status and then half of the grounding value.
    QTest::newRow("unplugged in the middle of a reply")
        << QStringList() << QByteArray(R"({"2,2": {"kind": "vanish", "value": 3}})") << 8;
}

// An unplugged tester ends the query: one line says why, nothing more is written to the port, and
// the window still gets every message and the end of the query.
void tst_TesterQuery::deviceGoneEndsTheQuery()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, faults);
    QFETCH(int, requests);

    // Builds the scenario from the vehicle file, as in faultyReply.
    QFile vehicle(QFINDTESTDATA("../data/vehicle.json"));
    QVERIFY(vehicle.open(QIODevice::ReadOnly));
    QByteArray json = vehicle.readAll().trimmed();
    json.chop(1);
    json += ", \"faults\": " + faults + "}";
    const QString scenario = writeScenario(m_links.path(), QStringLiteral("gone.json"), json);
    QVERIFY(!scenario.isEmpty());
    TesterSim sim;
    QVERIFY2(sim.start(link(9),
                       QStringList{QStringLiteral("--no-pacing"), QStringLiteral("--scenario"), scenario} +
                           options),
             qPrintable(sim.errorText()));
    query(9);
    QCOMPARE(m_window.ids(), queryOrder);
    QCOMPARE(finishedOf(m_window).outcome, static_cast<std::uint32_t>(QueryOutcome::Disconnected));
    sim.stop();
    QCOMPARE(sim.log().count("request 55"), requests);

    const QStringList run = newLines(QStringLiteral("Run")).filter(link(9));
    // Exactly one Run line for the port, naming the lost device and its reason.
    QVERIFY2(run.size() == 1 && run.first().contains(
                                    QStringLiteral("Serial Port Device Gone, Port:%1, Reason:").arg(link(9))),
             qPrintable(run.join(QLatin1Char('\n'))));
    // Prints the reason text, which is not compared.
    qInfo() << run.first();
    // The request after the tester's last answer may still reach the line before the device node
    // goes (the simulator takes a moment to go away); nothing after the unplug is written.
    const QStringList debug = newLines(QStringLiteral("Debug"));
    const qsizetype writes = debug.filter(QStringLiteral("Write Serial Port Data, Port:") + link(9)).size();
    // Either the same count as the requests the simulator took, or one more for a request written
    // before the node went away.
    QVERIFY2(writes == requests || writes == requests + 1,
             qPrintable(QStringLiteral("%1 requests written, the tester took %2").arg(writes).arg(requests)));
}

QTEST_GUILESS_MAIN(tst_TesterQuery)
#include "tst_TesterQuery.moc"
