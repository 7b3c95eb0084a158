#pragma once

#include <QString>

#include "ServiceMessages.h"

// The status line's sentences about the tester: how a query ended, and that none was found.
namespace QueryStatus {

// What became of a query the operator started, on the port shown as `portText` ("COM - 3").
// A finish without a known outcome tells only whether anything came from the tester.
QString ended(QueryOutcome outcome, int missingResults, const QString &portText, bool testerData);

// No port answered as a tester does, and what to check.
QString noTester();

} // namespace QueryStatus
