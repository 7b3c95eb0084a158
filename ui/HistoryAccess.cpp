#include "HistoryAccess.h"

#include <QWidget>

#include "ConfigManager.h"
#include "HistoryManager.h"
#include "HistoryReader.h"
#include "HistoryUI.h"

HistoryAccess::HistoryAccess(QWidget *mainWindow) : QObject(mainWindow), m_mainWindow(mainWindow) {}

HistoryAccess::~HistoryAccess()
{
    delete m_window; // before the reader it uses
}

void HistoryAccess::setManager(MessageReceiver *manager)
{
    m_manager = manager;
    if (!manager || m_reader)
        return;
    const HistorySetting setting = ConfigManager::instance()->historySetting();
    m_reader = new HistoryReader(setting, HistoryManager::databasePath(), this);
    // A server connection takes tens of milliseconds to open: opened now, the history window
    // shows its first rows without waiting for it. The file of the embedded store opens at once.
    if (setting.isServer())
        m_reader->prepare();
}

void HistoryAccess::showWindow()
{
    // One window, brought forward when it is already open; it never blocks the main window.
    if (!m_window) {
        auto *window = m_reader ? new HistoryUI(m_reader, m_mainWindow)
                                : new HistoryUI(ConfigManager::instance()->historySetting(), m_mainWindow);
        window->setAttribute(Qt::WA_DeleteOnClose);
        connect(window, &HistoryUI::openRequested, this, &HistoryAccess::openRequested);
        // A test kept or a fault cleared shows in the open window.
        if (auto *manager = dynamic_cast<HistoryManager *>(m_manager))
            window->followManager(manager);
        m_window = window;
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}
