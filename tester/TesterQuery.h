#pragma once

#include <cstdint>

#include "ServiceMessages.h"

class MessageReceiver;
class TesterPort;

// How a query went: its outcome and which of the nine results were lost (bit i: the i-th message of
// the query order).
struct QueryReport
{
    QueryOutcome outcome = QueryOutcome::AllRead;
    int missingResults = 0;
    std::uint16_t missingMask = 0;
};

// The number of result messages of a query.
constexpr int queryResultCount = 9;

// Fetches the whole test record over an open port and posts the nine result messages to `window`
// in the window's layout order: date, battery, grounding, starter, avg2K, charging3K, charging2K,
// registration number, capacity. Every message is posted, also when its exchanges failed, the tester
// stopped answering or the device went away (the rest then come empty, without any exchange), except
// after a stop request: then the query ends at once and posts no more.
//
// After a failed exchange the line is brought back in step (resynchronise()); a late reply that comes
// before the marker's is that request's answer, otherwise the request is asked once more. When the
// line cannot be brought in step the tester has stopped answering and the query ends.
QueryReport runTesterQuery(TesterPort &port, MessageReceiver &window);
