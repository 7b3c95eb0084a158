/*
 * Tests HistoryStore on two databases: every test's data table has a "driver" column, and
 * OPEN_FRESH uses it to make a new database through freshDatabase and open the store on it. The
 * tests cover several behaviours. Records must reload byte for byte. Inserts and event appends
 * sent twice with one key must do no harm. Events of one millisecond must keep their order. Outbox
 * payloads in older layouts must still be read. The remaining tests cover search escaping, paging,
 * date bounds, schema versions on reopen, vehicle series and follow-up lists. openFresh fills
 * m_setting and m_path, and the reopen tests read them afterwards, so they only work after
 * OPEN_FRESH in the same test.
 */
#include <cstring>
#include <set>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include "Codec.h"
#include "HistorySchema.h"
#include "HistoryStore.h"
#include "HistoryTestKit.h"
#include "ReportRules.h"
#include "HistoryTrend.h"
#include "ReportText.h"

using namespace HistoryTestKit;

// The store on both databases: every test runs once on an SQLite file and once on a real
// PostgreSQL server started by the test program.
class tst_HistoryStore : public QObject
{
    Q_OBJECT

private slots:
    // Fails the whole run if the temporary folder cannot be made, and installs the codec before
    // any store is opened.
    void initTestCase();
    // Stops the shared server after the last test has run.
    void cleanupTestCase();

    // Each `_data` slot that calls drivers() makes its test run once per database row.
    void keepsEveryValueAsSent_data() { drivers(); }
    void keepsEveryValueAsSent();
    void secondDeliveryOfOneKeyIsHarmless_data() { drivers(); }
    void secondDeliveryOfOneKeyIsHarmless();
    void eventsAppendInOrderAndGoWithTheirTest_data() { drivers(); }
    void eventsAppendInOrderAndGoWithTheirTest();
    void eventsOfOneMillisecondComeBackInOrder_data() { drivers(); }
    void eventsOfOneMillisecondComeBackInOrder();
    void headerChangeFollowsTheTest_data() { drivers(); }
    void headerChangeFollowsTheTest();
    void outboxEntryFromBeforeTheOutcomeIsKept_data() { drivers(); }
    void outboxEntryFromBeforeTheOutcomeIsKept();
    // Builds its own table, because each driver row also carries a search text and the customers
    // it must find.
    void searchFindsSubstringsAnyCase_data();
    void searchFindsSubstringsAnyCase();
    // Builds its own table, because each driver row also carries a sort column and a direction.
    void pagesCoverEveryRowOnceInEveryOrder_data();
    void pagesCoverEveryRowOnceInEveryOrder();
    void dateRangeBoundsTheRows_data() { drivers(); }
    void dateRangeBoundsTheRows();
    void newerSchemaIsLeftUntouched_data() { drivers(); }
    void newerSchemaIsLeftUntouched();
    void reopeningMigratesNothingTwice_data() { drivers(); }
    void reopeningMigratesNothingTwice();
    void vehicleSeriesIsItsKeptTestsInTimeOrder_data() { drivers(); }
    void vehicleSeriesIsItsKeptTestsInTimeOrder();
    void changeAndFollowUpOnVisits_data() { drivers(); }
    void changeAndFollowUpOnVisits();

private:
    // Outcome of openFresh, read by OPEN_FRESH: opened lets the test go on, skipped becomes QSKIP,
    // failed fails with the reason.
    enum
    {
        opened,
        skipped,
        failed
    };
    static void drivers();
    // Reads the current row's "driver" with QFETCH, so it can only be called from a test whose
    // data table has that column.
    int openFresh(HistoryStore &store, QString *whyNot);

    // Holds the SQLite files for the whole run; a QTemporaryDir removes its folder when it is
    // destroyed.
    QTemporaryDir m_folder;
    // Connection settings written by each freshDatabase call; the reopen tests use them to open
    // the same database a second time.
    HistorySetting m_setting;
    // The database file path; when it is empty, the reopen code uses the setting's database name
    // instead.
    QString m_path;
};

void tst_HistoryStore::initTestCase()
{
    QVERIFY(m_folder.isValid());
    Codec::install();
}

void tst_HistoryStore::cleanupTestCase()
{
    stopSharedServer();
}

void tst_HistoryStore::drivers()
{
    // The column name must match the QFETCH in openFresh.
    QTest::addColumn<QString>("driver");
    QTest::newRow("sqlite") << QStringLiteral("QSQLITE");
    QTest::newRow("postgresql") << QStringLiteral("QPSQL");
}

int tst_HistoryStore::openFresh(HistoryStore &store, QString *whyNot)
{
    QFETCH(QString, driver);
    // Only a PostgreSQL row turns a setup failure into a skip; the same failure on SQLite fails
    // the test.
    if (!freshDatabase(driver, m_folder, &m_setting, &m_path, whyNot))
        return driver == QLatin1String("QPSQL") ? skipped : failed;
    // Any OpenResult other than Ready, FromFuture included, counts as failed here.
    const auto result = store.open(m_setting, m_path, whyNot);
    return result == HistoryStore::OpenResult::Ready ? opened : failed;
}

