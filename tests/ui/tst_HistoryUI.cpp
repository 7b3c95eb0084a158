/*
 * Drives the history window, the main window and the history manager together on an SQLite file
 * set up by a UiTestEnvironment. Tests either run the real manager through startHistory, which
 * writes on its own thread so checks wait with QTRY, or write rows straight into the file with
 * fill() and open a HistoryUI on them. Query results reach the main window as posted messages in
 * the service's order; the service side is a RecordingReceiver whose recorded requests supply the
 * job ids that outcomes are answered with by hand. After the windows are gone, stopHistory ends
 * the manager and a separate HistoryStore reopens the file to check what was kept. Tests that need
 * LibreOffice or python3 skip when these are missing.
 */
#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QMessageBox>
#include <QTimer>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QChart>
#include <QChartView>
#include <QLineSeries>

#include "Codec.h"
#include "ExitNotice.h"
#include "ConfigManager.h"
#include "HistoryCsv.h"
#include "HistoryManager.h"
#include "HistoryMessages.h"
#include "HistoryModel.h"
#include "HistoryStatus.h"
#include "HistoryStore.h"
#include "HistoryTestKit.h"
#include "HistoryUI.h"
#include "MainUI.h"
#include "TrendUI.h"
#include "ServiceMessages.h"
#include "UiTestEnvironment.h"

namespace {

// A customer with a comma and a double quote, so a CSV field holding it must be quoted with the
// quote doubled. The search text used in exportWritesCsvForSpreadsheets is a part of it.
const QString chineseCustomer = QString::fromUtf8("\u5F20\u4E09\u6C7D\u4FEE, \"A\"");

// The nine result messages of one query, posted to the window in the order the service manager
// posts them: the date, the six sections, the registration and the capacity.
void postQuery(MainUI &window, const TestRecord &record, QueryOutcome outcome = QueryOutcome::AllRead,
               int missing = 0)
{
    // The structs go as raw bytes, in the order the service manager posts them. The tests wait for
    // a new historyKey only after this whole sequence has been posted.
    window.postMessage(&record.testDate, sizeof(record.testDate));
    window.postMessage(&record.battery, sizeof(record.battery));
    window.postMessage(&record.grounding, sizeof(record.grounding));
    window.postMessage(&record.starter, sizeof(record.starter));
    window.postMessage(&record.charging3K, sizeof(record.charging3K));
    window.postMessage(&record.charging2K, sizeof(record.charging2K));
    window.postMessage(&record.avg2K, sizeof(record.avg2K));
    window.postMessage(&record.registrationNoInfo, sizeof(record.registrationNoInfo));
    window.postMessage(&record.capacityInfo, sizeof(record.capacityInfo));
    // The closing message carries the outcome and how many results were lost. SomeMissing with 2
    // is what makes the list show "(incomplete: 2 of 9 missing)" for that test.
    auto finished = makeMessage<QueryDataFinished>(MSG_QUERY_DATA_FINISHED);
    finished.outcome = static_cast<std::uint32_t>(outcome);
    finished.missingResults = static_cast<std::uint16_t>(missing);
    window.postMessage(&finished, sizeof(finished));
}

// The job id of a recorded SaveDataRequest.
std::uint32_t jobOf(const QByteArray &recorded)
{
    // Returns 0 when the recorded message does not have a SaveDataRequest's size. Otherwise the
    // bytes are copied into a local struct rather than read in place.
    SaveDataRequest request;
    if (recorded.size() != qsizetype(sizeof(request)))
        return 0;
    std::memcpy(&request, recorded.constData(), sizeof(request));
    return request.jobId;
}

TestRecord sampleRecord(const char *registration, std::uint16_t voltage)
{
    // Starts from a value-initialised record and sets what the checks read. Voltages and
    // resistance are in hundredths: 1250 appears as 12.50 and 455 as 4.55 in the CSV. A starter
    // status of 2 is what the list shows as "attention".
    TestRecord record{};
    record.testDate = makeTestDate();
    record.testDate.year = 2026;
    record.testDate.month = 12;
    record.testDate.day = 10;
    record.registrationNoInfo = makeRegistrationNoInfo();
    // strlen bytes are copied with no terminator; the rest of the field is as
    // makeRegistrationNoInfo left it.
    std::memcpy(record.registrationNoInfo.registrationNo, registration, std::strlen(registration));
    record.capacityInfo = makeCapacityInfo();
    record.capacityInfo.capacity = 600;
    record.battery = makeBatteryResult();
    record.battery.status = 1;
    record.battery.voltage = voltage;
    record.battery.measuredRating = 540;
    record.battery.ratingStandard = 2;
    record.battery.resistance = 455;
    record.battery.percent = 88;
    record.grounding = makeGroundingResult();
    record.starter = makeStarterResult();
    record.starter.status = 2;
    record.starter.crankingVoltage = 951;
    record.charging3K = makeCharging3KResult();
    record.charging2K = makeCharging2KResult();
    record.avg2K = makeAvg2KResult();
    return record;
}

// Every text the window shows for a report, and the page drawn for printing.
struct Shown
{
    // Label name and text pairs, sorted, so two Shown values compare equal when every report label
    // reads the same, whatever the order of the window's children.
    QStringList texts;
    // The printing page as an image, compared pixel for pixel with ==.
    QImage page;
};

Shown shown(MainUI &window)
{
    Shown result;
    // Only labels whose object name ends in TextLabel count, each stored as "name=text".
    for (QLabel *label : window.findChildren<QLabel *>()) {
        if (label->objectName().endsWith(QLatin1String("TextLabel")))
            result.texts << label->objectName() + QLatin1Char('=') + label->text();
    }
    result.texts.sort();
    QPixmap page(ReportPage::pageSize);
    // An empty path is passed; here the page is only read back from the pixmap.
    window.renderReport(page, QString());
    result.page = page.toImage();
    return result;
}

} // namespace

// Hands a record to the manager directly, as the message the main window would send, with a fresh
// key and the given time. The result is whether the manager accepted the post.
static bool postRecord(const QString &customer, std::int64_t utcMs)
{
    HistoryRecord record;
    record.key = QUuid::createUuid();
    record.testedUtcMs = utcMs;
    record.customer = customer;
    record.record = sampleRecord("S1", 1250);
    const QByteArray message = HistoryMessages::recordMessage(record);
    return HistoryManager::instance()->postMessage(message.constData(), static_cast<std::uint32_t>(message.size()));
}

// One test kept, so that the file exists, then its lock held by another program.
static bool keepOneThenHoldLock(QProcess &holder)
{
    // Runs in order, each step only if the one before succeeded: post a record, wait up to 10 s
    // until the file has content, then have holder lock it. A false from any step is taken by the
    // callers as python3 missing, and they skip.
    return postRecord(QStringLiteral("kept"), 1700000000000) &&
           QTest::qWaitFor([] { return QFileInfo(HistoryManager::databasePath()).size() > 0; }, 10000) &&
           HistoryTestKit::holdFileLock(holder, HistoryManager::databasePath());
}


// The history window with the real history manager and the main window, on an SQLite file.
class tst_HistoryUI : public QObject
{
    Q_OBJECT

private slots:
    void queryIsFoundByRegistrationAndReopensAsItWas();
    void saveOutcomeStaysWithItsTest();
    void twoExportsToOnePathKeepTheirOwnOutcomes();
    void addToReportChangesTheKeptTest();
    void rowsArriveAsTheyAreScrolledTo();
    void exportWritesCsvForSpreadsheets();
    void exportOpensInCalcWithChinese();
    void deleteAsksFirst();
    void deleteConfirmationDefaultsToNo_data();
    void deleteConfirmationDefaultsToNo();
    void tabLeavesTheTable_data();
    void tabLeavesTheTable();
    void formulaCustomerIsTextInCalc();
    void exportSaysHowManyAndCanBeCancelled();
    void closingTheWindowCancelsTheExport();
    void keptTestShowsInTheOpenWindow();
    void outageShowsThisWorkstationsWaitingTests();
    void historyStateHasAStatusLineOfItsOwn();
    void testsNotKeptAreListedUntilKept();
    void closingWithTestsNotKeptAsksFirst_data();
    void closingWithTestsNotKeptAsksFirst();
    void trendOfTheSelectedVehicleReopensATestFromAPoint();
};

