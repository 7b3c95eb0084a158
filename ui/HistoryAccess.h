#pragma once

#include <QObject>
#include <QPointer>

#include "HistoryRecord.h"

class HistoryReader;
class HistoryUI;
class MessageReceiver;
class QWidget;

// The main window's way into the history: one History window, brought forward when open, and the
// reader it lists from, which lives as long as the main window so that its connection stays open.
class HistoryAccess final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HistoryAccess)

public:
    explicit HistoryAccess(QWidget *mainWindow);
    ~HistoryAccess() override;

    // The history manager tests are kept through; with one, the reader is made (and, for a server,
    // connected) at once, so the History window shows its first rows without waiting.
    void setManager(MessageReceiver *manager);
    void showWindow();

signals:
    // The operator asked to see a kept test again in the main window.
    void openRequested(const HistoryRecord &record);

private:
    QWidget *m_mainWindow = nullptr;
    MessageReceiver *m_manager = nullptr;
    QPointer<HistoryUI> m_window;
    QPointer<HistoryReader> m_reader;
};
