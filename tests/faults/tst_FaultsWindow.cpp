#include <csignal>
#include <memory>

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTcpSocket>
#include <QTest>

#include "ConfigManager.h"
#include "ExportRig.h"
#include "Fonts.h"
#include "InterfaceManager.h"
#include "MainUI.h"
#include "ServiceManager.h"
#include "SmallFileSystem.h"
#include "TesterSim.h"
#include "UiTestEnvironment.h"

namespace {

// An unusual port number: a serial port lock is named after the device's file name only, so a
// port held here must not collide with the ports other tests use at the same time.
constexpr int testPort = 61;

QString labelText(const QWidget &window, const char *name)
{
    return window.findChild<QLabel *>(QString::fromLatin1(name))->text();
}

const char *const resultLabels[] = {"batteryTextLabel",    "groundingTextLabel",  "starterTextLabel",
                                    "charging3KTextLabel", "charging2KTextLabel", "avg2KTextLabel"};

int missingResults(const QWidget &window)
{
    int missing = 0;
    for (const char *label : resultLabels)
        missing += labelText(window, label).contains(QStringLiteral("------")) ? 1 : 0;
    return missing;
}

bool hasSocket(qint64 pid)
{
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QFileInfo &fd : fds.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        if (fd.symLinkTarget().contains(QStringLiteral("socket:")) ||
            QFile::symLinkTarget(fd.filePath()).startsWith(QStringLiteral("socket:")))
            return true;
    }
    // symLinkTarget() makes "socket:[n]" absolute; readlink gives it plain.
    for (const QString &name : fds.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        char target[64] = {};
        const QByteArray path = fds.filePath(name).toLocal8Bit();
        if (::readlink(path.constData(), target, sizeof(target) - 1) > 0 &&
            qstrncmp(target, "socket:", 7) == 0)
            return true;
    }
    return false;
}

bool anyEndsWith(const QStringList &lines, const QString &text)
{
    return std::any_of(lines.cbegin(), lines.cend(),
                       [&](const QString &line) { return line.endsWith(text); });
}

bool anyContains(const QStringList &lines, const QString &text)
{
    return std::any_of(lines.cbegin(), lines.cend(),
                       [&](const QString &line) { return line.contains(text); });
}

// How many of eleven connections the interface keeps: all ten links when none is stuck, and the
// eleventh is dropped.
int linksGiven(std::uint16_t port)
{
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int i = 0; i < 11; ++i) {
        clients.push_back(std::make_unique<QTcpSocket>());
        clients.back()->connectToHost(QHostAddress::LocalHost, port);
        if (!clients.back()->waitForConnected(5000))
            return -1;
    }
    QTest::qWait(1000);
    return static_cast<int>(std::count_if(clients.cbegin(), clients.cend(), [](const auto &client) {
        return client->state() == QAbstractSocket::ConnectedState;
    }));
}

// Everything in a folder, hidden files included.
QStringList folderEntries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// The window and the managers of kestrel in this process, as the program wires them; the
// interface listens on a free port that quillet inherits through QUILLET_TEST_PORT.
class Rig final
{
public:
    Rig()
    {
        interface.setListenPort(0);
        interface.setServiceReceiver(&service);
        service.setWindowReceiver(&window);
        service.setInterfaceReceiver(&interface);
        m_ready = interface.initialize() && service.initialize() && interface.active() && service.active();
        window.setServiceReceiver(&service);
        window.searchPortsAtStart();
    }
    ~Rig()
    {
        qunsetenv("QUILLET_TEST_PORT");
        service.deactive();
        interface.deactive();
        service.exit();
        interface.exit();
    }
    bool waitListening()
    {
        if (!QTest::qWaitFor([&] { return interface.listenPort() != 0 && !window.isSearchingPorts(); },
                             20000))
            return false;
        qputenv("QUILLET_TEST_PORT", QByteArray::number(interface.listenPort()));
        return m_ready;
    }
    QPushButton *button(const char *name)
    {
        return window.findChild<QPushButton *>(QString::fromLatin1(name));
    }
    // Clicks Query and waits until the button is enabled again (the query has ended).
    bool query()
    {
        QPushButton *queryButton = button("queryDataButton");
        QTest::mouseClick(queryButton, Qt::LeftButton);
        return QTest::qWaitFor([&] { return queryButton->isEnabled(); }, 90000);
    }
    void saveAs(const QString &docPath)
    {
        window.setSaveFileChooser([docPath](QWidget *, MainUI::SaveDialogSetup &) { return docPath; });
        QTest::mouseClick(button("saveAsButton"), Qt::LeftButton);
    }