// Each test that uses the real manager calls this first. A failing QVERIFY here returns only from
// this function, not from the test. The last check waits, with QTRY's default timeout, until the
// manager reports Ready.
static void startHistory()
{
    HistoryManager *history = HistoryManager::instance();
    QVERIFY(history->initialize());
    QVERIFY(history->active());
    QTRY_COMPARE(history->state(), HistoryManager::State::Ready);
}

// Deactivates, ends and destroys the singleton, in that order, so the next test's startHistory
// builds a new one. Tests call it after their windows are gone and before opening the file with
// their own HistoryStore.
static void stopHistory()
{
    HistoryManager::instance()->deactive();
    HistoryManager::instance()->exit();
    HistoryManager::destroyInstance();
}

void tst_HistoryUI::queryIsFoundByRegistrationAndReopensAsItWas()
{
    UiTestEnvironment env;
    QVERIFY(env.isReady());
    env.writePictures();
    startHistory();
    {
        MainUI window;
        // The service receiver only records requests; the tests read service.messages to find the
        // job ids.
        RecordingReceiver service;
        window.setServiceReceiver(&service);
        window.setHistoryReceiver(HistoryManager::instance());
        // The customer is typed and Add to Report pressed before the query, so the first test is
        // kept with the Chinese customer.
        window.findChild<QLineEdit *>(QStringLiteral("customerEdit"))->setText(chineseCustomer);
        window.addReportClicked();

        // The registration is given as raw bytes. The search below finds it by a typed character
        // followed by "a5k" in lower case.
        postQuery(window, sampleRecord("\xBE\xA9"
                                       "A5K308",
                                       1188));
        // The manager keeps the test on its own thread; historyKey turns non-null once the window
        // has the kept test's key.
        QTRY_VERIFY(!window.historyKey().isNull());
        const QUuid firstKey = window.historyKey();
        // What the screen and the page show now is the reference that the reopened test must
        // match.
        const Shown first = shown(window);

        // The next vehicle's customer, typed (Add to Report now would rename the test on screen).
        window.findChild<QLineEdit *>(QStringLiteral("customerEdit"))->setText(QStringLiteral("other"));
        // Two results of this one were lost on the line: the list says so.
        postQuery(window, sampleRecord("B99999", 1300), QueryOutcome::SomeMissing, 2);
        // The second test gets a new key and different texts, so the later match after reopening
        // is not trivially true.
        QTRY_VERIFY(window.historyKey() != firstKey && !window.historyKey().isNull());
        QVERIFY(shown(window).texts != first.texts);

        // The history window is a child of the main window. Open in it reaches
        // MainUI::openHistoryRecord through the connection below.
        HistoryUI history(ConfigManager::instance()->historySetting(), &window);
        connect(&history, &HistoryUI::openRequested, &window, &MainUI::openHistoryRecord);
        history.show();
        auto *table = history.findChild<QTableView *>(QStringLiteral("historyTableView"));
        // Both tests are kept; the history manager writes on its own thread, so wait for them.
        QTRY_COMPARE(history.model()->rowCount(), 2);
        // Only the second test, the one with two lost results, ends with the incomplete note. The
        // check goes row by row, whatever order the list shows them in.
        for (int row = 0; row < 2; ++row) {
            const QString result =
                history.model()->data(history.model()->index(row, HistoryModel::ResultColumn)).toString();
            QCOMPARE(result.endsWith(QStringLiteral(" (incomplete: 2 of 9 missing)")),
                     history.model()->row(row).key != firstKey);
        }
        // Ctrl+F on the history window puts the focus in the search field.
        QTest::keyClick(&history, Qt::Key_F, Qt::ControlModifier);
        QTRY_VERIFY(history.findChild<QLineEdit *>(QStringLiteral("searchEdit"))->hasFocus());
        // Typed Chinese arrives through the input method as text, not as key presses.
        history.findChild<QLineEdit *>(QStringLiteral("searchEdit"))
            ->insert(QString::fromUtf8("\u4EAC"
                                       "a5k"));
        // The search narrows the list to the first test alone; "a5k" matches "A5K" regardless of
        // case.
        QTRY_COMPARE(history.model()->rowCount(), 1);
        QCOMPARE(history.model()->row(0).key, firstKey);
        QCOMPARE(history.model()->data(history.model()->index(0, HistoryModel::CustomerColumn)).toString(),
                 chineseCustomer);
        QCOMPARE(history.model()->data(history.model()->index(0, HistoryModel::ResultColumn)).toString(),
                 QStringLiteral("attention")); // 11.88 V is marked, the starter asks for attention

        // Return on the table's current row opens it: openRequested fires once, and the main
        // window reloads that test.
        table->setFocus();
        table->setCurrentIndex(history.model()->index(0, 0));
        QSignalSpy opened(&history, &HistoryUI::openRequested);
        QTest::keyClick(table, Qt::Key_Return);
        QTRY_COMPARE(opened.count(), 1);
        const Shown reopened = shown(window);
        // The reopened test shows the same label texts and an identical page, and the window's key
        // is the first test's again.
        QCOMPARE(reopened.texts, first.texts);
        QVERIFY(reopened.page == first.page);
        QCOMPARE(window.historyKey(), firstKey);
    }
    // The manager is stopped before the check store opens the file.
    stopHistory();
    // The reopening is one of the test's events.
    HistoryStore store(QStringLiteral("check"));
    QCOMPARE(store.open(HistorySetting{}, HistoryManager::databasePath(), nullptr),
             HistoryStore::OpenResult::Ready);
    // Two records remain: reopening added to the first test's events, not a third test.
    QCOMPARE(store.recordCount(), 2);
}

// An export's outcome arrives after the operator may have moved on to the next vehicle: it is
// kept with the test it was asked for, after the request, and the newer test gets none of it.
void tst_HistoryUI::saveOutcomeStaysWithItsTest()
{
    UiTestEnvironment env;
    QVERIFY(env.isReady());
    env.writePictures();
    startHistory();
    QUuid savedKey;
    QUuid laterKey;
    // The document path has a non-ASCII file name.
    const QString docPath = env.dir().path(QString::fromUtf8("\u62A5\u544A.doc"));
    {
        MainUI window;
        RecordingReceiver service;
        window.setServiceReceiver(&service);
        window.setHistoryReceiver(HistoryManager::instance());
        postQuery(window, sampleRecord("A1", 1250));
        QTRY_VERIFY(!window.historyKey().isNull());
        savedKey = window.historyKey();
        // The chooser returns the path at once, so Save As sends its request to the recording
        // receiver with no dialog. That request is service.messages.first().
        window.setSaveFileChooser([&](QWidget *, MainUI::SaveDialogSetup &) { return docPath; });
        window.saveAsClicked();

        // Add to Report and a new query make a newer test current before any outcome arrives.
        window.addReportClicked();
        postQuery(window, sampleRecord("B2", 1250));
        QTRY_VERIFY(window.historyKey() != savedKey && !window.historyKey().isNull());
        laterKey = window.historyKey();

        // The outcome is built by hand as the service would send it, with the document path in its
        // fixed-size field and the job id of the recorded request.
        auto outcome = makeMessage<SaveDataOutcome>(MSG_SAVE_DATA_OUTCOME);
        outcome.outcome = static_cast<std::uint32_t>(SaveOutcome::EndedWithoutResult);
        Codec::toField(docPath, outcome.docPath, sizeof(outcome.docPath));
        outcome.jobId = jobOf(service.messages.first());
        window.postMessage(&outcome, sizeof(outcome));
        // The status line words EndedWithoutResult for the operator; the kept event below holds
        // "helper ended while writing" instead.
        QTRY_COMPARE(window.statusText(),
                     QStringLiteral("Not saved: the document helper ended while writing the document"));
        // A second outcome for the same path (none was asked for again) adds nothing.
        window.postMessage(&outcome, sizeof(outcome));
        // The status stays the same, and the event count of 2 checked below shows that the
        // repeated outcome was not kept.
        QTRY_COMPARE(window.statusText(),
                     QStringLiteral("Not saved: the document helper ended while writing the document"));
    }
    stopHistory();
    HistoryStore store(QStringLiteral("check"));
    QCOMPARE(store.open(HistorySetting{}, HistoryManager::databasePath(), nullptr),
             HistoryStore::OpenResult::Ready);
    // The saved test holds its request event and then its outcome, both with the same non-empty
    // picture path. The later test has no events at all.
    const QList<HistoryEvent> events = store.events(savedKey);
    QCOMPARE(events.size(), 2);
    QCOMPARE(events[0].outcome, QStringLiteral("requested"));
    QCOMPARE(events[1].kind, HistoryEventKind::Saved);
    QCOMPARE(events[1].documentPath, docPath);
    QCOMPARE(events[1].picturePath, events[0].picturePath);
    QVERIFY(!events[1].picturePath.isEmpty());
    QCOMPARE(events[1].outcome, QStringLiteral("helper ended while writing"));
    QVERIFY(store.events(laterKey).isEmpty());
}

