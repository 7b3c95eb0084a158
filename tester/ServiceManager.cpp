/*
 * Runs tester queries, port searches and document exports on the manager's worker thread,
 * answering the window and the helper's interface by posted messages. A query opens its port, runs
 * with a stop check fed by two atomics that postMessage() and deactive() set from other threads,
 * logs and posts one finished message. A save starts the helper detached and records the job in
 * m_exports. The helper then asks for its job (GetSaveData) and closes it (SetSaveResult). While
 * any export is open, a 250 ms key timer expires jobs, and report() logs each ended export and
 * tells the window.
 */
#include "ServiceManager.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include <QElapsedTimer>

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>

#include "AppPaths.h"
#include "Codec.h"
#include "ConfigManager.h"
#include "HelperProtocol.h"
#include "LogManager.h"
#include "ProcessPlatform.h"
#include "TesterPort.h"
#include "TesterPortSearch.h"
#include "TesterQuery.h"

namespace {

// Posts a window message through the receiver set on the manager.
class WindowPoster final : public MessageReceiver
{
public:
    explicit WindowPoster(MessageReceiver *window) : m_window(window) {}
    bool postMessage(const void *message, std::uint32_t length) override
    {
        // With no receiver set, nothing is posted and false is returned.
        return m_window && m_window->postMessage(message, length);
    }

private:
    MessageReceiver *m_window;
};

// Copies text into a fixed field as GBK, cut to the field size less one byte.
template <std::size_t Size> void copyText(char (&field)[Size], const QString &text)
{
    Codec::toField(text, field, static_cast<qsizetype>(Size));
}

// Copies an already 8-bit field into another, cut to the target size less one byte.
template <std::size_t TargetSize, std::size_t SourceSize>
void copyField(char (&target)[TargetSize], const char (&source)[SourceSize])
{
    // strnlen keeps the read inside an unterminated source, and the cap leaves room for a
    // terminator. Example: a six-byte source into a four-byte target copies three bytes and zeroes
    // the fourth.
    const std::size_t length = qMin(strnlen(source, SourceSize), TargetSize - 1);
    std::memcpy(target, source, length);
    // The whole rest of the target is zeroed, so no stale bytes go out in the posted message.
    std::memset(target + length, 0, TargetSize - length);
}

QElapsedTimer startedClock()
{
    QElapsedTimer clock;
    // Started here, so the export clock counts milliseconds from the manager's construction.
    clock.start();
    return clock;
}

constexpr std::int32_t saveWatchTimerKey = 1;
// Helpers that end are noticed within this long (the window hears of it well within a second).
constexpr std::int32_t saveWatchIntervalMs = 250;

} // namespace

ServiceManager::ServiceManager()
    : m_exports([clock = startedClock()] { return clock.elapsed(); }, detachedProcessEnded)
{
}

ServiceManager::~ServiceManager() = default;

bool ServiceManager::initialize()
{
    // Handlers are registered only once the base has initialized.
    if (!VirtualManager::initialize())
        return false;
    registerMessageHandler(MSG_QUERY_DATA_REQUEST, &ServiceManager::onQueryData);
    registerMessageHandler(MSG_SAVE_DATA_REQUEST, &ServiceManager::onSaveData);
    registerMessageHandler(MSG_PORT_SEARCH_REQUEST, &ServiceManager::onPortSearch);
    registerMessageHandler(HelperProtocol::GetSaveDataRequestId, &ServiceManager::onGetSaveData);
    registerMessageHandler(HelperProtocol::SetSaveResultRequestId, &ServiceManager::onSetSaveResult);
    // Only the handler is registered; updateSaveWatch() starts the timer itself when exports are
    // open.
    registerTimerHandler(saveWatchTimerKey, &ServiceManager::onSaveWatch);
    return true;
}

