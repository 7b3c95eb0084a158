/*
 * Drives TestSession through its message interface with no window, using two MessageRecorder
 * objects as the service manager and history receivers. Tests build protocol structs with the make
 * helpers and hand them to sendMessage, or postMessage for the queued path. They then read back
 * the session's state, its signals through QSignalSpy, and the raw messages the recorders caught,
 * decoded into history records and events. A kept test follows one order: startQuery, result
 * messages, a finish stamped with the session's queryId, then requestExport and outcomes named by
 * job id.
 */
#include <cstring>
#include <optional>

#include <QSignalSpy>
#include <QTest>

#include "Codec.h"
#include "HistoryMessages.h"
#include "MessageRecorder.h"
#include "ServiceMessages.h"
#include "TestSession.h"

// The test on screen without a window: what the service manager is asked, what the history keeps,
// and which test an export's outcome belongs to.
class tst_TestSession final : public QObject
{
    Q_OBJECT

private slots:
    void resultsFillTheRecordAndCountOnlyDuringAQuery();
    void aRefusedQueryChangesNothing();
    void finishKeepsTheTestWithItsHeader_data();
    void finishKeepsTheTestWithItsHeader();
    void addToReportChangesTheKeptTestOnScreen();
    void reopenedTestNeverLendsItsHeaderToTheNextQuery();
    void exportOutcomeIsKeptInTheHistoryWords_data();
    void exportOutcomeIsKeptInTheHistoryWords();
    void twoExportsToOnePathKeepTheirOwnTests();
    void stopNamesTheRunningQuery();
    void portSearchAnswerOfTheLatestSearchOnly();

private:
    // The recorders are declared before the session, so the language destroys them after it, and
    // the session never points at a receiver already gone.
    struct Rig
    {
        MessageRecorder service;
        MessageRecorder history;
        TestSession session;
        Rig()
        {
            // Both receivers are set before any test step, so every request and history message
            // the session sends is captured.
            session.setServiceReceiver(&service);
            session.setHistoryReceiver(&history);
        }
    };
    // Sends the whole struct by its size. A failed QVERIFY returns only from this helper, so the
    // calling test goes on after the failure is recorded.
    template <typename M> static void deliver(TestSession &session, const M &message)
    {
        QVERIFY(session.sendMessage(&message, sizeof(message)));
    }
    static void deliverBattery(TestSession &session, std::int16_t status, std::uint16_t voltage);
    static void finish(TestSession &session, QueryOutcome outcome, int missing = 0);
    static QList<HistoryRecord> keptRecords(const MessageRecorder &history);
    static QList<HistoryEvent> keptEvents(const MessageRecorder &history);
    static void outcome(TestSession &session, std::uint32_t jobId, SaveOutcome outcome,
                        const QString &docPath);
};

// Starts from a made battery message, so the header is filled, and overrides only the status and
// voltage.
void tst_TestSession::deliverBattery(TestSession &session, std::int16_t status, std::uint16_t voltage)
{
    BatteryResult battery = makeBatteryResult();
    battery.status = status;
    battery.voltage = voltage;
    deliver(session, battery);
}

// Stamped with the queryId the session reports at that moment, so it names the query the session
// last started.
void tst_TestSession::finish(TestSession &session, QueryOutcome outcome, int missing)
{
    auto finished = makeMessage<QueryDataFinished>(MSG_QUERY_DATA_FINISHED);
    finished.outcome = static_cast<std::uint32_t>(outcome);
    finished.missingResults = static_cast<std::uint16_t>(missing);
    finished.queryId = session.queryId();
    deliver(session, finished);
}

// docPath is written into the fixed-size field through the codec, the same way the export test
// reads the request's path back.
void tst_TestSession::outcome(TestSession &session, std::uint32_t jobId, SaveOutcome outcome,
                              const QString &docPath)
{
    auto message = makeMessage<SaveDataOutcome>(MSG_SAVE_DATA_OUTCOME);
    message.outcome = static_cast<std::uint32_t>(outcome);
    message.jobId = jobId;
    Codec::toField(docPath, message.docPath, sizeof(message.docPath));
    deliver(session, message);
}