// A fresh database of the row's kind; skips the PostgreSQL rows when no server can be started.
#define OPEN_FRESH(store)                                                                                    \
    HistoryStore store(QStringLiteral("test"));                                                              \
    {                                                                                                        \
        QString whyNot;                                                                                      \
        const int outcome = openFresh(store, &whyNot);                                                       \
        if (outcome == skipped)                                                                              \
            QSKIP(qPrintable(whyNot));                                                                       \
        QVERIFY2(outcome == opened, qPrintable(whyNot));                                                     \
    }

// Collects every text a record renders, so that comparing two lists checks that a reloaded record
// shows exactly like the one stored. Each of the six sections gives a page text, a screen text and
// a picture, and then come the date, registration and capacity texts: 6 × 3 + 3 = 21 entries.
static QStringList reportTexts(const TestRecord &record)
{
    QStringList texts;
    for (Section section : {Section::Battery, Section::Grounding, Section::Starter, Section::Charging3K,
                            Section::Charging2K, Section::Avg2K}) {
        for (ReportText::Form form : {ReportText::Form::Page, ReportText::Form::Screen})
            texts << ReportText::sectionText(record, section, form);
        texts << ReportText::sectionPicture(record, section);
    }
    texts << ReportRules::dateText(record.testDate)
          << TestRecordRules::registrationText(record.registrationNoInfo)
          << ReportRules::capacityText(record.capacityInfo, record.battery);
    return texts;
}

// Stores 40 records and reloads each by key, comparing every field, the raw TestRecord bytes and
// all rendered texts.
void tst_HistoryStore::keepsEveryValueAsSent()
{
    OPEN_FRESH(store);
    // A registration in non-ASCII text, used for the odd seeds.
    const QString chinese = QString::fromUtf8("\u4EACA\u00B7 5K308");
    QList<HistoryRecord> records;
    // Even seeds get the 16-character registration and odd seeds the non-ASCII one. Every customer
    // holds non-ASCII text, an apostrophe, double quotes and its own seed, and every test time
    // differs by one millisecond.
    for (int seed = 0; seed < 40; ++seed)
        records << makeRecord(seed, seed % 2 ? chinese : QStringLiteral("ABCDEFGHIJKLMNOP"),
                              QString::fromUtf8("\u5F20\u4E09 O'Brien \"%1\"").arg(seed),
                              1700000000000 + seed);
    // A registration with bytes after its first zero, and one of 16 bytes without a zero.
    records[3].record.registrationNoInfo.registrationNo[5] = 0;
    // Seed 3 is odd, so this is its non-ASCII registration: a zero at index 5 and a 'Z' at index 9
    // leave bytes after the terminator that the memcmp below requires to survive.
    records[3].record.registrationNoInfo.registrationNo[9] = 'Z';
    for (const HistoryRecord &record : records)
        QVERIFY2(store.insertRecord(record), qPrintable(store.lastError()));

    for (const HistoryRecord &record : records) {
        bool ok = false;
        // ok reports whether the query ran; here the record must also be found.
        const std::optional<HistoryRecord> loaded = store.loadRecord(record.key, &ok);
        QVERIFY(ok);
        QVERIFY(loaded);
        QCOMPARE(loaded->key, record.key);
        QCOMPARE(loaded->workstation, record.workstation);
        QCOMPARE(loaded->testedUtcMs, record.testedUtcMs);
        QCOMPARE(loaded->utcOffsetSeconds, record.utcOffsetSeconds);
        QCOMPARE(loaded->portName, record.portName);
        QCOMPARE(loaded->customer, record.customer);
        QCOMPARE(loaded->batteryModel, record.batteryModel);
        QCOMPARE(loaded->queryOutcome, record.queryOutcome);
        QCOMPARE(loaded->missingResults, record.missingResults);
        // Byte for byte, headers included: the reopened test is the test as it was received.
        QVERIFY(std::memcmp(&loaded->record, &record.record, sizeof(TestRecord)) == 0);
        QCOMPARE(reportTexts(loaded->record), reportTexts(record.record));
    }
    // A count of 40 shows that no insert was merged with another or dropped.
    QCOMPARE(store.recordCount(), records.size());
    // A random key finds nothing; the overload without ok is used.
    QVERIFY(!store.loadRecord(QUuid::createUuid()));
}

// Inserting a key that is already stored returns true and keeps the first row: the count stays 1
// and the customer stays "first".
void tst_HistoryStore::secondDeliveryOfOneKeyIsHarmless()
{
    OPEN_FRESH(store);
    HistoryRecord record = makeRecord(7, QStringLiteral("A12345"), QStringLiteral("first"), 1000);
    QVERIFY(store.insertRecord(record));
    HistoryRecord again = record;
    again.customer = QStringLiteral("second");
    QVERIFY2(store.insertRecord(again), qPrintable(store.lastError()));
    QCOMPARE(store.recordCount(), 1);
    QCOMPARE(store.loadRecord(record.key)->customer, QStringLiteral("first"));
}