bool ServiceManager::exit()
{
    if (!VirtualManager::exit())
        return false;
    unregisterMessageHandler(MSG_QUERY_DATA_REQUEST);
    unregisterMessageHandler(MSG_SAVE_DATA_REQUEST);
    unregisterMessageHandler(MSG_PORT_SEARCH_REQUEST);
    unregisterMessageHandler(HelperProtocol::GetSaveDataRequestId);
    unregisterMessageHandler(HelperProtocol::SetSaveResultRequestId);
    unregisterTimerHandler(saveWatchTimerKey);
    return true;
}

bool ServiceManager::active()
{
    // Cleared so queries posted after a restart run again.
    m_stopping.store(false, std::memory_order_release);
    return VirtualManager::active();
}

bool ServiceManager::deactive()
{
    // Set before the base stops so that a running query's stop check sees it and ends early.
    m_stopping.store(true, std::memory_order_release);
    return VirtualManager::deactive();
}

void ServiceManager::onPortSearch(const PortSearchRequest *request)
{
    // Each silent port costs a read window of QueryDataTimeout; queries asked meanwhile wait their turn.
    const QList<int> found = scanTesterPorts();
    auto answer = makeMessage<PortSearchAnswer>(MSG_PORT_SEARCH_ANSWER);
    answer.searchId = request->searchId;
    for (int number : found) {
        // sizeof gives the element count of the byte array; ports beyond it are dropped.
        if (answer.portCount < sizeof(answer.ports))
            answer.ports[answer.portCount++] = static_cast<std::uint8_t>(number);
    }
    postToWindow(&answer, sizeof(answer));
}

void ServiceManager::postToWindow(const void *message, std::uint32_t length)
{
    // Loaded once so the receiver checked is the one called.
    if (MessageReceiver *window = m_window.load())
        window->postMessage(message, length);
}

void ServiceManager::postToInterface(const void *message, std::uint32_t length)
{
    if (MessageReceiver *interface = m_interface.load())
        interface->postMessage(message, length);
}

bool ServiceManager::postMessage(const void *message, std::uint32_t length)
{
    // The worker thread is busy with the query a stop is for, so the stop is taken here, at once.
    const auto *header = static_cast<const MessageHeader *>(message);
    // The length is tested first, so a short message is never read as a stop request.
    if (length >= sizeof(QueryStopRequest) && header->id == MSG_QUERY_STOP_REQUEST) {
        m_stopQueryId.store(static_cast<const QueryStopRequest *>(message)->queryId,
                            std::memory_order_release);
        // The stop is not queued; only the atomic carries it to the running query.
        return true;
    }
    return VirtualManager::postMessage(message, length);
}

QueryOutcome ServiceManager::outcomeOf(PortProblem problem)
{
    switch (problem) {
    case PortProblem::Missing:
        return QueryOutcome::PortMissing;
    case PortProblem::Busy:
        return QueryOutcome::PortBusy;
    case PortProblem::NoPermission:
        return QueryOutcome::PortNoPermission;
    case PortProblem::NotSerial:
        return QueryOutcome::PortNotSerial;
    case PortProblem::None:
    case PortProblem::Other:
        break;
    }
    // None and Other fall through to the general refusal.
    return QueryOutcome::PortRefused;
}

