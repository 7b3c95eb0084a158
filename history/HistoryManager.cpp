#include "HistoryManager.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <utility>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "AppPaths.h"
#include "ConfigManager.h"
#include "HistoryMessages.h"
#include "HistoryStore.h"
#include "LogManager.h"

namespace {

constexpr std::int32_t retryTimerKey = 1;
// What waits is bounded; beyond it the oldest waiting item is given up and logged.
constexpr std::size_t maxWaitingItems = 10000;
// Outbox items sent per retry, so that a long outbox does not hold the thread for long at once.
constexpr int outboxBatch = 500;

QString localConnectionName()
{
    return QStringLiteral("history-local");
}
QString serverConnectionName()
{
    return QStringLiteral("history-server");
}

} // namespace

HistoryManager::HistoryManager() = default;

HistoryManager::~HistoryManager() = default;

QString HistoryManager::dataDir()
{
    return AppPaths::applicationDir() + QStringLiteral("/../Data");
}

QString HistoryManager::databasePath()
{
    return dataDir() + QStringLiteral("/history.sqlite");
}

QString HistoryManager::spillPath()
{
    return dataDir() + QStringLiteral("/history.sqlite.waiting");
}

QString HistoryManager::fallbackSpillPath()
{
    return AppPaths::configDir() + QStringLiteral("/history.sqlite.waiting");
}

bool HistoryManager::initialize()
{
    if (!VirtualManager::initialize())
        return false;
    LogManager::instance();
    registerMessageHandler(MSG_HISTORY_RECORD, &HistoryManager::onRecord);
    registerMessageHandler(MSG_HISTORY_EVENT, &HistoryManager::onEvent);
    registerTimerHandler(retryTimerKey, &HistoryManager::onRetryTimer);
    return true;
}

bool HistoryManager::exit()
{
    unregisterMessageHandler(MSG_HISTORY_RECORD);
    unregisterMessageHandler(MSG_HISTORY_EVENT);
    unregisterTimerHandler(retryTimerKey);
    return VirtualManager::exit();
}

bool HistoryManager::active()
{
    // The databases are opened on the manager's own thread (its first message), never here:
    // the GUI thread does not wait for a database, not even at start.
    m_deadline.reset();
    return VirtualManager::active();
}

bool HistoryManager::deactive()
{
    // The items still queued are written first. A server call under way gets stopGraceMs; then it
    // and every later one end at once and their items go to the outbox, so that the stop never
    // waits on the network longer than that (plus a connection attempt already started).
    std::mutex lock;
    std::condition_variable wake;
    bool stopped = false;
    std::thread guard([&] {
        std::unique_lock locker(lock);
        if (!wake.wait_for(locker, std::chrono::milliseconds(stopGraceMs), [&] { return stopped; }))
            m_deadline.abort();
    });
    const bool done = VirtualManager::deactive();
    {
        const std::lock_guard locker(lock);
        stopped = true;
    }
    wake.notify_one();
    guard.join();
    m_deadline.reset();
    m_state = State::Stopped;
    return done;
}

void HistoryManager::writeRunLog(const QString &text) const
{
    LogManager::instance()->writeRunLog(text);
}

void HistoryManager::onThreadStarted(const MessageHeader *)
{
    m_setting = ConfigManager::instance()->historySetting();
    m_workstation = ConfigManager::instance()->workstation();
    m_notice = Reason::None;
    openDatabases();
    replaySpill();
    startKeyTimer(retryTimerKey, m_retryIntervalMs, 0);
}

