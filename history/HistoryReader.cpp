#include "HistoryReader.h"

#include <algorithm>

#include <QAtomicInt>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QThread>

#include "HistoryCsv.h"
#include "HistoryManager.h"

namespace {

// Each reader has a connection of its own, whatever else is open in the process.
QString nextConnectionName()
{
    static QAtomicInt number;
    return QStringLiteral("history-reader-%1").arg(number.fetchAndAddRelaxed(1));
}

// Progress is reported every this many tests written.
constexpr int exportProgressStep = 2000;

// A page of rows from this workstation's outbox items (the tests waiting for the server).
QList<HistoryRow> waitingRows(const QList<HistoryStore::OutboxItem> &items, const HistoryFilter &filter)
{
    QList<HistoryRow> rows;
    // Which vehicles to call about is a question for the whole history, not for a few waiting tests.
    if (filter.followUp)
        return rows;
    for (const HistoryStore::OutboxItem &item : items) {
        const auto *record = std::get_if<HistoryRecord>(&item.item);
        if (!item.readable || !record || record->testedUtcMs < filter.fromUtcMs ||
            record->testedUtcMs >= filter.toUtcMs)
            continue;
        HistoryRow row;
        row.key = record->key;
        row.testedUtcMs = record->testedUtcMs;
        row.utcOffsetSeconds = record->utcOffsetSeconds;
        row.registration = TestRecordRules::registrationText(record->record.registrationNoInfo);
        row.customer = record->customer;
        row.batteryModel = record->batteryModel;
        row.result = ReportRules::overallFinding(record->record);
        row.workstation = record->workstation;
        if (!filter.text.isEmpty() &&
            !HistoryRules::searchText(row.registration, row.customer).contains(filter.text.toCaseFolded()))
            continue;
        row.waiting = true;
        rows.prepend(row); // newest first
    }
    return rows;
}

// The tests that no database took yet, from the spill files the history manager keeps beside
// the history (and in Config/ when Data/ cannot be written). A line still being appended is cut
// short and left out; it is there at the next read.
QList<HistoryRow> spilledRows(const HistoryFilter &filter, const QList<HistoryRow> &shown)
{
    QList<HistoryStore::OutboxItem> items;
    for (const QString &path : {HistoryManager::spillPath(), HistoryManager::fallbackSpillPath()}) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        while (!file.atEnd()) {
            const QByteArray line = file.readLine().trimmed();
            if (!line.isEmpty())
                items << HistoryStore::decodeItem(line);
        }
    }
    QList<HistoryRow> rows = waitingRows(items, filter);
    rows.removeIf([&](const HistoryRow &row) {
        return std::any_of(shown.cbegin(), shown.cend(), [&](const HistoryRow &kept) { return kept.key == row.key; });
    });
    for (HistoryRow &row : rows)
        row.spilled = true;
    return rows;
}

} // namespace

class HistoryReader::Worker final
{
public:
    Worker(HistoryReader *reader, const HistorySetting &setting, const QString &path)
        : m_reader(reader), m_setting(setting), m_path(path), m_store(nextConnectionName())
    {
    }

    // Everything below runs on the reader's thread.
    bool ready(QString *error)
    {
        // A file deleted or replaced under the program: the one now at the path is read.
        if (m_store.isOpen() && !m_setting.isServer() && !m_store.isSameFile())
            m_store.close();
        if (m_store.isOpen())
            return true;
        return m_store.open(m_setting, m_path, error, HistoryManager::connectTimeoutSeconds) ==
               HistoryStore::OpenResult::Ready;
    }

    void setDeadline(HistoryDeadline *deadline) { m_store.setDeadline(deadline); }

    // Runs work on an open connection. A server connection kept open for a while may have been
    // dropped (server restarted, network reset): when work fails on one that was already open,
    // it is opened again once and the work repeated. Reads and deletes are safe to repeat.
    template <typename Work> bool attempt(QString *error, Work &&work)
    {
        const bool wasOpen = m_store.isOpen();
        bool ok = ready(error) && work();
        // A call that got no answer in time is not tried again: the window would wait twice as long.
        if (!ok && wasOpen && m_setting.isServer() && !m_store.timedOut()) {
            m_store.close();
            error->clear();
            ok = ready(error) && work();
        }
        if (!ok && error->isEmpty())
            *error = m_store.lastError();
        return ok;
    }

    Answer page(int request, const HistoryFilter &filter, const std::optional<HistoryRow> &after, int limit)
    {
        QString error;
        QList<HistoryRow> rows;
        const bool ok = attempt(&error, [&] {
            bool found = false;
            rows = m_store.search(filter, after, limit, &found);
            return found;
        });
        // The first page also shows the tests that are not in this database yet: those in the
        // spill file, and with the server unreadable, those in this workstation's outbox.
        QList<HistoryRow> waiting;
        if (!after) {
            waiting = spilledRows(filter, rows);
            if (!ok && m_setting.isServer())
                waiting << outboxRows(filter);
        }
        return [reader = m_reader, request, rows, ok, error, waiting] {
            emit reader->pageReady(request, rows, ok, error);
            if (!ok || !waiting.isEmpty())
                emit reader->waitingReady(request, waiting);
        };
    }