void ServiceManager::onQueryData(const QueryDataRequest *request)
{
    // A query that was still queued when the stop came is not started.
    if (m_stopping.load(std::memory_order_acquire))
        return;
    const int number = request->portNumber;
    const std::uint32_t queryId = request->queryId;
    auto finished = makeMessage<QueryDataFinished>(MSG_QUERY_DATA_FINISHED);
    finished.queryId = queryId;
    PortProblem problem = PortProblem::None;
    LogManager *log = LogManager::instance();
    // The port is closed when this scope ends, on every return below.
    if (const std::unique_ptr<TesterPort> port = openTesterPort(number, &problem)) {
        // A stop for this query may have come before it started.
        port->setStopCheck([this, queryId] {
            return m_stopping.load(std::memory_order_acquire) ||
                   (queryId != 0 && m_stopQueryId.load(std::memory_order_acquire) == queryId);
        });
        WindowPoster window(m_window.load());
        const QueryReport report = runTesterQuery(*port, window);
        if (port->state() == TesterPort::State::Stopped) {
            log->writeRunLog(QStringLiteral("Serial Port Query stopped, Port:%1").arg(port->name()));
            // Closing kestrel: the window is going, nothing more is posted to it.
            if (m_stopping.load(std::memory_order_acquire))
                return;
        }
        // Only outcomes with missing results are logged; the rest go to the window alone.
        switch (report.outcome) {
        case QueryOutcome::TesterStopped:
        case QueryOutcome::TesterSilent:
        case QueryOutcome::Unreadable:
            log->writeRunLog(
                QStringLiteral("Serial Port Query ended, Tester not answering, Port:%1, Results Missing:%2")
                    .arg(port->name())
                    .arg(report.missingResults));
            break;
        case QueryOutcome::SomeMissing:
            log->writeRunLog(QStringLiteral("Serial Port Query incomplete, Port:%1, Results Missing:%2")
                                 .arg(port->name())
                                 .arg(report.missingResults));
            break;
        default:
            break;
        }
        finished.outcome = static_cast<std::uint32_t>(report.outcome);
        // The count is narrowed to the message's 16-bit field.
        finished.missingResults = static_cast<std::uint16_t>(report.missingResults);
        finished.missingMask = report.missingMask;
    } else {
        log->writeRunLog(QStringLiteral("Open Serial Port failed, Port:%1").arg(portName(number)));
        log->writeRunLog(QStringLiteral("Serial Port Open Problem, Port:%1, Reason:%2")
                             .arg(portName(number), portProblemText(problem)));
        // Each port problem maps to a query outcome, and the window gets it in the finished
        // message.
        finished.outcome = static_cast<std::uint32_t>(outcomeOf(problem));
    }
    postToWindow(&finished, sizeof(finished));
}

void ServiceManager::onSaveData(const SaveDataRequest *request)
{
    const QString processPath =
        AppPaths::applicationDir() + QLatin1Char('/') + ConfigManager::instance()->saveDataProcess();
    // A missing helper is reported at once, and no job is recorded.
    if (!QFileInfo::exists(processPath)) {
        LogManager::instance()->writeRunLog(
            QStringLiteral("Save Data To Doc failed, Process not exist, Process Path:%1").arg(processPath));
        postSaveOutcome(*request, SaveOutcome::HelperMissing);
        return;
    }
    // Noted before the helper starts: it may ask for its job at once.
    m_exports.add(*request, 0, ExportJobs::stampOf(ExportJobs::docPathOf(*request)));
    // The whole path is the program, spaces and all; the helper takes no arguments.
    qint64 pid = 0;
    if (QProcess::startDetached(processPath, QStringList(), QString(), &pid)) {
        // Until this runs the job's pid is 0; the job was recorded earlier, so a fast request
        // still finds it.
        m_exports.setHelper(request->jobId, pid);
        updateSaveWatch();
    } else {
        LogManager::instance()->writeRunLog(
            QStringLiteral("Save Data To Doc failed, startDetached Error, Process Path:%1").arg(processPath));
        // Undoes the add so no watch reports this job a second time.
        m_exports.remove(request->jobId);
        postSaveOutcome(*request, SaveOutcome::HelperNotStarted);
    }
}

void ServiceManager::postSaveOutcome(const SaveDataRequest &request, SaveOutcome outcome)
{
    auto message = makeMessage<SaveDataOutcome>(MSG_SAVE_DATA_OUTCOME);
    message.outcome = static_cast<std::uint32_t>(outcome);
    copyField(message.docPath, request.docPath);
    message.jobId = request.jobId;
    postToWindow(&message, sizeof(message));
}

