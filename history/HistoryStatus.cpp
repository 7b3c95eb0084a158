/*
 * Turns the history manager's numeric state, reason and count into translated sentences for the
 * operator, decides which of them are warnings, and maps raw database error text to a plain
 * explanation. sentence, closingSentence and isWarning take the same state and reason integers and
 * cast them to HistoryManager's enums. readError works only from the error text, by lowercase
 * substring matching in a fixed order. Counts go into %n through Qt's plural forms, so a count of
 * 1 gets the singular wording where the translation has one.
 */
#include "HistoryStatus.h"

#include <QCoreApplication>

#include "HistoryManager.h"

namespace HistoryStatus {

// Stopped gives an empty string, so nothing is shown. Off has one fixed sentence whatever the
// reason. Waiting is worded by its reason with the count. Ready leaves the state switch and is
// worded by its reason alone, without a count.
QString sentence(int state, int reason, int testsNotKept)
{
    using State = HistoryManager::State;
    using Reason = HistoryManager::Reason;
    // A state value outside the listed cases also falls through to the reason switch below.
    switch (static_cast<State>(state)) {
    case State::Stopped:
        return QString();
    case State::Off:
        return QCoreApplication::translate("HistoryStatus", "History off: the history database is from a newer kestrel; tests are not kept");
    case State::Ready:
        break;
    case State::Waiting:
        switch (static_cast<Reason>(reason)) {
        case Reason::DriverMissing:
            return QCoreApplication::translate("HistoryStatus", "History off: database driver missing; %n test(s) waiting on disk", nullptr, testsNotKept);
        case Reason::ServerUnreachable:
            return QCoreApplication::translate("HistoryStatus", "History server unreachable; tests waiting: %n", nullptr, testsNotKept);
        case Reason::OnlyInMemory:
            return QCoreApplication::translate("HistoryStatus", "History and its spill file not writable; %n test(s) only in memory, lost if kestrel closes", nullptr, testsNotKept);
        // Any other reason while waiting gets this general not-writable sentence.
        default:
            return QCoreApplication::translate("HistoryStatus", "History not writable; %n test(s) not kept yet, waiting", nullptr, testsNotKept);
        }
    }
    // Reached for Ready: tests are being kept, but a damaged or replaced file is still reported so
    // the operator learns the old file is gone.
    switch (static_cast<Reason>(reason)) {
    case Reason::DamagedMovedAside:
        return QCoreApplication::translate("HistoryStatus", "History: the damaged file was moved aside; tests are kept in a fresh one");
    case Reason::FileReplaced:
        return QCoreApplication::translate("HistoryStatus", "History: the history file was deleted or replaced; tests are kept in the file now there");
    default:
        return QCoreApplication::translate("HistoryStatus", "History: every test kept");
    }
}

// Worded for the moment of closing. Only OnlyInMemory means the tests are lost. Every other reason
// means they stay on disk until the next start.
QString closingSentence(int reason, int testsNotKept)
{
    using Reason = HistoryManager::Reason;
    switch (static_cast<Reason>(reason)) {
    case Reason::OnlyInMemory:
        return QCoreApplication::translate("HistoryStatus", "%n test(s) could not be written anywhere on this computer: neither the history nor its spill file in the Data and Config folders can be written. They are lost if kestrel closes now.", nullptr, testsNotKept);
    case Reason::ServerUnreachable:
        return QCoreApplication::translate("HistoryStatus", "%n test(s) are not on the history server yet. They are kept on this computer and sent when kestrel next starts and reaches the server.", nullptr, testsNotKept);
    default:
        return QCoreApplication::translate("HistoryStatus", "%n test(s) are not in the history yet. They are kept on this computer and written to the history when kestrel next starts and can write it.", nullptr, testsNotKept);
    }
}

// Off and Waiting are warnings whatever the reason. For any other state, only the two
// file-recovery reasons count. So Ready with DamagedMovedAside is a warning, while Ready with any
// other reason is not.
bool isWarning(int state, int reason)
{
    using State = HistoryManager::State;
    using Reason = HistoryManager::Reason;
    return static_cast<State>(state) == State::Off || static_cast<State>(state) == State::Waiting ||
           static_cast<Reason>(reason) == Reason::DamagedMovedAside ||
           static_cast<Reason>(reason) == Reason::FileReplaced;
}

QString readError(const QString &rawError)
{
    // Lowercased once so that every check ignores case. The checks run in order and the first
    // match wins: text naming both a connection and a password is read as an unreachable server.
    const QString error = rawError.toLower();
    // The first phrase is the one HistoryStore writes when a call's deadline passes, so a
    // timed-out call is shown as an unreachable server.
    if (error.contains(QLatin1String("no answer from the server")) ||
        error.contains(QLatin1String("could not connect")) || error.contains(QLatin1String("connection")) ||
        error.contains(QLatin1String("timeout")) || error.contains(QLatin1String("server closed")))
        return QCoreApplication::translate("HistoryStatus", "The history server cannot be reached; this workstation's waiting tests are shown");
    if (error.contains(QLatin1String("authentication")) || error.contains(QLatin1String("role")) ||
        error.contains(QLatin1String("password")))
        return QCoreApplication::translate("HistoryStatus", "The history server refuses this workstation's user; ask whoever runs the server");
    if (error.contains(QLatin1String("locked")) || error.contains(QLatin1String("busy")))
        return QCoreApplication::translate("HistoryStatus", "The history is busy in another program; try again in a moment");
    if (error.contains(QLatin1String("malformed")) || error.contains(QLatin1String("not a database")))
        return QCoreApplication::translate("HistoryStatus", "The history file is damaged; kestrel moves it aside and starts a fresh one");
    if (error.contains(QLatin1String("driver")))
        return QCoreApplication::translate("HistoryStatus", "The history database driver is missing; reinstall kestrel");
    if (error.contains(QLatin1String("newer")))
        return QCoreApplication::translate("HistoryStatus", "The history is from a newer kestrel and cannot be read");
    // Text matching none of the phrases gets this general sentence.
    return QCoreApplication::translate("HistoryStatus", "The history cannot be read now");
}

} // namespace HistoryStatus
