#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <QtGlobal>

// A deadline for one blocking call on a server connection: armed with the connection's socket
// before the call, disarmed after it. If the call has not come back by then, the socket is shut
// down, so the blocked client library returns at once with an error (as for a dropped link).
// The server's own statement_timeout cannot help when its answers no longer arrive (a hung
// server, a relay that stops relaying), hence a deadline on this side. abort() ends the call now
// and every later one at once: a stop never waits on the network.
class HistoryDeadline final
{
    Q_DISABLE_COPY_MOVE(HistoryDeadline)

public:
    HistoryDeadline();
    ~HistoryDeadline();

    // Any thread. A negative socket is never shut down, but the deadline still counts.
    void arm(int socket, int milliseconds);
    // True when the deadline passed (or abort() came) while armed.
    bool disarm();
    void abort();
    void reset(); // after an abort, for a next run
    bool aborted() const;

private:
    void run();

    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_armed = false;
    bool m_fired = false;
    bool m_aborted = false;
    bool m_stopping = false;
    int m_socket = -1;
    std::chrono::steady_clock::time_point m_deadline;
    std::thread m_thread; // last: started once everything above exists
};