// Events attach to their test, a repeated event key is stored once, events of unknown tests are
// dropped quietly, and removing a test removes its events.
void tst_HistoryStore::eventsAppendInOrderAndGoWithTheirTest()
{
    OPEN_FRESH(store);
    const HistoryRecord record = makeRecord(1, QStringLiteral("B1"), QStringLiteral("c"), 5000);
    QVERIFY(store.insertRecord(record));
    // Key passed with both appends of the Saved event; the repeat is recognised by this key.
    const QUuid savedKey = QUuid::createUuid();
    HistoryEvent saved{record.key,
                       HistoryEventKind::Saved,
                       6000,
                       QString::fromUtf8("/home/\u5F20/r.doc"),
                       QStringLiteral("/tmp/r.png"),
                       QStringLiteral("requested")};
    // Appended without an event key.
    HistoryEvent printed{record.key, HistoryEventKind::Printed, 7000, {}, {}, {}};
    QVERIFY(store.appendEvent(saved, savedKey));
    QVERIFY(store.appendEvent(saved, savedKey)); // the same event sent twice is kept once
    QVERIFY(store.appendEvent(printed));
    // An event of a test that is not stored is dropped, not an error that would block an outbox.
    QVERIFY(
        store.appendEvent(HistoryEvent{QUuid::createUuid(), HistoryEventKind::Reopened, 8000, {}, {}, {}}));

    // Two events come back in append order, Saved then Printed: the repeat and the orphan left
    // nothing.
    const QList<HistoryEvent> events = store.events(record.key);
    QCOMPARE(events.size(), 2);
    QCOMPARE(events[0].kind, HistoryEventKind::Saved);
    QCOMPARE(events[0].documentPath, saved.documentPath);
    QCOMPARE(events[0].picturePath, saved.picturePath);
    // The outcome text also travels with the event.
    QCOMPARE(events[0].outcome, saved.outcome);
    QCOMPARE(events[1].kind, HistoryEventKind::Printed);

    // Removes the only stored test.
    QVERIFY(store.removeRecord(record.key));
    QVERIFY(!store.loadRecord(record.key));
    // Counts the whole test_event table, not just this key, so a zero also shows that the Reopened
    // event of the unknown test was never written.
    QSqlQuery count(store.database());
    QVERIFY(count.exec(QStringLiteral("SELECT COUNT(*) FROM test_event")) && count.next());
    QCOMPARE(count.value(0).toInt(), 0);
}

// A request and its outcome are often kept within the same millisecond; their random keys must not
// decide the order. Written directly and replayed from the outbox alike.
void tst_HistoryStore::eventsOfOneMillisecondComeBackInOrder()
{
    // Two tests, one for events written directly and one for events that go through the outbox.
    OPEN_FRESH(store);
    const HistoryRecord direct = makeRecord(1, QStringLiteral("D1"), QStringLiteral("c"), 5000);
    const HistoryRecord replayed = makeRecord(2, QStringLiteral("D2"), QStringLiteral("c"), 5000);
    QVERIFY(store.insertRecord(direct));
    QVERIFY(store.insertRecord(replayed));
    QStringList made;
    // Twelve events per test, all at time 6000, with outcomes "step 0" to "step 11" in the order
    // they are made.
    for (int i = 0; i < 12; ++i) {
        const QString outcome = QStringLiteral("step %1").arg(i);
        made.append(outcome);
        QVERIFY(store.appendEvent(HistoryEvent{direct.key, HistoryEventKind::Saved, 6000, {}, {}, outcome}));
        // Queued rather than written, to be replayed below.
        QVERIFY(store.enqueue(HistoryEvent{replayed.key, HistoryEventKind::Saved, 6000, {}, {}, outcome}));
    }
    // A limit of 100 is above 12, so every queued event comes back.
    const QList<HistoryStore::OutboxItem> waiting = store.outbox(100);
    QCOMPARE(waiting.size(), made.size());
    // Outbox items hold either a record or an event; std::get throws if the item holds the other
    // kind. Each replay passes the outbox entry's event key.
    for (const HistoryStore::OutboxItem &item : waiting)
        QVERIFY(store.appendEvent(std::get<HistoryEvent>(item.item), item.eventKey));

    // Both paths must give back the outcomes in the order they were made, despite equal times.
    for (const HistoryRecord &record : {direct, replayed}) {
        QStringList kept;
        for (const HistoryEvent &event : store.events(record.key))
            kept.append(event.outcome);
        QCOMPARE(kept, made);
    }
}