    MainUI window;
    ServiceManager service;
    InterfaceManager interface;

private:
    bool m_ready = false;
};

enum class ExportFault
{
    QuilletKilled,
    TempNotWritable,
    DocOnFullFileSystem
};

} // namespace

Q_DECLARE_METATYPE(ExportFault)

// Faults seen through the window: a tester that misbehaves during a query, and exports that
// cannot complete. The operator always gets the window back (Query enabled again, values that
// did not arrive shown as missing), the run log says what happened, no half-written file is left,
// and the next query or export works.
class tst_FaultsWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { Fonts::install(); }
    void queryFault_data();
    void queryFault();
    void exportFault_data();
    void exportFault();
};

void tst_FaultsWindow::queryFault_data()
{
    QTest::addColumn<QStringList>("simOptions");
    QTest::addColumn<QByteArray>("faults"); // scenario faults of the vehicle; empty: none
    QTest::addColumn<bool>("portHeld");
    QTest::addColumn<int>("minMissing"); // result sections shown as missing at least
    QTest::addColumn<QString>("expectedLine");

    QTest::newRow("tester unplugged in the middle of a query")
        << QStringList{QStringLiteral("--vanish-after"), QStringLiteral("3")} << QByteArray() << false << 5
        << QStringLiteral("Serial Port Device Gone, Port:");
    QTest::newRow("tester answers garbage")
        << QStringList{QStringLiteral("--mode"), QStringLiteral("garbage")} << QByteArray() << false << 6
        << QString();
    QTest::newRow("tester sends bytes without end")
        << QStringList{QStringLiteral("--mode"), QStringLiteral("endless")} << QByteArray() << false << 6
        << QStringLiteral("Read Serial Port Data too long, Port:");
    QTest::newRow("a second program holds the serial port")
        << QStringList{} << QByteArray() << true << 6 << QStringLiteral("Open Serial Port failed, Port:");
    // The starter status comes 80 ms after the read window closed and the avg2K status never: the
    // late starter status (PASS) is kept as the starter's and never shown as avg2K's, which is missing.
    QTest::newRow("tester answers late, then not at all")
        << QStringList{}
        << QByteArray(R"({"3,3": {"kind": "delay", "value": 180}, "6,2": {"kind": "silent"}})") << false << 1
        << QStringLiteral("Serial Port Late Reply Kept, Port:");
}

void tst_FaultsWindow::queryFault()
{
    QFETCH(QStringList, simOptions);
    QFETCH(QByteArray, faults);
    QFETCH(bool, portHeld);
    QFETCH(int, minMissing);
    QFETCH(QString, expectedLine);

    // A read window of 100 ms instead of 10 keeps a busy test machine from losing replies.
    UiTestEnvironment env({QStringLiteral("QueryDataTimeout=100")});
    QVERIFY(env.isReady());
    env.writePictures();
    const QString device = env.portPath(testPort);
    auto sim = std::make_unique<TesterSim>();
    QVERIFY2(sim->start(device, {QStringLiteral("--no-pacing")}), qPrintable(sim->errorText()));
    Rig rig; // the window lists the tester's port while it still answers
    QVERIFY(rig.waitListening());
    QCOMPARE(rig.window.findChild<QComboBox *>(QStringLiteral("usbComboBox"))->currentData().toInt(),
             testPort);

    if (!faults.isEmpty()) {
        QFile vehicle(QFINDTESTDATA("../data/vehicle.json"));
        QVERIFY(vehicle.open(QIODevice::ReadOnly));
        QByteArray json = vehicle.readAll().trimmed();
        json.chop(1);
        const QString scenario = env.dir().path(QStringLiteral("faults.json"));
        QVERIFY(env.dir().writeFile(QStringLiteral("faults.json"), json + ", \"faults\": " + faults + "}"));
        simOptions << QStringLiteral("--scenario") << scenario;
    }
    // Then the tester turns bad.
    sim->stop();
    QVERIFY2(sim->start(device, simOptions << QStringLiteral("--no-pacing")), qPrintable(sim->errorText()));
    QProcess holder;
    if (portHeld) {
        holder.start(QStringLiteral(FAULT_HELPER), {QStringLiteral("hold-port"), device});
        QVERIFY(holder.waitForReadyRead(10000));
        QCOMPARE(holder.readAll(), QByteArray("held\n"));
    }
    QVERIFY2(rig.query(), "the query never ended");
    QVERIFY2(missingResults(rig.window) >= minMissing,
             qPrintable(QStringLiteral("%1 sections missing").arg(missingResults(rig.window))));

    // Once the tester is sound again, the next query fills the window.
    if (portHeld) {
        holder.kill();
        holder.waitForFinished();
    }
    sim->stop();
    sim = std::make_unique<TesterSim>();
    QVERIFY2(sim->start(device, {QStringLiteral("--no-pacing")}), qPrintable(sim->errorText()));
    QVERIFY(rig.query());
    QCOMPARE(labelText(rig.window, "dataTextLabel"), QStringLiteral("07-03-2026"));
    QCOMPARE(missingResults(rig.window), 0);

    const QStringList lines = env.runLogLines();
    if (qEnvironmentVariableIsSet("FAULTS_SHOW_LOG"))
        qInfo().noquote() << lines.join(QLatin1Char('\n'));
    if (!expectedLine.isEmpty())
        QVERIFY2(anyContains(lines, expectedLine + device), qPrintable(lines.join(QLatin1Char('\n'))));
}

