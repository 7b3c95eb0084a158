/*
 * Installs itself as an event filter on the main window and turns a close into a question while
 * the history manager reports tests not kept. The modal question gives their count and where they
 * wait. It clicks Close by itself when the manager reports none left, and clicks its default
 * button when the time limit runs out. m_question marks the question as open, so a further close
 * is refused until it is answered, and each answer goes to the run log.
 */
#include "ExitNotice.h"

#include <QCloseEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include "HistoryManager.h"
#include "HistoryStatus.h"
#include "LogManager.h"

ExitNotice::ExitNotice(QWidget *window, HistoryManager *history)
    : QObject(window), m_window(window), m_history(history)
{
    window->installEventFilter(this);
}

bool ExitNotice::eventFilter(QObject *watched, QEvent *event)
{
    // Ignoring the event and returning true keeps the window open without the window seeing the
    // close.
    if (watched == m_window && event->type() == QEvent::Close && !closingAllowed()) {
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

bool ExitNotice::closingAllowed()
{
    if (m_question) // a second close while the question is up waits for its answer
        return false;
    const int notKept = m_history->testsNotKept();
    if (notKept <= 0)
        return true;
    // For example, with the reason OnlyInMemory both the default and the timeout answer are Keep,
    // so a close nobody answers leaves kestrel open.
    const int reason = static_cast<int>(m_history->reason());
    const bool wouldLose = m_history->reason() == HistoryManager::Reason::OnlyInMemory;

    QMessageBox question(QMessageBox::Warning, tr("Tests not in the history yet"),
                         HistoryStatus::closingSentence(reason, notKept), QMessageBox::NoButton, m_window);
    question.setObjectName(QStringLiteral("exitNotice"));
    QPushButton *close = question.addButton(tr("Close kestrel"), QMessageBox::AcceptRole);
    QPushButton *keep = question.addButton(tr("Keep kestrel open"), QMessageBox::RejectRole);
    close->setObjectName(QStringLiteral("closeAnywayButton"));
    keep->setObjectName(QStringLiteral("keepOpenButton"));
    // Closing is the default unless it would lose tests: they are safe on disk otherwise.
    QPushButton *preferred = wouldLose ? keep : close;
    question.setDefaultButton(preferred);
    question.setEscapeButton(keep);
    m_question = &question;

    // Nothing waits any more: there is nothing left to ask. The count changes on the manager's thread.
    const QMetaObject::Connection cleared =
        connect(m_history, &HistoryManager::stateChanged, &question, [&question, close](int, int, int notKeptNow) {
            if (notKeptNow == 0)
                close->click();
        });
    // The timer lives on the stack and fires inside exec's event loop; the stateChanged connection
    // is cut after exec, so it never outlives the question.
    QTimer limit;
    limit.setSingleShot(true);
    connect(&limit, &QTimer::timeout, &question, [preferred] { preferred->click(); });
    limit.start(m_answerLimitMs);
    question.exec();
    disconnect(cleared);
    m_question = nullptr;

    const bool closing = question.clickedButton() == close;
    const QString where = wouldLose ? QStringLiteral("memory only")
                          : m_history->reason() == HistoryManager::Reason::ServerUnreachable
                              ? QStringLiteral("outbox")
                              : QStringLiteral("spill file");
    LogManager::instance()->writeRunLog(
        QStringLiteral("MainUI Closing With Tests Not In History, Count:%1, Waiting In:%2, Answer:%3")
            .arg(notKept)
            .arg(where, closing ? QStringLiteral("close") : QStringLiteral("keep open")));
    return closing;
}