// Reads each caught message's header in place and decodes only history records, passing the same
// "ws" text each time. Records the decoder rejects are left out.
QList<HistoryRecord> tst_TestSession::keptRecords(const MessageRecorder &history)
{
    QList<HistoryRecord> records;
    for (const QByteArray &message : history.messages()) {
        const auto *header = reinterpret_cast<const MessageHeader *>(message.constData());
        if (header->id == MSG_HISTORY_RECORD)
            if (const std::optional<HistoryRecord> record =
                    HistoryMessages::record(header, QStringLiteral("ws")))
                records.append(*record);
    }
    return records;
}

// The same pass for history events. Tests compare these counts around a step to see whether that
// step posted anything.
QList<HistoryEvent> tst_TestSession::keptEvents(const MessageRecorder &history)
{
    QList<HistoryEvent> events;
    for (const QByteArray &message : history.messages()) {
        const auto *header = reinterpret_cast<const MessageHeader *>(message.constData());
        if (header->id == MSG_HISTORY_EVENT)
            if (const std::optional<HistoryEvent> event = HistoryMessages::event(header))
                events.append(*event);
    }
    return events;
}

// Each result replaces its own slot and says what on the report changed; only the results of
// a running query are counted towards its progress, and a message shorter than its type is dropped.
void tst_TestSession::resultsFillTheRecordAndCountOnlyDuringAQuery()
{
    Rig rig;
    QSignalSpy sections(&rig.session, &TestSession::sectionChanged);
    QSignalSpy progress(&rig.session, &TestSession::queryProgress);
    QSignalSpy dates(&rig.session, &TestSession::testDateChanged);

    // With no query running, a result still fills its slot and emits sectionChanged, but no
    // progress.
    deliverBattery(rig.session, 1, 1250);
    QCOMPARE(std::uint16_t(rig.session.record().battery.voltage), std::uint16_t(1250));
    QCOMPARE(sections.count(), 1);
    QCOMPARE(sections.first().first().value<Section>(), Section::Battery);
    QCOMPARE(progress.count(), 0);

    // startQuery clears the record, so the voltage delivered above reads 0 again.
    QVERIFY(rig.session.startQuery(3, QStringLiteral("/dev/ttyUSB3"), QString(), QString()));
    QCOMPARE(std::uint16_t(rig.session.record().battery.voltage), std::uint16_t(0));
    TestDate date = makeTestDate();
    date.year = 2026;
    date.month = 3;
    date.day = 7;
    // The date counts towards progress like a section result, so date plus grounding gives 2 of
    // resultMessageCount.
    deliver(rig.session, date);
    GroundingResult grounding = makeGroundingResult();
    grounding.status = 1;
    grounding.resistance = 80;
    deliver(rig.session, grounding);
    QCOMPARE(dates.count(), 1);
    QCOMPARE(std::uint16_t(rig.session.record().testDate.year), std::uint16_t(2026));
    QCOMPARE(std::uint16_t(rig.session.record().grounding.resistance), std::uint16_t(80));
    QCOMPARE(progress.count(), 2);
    QCOMPARE(progress.last().at(0).toInt(), 2);
    QCOMPARE(progress.last().at(1).toInt(), TestSession::resultMessageCount);

    // The header claims 12 bytes and only 12 are sent, fewer than the struct. sendMessage still
    // returns true, but the result is dropped: the voltage stays 0 and progress stays 2.
    BatteryResult cut = makeBatteryResult();
    cut.voltage = 999;
    cut.header.size = 12;
    QVERIFY(rig.session.sendMessage(&cut, 12));
    QCOMPARE(std::uint16_t(rig.session.record().battery.voltage), std::uint16_t(0));
    QCOMPARE(progress.count(), 2);

    // Posted from the service manager's thread, handled here in order.
    BatteryResult posted = makeBatteryResult();
    posted.status = 1;
    posted.voltage = 1300;
    // postMessage queues the message. QTRY_COMPARE runs the event loop until the voltage arrives
    // or five seconds pass.
    QVERIFY(rig.session.postMessage(&posted, sizeof(posted)));
    QTRY_COMPARE_WITH_TIMEOUT(std::uint16_t(rig.session.record().battery.voltage), std::uint16_t(1300), 5000);
}