// Two tests saved to the same document path, their exports still running: each outcome goes to the
// test its export was asked for, whatever order they end in.
void tst_HistoryUI::twoExportsToOnePathKeepTheirOwnOutcomes()
{
    UiTestEnvironment env;
    QVERIFY(env.isReady());
    env.writePictures();
    startHistory();
    QUuid firstKey;
    QUuid secondKey;
    const QString docPath = env.dir().path(QStringLiteral("report.docx"));
    {
        MainUI window;
        RecordingReceiver service;
        window.setServiceReceiver(&service);
        window.setHistoryReceiver(HistoryManager::instance());
        // One chooser serves both saves, so both requests name the same document path and only
        // their job ids differ.
        window.setSaveFileChooser([&](QWidget *, MainUI::SaveDialogSetup &) { return docPath; });
        postQuery(window, sampleRecord("A1", 1250));
        QTRY_VERIFY(!window.historyKey().isNull());
        firstKey = window.historyKey();
        window.saveAsClicked();
        postQuery(window, sampleRecord("B2", 1250));
        QTRY_VERIFY(window.historyKey() != firstKey && !window.historyKey().isNull());
        secondKey = window.historyKey();
        window.saveAsClicked();
        // Exactly two requests were recorded, one per Save As.
        QCOMPARE(service.messages.size(), 2);
        const std::uint32_t firstJob = jobOf(service.messages.at(0));
        const std::uint32_t secondJob = jobOf(service.messages.at(1));
        QVERIFY(firstJob != secondJob);

        // The outcomes arrive in the reverse of the request order: first the second job's Saved,
        // then the first job's EndedWithoutResult.
        for (const auto &[job, ending] : {std::pair{secondJob, SaveOutcome::Saved},
                                          std::pair{firstJob, SaveOutcome::EndedWithoutResult}}) {
            auto outcome = makeMessage<SaveDataOutcome>(MSG_SAVE_DATA_OUTCOME);
            outcome.outcome = static_cast<std::uint32_t>(ending);
            Codec::toField(docPath, outcome.docPath, sizeof(outcome.docPath));
            outcome.jobId = job;
            window.postMessage(&outcome, sizeof(outcome));
        }
        // The status line shows the last outcome posted, the first job's.
        QTRY_COMPARE(window.statusText(),
                     QStringLiteral("Not saved: the document helper ended while writing the document"));
    }
    stopHistory();
    HistoryStore store(QStringLiteral("check"));
    QCOMPARE(store.open(HistorySetting{}, HistoryManager::databasePath(), nullptr),
             HistoryStore::OpenResult::Ready);
    const QList<HistoryEvent> first = store.events(firstKey);
    const QList<HistoryEvent> second = store.events(secondKey);
    // Each test holds its request and its own outcome, with different picture paths, so each
    // outcome was matched by its job id and not by the shared path.
    QCOMPARE(first.size(), 2);
    QCOMPARE(second.size(), 2);
    QCOMPARE(first[1].outcome, QStringLiteral("helper ended while writing"));
    QCOMPARE(second[1].outcome, QStringLiteral("saved"));
    QVERIFY(first[1].picturePath != second[1].picturePath);
}

// Add to Report while a kept test is on screen changes its page and documents, so it changes the
// kept test too: the list, the search and the CSV show the new header.
void tst_HistoryUI::addToReportChangesTheKeptTest()
{
    UiTestEnvironment env;
    QVERIFY(env.isReady());
    env.writePictures();
    startHistory();
    QUuid key;
    const QString renamed = QString::fromUtf8("\u674E\u56DB Renamed Motors");
    {
        MainUI window;
        RecordingReceiver service;
        window.setServiceReceiver(&service);
        window.setHistoryReceiver(HistoryManager::instance());
        window.findChild<QLineEdit *>(QStringLiteral("customerEdit"))->setText(QStringLiteral("First Customer"));
        window.addReportClicked();
        postQuery(window, sampleRecord("H1", 1250));
        QTRY_VERIFY(!window.historyKey().isNull());
        key = window.historyKey();
        // With the kept test still on screen, a new customer and battery model are typed and Add
        // to Report is pressed again.
        window.findChild<QLineEdit *>(QStringLiteral("customerEdit"))->setText(renamed);
        window.findChild<QLineEdit *>(QStringLiteral("batteryModelEdit"))->setText(QStringLiteral("L2-400"));
        window.addReportClicked();
        // The history manager writes on its own thread; the window reads what is written by then.
        {
            HistoryStore written(QStringLiteral("written"));
            QCOMPARE(written.open(HistorySetting{}, HistoryManager::databasePath(), nullptr),
                     HistoryStore::OpenResult::Ready);
            // A second store on the same file polls until the manager's write of the new customer
            // is visible; value_or gives an empty record while the key is not found.
            QTRY_COMPARE(written.loadRecord(key).value_or(HistoryRecord{}).customer, renamed);
        }

        HistoryUI history(ConfigManager::instance()->historySetting(), &window);
        history.show();
        QTRY_COMPARE(history.model()->rowCount(), 1);
        QCOMPARE(history.model()->data(history.model()->index(0, HistoryModel::CustomerColumn)).toString(),
                 renamed);
        // "renamed" finds the row although the stored name spells it with a capital. "First", part
        // of the old customer, then finds nothing, so the old name is gone from the list.
        history.findChild<QLineEdit *>(QStringLiteral("searchEdit"))->insert(QStringLiteral("renamed"));
        QTRY_COMPARE(history.model()->rowCount(), 1);
        history.findChild<QLineEdit *>(QStringLiteral("searchEdit"))->setText(QStringLiteral("First"));
        QTRY_COMPARE(history.model()->rowCount(), 0);
    }
    stopHistory();
    HistoryStore store(QStringLiteral("check"));
    QCOMPARE(store.open(HistorySetting{}, HistoryManager::databasePath(), nullptr),
             HistoryStore::OpenResult::Ready);
    // After the manager has stopped, the record holds the new customer and battery model, and its
    // last event is HeaderChanged.
    const std::optional<HistoryRecord> kept = store.loadRecord(key);
    QVERIFY(kept);
    QCOMPARE(kept->customer, renamed);
    QCOMPARE(kept->batteryModel, QStringLiteral("L2-400"));
    QCOMPARE(store.events(key).last().kind, HistoryEventKind::HeaderChanged);
}

// Writes count records straight into the history file through a store of its own, in one
// transaction, with no manager running. Times are a minute apart from a fixed start, and
// registrations are "R0", "R1" and so on. Odd-numbered records get customer and even ones "plain":
// fill(5, X) gives X to records 1 and 3, and fill(3, X) to record 1 alone. The data folder is
// created first, for a file that does not exist yet.
static void fill(int count, const QString &customer = QStringLiteral("c"), std::int16_t percent = 88)
{
    HistoryStore store(QStringLiteral("fill"));
    QDir().mkpath(HistoryManager::dataDir());
    QCOMPARE(store.open(HistorySetting{}, HistoryManager::databasePath(), nullptr),
             HistoryStore::OpenResult::Ready);
    QVERIFY(store.database().transaction());
    for (int i = 0; i < count; ++i) {
        HistoryRecord record;
        record.key = QUuid::createUuid();
        record.workstation = QStringLiteral("bay");
        record.testedUtcMs = 1700000000000 + i * 60000;
        record.customer = i % 2 ? customer : QStringLiteral("plain");
        record.record = sampleRecord(QByteArray("R").append(QByteArray::number(i)).constData(), 1250);
        record.record.battery.percent = percent;
        QVERIFY(store.insertRecord(record));
    }
    QVERIFY(store.database().commit());
}