// Tests waiting in a workstation's outbox are read after an upgrade that changed the columns: an
// entry queued by an older kestrel as 34 values in the column order of that time, and one keyed by
// column name that lacks today's last columns and names one this kestrel does not know.
void tst_HistoryStore::outboxEntryFromBeforeTheOutcomeIsKept()
{
    // Queues a record, then reads the outbox payload as JSON: an object whose "record" value holds
    // the record keyed by column name.
    OPEN_FRESH(store);
    const HistoryRecord record = makeRecord(7, QStringLiteral("OLD1"), QStringLiteral("c"), 5000);
    QVERIFY(store.enqueue(record));
    QSqlQuery query(store.database());
    QVERIFY(query.exec(QStringLiteral("SELECT payload FROM outbox")) && query.next());
    const QJsonObject keyed =
        QJsonDocument::fromJson(query.value(0).toString().toUtf8()).object().value(QStringLiteral("record")).toObject();
    // Column names the later payloads are built from.
    QCOMPARE(keyed.value(QStringLiteral("customer")).toString(), record.customer);
    QCOMPARE(keyed.value(QStringLiteral("query_outcome")).toInt(), record.queryOutcome);

    // The layout outbox entries had before they were keyed.
    static const char *const shippedColumns[] = {
        "record_key", "workstation", "tested_utc_ms", "utc_offset_s", "port_name", "customer", "battery_model",
        "registration", "registration_hex", "search_text", "overall_result", "date_year", "date_month",
        "date_day", "capacity", "battery_status", "battery_voltage", "battery_rating",
        "battery_rating_standard", "battery_resistance", "battery_percent", "grounding_status",
        "grounding_resistance", "starter_status", "starter_extra", "starter_cranking_voltage",
        "charging3k_status", "charging3k_high", "charging3k_low", "charging2k_status", "charging2k_high",
        "charging2k_low", "avg2k_status", "avg2k_voltage"};
    // The same values as a bare array in the older column order.
    QJsonArray positional;
    for (const char *column : shippedColumns)
        positional.append(keyed.value(QLatin1String(column)));
    // A keyed payload without the two last columns and with one column the store does not know.
    QJsonObject newer = keyed;
    newer.remove(QStringLiteral("query_outcome"));
    newer.remove(QStringLiteral("missing_results"));
    newer.insert(QStringLiteral("column_of_a_later_kestrel"), 42);
    // Removes the entry enqueue made, so only the two crafted payloads remain.
    QVERIFY(query.exec(QStringLiteral("DELETE FROM outbox")));
    for (const QJsonValue &payload : {QJsonValue(positional), QJsonValue(newer)}) {
        QSqlQuery insert(store.database());
        // The sequence number is computed in the statement as the largest one plus 1, giving 1 and
        // then 2; both entries share the item key 'k'.
        insert.prepare(QStringLiteral("INSERT INTO outbox (sequence_no, item_key, payload)"
                                      " SELECT COALESCE(MAX(sequence_no), 0) + 1, 'k', ? FROM outbox"));
        insert.addBindValue(QString::fromUtf8(
            QJsonDocument(QJsonObject{{QStringLiteral("record"), payload}}).toJson(QJsonDocument::Compact)));
        QVERIFY(insert.exec());
    }

    // Both entries must be readable and decode to the queued record.
    const QList<HistoryStore::OutboxItem> waiting = store.outbox(10);
    QCOMPARE(waiting.size(), 2);
    for (const HistoryStore::OutboxItem &item : waiting) {
        QVERIFY(item.readable);
        const HistoryRecord old = std::get<HistoryRecord>(item.item);
        QCOMPARE(old.key, record.key);
        QCOMPARE(old.customer, record.customer);
        QCOMPARE(old.batteryModel, record.batteryModel);
        // Neither payload carries query_outcome, so it reads as 0 whatever makeRecord set.
        QCOMPARE(old.queryOutcome, 0);
        // Both layouts rebuild the exact TestRecord bytes.
        QVERIFY(std::memcmp(&old.record, &record.record, sizeof(TestRecord)) == 0);
    }
    // The record was only queued, never inserted, so this stores it for the first time, with the
    // outcome of 0 read from the old payload.
    QVERIFY(store.insertRecord(std::get<HistoryRecord>(waiting.first().item)));
    QCOMPARE(store.loadRecord(record.key)->queryOutcome, 0);
}

// A new header reaches the test's columns and its search, on both databases; a second delivery of the
// same event (an outbox sent again) changes nothing more.
void tst_HistoryStore::headerChangeFollowsTheTest()
{
    OPEN_FRESH(store);
    const HistoryRecord record = makeRecord(3, QStringLiteral("HC1"), QStringLiteral("Old Name"), 5000);
    QVERIFY(store.insertRecord(record));
    // A HeaderChanged event carries the new customer and battery model in its own fields.
    HistoryEvent renamed{record.key, HistoryEventKind::HeaderChanged, 6000, {}, {}, {}};
    renamed.customer = QString::fromUtf8("\u674E\u56DB Zo\u00EB");
    renamed.batteryModel = QStringLiteral("L2-400");
    const QUuid eventKey = QUuid::createUuid();
    QVERIFY2(store.appendEvent(renamed, eventKey), qPrintable(store.lastError()));
    // Second delivery with the same event key: accepted, with no second event kept.
    QVERIFY(store.appendEvent(renamed, eventKey));
    QCOMPARE(store.loadRecord(record.key)->customer, renamed.customer);
    QCOMPARE(store.loadRecord(record.key)->batteryModel, renamed.batteryModel);
    QCOMPARE(store.events(record.key).size(), 1);

    // A range around the test's time of 5000, so only the text decides.
    HistoryFilter filter;
    filter.fromUtcMs = 0;
    filter.toUtcMs = 10000;
    // Three characters or more: SQLite looks in its trigram index, which must follow the change.
    filter.text = QString::fromUtf8("\u56DB ZO\u00CB");
    QCOMPARE(store.search(filter, std::nullopt, 10).size(), 1);
    // The old customer, in lower case, must no longer be found once the header has changed.
    filter.text = QStringLiteral("old name");
    QCOMPARE(store.search(filter, std::nullopt, 10).size(), 0);
}

