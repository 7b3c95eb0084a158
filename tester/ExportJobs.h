#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

#include <QDateTime>
#include <QList>
#include <QString>

#include "ServiceMessages.h"

// The exports between the window's request and the helper's result: started, taken by a helper,
// ended. A plain class: the time and whether a helper still runs are asked of what is passed in, so
// its rules hold the same in the service manager and in a test.
class ExportJobs final
{
public:
    using Clock = std::function<qint64()>;               // milliseconds, never going back
    using HelperEnded = std::function<bool(qint64 pid)>; // whether that helper has ended

    // What was at a document path when its export started: a helper that fails leaves it so.
    struct DocumentStamp
    {
        bool exists = false;
        qint64 size = -1;
        QDateTime modified;
        QDateTime born;
        bool operator==(const DocumentStamp &) const = default;
    };
    static DocumentStamp stampOf(const QString &path);

    // An export that has ended, how, and the run-log line that says so (empty for a saved one).
    struct Ended
    {
        SaveDataRequest request;
        SaveOutcome outcome = SaveOutcome::NotSaved;
        QString runLogLine;
    };

    ExportJobs(Clock clock, HelperEnded helperEnded);

    // A job whose helper (0: not known yet) was started for it.
    void add(const SaveDataRequest &request, qint64 helperPid, const DocumentStamp &before);
    void setHelper(std::uint32_t jobId, qint64 helperPid);
    void remove(std::uint32_t jobId);

    // A helper on this link asks for its job: the oldest one not taken. Jobs whose helper ended
    // before asking end first (into `ended`), so that no helper is handed a dead export's path.
    std::optional<SaveDataRequest> take(std::uint32_t interfaceId, QList<Ended> &ended);
    // The helper on this link closed its job: saved when a new document stands at the path.
    std::optional<Ended> close(std::uint32_t interfaceId);
    // Jobs whose helper ended, that were not asked for within startLimitMs, or not closed within
    // timeLimitMs of their start.
    QList<Ended> expire(int timeLimitMs, int startLimitMs);

    bool isEmpty() const { return m_pending.empty() && m_taken.empty(); }

    static QString docPathOf(const SaveDataRequest &request);

private:
    struct Job
    {
        SaveDataRequest request;
        qint64 helperPid = 0;
        qint64 startedMs = 0;
        DocumentStamp before;
        std::uint32_t interfaceId = 0; // the link that took the job
    };
    static Ended ended(const Job &job, SaveOutcome outcome, const QString &runLogLine);

    Clock m_clock;
    HelperEnded m_helperEnded;
    std::deque<Job> m_pending; // started, not yet asked for; oldest first
    std::deque<Job> m_taken;   // handed to a helper that has not closed them; oldest first
};
