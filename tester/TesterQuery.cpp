/*
 * Runs one full query of the tester over an open port and posts nine results to a window, in the
 * order date, battery, grounding, starter, avg2K, charging3K, charging2K, registration number and
 * capacity. Each query function asks for its fields through one shared QueryLine, which keeps the
 * last reply and four flags across the whole query: whether the current result was lost, whether
 * the query has ended, whether the bytes heard were unreadable, and whether the tester ever
 * answered. runTesterQuery must call beginResult before each query function so that lost flag
 * covers only one result. Once the line has ended or the port has left the Open state, every later
 * ask fails without I/O. The remaining results then come back with the defaults from their make
 * functions. At the end the port state and these flags decide the outcome.
 */
#include "TesterQuery.h"

#include <optional>

#include <QByteArray>
#include <QCoreApplication>

#include "LogManager.h"
#include "MessageReceiver.h"
#include "TestRecord.h"
#include "TesterExchange.h"
#include "TesterPort.h"
#include "TesterProtocol.h"

namespace {

using namespace TestRecordRules;

// The query's side of the line: one request/reply at a time, brought back in step after a failure,
// and what the query has learnt of the tester so far.
class QueryLine final
{
public:
    // Only a reference is kept, so the port must outlive the line; runTesterQuery keeps both for
    // the whole query.
    explicit QueryLine(TesterPort &port) : m_port(port) {}

    // A reply that passes the frame checks but lacks the bytes its field needs counts as lost.
    bool ask(int group, int item)
    {
        // After the query has ended, or once the port is stopped or gone, nothing is sent. Each
        // later field counts as lost and its result keeps its defaults.
        if (m_ended || m_port.state() != TesterPort::State::Open)
            return lose();
        // At most two tries per field. For example, the frame fails, the resync finds the line in
        // step with no late reply, and the request is sent again; a second such failure gives
        // lose() and the query stays open for the next field.
        for (int attempt = 0; attempt < 2; ++attempt) {
            m_request = TesterProtocol::request(group, item);
            if (exchangeFrame(m_port, m_request, m_reply)) {
                m_answered = true;
                return true;
            }
            // A stop or unplug noticed during the exchange skips the resync, so no further I/O is
            // tried once the port has left the Open state.
            if (m_port.state() != TesterPort::State::Open)
                return lose();
            // The resync says whether the line is back in step, whether a late reply to this very
            // request came, and whether any bytes were heard at all.
            const LineResync resync = resynchronise(m_port, group, item, m_reply);
            if (!resync.lateReply.isEmpty()) {
                m_reply = resync.lateReply;
                m_answered = true;
                LogManager::instance()->writeRunLog(
                    QStringLiteral("Serial Port Late Reply Kept, Port:%1, Data: %2")
                        .arg(m_port.name(), TesterProtocol::hexDump(m_reply)));
                return true;
            }
            // If bytes were heard but no usable frame came, the outcome is Unreadable. If nothing
            // was heard, the outcome is TesterStopped or TesterSilent, depending on
            // answeredOnce().
            if (!resync.inStep) {
                endQuery(resync.heardBytes);
                return lose();
            }
            // In step and the tester is there: the request itself was lost; it is asked once more.
            m_answered = true;
        }
        return lose();
    }
    const QByteArray &reply() const { return m_reply; }

    // Returning nullopt_t lets be16 and signedByte return this call directly as their empty
    // optional. It also marks the current result lost.
    std::nullopt_t tooShort()
    {
        LogManager::instance()->writeRunLog(QStringLiteral("Serial Port Data too short, Port:%1, Size:%2")
                                                .arg(m_port.name())
                                                .arg(m_reply.size()));
        lose();
        return std::nullopt;
    }
    // The value of a one-field request, or nothing when the exchange failed.
    std::optional<std::uint16_t> be16(int group, int item)
    {
        std::uint16_t value = 0;
        if (!ask(group, item))
            return std::nullopt;
        // The field is read at replyDataOffset. A reply with too few bytes there makes the result
        // lost.
        if (!readBe16(m_reply, replyDataOffset, value))
            return tooShort();
        return value;
    }
    std::optional<std::int16_t> signedByte(int group, int item)
    {
        std::int16_t value = 0;
        if (!ask(group, item))
            return std::nullopt;
        if (!readSignedByte(m_reply, replyDataOffset, value))
            return tooShort();
        return value;
    }