// A request the service refuses starts nothing: the test on screen, its key and its header stay.
void tst_TestSession::aRefusedQueryChangesNothing()
{
    // Only a history receiver is set here, and the startQuery below returns false.
    TestSession session;
    MessageRecorder history;
    session.setHistoryReceiver(&history);
    HistoryRecord kept;
    kept.key = QUuid::createUuid();
    kept.customer = QStringLiteral("Kept Customer");
    kept.record.battery.status = 1;
    kept.record.battery.voltage = 1280;
    // open() puts the kept test on screen, so its key, customer and voltage are what must survive
    // the refused start.
    session.open(kept);
    QSignalSpy replaced(&session, &TestSession::recordReplaced);

    QVERIFY(!session.startQuery(1, QStringLiteral("/dev/ttyUSB1"), QStringLiteral("Typed"), QString()));
    QVERIFY(!session.isQuerying());
    QCOMPARE(session.historyKey(), kept.key);
    QCOMPARE(session.customer(), kept.customer);
    QCOMPARE(std::uint16_t(session.record().battery.voltage), std::uint16_t(1280));
    QCOMPARE(replaced.count(), 0);
    // A queryId of 0 shows the refused start used up no query number.
    QCOMPARE(session.queryId(), 0u);
}

void tst_TestSession::finishKeepsTheTestWithItsHeader_data()
{
    QTest::addColumn<QString>("addedCustomer");
    QTest::addColumn<QString>("typedCustomer");
    QTest::addColumn<QString>("typedModel");
    QTest::addColumn<bool>("testerData");

    // The typed header is taken with the query, added or not.
    QTest::newRow("typed and added") << "Zo\u00EB M\u00FCller"
                                     << "Zo\u00EB M\u00FCller"
                                     << "L2-400" << true;
    QTest::newRow("typed, not added") << "Previous Customer"
                                      << "\u0141\u00F3d\u017A Motors"
                                      << "H6" << true;
    // 200 copies of one CJK character, with no model, check that a long header is kept whole.
    QTest::newRow("long Chinese name") << "" << QString(200, QChar(0x5F20)) << "" << true;
    // Without tester data the query keeps nothing, even though a customer was typed.
    QTest::newRow("nothing from the tester") << ""
                                             << "Anyone"
                                             << "H6" << false;
}

// The kept test carries the customer and battery model its report shows, every character of them,
// with the port, the outcome and the values; a query that read nothing keeps nothing.
void tst_TestSession::finishKeepsTheTestWithItsHeader()
{
    QFETCH(QString, addedCustomer);
    QFETCH(QString, typedCustomer);
    QFETCH(QString, typedModel);
    QFETCH(bool, testerData);

    Rig rig;
    // A customer added before the query is replaced by the one typed for it, as the rows that
    // differ show.
    rig.session.addToReport(addedCustomer, QString());
    QSignalSpy ended(&rig.session, &TestSession::queryEnded);
    QVERIFY(rig.session.startQuery(5, QStringLiteral("/dev/ttyUSB5"), typedCustomer, typedModel));
    QVERIFY(rig.session.isQuerying());
    // The request caught by the service recorder carries the port number as given.
    QCOMPARE(std::uint16_t(rig.service.first<QueryDataRequest>(MSG_QUERY_DATA_REQUEST).portNumber),
             std::uint16_t(5));
    QCOMPARE(rig.session.customer(), typedCustomer);
    QCOMPARE(rig.session.batteryModel(), typedModel);
    if (testerData)
        deliverBattery(rig.session, 1, 1260);
    // Finishes with 8 results missing; queryEnded must report the outcome, the count and true,
    // meaning it answered the awaited query.
    finish(rig.session, QueryOutcome::SomeMissing, 8);

    QVERIFY(!rig.session.isQuerying());
    QCOMPARE(ended.count(), 1);
    QCOMPARE(ended.first().at(0).value<QueryOutcome>(), QueryOutcome::SomeMissing);
    QCOMPARE(ended.first().at(1).toInt(), 8);
    QCOMPARE(ended.first().at(2).toBool(), true);
    const QList<HistoryRecord> kept = keptRecords(rig.history);
    // With nothing read, no record is posted and the history key stays null.
    if (!testerData) {
        QVERIFY(kept.isEmpty());
        QVERIFY(rig.session.historyKey().isNull());
        return;
    }
    QCOMPARE(kept.size(), 1);
    // The record's key becomes the session's history key, which later events use.
    QCOMPARE(kept.first().key, rig.session.historyKey());
    QCOMPARE(kept.first().customer, typedCustomer);
    QCOMPARE(kept.first().batteryModel, typedModel);
    QCOMPARE(kept.first().portName, QStringLiteral("/dev/ttyUSB5"));
    QCOMPARE(kept.first().queryOutcome, int(QueryOutcome::SomeMissing));
    QCOMPARE(kept.first().missingResults, 8);
    QCOMPARE(std::uint16_t(kept.first().record.battery.voltage), std::uint16_t(1260));
    // Taking the header with the query changes no test kept before it.
    QVERIFY(keptEvents(rig.history).isEmpty());
}