void tst_HistoryUI::rowsArriveAsTheyAreScrolledTo()
{
    UiTestEnvironment env;
    QVERIFY(env.isReady());
    fill(450);
    // A history window with the default setting lists the rows that fill() wrote, with no manager
    // running.
    HistoryUI history(HistorySetting{});
    history.resize(900, 500);
    history.show();
    auto *table = history.findChild<QTableView *>(QStringLiteral("historyTableView"));
    // At first only one page is loaded, and canFetchMore reports that more rows exist.
    QTRY_COMPARE(history.model()->rowCount(), HistoryModel::pageSize);
    QVERIFY(history.model()->canFetchMore(QModelIndex()));
    // Newest first.
    QVERIFY(history.model()->row(0).testedUtcMs > history.model()->row(1).testedUtcMs);
    // Scrolling to the bottom makes the view fetch more rows: more than one page, but fewer than
    // all 450.
    table->scrollToBottom();
    QTRY_VERIFY(history.model()->rowCount() > HistoryModel::pageSize);
    QVERIFY(history.model()->rowCount() < 450);
    // Sorting by registration starts again from its first page, in that order.
    table->sortByColumn(HistoryModel::RegistrationColumn, Qt::AscendingOrder);
    QTRY_COMPARE(history.model()->rowCount(), HistoryModel::pageSize);
    QCOMPARE(history.model()->row(0).registration, QStringLiteral("R0"));
    QCOMPARE(history.model()->row(1).registration, QStringLiteral("R1"));
    QCOMPARE(history.model()->row(2).registration, QStringLiteral("R10"));
}

void tst_HistoryUI::exportWritesCsvForSpreadsheets()
{
    UiTestEnvironment env;
    QVERIFY(env.isReady());
    fill(5, chineseCustomer);
    HistoryUI history(HistorySetting{});
    const QString path = env.dir().path(QStringLiteral("export.csv"));
    history.setExportFileChooser([&path](QWidget *, const QString &) { return path; });
    history.show();
    QTRY_COMPARE(history.model()->rowCount(), 5);
    // This text is a part of chineseCustomer, so only the two records that carry it remain.
    history.findChild<QLineEdit *>(QStringLiteral("searchEdit"))->setText(QString::fromUtf8("\u6C7D\u4FEE"));
    QTRY_COMPARE(history.model()->rowCount(), 2);
    QSignalSpy done(&history, &HistoryUI::exportFinished);
    // exportFinished carries success and the number of rows written: the two that the search left,
    // not all five.
    history.exportRows();
    QTRY_COMPARE(done.count(), 1);
    QCOMPARE(done.first().at(0).toBool(), true);
    QCOMPARE(done.first().at(1).toInt(), 2);

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The file starts with the three-byte UTF-8 byte-order mark, and the lines are split after it.
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    const QList<QByteArray> lines = bytes.mid(3).split('\n');
    QCOMPARE(lines.size(), 4); // header, two rows, the empty rest after the last CRLF
    for (int i = 0; i < 3; ++i)
        QVERIFY(lines[i].endsWith('\r'));
    QVERIFY(lines[0].startsWith("Date and time,UTC offset,Workstation"));
    // The customer holds a comma and quotes: one quoted field, quotes doubled.
    QVERIFY(lines[1].contains(QString::fromUtf8("\"\u5F20\u4E09\u6C7D\u4FEE, \"\"A\"\"\"").toUtf8()));
    // The numbers come from sampleRecord: 1250 as 12.50, 540 with rating standard 2 as "540 DIN",
    // 455 as 4.55, percent 88, and later the cranking voltage 951 as 9.51.
    QVERIFY(lines[1].contains(",12.50,540 DIN,4.55,88,no result,,attention,9.51,"));
}

// What the spreadsheet makes of the export: LibreOffice Calc reads it with the character set its
// import dialog picks for a file that starts with a UTF-8 byte-order mark, and writes the cells
// back out as plain UTF-8 CSV.
void tst_HistoryUI::exportOpensInCalcWithChinese()
{
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty())
        QSKIP("needs LibreOffice Calc (libreoffice-calc-nogui)");
    UiTestEnvironment env;
    QVERIFY(env.isReady());
    fill(3, chineseCustomer);
    HistoryUI history(HistorySetting{});
    // The export's file name is non-ASCII as well.
    const QString path = env.dir().path(QString::fromUtf8("\u5386\u53F2.csv"));
    history.setExportFileChooser([&path](QWidget *, const QString &) { return path; });
    history.show();
    QTRY_COMPARE(history.model()->rowCount(), 3);
    QSignalSpy done(&history, &HistoryUI::exportFinished);
    history.exportRows();
    QTRY_COMPARE(done.count(), 1);
    QCOMPARE(done.first().at(0).toBool(), true);

    // Calc gets a profile and an output folder of its own.
    QTemporaryDir profile;
    QTemporaryDir out;
    // The same filter and options are used both to read the export and to write the cells back
    // out.
    const QString utf8Csv = QStringLiteral("Text - txt - csv (StarCalc):44,34,76,1");
    QProcess calc;
    calc.start(soffice,
               {QStringLiteral("--headless"),
                QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(profile.path()).toString(),
                QStringLiteral("--infilter=") + utf8Csv, QStringLiteral("--convert-to"),
                QStringLiteral("csv:") + utf8Csv, QStringLiteral("--outdir"), out.path(), path});
    // Calc may take up to 300 s.
    QVERIFY(calc.waitForFinished(300000));
    // The converted file keeps the export's name, in Calc's output folder. If it is missing,
    // Calc's error output is shown.
    QFile cells(out.filePath(QFileInfo(path).fileName()));
    QVERIFY2(
        cells.open(QIODevice::ReadOnly),
        qPrintable(QStringLiteral("Calc did not read the export (is libreoffice-calc-nogui installed?) ") +
                   QString::fromLocal8Bit(calc.readAllStandardError())));
    // The header plus the three rows.
    const QStringList lines = QString::fromUtf8(cells.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 4);
    // The byte-order mark is taken as such, not as part of the first column's name.
    // (Calc quotes every text cell it writes.)
    QCOMPARE(lines[0].trimmed(),
             QLatin1Char('"') + HistoryCsv::headerFields().join(QStringLiteral("\",\"")) + QLatin1Char('"'));
    int chinese = 0;
    // Counts the rows whose customer came back as one quoted cell, with its comma and doubled
    // quotes intact.
    for (const QString &line : lines.mid(1))
        chinese += line.contains(QString::fromUtf8("\"\u5F20\u4E09\u6C7D\u4FEE, \"\"A\"\"\"")) ? 1 : 0;
    QCOMPARE(chinese, 1); // fill() gives every second test the Chinese customer
}

void tst_HistoryUI::deleteAsksFirst()
{
    UiTestEnvironment env;
    QVERIFY(env.isReady());
    fill(3);
    HistoryUI history(HistorySetting{});
    int asked = 0;
    bool answer = false;
    // The confirmer stands in for the question. It counts how often it is asked and agrees only
    // when one row is to go and answer is true.
    history.setDeleteConfirmer([&](QWidget *, int count) {
        ++asked;
        return count == 1 && answer;
    });
    history.show();
    auto *table = history.findChild<QTableView *>(QStringLiteral("historyTableView"));
    QTRY_COMPARE(history.model()->rowCount(), 3);
    table->setFocus();
    table->selectRow(1);
    const QUuid doomed = history.model()->row(1).key;
    // Delete on the table asks once. When refused, nothing is deleted, and the 200 ms wait gives a
    // wrong deletion time to show.
    QTest::keyClick(table, Qt::Key_Delete);
    QCOMPARE(asked, 1);
    QTest::qWait(200);
    QCOMPARE(history.model()->rowCount(), 3);

    answer = true;
    QSignalSpy deleted(&history, &HistoryUI::deleteFinished);
    // When agreed, deleteFinished fires once and the selected row's key is no longer in the list.
    QTest::keyClick(table, Qt::Key_Delete);
    QTRY_COMPARE(deleted.count(), 1);
    QTRY_COMPARE(history.model()->rowCount(), 2);
    for (int i = 0; i < 2; ++i)
        QVERIFY(history.model()->row(i).key != doomed);
}