    // The server cannot be read: this workstation's tests that wait for it, from the local outbox.
    QList<HistoryRow> outboxRows(const HistoryFilter &filter)
    {
        if (!QFileInfo::exists(m_path))
            return {};
        HistoryStore local(nextConnectionName());
        if (local.open(HistorySetting{}, m_path, nullptr) != HistoryStore::OpenResult::Ready)
            return {};
        return waitingRows(local.outbox(10000), filter);
    }

    Answer count(int request, const HistoryFilter &filter)
    {
        QString error;
        qint64 count = 0;
        const bool ok = attempt(&error, [&] {
            bool counted = false;
            count = m_store.matchCount(filter, &counted);
            return counted;
        });
        return [reader = m_reader, request, count, ok] { emit reader->countReady(request, count, ok); };
    }

    Answer record(int request, const QUuid &key)
    {
        QString error;
        std::optional<HistoryRecord> record;
        attempt(&error, [&] {
            bool loaded = false;
            record = m_store.loadRecord(key, &loaded);
            return loaded;
        });
        return
            [reader = m_reader, request, record, error] { emit reader->recordReady(request, record, error); };
    }

    Answer vehicle(int request, const QString &registration)
    {
        QString error;
        QList<HistoryRecord> tests;
        const bool ok = attempt(&error, [&] {
            bool read = false;
            tests = m_store.vehicleTests(registration, &read);
            return read;
        });
        return [reader = m_reader, request, tests, ok, error] {
            emit reader->vehicleReady(request, tests, ok, error);
        };
    }

    Answer remove(int request, const QUuid &key)
    {
        QString error;
        const bool ok = attempt(&error, [&] { return m_store.removeRecord(key); });
        return [reader = m_reader, request, ok, error] { emit reader->removeDone(request, ok, error); };
    }

    Answer exportCsv(int request, const HistoryFilter &filter, const QList<QUuid> &keys, const QString &path,
                     const std::atomic<bool> &cancel)
    {
        QString error;
        int rows = 0;
        bool ok = ready(&error);
        qint64 total = keys.size();
        // A follow-up list is not counted first: its count walks every kept test (see HistoryModel).
        if (ok && keys.isEmpty() && filter.followUp) {
            total = -1;
        } else if (ok && keys.isEmpty()) {
            total = m_store.matchCount(filter, &ok);
            if (!ok)
                error = m_store.lastError();
        }
        if (ok)
            m_reader->post([reader = m_reader, request, total] { emit reader->exportStarted(request, total); });
        // Written beside its place and renamed over it: never a half-written file under that name.
        QSaveFile file(path);
        if (ok && !file.open(QIODevice::WriteOnly)) {
            ok = false;
            error = file.errorString();
        }
        const auto write = [&](const QByteArray &bytes) {
            if (ok && file.write(bytes) != bytes.size()) {
                ok = false;
                error = file.errorString();
            }
        };
        write(HistoryCsv::byteOrderMark() + HistoryCsv::line(HistoryCsv::headerFields()));
        const auto writeRecord = [&](const HistoryRecord &record) {
            write(HistoryCsv::line(HistoryCsv::recordFields(record)));
            ++rows;
            if (rows % exportProgressStep == 0)
                m_reader->post([reader = m_reader, request, rows, total] {
                    emit reader->exportProgress(request, rows, total);
                });
            return ok && !cancel.load();
        };
        if (ok && !keys.isEmpty()) {
            for (const QUuid &key : keys) {
                if (!ok || cancel.load())
                    break;
                bool loaded = false;
                const std::optional<HistoryRecord> record = m_store.loadRecord(key, &loaded);
                if (!loaded) {
                    ok = false;
                    error = m_store.lastError();
                } else if (record) {
                    writeRecord(*record);
                }
            }
        } else if (ok && !m_store.forEachRecord(filter, writeRecord)) {
            ok = false;
            error = m_store.lastError();
        }
        const bool cancelled = cancel.load();
        if (cancelled) {
            ok = false;
            error = QStringLiteral("cancelled");
        }
        if (ok && !file.commit()) {
            ok = false;
            error = file.errorString();
        }
        if (!ok)
            file.cancelWriting();
        return [reader = m_reader, request, ok, rows, error] {
            emit reader->exportDone(request, ok, rows, error);
        };
    }

private:
    HistoryReader *m_reader;
    HistorySetting m_setting;
    QString m_path;
    HistoryStore m_store;
};

