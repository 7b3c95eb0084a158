/*
 * Keeps the port list in step with the tester searches that TestSession runs. begin() starts a
 * search and refuses while one runs or a query is on; show() is the one end point, reached through
 * the session's portsFound signal or directly with an empty list when the search cannot start.
 * Every call to show() relists the ports and keeps the chosen one, but only a running search is
 * ended by it: the button comes back, the outcome is told, and a query is requested when
 * searchThenQuery() asked for one.
 */
#include "TesterPortList.h"

#include <utility>

#include <QCoreApplication>
#include <QPushButton>

#include "ConfigManager.h"
#include "LogManager.h"
#include "PortComboBox.h"
#include "QueryStatus.h"
#include "TestSession.h"
#include "TesterPort.h"

namespace {

// The window's sentences keep the window's context, where their translations are.
QString say(const char *text)
{
    return QCoreApplication::translate("MainUI", text);
}

} // namespace

TesterPortList::TesterPortList(TestSession *session, PortComboBox *list, QPushButton *queryButton,
                               QObject *parent)
    : QObject(parent), m_session(session), m_list(list), m_queryButton(queryButton)
{
    // The session may answer later; every answer goes through show().
    connect(m_session, &TestSession::portsFound, this, &TesterPortList::show);
    // Opening the list is the operator's request for a search.
    connect(m_list, &PortComboBox::popupAboutToShow, this, &TesterPortList::search);
    // Starts with an empty list whose tooltip says no tester was found; no search is running, so
    // nothing is told.
    show({});
}

TesterPortList::~TesterPortList() = default;

bool TesterPortList::begin(bool quiet)
{
    // A search opens every port; one during a query would take the tester from it.
    if (m_searching || m_session->isQuerying())
        return false;
    m_searching = true;
    m_quiet = quiet;
    return true;
}

void TesterPortList::searchAtStart()
{
    // No "Looking" status and the query button stays enabled; if the session cannot start the
    // search, show({}) ends it at once as "no tester".
    if (begin(true) && !m_session->searchPorts())
        show({});
}

void TesterPortList::search()
{
    if (!begin(false))
        return;
    m_queryButton->setEnabled(false);
    emit statusChanged(say(QT_TRANSLATE_NOOP("MainUI", "Looking for the tester...")), QString());
    if (!m_session->searchPorts())
        show({});
}

void TesterPortList::searchThenQuery()
{
    // The tester may have been plugged in since the last search.
    m_queryAfterSearch = true;
    search();
}

void TesterPortList::show(const QList<int> &ports)
{
    // The chosen port number is kept across clear() and found again by its data; when it is gone,
    // the combo's first item becomes current.
    const QVariant current = m_list->currentData();
    m_list->clear();
    for (int portNumber : ports) {
        m_list->addItem(say(QT_TRANSLATE_NOOP("MainUI", "COM - %1")).arg(portNumber), portNumber);
        m_list->setItemData(m_list->count() - 1, portName(portNumber), Qt::ToolTipRole);
    }
    const int kept = current.isValid() ? m_list->findData(current) : -1;
    if (kept >= 0)
        m_list->setCurrentIndex(kept);
    m_list->setToolTip(m_list->currentIndex() >= 0
                           ? m_list->itemData(m_list->currentIndex(), Qt::ToolTipRole).toString()
                           : say(QT_TRANSLATE_NOOP("MainUI", "No tester found")));

    // A list that arrives with no search of ours running only refreshes the items.
    if (!m_searching)
        return;
    m_searching = false;
    m_queryButton->setEnabled(true);
    // std::exchange reads and resets each flag together, so the next search starts clean.
    const bool quiet = std::exchange(m_quiet, false);
    const bool queryNext = std::exchange(m_queryAfterSearch, false);
    if (m_list->count() == 0) {
        LogManager::instance()->writeRunLog(QStringLiteral("MainUI No tester found, Port Name:%1")
                                                .arg(ConfigManager::instance()->serialPortName()));
        // A queued query is dropped when no tester answered.
        emit statusChanged(QueryStatus::noTester(), QString());
        return;
    }
    if (!quiet)
        emit statusChanged(say(QT_TRANSLATE_NOOP("MainUI", "Tester found on %1")).arg(m_list->currentText()),
                           QString());
    // The index is the kept port, or the first one listed.
    if (queryNext)
        emit queryReady(m_list->currentIndex());
}
