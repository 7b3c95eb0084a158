/*
 * Drives ExportJobs with a clock and a set of ended helper pids that both belong to the test, so
 * each rule is checked without real time or real processes. Each test builds a fresh ExportJobs
 * through jobs() and adds requests tagged with a helper pid. It then calls take, expire or close
 * and checks which job comes back, with which outcome and run-log line.
 */
#include <QTest>

#include <set>

#include <QTemporaryDir>

#include "Codec.h"
#include "ExportJobs.h"

// SaveOutcome passes through QTest data columns and QFETCH, so it must be a registered metatype.
Q_DECLARE_METATYPE(SaveOutcome)

// The rules of the export jobs with the time and the helpers' lives in the test's hand: which job a
// helper gets, when a job is given up and with which outcome and run-log line.
class tst_ExportJobs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { Codec::install(); }
    void helpersGetTheOldestLiveJob();
    void jobsEnd_data();
    void jobsEnd();
    void closedJobIsSavedOnlyWithANewDocument();

private:
    // The lambdas capture this, so each ExportJobs reads m_now and m_ended live: changing them
    // after construction changes what the jobs see.
    ExportJobs jobs()
    {
        return ExportJobs([this] { return m_now; }, [this](qint64 pid) { return m_ended.count(pid) > 0; });
    }
    static SaveDataRequest request(std::uint32_t jobId, const QString &docPath);

    qint64 m_now = 0;
    std::set<qint64> m_ended;
};

SaveDataRequest tst_ExportJobs::request(std::uint32_t jobId, const QString &docPath)
{
    // Zero-initialised, so every field except jobId and the path is empty.
    SaveDataRequest request{};
    request.jobId = jobId;
    Codec::toField(docPath, request.docPath, sizeof(request.docPath));
    return request;
}

// A helper that died before asking leaves its job to nobody: the next helper gets the next job.
void tst_ExportJobs::helpersGetTheOldestLiveJob()
{
    m_now = 0;
    // Pid 101 counts as ended even before its job is added.
    m_ended = {101};
    ExportJobs exports = jobs();
    exports.add(request(1, QStringLiteral("/a.doc")), 101, {});
    exports.add(request(2, QStringLiteral("/b.doc")), 102, {});
    QList<ExportJobs::Ended> gone;
    // Link 7 asks for a job. Job 1 belongs to the ended pid 101, so it is reported in gone and
    // dropped, and job 2 is handed out instead.
    const std::optional<SaveDataRequest> taken = exports.take(7, gone);
    QVERIFY(taken);
    QCOMPARE(taken->jobId, 2u);
    QCOMPARE(gone.size(), 1);
    QCOMPARE(gone.first().request.jobId, 1u);
    QCOMPARE(gone.first().outcome, SaveOutcome::EndedBeforeJob);
    QCOMPARE(gone.first().runLogLine,
             QStringLiteral("Save Data To Doc failed, Process ended before taking the job, Doc Path:/a.doc"));
    // Link 8 finds nothing: job 1 is gone and job 2 is held by link 7.
    QVERIFY(!exports.take(8, gone));
    QVERIFY(!exports.isEmpty()); // job 2 is taken, not closed
}

void tst_ExportJobs::jobsEnd_data()
{
    QTest::addColumn<bool>("taken");
    QTest::addColumn<bool>("helperEnded");
    QTest::addColumn<int>("elapsedMs");
    QTest::addColumn<SaveOutcome>("outcome"); // SaveOutcome(0): still running
    QTest::addColumn<QString>("line");
    // SaveOutcome(0) marks the rows where nothing should end yet.
    const auto none = SaveOutcome(0);
    // 4999 ms is one below the 5000 ms start limit passed to expire; the next row shows that 5000
    // itself already ends an untaken job.
    QTest::newRow("waiting, within the start limit") << false << false << 4999 << none << QString();
    QTest::newRow("never asked for within 5 s")
        << false << false << 5000 << SaveOutcome::NoResultInTime
        << QStringLiteral("Save Data To Doc failed, No job request within the start limit, Limit:5000 ms, "
                          "Doc Path:/r.docx");
    QTest::newRow("helper gone before asking")
        << false << true << 10 << SaveOutcome::EndedBeforeJob
        << QStringLiteral("Save Data To Doc failed, Process ended before taking the job, Doc Path:/r.docx");
    // Once a job is taken only the 120000 ms time limit applies, so a minute in it is still
    // running.
    QTest::newRow("taken, writing for a minute") << true << false << 60000 << none << QString();
    QTest::newRow("taken, helper gone without a result")
        << true << true << 10 << SaveOutcome::EndedWithoutResult
        << QStringLiteral("Save Data To Doc failed, Process ended without SetSaveResult, Doc Path:/r.docx");
    QTest::newRow("taken, past the time limit")
        << true << false << 120000 << SaveOutcome::NoResultInTime
        << QStringLiteral("Save Data To Doc failed, No result within the time limit, Limit:120000 ms, "
                          "Doc Path:/r.docx");
}