HistoryReader::HistoryReader(const HistorySetting &setting, const QString &databasePath, QObject *parent)
    : QObject(parent), m_setting(setting), m_databasePath(databasePath)
{
    // A standard thread rather than a QThread: its join is one the thread checker sees, so the
    // queue and its lock may go as soon as the thread has ended.
    m_thread = std::thread([this, setting, databasePath] { run(setting, databasePath); });
}

HistoryReader::~HistoryReader()
{
    // Deletes already asked for are still carried out; reads and an export under way are not, and
    // a server call under way ends now: the window's going never waits on the network.
    {
        const std::lock_guard lock(m_lock);
        m_stopping = true;
        std::erase_if(m_tasks, [](const Queued &queued) { return !queued.keepAtStop; });
    }
    m_cancelExport = true;
    m_deadline.abort();
    m_exportDeadline.abort();
    m_wake.notify_one();
    m_thread.join();
    if (m_exportThread.joinable())
        m_exportThread.join();
}

void HistoryReader::run(const HistorySetting &setting, const QString &databasePath)
{
    QThread::currentThread()->setObjectName(QStringLiteral("history reader"));
    // The worker, and with it the database connection, lives and dies on this thread.
    Worker worker(this, setting, databasePath);
    worker.setDeadline(&m_deadline);
    for (;;) {
        Task task;
        {
            std::unique_lock lock(m_lock);
            m_wake.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
            if (m_tasks.empty())
                return;
            task = std::move(m_tasks.front().task);
            m_tasks.pop_front();
        }
        post(task(worker));
    }
}

void HistoryReader::post(Answer answer)
{
    if (!answer)
        return;
    bool first = false;
    {
        const std::lock_guard lock(m_lock);
        if (m_stopping)
            return;
        first = m_answers.empty();
        m_answers.push_back(std::move(answer));
    }
    // Answers travel through this object's own queue under its lock, so the handing over is
    // visible to the thread checker; the event only says that there is something to take.
    if (first)
        QMetaObject::invokeMethod(this, "deliverAnswers", Qt::QueuedConnection);
}

void HistoryReader::deliverAnswers()
{
    std::deque<Answer> answers;
    {
        const std::lock_guard lock(m_lock);
        answers.swap(m_answers);
    }
    for (const Answer &answer : answers)
        answer();
}

void HistoryReader::prepare()
{
    enqueue([](Worker &worker) {
        QString error;
        worker.ready(&error); // a failure is met again, and answered, by the first request
        return Answer();
    });
}

void HistoryReader::enqueue(Task task, bool keepAtStop, int request)
{
    {
        const std::lock_guard lock(m_lock);
        m_tasks.push_back(Queued{std::move(task), keepAtStop, request});
    }
    m_wake.notify_one();
}

int HistoryReader::requestPage(const HistoryFilter &filter, const std::optional<HistoryRow> &after, int limit)
{
    const int request = m_nextRequest++;
    enqueue([request, filter, after, limit](Worker &worker) { return worker.page(request, filter, after, limit); },
            false, request);
    return request;
}

int HistoryReader::requestRecord(const QUuid &key)
{
    const int request = m_nextRequest++;
    enqueue([request, key](Worker &worker) { return worker.record(request, key); });
    return request;
}

int HistoryReader::requestCount(const HistoryFilter &filter)
{
    const int request = m_nextRequest++;
    enqueue([request, filter](Worker &worker) { return worker.count(request, filter); }, false, request);
    return request;
}

int HistoryReader::requestVehicle(const QString &registration)
{
    const int request = m_nextRequest++;
    enqueue([request, registration](Worker &worker) { return worker.vehicle(request, registration); }, false,
            request);
    return request;
}

void HistoryReader::cancelRequest(int request)
{
    const std::lock_guard lock(m_lock);
    std::erase_if(m_tasks, [request](const Queued &queued) { return queued.request == request; });
}

int HistoryReader::requestRemove(const QUuid &key)
{
    const int request = m_nextRequest++;
    enqueue([request, key](Worker &worker) { return worker.remove(request, key); }, true);
    return request;
}

int HistoryReader::requestExport(const HistoryFilter &filter, const QList<QUuid> &keys, const QString &path)
{
    const int request = m_nextRequest++;
    if (m_exportThread.joinable()) {
        m_cancelExport = true;
        m_exportThread.join();
    }
    m_cancelExport = false;
    m_exportThread = std::thread([this, request, filter, keys, path] {
        QThread::currentThread()->setObjectName(QStringLiteral("history export"));
        Worker worker(this, m_setting, m_databasePath);
        worker.setDeadline(&m_exportDeadline);
        post(worker.exportCsv(request, filter, keys, path, m_cancelExport));
    });
    return request;
}
