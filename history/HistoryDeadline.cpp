/*
 * One watcher thread waits on a condition variable for the armed deadline and shuts the socket
 * down when it passes. It starts in the constructor and is joined in the destructor. The callers
 * and the thread share one set of mutex-guarded flags. An abort stays in force until reset.
 */
#include "HistoryDeadline.h"

#include "SocketPlatform.h"

HistoryDeadline::HistoryDeadline() : m_thread([this] { run(); }) {}

HistoryDeadline::~HistoryDeadline()
{
    {
        const std::lock_guard lock(m_lock);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void HistoryDeadline::arm(int socket, int milliseconds)
{
    {
        const std::lock_guard lock(m_lock);
        m_socket = socket;
        m_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        m_fired = false;
        m_armed = true;
        // After an abort, arming fires at once without waiting, so a call begun after a stop ends
        // immediately.
        if (m_aborted) {
            if (m_socket >= 0)
                shutdownSocket(m_socket);
            m_fired = true;
            m_armed = false;
        }
    }
    m_wake.notify_one();
}

bool HistoryDeadline::disarm()
{
    const std::lock_guard lock(m_lock);
    m_armed = false;
    m_socket = -1;
    return m_fired;
}

void HistoryDeadline::abort()
{
    const std::lock_guard lock(m_lock);
    m_aborted = true;
    if (m_armed) {
        if (m_socket >= 0)
            shutdownSocket(m_socket);
        m_fired = true;
        m_armed = false;
    }
}

void HistoryDeadline::reset()
{
    const std::lock_guard lock(m_lock);
    m_aborted = false;
}

bool HistoryDeadline::aborted() const
{
    const std::lock_guard lock(m_lock);
    return m_aborted;
}

void HistoryDeadline::run()
{
    std::unique_lock lock(m_lock);
    while (!m_stopping) {
        if (!m_armed) {
            m_wake.wait(lock);
            continue;
        }
        // The wait can end early from a new arm, a disarm or a spurious wake. The time is
        // therefore checked again before firing, and a rearm leads to a wait for the new deadline.
        m_wake.wait_until(lock, m_deadline);
        if (m_armed && std::chrono::steady_clock::now() >= m_deadline) {
            if (m_socket >= 0)
                shutdownSocket(m_socket);
            m_fired = true;
            m_armed = false;
        }
    }
}
