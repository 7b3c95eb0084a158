#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include <QList>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QUuid>

#include "HistoryRecord.h"
#include "HistorySetting.h"

class HistoryDeadline;
// What the history list asks for: a search text (registration or customer, anywhere in it, any
// case), a time range, and an order. Rows come in pages; the next page starts after the last row
// of the previous one (keyset paging, so a page costs the same at any depth).
struct HistoryFilter
{
    enum class Column : int
    {
        Time = 0,
        Registration,
        Customer,
        BatteryModel,
        Result,
        Workstation,
    };
    QString text;
    std::int64_t fromUtcMs = 0;       // inclusive
    std::int64_t toUtcMs = INT64_MAX; // exclusive
    Column sortColumn = Column::Time;
    bool descending = true;
    // The follow-up list: only the latest test of each vehicle, and only when its verdict asks for
    // attention or its battery percentage fell by more than followUpPercentDrop points since the
    // previous test of the same battery model.
    bool followUp = false;
    int followUpPercentDrop = 10;
};

// The Qt SQL side of the history: one named connection, used by the one thread that opened it.
// Every value goes through bound parameters.
class HistoryStore final
{
    Q_DISABLE_COPY_MOVE(HistoryStore)

public:
    enum class OpenResult
    {
        Ready,
        FromFuture,  // made by a newer program: left untouched, not to be used
        NotDatabase, // the file is not an SQLite database or is damaged
        Unreachable, // no connection (server down, refused, timed out, wrong credentials)
        Failed,      // connected, but the schema could not be brought up to date
        NoDriver,    // the Qt SQL driver is not installed
    };

    struct OutboxItem
    {
        std::int64_t sequenceNo = 0;
        bool readable = false; // false: the stored payload could not be read back
        std::variant<HistoryRecord, HistoryEvent> item;
        QUuid eventKey; // events: fixed when queued, so that a second sending is recognised
    };

    // How long a statement on the SQLite file waits for another program's lock.
    static constexpr int sqliteBusyTimeoutMs = 3000;
    // How long one statement on a server may take before it is given up as an outage.
    static constexpr int defaultStatementTimeoutMs = 3000;
    // How long a statement on the server may wait for a lock held by another connection.
    static constexpr int lockTimeoutMs = 2000;

    explicit HistoryStore(const QString &connectionName);
    ~HistoryStore();

    // Server calls are bounded by this deadline (shared with whoever may abort them, such as a
    // stopping manager); without one the store keeps its own.
    void setDeadline(HistoryDeadline *deadline) { m_externalDeadline = deadline; }
    void setStatementTimeoutMs(int milliseconds) { m_statementTimeoutMs = milliseconds; }
    // SQLite: run PRAGMA quick_check when opening; a failure answers NotDatabase.
    void setQuickCheck(bool on) { m_quickCheck = on; }

    // SQLite: `path` is the file. PostgreSQL: the setting names the server; a connection attempt
    // waits at most connectTimeoutSeconds.
    OpenResult open(const HistorySetting &setting, const QString &path, QString *error,
                    int connectTimeoutSeconds = 5);
    void close();
    bool isOpen() const;
    // SQLite: how long a statement waits for another program's lock before it fails.
    bool setBusyTimeoutMs(int milliseconds);
    bool isServer() const { return m_server; }
    QString lastError() const { return m_lastError; }
    // The last failure was a server call that did not come back within its deadline.
    bool timedOut() const { return m_timedOut; }
    // SQLite: a statement was answered "malformed" or "not a database" since the file was opened.
    bool isDamaged() const { return m_damaged; }
    // SQLite: the file at the path is still the one opened (not deleted, not replaced).
    bool isSameFile() const;

    // A record whose key is already stored is left as it is and counts as stored.
    bool insertRecord(const HistoryRecord &record);
    // An event whose record is not (or no longer) stored is dropped and counts as stored.
    bool appendEvent(const HistoryEvent &event);
    bool appendEvent(const HistoryEvent &event, const QUuid &eventKey);
    bool removeRecord(const QUuid &key);
    std::optional<HistoryRecord> loadRecord(const QUuid &key, bool *ok = nullptr);
    QList<HistoryEvent> events(const QUuid &key, bool *ok = nullptr);
    // Rows after `after` (none: from the start) in the filter's order; ok false on a failure.
    QList<HistoryRow> search(const HistoryFilter &filter, const std::optional<HistoryRow> &after, int limit,
                             bool *ok = nullptr);
    std::int64_t recordCount(bool *ok = nullptr);
    // One vehicle's tests (by registration text), oldest first: the latest maxVehicleTests of them.
    static constexpr int maxVehicleTests = 1000;
    QList<HistoryRecord> vehicleTests(const QString &registration, bool *ok = nullptr);
    // Tests the filter finds (for an export to say how many it will write).
    std::int64_t matchCount(const HistoryFilter &filter, bool *ok = nullptr);
    // Every test the filter finds, in its order, as one streamed query (pages of `pageSize` on a
    // server, each a bounded statement); the sink returns false to stop. False on a failure.
    bool forEachRecord(const HistoryFilter &filter, const std::function<bool(const HistoryRecord &)> &sink,
                       int pageSize = 1000);

    // The outbox (local file only): items for the shared server, in the order they were made.
    bool enqueue(const HistoryRecord &record);
    bool enqueue(const HistoryEvent &event);
    bool enqueue(const HistoryEvent &event, const QUuid &eventKey);
    QList<OutboxItem> outbox(int limit, bool *ok = nullptr);
    bool removeFromOutbox(std::int64_t sequenceNo);
    std::int64_t outboxCount(bool *ok = nullptr);

    QSqlDatabase database() const;

    // An item as one line of text (the outbox payload), and back: for the spill file.
    static QByteArray encodeItem(const std::variant<HistoryRecord, HistoryEvent> &item, const QUuid &eventKey);
    static OutboxItem decodeItem(const QByteArray &payload);

private:
    // The customer and battery model of a HeaderChanged event into the test's columns.
    bool updateHeader(const HistoryEvent &event);
    class Call;
    HistoryDeadline &deadline();
    int serverSocket() const;
    QString whereSql(const HistoryFilter &filter, QList<QVariant> *values);
    OpenResult connectAndMigrate(const HistorySetting &setting, const QString &path,
                                 int connectTimeoutSeconds, QString *error);
    bool fail(const QSqlQuery &query);
    // Prepares the statement and binds `values` to its placeholders in order.
    void prepare(QSqlQuery &query, const QString &sql, const QList<QVariant> &values = {});
    bool fewMatchesInTrigramIndex(const QString &text);
    bool enqueuePayload(const QString &itemKey, const QByteArray &payload);

    QString m_connectionName;
    QString m_lastError;
    QSqlError m_prepareError;
    bool m_server = false;
    bool m_trigramIndex = false; // SQLite: the FTS5 trigram index exists
    bool m_timedOut = false;
    bool m_damaged = false;
    bool m_quickCheck = false;
    int m_statementTimeoutMs = defaultStatementTimeoutMs;
    QString m_path;
    quint64 m_fileDevice = 0;
    quint64 m_fileInode = 0;
    HistoryDeadline *m_externalDeadline = nullptr;
    std::unique_ptr<HistoryDeadline> m_ownDeadline;
};
