#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>

class HistoryManager;
class QWidget;

// Stands between the operator and closing the main window while tests are not in the history
// yet: says how many, where they wait and what becomes of them, and lets the operator keep
// kestrel open until the history takes them. The question answers itself: it closes as soon as
// nothing waits any more, and after answerLimitMs it takes its default, so that a closing nobody
// watches still ends (unless closing would lose tests kept only in memory).
class ExitNotice final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ExitNotice)

public:
    static constexpr int answerLimitMs = 60000;

    ExitNotice(QWidget *window, HistoryManager *history);

    void setAnswerLimitMs(int milliseconds) { m_answerLimitMs = milliseconds; }
    // The question while it is shown (for the window's tests); null otherwise.
    QMessageBox *question() const { return m_question; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool closingAllowed();

    QWidget *m_window;
    HistoryManager *m_history;
    QPointer<QMessageBox> m_question;
    int m_answerLimitMs = answerLimitMs;
};
