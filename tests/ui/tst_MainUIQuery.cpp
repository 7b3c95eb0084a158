/*
 * Drives the main window end to end against a tester simulator on a fake serial port and checks
 * what each query leaves on screen. Each test builds a UiTestEnvironment with a short read window
 * and starts a TesterSim on one of the environment's port paths. It then links MainUI and
 * ServiceManager to each other and runs the start-up port search, which must finish before the
 * port list is read. A query starts with a click on Query Data and is over when that button is
 * enabled again; labels are then read by object name and pictures by their centre pixel. Every
 * test ends by deactivating and then exiting the service.
 */
#include <QComboBox>
#include <QLineEdit>
#include <QDir>
#include <QElapsedTimer>

#include <cstring>
#include <memory>
#include <QLabel>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include "ConfigManager.h"
#include "Fonts.h"
#include "HistoryMessages.h"
#include "MainUI.h"
#include "ServiceManager.h"
#include "TesterSim.h"
#include "UiTestEnvironment.h"

namespace {

// Reads a label by object name; callers compare exact strings, including the padding blanks and
// line breaks of the section texts.
QString text(const QWidget &window, const char *labelName)
{
    return window.findChild<QLabel *>(QString::fromLatin1(labelName))->text();
}

QColor pictureColour(const QWidget &window, const char *labelName)
{
    // Samples one pixel, the centre of the label's pixmap, which is enough to tell the test
    // pictures apart by colour.
    const QImage image = window.findChild<QLabel *>(QString::fromLatin1(labelName))->pixmap().toImage();
    // A label without a pixmap gives an invalid QColor, which compares unequal to every picture
    // colour.
    return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
}

// With KESTREL_SCREENSHOT_DIR set, the window shows the real artwork and the test leaves a grab of
// the window and the saved page there (the README's pictures).
QString screenshotDir()
{
    return qEnvironmentVariable("KESTREL_SCREENSHOT_DIR");
}

void useArtwork(UiTestEnvironment &env)
{
    // Copies every PNG of the build's Image folder over the test pictures.
    const QDir artwork(QStringLiteral(KESTREL_BINARY_DIR "/Image"));
    for (const QString &name : artwork.entryList({QStringLiteral("*.png")}, QDir::Files)) {
        // QFile::copy does not overwrite an existing file, so the test picture of that name is
        // removed first.
        QFile::remove(env.dir().path(QStringLiteral("Image/") + name));
        QFile::copy(artwork.filePath(name), env.dir().path(QStringLiteral("Image/") + name));
    }
}

QByteArray testInfoIni()
{
    // Builds a Test Info section with CRLF line ends; each value goes through
    // ConfigManager::hexEncode before it is written.
    return "[Test Info]\r\nCustomer=" +
           ConfigManager::hexEncode(QStringLiteral("张三汽修 Zhang's Garage")).toLatin1() +
           "\r\nBatteryModel=" + ConfigManager::hexEncode(QStringLiteral("6-QW-60 (L2-400)")).toLatin1() +
           "\r\n";
}

} // namespace

// The window's first search, as kestrel starts it once the service manager is wired.
static void searchAtStart(MainUI &window)
{
    window.searchPortsAtStart();
    // Polls for up to 20 s; the port list and the status are read only after the search has ended.
    QTRY_VERIFY_WITH_TIMEOUT(!window.isSearchingPorts(), 20000);
}

class tst_MainUIQuery : public QObject
{
    Q_OBJECT

private slots:
    // Installs the fonts before any window exists, so every window below lays out its texts with
    // them.
    void initTestCase() { Fonts::install(); }
    void queryShowsTheTestersResults();
    void queryOfAVanishedTesterShowsMissingValues();
    void portListFollowsTheCable();
    void everyQueryEndsWithATrueSentence_data();
    void everyQueryEndsWithATrueSentence();
    void stopEndsTheQuery();
    void queryTakesTheTypedHeader();
};