void HistoryManager::onThreadStopping(const MessageHeader *message)
{
    // A last try for whatever still waits (into the file or its outbox: no new server call at a
    // stop). A file another program holds locked gets a short look only (the tests are in the
    // spill file already): closing kestrel does not wait out the lock.
    if (!m_off)
        flushWaiting();
    if (!m_waiting.empty())
        writeRunLog(QStringLiteral("HistoryManager Tests Not Kept At Exit, Count:%1, Kept In:%2, "
                                   "Written At Next Start")
                        .arg(m_waiting.size())
                        .arg(m_spillFailing ? QStringLiteral("nothing (spill file not writable)")
                             : QFileInfo(spillPath()).exists() ? spillPath()
                                                               : fallbackSpillPath()));
    // The outbox is in the local file and goes to the server at a later start: said, so that the
    // run log of a closing with tests not on the server is complete.
    if (m_server && m_local && m_local->isOpen()) {
        const std::int64_t outbox = m_local->outboxCount();
        if (outbox > 0)
            writeRunLog(QStringLiteral("HistoryManager Tests Waiting In Outbox At Exit, Count:%1, File:%2, "
                                       "Sent At Next Start")
                            .arg(outbox)
                            .arg(databasePath()));
    }
    m_waiting.clear();
    m_waitingCount = 0;
    m_local.reset();
    m_server.reset();
    VirtualManager::onThreadStopping(message);
}

void HistoryManager::openDatabases()
{
    m_off = false;
    if (!openLocal() || m_off) {
        updateState();
        return;
    }
    if (m_setting.isServer()) {
        m_server = std::make_unique<HistoryStore>(serverConnectionName());
        m_server->setDeadline(&m_deadline);
        m_server->setStatementTimeoutMs(m_statementTimeoutMs);
        // A first failure is an outage like any later one: logged once, the outbox takes the items.
        m_serverDown = false;
        openServer();
    }
    updateState();
}

bool HistoryManager::moveAside(const QString &error)
{
    // Kept for whoever wants to rescue it (never deleted); the program carries on with a fresh file.
    const QString path = databasePath();
    if (m_local)
        m_local->close();
    const QString aside = path + QStringLiteral(".corrupt-") +
                          QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    bool moved = QFile::rename(path, aside);
    for (const QString &suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        if (QFileInfo::exists(path + suffix))
            moved = QFile::rename(path + suffix, aside + suffix) && moved;
    }
    writeRunLog(
        QStringLiteral("HistoryManager Damaged File Moved Aside, File:%1, Kept As:%2, Moved:%3, Error:%4")
            .arg(path, aside, moved ? QStringLiteral("yes") : QStringLiteral("no"), error.simplified()));
    if (moved)
        m_notice = Reason::DamagedMovedAside;
    return moved;
}

bool HistoryManager::openLocal()
{
    const QString path = databasePath();
    if (!m_local) {
        m_local = std::make_unique<HistoryStore>(localConnectionName());
        m_local->setQuickCheck(true);
    }
    if (m_local->isOpen())
        return true;
    if (!QDir().mkpath(dataDir())) {
        if (!m_localFailing)
            writeRunLog(QStringLiteral("HistoryManager Open Failed, File:%1, Error:%2")
                            .arg(path, QStringLiteral("folder cannot be made")));
        m_localFailing = true;
        return false;
    }
    HistorySetting local;
    QString error;
    HistoryStore::OpenResult result = m_local->open(local, path, &error);
    if (result == HistoryStore::OpenResult::NotDatabase && moveAside(error))
        result = m_local->open(local, path, &error);
    m_localNoDriver = result == HistoryStore::OpenResult::NoDriver;
    switch (result) {
    case HistoryStore::OpenResult::Ready:
        if (m_localFailing)
            writeRunLog(QStringLiteral("HistoryManager Open Succeeded, File:%1").arg(path));
        m_localFailing = false;
        return true;
    case HistoryStore::OpenResult::FromFuture:
        m_off = true;
        writeRunLog(QStringLiteral(
                        "HistoryManager Database From A Newer Version Left Untouched, History Off, File:%1")
                        .arg(path));
        return false;
    default:
        if (!m_localFailing)
            writeRunLog(QStringLiteral("HistoryManager Open Failed, File:%1, Error:%2").arg(path, error));
        m_localFailing = true;
        return false;
    }
}

bool HistoryManager::openServer()
{
    if (m_deadline.aborted())
        return false;
    QString error;
    const HistoryStore::OpenResult result =
        m_server->open(m_setting, QString(), &error, m_connectTimeoutSeconds);
    m_serverNoDriver = result == HistoryStore::OpenResult::NoDriver;
    if (result == HistoryStore::OpenResult::Ready) {
        // Connected is not yet back: the outage ends when the outbox has been sent (a server that
        // accepts connections but cannot take a test, such as one with a table locked, is still out).
        return true;
    }
    if (result == HistoryStore::OpenResult::FromFuture) {
        m_off = true;
        writeRunLog(QStringLiteral(
                        "HistoryManager Database From A Newer Version Left Untouched, History Off, Host:%1, "
                        "Database:%2")
                        .arg(m_setting.host, m_setting.database));
        return false;
    }
    serverLost(error);
    return false;
}

