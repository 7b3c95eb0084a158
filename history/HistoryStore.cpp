/*
 * Reads and writes the test history, either in an SQLite file or on a PostgreSQL server, through
 * one named Qt SQL connection. open() connects, checks the file and migrates the schema; after
 * that the insert, event, search, export and outbox methods run their statements on that
 * connection. On a server every statement runs inside a Call, which arms a deadline on the
 * connection's socket; a call whose deadline passed counts as failed even if its statement
 * finished. fail() records the last error text and flags a damaged SQLite file. Records travel
 * through the outbox as JSON keyed by column name, so recordValues, recordColumns and
 * recordFromValues must keep one 36-column order.
 */
#include "HistoryStore.h"

#include <libpq-fe.h>

#include <QFile>
#include <QFileInfo>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include "FilePlatform.h"
#include "HistoryDeadline.h"
#include "HistorySchema.h"
#include "HistoryTrend.h"

namespace {

// SQLite creates its file readable only by its maker's group (its journal files copy that mode).
// In a folder whose group lets others write, as the installed tree's Data/ shared by the operators,
// the history is theirs too: the file gets the group's write permission.
void shareWithFolderGroup(const QString &path)
{
    // The folder's group write bit decides. A missing file, or one that is already group-writable,
    // is left alone, so repeated opens change nothing.
    const QFileInfo folder(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!folder.permission(QFileDevice::WriteGroup) || !file.exists() ||
        file.permissions().testFlag(QFileDevice::WriteGroup))
        return;
    // Only adds bits; a failure to set them is not reported.
    file.setPermissions(file.permissions() | QFileDevice::ReadGroup | QFileDevice::WriteGroup);
}

// SQLite's result codes for a file that is not a database or is damaged.
constexpr int sqliteCorrupt = 11;
constexpr int sqliteNotADatabase = 26;

bool isDamageCode(const QSqlError &error)
{
    // nativeErrorCode is text, and a non-numeric code reads as 0, so it never counts as damage.
    const int code = error.nativeErrorCode().toInt() & 0xff; // extended codes keep the primary one below
    return code == sqliteCorrupt || code == sqliteNotADatabase;
}

// The column a list is sorted by. Names come from this fixed table, never from the caller's text.
QString sortColumnOf(const HistoryFilter &filter)
{
    // Indexed by HistoryFilter::Column's value, so the order must follow that enum. A value
    // outside 0..5 falls back to the time column, so only these names ever reach the SQL.
    static const char *const sortColumns[] = {"tested_utc_ms", "registration",   "customer",
                                              "battery_model", "overall_result", "workstation"};
    const int column = static_cast<int>(filter.sortColumn);
    return QString::fromLatin1(sortColumns[column >= 0 && column < 6 ? column : 0]);
}

// The column order here must match recordValues and recordFromValues position by position.
// recordColumnCount is the number of names.
constexpr char recordColumns[] =
    "record_key, workstation, tested_utc_ms, utc_offset_s, port_name, customer, battery_model,"
    " registration, registration_hex, search_text, overall_result, date_year, date_month, date_day,"
    " capacity, battery_status, battery_voltage, battery_rating, battery_rating_standard,"
    " battery_resistance, battery_percent, grounding_status, grounding_resistance, starter_status,"
    " starter_extra, starter_cranking_voltage, charging3k_status, charging3k_high, charging3k_low,"
    " charging2k_status, charging2k_high, charging2k_low, avg2k_status, avg2k_voltage,"
    " query_outcome, missing_results";
constexpr int recordColumnCount = 36;
// Outbox entries queued before the query's outcome was kept have the first 34 values only.
constexpr int recordColumnCountWithoutOutcome = 34;

// The list row's nine columns. search reads them by position 0..8 and reads the battery columns
// right after them.
constexpr char rowColumns[] = "record_key, tested_utc_ms, utc_offset_s, registration, customer, "
                              "battery_model, overall_result, workstation, missing_results";
constexpr int rowColumnCount = 9;
// What the change since the last visit is worked out from, of a row and of its previous test.
constexpr char batteryColumns[] = "battery_status, battery_percent, battery_resistance, battery_rating";

// A test with battery status 0 has no battery values (ReportRules::valuesMissing).
constexpr char hasBatteryValues[] = "battery_status <> 0";

// `column` of the test before `of`'s row of the same vehicle and battery model that had battery
// values; the vehicle index finds it without a walk.
QString previousTestSql(const QString &column, const QString &of)
{
    // Ties on time are broken by record_key: of two tests in the same millisecond, the one with
    // the smaller key counts as earlier, and a row never finds itself. %3 keeps only tests that
    // have battery values.
    return QStringLiteral(
               "SELECT earlier.%1 FROM test_record earlier WHERE earlier.registration = %2.registration"
               " AND earlier.battery_model = %2.battery_model AND earlier.%3"
               " AND earlier.tested_utc_ms <= %2.tested_utc_ms"
               " AND (earlier.tested_utc_ms < %2.tested_utc_ms OR earlier.record_key < %2.record_key)"
               " ORDER BY earlier.tested_utc_ms DESC, earlier.record_key DESC LIMIT 1")
        .arg(column, of, QLatin1String(hasBatteryValues));
}

// The percentage as the report shows it: the stored 16 bits read unsigned.
QString shownPercentSql(const QString &expression)
{
    // Example: a stored -100 reads as -100 + 65536 = 65436, while a stored 80 stays 80.
    return QStringLiteral("(CASE WHEN (%1) < 0 THEN (%1) + 65536 ELSE (%1) END)").arg(expression);
}

// Rebuilds only the four battery values that HistoryTrend compares. The other fields keep
// makeBatteryResult's defaults, and each value is narrowed to the struct's 16-bit field.
BatteryResult batteryFromValues(const QVariant &status, const QVariant &percent, const QVariant &resistance,
                                const QVariant &rating)
{
    BatteryResult battery = makeBatteryResult();
    battery.status = static_cast<std::int16_t>(status.toLongLong());
    battery.percent = static_cast<std::int16_t>(percent.toLongLong());
    battery.resistance = static_cast<std::uint16_t>(resistance.toLongLong());
    battery.measuredRating = static_cast<std::uint16_t>(rating.toLongLong());
    return battery;
}

// Qt SQL binds a null QString as SQL NULL; an absent text is stored as an empty one.
QString text(const QString &value)
{
    return value.isNull() ? QStringLiteral("") : value;
}

QString keyText(const QUuid &key)
{
    return key.toString(QUuid::WithoutBraces);
}

// The values in recordColumns order. The display registration, the search text and the overall
// verdict are derived here from the record, so the stored columns always agree with the record's
// own values.
QList<QVariant> recordValues(const HistoryRecord &history)
{
    const TestRecord &r = history.record;
    const QString registration = TestRecordRules::registrationText(r.registrationNoInfo);
    return {keyText(history.key),
            text(history.workstation),
            static_cast<qlonglong>(history.testedUtcMs),
            history.utcOffsetSeconds,
            text(history.portName),
            text(history.customer),
            text(history.batteryModel),
            text(registration),
            text(HistoryRules::registrationHex(r.registrationNoInfo)),
            HistoryRules::searchText(registration, history.customer),
            static_cast<int>(ReportRules::overallFinding(r)),
            r.testDate.year,
            r.testDate.month,
            r.testDate.day,
            r.capacityInfo.capacity,
            r.battery.status,
            r.battery.voltage,
            r.battery.measuredRating,
            r.battery.ratingStandard,
            r.battery.resistance,
            r.battery.percent,
            r.grounding.status,
            r.grounding.resistance,
            r.starter.status,
            r.starter.extraValue,
            r.starter.crankingVoltage,
            r.charging3K.status,
            r.charging3K.highVoltage,
            r.charging3K.lowVoltage,
            r.charging2K.status,
            r.charging2K.highVoltage,
            r.charging2K.lowVoltage,
            r.avg2K.status,
            r.avg2K.voltage,
            history.queryOutcome,
            history.missingResults};
}

template <typename T> T as(const QVariant &value)
{
    // Goes through a 64-bit integer so that a stored value is cut to T's bits the way the record's
    // fields hold it. A null or missing value reads as 0.
    return static_cast<T>(value.toLongLong());
}

// Reads values in recordColumns order, with either 36 values or the first 34 from older outbox
// entries. The record's registration is rebuilt from the hex column (8), not from the display text
// (7).
HistoryRecord recordFromValues(const QList<QVariant> &v)
{
    HistoryRecord history;
    history.key = QUuid::fromString(v[0].toString());
    history.workstation = v[1].toString();
    history.testedUtcMs = v[2].toLongLong();
    history.utcOffsetSeconds = v[3].toInt();
    history.portName = v[4].toString();
    history.customer = v[5].toString();
    history.batteryModel = v[6].toString();
    // 7 (display text), 9 (search text) and 10 (verdict) are derived from the values.
    TestRecord &r = history.record;
    r.registrationNoInfo = HistoryRules::registrationFromHex(v[8].toString());
    // Each part starts from its make default, and only the stored fields are then overwritten;
    // every other field keeps its default.
    r.testDate = makeTestDate();
    r.testDate.year = as<std::uint16_t>(v[11]);
    r.testDate.month = as<std::int16_t>(v[12]);
    r.testDate.day = as<std::int16_t>(v[13]);
    r.capacityInfo = makeCapacityInfo();
    r.capacityInfo.capacity = as<std::uint16_t>(v[14]);
    r.battery = makeBatteryResult();
    r.battery.status = as<std::int16_t>(v[15]);
    r.battery.voltage = as<std::uint16_t>(v[16]);
    r.battery.measuredRating = as<std::uint16_t>(v[17]);
    r.battery.ratingStandard = as<std::int16_t>(v[18]);
    r.battery.resistance = as<std::uint16_t>(v[19]);
    r.battery.percent = as<std::int16_t>(v[20]);
    r.grounding = makeGroundingResult();
    r.grounding.status = as<std::int16_t>(v[21]);
    r.grounding.resistance = as<std::uint16_t>(v[22]);
    r.starter = makeStarterResult();
    r.starter.status = as<std::int16_t>(v[23]);
    r.starter.extraValue = as<std::uint16_t>(v[24]);
    r.starter.crankingVoltage = as<std::uint16_t>(v[25]);
    r.charging3K = makeCharging3KResult();
    r.charging3K.status = as<std::int16_t>(v[26]);
    r.charging3K.highVoltage = as<std::uint16_t>(v[27]);
    r.charging3K.lowVoltage = as<std::uint16_t>(v[28]);
    r.charging2K = makeCharging2KResult();
    r.charging2K.status = as<std::int16_t>(v[29]);
    r.charging2K.highVoltage = as<std::uint16_t>(v[30]);
    r.charging2K.lowVoltage = as<std::uint16_t>(v[31]);
    r.avg2K = makeAvg2KResult();
    r.avg2K.status = as<std::int16_t>(v[32]);
    r.avg2K.voltage = as<std::uint16_t>(v[33]);
    // An entry with only 34 values keeps HistoryRecord's default query outcome and missing
    // results.
    if (v.size() > recordColumnCountWithoutOutcome) {
        history.queryOutcome = v[34].toInt();
        history.missingResults = v[35].toInt();
    }
    return history;
}

// The names of recordColumns, in their order.
const QStringList &recordColumnNames()
{
    // Built once, on first use, from the same literal the SQL statements use, so the names and the
    // statements cannot drift apart.
    static const QStringList names = [] {
        QStringList list;
        for (const QString &name : QString::fromLatin1(recordColumns).split(QLatin1Char(',')))
            list.append(name.trimmed());
        return list;
    }();
    return names;
}

// Outbox and spill payloads: the table's values keyed by column name, as JSON, so that an entry
// written before a migration that adds or reorders columns is still read after it.
QByteArray encodeRecord(const HistoryRecord &record)
{
    QJsonObject values;
    const QList<QVariant> row = recordValues(record);
    // recordValues and recordColumnNames share one order, so value i is stored under name i.
    for (qsizetype i = 0; i < row.size(); ++i)
        values.insert(recordColumnNames().at(i), QJsonValue::fromVariant(row.at(i)));
    return QJsonDocument(QJsonObject{{QStringLiteral("record"), values}}).toJson(QJsonDocument::Compact);
}

// The values of a payload in today's column order: by name (a column it lacks reads as 0 or empty),
// or, for entries queued before payloads were keyed, by position. Nothing when it names no test.
std::optional<QList<QVariant>> recordPayloadValues(const QJsonValue &payload)
{
    QList<QVariant> values;
    // Array form: accepted only with exactly 36 or 34 values; any other length makes the entry
    // unreadable.
    if (payload.isArray()) {
        for (const QJsonValue &value : payload.toArray())
            values.append(value.toVariant());
        if (values.size() != recordColumnCount && values.size() != recordColumnCountWithoutOutcome)
            return std::nullopt;
        return values;
    }
    const QJsonObject object = payload.toObject();
    // An object without record_key names no test. A later column that is absent reads as an
    // invalid QVariant, which the as<> casts turn into 0 and toString turns into empty text.
    if (!object.contains(recordColumnNames().first()))
        return std::nullopt;
    for (const QString &name : recordColumnNames())
        values.append(object.value(name).toVariant());
    return values;
}

// The event's own key travels in the payload, so replaying the entry hits ON CONFLICT (event_key)
// instead of adding a second event. Customer and battery model ride along for a HeaderChanged
// event.
QByteArray encodeEvent(const HistoryEvent &event, const QUuid &eventKey)
{
    const QJsonObject object{{QStringLiteral("event"), keyText(eventKey)},
                             {QStringLiteral("record"), keyText(event.key)},
                             {QStringLiteral("kind"), static_cast<int>(event.kind)},
                             {QStringLiteral("time"), static_cast<qint64>(event.utcMs)},
                             {QStringLiteral("document"), event.documentPath},
                             {QStringLiteral("picture"), event.picturePath},
                             {QStringLiteral("outcome"), event.outcome},
                             {QStringLiteral("customer"), event.customer},
                             {QStringLiteral("batteryModel"), event.batteryModel}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

// One bounded call on a server connection: the store's deadline is armed for its whole length
// (prepare, execute and the rows read back), so a call never waits longer than the bound.
class HistoryStore::Call final
{
public:
    // First clears the previous call's timeout flag and prepare error. Only an open server
    // connection gets the deadline armed, so SQLite calls never time out here.
    explicit Call(HistoryStore &store) : m_store(store)
    {
        m_store.m_timedOut = false;
        m_store.m_prepareError = QSqlError();
        if (m_store.m_server && m_store.isOpen()) {
            m_store.deadline().arm(m_store.serverSocket(), m_store.m_statementTimeoutMs);
            m_armed = true;
        }
    }
    ~Call() { expired(); }
    Q_DISABLE_COPY_MOVE(Call)

    // True when the deadline passed during the call: its outcome does not count.
    bool expired()
    {
        // Disarms at most once, because the destructor calls this again after done() has already
        // run. disarm() returning true means the bound passed.
        if (m_armed) {
            m_armed = false;
            if (m_store.deadline().disarm()) {
                m_store.m_timedOut = true;
                m_store.m_lastError = QStringLiteral("no answer from the server within %1 ms")
                                          .arg(m_store.m_statementTimeoutMs);
            }
        }
        // Stays true until the next Call resets it, so a later check in the same method still sees
        // the timeout.
        return m_store.m_timedOut;
    }
    // The deadline is checked before the statement's own result: a statement that succeeded after
    // the bound still counts as failed.
    bool done(bool ok) { return !expired() && ok; }

private:
    HistoryStore &m_store;
    bool m_armed = false;
};

HistoryStore::HistoryStore(const QString &connectionName) : m_connectionName(connectionName) {}

HistoryStore::~HistoryStore()
{
    close();
}

HistoryStore::OpenResult HistoryStore::open(const HistorySetting &setting, const QString &path,
                                            QString *error, int connectTimeoutSeconds)
{
    // Any previous connection is removed first, so the same connection name can be added again.
    close();
    m_server = setting.isServer();
    m_damaged = false;
    m_timedOut = false;
    QString text;
    const OpenResult result = connectAndMigrate(setting, path, connectTimeoutSeconds, &text);
    if (result != OpenResult::Ready) {
        // After the attempt's handles are gone, so that the connection can be removed cleanly.
        close();
    }
    m_lastError = text;
    if (error)
        *error = text;
    return result;
}

HistoryStore::OpenResult HistoryStore::connectAndMigrate(const HistorySetting &setting, const QString &path,
                                                         int connectTimeoutSeconds, QString *error)
{
    // An invalid database here means the driver plugin is not available. The name is free because
    // open() has just closed any earlier connection.
    QSqlDatabase database = QSqlDatabase::addDatabase(setting.driver, m_connectionName);
    if (!database.isValid()) {
        *error = QStringLiteral("driver %1 not available").arg(setting.driver);
        return OpenResult::NoDriver;
    }
    // The options must be set before open(). qMax turns a zero or negative connect timeout into 1
    // second, because libpq reads a connect_timeout of 0 as waiting without limit.
    // tcp_user_timeout takes the statement bound in milliseconds.
    if (m_server) {
        database.setHostName(setting.host);
        database.setPort(setting.port);
        database.setDatabaseName(setting.database);
        database.setUserName(setting.user);
        // Bounded waits: a server that accepts and never answers must not hold this thread. The
        // connection attempt has connect_timeout; a link that stops carrying data is closed by the
        // kernel (unacknowledged data: tcp_user_timeout; an idle link: keepalives); every call after
        // it has a deadline of its own (Call).
        database.setConnectOptions(
            QStringLiteral("connect_timeout=%1;keepalives=1;keepalives_idle=5;keepalives_interval=2;"
                           "keepalives_count=2;tcp_user_timeout=%2")
                .arg(qMax(1, connectTimeoutSeconds))
                .arg(m_statementTimeoutMs));
    } else {
        database.setDatabaseName(path);
        // The busy timeout makes SQLite wait up to sqliteBusyTimeoutMs for another program's lock
        // instead of failing at once.
        database.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(sqliteBusyTimeoutMs));
    }
    if (!database.open()) {
        *error = database.lastError().text();
        // A server that cannot be opened counts as unreachable; a local file that cannot be opened
        // is a plain failure.
        return m_server ? OpenResult::Unreachable : OpenResult::Failed;
    }
    if (!m_server) {
        // Runs right after opening, so a file the driver has just created gets the group's write
        // permission before anything is written to it.
        shareWithFolderGroup(path);
        // The first read of the file tells whether it is a database at all. In WAL mode NORMAL
        // survives a crash of the program; only a power cut can cost the last commits.
        QSqlQuery pragma(database);
        for (const char *statement : {"PRAGMA journal_mode=WAL", "PRAGMA foreign_keys=ON",
                                      "PRAGMA synchronous=NORMAL", "SELECT COUNT(*) FROM sqlite_master"}) {
            if (!pragma.exec(QString::fromLatin1(statement))) {
                const int code = pragma.lastError().nativeErrorCode().toInt();
                *error = pragma.lastError().text();
                // The full native code is compared here, without masking it to 8 bits. Codes 26
                // and 11 are reported as NotDatabase; any other error is reported as Failed.
                return code == sqliteNotADatabase || code == sqliteCorrupt ? OpenResult::NotDatabase
                                                                           : OpenResult::Failed;
            }
        }
    }
    // Only when m_quickCheck is set, since quick_check reads the whole file and its cost grows
    // with the history.
    if (!m_server && m_quickCheck) {
        // Damage past the first page is found here, not by the first test that lands on it.
        QSqlQuery check(database);
        if (!check.exec(QStringLiteral("PRAGMA quick_check"))) {
            *error = check.lastError().text();
            return isDamageCode(check.lastError()) ? OpenResult::NotDatabase : OpenResult::Failed;
        }
        QStringList problems;
        // quick_check returns the single row "ok" when the file is sound, and otherwise one row
        // per problem. Example: three problem rows give "quick_check: <first row> (3 problem(s))".
        while (check.next()) {
            const QString line = check.value(0).toString();
            if (line != QLatin1String("ok"))
                problems << line;
        }
        if (!problems.isEmpty()) {
            *error =
                QStringLiteral("quick_check: %1 (%2 problem(s))").arg(problems.first()).arg(problems.size());
            return OpenResult::NotDatabase;
        }
    }
    // A server migration may take long (an index over many tests), so it has a longer bound of its
    // own; the calls after it have the statement bound, on the server (statement_timeout,
    // lock_timeout) and here.
    constexpr int migrationTimeoutMs = 60000;
    // Armed by hand instead of through a Call because this needs the longer migration bound. The
    // results of the SET statements are not checked, because the deadline still bounds the wait.
    if (m_server) {
        deadline().arm(serverSocket(), migrationTimeoutMs);
        QSqlQuery set(database);
        set.exec(QStringLiteral("SET statement_timeout = %1").arg(migrationTimeoutMs));
        set.exec(QStringLiteral("SET lock_timeout = %1").arg(migrationTimeoutMs));
    }
    // Runs for both kinds of store. Its error text goes straight to the caller.
    HistorySchema::Outcome migrated = HistorySchema::migrate(database, error);
    if (m_server) {
        QSqlQuery set(database);
        const bool bounded =
            set.exec(QStringLiteral("SET statement_timeout = %1").arg(m_statementTimeoutMs)) &&
            set.exec(QStringLiteral("SET lock_timeout = %1").arg(lockTimeoutMs));
        // disarm() ends the migration bound. If the bound had passed, the open counts as
        // unreachable whatever migrate returned.
        if (deadline().disarm()) {
            *error = QStringLiteral("no answer from the server within %1 ms").arg(migrationTimeoutMs);
            return OpenResult::Unreachable;
        }
        // A SET failure is reported only after a Ready migration; a failed or newer schema keeps
        // its own outcome and error.
        if (!bounded && migrated == HistorySchema::Outcome::Ready) {
            *error = set.lastError().text();
            return OpenResult::Unreachable;
        }
    }
    switch (migrated) {
    case HistorySchema::Outcome::Ready:
        // The trigram search table is looked for only in SQLite; fewMatchesInTrigramIndex relies
        // on this flag.
        m_trigramIndex = !m_server && database.tables().contains(QStringLiteral("test_record_search"));
        if (!m_server) {
            m_path = path;
            // The file's device and inode are remembered so that isSameFile can tell whether the
            // file was deleted or replaced while the connection was open.
            fileIdentity(path, &m_fileDevice, &m_fileInode);
        }
        return OpenResult::Ready;
    case HistorySchema::Outcome::FromFuture:
        *error = QStringLiteral("schema version newer than %1").arg(HistorySchema::latestVersion());
        return OpenResult::FromFuture;
    case HistorySchema::Outcome::Failed:
        break;
    }
    // On SQLite, a failed migration whose text names damage is reported like a file that is not a
    // database; on a server it is a plain failure.
    const bool damaged = !m_server && (error->contains(QStringLiteral("malformed")) ||
                                       error->contains(QStringLiteral("not a database")));
    return damaged ? OpenResult::NotDatabase : OpenResult::Failed;
}

void HistoryStore::close()
{
    // Nothing to do when no connection of this name exists, as before the first open.
    if (!QSqlDatabase::contains(m_connectionName))
        return;
    {
        // The handle is scoped so that it is released before removeDatabase, which Qt warns about
        // while a copy is still alive.
        QSqlDatabase database = QSqlDatabase::database(m_connectionName, false);
        database.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

bool HistoryStore::setBusyTimeoutMs(int milliseconds)
{
    // Only SQLite has a busy timeout, so this returns false for a server or for a closed store.
    if (m_server || !isOpen())
        return false;
    QSqlQuery query(database());
    return query.exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(milliseconds));
}

bool HistoryStore::isOpen() const
{
    return QSqlDatabase::contains(m_connectionName) && database().isOpen();
}

QSqlDatabase HistoryStore::database() const
{
    // open=false: asking for the connection never reopens a closed one.
    return QSqlDatabase::database(m_connectionName, false);
}

bool HistoryStore::fail(const QSqlQuery &query)
{
    // A statement that could not be prepared (a lock that timed out while the server planned it)
    // is then executed unprepared, and that error would hide the first one.
    const QSqlError error = m_prepareError.isValid() ? m_prepareError : query.lastError();
    m_prepareError = QSqlError();
    m_lastError = error.text();
    // Only SQLite damage codes set m_damaged; open() clears it.
    if (!m_server && isDamageCode(error))
        m_damaged = true;
    // Always returns false, so `exec() || fail(query)` is false on failure and records the error
    // as it goes.
    return false;
}

// A failed prepare is kept in m_prepareError, but the values are still bound and exec still runs;
// fail() then reports the prepare error first.
void HistoryStore::prepare(QSqlQuery &query, const QString &sql, const QList<QVariant> &values)
{
    m_prepareError = QSqlError();
    if (!query.prepare(sql))
        m_prepareError = query.lastError();
    for (const QVariant &value : values)
        query.addBindValue(value);
}

// An external deadline is used when one is set. Otherwise one is created on first use and owned by
// the store.
HistoryDeadline &HistoryStore::deadline()
{
    if (m_externalDeadline)
        return *m_externalDeadline;
    if (!m_ownDeadline)
        m_ownDeadline = std::make_unique<HistoryDeadline>();
    return *m_ownDeadline;
}

// Returns -1 for SQLite, for a missing handle or for a null libpq connection; otherwise it returns
// the socket that libpq reports.
int HistoryStore::serverSocket() const
{
    const QVariant handle = database().driver()->handle();
    // Qt names the type by libpq's struct tag (pg_conn*); older versions by its typedef.
    if (!handle.isValid() ||
        (qstrcmp(handle.typeName(), "pg_conn*") != 0 && qstrcmp(handle.typeName(), "PGconn*") != 0))
        return -1;
    PGconn *connection = *static_cast<PGconn *const *>(handle.data());
    return connection ? PQsocket(connection) : -1;
}

bool HistoryStore::isSameFile() const
{
    quint64 device = 0;
    quint64 inode = 0;
    // False for a server, or when the path no longer exists. A file recreated at the same path has
    // a new inode, so it also gives false.
    return !m_server && fileIdentity(m_path, &device, &inode) && device == m_fileDevice &&
           inode == m_fileInode;
}

bool HistoryStore::insertRecord(const HistoryRecord &record)
{
    Call call(*this);
    QSqlQuery query(database());
    QString placeholders;
    // Builds "?, ?, …" with one placeholder per column, 36 in all.
    for (int i = 0; i < recordColumnCount; ++i)
        placeholders += i == 0 ? QStringLiteral("?") : QStringLiteral(", ?");
    // The key makes a second delivery of the same test harmless.
    prepare(query,
            QStringLiteral("INSERT INTO test_record (%1) VALUES (%2) ON CONFLICT (record_key) DO NOTHING")
                .arg(QLatin1String(recordColumns), placeholders),
            recordValues(record));
    // DO NOTHING is not an error, so inserting a key that already exists still counts as done.
    return call.done(query.exec() || fail(query));
}

bool HistoryStore::appendEvent(const HistoryEvent &event)
{
    return appendEvent(event, QUuid::createUuid());
}

bool HistoryStore::appendEvent(const HistoryEvent &event, const QUuid &eventKey)
{
    // A new header changes the test's own columns, which the list, the search and the CSV show; a
    // second delivery writes the same values again.
    if (event.kind == HistoryEventKind::HeaderChanged && !updateHeader(event))
        return false;
    Call call(*this);
    QSqlQuery query(database());
    // The CASTs give each bound value in the SELECT list an explicit type. WHERE EXISTS writes
    // nothing for a test that is not stored, and that still succeeds.
    prepare(
        query,
        QStringLiteral(
            "INSERT INTO test_event (event_key, record_key, event_utc_ms, kind, document_path, picture_path, "
            "outcome, event_order)"
            " SELECT CAST(? AS VARCHAR(36)), CAST(? AS VARCHAR(36)), CAST(? AS BIGINT), CAST(? AS SMALLINT),"
            " CAST(? AS TEXT), CAST(? AS TEXT), CAST(? AS TEXT),"
            // Events reach a store in the order they were made (the outbox replays in its own order), so
            // the next number per test is the order of making, whatever the clock's resolution.
            " (SELECT COALESCE(MAX(event_order), 0) + 1 FROM test_event WHERE record_key = ?)"
            " WHERE EXISTS (SELECT 1 FROM test_record WHERE record_key = ?)"
            " ON CONFLICT (event_key) DO NOTHING"));
    // Nine values for nine placeholders, in order. The record key is bound three times: for the
    // column, for the order lookup and for the EXISTS check.
    query.addBindValue(keyText(eventKey));
    query.addBindValue(keyText(event.key));
    query.addBindValue(static_cast<qlonglong>(event.utcMs));
    query.addBindValue(static_cast<int>(event.kind));
    query.addBindValue(text(event.documentPath));
    query.addBindValue(text(event.picturePath));
    query.addBindValue(text(event.outcome));
    query.addBindValue(keyText(event.key));
    query.addBindValue(keyText(event.key));
    return call.done(query.exec() || fail(query));
}

bool HistoryStore::updateHeader(const HistoryEvent &event)
{
    QString registrationText;
    {
        Call call(*this); // one bounded call per statement
        QSqlQuery registration(database());
        prepare(registration, QStringLiteral("SELECT registration FROM test_record WHERE record_key = ?"));
        registration.addBindValue(keyText(event.key));
        if (!call.done(registration.exec() || fail(registration)))
            return false;
        // A test that is not stored is no error that would block an outbox.
        if (!registration.next())
            return true;
        registrationText = registration.value(0).toString();
    }
    Call call(*this);
    QSqlQuery update(database());
    // The search text is rebuilt from the stored registration and the new customer, so a search
    // finds the new name.
    prepare(update, QStringLiteral("UPDATE test_record SET customer = ?, battery_model = ?, search_text = ?"
                                   " WHERE record_key = ?"));
    update.addBindValue(text(event.customer));
    update.addBindValue(text(event.batteryModel));
    update.addBindValue(HistoryRules::searchText(registrationText, event.customer));
    update.addBindValue(keyText(event.key));
    return call.done(update.exec() || fail(update));
}

bool HistoryStore::removeRecord(const QUuid &key)
{
    Call call(*this);
    QSqlQuery query(database());
    prepare(query, QStringLiteral("DELETE FROM test_record WHERE record_key = ?"));
    query.addBindValue(keyText(key));
    // Deleting a key that is not there still succeeds.
    return call.done(query.exec() || fail(query));
}

std::optional<HistoryRecord> HistoryStore::loadRecord(const QUuid &key, bool *ok)
{
    Call call(*this);
    QSqlQuery query(database());
    query.setForwardOnly(true);
    prepare(
        query,
        QStringLiteral("SELECT %1 FROM test_record WHERE record_key = ?").arg(QLatin1String(recordColumns)));
    query.addBindValue(keyText(key));
    const bool done = call.done(query.exec() || fail(query));
    if (ok)
        *ok = done;
    // An unknown key returns nothing with *ok true; a failed or timed-out call returns nothing
    // with *ok false.
    if (!done || !query.next())
        return std::nullopt;
    QList<QVariant> values;
    for (int i = 0; i < recordColumnCount; ++i)
        values.append(query.value(i));
    return recordFromValues(values);
}

QList<HistoryEvent> HistoryStore::events(const QUuid &key, bool *ok)
{
    Call call(*this);
    QList<HistoryEvent> events;
    QSqlQuery query(database());
    query.setForwardOnly(true);
    // Events with the same time fall back to event_order, the per-test count kept at insert, and
    // then to the key.
    prepare(query,
            QStringLiteral("SELECT event_utc_ms, kind, document_path, picture_path, outcome FROM test_event"
                           " WHERE record_key = ? ORDER BY event_utc_ms, event_order, event_key"));
    query.addBindValue(keyText(key));
    const bool done = call.done(query.exec() || fail(query));
    if (ok)
        *ok = done;
    while (done && query.next()) {
        HistoryEvent event;
        event.key = key;
        event.utcMs = query.value(0).toLongLong();
        event.kind = static_cast<HistoryEventKind>(query.value(1).toInt());
        event.documentPath = query.value(2).toString();
        event.picturePath = query.value(3).toString();
        event.outcome = query.value(4).toString();
        events.append(event);
    }
    // Reading the rows is still part of the call. If the deadline passed while they were read, the
    // partial list is dropped and the call is reported as failed.
    if (done && call.expired()) {
        events.clear();
        if (ok)
            *ok = false;
    }
    return events;
}

QList<HistoryRow> HistoryStore::search(const HistoryFilter &filter, const std::optional<HistoryRow> &after,
                                       int limit, bool *ok)
{
    // The sort column comes from the fixed table and the direction from a flag, so only bound
    // values come from the caller.
    const QString sortColumn = sortColumnOf(filter);
    const QString comparison = filter.descending ? QStringLiteral("<") : QStringLiteral(">");
    const QString direction = filter.descending ? QStringLiteral("DESC") : QStringLiteral("ASC");

    QList<QVariant> values;
    QString sql = QStringLiteral("SELECT %1, %2 FROM test_record")
                      .arg(QLatin1String(rowColumns), QLatin1String(batteryColumns)) +
                  whereSql(filter, &values);
    // Keyset paging: the next page starts after the last row shown, by (sort value, record_key).
    // Example, descending by time with the last row at t=1000 and key k: rows with time < 1000, or
    // with time = 1000 and key < k.
    if (after) {
        QVariant sortValue;
        switch (filter.sortColumn) {
        case HistoryFilter::Column::Time:
            sortValue = static_cast<qlonglong>(after->testedUtcMs);
            break;
        case HistoryFilter::Column::Registration:
            sortValue = after->registration;
            break;
        case HistoryFilter::Column::Customer:
            sortValue = after->customer;
            break;
        case HistoryFilter::Column::BatteryModel:
            sortValue = after->batteryModel;
            break;
        case HistoryFilter::Column::Result:
            sortValue = static_cast<int>(after->result);
            break;
        case HistoryFilter::Column::Workstation:
            sortValue = after->workstation;
            break;
        }
        sql += QStringLiteral(" AND (%1 %2 ? OR (%1 = ? AND record_key %2 ?))").arg(sortColumn, comparison);
        values << sortValue << sortValue << keyText(after->key);
    }
    // record_key as the second key makes the order total, so the paging condition neither skips
    // nor repeats rows that share a sort value.
    sql += QStringLiteral(" ORDER BY %1 %2, record_key %2 LIMIT ?").arg(sortColumn, direction);
    values.append(limit);
    // The page first, then for each of its rows the previous test of the same battery: a lookup
    // per shown row, whatever the size of the history.
    QString previousColumns;
    // previousColumns becomes ", earlier_test.battery_status, …" with four columns; shownColumns
    // holds the nine row columns and then the four battery columns, each qualified by "shown".
    for (const QString &column : QString::fromLatin1(batteryColumns).split(QLatin1Char(',')))
        previousColumns += QStringLiteral(", earlier_test.") + column.trimmed();
    QString shownColumns;
    for (const QString &column : QString::fromLatin1(rowColumns).split(QLatin1Char(',')))
        shownColumns += (shownColumns.isEmpty() ? QStringLiteral("shown.") : QStringLiteral(", shown.")) +
                        column.trimmed();
    for (const QString &column : QString::fromLatin1(batteryColumns).split(QLatin1Char(',')))
        shownColumns += QStringLiteral(", shown.") + column.trimmed();
    // The page query becomes a subquery, and each of its rows is joined to its previous test
    // through previousTestSql. The outer ORDER BY repeats the page's order, because the join does
    // not keep it.
    sql = QStringLiteral("SELECT %1%2 FROM (%3) shown LEFT JOIN test_record earlier_test"
                         " ON earlier_test.record_key = (%4) ORDER BY shown.%5 %6, shown.record_key %6")
              .arg(shownColumns, previousColumns, sql,
                   previousTestSql(QStringLiteral("record_key"), QStringLiteral("shown")), sortColumn,
                   direction);

    Call call(*this);
    QList<HistoryRow> rows;
    QSqlQuery query(database());
    query.setForwardOnly(true);
    prepare(query, sql, values);
    const bool done = call.done(query.exec() || fail(query));
    if (ok)
        *ok = done;
    while (done && query.next()) {
        HistoryRow row;
        row.key = QUuid::fromString(query.value(0).toString());
        row.testedUtcMs = query.value(1).toLongLong();
        row.utcOffsetSeconds = query.value(2).toInt();
        row.registration = query.value(3).toString();
        row.customer = query.value(4).toString();
        row.batteryModel = query.value(5).toString();
        row.result = static_cast<HistoryResult>(query.value(6).toInt());
        row.workstation = query.value(7).toString();
        row.missingResults = query.value(8).toInt();
        // Column layout: 0..8 are the row, 9..12 the row's battery and 13..16 the previous test's
        // battery. A null previous status means there is no previous test, so change stays unset.
        if (!query.value(rowColumnCount + 4).isNull()) {
            const int at = rowColumnCount;
            // The previous test's battery (at+4..at+7) is passed first and the row's own battery
            // (at..at+3) second.
            row.change =
                HistoryTrend::batteryChange(batteryFromValues(query.value(at + 4), query.value(at + 5),
                                                              query.value(at + 6), query.value(at + 7)),
                                            batteryFromValues(query.value(at), query.value(at + 1),
                                                              query.value(at + 2), query.value(at + 3)));
        }
        rows.append(row);
    }
    if (done && call.expired()) {
        rows.clear();
        if (ok)
            *ok = false;
    }
    return rows;
}

QString HistoryStore::whereSql(const HistoryFilter &filter, QList<QVariant> *values)
{
    // A half-open range, so a test at exactly toUtcMs is left out. values is replaced here, so it
    // holds this clause's values in placeholder order, and callers append theirs after.
    QString sql = QStringLiteral(" WHERE tested_utc_ms >= ? AND tested_utc_ms < ?");
    *values = {static_cast<qlonglong>(filter.fromUtcMs), static_cast<qlonglong>(filter.toUtcMs)};
    if (!filter.text.isEmpty()) {
        // The GLOB condition only narrows the rows through the index; the LIKE below still decides
        // each match, so a rare text runs both.
        if (fewMatchesInTrigramIndex(filter.text)) {
            // A rare text: its few rows by the index, then sorted, instead of a walk over every test.
            sql += QStringLiteral(
                " AND rowid IN (SELECT rowid FROM test_record_search WHERE search_text GLOB ?)");
            values->append(HistoryRules::containsGlob(filter.text));
        }
        // Backslash is declared as the LIKE escape character.
        sql += QStringLiteral(" AND search_text LIKE ? ESCAPE '\\'");
        values->append(HistoryRules::containsPattern(filter.text));
    }
    if (filter.followUp) {
        // The latest test of its vehicle (none later, by the vehicle index), and one to call about.
        sql += QStringLiteral(
                   " AND test_record.registration <> '' AND NOT EXISTS (SELECT 1 FROM test_record newer"
                   " WHERE newer.registration = test_record.registration"
                   " AND newer.tested_utc_ms >= test_record.tested_utc_ms AND (newer.tested_utc_ms >"
                   " test_record.tested_utc_ms OR newer.record_key > test_record.record_key))"
                   " AND (test_record.overall_result = ? OR (test_record.%1 AND %2 - %3 > ?))")
                   .arg(QLatin1String(hasBatteryValues),
                        shownPercentSql(previousTestSql(QStringLiteral("battery_percent"),
                                                        QStringLiteral("test_record"))),
                        shownPercentSql(QStringLiteral("test_record.battery_percent")));
        // Two values, in clause order: the Attention verdict, then the bound on the percent drop.
        // Example: previous shown percent 80, current 60, bound 15: 80 - 60 = 20 > 15, so the
        // vehicle is listed.
        values->append(static_cast<int>(HistoryResult::Attention));
        values->append(filter.followUpPercentDrop);
    }
    return sql;
}

std::int64_t HistoryStore::matchCount(const HistoryFilter &filter, bool *ok)
{
    QList<QVariant> values;
    // The same WHERE clause as search, without paging or the previous-test join.
    const QString sql = QStringLiteral("SELECT COUNT(*) FROM test_record") + whereSql(filter, &values);
    Call call(*this);
    QSqlQuery query(database());
    query.setForwardOnly(true);
    prepare(query, sql, values);
    // A count query that runs but returns no row also fails, through fail().
    const bool done = call.done((query.exec() && query.next()) || fail(query));
    if (ok)
        *ok = done;
    return done ? query.value(0).toLongLong() : 0;
}

// Feeds each matching record to sink in the filter's order. If sink returns false the walk stops,
// and that counts as success unless the deadline passed. A failed statement, a read error or an
// expired call returns false.
bool HistoryStore::forEachRecord(const HistoryFilter &filter,
                                 const std::function<bool(const HistoryRecord &)> &sink, int pageSize)
{
    const QString sortColumn = sortColumnOf(filter);
    const QString direction = filter.descending ? QStringLiteral("DESC") : QStringLiteral("ASC");
    const QString comparison = filter.descending ? QStringLiteral("<") : QStringLiteral(">");
    QList<QVariant> filterValues;
    const QString where = whereSql(filter, &filterValues);
    // SQLite: one forward-only query, read row by row as the file is written. A server: pages in
    // the same order, each a bounded statement, the next after the last row of the one before.
    QVariant lastSort;
    QString lastKey;
    for (;;) {
        // The sort column is selected once more after the 36 record columns, at index 36, to
        // remember where the page ended.
        QString sql =
            QStringLiteral("SELECT %1, %2 FROM test_record").arg(QLatin1String(recordColumns), sortColumn) +
            where;
        QList<QVariant> values = filterValues;
        // Only a server reads in pages. SQLite reads everything in one query, so the
        // after-last-row condition is never added there.
        if (m_server && !lastKey.isEmpty()) {
            sql +=
                QStringLiteral(" AND (%1 %2 ? OR (%1 = ? AND record_key %2 ?))").arg(sortColumn, comparison);
            values << lastSort << lastSort << lastKey;
        }
        sql += QStringLiteral(" ORDER BY %1 %2, record_key %2").arg(sortColumn, direction);
        // pageSize is written into the text, not bound.
        if (m_server)
            sql += QStringLiteral(" LIMIT %1").arg(pageSize);
        Call call(*this);
        QSqlQuery query(database());
        query.setForwardOnly(true);
        prepare(query, sql, values);
        if (!call.done(query.exec() || fail(query)))
            return false;
        int rows = 0;
        QList<QVariant> columnValues;
        columnValues.reserve(recordColumnCount);
        while (query.next()) {
            columnValues.clear();
            for (int i = 0; i < recordColumnCount; ++i)
                columnValues.append(query.value(i));
            ++rows;
            lastSort = query.value(recordColumnCount);
            lastKey = columnValues[0].toString();
            if (!sink(recordFromValues(columnValues)))
                return !call.expired();
        }
        // An error while stepping through the rows, not only at exec, also fails the walk.
        if (query.lastError().isValid())
            return fail(query);
        if (call.expired())
            return false;
        // A short page means the end; a full page leads to another query after its last row.
        // Example: pageSize 500 and 1200 rows give pages of 500, 500 and 200.
        if (!m_server || rows < pageSize)
            return true;
    }
}

bool HistoryStore::fewMatchesInTrigramIndex(const QString &text)
{
    // A common text is found soonest by walking the tests in the wanted order; a rare one would
    // make that walk visit every test. The index tells them apart by counting up to a bound.
    constexpr int fewMatches = 500;
    // Off on a server, without the search table, or for texts of fewer than three characters after
    // case folding.
    if (m_server || !m_trigramIndex || text.toCaseFolded().size() < 3)
        return false;
    QSqlQuery count(database());
    count.setForwardOnly(true);
    // The inner LIMIT stops counting at 500, so a common text costs at most 500 index rows; a
    // count of exactly 500 means many matches.
    count.prepare(QStringLiteral("SELECT COUNT(*) FROM (SELECT rowid FROM test_record_search"
                                 " WHERE search_text GLOB ? LIMIT %1)")
                      .arg(fewMatches));
    count.addBindValue(HistoryRules::containsGlob(text));
    // If the count query fails, the result is false and the search walks in order; the error is
    // not recorded in m_lastError.
    return count.exec() && count.next() && count.value(0).toInt() < fewMatches;
}

QList<HistoryRecord> HistoryStore::vehicleTests(const QString &registration, bool *ok)
{
    Call call(*this);
    QList<HistoryRecord> tests;
    QSqlQuery query(database());
    query.setForwardOnly(true);
    // The newest maxVehicleTests tests are read newest first and each is prepended, so the list
    // ends up oldest first.
    prepare(query, QStringLiteral("SELECT %1 FROM test_record WHERE registration = ?"
                                  " ORDER BY tested_utc_ms DESC, record_key DESC LIMIT %2")
                       .arg(QLatin1String(recordColumns))
                       .arg(maxVehicleTests));
    query.addBindValue(text(registration));
    const bool done = call.done(query.exec() || fail(query));
    QList<QVariant> values;
    values.reserve(recordColumnCount);
    while (done && query.next()) {
        values.clear();
        for (int i = 0; i < recordColumnCount; ++i)
            values.append(query.value(i));
        tests.prepend(recordFromValues(values));
    }
    // A read error partway through or an expired deadline empties the list, so a partial vehicle
    // history is never returned.
    const bool read = done && !query.lastError().isValid() && !call.expired();
    if (!read)
        tests.clear();
    if (ok)
        *ok = read;
    return tests;
}

std::int64_t HistoryStore::recordCount(bool *ok)
{
    Call call(*this);
    QSqlQuery query(database());
    const bool done = call.done(
        (query.exec(QStringLiteral("SELECT COUNT(*) FROM test_record")) && query.next()) || fail(query));
    if (ok)
        *ok = done;
    return done ? query.value(0).toLongLong() : 0;
}

bool HistoryStore::enqueuePayload(const QString &itemKey, const QByteArray &payload)
{
    Call call(*this);
    QSqlQuery query(database());
    // The next sequence number is worked out in the same statement as one past the highest, so an
    // empty outbox starts at 1. outbox() reads the entries back in this order.
    prepare(query, QStringLiteral("INSERT INTO outbox (sequence_no, item_key, payload)"
                                  " SELECT COALESCE(MAX(sequence_no), 0) + 1, CAST(? AS VARCHAR(36)), CAST(? "
                                  "AS TEXT) FROM outbox"));
    query.addBindValue(itemKey);
    query.addBindValue(QString::fromUtf8(payload));
    return call.done(query.exec() || fail(query));
}

bool HistoryStore::enqueue(const HistoryRecord &record)
{
    // The record's own key serves as the item key.
    return enqueuePayload(keyText(record.key), encodeRecord(record));
}

bool HistoryStore::enqueue(const HistoryEvent &event)
{
    // The event's own key is fixed here, so that a second sending of it is recognised.
    return enqueue(event, QUuid::createUuid());
}

bool HistoryStore::enqueue(const HistoryEvent &event, const QUuid &eventKey)
{
    return enqueuePayload(keyText(eventKey), encodeEvent(event, eventKey));
}

QList<HistoryStore::OutboxItem> HistoryStore::outbox(int limit, bool *ok)
{
    Call call(*this);
    QList<OutboxItem> items;
    QSqlQuery query(database());
    query.setForwardOnly(true);
    // Oldest first, at most limit entries. Decoding never fails the call: an entry that cannot be
    // read comes back with readable set to false.
    prepare(query, QStringLiteral("SELECT sequence_no, payload FROM outbox ORDER BY sequence_no LIMIT ?"));
    query.addBindValue(limit);
    const bool done = call.done(query.exec() || fail(query));
    if (ok)
        *ok = done;
    while (done && query.next()) {
        OutboxItem item = decodeItem(query.value(1).toString().toUtf8());
        item.sequenceNo = query.value(0).toLongLong();
        items.append(item);
    }
    return items;
}

bool HistoryStore::removeFromOutbox(std::int64_t sequenceNo)
{
    Call call(*this);
    QSqlQuery query(database());
    prepare(query, QStringLiteral("DELETE FROM outbox WHERE sequence_no = ?"));
    query.addBindValue(static_cast<qlonglong>(sequenceNo));
    return call.done(query.exec() || fail(query));
}

std::int64_t HistoryStore::outboxCount(bool *ok)
{
    Call call(*this);
    QSqlQuery query(database());
    const bool done =
        call.done((query.exec(QStringLiteral("SELECT COUNT(*) FROM outbox")) && query.next()) || fail(query));
    if (ok)
        *ok = done;
    return done ? query.value(0).toLongLong() : 0;
}

QByteArray HistoryStore::encodeItem(const std::variant<HistoryRecord, HistoryEvent> &item,
                                    const QUuid &eventKey)
{
    // Only events use eventKey; a record needs none.
    if (const auto *record = std::get_if<HistoryRecord>(&item))
        return encodeRecord(*record);
    return encodeEvent(std::get<HistoryEvent>(item), eventKey);
}

HistoryStore::OutboxItem HistoryStore::decodeItem(const QByteArray &payload)
{
    OutboxItem item;
    // A payload that is not a JSON object gives an empty object, which has no "event" field and no
    // readable record, so the entry comes back unreadable.
    const QJsonObject object = QJsonDocument::fromJson(payload).object();
    // An "event" field marks an event; anything else is treated as a record payload.
    if (object.contains(QStringLiteral("event"))) {
        HistoryEvent event;
        event.key = QUuid::fromString(object.value(QStringLiteral("record")).toString());
        event.kind = static_cast<HistoryEventKind>(object.value(QStringLiteral("kind")).toInt());
        event.utcMs = object.value(QStringLiteral("time")).toInteger();
        event.documentPath = object.value(QStringLiteral("document")).toString();
        event.picturePath = object.value(QStringLiteral("picture")).toString();
        event.outcome = object.value(QStringLiteral("outcome")).toString();
        event.customer = object.value(QStringLiteral("customer")).toString();
        event.batteryModel = object.value(QStringLiteral("batteryModel")).toString();
        item.eventKey = QUuid::fromString(object.value(QStringLiteral("event")).toString());
        // Readable only when both keys parse, since QUuid::fromString gives a null UUID for text
        // it cannot read.
        item.readable = !event.key.isNull() && !item.eventKey.isNull();
        item.item = event;
    } else {
        const std::optional<QList<QVariant>> values =
            recordPayloadValues(object.value(QStringLiteral("record")));
        item.readable = values.has_value();
        if (item.readable)
            item.item = recordFromValues(*values);
    }
    return item;
}