void tst_ExportJobs::jobsEnd()
{
    QFETCH(bool, taken);
    QFETCH(bool, helperEnded);
    QFETCH(int, elapsedMs);
    QFETCH(SaveOutcome, outcome);
    QFETCH(QString, line);
    // Time moves only through m_now: the job is added at 1000, and elapsedMs is added just before
    // expire.
    m_now = 1000;
    m_ended.clear();
    ExportJobs exports = jobs();
    exports.add(request(3, QStringLiteral("/r.docx")), 300, {});
    QList<ExportJobs::Ended> gone;
    // Link 1 takes the job before the helper's end is recorded, so the taken rows reach expire as
    // held jobs.
    if (taken)
        QVERIFY(exports.take(1, gone));
    if (helperEnded)
        m_ended.insert(300);
    m_now += elapsedMs;
    // The time limit comes first and the start limit second, matching the Limit values in the
    // expected lines.
    const QList<ExportJobs::Ended> ended = exports.expire(120000, 5000);
    if (outcome == SaveOutcome(0)) {
        QVERIFY(ended.isEmpty());
        QVERIFY(!exports.isEmpty());
        return;
    }
    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended.first().request.jobId, 3u);
    QCOMPARE(ended.first().outcome, outcome);
    QCOMPARE(ended.first().runLogLine, line);
    QVERIFY(exports.isEmpty());
}

void tst_ExportJobs::closedJobIsSavedOnlyWithANewDocument()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("old.doc"));
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
    old.close();
    m_ended.clear();
    ExportJobs exports = jobs();
    // Job 4 carries a stamp of the file already at its path; job 5's path has no file yet, so its
    // stamp is empty.
    exports.add(request(4, path), 400, ExportJobs::stampOf(path));
    exports.add(request(5, folder.filePath(QStringLiteral("new.doc"))), 401, {});
    QList<ExportJobs::Ended> gone;
    QVERIFY(exports.take(1, gone));
    QVERIFY(exports.take(2, gone));
    // close on a link that took no job returns nothing rather than ending some other job.
    QVERIFY(!exports.close(3)); // a link that took nothing

    // The helper closed its job but left the old document: not saved.
    const std::optional<ExportJobs::Ended> same = exports.close(1);
    QVERIFY(same);
    QCOMPARE(same->outcome, SaveOutcome::NotSaved);
    QCOMPARE(same->runLogLine,
             QStringLiteral("Save Data To Doc failed, No new document, Doc Path:%1").arg(path));

    // Writing new.doc between take and close is what makes job 5 Saved; a saved job carries an
    // empty run-log line.
    QFile created(folder.filePath(QStringLiteral("new.doc")));
    QVERIFY(created.open(QIODevice::WriteOnly) && created.write("new") == 3);
    created.close();
    const std::optional<ExportJobs::Ended> saved = exports.close(2);
    QVERIFY(saved);
    QCOMPARE(saved->request.jobId, 5u);
    QCOMPARE(saved->outcome, SaveOutcome::Saved);
    QVERIFY(saved->runLogLine.isEmpty());
    QVERIFY(exports.isEmpty());
}

QTEST_GUILESS_MAIN(tst_ExportJobs)
#include "tst_ExportJobs.moc"