void HistoryManager::serverLost(const QString &error)
{
    m_server->close();
    // One line per outage, however many attempts it takes; the recovery has its own line.
    if (!m_serverDown)
        writeRunLog(
            QStringLiteral("HistoryManager Server Unreachable, Outbox Used, Host:%1, Database:%2, Error:%3")
                .arg(m_setting.host, m_setting.database, error.simplified()));
    m_serverDown = true;
}

void HistoryManager::serverBack()
{
    if (!m_serverDown)
        return;
    m_serverDown = false;
    writeRunLog(QStringLiteral("HistoryManager Server Reachable, Host:%1, Database:%2")
                    .arg(m_setting.host, m_setting.database));
}

void HistoryManager::updateState()
{
    State state = State::Ready;
    Reason reason = m_notice;
    if (m_off) {
        state = State::Off;
        reason = Reason::FromFuture;
    } else if (m_localFailing || !m_local || !m_local->isOpen()) {
        state = State::Waiting;
        reason = m_localNoDriver ? Reason::DriverMissing : Reason::NotWritable;
    } else if (m_server && m_serverDown) {
        state = State::Waiting;
        reason = m_serverNoDriver ? Reason::DriverMissing : Reason::ServerUnreachable;
    } else if (!m_waiting.empty()) {
        state = State::Waiting;
        reason = Reason::NotWritable;
    }
    // Nothing on disk holds them: the one case where closing kestrel loses tests.
    if (state == State::Waiting && m_spillFailing && !m_waiting.empty())
        reason = Reason::OnlyInMemory;
    int notKept = static_cast<int>(m_waiting.size());
    if (m_server && m_local && m_local->isOpen())
        notKept += static_cast<int>(m_local->outboxCount());
    const bool changed =
        state != m_state.load() || reason != m_reason.load() || notKept != m_notKeptCount.load();
    m_state = state;
    m_reason = reason;
    m_waitingCount = static_cast<int>(m_waiting.size());
    m_notKeptCount = notKept;
    if (changed)
        emit stateChanged(static_cast<int>(state), static_cast<int>(reason), notKept);
}

void HistoryManager::onRecord(const MessageHeader *message)
{
    if (m_off)
        return;
    const std::optional<HistoryRecord> record = HistoryMessages::record(message, m_workstation);
    if (!record) {
        writeRunLog(QStringLiteral("HistoryManager Message Unreadable, Id:%1, Size:%2")
                        .arg(message->id)
                        .arg(message->size));
        return;
    }
    if (HistoryRules::hasTesterData(record->record))
        deliver(Item{*record, QUuid()});
}

void HistoryManager::onEvent(const MessageHeader *message)
{
    if (m_off)
        return;
    const std::optional<HistoryEvent> event = HistoryMessages::event(message);
    if (!event) {
        writeRunLog(QStringLiteral("HistoryManager Message Unreadable, Id:%1, Size:%2")
                        .arg(message->id)
                        .arg(message->size));
        return;
    }
    deliver(Item{*event, QUuid::createUuid()});
}

bool HistoryManager::serverUsable() const
{
    return m_server && !m_serverDown && !m_deadline.aborted() && m_local && m_local->isOpen() &&
           m_local->outboxCount() == 0;
}

void HistoryManager::deliver(const Item &item)
{
    // Order is kept: nothing overtakes what already waits, in the spill file or in the outbox.
    if (m_waiting.empty()) {
        if (serverUsable() && sendToServer(item)) {
            updateState();
            emit historyChanged();
            return;
        }
        if (writeLocal(item)) {
            updateState();
            emit historyChanged();
            return;
        }
    }
    wait(item);
    updateState();
}

