/*
 * Tracks each export through two oldest-first queues, using the clock and the helper-ended check
 * passed to the constructor. add() puts a job in the pending queue with its start time and a stamp
 * of the document before the helper runs. take() hands the oldest pending job whose helper still
 * runs to a link and moves it to the taken queue. close() finds the link's taken job and calls it
 * saved by comparing a fresh stamp with the earlier one. expire() sweeps both queues, and every
 * way out yields an Ended with the request, an outcome and a run-log line.
 */
#include "ExportJobs.h"

#include <algorithm>

#include <QFileInfo>

#include "Codec.h"

ExportJobs::ExportJobs(Clock clock, HelperEnded helperEnded)
    : m_clock(std::move(clock)), m_helperEnded(std::move(helperEnded))
{
}

ExportJobs::DocumentStamp ExportJobs::stampOf(const QString &path)
{
    const QFileInfo info(path);
    // An empty path, or one naming a directory or nothing, gives the default stamp (exists false,
    // size -1).
    if (path.isEmpty() || !info.isFile())
        return {};
    return {true, info.size(), info.lastModified(), info.birthTime()};
}

QString ExportJobs::docPathOf(const SaveDataRequest &request)
{
    return Codec::fromField(request.docPath, sizeof(request.docPath));
}

ExportJobs::Ended ExportJobs::ended(const Job &job, SaveOutcome outcome, const QString &runLogLine)
{
    return Ended{job.request, outcome, runLogLine};
}

void ExportJobs::add(const SaveDataRequest &request, qint64 helperPid, const DocumentStamp &before)
{
    // The job starts its time bounds now. Its interfaceId stays 0 until a link takes it, and
    // helperPid may be 0 until setHelper() fills it.
    m_pending.push_back(Job{request, helperPid, m_clock(), before, 0});
}

void ExportJobs::setHelper(std::uint32_t jobId, qint64 helperPid)
{
    // Every pending job with that id gets the pid; taken jobs are not touched.
    for (Job &job : m_pending) {
        if (job.request.jobId == jobId)
            job.helperPid = helperPid;
    }
}

void ExportJobs::remove(std::uint32_t jobId)
{
    // Only pending jobs are erased; a taken job with that id stays until close() or expire().
    std::erase_if(m_pending, [jobId](const Job &job) { return job.request.jobId == jobId; });
}

std::optional<SaveDataRequest> ExportJobs::take(std::uint32_t interfaceId, QList<Ended> &gone)
{
    // Only the front is checked. With pending [A ended, B running, C ended], A goes into `gone`, B
    // is handed out, and C waits for expire() or its turn at the front.
    while (!m_pending.empty() && m_helperEnded(m_pending.front().helperPid)) {
        gone.append(
            ended(m_pending.front(), SaveOutcome::EndedBeforeJob,
                  QStringLiteral("Save Data To Doc failed, Process ended before taking the job, Doc Path:%1")
                      .arg(docPathOf(m_pending.front().request))));
        m_pending.pop_front();
    }
    if (m_pending.empty())
        return std::nullopt;
    // Copied so the link's id can be set before it joins the taken queue.
    Job job = m_pending.front();
    m_pending.pop_front();
    job.interfaceId = interfaceId;
    m_taken.push_back(job);
    return job.request;
}

std::optional<ExportJobs::Ended> ExportJobs::close(std::uint32_t interfaceId)
{
    // The first match wins, so if one link took two jobs, its oldest closes first.
    const auto taken = std::find_if(m_taken.begin(), m_taken.end(),
                                    [interfaceId](const Job &job) { return job.interfaceId == interfaceId; });
    if (taken == m_taken.end())
        return std::nullopt;
    // The helper reports its failures only in the run log; what counts for the operator is whether
    // a new document now stands at the path (a failed helper leaves the old one, or none).
    const QString docPath = docPathOf(taken->request);
    const DocumentStamp after = stampOf(docPath);
    // Any change in size, modified or birth time counts as new. Example: before {exists, 100
    // bytes, t1} and after the same gives NotSaved, while a file absent before and present now
    // gives Saved.
    const bool saved = after.exists && after != taken->before;
    const Ended result =
        saved ? ended(*taken, SaveOutcome::Saved, QString())
              : ended(*taken, SaveOutcome::NotSaved,
                      QStringLiteral("Save Data To Doc failed, No new document, Doc Path:%1").arg(docPath));
    m_taken.erase(taken);
    return result;
}

QList<ExportJobs::Ended> ExportJobs::expire(int timeLimitMs, int startLimitMs)
{
    QList<Ended> result;
    // Read once so every job in both sweeps is judged against the same instant.
    const qint64 now = m_clock();
    // A helper gone before asking leaves its pending job to nobody; one gone with its job taken
    // never closed it (it answers SetSaveResult only after it is answered).
    const auto watch = [&](std::deque<Job> &jobs, const QString &endedReason, SaveOutcome endedOutcome,
                           bool waitingForHelper) {
        for (auto it = jobs.begin(); it != jobs.end();) {
            const QString docPath = docPathOf(it->request);
            // An ended helper is reported as ended even when its job is also past a limit.
            if (m_helperEnded(it->helperPid)) {
                result.append(ended(
                    *it, endedOutcome,
                    QStringLiteral("Save Data To Doc failed, %1, Doc Path:%2").arg(endedReason, docPath)));
            } else if (now - it->startedMs >= timeLimitMs) {
                result.append(ended(
                    *it, SaveOutcome::NoResultInTime,
                    QStringLiteral(
                        "Save Data To Doc failed, No result within the time limit, Limit:%1 ms, Doc Path:%2")
                        .arg(timeLimitMs)
                        .arg(docPath)));
            } else if (waitingForHelper && now - it->startedMs >= startLimitMs) {
                result.append(
                    ended(*it, SaveOutcome::NoResultInTime,
                          QStringLiteral("Save Data To Doc failed, No job request within the start limit, "
                                         "Limit:%1 ms, Doc Path:%2")
                              .arg(startLimitMs)
                              .arg(docPath)));
            } else {
                // The kept job is skipped; the erase below is only for jobs that ended.
                ++it;
                continue;
            }
            // erase() returns the next job, so the loop goes on without skipping one.
            it = jobs.erase(it);
        }
    };
    // Pending jobs are swept before taken ones, so their Ended entries come first in the result.
    watch(m_pending, QStringLiteral("Process ended before taking the job"), SaveOutcome::EndedBeforeJob,
          true);
    watch(m_taken, QStringLiteral("Process ended without SetSaveResult"), SaveOutcome::EndedWithoutResult,
          false);
    return result;
}