void tst_HistoryStore::searchFindsSubstringsAnyCase_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("text");
    // Each tag is prefixed with "sqlite" or "postgresql" below.
    QTest::addColumn<QStringList>("expected"); // customers of the rows found, newest first
    const struct
    {
        const char *tag;
        QString text;
        QStringList expected;
    } rows[] = {
        {"registration middle, other case",
         QStringLiteral("k30"),
         {QStringLiteral("Mei"), QStringLiteral("Acme")}},
        {"customer, other case", QStringLiteral("ACME"), {QStringLiteral("Acme")}},
        {"chinese registration", QString::fromUtf8("\u4EAC"), {QStringLiteral("Mei")}},
        {"chinese customer", QString::fromUtf8("\u738B"), {QString::fromUtf8("\u738B\u5C0F\u660E")}},
        {"percent is a character", QStringLiteral("50%"), {QStringLiteral("50% off")}},
        {"underscore is a character", QStringLiteral("a_b"), {QStringLiteral("a_b")}},
        {"backslash is a character", QStringLiteral("x\\y"), {QStringLiteral("x\\y")}},
        {"quotes are characters", QStringLiteral("O'Brien \"Jr\""), {QStringLiteral("O'Brien \"Jr\"")}},
        {"glob characters are characters", QStringLiteral("[b]*c?"), {QStringLiteral("a[b]*c?")}},
        {"injection attempt finds nothing", QStringLiteral("' OR '1'='1"), {}},
        {"empty finds all",
         QString(),
         {QStringLiteral("a[b]*c?"), QStringLiteral("x\\y"), QStringLiteral("a_b"),
          QStringLiteral("O'Brien \"Jr\""), QStringLiteral("50% off"),
          QString::fromUtf8("\u738B\u5C0F\u660E"), QStringLiteral("Mei"), QStringLiteral("Acme")}},
    };
    // Every search row runs once per driver.
    for (const char *driver : {"QSQLITE", "QPSQL"}) {
        for (const auto &row : rows)
            QTest::addRow("%s %s", driver == QByteArray("QSQLITE") ? "sqlite" : "postgresql", row.tag)
                << QString::fromLatin1(driver) << row.text << row.expected;
    }
}

// Eight tests are stored at times 1000 to 1007, so newest first puts "a[b]*c?" first and "Acme"
// last. Example: "k30" is found in "AK308" and, in another case, in the second registration,
// giving Mei (1001) and then Acme (1000).
void tst_HistoryStore::searchFindsSubstringsAnyCase()
{
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    OPEN_FRESH(store);
    const QList<std::pair<QString, QString>> tests = {
        {QStringLiteral("AK308"), QStringLiteral("Acme")},
        {QString::fromUtf8("\u4EAC"
                           "Bk309"),
         QStringLiteral("Mei")},
        {QStringLiteral("Z1"), QString::fromUtf8("\u738B\u5C0F\u660E")},
        {QStringLiteral("Z2"), QStringLiteral("50% off")},
        {QStringLiteral("Z3"), QStringLiteral("O'Brien \"Jr\"")},
        {QStringLiteral("Z4"), QStringLiteral("a_b")},
        {QStringLiteral("Z5"), QStringLiteral("x\\y")},
        {QStringLiteral("Z8"), QStringLiteral("a[b]*c?")},
    };
    int seed = 0;
    for (const auto &[registration, customer] : tests) {
        // The seed is the index, so the test time is 1000 plus its place in the list.
        QVERIFY(store.insertRecord(makeRecord(seed, registration, customer, 1000 + seed)));
        ++seed;
    }
    // Decoys that only an unescaped pattern would match.
    QVERIFY(store.insertRecord(makeRecord(50, QStringLiteral("Z6"), QStringLiteral("50 off"), 1)));
    QVERIFY(store.insertRecord(makeRecord(51, QStringLiteral("Z7"), QStringLiteral("axb"), 2)));
    QVERIFY(store.insertRecord(makeRecord(52, QStringLiteral("Z9"), QStringLiteral("ab]xc!"), 3)));

    HistoryFilter filter;
    filter.text = text;
    bool ok = false;
    // Limit 100 holds all 11 rows.
    const QList<HistoryRow> rows = store.search(filter, std::nullopt, 100, &ok);
    QVERIFY2(ok, qPrintable(store.lastError()));
    QStringList customers;
    for (const HistoryRow &row : rows)
        customers << row.customer;
    // An empty text finds all 11 rows; the three decoys are the oldest, so the first eight must be
    // the expected list.
    if (text.isEmpty())
        customers = customers.mid(0, expected.size());
    QCOMPARE(customers, expected);
}

// Six columns × two directions × two drivers give 24 rows; the column number is cast to
// HistoryFilter::Column below.
void tst_HistoryStore::pagesCoverEveryRowOnceInEveryOrder_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("descending");
    for (const char *driver : {"QSQLITE", "QPSQL"}) {
        const char *name = driver == QByteArray("QSQLITE") ? "sqlite" : "postgresql";
        for (int column = 0; column <= 5; ++column) {
            for (bool descending : {true, false})
                QTest::addRow("%s column %d %s", name, column, descending ? "descending" : "ascending")
                    << QString::fromLatin1(driver) << column << descending;
        }
    }
}