void HistoryManager::wait(const Item &item)
{
    if (m_waiting.size() >= maxWaitingItems) {
        writeRunLog(QStringLiteral("HistoryManager Waiting Items Full, Oldest Given Up, Limit:%1")
                        .arg(maxWaitingItems));
        m_waiting.pop_front();
        m_waiting.push_back(item);
        rewriteSpill();
        return;
    }
    m_waiting.push_back(item);
    appendToSpill(item);
}

bool HistoryManager::writeLocal(const Item &item)
{
    // A file deleted or replaced under the program (a backup restored with mv) is let go: the
    // file now at the path is the history.
    if (m_local && m_local->isOpen() && !m_local->isSameFile()) {
        writeRunLog(QStringLiteral("HistoryManager File Deleted Or Replaced While Running, File:%1, "
                                   "The File Now At The Path Is Used")
                        .arg(databasePath()));
        m_local->close();
        m_notice = Reason::FileReplaced;
    }
    if (!m_local || !m_local->isOpen()) {
        if (!openLocal())
            return false;
    }
    const auto write = [this, &item] {
        if (m_server) {
            if (const auto *record = std::get_if<HistoryRecord>(&item.value))
                return m_local->enqueue(*record);
            return m_local->enqueue(std::get<HistoryEvent>(item.value), item.eventKey);
        }
        if (const auto *record = std::get_if<HistoryRecord>(&item.value))
            return m_local->insertRecord(*record);
        return m_local->appendEvent(std::get<HistoryEvent>(item.value), item.eventKey);
    };
    bool written = write();
    if (!written && m_local->isDamaged()) {
        // Damage found on use, not only at open: aside with it, and the item goes to a fresh file.
        // The items written just before went into the damaged file (SQLite met the damage only
        // now): they are written again, so the fresh file holds every test of this run's last ones.
        const QString error = m_local->lastError();
        if (moveAside(error) && openLocal()) {
            const std::deque<Item> recent = std::exchange(m_recentlyWritten, {});
            for (const Item &earlier : recent)
                writeLocal(earlier);
            written = write();
        }
    }
    if (written) {
        m_recentlyWritten.push_back(item);
        if (m_recentlyWritten.size() > recentlyWrittenKept)
            m_recentlyWritten.pop_front();
        if (m_localFailing) {
            writeRunLog(QStringLiteral("HistoryManager Write Succeeded Again, File:%1").arg(databasePath()));
            m_local->setBusyTimeoutMs(HistoryStore::sqliteBusyTimeoutMs);
        }
        m_localFailing = false;
        return true;
    }
    if (!m_localFailing) {
        writeRunLog(QStringLiteral("HistoryManager Write Failed, File:%1, Error:%2")
                        .arg(databasePath(), m_local->lastError()));
        // While the fault lasts each retry only looks: a lock held by another program must not
        // keep this thread (and a stop) waiting the full time at every try.
        m_local->setBusyTimeoutMs(faultBusyTimeoutMs);
    }
    m_localFailing = true;
    return false;
}

bool HistoryManager::sendToServer(const Item &item)
{
    bool sent = false;
    if (const auto *record = std::get_if<HistoryRecord>(&item.value))
        sent = m_server->insertRecord(*record);
    else
        sent = m_server->appendEvent(std::get<HistoryEvent>(item.value), item.eventKey);
    if (!sent)
        serverLost(m_server->lastError());
    return sent;
}

void HistoryManager::flushWaiting()
{
    if (m_waiting.empty())
        return;
    const std::size_t before = m_waiting.size();
    while (!m_waiting.empty()) {
        if (serverUsable()) {
            if (!sendToServer(m_waiting.front()) && !writeLocal(m_waiting.front()))
                break;
        } else if (!writeLocal(m_waiting.front())) {
            break;
        }
        m_waiting.pop_front();
    }
    if (m_waiting.size() != before) {
        rewriteSpill();
        emit historyChanged();
    }
    updateState();
}

