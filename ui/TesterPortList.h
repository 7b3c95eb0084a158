#pragma once

#include <QList>
#include <QObject>
#include <QString>

class PortComboBox;
class QPushButton;
class TestSession;

// The list of ports a tester answers on: asks the service manager to search (through the session),
// lists its answer, keeps the port chosen, and says how the search ended. Query Data pressed with
// no port listed searches first and then asks for the query on the port found.
class TesterPortList final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TesterPortList)

public:
    TesterPortList(TestSession *session, PortComboBox *list, QPushButton *queryButton, QObject *parent);
    ~TesterPortList() override;

    // A search the operator asked for (opening the list): told from start to end.
    void search();
    // The first search, which the operator did not ask for: only a missing tester is told, and
    // Query Data stays usable (pressed meanwhile, it queries the port found).
    void searchAtStart();
    // Query Data with no port listed: search, then query the port found.
    void searchThenQuery();
    bool isSearching() const { return m_searching; }

signals:
    void statusChanged(const QString &text, const QString &toolTip);
    // The search asked for by searchThenQuery() found a tester; its index in the list.
    void queryReady(int index);

private:
    bool begin(bool quiet);
    void show(const QList<int> &ports);

    TestSession *m_session = nullptr;
    PortComboBox *m_list = nullptr;
    QPushButton *m_queryButton = nullptr;
    bool m_searching = false;
    bool m_quiet = false;
    bool m_queryAfterSearch = false;
};