// Add to Report while a kept test is on screen changes that test in the history; unchanged texts
// post nothing, and a test not kept has nothing to change.
void tst_TestSession::addToReportChangesTheKeptTestOnScreen()
{
    Rig rig;
    // With no kept test yet, addToReport returns true but posts no event.
    QVERIFY(rig.session.addToReport(QStringLiteral("Before"), QStringLiteral("M1")));
    QVERIFY(keptEvents(rig.history).isEmpty());
    QVERIFY(rig.session.startQuery(1, QStringLiteral("/dev/ttyUSB1"), QStringLiteral("Before"),
                                   QStringLiteral("M1")));
    deliverBattery(rig.session, 1, 1270);
    finish(rig.session, QueryOutcome::AllRead);
    const QUuid key = rig.session.historyKey();
    QVERIFY(!key.isNull());

    // Texts equal to the kept ones return false and post nothing.
    QVERIFY(!rig.session.addToReport(QStringLiteral("Before"), QStringLiteral("M1")));
    QVERIFY(keptEvents(rig.history).isEmpty());
    const QString after = QString::fromUtf8("\u674E\u56DB Zo\u00EB");
    // New texts post one HeaderChanged event under the kept test's key, carrying both texts
    // unchanged.
    QVERIFY(rig.session.addToReport(after, QStringLiteral("M2")));
    const QList<HistoryEvent> events = keptEvents(rig.history);
    QCOMPARE(events.size(), 1);
    QCOMPARE(events.first().key, key);
    QCOMPARE(events.first().kind, HistoryEventKind::HeaderChanged);
    QCOMPARE(events.first().customer, after);
    QCOMPARE(events.first().batteryModel, QStringLiteral("M2"));
}

// After a test is reopened from the history, the next query is kept under the header typed for it,
// and the reopened test is not renamed by it.
void tst_TestSession::reopenedTestNeverLendsItsHeaderToTheNextQuery()
{
    Rig rig;
    rig.session.addToReport(QStringLiteral("Typed Customer"), QStringLiteral("Typed Model"));
    HistoryRecord reopened;
    reopened.key = QUuid::createUuid();
    reopened.customer = QStringLiteral("Reopened Customer");
    reopened.batteryModel = QStringLiteral("Reopened Model");
    reopened.record.battery.status = 1;
    // open() posts a Reopened event, and the reopened header and key replace the typed ones on
    // screen.
    rig.session.open(reopened);
    QCOMPARE(rig.session.customer(), reopened.customer);
    QCOMPARE(rig.session.historyKey(), reopened.key);
    QCOMPARE(keptEvents(rig.history).size(), 1);
    QCOMPARE(keptEvents(rig.history).first().kind, HistoryEventKind::Reopened);

    // The query is started with the header typed before the reopen, and that header, not the
    // reopened one, must be kept.
    QVERIFY(rig.session.startQuery(2, QStringLiteral("/dev/ttyUSB2"), QStringLiteral("Typed Customer"),
                                   QStringLiteral("Typed Model")));
    deliverBattery(rig.session, 1, 1240);
    finish(rig.session, QueryOutcome::AllRead);
    const QList<HistoryRecord> kept = keptRecords(rig.history);
    QCOMPARE(kept.size(), 1);
    // The new record gets a new key, so the reopened test's record is not overwritten.
    QVERIFY(kept.first().key != reopened.key);
    QCOMPARE(kept.first().customer, QStringLiteral("Typed Customer"));
    QCOMPARE(kept.first().batteryModel, QStringLiteral("Typed Model"));
    // Starting and finishing the query post no HeaderChanged, so the reopened test keeps its name.
    for (const HistoryEvent &event : keptEvents(rig.history))
        QVERIFY(event.kind != HistoryEventKind::HeaderChanged);
}

