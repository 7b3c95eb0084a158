/*
 * Holds the test on screen and drives it by messages. The constructor maps each message id to a
 * handler on the dispatcher, and customEvent hands queued messages to it. The handlers copy
 * results into m_record and emit what to redraw. Requests go to the service receiver with an id
 * that is stored only when posting succeeds. When a query finishes, keepTest sends the record to
 * the history receiver; once accepted, its key becomes m_historyKey, and header changes, exports
 * and prints are then reported under that key as events.
 */
#include "TestSession.h"

#include <QThread>

#include "Codec.h"
#include "HistoryMessages.h"
#include "LogManager.h"

namespace {

// How the end of an export is written in the test's history (stable words, not translated).
QString historyOutcomeWord(SaveOutcome outcome)
{
    switch (outcome) {
    case SaveOutcome::Saved:
        return QStringLiteral("saved");
    case SaveOutcome::NotSaved:
        return QStringLiteral("not saved");
    case SaveOutcome::HelperMissing:
        return QStringLiteral("helper missing");
    case SaveOutcome::HelperNotStarted:
        return QStringLiteral("helper not started");
    case SaveOutcome::EndedBeforeJob:
        return QStringLiteral("helper ended before the job");
    case SaveOutcome::EndedWithoutResult:
        return QStringLiteral("helper ended while writing");
    case SaveOutcome::NoResultInTime:
        return QStringLiteral("no result in time");
    }
    return QStringLiteral("unknown");
}

HistoryEvent eventNow(const QUuid &key, HistoryEventKind kind)
{
    HistoryEvent event;
    event.key = key;
    event.kind = kind;
    // Milliseconds since the epoch in UTC, taken when the event is made, not when the history
    // receives it.
    event.utcMs = QDateTime::currentMSecsSinceEpoch();
    return event;
}

} // namespace

TestSession::TestSession(QObject *parent) : QObject(parent)
{
    registerHandler(MSG_QUERY_DATA_FINISHED, &TestSession::onQueryDataFinished);
    registerHandler(MSG_SAVE_DATA_OUTCOME, &TestSession::onSaveDataOutcome);
    registerHandler(MSG_PORT_SEARCH_ANSWER, &TestSession::onPortSearchAnswer);
    // section builds one emitter per Section, so each result id below only names the part of the
    // report to redraw.
    const auto section = [this](Section changed) {
        return [this, changed] { emit sectionChanged(changed); };
    };
    // Nine result ids are registered, matching resultMessageCount, which queryProgress reports as
    // the total.
    registerResult(MSG_BATTERY_RESULT, &TestRecord::battery, section(Section::Battery));
    registerResult(MSG_GROUNDING_RESULT, &TestRecord::grounding, section(Section::Grounding));
    registerResult(MSG_STARTER_RESULT, &TestRecord::starter, section(Section::Starter));
    registerResult(MSG_CHARGING3K_RESULT, &TestRecord::charging3K, section(Section::Charging3K));
    registerResult(MSG_CHARGING2K_RESULT, &TestRecord::charging2K, section(Section::Charging2K));
    registerResult(MSG_AVG2K_RESULT, &TestRecord::avg2K, section(Section::Avg2K));
    registerResult(MSG_TEST_DATE, &TestRecord::testDate, [this] { emit testDateChanged(); });
    registerResult(MSG_REGISTRATION_NO_INFO, &TestRecord::registrationNoInfo,
                   [this] { emit registrationChanged(); });
    registerResult(MSG_CAPACITY_INFO, &TestRecord::capacityInfo, [this] { emit capacityChanged(); });
}

TestSession::~TestSession() = default;

template <typename Message>
void TestSession::registerHandler(std::int32_t id, void (TestSession::*handler)(const Message *))
{
    m_dispatcher.setHandler(id, typedHandler(this, handler));
}

template <typename Message, typename Changed>
void TestSession::registerResult(std::int32_t id, Message TestRecord::*slot, Changed changed)
{
    m_dispatcher.setHandler(id, [this, slot, changed](const MessageHeader *header) {
        // A message shorter than its type is dropped rather than read past its end.
        if (header->size < sizeof(Message))
            return;
        // Each result replaces its slot of the record whole, header included, whatever the arrival order.
        m_record.*slot = *reinterpret_cast<const Message *>(header);
        // changed() runs before resultArrived, so the part is redrawn even when no query runs, but
        // the count advances only during a query.
        changed();
        resultArrived();
    });
}

bool TestSession::postMessage(const void *message, std::uint32_t length)
{
    return m_dispatcher.post(this, message, length);
}

bool TestSession::sendMessage(const void *message, std::uint32_t length)
{
    // Compared with the thread the object lives on, so handlers run only on the thread that also
    // handles posted messages.
    if (QThread::currentThread() != thread())
        return false;
    return m_dispatcher.send(this, message, length);
}