void tst_HistoryStore::pagesCoverEveryRowOnceInEveryOrder()
{
    QFETCH(int, column);
    QFETCH(bool, descending);
    // 230 tests with only 7 registrations, 5 customers and 11 distinct times, so every sort column
    // has long runs of equal values.
    OPEN_FRESH(store);
    // Many equal sort values, so the pages must break ties by the key.
    QVERIFY(store.database().transaction());
    for (int seed = 0; seed < 230; ++seed)
        QVERIFY(store.insertRecord(makeRecord(seed, QStringLiteral("R%1").arg(seed % 7),
                                              QStringLiteral("C%1").arg(seed % 5), 1000 + seed % 11)));
    QVERIFY(store.database().commit());

    HistoryFilter filter;
    filter.sortColumn = static_cast<HistoryFilter::Column>(column);
    filter.descending = descending;
    std::set<QUuid> seen;
    std::optional<HistoryRow> last;
    QList<HistoryRow> all;
    // Paging by cursor: the last row of each page is passed as the start of the next one. With 17
    // rows per page, 230 rows are 13 full pages and one page of 9, and the next, empty page ends
    // the loop.
    for (;;) {
        bool ok = false;
        const QList<HistoryRow> page = store.search(filter, last, 17, &ok);
        QVERIFY2(ok, qPrintable(store.lastError()));
        if (page.isEmpty())
            break;
        for (const HistoryRow &row : page)
            QVERIFY2(seen.insert(row.key).second, "a row came twice");
        all << page;
        last = page.last();
    }
    // 230 distinct keys, so every row came exactly once.
    QCOMPARE(all.size(), 230);
    // The order is the one asked for.
    const auto value = [column](const HistoryRow &row) -> QVariant {
        switch (column) {
        case 0:
            return QVariant::fromValue(row.testedUtcMs);
        case 1:
            return row.registration;
        case 2:
            return row.customer;
        case 3:
            return row.batteryModel;
        case 4:
            return static_cast<int>(row.result);
        default:
            return row.workstation;
        }
    };
    // Neighbouring rows may be equal but never in the wrong direction; the order among ties is not
    // checked here.
    for (int i = 1; i < all.size(); ++i) {
        const QPartialOrdering order = QVariant::compare(value(all[i - 1]), value(all[i]));
        QVERIFY(descending ? order != QPartialOrdering::Less : order != QPartialOrdering::Greater);
    }
}

void tst_HistoryStore::dateRangeBoundsTheRows()
{
    OPEN_FRESH(store);
    // Tests at times 0, 100, … 900.
    for (int seed = 0; seed < 10; ++seed)
        QVERIFY(store.insertRecord(
            makeRecord(seed, QStringLiteral("D%1").arg(seed), QStringLiteral("c"), seed * 100)));
    HistoryFilter filter;
    filter.fromUtcMs = 300;
    filter.toUtcMs = 700;
    // From 300 up to 700 gives 300, 400, 500 and 600: the start is included and the end is not,
    // and rows come newest first.
    const QList<HistoryRow> rows = store.search(filter, std::nullopt, 100);
    QCOMPARE(rows.size(), 4);
    QCOMPARE(rows.first().testedUtcMs, 600);
    QCOMPARE(rows.last().testedUtcMs, 300);
}

void tst_HistoryStore::newerSchemaIsLeftUntouched()
{
    {
        OPEN_FRESH(store);
        QVERIFY(store.insertRecord(makeRecord(1, QStringLiteral("F1"), QStringLiteral("c"), 1)));
        QSqlQuery query(store.database());
        query.prepare(QStringLiteral("INSERT INTO schema_version (version) VALUES (?)"));
        // Marks the database with a version one above any this code knows.
        query.addBindValue(HistorySchema::latestVersion() + 1);
        QVERIFY(query.exec());
    }
    HistoryStore again(QStringLiteral("again"));
    // Opening a database from a newer version reports FromFuture and leaves the store closed.
    QCOMPARE(again.open(m_setting, m_path, nullptr), HistoryStore::OpenResult::FromFuture);
    QVERIFY(!again.isOpen());
    // Still there, still at the newer version.
    QSqlDatabase raw = QSqlDatabase::addDatabase(m_setting.driver, QStringLiteral("raw"));
    // The SQLite file path, or the server database name when there is no path.
    raw.setDatabaseName(m_path.isEmpty() ? m_setting.database : m_path);
    raw.setHostName(m_setting.host);
    raw.setPort(m_setting.port);
    raw.setUserName(m_setting.user);
    QVERIFY(raw.open());
    // The version row written above is still the newest, so the failed open changed nothing.
    QCOMPARE(HistorySchema::currentVersion(raw), HistorySchema::latestVersion() + 1);
    QSqlQuery count(raw);
    QVERIFY(count.exec(QStringLiteral("SELECT COUNT(*) FROM test_record")) && count.next());
    // The one stored test is still there.
    QCOMPARE(count.value(0).toInt(), 1);
    // The query and the handle are released before removeDatabase, which needs no copies of the
    // connection left in use.
    count = QSqlQuery();
    raw.close();
    raw = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("raw"));
}

