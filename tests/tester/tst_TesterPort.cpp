/*
 * Tests the serial-port layer against tester simulators that TesterSim starts behind symlinks in a
 * temporary folder, named from a pattern with "%1" for the port number. Each test starts a
 * simulator on its own port number and opens it with openTesterPort. It then drives exchangeFrame,
 * probeExchange or scanTesterPorts and checks the bytes returned, the simulator's own request log
 * and the lines LogManager wrote. initTestCase must run first: it creates the application folder
 * and starts the log once for every test. init() counts the Run and Debug lines already written,
 * and newLines() returns only lines added after that count, so each test sees only its own output.
 */
#include <QTest>

#include <atomic>
#include <memory>
#include <thread>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "LogManager.h"
#include "TestAppDir.h"
#include "TesterExchange.h"
#include "TesterPort.h"
#include "TesterPortSearch.h"
#include "TesterProtocol.h"
#include "TesterSim.h"

// Every test uses a different port number, so a link or simulator left behind by one test cannot
// be opened by another.
class tst_TesterPort : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void portNames_data();
    void portNames();
    void openFailsForMissingOrBusyPort();
    void portWithoutPermissionIsToldApart();
    void exchangeOnRealPort();
    void malformedRequestIsNotSent();
    void readCap_data();
    void readCap();
    void stopCutsAWaitShort_data();
    void stopCutsAWaitShort();
    void scanListsAnsweringTesters();

private:
    // The links live in the temporary folder, so no real device under /dev is touched. pattern()
    // is what openTesterPort and scanTesterPorts receive.
    QString pattern() const { return m_links.path() + QStringLiteral("/ttyUSB%1"); }
    // Builds the path through portName, the function checked in portNames, so both sides of each
    // comparison come from the same naming rule.
    QString link(int number) const { return portName(pattern(), number); }
    // Stops the log and returns the lines of the given category written since init().
    QStringList newLines(const QString &category);

    std::unique_ptr<TestAppDir> m_app;
    QTemporaryDir m_links;
    // Log line counts taken in init(), used by newLines() to skip the lines of earlier tests.
    qsizetype m_runBefore = 0;
    qsizetype m_debugBefore = 0;
};

// Generous: the shared test machine may be slow to schedule the simulator.
constexpr int readWindow = 100;

void tst_TesterPort::initTestCase()
{
    // The simulator binary must exist, or every later start would fail with a less clear message.
    QVERIFY(QFileInfo::exists(TesterSim::program()));
    QVERIFY(m_links.isValid());
    m_app = std::make_unique<TestAppDir>();
    QVERIFY(LogManager::instance()->initialize());
}

void tst_TesterPort::init()
{
    // The counts are taken before the log is activated for this test, so mid() in newLines starts
    // exactly at this test's first line.
    m_runBefore = m_app->logLines(QStringLiteral("Run")).size();
    m_debugBefore = m_app->logLines(QStringLiteral("Debug")).size();
    QVERIFY(LogManager::instance()->active());
}

void tst_TesterPort::cleanup()
{
    // Deactivates the log even when a test fails before it calls newLines.
    LogManager::instance()->deactive();
}

void tst_TesterPort::cleanupTestCase()
{
    LogManager::instance()->exit();
    m_app.reset();
}

QStringList tst_TesterPort::newLines(const QString &category)
{
    // The log is stopped before its file is read back, so lines still pending are written out
    // first. Once stopped, the test logs nothing more, so a second newLines call in the same test
    // reads the same, finished file.
    LogManager::instance()->deactive();
    // Any category other than "Run" uses the Debug count.
    return m_app->logLines(category).mid(category == QLatin1String("Run") ? m_runBefore : m_debugBefore);
}