void tst_TestSession::exportOutcomeIsKeptInTheHistoryWords_data()
{
    QTest::addColumn<SaveOutcome>("outcome");
    QTest::addColumn<QString>("word");
    QTest::newRow("saved") << SaveOutcome::Saved << "saved";
    QTest::newRow("not saved") << SaveOutcome::NotSaved << "not saved";
    QTest::newRow("helper missing") << SaveOutcome::HelperMissing << "helper missing";
    QTest::newRow("helper not started") << SaveOutcome::HelperNotStarted << "helper not started";
    QTest::newRow("ended before the job") << SaveOutcome::EndedBeforeJob << "helper ended before the job";
    QTest::newRow("ended while writing") << SaveOutcome::EndedWithoutResult << "helper ended while writing";
    QTest::newRow("no result in time") << SaveOutcome::NoResultInTime << "no result in time";
    // A value outside the enum is kept as "unknown".
    QTest::newRow("unknown") << SaveOutcome(99) << "unknown";
}

// The request is kept as asked, its outcome in the history's stable words, and the window is told.
void tst_TestSession::exportOutcomeIsKeptInTheHistoryWords()
{
    QFETCH(SaveOutcome, outcome);
    QFETCH(QString, word);

    Rig rig;
    QVERIFY(rig.session.startQuery(1, QStringLiteral("/dev/ttyUSB1"), QStringLiteral("C"), QString()));
    deliverBattery(rig.session, 1, 1270);
    finish(rig.session, QueryOutcome::AllRead);
    const QString doc = QStringLiteral("/tmp/report.docx");
    // requestExport sends a SaveDataRequest with a job id and posts a "requested" event. The
    // picture path given here reappears in the outcome event.
    QVERIFY(rig.session.requestExport(doc, QStringLiteral("/tmp/page.png")));
    const auto request = rig.service.first<SaveDataRequest>(MSG_SAVE_DATA_REQUEST);
    QCOMPARE(Codec::fromField(request.docPath, sizeof(request.docPath)), doc);
    QSignalSpy ended(&rig.session, &TestSession::exportEnded);
    // The outcome is matched to its test by the request's jobId.
    tst_TestSession::outcome(rig.session, request.jobId, outcome, doc);

    const QList<HistoryEvent> events = keptEvents(rig.history);
    // Exactly two events: "requested" from the export, then the outcome under the kept test's key.
    QCOMPARE(events.size(), 2);
    QCOMPARE(events.at(0).outcome, QStringLiteral("requested"));
    QCOMPARE(events.at(1).key, rig.session.historyKey());
    QCOMPARE(events.at(1).kind, HistoryEventKind::Saved);
    QCOMPARE(events.at(1).outcome, word);
    QCOMPARE(events.at(1).picturePath, QStringLiteral("/tmp/page.png"));
    QCOMPARE(ended.count(), 1);
    QCOMPARE(ended.first().at(0).toString(), doc);
    QCOMPARE(ended.first().at(1).value<SaveOutcome>(), outcome);

    // A second outcome of the same job, or one of a job never asked, changes no test.
    tst_TestSession::outcome(rig.session, request.jobId, SaveOutcome::Saved, doc);
    tst_TestSession::outcome(rig.session, request.jobId + 100, SaveOutcome::Saved, doc);
    QCOMPARE(keptEvents(rig.history).size(), 2);
}

// Two tests saved to one path at once: each outcome goes to the test its job was for, whatever the
// order the helpers end in and whichever test is on screen by then.
void tst_TestSession::twoExportsToOnePathKeepTheirOwnTests()
{
    Rig rig;
    const QString doc = QStringLiteral("/tmp/same.doc");
    QList<QUuid> keys;
    QList<std::uint32_t> jobs;
    // Each pass keeps a new test with its own voltage and customer, then exports it to the same
    // document path with its own picture.
    for (int i = 0; i < 2; ++i) {
        QVERIFY(rig.session.startQuery(1, QStringLiteral("/dev/ttyUSB1"), QStringLiteral("C%1").arg(i),
                                       QString()));
        deliverBattery(rig.session, 1, std::uint16_t(1200 + i));
        finish(rig.session, QueryOutcome::AllRead);
        keys.append(rig.session.historyKey());
        QVERIFY(rig.session.requestExport(doc, QStringLiteral("/tmp/page%1.png").arg(i)));
    }
    // Job ids are read from the raw requests the service recorder caught, in the order they were
    // sent.
    for (const QByteArray &message : rig.service.messages()) {
        const auto *header = reinterpret_cast<const MessageHeader *>(message.constData());
        if (header->id == MSG_SAVE_DATA_REQUEST)
            jobs.append(std::uint32_t(reinterpret_cast<const SaveDataRequest *>(message.constData())->jobId));
    }
    QCOMPARE(jobs.size(), 2);
    QVERIFY(jobs.at(0) != jobs.at(1));
    QVERIFY(keys.at(0) != keys.at(1));

    // Clearing the history recorder drops the records and "requested" events, leaving only the
    // outcomes to count.
    rig.history.clear();
    // Outcomes arrive in the reverse order of the requests, and the second test is on screen; each
    // still lands on its own key and picture.
    outcome(rig.session, jobs.at(1), SaveOutcome::Saved, doc);
    outcome(rig.session, jobs.at(0), SaveOutcome::NotSaved, doc);
    const QList<HistoryEvent> events = keptEvents(rig.history);
    QCOMPARE(events.size(), 2);
    QCOMPARE(events.at(0).key, keys.at(1));
    QCOMPARE(events.at(0).outcome, QStringLiteral("saved"));
    QCOMPARE(events.at(0).picturePath, QStringLiteral("/tmp/page1.png"));
    QCOMPARE(events.at(1).key, keys.at(0));
    QCOMPARE(events.at(1).outcome, QStringLiteral("not saved"));
    QCOMPARE(events.at(1).picturePath, QStringLiteral("/tmp/page0.png"));
}