void TestSession::customEvent(QEvent *event)
{
    if (!m_dispatcher.dispatch(event))
        QObject::customEvent(event);
}

bool TestSession::addToReport(const QString &customer, const QString &batteryModel)
{
    // An unchanged header emits nothing and writes no history event.
    if (customer == m_customer && batteryModel == m_batteryModel)
        return false;
    m_customer = customer;
    m_batteryModel = batteryModel;
    emit headerChanged();
    // The kept test on screen now has this header on its page and documents: so in the history.
    if (!m_historyKey.isNull()) {
        HistoryEvent event = eventNow(m_historyKey, HistoryEventKind::HeaderChanged);
        event.customer = customer;
        event.batteryModel = batteryModel;
        postHistoryEvent(event);
    }
    return true;
}

bool TestSession::startQuery(int portNumber, const QString &portName, const QString &typedCustomer,
                             const QString &typedBatteryModel)
{
    auto request = makeMessage<QueryDataRequest>(MSG_QUERY_DATA_REQUEST);
    request.portNumber = static_cast<std::uint16_t>(portNumber);
    // The id is only proposed here and is stored after the post succeeds, so a refused request
    // leaves m_queryId unchanged and the next attempt reuses the same number.
    request.queryId = m_queryId + 1;
    // A refused request starts no query and brings no QueryDataFinished: the results on screen stay
    // as they were.
    if (!postToService(&request, sizeof(request))) {
        LogManager::instance()->writeRunLog(
            QStringLiteral("MainUI Query Data request refused, Port:%1").arg(request.portNumber));
        return false;
    }
    m_queryId = request.queryId;
    // The test on screen is left as it was kept; the new one is taken under the header as typed,
    // added or not: screen, documents and history then agree, and a test reopened from the history
    // never lends its header to the next one.
    m_historyKey = QUuid();
    addToReport(typedCustomer, typedBatteryModel);
    setQuerying(true);
    m_resultsArrived = 0;
    m_record = TestRecord{};
    m_queryPortName = portName;
    // Local start time; keepTest stores it as UTC milliseconds plus its offset from UTC.
    m_queryStarted = QDateTime::currentDateTime();
    emit recordReplaced();
    return true;
}

bool TestSession::stopQuery()
{
    if (!m_querying)
        return false;
    auto request = makeMessage<QueryStopRequest>(MSG_QUERY_STOP_REQUEST);
    request.queryId = m_queryId;
    return postToService(&request, sizeof(request));
}

bool TestSession::searchPorts()
{
    auto request = makeMessage<PortSearchRequest>(MSG_PORT_SEARCH_REQUEST);
    // Stored only once posted, so onPortSearchAnswer compares answers with the last accepted
    // search.
    request.searchId = m_searchId + 1;
    if (!postToService(&request, sizeof(request)))
        return false;
    m_searchId = request.searchId;
    return true;
}

void TestSession::onPortSearchAnswer(const PortSearchAnswer *message)
{
    // An answer to a search asked before the latest one is old news.
    if (message->searchId != m_searchId)
        return;
    QList<int> ports;
    for (int i = 0; i < message->portCount && i < int(sizeof(message->ports)); ++i)
        ports.append(message->ports[i]);
    emit portsFound(ports);
}

void TestSession::open(const HistoryRecord &record)
{
    // Replaces the record and header at once without touching the query state; the Reopened event
    // goes to the reopened test's own key.
    m_record = record.record;
    m_customer = record.customer;
    m_batteryModel = record.batteryModel;
    m_historyKey = record.key;
    emit headerChanged();
    emit recordReplaced();
    postHistoryEvent(eventNow(m_historyKey, HistoryEventKind::Reopened));
}

bool TestSession::requestExport(const QString &docPath, const QString &picturePath)
{
    auto request = makeMessage<SaveDataRequest>(MSG_SAVE_DATA_REQUEST);
    Codec::toField(picturePath, request.picturePath, sizeof(request.picturePath));
    Codec::toField(docPath, request.docPath, sizeof(request.docPath));
    // Incremented before posting, so a refused request still uses up a job id, unlike the query
    // and search ids.
    request.jobId = ++m_lastJobId;
    const bool posted = postToService(&request, sizeof(request));
    // Written before the post result is checked, so the history records refused requests too; it
    // is dropped when no kept test is on screen, because postHistoryEvent needs a key.
    HistoryEvent event = eventNow(m_historyKey, HistoryEventKind::Saved);
    event.documentPath = docPath;
    event.picturePath = picturePath;
    event.outcome = posted ? QStringLiteral("requested") : QStringLiteral("refused");
    postHistoryEvent(event);
    if (!posted) {
        LogManager::instance()->writeRunLog(
            QStringLiteral("MainUI Save Data request refused, Doc Path:%1").arg(docPath));
        return false;
    }
    // Only exports of a kept test wait for an outcome entry; for the others onSaveDataOutcome only
    // emits exportEnded.
    if (!m_historyKey.isNull())
        m_pendingExports.insert(request.jobId, PendingExport{m_historyKey, picturePath});
    return true;
}

