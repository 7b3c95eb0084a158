#pragma once

#include <atomic>
#include <deque>

#include <QDateTime>

#include "ExportJobs.h"
#include "ServiceMessages.h"
#include "TesterPort.h"
#include "Singleton.h"
#include "VirtualManager.h"

namespace HelperProtocol {
struct GetSaveDataRequest;
struct SetSaveResultRequest;
} // namespace HelperProtocol

// The manager for slow and external work: the serial line (the search for testers and their
// queries), and handing report exports to the document helper. Everything runs on its own worker thread;
// others only post messages to it.
class ServiceManager final : public VirtualManager, public Singleton<ServiceManager>
{
    Q_OBJECT

public:
    ServiceManager();
    ~ServiceManager() override;

    bool initialize() override;
    bool exit() override;
    bool active() override;
    // Also cuts a running query short (within about TesterPort::stopCheckMs): it posts nothing
    // more and closes its port, so the stop never waits for the tester's time-outs.
    bool deactive() override;
    // A QueryStopRequest takes effect on the caller's thread (the running query sees it within about
    // TesterPort::stopCheckMs); every other message is queued for the worker thread.
    bool postMessage(const void *message, std::uint32_t length) override;

    // Where query results (9, 16 to 24) and helper responses (34, 36) are posted. Set before
    // active(); the application wires the main window and the interface manager.
    void setWindowReceiver(MessageReceiver *receiver) { m_window.store(receiver); }
    void setInterfaceReceiver(MessageReceiver *receiver) { m_interface.store(receiver); }

    // How long a helper may take from its start to closing its job: the helper itself gives up
    // waiting for kestrel after this long, so an export still open then will not end well.
    static constexpr int helperTimeLimitMs = 120000;
    // Tests shorten the bound; any thread, takes effect at the next check.
    void setHelperTimeLimit(int milliseconds) { m_helperTimeLimitMs.store(milliseconds); }
    // How long a started helper may take to ask for its job: quillet asks within milliseconds, so
    // one that has not asked by then never connected, and the operator need not wait the full bound.
    static constexpr int helperStartLimitMs = 5000;

protected:
    void onThreadStarted(const MessageHeader *message) override;
    void onThreadStopping(const MessageHeader *message) override;

private:
    void onQueryData(const QueryDataRequest *request);
    static QueryOutcome outcomeOf(PortProblem problem);
    void onSaveData(const SaveDataRequest *request);
    void onPortSearch(const PortSearchRequest *request);
    void onGetSaveData(const HelperProtocol::GetSaveDataRequest *request);
    void onSetSaveResult(const HelperProtocol::SetSaveResultRequest *request);

    void postToWindow(const void *message, std::uint32_t length);
    void postToInterface(const void *message, std::uint32_t length);

    // Runs while exports are open: notices helpers that ended without closing their job and
    // jobs past the time bounds, so the window hears of them within a second.
    void onSaveWatch(std::int32_t key);
    void updateSaveWatch();
    // Logs how each export ended and tells the window.
    void report(const QList<ExportJobs::Ended> &ended);
    void postSaveOutcome(const SaveDataRequest &request, SaveOutcome outcome);

    ExportJobs m_exports;
    bool m_saveWatchRunning = false;
    std::atomic<int> m_helperTimeLimitMs{helperTimeLimitMs};
    std::atomic<MessageReceiver *> m_window{nullptr};
    std::atomic<MessageReceiver *> m_interface{nullptr};
    // Set by deactive() on the stopping thread, read by the query on the worker thread.
    std::atomic<bool> m_stopping{false};
    // The id of the query the operator asked to stop; queries are numbered by the window from 1.
    std::atomic<std::uint32_t> m_stopQueryId{0};
};