void tst_TesterPort::portNames_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("name");
    // "%1" is replaced by the number in decimal with no padding: 3 gives COM3 and 12 gives COM12,
    // not COM012.
    QTest::newRow("COM 3") << QStringLiteral("\\\\.\\COM%1") << 3 << QStringLiteral("\\\\.\\COM3");
    QTest::newRow("COM 12, no leading zero")
        << QStringLiteral("\\\\.\\COM%1") << 12 << QStringLiteral("\\\\.\\COM12");
    QTest::newRow("COM 0") << QStringLiteral("\\\\.\\COM%1") << 0 << QStringLiteral("\\\\.\\COM0");
    QTest::newRow("device path") << QStringLiteral("/dev/ttyUSB%1") << 99 << QStringLiteral("/dev/ttyUSB99");
}

void tst_TesterPort::portNames()
{
    QFETCH(QString, pattern);
    QFETCH(int, number);
    QFETCH(QString, name);
    QCOMPARE(portName(pattern, number), name);
}

void tst_TesterPort::openFailsForMissingOrBusyPort()
{
    // No simulator is running yet, so the link for port 20 does not exist and the open fails.
    QVERIFY(!openTesterPort(pattern(), 20, readWindow));

    TesterSim sim;
    QVERIFY2(sim.start(link(20), {QStringLiteral("--no-pacing")}), qPrintable(sim.errorText()));
    // The third argument is the read window in milliseconds.
    std::unique_ptr<TesterPort> first = openTesterPort(pattern(), 20, readWindow);
    QVERIFY(first);
    QCOMPARE(first->name(), link(20));
    // Access is exclusive: a second open of the same device fails while the first is open.
    QVERIFY(!openTesterPort(pattern(), 20, readWindow));
    // Closing the first handle frees the device, and a new open succeeds again.
    first.reset();
    QVERIFY(openTesterPort(pattern(), 20, readWindow));

    // A stopped simulator takes its link away.
    sim.stop();
    // Checks that the link is really gone, so the open that follows fails because the device is
    // missing and not for another reason.
    QVERIFY(!QFileInfo(link(20)).isSymLink());
    QVERIFY(!openTesterPort(pattern(), 20, readWindow));
}

