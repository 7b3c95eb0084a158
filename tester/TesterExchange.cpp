#include "TesterExchange.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>

#include "LogManager.h"
#include "TesterPort.h"
#include "TesterProtocol.h"

int silenceLimitMs(int timeout)
{
    return qMax(timeout, silenceFloorMs);
}

int resyncWaitMs(int timeout)
{
    return qMax(silenceLimitMs(timeout), timeout + resyncAllowanceMs);
}

namespace {

using TesterProtocol::Variant;

// Run-log lines stay English; they are read by maintainers and tools.
QString logText(const char *text)
{
    return QString::fromUtf8(text);
}

// A line that never falls silent cannot be brought back in step: a resync gives up after this long or
// after this many bytes.
int resyncLimitMs(int timeout)
{
    return resyncWaitMs(timeout) + 4 * silenceLimitMs(timeout);
}

// A USB serial adapter, like a pseudo-terminal, reports a request flushed while its bytes may still be
// on their way; the tester's silence before its first byte counts only once the request and that
// byte have had their time on the line (10 bits a byte at 9600 baud).
int lineTimeMs(qsizetype bytes)
{
    constexpr qint64 bitsPerSecond = 9600;
    return static_cast<int>((bytes * 10 * 1000 + bitsPerSecond - 1) / bitsPerSecond);
}

// One reply: up to the size its length byte gives, else until the line is silent for the silence
// limit. True when the read stopped at maxReplyBytes.
bool readReply(TesterPort &port, QByteArray &reply, qsizetype requestBytes)
{
    reply.clear();
    qsizetype frameSize = 0;
    for (;;) {
        qsizetype wanted = TesterPort::maxReplyBytes - reply.size();
        if (frameSize == 0)
            wanted = 2 - reply.size();
        else if (frameSize > 0)
            wanted = frameSize - reply.size();
        reply += port.take(wanted);
        if (frameSize == 0)
            frameSize = TesterProtocol::replyFrameSize(reply);
        if (frameSize > 0 && reply.size() >= frameSize)
            return false;
        if (reply.size() >= TesterPort::maxReplyBytes)
            return true;
        const int allowance = reply.isEmpty() ? lineTimeMs(requestBytes + 1) : 0;
        if (!port.waitForBytes(silenceLimitMs(port.timeout()) + allowance))
            return false;
    }
}

// Whatever is on the line before a request: the dump keeps the first maxReplyBytes of it.
QByteArray discardStale(TesterPort &port)
{
    return port.take(TesterPort::maxReplyBytes);
}

// Logs the one line of a device that went away; true when the exchange must end.
bool ended(const TesterPort &port)
{
    if (port.state() == TesterPort::State::Gone)
        LogManager::instance()->writeRunLog(
            logText("Serial Port Device Gone, Port:%1, Reason:%2").arg(port.name(), port.goneReason()));
    return port.state() != TesterPort::State::Open;
}

bool exchange(TesterPort &port, QByteArray &request, QByteArray &reply, Variant variant)
{
    using namespace TesterProtocol;
    LogManager *log = LogManager::instance();
    const QString name = port.name();
    const bool dumps = variant == Variant::Query;

    // Stopped, or gone and already logged: nothing more is tried.
    if (port.state() != TesterPort::State::Open)
        return false;
    if (!isValidRequest(request)) {
        log->writeRunLog(logText("Write Serial Port failed, Req Error, Port:%1").arg(name));
        return false;
    }
    request.append(static_cast<char>(checksum(request)));

    // Bytes left from an earlier reply would otherwise be read as this one's reply.
    const QByteArray stale = discardStale(port);
    if (dumps && !stale.isEmpty())
        log->writeDebugLog(logText("Discard Serial Port Data, Port:%1, Data: %2").arg(name, hexDump(stale)));
    if (ended(port))
        return false;

    if (port.write(request) == -1) {
        log->writeRunLog(logText("Write Serial Port failed, Port:%1").arg(name));
        return false;
    }
    port.flush();
    if (ended(port))
        return false;
    if (dumps)
        log->writeDebugLog(logText("Write Serial Port Data, Port:%1, Data: %2").arg(name, hexDump(request)));

    const bool capped = readReply(port, reply, request.size());
    if (port.state() == TesterPort::State::Stopped)
        return false;
    if (dumps)
        log->writeDebugLog(logText("Read Serial Port Data, Port:%1, Data: %2").arg(name, hexDump(reply)));
    if (ended(port))
        return false;
    if (capped)
        log->writeRunLog(logText("Read Serial Port Data too long, Port:%1, Kept Bytes:%2")
                             .arg(name)
                             .arg(TesterPort::maxReplyBytes));

    switch (checkReply(reply, variant)) {
    case ReplyCheck::CommunicationError:
        log->writeRunLog(logText("Serial Port Communication Error, Port:%1").arg(name));
        return false;
    case ReplyCheck::DataError:
        log->writeRunLog(logText("Serial Port Data Error, Port:%1").arg(name));
        return false;
    case ReplyCheck::Ok:
        break;
    }
    request.clear();
    return true;
}

} // namespace

