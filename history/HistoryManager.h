#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <variant>

#include <QString>
#include <QUuid>

#include "HistoryDeadline.h"
#include "HistoryRecord.h"
#include "HistorySetting.h"
#include "Singleton.h"
#include "VirtualManager.h"

class HistoryStore;

// Keeps every test: on its own thread, records the window's test when a query has ended and
// appends later events to it. Embedded SQLite (Data/history.sqlite) by default; with a shared
// PostgreSQL server the local file is the outbox while the server cannot be reached, and its
// items are sent in order once it can. Nothing is dropped for a database fault and nothing lives
// only in memory: what cannot be written waits, also in a spill file beside the history that the
// next start replays, and is tried again.
class HistoryManager final : public VirtualManager, public Singleton<HistoryManager>
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HistoryManager)

public:
    enum class State : int
    {
        Stopped,
        Ready,   // writing to its database
        Waiting, // a database fault: items wait and are tried again
        Off,     // the database is from a newer program; history is off for this run
    };
    // Why the state is what it is, for the operator (HistoryStatus words it).
    enum class Reason : int
    {
        None,
        NotWritable,       // the file cannot be opened or written (locked, read-only, full)
        ServerUnreachable, // the server refuses, is down or does not answer in time
        DriverMissing,     // the Qt SQL driver is not installed
        FromFuture,        // the database is from a newer kestrel
        DamagedMovedAside, // ready, on a fresh file; the damaged one was moved aside this run
        FileReplaced,      // ready, on the file now at the path; the one opened was deleted or replaced
        OnlyInMemory,      // neither the history nor a spill file can be written: tests wait in memory
    };

    // The longest a call to the server may take, and the stop's grace for calls under way.
    static constexpr int connectTimeoutSeconds = 3;
    static constexpr int stopGraceMs = 2000;
    // How long a write waits for another program's lock on the file while writes are failing.
    static constexpr int faultBusyTimeoutMs = 300;

    HistoryManager();
    ~HistoryManager() override;

    bool initialize() override;
    bool exit() override;
    bool active() override;
    bool deactive() override;

    // Data/ beside Config/, the embedded file in it, and the spill file for items no database took.
    static QString dataDir();
    static QString databasePath();
    static QString spillPath();
    static QString fallbackSpillPath(); // in Config/, when Data/ cannot be written

    // Any thread.
    State state() const { return m_state.load(); }
    Reason reason() const { return m_reason.load(); }
    // Items the manager holds because no database took them yet (in memory and the spill file).
    int waitingItems() const { return m_waitingCount.load(); }
    // Tests not yet in the history: waiting items and, with a server, the outbox.
    int testsNotKept() const { return m_notKeptCount.load(); }

    // How long a connection attempt and a statement on the server may take (tests make them short).
    void setConnectTimeoutSeconds(int seconds) { m_connectTimeoutSeconds = seconds; }
    void setStatementTimeoutMs(int milliseconds) { m_statementTimeoutMs = milliseconds; }
    void setRetryIntervalMs(int milliseconds) { m_retryIntervalMs = milliseconds; }

signals:
    // From the manager's thread whenever the state, its reason or the count of tests not kept change.
    void stateChanged(int state, int reason, int testsNotKept);
    // Something was written to the history or its outbox (for an open history window to refresh).
    void historyChanged();

protected:
    void onThreadStarted(const MessageHeader *message) override;
    void onThreadStopping(const MessageHeader *message) override;

private:
    struct Item
    {
        std::variant<HistoryRecord, HistoryEvent> value;
        QUuid eventKey; // events: fixed once, so that a second writing of it is recognised
    };
    // The last items written to the local file, written again into a fresh file when the damage of
    // the old one is found: it may have taken them without reading the damaged pages yet.
    std::deque<Item> m_recentlyWritten;
    static constexpr std::size_t recentlyWrittenKept = 256;

    void onRecord(const MessageHeader *message);
    void onEvent(const MessageHeader *message);
    void onRetryTimer(std::int32_t key);

    void openDatabases();
    bool openLocal();
    bool openServer();
    bool moveAside(const QString &error);
    void deliver(const Item &item);
    bool writeLocal(const Item &item);
    bool sendToServer(const Item &item);
    bool serverUsable() const;
    void wait(const Item &item);
    void flushWaiting();
    void flushOutbox();
    void serverLost(const QString &error);
    void serverBack();
    void scheduleRetry();
    void updateState();
    void appendToSpill(const Item &item);
    void rewriteSpill();
    void replaySpill();
    void writeRunLog(const QString &text) const;

    HistorySetting m_setting;
    QString m_workstation;
    HistoryDeadline m_deadline; // the server calls' bound; a stop past its grace ends them at once
    std::unique_ptr<HistoryStore> m_local;
    std::unique_ptr<HistoryStore> m_server;
    bool m_off = false;
    bool m_serverDown = false;   // an outage is under way (logged once)
    bool m_localFailing = false; // a local write fault is under way (logged once)
    bool m_localNoDriver = false;
    bool m_serverNoDriver = false;
    bool m_spillFailing = false;
    bool m_retryScheduled = false;
    Reason m_notice = Reason::None;
    std::deque<Item> m_waiting;
    std::atomic<State> m_state{State::Stopped};
    std::atomic<Reason> m_reason{Reason::None};
    std::atomic<int> m_waitingCount{0};
    std::atomic<int> m_notKeptCount{0};
    int m_connectTimeoutSeconds = connectTimeoutSeconds;
    int m_statementTimeoutMs = 3000;
    int m_retryIntervalMs = 5000;
};