void tst_HistoryStore::reopeningMigratesNothingTwice()
{
    {
        OPEN_FRESH(store);
        QVERIFY(store.insertRecord(makeRecord(2, QStringLiteral("M1"), QStringLiteral("c"), 1)));
    }
    HistoryStore again(QStringLiteral("again"));
    QString error;
    QCOMPARE(again.open(m_setting, m_path, &error), HistoryStore::OpenResult::Ready);
    QCOMPARE(again.recordCount(), 1);
    QSqlQuery versions(again.database());
    QVERIFY(versions.exec(QStringLiteral("SELECT COUNT(*) FROM schema_version")) && versions.next());
    // Versions after a reopen equal latestVersion, so the second open added no version rows.
    QCOMPARE(versions.value(0).toInt(), HistorySchema::latestVersion());
}

void tst_HistoryStore::vehicleSeriesIsItsKeptTestsInTimeOrder()
{
    OPEN_FRESH(store);
    const QString vehicle = QString::fromUtf8("\u4EACA5K308");
    // Milliseconds in a day.
    constexpr std::int64_t day = 86400000;
    QList<HistoryRecord> expected;
    // Kept out of time order, among vehicles whose registration holds this one's or differs in case.
    for (int seed = 0; seed < 30; ++seed) {
        // seed * 7 % 30 visits every day from 0 to 29 exactly once, out of order, because 7 and 30
        // share no factor: seeds 0, 1, 2, 3 give days 0, 7, 14, 21.
        const std::int64_t time = 1700000000000 + (seed * 7 % 30) * day;
        const HistoryRecord own = makeRecord(seed, vehicle, QStringLiteral("own %1").arg(seed), time);
        QVERIFY2(store.insertRecord(own), qPrintable(store.lastError()));
        expected << own;
        // A registration that contains this one and is longer must not join the series.
        QVERIFY(store.insertRecord(
            makeRecord(seed + 100, vehicle + QLatin1Char('1'), QStringLiteral("o"), time)));
        // The same registration in another letter case, one millisecond later, must not join
        // either.
        QVERIFY(store.insertRecord(
            makeRecord(seed + 200, QString::fromUtf8("\u4EACa5K308"), QStringLiteral("o"), time + 1)));
    }
    // Two tests within one millisecond still come in one order.
    const HistoryRecord twin = makeRecord(77, vehicle, QStringLiteral("twin"), expected.first().testedUtcMs);
    QVERIFY(store.insertRecord(twin));
    expected << twin;
    // Time order, with equal times ordered by key text without braces; the store must break the
    // twin's tie the same way.
    std::sort(expected.begin(), expected.end(), [](const HistoryRecord &a, const HistoryRecord &b) {
        return a.testedUtcMs != b.testedUtcMs
                   ? a.testedUtcMs < b.testedUtcMs
                   : a.key.toString(QUuid::WithoutBraces) < b.key.toString(QUuid::WithoutBraces);
    });

    bool ok = false;
    const QList<HistoryRecord> series = store.vehicleTests(vehicle, &ok);
    QVERIFY2(ok, qPrintable(store.lastError()));
    QCOMPARE(series.size(), expected.size());
    for (qsizetype i = 0; i < series.size(); ++i) {
        QCOMPARE(series[i].key, expected[i].key);
        QCOMPARE(series[i].testedUtcMs, expected[i].testedUtcMs);
        QCOMPARE(series[i].utcOffsetSeconds, expected[i].utcOffsetSeconds);
        QCOMPARE(series[i].customer, expected[i].customer);
        QCOMPARE(series[i].batteryModel, expected[i].batteryModel);
        QVERIFY(std::memcmp(&series[i].record, &expected[i].record, sizeof(TestRecord)) == 0);
    }
    // A part of the registration finds nothing, and that empty result still counts as a successful
    // query.
    QVERIFY(store.vehicleTests(QStringLiteral("A5K308"), &ok).isEmpty());
    QVERIFY(ok);
}