void tst_HistoryUI::deleteConfirmationDefaultsToNo_data()
{
    QTest::addColumn<QString>("answer"); // what the operator does in the question
    QTest::addColumn<bool>("deleted");
    // Return, Enter and Escape must all delete nothing; only Space on the Yes button deletes.
    QTest::newRow("Return") << "Return" << false;
    QTest::newRow("Enter") << "Enter" << false;
    QTest::newRow("Escape") << "Escape" << false;
    QTest::newRow("Space on Yes") << "Space on Yes" << true;
}

void tst_HistoryUI::deleteConfirmationDefaultsToNo()
{
    QFETCH(QString, answer);
    QFETCH(bool, deleted);
    UiTestEnvironment env;
    QVERIFY(env.isReady());
    fill(2);
    HistoryUI history(HistorySetting{});
    history.show();
    // The window must be on screen for the real confirmation box to become the active modal
    // widget.
    QVERIFY(QTest::qWaitForWindowExposed(&history));
    auto *table = history.findChild<QTableView *>(QStringLiteral("historyTableView"));
    QTRY_COMPARE(history.model()->rowCount(), 2);
    table->setFocus();
    table->selectRow(0);
    // The real question, answered from the keyboard once it is up.
    QPointer<QMessageBox> question;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    // The Delete key below opens a modal QMessageBox with its own event loop. This zero-time timer
    // runs inside that loop: it finds the box, records its default button and answers from the
    // keyboard.
    QTimer::singleShot(0, this, [&] {
        question = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!question)
            return;
        defaultButton = question->standardButton(question->defaultButton());
        // Keys go to the widget that has focus in the box, or else to the box itself.
        QWidget *target = question->focusWidget() ? question->focusWidget() : question.data();
        if (answer == QLatin1String("Return"))
            QTest::keyClick(target, Qt::Key_Return);
        else if (answer == QLatin1String("Enter"))
            QTest::keyClick(target, Qt::Key_Enter, Qt::KeypadModifier);
        else if (answer == QLatin1String("Escape"))
            QTest::keyClick(target, Qt::Key_Escape);
        else
            QTest::keyClick(question->button(QMessageBox::Yes), Qt::Key_Space);
    });
    QSignalSpy finished(&history, &HistoryUI::deleteFinished);
    QTest::keyClick(table, Qt::Key_Delete);
    // Checks that the box was seen: either the pointer still holds it or its default button was
    // recorded. The QPointer turns null once the box is deleted.
    QVERIFY2(!question.isNull() || defaultButton != QMessageBox::NoButton, "no question was asked");
    // No must be the default, which is why Return and Enter delete nothing.
    QCOMPARE(defaultButton, QMessageBox::No);
    if (deleted) {
        QTRY_COMPARE(finished.count(), 1);
        QTRY_COMPARE(history.model()->rowCount(), 1);
    } else {
        // Without a deletion there is no signal to wait for, so a fixed 200 ms gives a wrong
        // deletion time to appear.
        QTest::qWait(200);
        QCOMPARE(finished.count(), 0);
        QCOMPARE(history.model()->rowCount(), 2);
    }
}

void tst_HistoryUI::tabLeavesTheTable_data()
{
    // With the date range on, the two date fields join the walk.
    QTest::addColumn<bool>("backwards");
    QTest::addColumn<bool>("dateRange");
    QTest::newRow("Tab") << false << false;
    QTest::newRow("Shift+Tab") << true << false;
    QTest::newRow("Tab, date range on") << false << true;
}

void tst_HistoryUI::tabLeavesTheTable()
{
    QFETCH(bool, backwards);
    QFETCH(bool, dateRange);
    UiTestEnvironment env;
    QVERIFY(env.isReady());
    fill(5);
    HistoryUI history(HistorySetting{});
    history.show();
    QVERIFY(QTest::qWaitForWindowExposed(&history));
    // The window is made active, so that focus changes and Tab presses act on it.
    QApplication::setActiveWindow(&history);
    QTRY_COMPARE(history.model()->rowCount(), 5);
    history.findChild<QCheckBox *>(QStringLiteral("dateRangeCheckBox"))->setChecked(dateRange);
    auto *table = history.findChild<QTableView *>(QStringLiteral("historyTableView"));
    // The walk starts from the table, with a row selected.
    table->setFocus(Qt::TabFocusReason);
    table->selectRow(0);
    QTRY_COMPARE(QApplication::focusWidget(), table);

    // Every control is reached, and the walk comes back to the table, within 30 presses.
    QStringList expected{QStringLiteral("searchEdit"), QStringLiteral("dateRangeCheckBox"),
                         QStringLiteral("openButton"), QStringLiteral("deleteButton"),
                         QStringLiteral("exportButton")};
    if (dateRange)
        expected << QStringLiteral("fromDateEdit") << QStringLiteral("toDateEdit");
    QStringList visited;
    int presses = 0;
    // Each press goes to whichever widget has focus, and each new object name is recorded once.
    // The walk ends back at the table or after 30 presses, so a focus trap fails the test instead
    // of hanging it.
    do {
        QTest::keyClick(QApplication::focusWidget(), backwards ? Qt::Key_Backtab : Qt::Key_Tab,
                        backwards ? Qt::ShiftModifier : Qt::NoModifier);
        ++presses;
        QWidget *focus = QApplication::focusWidget();
        QVERIFY(focus);
        // A date field's own part (its line edit) counts as the field.
        QWidget *field = qobject_cast<QDateEdit *>(focus->parentWidget()) ? focus->parentWidget() : focus;
        if (!visited.contains(field->objectName()))
            visited << field->objectName();
    } while (QApplication::focusWidget() != table && presses < 30);
    // The walk must end at the table. On failure, the message lists what was reached.
    QVERIFY2(QApplication::focusWidget() == table, qPrintable(visited.join(QLatin1Char(' '))));
    for (const QString &name : expected)
        QVERIFY2(visited.contains(name),
                 qPrintable(name + QStringLiteral(" not reached: ") + visited.join(QLatin1Char(' '))));
    // The range (the last month) holds none of the tests, so only without it is a row still chosen.
    if (!dateRange)
        QCOMPARE(table->selectionModel()->selectedRows().size(), 1);
}

// A customer typed as a formula is text in the spreadsheet, the values stay numbers, and the
// battery percent is the one the report shows (the tester's 0xFFFF is 65535, not -1).
void tst_HistoryUI::formulaCustomerIsTextInCalc()
{
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty())
        QSKIP("needs LibreOffice Calc (libreoffice-calc-nogui)");
    UiTestEnvironment env;
    QVERIFY(env.isReady());
    // The customer text is a spreadsheet formula which, if evaluated, would show x.
    const QString formula = QStringLiteral("=HYPERLINK(\"http://x.invalid\",\"x\")");
    // fill(2, formula, -1) gives the formula to one record and sets every battery percent to -1.
    fill(2, formula, -1);
    HistoryUI history(HistorySetting{});
    const QString path = env.dir().path(QStringLiteral("formula.csv"));
    history.setExportFileChooser([&path](QWidget *, const QString &) { return path; });
    history.show();
    QTRY_COMPARE(history.model()->rowCount(), 2);
    QSignalSpy done(&history, &HistoryUI::exportFinished);
    history.exportRows();
    QTRY_COMPARE(done.count(), 1);
    QCOMPARE(done.first().at(0).toBool(), true);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // In the CSV, the field is quoted, its quotes are doubled, and an apostrophe is put before the
    // equals sign.
    QVERIFY(bytes.contains("\"'=HYPERLINK(\"\"http://x.invalid\"\",\"\"x\"\")\""));
    // The percent of -1 is exported as 65535.
    QVERIFY(bytes.contains(",12.50,540 DIN,4.55,65535,"));

    QTemporaryDir profile;
    QTemporaryDir out;
    const QString utf8Csv = QStringLiteral("Text - txt - csv (StarCalc):44,34,76,1");
    QProcess calc;
    calc.start(soffice,
               {QStringLiteral("--headless"),
                QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(profile.path()).toString(),
                QStringLiteral("--infilter=") + utf8Csv, QStringLiteral("--convert-to"),
                QStringLiteral("csv:") + utf8Csv, QStringLiteral("--outdir"), out.path(), path});
    QVERIFY(calc.waitForFinished(300000));
    QFile cells(out.filePath(QFileInfo(path).fileName()));
    QVERIFY2(cells.open(QIODevice::ReadOnly), qPrintable(QString::fromLocal8Bit(calc.readAllStandardError())));
    const QStringList lines = QString::fromUtf8(cells.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The header plus two rows.
    QCOMPARE(lines.size(), 3);
    int formulas = 0;
    for (const QString &line : lines.mid(1)) {
        // Calc writes text cells quoted and numbers bare: the formula came back as its text (a
        // formula would have come back as its result, x), the voltage and percent as numbers.
        formulas += line.contains(QStringLiteral("=HYPERLINK(\"\"http://x.invalid\"\",\"\"x\"\")")) ? 1 : 0;
        // A bare "x" cell would mean Calc had evaluated the formula.
        QVERIFY2(!line.contains(QStringLiteral(",\"x\",")), qPrintable(line));
        // 12.50 came back as 12.5, so Calc read the voltage as a number.
        QVERIFY2(line.contains(QStringLiteral(",12.5,")), qPrintable(line));
        QVERIFY2(line.contains(QStringLiteral(",65535,")), qPrintable(line));
    }
    QCOMPARE(formulas, 1); // fill() gives every second test the typed customer
}