void HistoryManager::flushOutbox()
{
    if (!m_server || !m_server->isOpen() || m_deadline.aborted() || !m_local || !m_local->isOpen())
        return;
    bool ok = true;
    const QList<HistoryStore::OutboxItem> items = m_local->outbox(outboxBatch, &ok);
    if (!ok)
        return;
    int sent = 0;
    bool lost = false;
    for (const HistoryStore::OutboxItem &item : items) {
        bool delivered = true;
        if (!item.readable) {
            writeRunLog(QStringLiteral("HistoryManager Outbox Item Unreadable, Given Up, Sequence:%1")
                            .arg(item.sequenceNo));
        } else if (const auto *record = std::get_if<HistoryRecord>(&item.item)) {
            delivered = m_server->insertRecord(*record);
        } else {
            delivered = m_server->appendEvent(std::get<HistoryEvent>(item.item), item.eventKey);
        }
        if (!delivered) {
            serverLost(m_server->lastError());
            lost = true;
            break;
        }
        // A crash between the two steps sends the item again; its key makes that harmless.
        if (!m_local->removeFromOutbox(item.sequenceNo))
            break;
        ++sent;
    }
    if (!lost)
        serverBack();
    if (sent > 0) {
        writeRunLog(QStringLiteral("HistoryManager Outbox Sent, Items:%1, Left:%2")
                        .arg(sent)
                        .arg(m_local->outboxCount()));
        emit historyChanged();
    }
    updateState();
}

void HistoryManager::onRetryTimer(std::int32_t)
{
    if (m_off)
        return;
    if (!m_local || !m_local->isOpen())
        openLocal();
    if (m_server && m_serverDown && !m_server->isOpen())
        openServer();
    // The outbox first: an outage ends when it has been sent, and what waits follows it in order.
    flushOutbox();
    flushWaiting();
    updateState();
}

void HistoryManager::appendToSpill(const Item &item)
{
    // One line per item, appended: what is written survives a kill -9 of the program.
    const QByteArray line = HistoryStore::encodeItem(item.value, item.eventKey) + '\n';
    for (const QString &path : {spillPath(), fallbackSpillPath()}) {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Append) && file.write(line) == line.size() &&
            file.flush()) {
            if (m_spillFailing)
                writeRunLog(QStringLiteral("HistoryManager Spill File Written Again, File:%1").arg(path));
            m_spillFailing = false;
            return;
        }
    }
    if (!m_spillFailing)
        writeRunLog(QStringLiteral("HistoryManager Spill File Not Writable, Files:%1 %2, Waiting In Memory")
                        .arg(spillPath(), fallbackSpillPath()));
    m_spillFailing = true;
}

void HistoryManager::rewriteSpill()
{
    // What still waits, in order, replaces the spill files; none left: they go.
    if (m_waiting.empty()) {
        for (const QString &path : {spillPath(), fallbackSpillPath()}) {
            if (QFileInfo::exists(path))
                QFile::remove(path);
        }
        return;
    }
    QByteArray text;
    for (const Item &item : m_waiting)
        text += HistoryStore::encodeItem(item.value, item.eventKey) + '\n';
    for (const QString &path : {spillPath(), fallbackSpillPath()}) {
        QSaveFile file(path);
        if (file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.commit()) {
            const QString other = path == spillPath() ? fallbackSpillPath() : spillPath();
            if (QFileInfo::exists(other))
                QFile::remove(other);
            m_spillFailing = false;
            return;
        }
    }
    m_spillFailing = true;
}

void HistoryManager::replaySpill()
{
    // Items a previous run could not write (closed or killed while they waited) come first.
    std::deque<Item> replayed;
    for (const QString &path : {spillPath(), fallbackSpillPath()}) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        int count = 0;
        int unreadable = 0;
        while (!file.atEnd()) {
            const QByteArray line = file.readLine().trimmed();
            if (line.isEmpty())
                continue;
            const HistoryStore::OutboxItem item = HistoryStore::decodeItem(line);
            if (!item.readable) {
                ++unreadable; // a line cut short by a power cut
                continue;
            }
            replayed.push_back(Item{item.item, item.eventKey});
            ++count;
        }
        writeRunLog(QStringLiteral("HistoryManager Waiting Items Replayed, File:%1, Items:%2, Unreadable:%3")
                        .arg(path)
                        .arg(count)
                        .arg(unreadable));
    }
    if (replayed.empty())
        return;
    for (Item &item : m_waiting)
        replayed.push_back(std::move(item));
    m_waiting.swap(replayed);
    rewriteSpill();
    if (!m_off)
        flushWaiting();
    updateState();
}