void tst_FaultsWindow::exportFault_data()
{
    QTest::addColumn<ExportFault>("fault");
    QTest::addColumn<QString>("expectedLine");
    QTest::addColumn<QString>("expectedStatus"); // how the status line starts
    const QString helperFailed =
        QStringLiteral("Not saved: the document helper could not write it (details in the Run log)");
    QTest::newRow("quillet killed in the middle of a session")
        << ExportFault::QuilletKilled << QStringLiteral("Save Data To Doc failed, Process ended ")
        << QStringLiteral("Not saved: the document helper ended ");
    QTest::newRow("Temp folder not writable")
        << ExportFault::TempNotWritable
        << QStringLiteral("SaveDataToDoc Error, Picture Missing, Picture Path:") << helperFailed;
    QTest::newRow("document path on a full file system")
        << ExportFault::DocOnFullFileSystem << QStringLiteral("SaveDataToDoc Error,") << helperFailed;
}

void tst_FaultsWindow::exportFault()
{
    QFETCH(ExportFault, fault);
    QFETCH(QString, expectedLine);
    QFETCH(QString, expectedStatus);

    UiTestEnvironment env({QStringLiteral("SaveDataProcess=quillet")});
    QVERIFY(env.isReady());
    env.writePictures();
    const QString helper = env.dir().binDir() + QStringLiteral("/quillet");
    QVERIFY(QFile::copy(QStringLiteral(QUILLET_PROGRAM), helper));
    const QString folder = env.dir().path(QStringLiteral("docs"));
    QVERIFY(QDir().mkpath(folder));

    std::unique_ptr<SmallFileSystem> small;
    QString faultDoc = folder + QStringLiteral("/fault.docx");
    if (fault == ExportFault::DocOnFullFileSystem) {
        const QString mountPoint = env.dir().path(QStringLiteral("full"));
        small = std::make_unique<SmallFileSystem>(mountPoint, "256k");
        if (!small->isMounted())
            QSKIP("cannot mount a small tmpfs here (needs CAP_SYS_ADMIN); the full-disk export is untested");
        QVERIFY(small->fill());
        faultDoc = mountPoint + QStringLiteral("/fault.docx");
    }
    if (fault == ExportFault::TempNotWritable) {
        QVERIFY(QDir(env.dir().path(QStringLiteral("Temp"))).removeRecursively());
        QVERIFY(env.dir().writeFile(QStringLiteral("Temp"), "not a folder"));
    }

    Rig rig;
    QVERIFY(rig.waitListening());

    bool killedInSession = false;
    QElapsedTimer killed;
    if (fault == ExportFault::QuilletKilled) {
        // The helper is killed as soon as it holds its connection. A fast helper may finish first;
        // then the export is tried again, a few times at most.
        for (int attempt = 0; attempt < 8 && !killedInSession; ++attempt) {
            QFile::remove(faultDoc);
            rig.saveAs(faultDoc);
            QElapsedTimer waited;
            waited.start();
            while (!killedInSession && waited.elapsed() < 20000) {
                const QList<qint64> pids = programPids(helper);
                for (qint64 pid : pids) {
                    if (hasSocket(pid) && ::kill(static_cast<pid_t>(pid), SIGKILL) == 0) {
                        killedInSession = !QFileInfo::exists(faultDoc);
                        killed.start();
                    }
                }
                if (pids.isEmpty() && waited.elapsed() > 2000)
                    break;
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            }
            QTRY_VERIFY_WITH_TIMEOUT(programPids(helper).isEmpty(), 20000);
            if (killedInSession)
                QTRY_VERIFY_WITH_TIMEOUT(rig.window.statusText().startsWith(QStringLiteral("Not saved:")),
                                         1000);
        }
        if (!killedInSession)
            QSKIP("quillet always finished before it could be killed in its session");
        // The operator hears of it within a second of the kill, not at the next export.
        const QString reported = rig.window.statusText();
        QVERIFY2(reported.startsWith(expectedStatus), qPrintable(reported));
        QVERIFY2(killed.elapsed() < 1000 + 300, qPrintable(QStringLiteral("%1 ms").arg(killed.elapsed())));
        // The link it held is freed.
        QTest::qWait(500);
        QCOMPARE(linksGiven(rig.interface.listenPort()), 10);
    } else {
        rig.saveAs(faultDoc);
        QTest::qWait(300);
        QTRY_VERIFY_WITH_TIMEOUT(programPids(helper).isEmpty(), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(rig.window.statusText(), expectedStatus, 1000);
        QCOMPARE(rig.window.findChild<QLabel *>(QStringLiteral("statusLabel"))->toolTip(), faultDoc);
    }

    // Nothing half-written where the document was to go.
    QVERIFY(!QFileInfo::exists(faultDoc));
    const QString faultFolder = QFileInfo(faultDoc).absolutePath();
    QStringList expectedLeft;
    if (fault == ExportFault::DocOnFullFileSystem)
        expectedLeft << QStringLiteral("filler");
    QCOMPARE(folderEntries(faultFolder), expectedLeft);
    small.reset();

    // The window is the operator's again, and the next export writes its document.
    if (fault == ExportFault::TempNotWritable) {
        QVERIFY(QFile::remove(env.dir().path(QStringLiteral("Temp"))));
        QVERIFY(QDir().mkpath(env.dir().path(QStringLiteral("Temp"))));
    }
    QVERIFY(rig.button("saveAsButton")->isEnabled());
    const QString nextDoc = folder + QStringLiteral("/next.docx");
    rig.saveAs(nextDoc);
    if (!QTest::qWaitFor([&] { return QFileInfo(nextDoc).isFile(); }, 60000))
        QFAIL(qPrintable(QStringLiteral("the next export wrote nothing; folder: %1\n")
                             .arg(folderEntries(folder).join(QLatin1Char(' '))) +
                         env.runLogLines().join(QLatin1Char('\n'))));
    QTRY_VERIFY_WITH_TIMEOUT(programPids(helper).isEmpty(), 60000);
    // The failed export stays failed: its job is not handed to the next helper.
    QVERIFY(!QFileInfo::exists(faultDoc));

    const QStringList lines = env.runLogLines();
    if (qEnvironmentVariableIsSet("FAULTS_SHOW_LOG"))
        qInfo().noquote() << lines.join(QLatin1Char('\n'));
    QVERIFY2(anyEndsWith(lines, QStringLiteral("SaveDataToDoc Successful, Doc Path:") + nextDoc),
             qPrintable(lines.join(QLatin1Char('\n'))));
    QTRY_COMPARE_WITH_TIMEOUT(rig.window.statusText(), QStringLiteral("Saved next.docx"), 5000);
    if (!expectedLine.isEmpty())
        QVERIFY2(anyContains(lines, expectedLine), qPrintable(lines.join(QLatin1Char('\n'))));
}

QTEST_MAIN(tst_FaultsWindow)
#include "tst_FaultsWindow.moc"