void tst_HistoryUI::exportSaysHowManyAndCanBeCancelled()
{
    UiTestEnvironment env;
    QVERIFY(env.isReady());
    // 30000 records make the export long enough to be cancelled while it runs.
    fill(30000);
    HistoryUI history(HistorySetting{});
    const QString path = env.dir().path(QStringLiteral("all.csv"));
    history.setExportFileChooser([&path](QWidget *, const QString &) { return path; });
    history.show();
    QTRY_COMPARE(history.model()->rowCount(), HistoryModel::pageSize);
    // The count of matching tests arrives separately from the first page, and the status line
    // gives both numbers.
    QTRY_COMPARE(history.model()->matchingCount(), 30000);
    QVERIFY(history.statusText().contains(QStringLiteral("100 of 30000")));
    QSignalSpy progress(&history, &HistoryUI::exportProgress);
    QSignalSpy done(&history, &HistoryUI::exportFinished);
    history.exportRows();
    auto *cancel = history.findChild<QPushButton *>(QStringLiteral("cancelExportButton"));
    // The cancel button is visible while the export runs.
    QVERIFY(cancel->isVisible());
    QTRY_VERIFY(progress.count() >= 1);
    // The second argument of exportProgress is the total: all 30000 matching tests.
    QCOMPARE(progress.first().at(1).toLongLong(), 30000);
    QTest::mouseClick(cancel, Qt::LeftButton);
    QTRY_COMPARE(done.count(), 1);
    // A cancelled export reports false, writes no file and hides the button again.
    QCOMPARE(done.first().at(0).toBool(), false);
    QCOMPARE(history.statusText(), QStringLiteral("Export cancelled; no file written"));
    QVERIFY(!QFileInfo::exists(path));
    QVERIFY(!cancel->isVisible());

    // Not cancelled, it writes every test it said it would.
    progress.clear();
    // A second export runs to the end within 60 s, reports 30000 rows and signals progress at
    // least ten times.
    history.exportRows();
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 2, 60000);
    QCOMPARE(done.last().at(0).toBool(), true);
    QCOMPARE(done.last().at(1).toInt(), 30000);
    QVERIFY(progress.count() >= 10);
}

void tst_HistoryUI::closingTheWindowCancelsTheExport()
{
    UiTestEnvironment env;
    QVERIFY(env.isReady());
    fill(30000);
    const QString path = env.dir().path(QStringLiteral("closed.csv"));
    QElapsedTimer closing;
    {
        // The window is held by a unique_ptr, so it is destroyed at the closing brace, right after
        // close().
        auto history = std::make_unique<HistoryUI>(HistorySetting{});
        history->setExportFileChooser([&path](QWidget *, const QString &) { return path; });
        history->show();
        QTRY_COMPARE(history->model()->rowCount(), HistoryModel::pageSize);
        QSignalSpy progress(history.get(), &HistoryUI::exportProgress);
        history->exportRows();
        QTRY_VERIFY(progress.count() >= 1);
        history->close();
        // The timer covers close() and the destruction; both must take under a second although the
        // export was still running.
        closing.start();
    }
    QVERIFY2(closing.elapsed() < 1000, qPrintable(QString::number(closing.elapsed())));
    // The interrupted export leaves no file.
    QVERIFY(!QFileInfo::exists(path));
}

void tst_HistoryUI::keptTestShowsInTheOpenWindow()
{
    UiTestEnvironment env;
    QVERIFY(env.isReady());
    startHistory();
    {
        HistoryUI history(HistorySetting{});
        // followManager lets the open window add the tests that the manager keeps.
        history.followManager(HistoryManager::instance());
        history.show();
        // Loading must end before the empty list is checked.
        QTRY_VERIFY(!history.model()->isLoading());
        QCOMPARE(history.model()->rowCount(), 0);
        HistoryRecord record;
        record.key = QUuid::createUuid();
        record.testedUtcMs = 1700000000000;
        record.customer = QStringLiteral("new");
        record.record = sampleRecord("N1", 1250);
        const QByteArray message = HistoryMessages::recordMessage(record);
        // The record goes straight to the manager. The window shows it, with its key, without
        // being reopened.
        QVERIFY(HistoryManager::instance()->postMessage(message.constData(), static_cast<std::uint32_t>(message.size())));
        QTRY_COMPARE(history.model()->rowCount(), 1);
        QCOMPARE(history.model()->row(0).key, record.key);
    }
    stopHistory();
}

// The shared server cannot be reached: the window shows the tests that wait in this
// workstation's outbox, marked, and says why in the operator's words.
void tst_HistoryUI::outageShowsThisWorkstationsWaitingTests()
{
    UiTestEnvironment env;
    QVERIFY(env.isReady());
    // The folder is created so the local store can open its file.
    QDir().mkpath(HistoryManager::dataDir());
    {
        // Three records are put in the local file's outbox with enqueue; none is kept in the
        // history itself.
        HistoryStore local(QStringLiteral("outbox"));
        QCOMPARE(local.open(HistorySetting{}, HistoryManager::databasePath(), nullptr),
                 HistoryStore::OpenResult::Ready);
        for (int i = 0; i < 3; ++i) {
            HistoryRecord record;
            record.key = QUuid::createUuid();
            record.testedUtcMs = 1700000000000 + i;
            record.customer = QStringLiteral("waiting %1").arg(i);
            record.record = sampleRecord("W1", 1250);
            QVERIFY(local.enqueue(record));
        }
    }
    QTcpServer closed; // a port nobody listens on
    // Listening on port 0 picks a free port; closing it right after leaves nothing listening
    // there.
    QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    // The setting points the QPSQL driver at that port, so the history server cannot be reached.
    HistorySetting setting;
    setting.driver = QStringLiteral("QPSQL");
    setting.host = QStringLiteral("127.0.0.1");
    setting.port = port;
    setting.database = QStringLiteral("kestrel");
    setting.user = QStringLiteral("kestrel");
    HistoryUI history(setting);
    history.show();
    // The list shows the three waiting tests, newest first: "waiting 2" has the latest time.
    QTRY_COMPARE(history.model()->rowCount(), 3);
    QCOMPARE(history.model()->row(0).customer, QStringLiteral("waiting 2"));
    QVERIFY(history.model()->row(0).waiting);
    QVERIFY(history.model()->data(history.model()->index(0, HistoryModel::ResultColumn)).toString()
                .contains(QStringLiteral("waiting to be sent")));
    // The status line starts with the reason and then counts the waiting tests.
    QTRY_VERIFY(history.statusText().contains(QStringLiteral("3 test(s) of this workstation waiting")));
    QVERIFY(history.statusText().startsWith(QStringLiteral("The history server cannot be reached")));
}