void tst_MainUIQuery::queryShowsTheTestersResults()
{
    // A read window of 100 ms instead of 10 keeps a busy test machine from losing replies.
    UiTestEnvironment env({QStringLiteral("QueryDataTimeout=100")}, testInfoIni());
    QVERIFY(env.isReady());
    env.writePictures();
    if (!screenshotDir().isEmpty())
        useArtwork(env);
    TesterSim sim;
    // Every simulator here gets --no-pacing; QVERIFY2 prints the simulator's own error text when
    // it cannot start.
    QVERIFY2(sim.start(env.portPath(3), {QStringLiteral("--no-pacing")}), qPrintable(sim.errorText()));

    MainUI window;
    ServiceManager service;
    // The service is given the window before initialize, and the window is given the service only
    // once the service is active; the port search runs after both links are set.
    service.setWindowReceiver(&window);
    QVERIFY(service.initialize() && service.active());
    window.setServiceReceiver(&service);
    searchAtStart(window);

    auto *ports = window.findChild<QComboBox *>(QStringLiteral("usbComboBox"));
    // One simulator gives exactly one entry: its text numbers the port, the item data holds that
    // number and the tooltip holds the full device path.
    QCOMPARE(ports->count(), 1);
    QCOMPARE(ports->itemText(0), QStringLiteral("COM - 3"));
    QCOMPARE(ports->itemData(0).toInt(), 3);
    QCOMPARE(ports->itemData(0, Qt::ToolTipRole).toString(), env.portPath(3));

    auto *queryButton = window.findChild<QPushButton *>(QStringLiteral("queryDataButton"));
    QTest::mouseClick(queryButton, Qt::LeftButton);
    // The click disables the button at once, before any reply arrives.
    QVERIFY(!queryButton->isEnabled());
    // The date is reset to zeros at the same moment, so a stale date cannot pass for a fresh one.
    QCOMPARE(text(window, "dataTextLabel"), QStringLiteral("00-00-0000"));
    // The button coming back enabled marks the end of the query, however it ended; 60 s is the
    // upper bound.
    QTRY_VERIFY_WITH_TIMEOUT(queryButton->isEnabled(), 60000);

    // On a wrong date both the run log and the simulator's log are printed before the comparison
    // fails.
    if (text(window, "dataTextLabel") != QStringLiteral("07-03-2026"))
        qDebug() << env.runLogLines() << sim.log();
    QCOMPARE(text(window, "dataTextLabel"), QStringLiteral("07-03-2026"));
    QCOMPARE(text(window, "registrationNoTextLabel"), QStringLiteral("沪A5K308"));
    QCOMPARE(window.statusText(), QStringLiteral("Test read"));
    QCOMPARE(text(window, "capacityTextLabel"), QStringLiteral("700 CCA"));
    // Compared character for character, blanks and line breaks included, because the padding is
    // what lines the values up in columns.
    QCOMPARE(text(window, "batteryTextLabel"), QStringLiteral("          12.62 V    \n            640 CCA\n"
                                                              "           4.58 mΩ\n             92 %    "));
    // Only the second charging line carries "**"; the other lines keep their trailing blanks.
    QCOMPARE(text(window, "charging2KTextLabel"),
             QStringLiteral("          13.13 V      \n          13.41 V    **\n"
                            "          12.86 V    "));
    // Without a screenshot folder the pictures are the test's own and are told apart by colour;
    // with one, the real artwork is in place and only grabs are taken.
    if (screenshotDir().isEmpty()) {
        QCOMPARE(pictureColour(window, "batteryShowLabel"), UiTestEnvironment::pictureColour("1-1.png"));
        QCOMPARE(pictureColour(window, "charging2KShowLabel"), UiTestEnvironment::pictureColour("5-2.png"));
    } else {
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(window.grab().save(screenshotDir() + QStringLiteral("/window-after-query.png")));
        // The same window after a Save As into a folder that does not exist.
        const QString missing = env.dir().path(QStringLiteral("no such folder/AB12CDE_2026-03-07.docx"));
        // Answers the path in the missing folder on the first call and an empty string, a cancel,
        // on every later call, so the refused save ends when the dialog is offered again.
        window.setSaveFileChooser([&, asked = 0](QWidget *, MainUI::SaveDialogSetup &) mutable {
            return ++asked == 1 ? missing : QString();
        });
        window.saveAsClicked();
        QCOMPARE(window.statusText(), QStringLiteral("Not saved: the folder does not exist"));
        QVERIFY(window.grab().save(screenshotDir() + QStringLiteral("/window-not-saved.png")));
        // Renders the page as Save As does and writes it as a PNG into the screenshot folder.
        QPixmap page(ReportPage::pageSize);
        window.renderReport(page, screenshotDir() + QStringLiteral("/saved-page.png"));
        ConfigManager::instance()->setDocSetting(
            {QStringLiteral("Battery test report"),
             QStringLiteral("Zhang's Garage 张三汽修\nTel. 0571-8888 8888"),
             QStringLiteral("Thank you for your visit")});
        // Turns the printer into a PDF writer and returns true as if the operator accepted, so the
        // print becomes a file in the screenshot folder.
        window.setPrintDialogRunner([](QPrinter &printer, QWidget *) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(screenshotDir() + QStringLiteral("/printed-page.pdf"));
            return true;
        });
        window.printerClicked();
    }
    // Every test deactivates the service before it exits.
    QVERIFY(service.deactive());
    service.exit();
}

