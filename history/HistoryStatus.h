#pragma once

#include <QString>

// The history's state in the operator's words, for the status line and the history window
// (translated; the run log keeps the raw reasons in English).
namespace HistoryStatus {

// The state, reason and count that HistoryManager::stateChanged reports.
QString sentence(int state, int reason, int testsNotKept);
// What closing kestrel now means for the tests not in the history yet (the reason as above).
QString closingSentence(int reason, int testsNotKept);
// True when the sentence is a warning (tests are not being kept as they should).
bool isWarning(int state, int reason);
// A database error as the history window shows it: what it means for the operator.
QString readError(const QString &rawError);

} // namespace HistoryStatus