bool exchangeFrame(TesterPort &port, QByteArray &request, QByteArray &reply)
{
    return exchange(port, request, reply, Variant::Query);
}

bool probeExchange(TesterPort &port, QByteArray &request, QByteArray &reply)
{
    return exchange(port, request, reply, Variant::Probe);
}

namespace {

// One whole, valid reply frame: as long as its length byte says, start byte and checksum right.
bool isWholeFrame(QByteArrayView bytes)
{
    return bytes.size() >= TesterProtocol::minimumReplySize &&
           TesterProtocol::replyFrameSize(bytes) == bytes.size() &&
           TesterProtocol::checkReply(bytes, TesterProtocol::Variant::Query) ==
               TesterProtocol::ReplyCheck::Ok;
}

// Where the marker's reply starts in `stream`, or -1.
qsizetype findMarkerReply(const QByteArray &stream, qsizetype from, qsizetype markerSize)
{
    for (qsizetype at = stream.indexOf(TesterProtocol::replyStart, from);
         at >= 0 && at + markerSize <= stream.size();
         at = stream.indexOf(TesterProtocol::replyStart, at + 1)) {
        if (isWholeFrame(QByteArrayView(stream).sliced(at, markerSize)))
            return at;
    }
    return -1;
}

// The longest whole frame that ends exactly at `end`: the last reply before the marker's.
QByteArray frameEndingAt(const QByteArray &stream, qsizetype end)
{
    for (qsizetype at = 0; at + TesterProtocol::minimumReplySize <= end; ++at) {
        const QByteArrayView candidate = QByteArrayView(stream).sliced(at, end - at);
        if (isWholeFrame(candidate))
            return candidate.toByteArray();
    }
    return {};
}

} // namespace

LineResync resynchronise(TesterPort &port, int failedGroup, int failedItem, const QByteArray &failedReply)
{
    using namespace TesterProtocol;
    LogManager *log = LogManager::instance();
    const QString name = port.name();
    LineResync result;
    result.heardBytes = !failedReply.isEmpty();
    if (port.state() != TesterPort::State::Open)
        return result;

    // The registration reply carries 16 data bytes, the date's 3: no other reply has either size
    // next to the other one.
    const bool registrationFailed = failedGroup == 8 && failedItem == 1;
    QByteArray marker = registrationFailed ? request(7, 1) : request(8, 1);
    const qsizetype markerSize = registrationFailed ? 4 + 3 + 1 : 4 + 16 + 1;
    marker.append(static_cast<char>(checksum(marker)));

    QByteArray stream = failedReply + port.take(TesterPort::maxReplyBytes);
    const qsizetype before = stream.size();
    log->writeDebugLog(logText("Serial Port Resync, Port:%1, Data: %2").arg(name, hexDump(marker)));
    if (port.write(marker) == -1) {
        log->writeRunLog(logText("Write Serial Port failed, Port:%1").arg(name));
        return result;
    }
    port.flush();
    if (ended(port))
        return result;

    const int silence = silenceLimitMs(port.timeout());
    const QDeadlineTimer limit(resyncLimitMs(port.timeout()));
    // Bytes that were there before the marker went out cannot hold its reply.
    qsizetype found = -1;
    while (found < 0) {
        if (stream.size() >= 2 * TesterPort::maxReplyBytes || limit.hasExpired())
            break;
        const bool nothingYet = stream.size() == before;
        const int wait = nothingYet ? resyncWaitMs(port.timeout()) + lineTimeMs(marker.size() + 1) : silence;
        if (!port.waitForBytes(static_cast<int>(qMin<qint64>(wait, limit.remainingTime()))))
            break;
        stream += port.take(TesterPort::maxReplyBytes);
        found = findMarkerReply(stream, 0, markerSize);
    }
    result.heardBytes = !stream.isEmpty();
    if (ended(port) || port.state() != TesterPort::State::Open)
        return result;
    if (found < 0) {
        log->writeDebugLog(
            logText("Serial Port Resync failed, Port:%1, Data: %2")
                .arg(name, hexDump(stream.first(qMin(stream.size(), TesterPort::maxReplyBytes)))));
        return result;
    }
    result.inStep = true;
    result.lateReply = frameEndingAt(stream, found);
    const QByteArray dropped =
        result.lateReply.isEmpty() ? stream.first(found) : stream.first(found - result.lateReply.size());
    const QByteArray after = stream.mid(found + markerSize);
    if (!dropped.isEmpty() || !after.isEmpty())
        log->writeDebugLog(
            logText("Discard Serial Port Data, Port:%1, Data: %2").arg(name, hexDump(dropped + after)));
    log->writeDebugLog(logText("Read Serial Port Data, Port:%1, Data: %2")
                           .arg(name, hexDump(stream.sliced(found, markerSize))));
    return result;
}