// The history's state stays beside the query's outcome: a query's "Test read" does not hide that
// the test is not kept yet.
void tst_HistoryUI::historyStateHasAStatusLineOfItsOwn()
{
    UiTestEnvironment env;
    QVERIFY(env.isReady());
    env.writePictures();
    MainUI window;
    window.show();
    // The sentence for the Waiting state with reason NotWritable and one test, the text compared
    // below.
    const QString waiting = HistoryStatus::sentence(static_cast<int>(HistoryManager::State::Waiting),
                                                    static_cast<int>(HistoryManager::Reason::NotWritable), 1);
    window.showHistoryState(waiting, true);
    // A query status set afterwards leaves the history line as it was, because the two texts are
    // shown in separate labels.
    window.showStatus(QStringLiteral("Test read"));
    QCOMPARE(window.statusText(), QStringLiteral("Test read"));
    QCOMPARE(window.historyStatusText(), QStringLiteral("History not writable; 1 test(s) not kept yet, waiting"));
    auto *label = window.findChild<QLabel *>(QStringLiteral("historyStatusLabel"));
    QVERIFY(label && label->isVisible());
    // The history label is visible and styled with a colour.
    QVERIFY(label->styleSheet().contains(QStringLiteral("color")));
}

// The history file cannot be written: the tests that wait in the spill file are listed first,
// marked as not kept, and the list refreshes to the kept tests once the fault clears.
void tst_HistoryUI::testsNotKeptAreListedUntilKept()
{
    UiTestEnvironment env;
    QVERIFY(env.isReady());
    startHistory();
    {
        QProcess holder;
        // Without python3 to hold the lock, the manager is stopped before skipping, so the next
        // test starts a new one.
        if (!keepOneThenHoldLock(holder)) {
            stopHistory();
            QSKIP("python3 is needed to hold the file's lock from another process");
        }
        // Both records arrive while the file is locked, so they are not kept. The record kept
        // before the lock is not counted.
        QVERIFY(postRecord(QStringLiteral("waiting 1"), 1700000001000));
        QVERIFY(postRecord(QStringLiteral("waiting 2"), 1700000002000));
        QTRY_COMPARE_WITH_TIMEOUT(HistoryManager::instance()->testsNotKept(), 2, 15000);

        HistoryUI history(HistorySetting{});
        history.followManager(HistoryManager::instance());
        history.show();
        // The waiting tests are listed first, newest first; the kept one may follow.
        QTRY_VERIFY_WITH_TIMEOUT(history.model()->rowCount() >= 2, 15000);
        QCOMPARE(history.model()->row(0).customer, QStringLiteral("waiting 2"));
        QCOMPARE(history.model()->row(1).customer, QStringLiteral("waiting 1"));
        for (int row = 0; row < 2; ++row) {
            QVERIFY(history.model()->row(row).waiting);
            QVERIFY(history.model()->data(history.model()->index(row, HistoryModel::ResultColumn))
                        .toString()
                        .contains(QStringLiteral("not kept yet")));
        }
        QTRY_VERIFY(history.statusText().contains(QStringLiteral("2 test(s) of this workstation waiting")));
        // Not in the database yet: neither opened as if gone nor deleted.
        auto *table = history.findChild<QTableView *>(QStringLiteral("historyTableView"));
        table->selectRow(0);
        // A waiting test can be neither opened nor deleted; each attempt only sets the status
        // line.
        history.openSelected();
        QCOMPARE(history.statusText(), QStringLiteral("That test is not in the history yet: it opens once it is kept"));
        history.deleteSelected();
        QCOMPARE(history.statusText(), QStringLiteral("Tests not in the history yet cannot be deleted"));

        // Closing the holder's input ends it, as the wait checks, which frees the lock; the
        // manager then keeps both waiting tests.
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(10000));
        QTRY_COMPARE_WITH_TIMEOUT(HistoryManager::instance()->testsNotKept(), 0, 15000);
        // The list refreshes on its own to the three kept tests, none of them waiting, with
        // "waiting 2" still first as the newest.
        QTRY_VERIFY_WITH_TIMEOUT(history.model()->rowCount() == 3 && history.model()->waitingCount() == 0, 15000);
        for (int row = 0; row < 3; ++row)
            QVERIFY(!history.model()->row(row).waiting);
        QCOMPARE(history.model()->row(0).customer, QStringLiteral("waiting 2"));
        QTRY_COMPARE(history.statusText(), QStringLiteral("3 of 3 test(s) shown"));
    }
    stopHistory();
}

// How the exit question is met in each data row.
enum class ExitAnswer
{
    KeepOpen,
    Close,
    HistoryTakesThem, // the lock goes while the question is up
    NoAnswer,         // nobody at the window: the default after the limit
};
// Registered so that addColumn and QFETCH can carry ExitAnswer.
Q_DECLARE_METATYPE(ExitAnswer)

void tst_HistoryUI::closingWithTestsNotKeptAsksFirst_data()
{
    // "closed" says whether the window ends hidden. Only "keep open" leaves it shown; every other
    // row logs the answer "close", including the one that waits out the limit.
    QTest::addColumn<ExitAnswer>("answer");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<QString>("logged"); // the run log's answer; empty: no line
    QTest::newRow("keep open") << ExitAnswer::KeepOpen << false << QStringLiteral("keep open");
    QTest::newRow("close") << ExitAnswer::Close << true << QStringLiteral("close");
    QTest::newRow("history takes them meanwhile") << ExitAnswer::HistoryTakesThem << true << QStringLiteral("close");
    QTest::newRow("no answer") << ExitAnswer::NoAnswer << true << QStringLiteral("close");
}