    // Each result starts whole; it is lost when one of its exchanges fails.
    void beginResult() { m_lost = false; }
    bool resultLost() const { return m_lost; }

    bool ended() const { return m_ended; }
    bool endedUnreadable() const { return m_unreadable; }
    bool answeredOnce() const { return m_answered; }

private:
    // Returns false so ask can end with return lose(); as its failure.
    bool lose()
    {
        m_lost = true;
        return false;
    }
    // Nothing resets m_ended, so ending is final for this QueryLine.
    void endQuery(bool heardBytes)
    {
        m_ended = true;
        m_unreadable = heardBytes;
    }

    TesterPort &m_port;
    QByteArray m_request;
    // The last answer, whether on time or a kept late one. The query functions read one or more
    // fields from it.
    QByteArray m_reply;
    // Per-result flag, cleared only by beginResult.
    bool m_lost = false;
    bool m_ended = false;
    bool m_unreadable = false;
    // Set by any answer, any kept late reply, or any resync that found the line in step.
    bool m_answered = false;
};

// The window gets the message's address and its size in bytes.
template <typename Message> void post(MessageReceiver &window, const Message &message)
{
    window.postMessage(&message, sizeof(message));
}

// Status first; the values only when it is not 0 (and, for avg2K, not 3); status stored last, so a
// non-zero status always means every value was read. Fields are stored as their replies arrive.
BatteryResult queryBattery(QueryLine &exchange)
{
    // Early returns leave the later fields and the status at their defaults. For example, status 0
    // costs a single exchange.
    BatteryResult result = makeBatteryResult();
    const std::optional<std::int16_t> status = exchange.signedByte(1, 5);
    if (!status || *status == 0)
        return result;
    const std::optional<std::uint16_t> voltage = exchange.be16(1, 1);
    if (!voltage)
        return result;
    result.voltage = *voltage;
    // Item 2 carries two fields in one reply: a 16-bit rating at replyDataOffset and a signed
    // standard byte two bytes later.
    if (!exchange.ask(1, 2))
        return result;
    std::uint16_t rating = 0;
    std::int16_t standard = 0;
    if (!readBe16(exchange.reply(), replyDataOffset, rating) ||
        !readSignedByte(exchange.reply(), replyDataOffset + 2, standard)) {
        exchange.tooShort();
        return result;
    }
    result.measuredRating = rating;
    result.ratingStandard = standard;
    const std::optional<std::uint16_t> resistance = exchange.be16(1, 3);
    if (!resistance)
        return result;
    result.resistance = *resistance;
    const std::optional<std::int16_t> percent = exchange.signedByte(1, 4);
    if (!percent)
        return result;
    result.percent = *percent;
    result.status = *status;
    return result;
}

GroundingResult queryGrounding(QueryLine &exchange)
{
    GroundingResult result = makeGroundingResult();
    // Same pattern as the battery: status item 1 decides whether resistance item 2 is fetched, and
    // status is stored last.
    const std::optional<std::int16_t> status = exchange.signedByte(2, 1);
    if (!status || *status == 0)
        return result;
    const std::optional<std::uint16_t> resistance = exchange.be16(2, 2);
    if (!resistance)
        return result;
    result.resistance = *resistance;
    result.status = *status;
    return result;
}

StarterResult queryStarter(QueryLine &exchange)
{
    StarterResult result = makeStarterResult();
    // Status is item 3. Items 1 and 2 are fetched only when the status is non-zero, and both must
    // succeed before the status is stored.
    const std::optional<std::int16_t> status = exchange.signedByte(3, 3);
    if (!status || *status == 0)
        return result;
    const std::optional<std::uint16_t> extraValue = exchange.be16(3, 1);
    if (!extraValue)
        return result;
    result.extraValue = *extraValue;
    const std::optional<std::uint16_t> crankingVoltage = exchange.be16(3, 2);
    if (!crankingVoltage)
        return result;
    result.crankingVoltage = *crankingVoltage;
    result.status = *status;
    return result;
}

Avg2KResult queryAvg2K(QueryLine &exchange)
{
    Avg2KResult result = makeAvg2KResult();
    const std::optional<std::int16_t> status = exchange.signedByte(6, 2);
    // Status 3, like 0, stops the query here after one exchange.
    if (!status || *status == 0 || *status == 3)
        return result;
    const std::optional<std::uint16_t> voltage = exchange.be16(6, 1);
    if (!voltage)
        return result;
    result.voltage = *voltage;
    result.status = *status;
    return result;
}

// Groups 4 and 5 share one item layout (3 status, 1 high, 2 low), so one template serves both. The
// caller passes in a result already built by its make function.
template <typename Charging> Charging queryCharging(QueryLine &exchange, Charging result, int group)
{
    const std::optional<std::int16_t> status = exchange.signedByte(group, 3);
    if (!status || *status == 0)
        return result;
    const std::optional<std::uint16_t> highVoltage = exchange.be16(group, 1);
    if (!highVoltage)
        return result;
    result.highVoltage = *highVoltage;
    const std::optional<std::uint16_t> lowVoltage = exchange.be16(group, 2);
    if (!lowVoltage)
        return result;
    result.lowVoltage = *lowVoltage;
    result.status = *status;
    return result;
}

TestDate queryDate(QueryLine &exchange)
{
    TestDate date = makeTestDate();
    // A failed ask has already marked the result lost. tooShort is called only when a reply came
    // but readDate could not take the date from it.
    if (exchange.ask(7, 1) && !readDate(exchange.reply(), date))
        exchange.tooShort();
    return date;
}

RegistrationNoInfo queryRegistrationNo(QueryLine &exchange)
{
    RegistrationNoInfo info = makeRegistrationNoInfo();
    // Same rule as the date: tooShort only when the reply arrived but readRegistrationNo refused
    // it.
    if (exchange.ask(8, 1) && !readRegistrationNo(exchange.reply(), info))
        exchange.tooShort();
    return info;
}

CapacityInfo queryCapacity(QueryLine &exchange)
{
    CapacityInfo info = makeCapacityInfo();
    // On a failed or short exchange, capacity keeps its default.
    if (const std::optional<std::uint16_t> capacity = exchange.be16(9, 1))
        info.capacity = *capacity;
    return info;
}

} // namespace