void TestSession::documentWritten(const QString &docPath, bool saved)
{
    HistoryEvent event = eventNow(m_historyKey, HistoryEventKind::Saved);
    event.documentPath = docPath;
    event.outcome = saved ? QStringLiteral("saved") : QStringLiteral("failed");
    postHistoryEvent(event);
}

void TestSession::printed()
{
    postHistoryEvent(eventNow(m_historyKey, HistoryEventKind::Printed));
}

void TestSession::onQueryDataFinished(const QueryDataFinished *message)
{
    // Read before setQuerying(false), so asked tells whether this finish ended a query the session
    // was running.
    const bool asked = m_querying;
    setQuerying(false);
    emit queryEnded(static_cast<QueryOutcome>(message->outcome), message->missingResults, asked);
    // keepTest runs after queryEnded, so listeners of queryEnded still see the history key as it
    // was before this test was kept.
    keepTest(*message);
}

void TestSession::keepTest(const QueryDataFinished &finished)
{
    // The test is kept as the report shows it now, with the header it was taken under.
    if (!m_historyReceiver || !HistoryRules::hasTesterData(m_record))
        return;
    HistoryRecord record;
    record.key = QUuid::createUuid();
    // A finish that arrives with no query started by this session has no start time, so it takes
    // the current time.
    const QDateTime started = m_queryStarted.isValid() ? m_queryStarted : QDateTime::currentDateTime();
    record.testedUtcMs = started.toMSecsSinceEpoch();
    record.utcOffsetSeconds = started.offsetFromUtc();
    record.portName = m_queryPortName;
    record.customer = m_customer;
    record.batteryModel = m_batteryModel;
    record.record = m_record;
    record.queryOutcome = static_cast<int>(finished.outcome);
    record.missingResults = finished.missingResults;
    const QByteArray kept = HistoryMessages::recordMessage(record);
    // The key is adopted only when the history receiver accepts the record; otherwise later
    // header, export and print events are not tied to this test.
    if (m_historyReceiver->postMessage(kept.constData(), static_cast<std::uint32_t>(kept.size())))
        m_historyKey = record.key;
    else
        LogManager::instance()->writeRunLog(
            QStringLiteral("MainUI History record refused, Port:%1").arg(m_queryPortName));
}

void TestSession::onSaveDataOutcome(const SaveDataOutcome *message)
{
    const QString docPath = Codec::fromField(message->docPath, sizeof(message->docPath));
    const auto outcome = static_cast<SaveOutcome>(message->outcome);
    // The entry is erased after its event, so a second outcome for the same job writes no further
    // history event.
    if (const auto pending = m_pendingExports.constFind(message->jobId);
        pending != m_pendingExports.constEnd()) {
        HistoryEvent event = eventNow(pending->key, HistoryEventKind::Saved);
        event.documentPath = docPath;
        event.picturePath = pending->picturePath;
        event.outcome = historyOutcomeWord(outcome);
        postHistoryEvent(event);
        m_pendingExports.erase(pending);
    }
    // Emitted for every outcome, whether or not an entry was pending.
    emit exportEnded(docPath, outcome);
}

void TestSession::resultArrived()
{
    if (!m_querying)
        return;
    ++m_resultsArrived;
    emit queryProgress(m_resultsArrived, resultMessageCount);
}

void TestSession::setQuerying(bool querying)
{
    m_querying = querying;
    emit queryingChanged(querying);
}

bool TestSession::postToService(const void *message, std::uint32_t length)
{
    // False while no service receiver is set, so every request is refused until setServiceReceiver
    // is called.
    return m_serviceReceiver && m_serviceReceiver->postMessage(message, length);
}

void TestSession::postHistoryEvent(const HistoryEvent &event)
{
    // Events with a null key (a test not kept), or with no history receiver set, are dropped
    // without a log line.
    if (!m_historyReceiver || event.key.isNull())
        return;
    const QByteArray message = HistoryMessages::eventMessage(event);
    if (!m_historyReceiver->postMessage(message.constData(), static_cast<std::uint32_t>(message.size())))
        LogManager::instance()->writeRunLog(
            QStringLiteral("MainUI History event refused, Kind:%1").arg(static_cast<int>(event.kind)));
}