void tst_MainUIQuery::queryOfAVanishedTesterShowsMissingValues()
{
    UiTestEnvironment env({QStringLiteral("QueryDataTimeout=100")});
    QVERIFY(env.isReady());
    env.writePictures();
    TesterSim sim;
    QVERIFY2(sim.start(env.portPath(42), {QStringLiteral("--no-pacing")}), qPrintable(sim.errorText()));
    MainUI window;
    ServiceManager service;
    service.setWindowReceiver(&window);
    QVERIFY(service.initialize() && service.active());
    window.setServiceReceiver(&service);
    searchAtStart(window);
    sim.stop(); // listed at start-up, gone by the time of the query

    // A battery result posted by hand before the query; the query has to replace it, so the checks
    // below must see missing values and not these.
    auto battery = makeBatteryResult();
    battery.status = 1;
    battery.voltage = 1262;
    QVERIFY(window.postMessage(&battery, sizeof(battery)));
    // Dispatches the pending QEvent::User events now, so the posted result is on screen before the
    // click.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::User);

    auto *queryButton = window.findChild<QPushButton *>(QStringLiteral("queryDataButton"));
    QTest::mouseClick(queryButton, Qt::LeftButton);
    QVERIFY(!queryButton->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(queryButton->isEnabled(), 60000);
    // A section whose result could not be read shows the dash placeholder.
    for (const char *label : {"batteryTextLabel", "groundingTextLabel", "starterTextLabel",
                              "charging3KTextLabel", "charging2KTextLabel", "avg2KTextLabel"})
        QVERIFY2(text(window, label).contains(QStringLiteral("------")), label);
    // The picture and the capacity fall back to 1-0.png and 0 CCA; neither keeps the hand-posted
    // result.
    QCOMPARE(pictureColour(window, "batteryShowLabel"), UiTestEnvironment::pictureColour("1-0.png"));
    QCOMPARE(text(window, "capacityTextLabel"), QStringLiteral("0 CCA"));
    QCOMPARE(window.statusText(), QStringLiteral("COM - 42 is not there: is the tester plugged in?"));
    QVERIFY(service.deactive());
    service.exit();
    // The failed open of the vanished port is logged exactly once during the whole query.
    QCOMPARE(
        env.runLogLines().filter(QStringLiteral("Open Serial Port failed, Port:") + env.portPath(42)).size(),
        1);
}

void tst_MainUIQuery::portListFollowsTheCable()
{
    UiTestEnvironment env({QStringLiteral("QueryDataTimeout=100")});
    QVERIFY(env.isReady());
    env.writePictures();
    MainUI window; // no tester yet
    ServiceManager service;
    service.setWindowReceiver(&window);
    QVERIFY(service.initialize() && service.active());
    window.setServiceReceiver(&service);
    searchAtStart(window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *ports = window.findChild<QComboBox *>(QStringLiteral("usbComboBox"));
    auto *queryButton = window.findChild<QPushButton *>(QStringLiteral("queryDataButton"));
    // With no tester the list is empty and the status starts with the no-tester sentence.
    QCOMPARE(ports->count(), 0);
    QVERIFY(window.statusText().startsWith(QStringLiteral("No tester found.")));

    // Plugged in after start: Query Data with the empty list finds it and queries it.
    TesterSim sim;
    QVERIFY2(sim.start(env.portPath(9), {QStringLiteral("--no-pacing")}), qPrintable(sim.errorText()));
    QTest::mouseClick(queryButton, Qt::LeftButton);
    // The new port shows up within 20 s; the query that follows may take up to 60 s.
    QTRY_COMPARE_WITH_TIMEOUT(ports->count(), 1, 20000);
    QCOMPARE(ports->itemText(0), QStringLiteral("COM - 9"));
    QCOMPARE(ports->itemData(0, Qt::ToolTipRole).toString(), env.portPath(9));
    QTRY_COMPARE_WITH_TIMEOUT(window.statusText(), QStringLiteral("Test read"), 60000);
    QVERIFY(queryButton->isEnabled());
    QCOMPARE(text(window, "dataTextLabel"), QStringLiteral("07-03-2026"));

    // A second tester appears: opening the list finds it, and the chosen one stays chosen.
    TesterSim second;
    QVERIFY2(second.start(env.portPath(4), {QStringLiteral("--no-pacing")}), qPrintable(second.errorText()));
    // Opening the popup starts a new search; the wait ends only once that search is over and both
    // ports are listed.
    ports->showPopup();
    QTRY_VERIFY_WITH_TIMEOUT(!window.isSearchingPorts() && ports->count() == 2, 20000);
    ports->hidePopup();
    // COM - 4 is listed first, yet the current item is still COM - 9, the port of the earlier
    // query.
    QCOMPARE(ports->itemText(0), QStringLiteral("COM - 4"));
    QCOMPARE(ports->currentText(), QStringLiteral("COM - 9"));

    // Unplugged: the vanished ports leave the list when it is opened again.
    sim.stop();
    second.stop();
    // A search made when the list opens drops both vanished ports, and the status goes back to the
    // no-tester sentence.
    ports->showPopup();
    QTRY_VERIFY_WITH_TIMEOUT(!window.isSearchingPorts() && ports->count() == 0, 20000);
    ports->hidePopup();
    QVERIFY(window.statusText().startsWith(QStringLiteral("No tester found.")));
    QVERIFY(service.deactive());
    service.exit();
}

void tst_MainUIQuery::everyQueryEndsWithATrueSentence_data()
{
    // Each row gives extra simulator options and the expected status, which is matched as a
    // regular expression.
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("status");
    QTest::newRow("silent tester") << QStringList{QStringLiteral("--silent-after"), QStringLiteral("0")}
                                   << QStringLiteral("Tester did not answer on COM - 5");
    // The date and the battery group are read; the tester then falls silent.
    QTest::newRow("silent after the battery group")
        << QStringList{QStringLiteral("--silent-after"), QStringLiteral("6")}
        << QStringLiteral("Tester stopped answering on COM - 5: 7 of 9 results missing. Query again");
    // How much of the last reply reaches kestrel before the device goes depends on the moment.
    QTest::newRow("unplugged after the date")
        << QStringList{QStringLiteral("--vanish-after"), QStringLiteral("1")}
        << QStringLiteral("Tester disconnected during the query on COM - 5: [89] of 9 results missing");
    QTest::newRow("noise for every reply") << QStringList{QStringLiteral("--mode"), QStringLiteral("garbage")}
                                           << QStringLiteral("The tester's replies on COM - 5 could not be read: "
                                                             "check the cable. Query again");
    // SerialPortName pointing at something else: no tester is blamed.
    QTest::newRow("a plain file at the port's path")
        << QStringList{QStringLiteral("plain file")}
        << QStringLiteral("COM - 5 is not a serial port: check SerialPortName in main\\.ini");
}

// A query that lost part of the test never says "Test read".
void tst_MainUIQuery::everyQueryEndsWithATrueSentence()
{
    QFETCH(QStringList, options);
    QFETCH(QString, status);
    UiTestEnvironment env({QStringLiteral("QueryDataTimeout=100")});
    QVERIFY(env.isReady());
    env.writePictures();
    // The port list is made at start-up by a tester that answers; the one queried then misbehaves.
    auto listed = std::make_unique<TesterSim>();
    QVERIFY2(listed->start(env.portPath(5), {QStringLiteral("--no-pacing")}), qPrintable(listed->errorText()));
    MainUI window;
    ServiceManager service;
    service.setWindowReceiver(&window);
    QVERIFY(service.initialize() && service.active());
    window.setServiceReceiver(&service);
    searchAtStart(window);
    // Destroying the listing simulator frees the path of port 5 for the queried simulator or for
    // the plain file.
    listed.reset();
    TesterSim sim;
    // The plain-file row creates an empty regular file at the port's path, and sim is never
    // started.
    if (options == QStringList{QStringLiteral("plain file")}) {
        QFile file(env.portPath(5));
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else {
        QVERIFY2(sim.start(env.portPath(5), QStringList{QStringLiteral("--no-pacing")} + options),
                 qPrintable(sim.errorText()));
    }
    // The list still holds the single entry from start-up; the query goes to that entry.
    QCOMPARE(window.findChild<QComboBox *>(QStringLiteral("usbComboBox"))->count(), 1);

    auto *queryButton = window.findChild<QPushButton *>(QStringLiteral("queryDataButton"));
    QTest::mouseClick(queryButton, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(queryButton->isEnabled(), 60000);
    // anchoredPattern makes the whole status match, so any extra sentence, such as "Test read",
    // fails the row.
    const QRegularExpression expected(QRegularExpression::anchoredPattern(status));
    QVERIFY2(expected.match(window.statusText()).hasMatch(), qPrintable(window.statusText()));
    QVERIFY(service.deactive());
    service.exit();
}

// Stop (Esc) ends a query whose tester has gone quiet, long before its 3.6 s wait; what was read
// stays on screen.
void tst_MainUIQuery::stopEndsTheQuery()
{
    // With this read window a silent reply would hold the query for seconds, so a quick return
    // after Stop shows that Stop ended the wait.
    UiTestEnvironment env({QStringLiteral("QueryDataTimeout=3600")});
    QVERIFY(env.isReady());
    env.writePictures();
    // Writes a scenario for the simulator with a set date and one fault of the silent kind;
    // writeScenario gives an empty path when it fails.
    const QString scenario = writeScenario(env.dir().path(QString()), QStringLiteral("quiet.json"),
                                           R"({"date": {"day": 7, "month": 3, "year": 26},
                                               "faults": {"1,5": {"kind": "silent"}}})");
    QVERIFY(!scenario.isEmpty());
    // A simulator that answers lists port 6 at start-up and is then replaced by the scenario
    // simulator.
    auto listed = std::make_unique<TesterSim>();
    QVERIFY2(listed->start(env.portPath(6), {QStringLiteral("--no-pacing")}), qPrintable(listed->errorText()));
    MainUI window;
    ServiceManager service;
    service.setWindowReceiver(&window);
    QVERIFY(service.initialize() && service.active());
    window.setServiceReceiver(&service);
    searchAtStart(window);
    listed.reset();
    TesterSim sim;
    QVERIFY2(sim.start(env.portPath(6), {QStringLiteral("--no-pacing"), QStringLiteral("--scenario"), scenario}),
             qPrintable(sim.errorText()));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    auto *queryButton = window.findChild<QPushButton *>(QStringLiteral("queryDataButton"));
    auto *stopButton = window.findChild<QPushButton *>(QStringLiteral("stopQueryButton"));
    // The Stop button is hidden until a query is running.
    QVERIFY(!stopButton->isVisible());
    QTest::mouseClick(queryButton, Qt::LeftButton);
    QVERIFY(stopButton->isVisible());
    // Waits until the simulator has logged "request 55" twice and then 200 ms more, so the query
    // is held in the silent wait when Stop is clicked.
    QTRY_COMPARE_WITH_TIMEOUT(sim.log().count("request 55"), 2, 10000);
    QTest::qWait(200);
    QVERIFY(!queryButton->isEnabled());
    QCOMPARE(stopButton->shortcut(), QKeySequence(Qt::Key_Escape));
    // The elapsed time is only printed; the 10 s limit below is what fails the test.
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(stopButton, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(queryButton->isEnabled(), 10000);
    qInfo("the window was ready again %lld ms after Stop", clock.elapsed());
    QVERIFY(!stopButton->isVisible());
    // Only the date was read before the silence, hence 1 of 9, and the date label keeps what was
    // read.
    QCOMPARE(window.statusText(), QStringLiteral("Query stopped: 1 of 9 results read"));
    QCOMPARE(text(window, "dataTextLabel"), QStringLiteral("07-03-2026"));
    QVERIFY(service.deactive());
    service.exit();
}

// The header of a kept test is the one typed when Query Data was pressed, added or not; a test
// reopened from the history never lends its customer to the next query.
void tst_MainUIQuery::queryTakesTheTypedHeader()
{
    UiTestEnvironment env({QStringLiteral("QueryDataTimeout=100")}, testInfoIni());
    QVERIFY(env.isReady());
    env.writePictures();
    TesterSim sim;
    QVERIFY2(sim.start(env.portPath(7), {QStringLiteral("--no-pacing")}), qPrintable(sim.errorText()));
    MainUI window;
    ServiceManager service;
    service.setWindowReceiver(&window);
    QVERIFY(service.initialize() && service.active());
    window.setServiceReceiver(&service);
    searchAtStart(window);
    // Records every message the window sends to the history as raw bytes.
    RecordingReceiver history;
    window.setHistoryReceiver(&history);
    auto *queryButton = window.findChild<QPushButton *>(QStringLiteral("queryDataButton"));
    // Collects customer|batteryModel from each history record message in the order sent; other
    // message kinds, and records that HistoryMessages::record cannot read, are skipped.
    const auto keptHeaders = [&history] {
        QStringList headers;
        for (const QByteArray &bytes : history.messages) {
            const auto *header = reinterpret_cast<const MessageHeader *>(bytes.constData());
            if (header->id != MSG_HISTORY_RECORD)
                continue;
            if (const std::optional<HistoryRecord> record = HistoryMessages::record(header, QString()))
                headers << record->customer + QLatin1Char('|') + record->batteryModel;
        }
        return headers;
    };

    // Typed, not added.
    window.findChild<QLineEdit *>(QStringLiteral("customerEdit"))->setText(QStringLiteral("Next Vehicle Ltd"));
    window.findChild<QLineEdit *>(QStringLiteral("batteryModelEdit"))->setText(QStringLiteral("6-QW-54"));
    QTest::mouseClick(queryButton, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(queryButton->isEnabled(), 60000);
    // Exactly one test is kept, and it carries the typed header although nothing was added.
    QCOMPARE(keptHeaders(), QStringList{QStringLiteral("Next Vehicle Ltd|6-QW-54")});
    QCOMPARE(text(window, "customerTextLabel"), QStringLiteral("Next Vehicle Ltd"));

    // A test of another customer reopened, then a new query.
    HistoryRecord old;
    old.key = QUuid::createUuid();
    old.customer = QStringLiteral("Old Customer");
    old.batteryModel = QStringLiteral("L2-400");
    // The reopened record holds the current test's results under another customer and battery
    // model.
    old.record = window.testRecord();
    window.openHistoryRecord(old);
    QCOMPARE(text(window, "customerTextLabel"), QStringLiteral("Old Customer"));
    QTest::mouseClick(queryButton, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(queryButton->isEnabled(), 60000);
    // The second kept test takes the header still typed in the edits, not the customer of the
    // reopened test.
    QCOMPARE(keptHeaders().value(1), QStringLiteral("Next Vehicle Ltd|6-QW-54"));
    // The reopened test keeps its own header: the new query's is not written over it.
    for (const QByteArray &bytes : history.messages) {
        const auto *header = reinterpret_cast<const MessageHeader *>(bytes.constData());
        if (header->id == MSG_HISTORY_EVENT)
            QVERIFY(HistoryMessages::event(header)->kind != HistoryEventKind::HeaderChanged);
    }
    QVERIFY(service.deactive());
    service.exit();
}

QTEST_MAIN(tst_MainUIQuery)
#include "tst_MainUIQuery.moc"