// Closing the main window while tests wait for the history: the operator is told how many and
// what becomes of them, and chooses; the run log keeps the answer.
void tst_HistoryUI::closingWithTestsNotKeptAsksFirst()
{
    QFETCH(ExitAnswer, answer);
    QFETCH(bool, closed);
    QFETCH(QString, logged);

    UiTestEnvironment env;
    QVERIFY(env.isReady());
    startHistory();
    {
        QProcess holder;
        if (!keepOneThenHoldLock(holder)) {
            stopHistory();
            QSKIP("python3 is needed to hold the file's lock from another process");
        }
        QVERIFY(postRecord(QStringLiteral("waiting"), 1700000001000));
        // One test is waiting for the history when the window is closed.
        QTRY_COMPARE_WITH_TIMEOUT(HistoryManager::instance()->testsNotKept(), 1, 15000);

        QWidget window;
        // ExitNotice is given the window and the manager whose waiting tests it reports.
        ExitNotice notice(&window, HistoryManager::instance());
        if (answer == ExitAnswer::NoAnswer)
            notice.setAnswerLimitMs(300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The question runs an event loop of its own: it is answered from inside that loop.
        QString asked;
        QString defaultButton;
        // window.close() does not return while the question is up, so the answer comes from a 20
        // ms timer. It acts only once, the first time a question is shown, and records the
        // question's text and the default button's name.
        QTimer answering;
        answering.setInterval(20);
        connect(&answering, &QTimer::timeout, &window, [&] {
            QMessageBox *question = notice.question();
            if (!question || !asked.isEmpty())
                return;
            asked = question->text();
            defaultButton = question->defaultButton()->objectName();
            switch (answer) {
            case ExitAnswer::KeepOpen:
                question->findChild<QPushButton *>(QStringLiteral("keepOpenButton"))->click();
                break;
            case ExitAnswer::Close:
                question->findChild<QPushButton *>(QStringLiteral("closeAnywayButton"))->click();
                break;
            case ExitAnswer::HistoryTakesThem:
                // Releasing the lock lets the manager keep the test while the question is still
                // up; this row expects the window to close and "close" to be logged.
                holder.closeWriteChannel();
                break;
            case ExitAnswer::NoAnswer:
                break;
            }
        });
        answering.start();
        QElapsedTimer closing;
        closing.start();
        window.close(); // returns once the question is answered
        // Closing must end within 20 s in every row.
        QVERIFY2(closing.elapsed() < 20000, qPrintable(QString::number(closing.elapsed())));
        QVERIFY2(asked.contains(QStringLiteral("1 test(s) are not in the history yet")), qPrintable(asked));
        QCOMPARE(defaultButton, QStringLiteral("closeAnywayButton"));
        // The question is gone once close() returns.
        QVERIFY(!notice.question());
        QCOMPARE(!window.isVisible(), closed);
        // The lock is released in every row, if it is not already, so the manager can keep the
        // test before stopHistory.
        holder.closeWriteChannel();
        QVERIFY(holder.state() == QProcess::NotRunning || holder.waitForFinished(10000));
        // The run log line for the row's answer, for example ending in "Answer:keep open" for the
        // first row.
        const QString line = QStringLiteral("MainUI Closing With Tests Not In History, Count:1, Waiting In:spill file, "
                                            "Answer:") + logged;
        QTRY_VERIFY(env.runLogLines().join(QLatin1Char('\n')).contains(line));
    }
    stopHistory();
}

// A vehicle tested three times through the window: the list shows its change since the last visit
// and puts it on the follow-up list; its trend, opened from the selected row, has a point per visit,
// and a double-click on the first point opens that test in the main window.
void tst_HistoryUI::trendOfTheSelectedVehicleReopensATestFromAPoint()
{
    UiTestEnvironment env;
    QVERIFY(env.isReady());
    env.writePictures();
    startHistory();
    {
        MainUI window;
        RecordingReceiver service;
        window.setServiceReceiver(&service);
        window.setHistoryReceiver(HistoryManager::instance());
        window.findChild<QLineEdit *>(QStringLiteral("batteryModelEdit"))->setText(QStringLiteral("6-QW-60"));
        const char *plate = "\xBE\xA9"
                            "A5K308";
        QList<QUuid> keys;
        // Percents of 92, 80 and 61 and resistances of 400, 450 and 500: the last visit is down 19
        // points and up 50 in resistance.
        const std::int16_t percents[] = {92, 80, 61};
        for (int visit = 0; visit < 3; ++visit) {
            TestRecord record = sampleRecord(plate, 1260);
            record.starter.status = 1; // a pass, so only the falling battery can list the vehicle
            record.battery.percent = percents[visit];
            record.battery.resistance = static_cast<std::uint16_t>(400 + 50 * visit);
            // The key from before each query lets the loop wait for the new test's key.
            const QUuid before = window.historyKey();
            postQuery(window, record);
            QTRY_VERIFY(window.historyKey() != before && !window.historyKey().isNull());
            keys << window.historyKey();
            QTest::qWait(2); // each visit a time of its own
        }

        HistoryUI history(ConfigManager::instance()->historySetting(), &window);
        connect(&history, &HistoryUI::openRequested, &window, &MainUI::openHistoryRecord);
        history.show();
        QVERIFY(QTest::qWaitForWindowExposed(&history));
        HistoryModel *model = history.model();
        QTRY_COMPARE(model->rowCount(), 3);
        // Newest first, so row 0 is the third visit. Its change is 61 - 80 = -19 %, and its
        // tooltip holds the resistance change 500 - 450 = 50, shown as +0.50. The oldest row has
        // no earlier visit, so it shows no change.
        QCOMPARE(model->row(0).key, keys.last());
        QCOMPARE(model->data(model->index(0, HistoryModel::ChangeColumn)).toString(),
                 QStringLiteral("-19 %"));
        QVERIFY(model->data(model->index(0, HistoryModel::ChangeColumn), Qt::ToolTipRole)
                    .toString()
                    .contains(QStringLiteral("+0.50")));
        QCOMPARE(model->data(model->index(2, HistoryModel::ChangeColumn)).toString(), QString());

        // Fell by 19 points, more than the default 10: on the follow-up list, once.
        auto *followUp = history.findChild<QCheckBox *>(QStringLiteral("followUpCheckBox"));
        // With the follow-up filter on, the vehicle appears once, as its newest visit.
        followUp->setChecked(true);
        QTRY_VERIFY(!model->isLoading() && model->rowCount() == 1);
        QCOMPARE(model->row(0).key, keys.last());
        // Exported as the list shows it, without counting the whole history first.
        const QString csv = env.dir().path(QStringLiteral("follow-up.csv"));
        history.setExportFileChooser([&csv](QWidget *, const QString &) { return csv; });
        QSignalSpy exported(&history, &HistoryUI::exportFinished);
        history.exportRows();
        // The export of the filtered list finishes within 10 s and writes one row.
        QVERIFY(exported.wait(10000));
        QCOMPARE(exported.first().at(0).toBool(), true);
        QCOMPARE(exported.first().at(1).toInt(), 1);
        QFile csvFile(csv);
        QVERIFY(csvFile.open(QIODevice::ReadOnly));
        const QList<QByteArray> csvLines = csvFile.readAll().split('\n');
        QCOMPARE(csvLines.size(), 3); // the heads, the vehicle, and the end of its line
        QVERIFY(csvLines.at(1).contains("\xE4\xBA\xAC" // the plate's first character in UTF-8
                                        "A5K308"));
        followUp->setChecked(false);
        QTRY_VERIFY(!model->isLoading() && model->rowCount() == 3);

        auto *table = history.findChild<QTableView *>(QStringLiteral("historyTableView"));
        // The middle visit is selected, yet the trend holds all three visits of the vehicle,
        // oldest first.
        table->setCurrentIndex(model->index(1, 0));
        QTest::mouseClick(history.findChild<QPushButton *>(QStringLiteral("trendButton")), Qt::LeftButton);
        auto *trend = history.findChild<TrendUI *>();
        QVERIFY(trend);
        QTRY_COMPARE(trend->tests().size(), 3);
        QVERIFY(QTest::qWaitForWindowExposed(trend));
        for (int visit = 0; visit < 3; ++visit)
            QCOMPARE(trend->tests().at(visit).key, keys.at(visit));

        // The battery percentage chart: one battery, a point per visit with its value.
        QChartView *view = trend->chartViews().at(2);
        const QList<QAbstractSeries *> series = view->chart()->series();
        QCOMPARE(series.size(), 1);
        auto *line = qobject_cast<QLineSeries *>(series.first());
        QVERIFY(line);
        // One point per visit, each with that visit's percent.
        QCOMPARE(line->count(), 3);
        for (int visit = 0; visit < 3; ++visit)
            QCOMPARE(line->at(visit).y(), double(percents[visit]));

        QSignalSpy opened(&history, &HistoryUI::openRequested);
        // The chart must be laid out before positions are mapped. The first point is then mapped
        // from chart to scene to viewport coordinates and must lie inside the viewport.
        QTRY_VERIFY(view->chart()->plotArea().width() > 100); // laid out in the shown window
        const QPoint first = view->mapFromScene(view->chart()->mapToPosition(line->at(0), line));
        QVERIFY(view->viewport()->rect().contains(first));
        // A double-click there opens the first visit in the main window through openRequested.
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, first);
        QTRY_COMPARE(opened.count(), 1);
        QTRY_COMPARE(window.historyKey(), keys.first());

        // The keyboard reaches the same: the newest visit is the table's first row.
        auto *visits = trend->findChild<QTableWidget *>(QStringLiteral("visitsTable"));
        visits->setFocus();
        // Row 0 of the visits table is the newest visit, so Return on it opens the last key.
        visits->setCurrentCell(0, 0);
        QTest::keyClick(visits, Qt::Key_Return);
        QTRY_COMPARE(window.historyKey(), keys.last());

        const QString pdf = env.dir().path(QStringLiteral("vehicle.pdf"));
        // The chooser returns the path at once. reportSaved fires once, with true, before the
        // click returns, and the file starts with "%PDF-".
        trend->setReportFileChooser([&pdf](QWidget *, const QString &) { return pdf; });
        QSignalSpy saved(trend, &TrendUI::reportSaved);
        QTest::mouseClick(trend->findChild<QPushButton *>(QStringLiteral("saveReportButton")),
                          Qt::LeftButton);
        QCOMPARE(saved.count(), 1);
        QVERIFY(saved.first().first().toBool());
        QFile file(pdf);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.read(5) == "%PDF-");

        // Printed the same way, here to a PDF printer.
        const QString printed = env.dir().path(QStringLiteral("printed.pdf"));
        // The print dialog is replaced by a runner that sends the print to a PDF file and accepts.
        trend->setPrintDialogRunner([&printed](QPrinter &printer, QWidget *) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(printed);
            return true;
        });
        QTest::mouseClick(trend->findChild<QPushButton *>(QStringLiteral("printButton")), Qt::LeftButton);
        QCOMPARE(trend->statusText(), QStringLiteral("Printed"));
        QFile print(printed);
        QVERIFY(print.open(QIODevice::ReadOnly));
        QVERIFY(print.read(5) == "%PDF-");
    }
    stopHistory();
}

QTEST_MAIN(tst_HistoryUI)
#include "tst_HistoryUI.moc"