// Visits that show each rule of the change column and of the follow-up list (threshold 10).
void tst_HistoryStore::changeAndFollowUpOnVisits()
{
    OPEN_FRESH(store);
    struct Visit
    {
        const char *registration;
        const char *model;
        // A value of -1 marks a visit whose battery was not read.
        int percent; // -1: battery not read
        bool attention;
        int day;
    };
    const Visit visits[] = {
        {"FALL", "A", 90, false, 1},   {"FALL", "A", 70, false, 5},   // fell 20: listed
        {"EDGE", "A", 80, false, 1},   {"EDGE", "A", 70, false, 6},   // fell exactly 10: not listed
        {"ATTN", "A", 90, true, 7},                                   // attention: listed
        {"MENDED", "A", 90, true, 2},  {"MENDED", "A", 88, false, 8}, // only the latest counts
        {"NEWBAT", "A", 90, false, 2}, {"NEWBAT", "B", 50, false, 9}, // another battery: no change
        {"BACK", "A", 90, false, 1},   {"BACK", "B", 85, false, 3},   {"BACK", "A", 75, false, 10},
        {"NOVAL", "A", 90, false, 3},  {"NOVAL", "A", -1, false, 11}, // no battery values: no change
        {"", "A", 30, true, 12},                                      // no registration: no vehicle
    };
    // Base time; each visit's day is added to it in milliseconds.
    const std::int64_t start = 1750000000000;
    QHash<QString, QUuid> latest;
    // Each registration's visits are listed in day order, so the last key stored for a
    // registration is the key of its latest visit. The visit without a registration is stored
    // under the empty string.
    for (const Visit &visit : visits) {
        const HistoryRecord record = makeVisit(
            QString::fromLatin1(visit.registration), QString::fromLatin1(visit.model), visit.percent,
            visit.attention, start + visit.day * 86400000LL, QStringLiteral("of ") + visit.registration);
        QVERIFY2(store.insertRecord(record), qPrintable(store.lastError()));
        latest.insert(QString::fromLatin1(visit.registration), record.key);
    }

    // The change of each vehicle's latest test against the previous one of the same battery model.
    const QHash<QString, std::optional<int>> expectedChange = {
        {QStringLiteral("FALL"), -20},  {QStringLiteral("EDGE"), -10},
        {QStringLiteral("ATTN"), {}},   {QStringLiteral("MENDED"), -2},
        {QStringLiteral("NEWBAT"), {}}, {QStringLiteral("BACK"), -15},
        {QStringLiteral("NOVAL"), {}},  {QString(), {}},
    };
    bool ok = false;
    // An empty filter returns all 15 visits.
    const QList<HistoryRow> rows = store.search(HistoryFilter{}, std::nullopt, 100, &ok);
    QVERIFY2(ok, qPrintable(store.lastError()));
    QCOMPARE(rows.size(), qsizetype(std::size(visits)));
    for (const HistoryRow &row : rows) {
        // Only each vehicle's latest row is checked against the table.
        if (latest.value(row.registration) != row.key)
            continue;
        const std::optional<int> wanted = expectedChange.value(row.registration);
        QVERIFY2(row.change.has_value() == wanted.has_value(), qPrintable(row.registration));
        if (wanted) {
            // The fixture's rating and resistance follow its percentage: 3 and -5 per point.
            QCOMPARE(row.change->percent, *wanted);
            QCOMPARE(row.change->rating, 3 * *wanted);
            QCOMPARE(row.change->resistance, -5 * *wanted);
        }
        // The list and the trend read the same change.
        if (!row.registration.isEmpty())
            QCOMPARE(HistoryTrend::changes(store.vehicleTests(row.registration)).last(), row.change);
    }

    // Threshold 10, giving BACK (fell 15), ATTN (marked for attention) and FALL (fell 20), newest
    // first at days 10, 7 and 5. EDGE fell exactly 10 and is left out, so the fall must exceed the
    // threshold. MENDED's latest visit needs no attention and the row without a registration is no
    // vehicle, so neither is listed.
    HistoryFilter followUp;
    followUp.followUp = true;
    followUp.followUpPercentDrop = 10;
    // Lists each found row as registration/customer.
    const auto listed = [&store](const HistoryFilter &filter) {
        QStringList registrations;
        for (const HistoryRow &row : store.search(filter, std::nullopt, 100))
            registrations << row.registration + QLatin1Char('/') + row.customer;
        return registrations;
    };
    const QStringList wanted = {QStringLiteral("BACK/of BACK"), QStringLiteral("ATTN/of ATTN"),
                                QStringLiteral("FALL/of FALL")};
    QCOMPARE(listed(followUp), wanted);
    // The count agrees with the list.
    QCOMPARE(store.matchCount(followUp), wanted.size());
    // The export streams the same list.
    QStringList exported;
    // Every callback returns true; the records must come in the same order as the search.
    QVERIFY(store.forEachRecord(followUp, [&exported](const HistoryRecord &record) {
        exported << TestRecordRules::registrationText(record.record.registrationNoInfo) + QLatin1Char('/') +
                        record.customer;
        return true;
    }));
    QCOMPARE(exported, wanted);
    // Page by page, newest first, as the window reads it.
    const QList<HistoryRow> first = store.search(followUp, std::nullopt, 2);
    QCOMPARE(first.size(), 2);
    const QList<HistoryRow> second = store.search(followUp, first.last(), 2);
    QCOMPARE(second.size(), 1);
    QCOMPARE(second.first().registration, QStringLiteral("FALL"));
    // A lower threshold takes in the fall of exactly 10.
    followUp.followUpPercentDrop = 9;
    QCOMPARE(listed(followUp), QStringList({QStringLiteral("BACK/of BACK"), QStringLiteral("ATTN/of ATTN"),
                                            QStringLiteral("EDGE/of EDGE"), QStringLiteral("FALL/of FALL")}));
}

// A main without a GUI application; the moc include is needed because the Q_OBJECT class is
// declared in this source file.
QTEST_GUILESS_MAIN(tst_HistoryStore)
#include "tst_HistoryStore.moc"
