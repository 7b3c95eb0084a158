/*
 * Turns the way a tester query ended into one translated status-line sentence, and gives the
 * sentence shown when no tester is found. Each sentence is marked with QT_TRANSLATE_NOOP for
 * extraction and is looked up at run time through say.
 */
#include "QueryStatus.h"

#include <QCoreApplication>

#include "TestSession.h"

namespace QueryStatus {

namespace {

// The window's sentences keep the window's context, where their translations are.
QString say(const char *text)
{
    // The context passed here has to match the one named in each QT_TRANSLATE_NOOP below, or the
    // lookup misses and the English text is shown.
    return QCoreApplication::translate("MainUI", text);
}

} // namespace

QString ended(QueryOutcome outcome, int missing, const QString &portText, bool testerData)
{
    // Totals come from the session's fixed result count, so every "of %2" or "of %3" names the
    // same number whichever outcome is reported.
    const int results = TestSession::resultMessageCount;
    switch (outcome) {
    case QueryOutcome::AllRead:
        return say(QT_TRANSLATE_NOOP("MainUI", "Test read"));
    case QueryOutcome::SomeMissing:
        return say(QT_TRANSLATE_NOOP("MainUI", "Test incomplete: %1 of %2 results missing. Query again"))
            .arg(missing)
            .arg(results);
    case QueryOutcome::TesterStopped:
        return say(QT_TRANSLATE_NOOP("MainUI",
                                     "Tester stopped answering on %1: %2 of %3 results missing. Query again"))
            .arg(portText)
            .arg(missing)
            .arg(results);
    case QueryOutcome::TesterSilent:
        return say(QT_TRANSLATE_NOOP("MainUI", "Tester did not answer on %1")).arg(portText);
    case QueryOutcome::Unreadable:
        return say(QT_TRANSLATE_NOOP(
                       "MainUI",
                       "The tester's replies on %1 could not be read: check the cable. Query again"))
            .arg(portText);
    case QueryOutcome::Disconnected:
        return say(QT_TRANSLATE_NOOP("MainUI",
                                     "Tester disconnected during the query on %1: %2 of %3 results missing"))
            .arg(portText)
            .arg(missing)
            .arg(results);
    case QueryOutcome::StoppedByOperator:
        // Counts what was read rather than what is missing: with N results and 3 missing, it reads
        // "N - 3 of N results read".
        return say(QT_TRANSLATE_NOOP("MainUI", "Query stopped: %1 of %2 results read"))
            .arg(results - missing)
            .arg(results);
    case QueryOutcome::PortMissing:
        return say(QT_TRANSLATE_NOOP("MainUI", "%1 is not there: is the tester plugged in?")).arg(portText);
    case QueryOutcome::PortBusy:
        return say(QT_TRANSLATE_NOOP("MainUI", "%1 is in use by another program")).arg(portText);
    case QueryOutcome::PortNoPermission:
        return say(QT_TRANSLATE_NOOP("MainUI", "No permission to open %1 (group dialout)")).arg(portText);
    case QueryOutcome::PortNotSerial:
        return say(QT_TRANSLATE_NOOP("MainUI", "%1 is not a serial port: check SerialPortName in main.ini"))
            .arg(portText);
    case QueryOutcome::PortRefused:
        return say(QT_TRANSLATE_NOOP("MainUI", "%1 could not be opened")).arg(portText);
    }
    // Reached only for a value outside the listed outcomes, since each case returns. In that case
    // any data from the tester counts as a read test, and no data counts as silence on the port.
    if (testerData)
        return say(QT_TRANSLATE_NOOP("MainUI", "Test read"));
    return say(QT_TRANSLATE_NOOP("MainUI", "Tester did not answer on %1")).arg(portText);
}

QString noTester()
{
#ifdef Q_OS_LINUX
    // On Linux the sentence also names the group whose members may open serial ports; on other
    // platforms only the cable is mentioned.
    return say(QT_TRANSLATE_NOOP("MainUI",
                                 "No tester found. Check the cable; the user must be allowed to open "
                                 "serial ports (group dialout)."));
#else
    return say(QT_TRANSLATE_NOOP("MainUI", "No tester found. Check the cable."));
#endif
}

} // namespace QueryStatus