// A tester port the user may not open (on Linux: not in group dialout) is told as such, not as a
// tester that does not answer. Run in a child process that, as root, becomes nobody first.
void tst_TesterPort::portWithoutPermissionIsToldApart()
{
    TesterSim sim;
    QVERIFY2(sim.start(link(25), {QStringLiteral("--no-pacing")}), qPrintable(sim.errorText()));
    // Resolves the link to the simulator's device node, the file whose permissions are changed
    // below.
    const QString device = QFileInfo(link(25)).canonicalFilePath();
    const bool root = ::geteuid() == 0;
    // As under /dev, anyone may look up the device; only the node itself refuses.
    const QFileDevice::Permissions folder = QFile::permissions(m_links.path());
    // Other users get search and read rights on the links folder, so the child process, running as
    // another user, can still reach the link.
    QVERIFY(QFile::setPermissions(m_links.path(), folder | QFileDevice::ExeOther | QFileDevice::ReadOther));
    // When not root, clearing every mode bit on the node makes the open fail for the owner too.
    // Root ignores mode bits, so in that case the child drops to another user instead.
    if (!root)
        QVERIFY(QFile::setPermissions(device, QFileDevice::Permissions()));
    // The pipe carries one int from child to parent: -1 if the open succeeded, otherwise the
    // PortProblem value the open reported.
    int channel[2] = {-1, -1};
    QVERIFY(::pipe(channel) == 0);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    // The child uses _exit so that it skips the atexit handlers and stdio flushing it inherited
    // from the test process.
    if (child == 0) {
        ::close(channel[0]);
        // Supplementary groups are cleared and the group is changed before the user, because after
        // setuid the process may no longer change its groups. On failure the child exits with code
        // 2 and writes nothing, so the parent reads end of file and the size check fails.
        if (root && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(2);
        PortProblem problem = PortProblem::None;
        const bool opened = openTesterPort(pattern(), 25, readWindow, &problem) != nullptr;
        const int answer = opened ? -1 : static_cast<int>(problem);
        // A short or failed write is caught in the parent, where got differs from sizeof(answer).
        [[maybe_unused]] const auto written = ::write(channel[1], &answer, sizeof(answer));
        ::_exit(0);
    }
    ::close(channel[1]);
    // Stays -2 if nothing is read.
    int answer = -2;
    const auto got = ::read(channel[0], &answer, sizeof(answer));
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Permissions are restored before any comparison, so a failed check does not leave the folder
    // or the node changed for later tests.
    QFile::setPermissions(m_links.path(), folder);
    if (!root)
        QFile::setPermissions(device, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // If read returned -1, the cast makes got very large, so this check also fails on a read
    // error.
    QCOMPARE(static_cast<std::size_t>(got), sizeof(answer));
    QCOMPARE(answer, static_cast<int>(PortProblem::NoPermission));
    // The owner still opens it.
    QVERIFY(openTesterPort(pattern(), 25, readWindow));
}

void tst_TesterPort::exchangeOnRealPort()
{
    TesterSim sim;
    QVERIFY2(sim.start(link(21), {QStringLiteral("--no-pacing")}), qPrintable(sim.errorText()));
    std::unique_ptr<TesterPort> port = openTesterPort(pattern(), 21, readWindow);
    QVERIFY(port);

    QByteArray request = TesterProtocol::request(7, 1);
    // Starts non-empty to show that exchangeFrame replaces the reply instead of appending to it.
    QByteArray reply("stale");
    QVERIFY(exchangeFrame(*port, request, reply));
    // On success, the frame that was sent is removed from the request buffer.
    QVERIFY(request.isEmpty());
    QCOMPARE(reply.toHex(' '), QByteArray("aa 06 07 01 07 03 1a dc"));

    // The caller appends the next request to the emptied buffer.
    request.append(TesterProtocol::request(1, 5));
    // The probe takes the same buffer that exchangeFrame emptied and gives its own reply.
    QVERIFY(probeExchange(*port, request, reply));
    QCOMPARE(reply.toHex(' '), QByteArray("aa 04 01 05 01 b5"));

    const QStringList debug = newLines(QStringLiteral("Debug"));
    // The filter matches both the Write and the Read dumps for this port, and nothing from other
    // ports.
    const QStringList dumps = debug.filter(QStringLiteral("Serial Port Data, Port:") + link(21));
    // The probe writes no dumps.
    QCOMPARE(dumps.size(), 2);
    QVERIFY(dumps.at(0).endsWith(
        QStringLiteral("Write Serial Port Data, Port:%1, Data: 55 03 07 01 60 ").arg(link(21))));
    QVERIFY(dumps.at(1).endsWith(
        QStringLiteral("Read Serial Port Data, Port:%1, Data: aa 06 07 01 07 03 1a dc ").arg(link(21))));
    // A successful exchange writes no Run line for the port.
    QCOMPARE(newLines(QStringLiteral("Run")).filter(link(21)), QStringList());
}

void tst_TesterPort::malformedRequestIsNotSent()
{
    TesterSim sim;
    QVERIFY2(sim.start(link(22), {QStringLiteral("--no-pacing")}), qPrintable(sim.errorText()));
    std::unique_ptr<TesterPort> port = openTesterPort(pattern(), 22, readWindow);
    QVERIFY(port);

    // A frame left over from a failed exchange with the next request behind it.
    QByteArray request = QByteArray::fromHex("550301055e") + TesterProtocol::request(1, 1);
    const QByteArray before = request;
    QByteArray reply("untouched");
    // exchangeFrame refuses to send the buffer, and both buffers are left exactly as they were.
    QVERIFY(!exchangeFrame(*port, request, reply));
    QCOMPARE(request, before);
    QCOMPARE(reply, QByteArray("untouched"));
    // The port is closed and the simulator stopped before its log is read. No "request" line means
    // nothing reached the line.
    port.reset();
    sim.stop();
    QVERIFY2(!sim.log().contains("request"), sim.log().constData());

    const QStringList run = newLines(QStringLiteral("Run")).filter(link(22));
    // The refusal is the only Run line for this port, and no data is dumped to the Debug log.
    QCOMPARE(run.size(), 1);
    QVERIFY(run.first().endsWith(QStringLiteral("Write Serial Port failed, Req Error, Port:") + link(22)));
    QCOMPARE(newLines(QStringLiteral("Debug")).filter(link(22)), QStringList());
}

void tst_TesterPort::readCap_data()
{
    QTest::addColumn<int>("sent");
    QTest::addColumn<bool>("tooLong");
    // The rows surround maxReplyBytes: below it no too-long line is expected, while at and above
    // it one is.
    QTest::newRow("one byte under the cap") << int(TesterPort::maxReplyBytes - 1) << false;
    QTest::newRow("exactly the cap") << int(TesterPort::maxReplyBytes) << true;
    QTest::newRow("one byte over the cap") << int(TesterPort::maxReplyBytes + 1) << true;
}

// A reply without a frame is read until the line falls silent, but never past the cap; reaching
// the cap is always logged.
void tst_TesterPort::readCap()
{
    QFETCH(int, sent);
    QFETCH(bool, tooLong);
    // Writes a scenario file where request 7,1 is answered with `sent` bytes of noise and no
    // frame. An empty path means the file could not be written.
    const QString scenario = writeScenario(
        m_links.path(), QStringLiteral("noise.json"),
        QStringLiteral(R"({"faults": {"7,1": {"kind": "noise", "value": %1}}})").arg(sent).toUtf8());
    QVERIFY(!scenario.isEmpty());
    TesterSim sim;
    QVERIFY2(sim.start(link(23), {QStringLiteral("--no-pacing"), QStringLiteral("--scenario"), scenario}),
             qPrintable(sim.errorText()));
    std::unique_ptr<TesterPort> port = openTesterPort(pattern(), 23, readWindow);
    QVERIFY(port);

    QByteArray request = TesterProtocol::request(7, 1);
    QByteArray reply;
    QVERIFY(!exchangeFrame(*port, request, reply));
    // The reply keeps min(sent, cap) bytes: sending cap + 1 bytes keeps cap bytes.
    QCOMPARE(reply.size(), qMin<qsizetype>(sent, TesterPort::maxReplyBytes));
    // The kept bytes are the first ones sent, in order. Byte 0 is zero and the last byte equals
    // its index modulo 256: a 1000-byte reply ends with 999 & 0xFF = 0xE7.
    QCOMPARE(reply.at(0), '\0');
    QCOMPARE(static_cast<unsigned char>(reply.back()), static_cast<unsigned char>((reply.size() - 1) & 0xFF));

    const QStringList run = newLines(QStringLiteral("Run")).filter(link(23));
    QStringList expected;
    if (tooLong)
        expected << QStringLiteral("Read Serial Port Data too long, Port:%1, Kept Bytes:10240").arg(link(23));
    expected << QStringLiteral("Serial Port Data Error, Port:%1").arg(link(23));
    QCOMPARE(run.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i)
        QVERIFY2(run.at(i).endsWith(expected.at(i)), qPrintable(run.at(i)));
}

void tst_TesterPort::stopCutsAWaitShort_data()
{
    QTest::addColumn<QByteArray>("faults");
    // The first row gets no answer at all. The second sends 3 bytes and then stalls for 60000 ms.
    QTest::newRow("waiting for the first byte") << QByteArray(R"({"7,1": {"kind": "silent"}})");
    QTest::newRow("waiting inside a reply")
        << QByteArray(R"({"7,1": {"kind": "split", "value": 60000, "at": 3}})");
}

// With the longest time-out (3600 ms) a stop request still ends the exchange at once, and the port
// does nothing more afterwards.
void tst_TesterPort::stopCutsAWaitShort()
{
    QFETCH(QByteArray, faults);
    const QString scenario =
        writeScenario(m_links.path(), QStringLiteral("stop.json"), R"({"faults": )" + faults + "}");
    QVERIFY(!scenario.isEmpty());
    TesterSim sim;
    QVERIFY2(sim.start(link(24), {QStringLiteral("--no-pacing"), QStringLiteral("--scenario"), scenario}),
             qPrintable(sim.errorText()));
    // 3600 ms is the read window, far longer than the 300 ms before the stop.
    std::unique_ptr<TesterPort> port = openTesterPort(pattern(), 24, 3600);
    QVERIFY(port);
    std::atomic<bool> stop{false};
    // The port calls this check while it waits. The flag is atomic because another thread sets it.
    port->setStopCheck([&stop] { return stop.load(); });

    QElapsedTimer clock;
    // Sets the flag 300 ms after the thread starts, while the exchange is still waiting.
    std::thread stopper([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stop.store(true);
    });
    clock.start();
    QByteArray request = TesterProtocol::request(7, 1);
    QByteArray reply;
    const bool answered = exchangeFrame(*port, request, reply);
    const qint64 elapsed = clock.elapsed();
    stopper.join();
    QVERIFY(!answered);
    // After a stop, the port stays in State::Stopped.
    QCOMPARE(port->state(), TesterPort::State::Stopped);
    // Without the stop the exchange would wait 3600 ms for the next byte.
    QVERIFY2(elapsed < 1500, qPrintable(QString::number(elapsed)));
    qInfo("exchange ended %lld ms after it began, the stop came after 300 ms", elapsed);

    request = TesterProtocol::request(1, 5);
    // An exchange on a stopped port fails at once. The simulator's log then shows only the first
    // request, so nothing more was written, and no Run line is logged for the port.
    QVERIFY(!exchangeFrame(*port, request, reply));
    port.reset();
    sim.stop();
    QCOMPARE(sim.log().count("request 55"), 1);
    QCOMPARE(newLines(QStringLiteral("Run")).filter(link(24)), QStringList());
}

void tst_TesterPort::scanListsAnsweringTesters()
{
    // A scenario whose battery status reply has a wrong length byte: this port answers, but the
    // search rejects its reply.
    const QString lengthByte11 =
        writeScenario(m_links.path(), QStringLiteral("length11.json"),
                      R"({"battery": {"status": 1}, "faults": {"1,5": {"kind": "lengthByte11"}}})");
    QVERIFY(!lengthByte11.isEmpty());
    // Created out of order: the list is in port order, not in order of appearance.
    TesterSim twelve, three, silent, refused;
    QVERIFY2(twelve.start(link(12), {QStringLiteral("--no-pacing")}), qPrintable(twelve.errorText()));
    QVERIFY2(three.start(link(3), {QStringLiteral("--no-pacing")}), qPrintable(three.errorText()));
    QVERIFY2(silent.start(link(5), {QStringLiteral("--silent-after"), QStringLiteral("0")}),
             qPrintable(silent.errorText()));
    QVERIFY2(
        refused.start(link(7), {QStringLiteral("--no-pacing"), QStringLiteral("--scenario"), lengthByte11}),
        qPrintable(refused.errorText()));

    // Only the ports that gave a valid battery status are listed, in ascending order: 3 and 12.
    // Ports 5 and 7 are left out.
    QCOMPARE(scanTesterPorts(pattern(), readWindow), (QList<int>{3, 12}));

    const QStringList run = newLines(QStringLiteral("Run"));
    // Anchoring the port name at the end of the line keeps ttyUSB1 from matching lines about
    // ttyUSB12.
    const auto linesOf = [&run, this](int number) {
        return run.filter(
            QRegularExpression(QStringLiteral("Port:%1$").arg(QRegularExpression::escape(link(number)))));
    };
    QCOMPARE(linesOf(3), QStringList());
    QCOMPARE(linesOf(12), QStringList());
    // Each port that is left out gets exactly one communication error line, and answering ports
    // get none.
    for (int number : {5, 7}) {
        const QStringList lines = linesOf(number);
        QCOMPARE(lines.size(), 1);
        QVERIFY(
            lines.first().endsWith(QStringLiteral("Serial Port Communication Error, Port:") + link(number)));
    }
    // Every answering port was asked the battery status once, and nothing else.
    twelve.stop();
    // The search asks twelve one request, the battery status, and nothing else.
    QCOMPARE(twelve.log().count("request 55 03 01 05 5e"), 1);
    QCOMPARE(twelve.log().count("request"), 1);
}

QTEST_GUILESS_MAIN(tst_TesterPort)
#include "tst_TesterPort.moc"
