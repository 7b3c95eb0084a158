#pragma once

#include <QByteArray>

class TesterPort;

// One request and its reply on an open port. The request comes without checksum; it is appended
// here and the buffer is emptied on success. `reply` is replaced by what was read. Failures are
// logged. The query variant also writes hex dumps of both frames to the debug log.
//
// A reply is complete as soon as its length byte says so; the line's silence limit (see
// silenceLimitMs) is the longest silence allowed before its first byte and between two of its bytes.
// A reply that cannot be framed (no start byte, length byte 0) or stops short is read until the line
// is silent for that long, and checked as it is. Bytes left on the line before a request are
// discarded (and dumped by the query variant). Once the port is stopped or its device is gone, an
// exchange returns false without trying.
bool exchangeFrame(TesterPort &port, QByteArray &request, QByteArray &reply);
// The probe variant: no dumps, stricter about the reply's length byte.
bool probeExchange(TesterPort &port, QByteArray &request, QByteArray &reply);

// USB-serial converters hand bytes to the host in packets, after their latency timer (16 ms is a
// common factory setting, 32 ms is seen); a silence shorter than this floor says nothing about the
// tester, so the line waits at least this long whatever QueryDataTimeout says.
constexpr int silenceFloorMs = 100;
int silenceLimitMs(int timeout);

// After a failed exchange the tester may still be answering it, late. The tester answers requests
// in order, so the line is in step again once it has answered a marker request whose reply cannot
// be taken for the failed request's: the registration number (the only 21-byte reply), or the date
// when the registration itself failed. Whatever comes before the marker's reply answers the failed
// request; when it is one whole, valid frame it is that request's late reply.
struct LineResync
{
    bool inStep = false;    // the marker was answered: nothing else is on its way
    bool heardBytes = false; // anything at all came back, from the failed exchange or since
    QByteArray lateReply;   // the failed request's reply, when it came whole
};
// `failedReply` is what the failed exchange read. The first byte after the marker went out is awaited
// for resyncWaitMs; the port's stop and unplug end it like any exchange.
LineResync resynchronise(TesterPort &port, int failedGroup, int failedItem, const QByteArray &failedReply);
// A late reply, or the marker's, is awaited T + this long after the marker went out. With the failed
// exchange's own wait, a tester that never answers is told within 2 x T + 1 s (within 1 s at T = 10).
constexpr int resyncAllowanceMs = 750;
int resyncWaitMs(int timeout);