// Stop asks for the running query by its number, never for a later one; without a query it asks nothing.
void tst_TestSession::stopNamesTheRunningQuery()
{
    Rig rig;
    // With no query running, stopQuery sends nothing and returns false.
    QVERIFY(!rig.session.stopQuery());
    QVERIFY(rig.session.startQuery(1, QStringLiteral("/dev/ttyUSB1"), QString(), QString()));
    // The first query ends here, so the stop below must name the second id handed out, 2.
    finish(rig.session, QueryOutcome::TesterSilent);
    QVERIFY(rig.session.startQuery(1, QStringLiteral("/dev/ttyUSB1"), QString(), QString()));
    QVERIFY(rig.session.stopQuery());
    QCOMPARE(std::uint32_t(rig.service.first<QueryStopRequest>(MSG_QUERY_STOP_REQUEST).queryId), 2u);
    QSignalSpy ended(&rig.session, &TestSession::queryEnded);
    finish(rig.session, QueryOutcome::StoppedByOperator);
    // A finish nobody waits for any more is told as such.
    finish(rig.session, QueryOutcome::StoppedByOperator);
    // Both finishes emit queryEnded; only the third argument, true then false, tells the awaited
    // one from the late one.
    QCOMPARE(ended.count(), 2);
    QCOMPARE(ended.at(0).at(2).toBool(), true);
    QCOMPARE(ended.at(1).at(2).toBool(), false);
}

// The search is asked of the service manager; only the answer to the latest search is listed.
void tst_TestSession::portSearchAnswerOfTheLatestSearchOnly()
{
    Rig rig;
    QSignalSpy found(&rig.session, &TestSession::portsFound);
    // Two searches in a row, each sent with its own searchId.
    QVERIFY(rig.session.searchPorts());
    QVERIFY(rig.session.searchPorts());
    QList<std::uint32_t> ids;
    // Every message the service recorder holds here is a port search request, so each is read as
    // one without checking its header id.
    for (const QByteArray &message : rig.service.messages())
        ids.append(std::uint32_t(reinterpret_cast<const PortSearchRequest *>(message.constData())->searchId));
    QCOMPARE(ids.size(), 2);
    QVERIFY(ids.at(0) != ids.at(1));

    // Both answers are delivered, but the one for the earlier search is dropped, so only the list
    // 3, 99 is emitted.
    for (std::uint32_t id : ids) {
        auto answer = makeMessage<PortSearchAnswer>(MSG_PORT_SEARCH_ANSWER);
        answer.searchId = id;
        answer.portCount = 2;
        answer.ports[0] = 3;
        answer.ports[1] = std::uint8_t(id == ids.at(0) ? 4 : 99);
        deliver(rig.session, answer);
    }
    QCOMPARE(found.count(), 1);
    // Port bytes become ints in the emitted list, and the count of 2 limits it to the first two
    // entries.
    QCOMPARE(found.first().first().value<QList<int>>(), (QList<int>{3, 99}));

    TestSession alone; // no service manager: nothing asked, nothing waited for
    QVERIFY(!alone.searchPorts());
}

QTEST_GUILESS_MAIN(tst_TestSession)
#include "tst_TestSession.moc"