void ServiceManager::report(const QList<ExportJobs::Ended> &ended)
{
    for (const ExportJobs::Ended &export_ : ended) {
        // Saved exports carry an empty line, so only failures are logged, but the window hears of
        // every export.
        if (!export_.runLogLine.isEmpty())
            LogManager::instance()->writeRunLog(export_.runLogLine);
        postSaveOutcome(export_.request, export_.outcome);
    }
}

// The watch timer ends with the thread; exports still open when it starts again are watched again.
void ServiceManager::onThreadStarted(const MessageHeader *message)
{
    // The base runs first so the timer is started on the running thread.
    VirtualManager::onThreadStarted(message);
    updateSaveWatch();
}

void ServiceManager::onThreadStopping(const MessageHeader *message)
{
    // The timer ends with the thread, so the flag is cleared and updateSaveWatch() starts the
    // timer again on the next start.
    m_saveWatchRunning = false;
    VirtualManager::onThreadStopping(message);
}

void ServiceManager::updateSaveWatch()
{
    const bool needed = !m_exports.isEmpty();
    // The timer is started or stopped only when the need changes, so frequent calls do not restart
    // it.
    if (needed == m_saveWatchRunning)
        return;
    m_saveWatchRunning = needed;
    if (needed)
        startKeyTimer(saveWatchTimerKey, saveWatchIntervalMs, 0);
    else
        stopKeyTimer(saveWatchTimerKey);
}

void ServiceManager::onSaveWatch(std::int32_t)
{
    // The limit is read on each tick, so setHelperTimeLimit() takes effect at the next one.
    report(m_exports.expire(m_helperTimeLimitMs.load(), helperStartLimitMs));
    updateSaveWatch();
}

void ServiceManager::onGetSaveData(const HelperProtocol::GetSaveDataRequest *request)
{
    // Large and posted by copy, so built on the heap rather than the worker thread's stack.
    auto response = std::make_unique<HelperProtocol::GetSaveDataResponse>(
        HelperProtocol::make<HelperProtocol::GetSaveDataResponse>(HelperProtocol::GetSaveDataResponseId));
    response->header.interfaceId = request->header.interfaceId;
    QList<ExportJobs::Ended> gone;
    std::optional<SaveDataRequest> job;
    // With a wrong access code the queues are left untouched and `gone` stays empty.
    if (request->accessCode == HelperProtocol::accessCode)
        job = m_exports.take(request->header.interfaceId, gone);
    // Exports whose helpers ended while waiting are told to the window before this helper is
    // answered.
    report(gone);
    if (request->accessCode != HelperProtocol::accessCode) {
        response->result = HelperProtocol::ResultAccessDenied;
    } else if (!job) {
        response->result = HelperProtocol::ResultNoExportPending;
    } else {
        // Read afresh for each request, so changed document settings apply to the next export.
        const DocSetting setting = ConfigManager::instance()->docSetting();
        copyText(response->title, setting.title);
        copyText(response->pageHeader, setting.header);
        copyText(response->pageFooter, setting.footer);
        copyField(response->picturePath, job->picturePath);
        copyField(response->docPath, job->docPath);
        response->result = HelperProtocol::ResultSaveDataFollows;
    }
    postToInterface(response.get(), sizeof(*response));
    // take() may have emptied the queues, so the watch may stop here.
    updateSaveWatch();
}

void ServiceManager::onSetSaveResult(const HelperProtocol::SetSaveResultRequest *request)
{
    auto response =
        HelperProtocol::make<HelperProtocol::SetSaveResultResponse>(HelperProtocol::SetSaveResultResponseId);
    response.header.interfaceId = request->header.interfaceId;
    // The helper is answered before any job is looked up, so it gets a reply even when its link
    // holds none.
    postToInterface(&response, sizeof(response));

    // The outcome comes from the document at the path, not from anything in the request.
    if (const std::optional<ExportJobs::Ended> closed = m_exports.close(request->header.interfaceId))
        report({*closed});
    // Closing may leave no open export, and the watch timer then stops.
    updateSaveWatch();
}
