#pragma once

#include <cstdint>

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include "HistoryRecord.h"
#include "MessageDispatcher.h"
#include "MessageReceiver.h"
#include "ServiceMessages.h"
#include "TestRecord.h"

// The test on screen: its record as the tester sent it, the header its report carries, its key in
// the history, the running query and the exports still under way. Results and outcomes arrive as
// messages from the service manager (posted from any thread, handled on the session's); requests
// go to the service manager and what is kept to the history manager. A window draws from it and
// forwards the operator's actions; nothing here needs one.
//
// The header rule: a customer or battery model typed but not added when Query Data is pressed is
// taken with the query, so the report, its documents and the kept test all carry it.
class TestSession final : public QObject, public MessageReceiver
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TestSession)

public:
    // The result messages of one query: date, registration, capacity and the six sections.
    static constexpr int resultMessageCount = 9;

    explicit TestSession(QObject *parent = nullptr);
    ~TestSession() override;

    // Where QueryDataRequest, QueryStopRequest and SaveDataRequest go (the service manager).
    void setServiceReceiver(MessageReceiver *receiver) { m_serviceReceiver = receiver; }
    // Where finished queries and their later events are kept (the history manager); none keeps nothing.
    void setHistoryReceiver(MessageReceiver *receiver) { m_historyReceiver = receiver; }
    MessageReceiver *historyReceiver() const { return m_historyReceiver; }

    // Any thread; handled on the session's thread in posting order. Refused when too many wait.
    bool postMessage(const void *message, std::uint32_t length) override;
    // Handled at once; refused from any thread but the session's own.
    bool sendMessage(const void *message, std::uint32_t length);
    std::uint32_t pendingMessages() const { return m_dispatcher.pending(); }

    const TestRecord &record() const { return m_record; }
    const QString &customer() const { return m_customer; }
    const QString &batteryModel() const { return m_batteryModel; }
    // The key of the kept test on screen; null when what is shown was not kept.
    QUuid historyKey() const { return m_historyKey; }
    bool isQuerying() const { return m_querying; }
    std::uint32_t queryId() const { return m_queryId; }

    // Add to Report: the report carries this header from now on, and so does the kept test on screen
    // (a HeaderChanged event). True when it differs from the header shown before.
    bool addToReport(const QString &customer, const QString &batteryModel);
    // Query Data on this port number; `portName` is the device as the history names it. The header
    // typed is taken with the query. False, and nothing changed, when the service refused it.
    bool startQuery(int portNumber, const QString &portName, const QString &typedCustomer,
                    const QString &typedBatteryModel);
    // Stop: false when no query runs or the service refused the request.
    bool stopQuery();
    // Asks the service manager which ports a tester answers on; portsFound follows. False when
    // the service refused the request.
    bool searchPorts();
    // Shows a kept test as its query left it, so that Print and Save As work on it again.
    void open(const HistoryRecord &record);

    // An export by the document helper of the page saved at `picturePath`; its outcome comes back by
    // job id. False when the service refused it.
    bool requestExport(const QString &docPath, const QString &picturePath);
    // A document written here (the PDF) and a print: what the kept test's history tells.
    void documentWritten(const QString &docPath, bool saved);
    void printed();

signals:
    void headerChanged();
    // A new query or a reopened test: everything on the report is drawn anew.
    void recordReplaced();
    void sectionChanged(Section section);
    void testDateChanged();
    void registrationChanged();
    void capacityChanged();
    void queryingChanged(bool querying);
    // Results arrived of the running query.
    void queryProgress(int arrived, int total);
    // A QueryDataFinished; `asked` is false for one that ended no query this session was waiting for.
    void queryEnded(QueryOutcome outcome, int missingResults, bool asked);
    // The answer to the latest searchPorts(): port numbers, ascending.
    void portsFound(const QList<int> &ports);
    // The outcome of an export by the helper, whichever test it was for.
    void exportEnded(const QString &docPath, SaveOutcome outcome);

protected:
    void customEvent(QEvent *event) override;

private:
    void onQueryDataFinished(const QueryDataFinished *message);
    void onSaveDataOutcome(const SaveDataOutcome *message);
    void onPortSearchAnswer(const PortSearchAnswer *message);
    template <typename Message>
    void registerHandler(std::int32_t id, void (TestSession::*handler)(const Message *));
    // A result message: copied over its slot of the record, then `changed` says what to redraw.
    template <typename Message, typename Changed>
    void registerResult(std::int32_t id, Message TestRecord::*slot, Changed changed);

    void resultArrived();
    void setQuerying(bool querying);
    void keepTest(const QueryDataFinished &finished);
    bool postToService(const void *message, std::uint32_t length);
    void postHistoryEvent(const HistoryEvent &event);

    MessageDispatcher m_dispatcher;
    MessageReceiver *m_serviceReceiver = nullptr;
    MessageReceiver *m_historyReceiver = nullptr;

    TestRecord m_record{};
    QString m_customer;
    QString m_batteryModel;
    QUuid m_historyKey;

    bool m_querying = false;
    std::uint32_t m_queryId = 0; // the number of the latest query, from 1
    int m_resultsArrived = 0;
    QString m_queryPortName;
    QDateTime m_queryStarted;

    // Exports still running, by job id: their outcome belongs to the test they were asked for, even
    // when another test has been queried or opened since, or another export names the same path.
    struct PendingExport
    {
        QUuid key;
        QString picturePath;
    };
    QHash<std::uint32_t, PendingExport> m_pendingExports;
    std::uint32_t m_lastJobId = 0;
    std::uint32_t m_searchId = 0;
};
