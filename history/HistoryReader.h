#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include "HistoryDeadline.h"
#include "HistoryRecord.h"
#include "HistorySetting.h"
#include "HistoryStore.h"

// The history window's access to the kept tests: a read connection of its own on a thread of
// its own, so the window never waits for the database (a slow or unreachable server included).
// Requests are queued calls; every answer comes back as a signal carrying the request's number.
class HistoryReader final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HistoryReader)

public:
    // Starts the thread; the database is opened on it at the first request.
    HistoryReader(const HistorySetting &setting, const QString &databasePath, QObject *parent = nullptr);
    ~HistoryReader() override;

    // Opens the connection now, so that the first request does not wait for it (worth it for a
    // server, where a connection takes tens of milliseconds).
    void prepare();

    // Any thread: each returns the request number its answer will carry.
    int requestPage(const HistoryFilter &filter, const std::optional<HistoryRow> &after, int limit);
    int requestRecord(const QUuid &key);
    // How many tests the filter finds.
    int requestCount(const HistoryFilter &filter);
    // One vehicle's tests oldest first (HistoryStore::vehicleTests), for its trend.
    int requestVehicle(const QString &registration);
    // Any thread: a read asked for and not yet started is not carried out (its asker has gone).
    void cancelRequest(int request);
    int requestRemove(const QUuid &key);
    // Writes CSV of the given tests, or (no keys) of every test the filter finds, streamed from
    // one query on a connection of its own (the other requests go on meanwhile); exportStarted
    // says how many (-1 for a follow-up list, which is not counted first), exportProgress how far
    // it is. A new export cancels one under way.
    int requestExport(const HistoryFilter &filter, const QList<QUuid> &keys, const QString &path);
    // Any thread: the export under way stops (its file is not written) and exportDone says so.
    void cancelExport() { m_cancelExport = true; }

signals:
    void pageReady(int request, const QList<HistoryRow> &rows, bool ok, const QString &error);
    void countReady(int request, qint64 count, bool ok);
    void recordReady(int request, const std::optional<HistoryRecord> &record, const QString &error);
    void vehicleReady(int request, const QList<HistoryRecord> &tests, bool ok, const QString &error);
    void removeDone(int request, bool ok, const QString &error);
    void exportStarted(int request, qint64 total);
    void exportProgress(int request, qint64 written, qint64 total);
    void exportDone(int request, bool ok, int rows, const QString &error);
    // After the first page of a filter: the tests not in the database yet (rows marked waiting),
    // from the spill file and, when the server could not give the page, this workstation's outbox.
    void waitingReady(int request, const QList<HistoryRow> &rows);

private:
    class Worker;
    // An answer emits its signal on this object's thread; a task makes one on the reader's thread.
    using Answer = std::function<void()>;
    using Task = std::function<Answer(Worker &)>;
    struct Queued
    {
        Task task;
        bool keepAtStop = false; // a delete is carried out even when the window has gone
        int request = 0;
    };

    void run(const HistorySetting &setting, const QString &databasePath);
    void enqueue(Task task, bool keepAtStop = false, int request = 0);
    void post(Answer answer);
    Q_INVOKABLE void deliverAnswers();

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<Queued> m_tasks;
    std::deque<Answer> m_answers;
    bool m_stopping = false;
    std::atomic<int> m_nextRequest{1};
    std::atomic<bool> m_cancelExport{false};
    HistorySetting m_setting;
    QString m_databasePath;
    HistoryDeadline m_deadline;       // ends a server call under way when the reader goes
    HistoryDeadline m_exportDeadline; // the same for the export's own connection
    // An export runs on a thread and connection of its own, so the window's searches go on.
    std::thread m_exportThread;
    std::thread m_thread; // last: started once everything above exists
};