QueryReport runTesterQuery(TesterPort &port, MessageReceiver &window)
{
    QueryLine line(port);
    QueryReport report;
    // The bit position in missingMask, advanced once per result in query order.
    int index = 0;
    // After a stop nothing more reaches the window; after an unplug or once the tester stopped
    // answering, the remaining messages still come, empty, without any exchange being tried.
    const auto deliver = [&](const auto &message) {
        // For example, if only the battery result (index 1) is lost, missingResults becomes 1 and
        // missingMask becomes 0b10, that is 2.
        if (line.resultLost()) {
            ++report.missingResults;
            report.missingMask = static_cast<std::uint16_t>(report.missingMask | (1u << index));
        }
        ++index;
        // Counting goes on after a stop, so the report still covers all nine results even though
        // none is posted.
        if (port.state() != TesterPort::State::Stopped)
            post(window, message);
    };
    // Without beginResult before each query function, one failure would mark every later result
    // lost too.
    line.beginResult();
    deliver(queryDate(line));
    line.beginResult();
    deliver(queryBattery(line));
    line.beginResult();
    deliver(queryGrounding(line));
    line.beginResult();
    deliver(queryStarter(line));
    line.beginResult();
    deliver(queryAvg2K(line));
    line.beginResult();
    deliver(queryCharging(line, makeCharging3KResult(), 4));
    line.beginResult();
    deliver(queryCharging(line, makeCharging2KResult(), 5));
    line.beginResult();
    deliver(queryRegistrationNo(line));
    line.beginResult();
    deliver(queryCapacity(line));

    // The first matching case wins. A stop outranks an unplug, which outranks the line ending, and
    // SomeMissing is reached only when the line never ended.
    if (port.state() == TesterPort::State::Stopped)
        report.outcome = QueryOutcome::StoppedByOperator;
    else if (port.state() == TesterPort::State::Gone)
        report.outcome = QueryOutcome::Disconnected;
    else if (line.ended() && line.endedUnreadable())
        report.outcome = QueryOutcome::Unreadable;
    else if (line.ended())
        report.outcome = line.answeredOnce() ? QueryOutcome::TesterStopped : QueryOutcome::TesterSilent;
    else if (report.missingResults > 0)
        report.outcome = QueryOutcome::SomeMissing;
    else
        report.outcome = QueryOutcome::AllRead;
    return report;
}
