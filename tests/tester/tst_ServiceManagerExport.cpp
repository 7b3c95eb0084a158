/*
 * Tests ServiceManager's export path end to end against a shell-script helper placed in a test
 * application folder whose path contains spaces. Save requests posted to the service each start
 * one helper; the test then plays the helper's side by posting GetSaveData and SetSaveResult
 * requests. Replies are read from the interface recorder and save outcomes from the window
 * recorder. The run log is read back from its files, counting from the size noted in init. The
 * service, config and log managers are started once in initTestCase and shared by every test, so
 * config changes carry over from one test to the next.
 */
#include <QTest>

#include <algorithm>
#include <cstring>
#include <memory>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include "Codec.h"
#include "ConfigManager.h"
#include "HelperProtocol.h"
#include "LogManager.h"
#include "MessageRecorder.h"
#include "ServiceManager.h"
#include "TestAppDir.h"

namespace {

// Longer than the reply's 200-byte title and 1024-byte header and footer fields, so the tests see
// each cut to field size minus one, followed by zeros.
const QString title = QString(300, QLatin1Char('T'));
const QString header = QStringLiteral("Header ") + QString(1500, QLatin1Char('h'));
const QString footer = QStringLiteral("Footer ") + QString(1500, QLatin1Char('f'));

SaveDataRequest saveRequest(const QString &picturePath, const QString &docPath)
{
    // makeMessage fills the header for MSG_SAVE_DATA_REQUEST; only the two paths are then written
    // into their fixed fields by Codec::toField.
    auto request = makeMessage<SaveDataRequest>(MSG_SAVE_DATA_REQUEST);
    Codec::toField(picturePath, request.picturePath, sizeof(request.picturePath));
    Codec::toField(docPath, request.docPath, sizeof(request.docPath));
    return request;
}

QByteArray field(const char *bytes, qsizetype size)
{
    // Takes exactly size bytes, zeros included, so any stray byte after the text shows up in a
    // comparison.
    return QByteArray(bytes, size);
}

// A field holding exactly `text` followed by zero bytes up to its size.
QByteArray filled(const QByteArray &text, qsizetype size)
{
    // Example: filled("/tmp/second.png", 1024) is the 15 path bytes followed by 1009 zeros.
    return text + QByteArray(size - text.size(), '\0');
}

} // namespace

class tst_ServiceManagerExport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void jobsAreHandedOutOldestFirst();
    void wrongAccessCodeLeavesQueue();
    void setSaveResultIsAnswered();
    void missingHelperDropsJob();
    void emptyProcessNameDropsJob();
    void outcomeReachesWindow_data();
    void outcomeReachesWindow();

private:
    void writeConfig(const QString &saveDataProcess);
    HelperProtocol::GetSaveDataResponse getSaveData(std::uint32_t interfaceId, std::uint32_t accessCode);
    QStringList newRunLines();
    // Both the helper's file name and the folder it sits in contain a space.
    QString helperPath() const { return m_app->binDir() + QStringLiteral("/quillet helper"); }
    int helperStarts() const;
    // The outcomes posted to the window for this document path, in order.
    QList<SaveOutcome> outcomesFor(const QString &docPath) const;

    // Owns the temporary application folder; it is reset last in cleanupTestCase, after the
    // managers have stopped.
    std::unique_ptr<TestAppDir> m_app;
    // Records the replies the service sends to the helper side.
    MessageRecorder m_interface;
    // Records what the service posts to the window, where the save outcomes arrive; it is never
    // cleared, so outcomesFor filters by document path.
    MessageRecorder m_window;
    ServiceManager m_service;
    // Run-log line count at the start of the current test; newRunLines returns only the lines
    // after it.
    qsizetype m_runBefore = 0;
};

void tst_ServiceManagerExport::writeConfig(const QString &saveDataProcess)
{
    // Writes main.ini with CRLF line ends: the process name as Codec bytes, and the title, header
    // and footer hex-encoded by ConfigManager::hexEncode, so the store reads them back as these
    // long strings.
    const QByteArray ini = "[Basic]\r\nSaveDataProcess=" + Codec::toBytes(saveDataProcess) +
                           "\r\n[Doc Setting]\r\nTitle=" + ConfigManager::hexEncode(title).toLatin1() +
                           "\r\nHeader=" + ConfigManager::hexEncode(header).toLatin1() +
                           "\r\nFooter=" + ConfigManager::hexEncode(footer).toLatin1() + "\r\n";
    QVERIFY(m_app->writeFile(QStringLiteral("Config/main.ini"), ini));
}

void tst_ServiceManagerExport::initTestCase()
{
    // The folder, the helper script and main.ini all exist before any manager's initialize is
    // called.
    m_app = std::make_unique<TestAppDir>();
    // The application folder has spaces in its path, and so has the helper's name.
    QVERIFY(m_app->root().contains(QLatin1Char(' ')));
    // The helper stays alive a while, as a real one does until it has asked for its job: a job
    // whose helper has ended unasked is dropped.
    // How long it lives is read from lifetime.txt beside it when that exists.
    const QByteArray script =
        "#!/bin/sh\nhere=\"$(dirname \"$0\")\"\necho started >> \"$here/starts.txt\"\n"
        "lifetime=20\n[ -f \"$here/lifetime.txt\" ] && lifetime=$(cat \"$here/lifetime.txt\")\n"
        "exec sleep \"$lifetime\" </dev/null >/dev/null 2>&1\n";
    // Each run of the script appends a line to starts.txt, which helperStarts counts. It then
    // sleeps for the number of seconds in lifetime.txt, or 20 by default, with its standard
    // streams pointed at /dev/null.
    QVERIFY(m_app->writeFile(QStringLiteral("bin/quillet helper"), script));
    // Owner read, write and execute are enough for the service to start the script.
    QVERIFY(QFile::setPermissions(helperPath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // The config names the helper by file name only; the failure lines in later tests show the
    // service resolving it under the bin folder.
    writeConfig(QStringLiteral("quillet helper"));

    // Logging starts first, then the config, which must already report the written title before
    // the service is initialised.
    QVERIFY(LogManager::instance()->initialize());
    QVERIFY(ConfigManager::instance()->initialize());
    QVERIFY(ConfigManager::instance()->active());
    QCOMPARE(ConfigManager::instance()->docSetting().title, title);
    // Both receivers are attached before the service is initialised.
    m_service.setInterfaceReceiver(&m_interface);
    m_service.setWindowReceiver(&m_window);
    QVERIFY(m_service.initialize());
    QVERIFY(m_service.active());
}

void tst_ServiceManagerExport::init()
{
    // Notes the run-log size and empties the interface recorder, so each test reads only its own
    // replies and log lines.
    m_runBefore = m_app->logLines(QStringLiteral("Run")).size();
    QVERIFY(LogManager::instance()->active());
    m_interface.clear();
}

void tst_ServiceManagerExport::cleanup()
{
    // Logging is deactivated after every test; init expects it to be active again when the next
    // test starts.
    LogManager::instance()->deactive();
}

void tst_ServiceManagerExport::cleanupTestCase()
{
    // Shutdown runs in the reverse order of start: service, then config, then log, and the folder
    // last.
    QVERIFY(m_service.deactive());
    QVERIFY(m_service.exit());
    ConfigManager::instance()->deactive();
    ConfigManager::instance()->exit();
    LogManager::instance()->exit();
    m_app.reset();
}

QStringList tst_ServiceManagerExport::newRunLines()
{
    // Logging is stopped before the files are read, and only the lines after m_runBefore are
    // returned.
    LogManager::instance()->deactive();
    return m_app->logLines(QStringLiteral("Run")).mid(m_runBefore);
}

int tst_ServiceManagerExport::helperStarts() const
{
    // One "started" line per script run, so this is the number of helpers the service has started
    // so far.
    return int(m_app->readFile(QStringLiteral("bin/starts.txt")).count("started"));
}

HelperProtocol::GetSaveDataResponse tst_ServiceManagerExport::getSaveData(std::uint32_t interfaceId,
                                                                          std::uint32_t accessCode)
{
    // Posts a GetSaveData request with the given interface id and access code, waits up to 20 s
    // for one new interface message, and copies it into the reply if its size matches. A reply of
    // the wrong size leaves the value-initialised, all-zero response.
    auto request =
        HelperProtocol::make<HelperProtocol::GetSaveDataRequest>(HelperProtocol::GetSaveDataRequestId);
    request.header.interfaceId = interfaceId;
    request.accessCode = accessCode;
    const qsizetype before = m_interface.messages().size();
    m_service.postMessage(&request, sizeof(request));
    auto response = std::make_unique<HelperProtocol::GetSaveDataResponse>();
    // The wait macro returns from the enclosing function on failure, so it is wrapped in a void
    // lambda inside this value-returning function.
    [&] { QTRY_COMPARE_WITH_TIMEOUT(m_interface.messages().size(), before + 1, 20000); }();
    const QByteArray bytes = m_interface.messages().value(before);
    if (bytes.size() == qsizetype(sizeof(*response)))
        std::memcpy(response.get(), bytes.constData(), sizeof(*response));
    return *response;
}

void tst_ServiceManagerExport::jobsAreHandedOutOldestFirst()
{
    // 1023 and 255 bytes, one short of the reply's 1024-byte picture field and 256-byte doc field.
    // With the -ignored suffix appended, the service must cut each path at that point and keep a
    // closing zero.
    const QByteArray longPicture = "/pictures/" + QByteArray(1013, 'p');
    const QByteArray longDoc = "/docs/" + QByteArray(249, 'd');
    const SaveDataRequest first =
        saveRequest(QString::fromLatin1(longPicture + "-ignored"), QString::fromLatin1(longDoc + "-ignored"));
    const SaveDataRequest second =
        saveRequest(QStringLiteral("/tmp/second.png"), QStringLiteral("/tmp/second.doc"));
    QVERIFY(m_service.postMessage(&first, sizeof(first)));
    QVERIFY(m_service.postMessage(&second, sizeof(second)));
    // One helper per export, each started from the full path with spaces.
    QTRY_COMPARE_WITH_TIMEOUT(helperStarts(), 2, 20000);

    // The interface id must come back in the reply header. Across these tests, result 2 means a
    // job was handed out, 1 that none was waiting, and 0 that the access code was refused.
    const HelperProtocol::GetSaveDataResponse older = getSaveData(41, HelperProtocol::accessCode);
    QCOMPARE(older.header.msgLength, 3544u);
    QCOMPARE(older.header.msgCommandId, 34u);
    QCOMPARE(older.header.interfaceId, 41u);
    QCOMPARE(older.result, 2u);
    // Title, header and footer come from the config, each cut to its field size minus one and
    // zero-filled.
    QCOMPARE(field(older.title, 200), filled(title.toLatin1().left(199), 200));
    QCOMPARE(field(older.pageHeader, 1024), filled(header.toLatin1().left(1023), 1024));
    QCOMPARE(field(older.pageFooter, 1024), filled(footer.toLatin1().left(1023), 1024));
    QCOMPARE(field(older.picturePath, 1024), filled(longPicture, 1024));
    QCOMPARE(field(older.docPath, 256), filled(longDoc, 256));

    const HelperProtocol::GetSaveDataResponse newer = getSaveData(42, HelperProtocol::accessCode);
    QCOMPARE(newer.header.interfaceId, 42u);
    QCOMPARE(newer.result, 2u);
    QCOMPARE(field(newer.picturePath, 1024), filled("/tmp/second.png", 1024));
    QCOMPARE(field(newer.docPath, 256), filled("/tmp/second.doc", 256));

    // A third request finds the queue empty: result 1, and every payload field is zero.
    const HelperProtocol::GetSaveDataResponse none = getSaveData(43, HelperProtocol::accessCode);
    QCOMPARE(none.header.interfaceId, 43u);
    QCOMPARE(none.result, 1u);
    QCOMPARE(field(none.title, 200), QByteArray(200, '\0'));
    QCOMPARE(field(none.picturePath, 1024), QByteArray(1024, '\0'));
    // Handing out jobs writes no Save Data To Doc line to the run log.
    QCOMPARE(newRunLines().filter(QStringLiteral("Save Data To Doc")), QStringList());
}

void tst_ServiceManagerExport::wrongAccessCodeLeavesQueue()
{
    const SaveDataRequest job = saveRequest(QStringLiteral("/tmp/kept.png"), QStringLiteral("/tmp/kept.doc"));
    QVERIFY(m_service.postMessage(&job, sizeof(job)));

    // XOR with 1 flips the lowest bit, giving a code that differs from the real one.
    const HelperProtocol::GetSaveDataResponse denied = getSaveData(5, HelperProtocol::accessCode ^ 1u);
    QCOMPARE(denied.header.interfaceId, 5u);
    QCOMPARE(denied.result, 0u);
    QCOMPARE(field(denied.picturePath, 1024), QByteArray(1024, '\0'));
    QCOMPARE(field(denied.title, 200), QByteArray(200, '\0'));

    // The refused request left the job queued, so the next request with the right code gets it.
    const HelperProtocol::GetSaveDataResponse granted = getSaveData(6, HelperProtocol::accessCode);
    QCOMPARE(granted.result, 2u);
    QCOMPARE(field(granted.picturePath, 1024), filled("/tmp/kept.png", 1024));
}

void tst_ServiceManagerExport::setSaveResultIsAnswered()
{
    const SaveDataRequest job =
        saveRequest(QStringLiteral("/tmp/still.png"), QStringLiteral("/tmp/still.doc"));
    QVERIFY(m_service.postMessage(&job, sizeof(job)));
    auto request =
        HelperProtocol::make<HelperProtocol::SetSaveResultRequest>(HelperProtocol::SetSaveResultRequestId);
    // A SetSaveResult from an interface that took no job still gets the standard reply, with its
    // interface id echoed back byte for byte.
    request.header.interfaceId = 9;
    QVERIFY(m_service.postMessage(&request, sizeof(request)));
    QTRY_COMPARE_WITH_TIMEOUT(m_interface.messages().size(), 1, 20000);
    const QByteArray response = m_interface.messages().first();
    HelperProtocol::SetSaveResultResponse expected =
        HelperProtocol::make<HelperProtocol::SetSaveResultResponse>(HelperProtocol::SetSaveResultResponseId);
    expected.header.interfaceId = 9;
    QCOMPARE(response, QByteArray(reinterpret_cast<const char *>(&expected), sizeof(expected)));
    // The queue is not touched.
    QCOMPARE(getSaveData(10, HelperProtocol::accessCode).result, 2u);
}

void tst_ServiceManagerExport::missingHelperDropsJob()
{
    // With the script renamed away the start fails and the job is dropped at once, so the next
    // request finds nothing (result 1).
    QVERIFY(QFile::rename(helperPath(), helperPath() + QStringLiteral(".away")));
    const SaveDataRequest job = saveRequest(QStringLiteral("/tmp/lost.png"), QStringLiteral("/tmp/lost.doc"));
    QVERIFY(m_service.postMessage(&job, sizeof(job)));
    QCOMPARE(getSaveData(11, HelperProtocol::accessCode).result, 1u);
    // Renamed back before the log checks, so later tests still find the helper even if a check
    // fails.
    QVERIFY(QFile::rename(helperPath() + QStringLiteral(".away"), helperPath()));
    const QStringList lines = newRunLines().filter(QStringLiteral("Save Data To Doc"));
    QCOMPARE(lines.size(), 1);
    // The failure line ends with the helper's full path.
    QVERIFY2(lines.first().endsWith(
                 QStringLiteral("Save Data To Doc failed, Process not exist, Process Path:") + helperPath()),
             qPrintable(lines.first()));
}

void tst_ServiceManagerExport::emptyProcessNameDropsJob()
{
    // With an empty SaveDataProcess, the path the service tries to start is only the bin folder,
    // and that start fails.
    writeConfig(QString());
    // The store notices a changed file by its time stamp; make the change visible at once.
    QFile ini(m_app->path(QStringLiteral("Config/main.ini")));
    QVERIFY(ini.open(QIODevice::ReadWrite));
    // Set five seconds ahead so the new stamp differs from the one the store last saw, even within
    // the same second.
    QVERIFY(ini.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
    ini.close();
    QTRY_COMPARE_WITH_TIMEOUT(ConfigManager::instance()->saveDataProcess(), QString(), 20000);

    const SaveDataRequest job =
        saveRequest(QStringLiteral("/tmp/folder.png"), QStringLiteral("/tmp/folder.doc"));
    QVERIFY(m_service.postMessage(&job, sizeof(job)));
    // The failed start drops the job, so no job is waiting.
    QCOMPARE(getSaveData(12, HelperProtocol::accessCode).result, 1u);
    const QStringList lines = newRunLines().filter(QStringLiteral("Save Data To Doc"));
    QCOMPARE(lines.size(), 1);
    // The path in the line is the bin folder with a trailing slash and no name after it.
    QVERIFY2(
        lines.first().endsWith(QStringLiteral("Save Data To Doc failed, startDetached Error, Process Path:") +
                               m_app->binDir() + QLatin1Char('/')),
        qPrintable(lines.first()));
}

QList<SaveOutcome> tst_ServiceManagerExport::outcomesFor(const QString &docPath) const
{
    // Scans every message ever posted to the window and keeps those of SaveDataOutcome size with
    // the outcome id and this document path, oldest first. Giving each data row its own path keeps
    // the rows apart.
    QList<SaveOutcome> outcomes;
    for (const QByteArray &bytes : m_window.messages()) {
        SaveDataOutcome message;
        if (bytes.size() != qsizetype(sizeof(message)))
            continue;
        std::memcpy(&message, bytes.constData(), sizeof(message));
        if (message.header.id == MSG_SAVE_DATA_OUTCOME &&
            Codec::fromField(message.docPath, sizeof(message.docPath)) == docPath)
            outcomes << static_cast<SaveOutcome>(message.outcome);
    }
    return outcomes;
}

// How far the test plays the helper's part before it stops.
enum class HelperStep
{
    None,         // the helper never asks for its job
    Take,         // it takes the job and never closes it
    CloseWithout, // it takes the job and closes it, no document written
    CloseWritten, // it takes the job, writes the document and closes it
};
// Both types pass through QFETCH, so both are registered.
Q_DECLARE_METATYPE(HelperStep)
Q_DECLARE_METATYPE(SaveOutcome)

void tst_ServiceManagerExport::outcomeReachesWindow_data()
{
    // Kept as text because it is written as-is to lifetime.txt.
    QTest::addColumn<QString>("lifetime"); // of the helper process, in seconds
    QTest::addColumn<HelperStep>("step");
    QTest::addColumn<bool>("documentBefore"); // an older document already at the path
    QTest::addColumn<int>("limitMs");
    QTest::addColumn<SaveOutcome>("expected");
    QTest::addColumn<QString>("expectedLine"); // the run-log line, without the path
    QTest::addColumn<int>("withinMs");         // from the helper's end (or the bound) to the outcome

    // Lifetime 0 makes the script exit at once, before any request is sent.
    QTest::newRow("helper ends before taking the job")
        << "0" << HelperStep::None << false << 120000 << SaveOutcome::EndedBeforeJob
        << "Save Data To Doc failed, Process ended before taking the job, Doc Path:" << 1000;
    // Lifetime 1: the job is taken, then the process exits about a second later.
    QTest::newRow("helper takes the job and ends without closing it")
        << "1" << HelperStep::Take << false << 120000 << SaveOutcome::EndedWithoutResult
        << "Save Data To Doc failed, Process ended without SetSaveResult, Doc Path:" << 1000;
    // The 1500 ms bound is below the 5000 ms start limit, so the time-limit line is expected
    // rather than the start-limit one.
    QTest::newRow("helper never asks within the bound")
        << "20" << HelperStep::None << false << 1500 << SaveOutcome::NoResultInTime
        << "Save Data To Doc failed, No result within the time limit, Limit:1500 ms, Doc Path:" << 1000;
    // With the bound at 120000 ms, the 5000 ms start limit ends the job first.
    QTest::newRow("helper never asks within the start limit")
        << "20" << HelperStep::None << false << 120000 << SaveOutcome::NoResultInTime
        << "Save Data To Doc failed, No job request within the start limit, Limit:5000 ms, Doc Path:" << 1000;
    QTest::newRow("helper holds its job past the bound")
        << "20" << HelperStep::Take << false << 1500 << SaveOutcome::NoResultInTime
        << "Save Data To Doc failed, No result within the time limit, Limit:1500 ms, Doc Path:" << 1000;
    QTest::newRow("helper closes its job with a new document")
        << "20" << HelperStep::CloseWritten << false << 120000 << SaveOutcome::Saved << QString() << 1000;
    // The rows with documentBefore check that a file already at the path counts as saved only when
    // it has been rewritten.
    QTest::newRow("helper replaces an older document")
        << "20" << HelperStep::CloseWritten << true << 120000 << SaveOutcome::Saved << QString() << 1000;
    QTest::newRow("helper closes its job but wrote nothing")
        << "20" << HelperStep::CloseWithout << false << 120000 << SaveOutcome::NotSaved
        << "Save Data To Doc failed, No new document, Doc Path:" << 1000;
    QTest::newRow("helper closes its job and the older document is left")
        << "20" << HelperStep::CloseWithout << true << 120000 << SaveOutcome::NotSaved
        << "Save Data To Doc failed, No new document, Doc Path:" << 1000;
}

void tst_ServiceManagerExport::outcomeReachesWindow()
{
    QFETCH(QString, lifetime);
    QFETCH(HelperStep, step);
    QFETCH(bool, documentBefore);
    QFETCH(int, limitMs);
    QFETCH(SaveOutcome, expected);
    QFETCH(QString, expectedLine);
    QFETCH(int, withinMs);

    // Earlier tests may have emptied SaveDataProcess; the store sees the change by the file's time.
    if (ConfigManager::instance()->saveDataProcess() != QStringLiteral("quillet helper")) {
        writeConfig(QStringLiteral("quillet helper"));
        QFile ini(m_app->path(QStringLiteral("Config/main.ini")));
        QVERIFY(ini.open(QIODevice::ReadWrite));
        QVERIFY(ini.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
        ini.close();
        QTRY_COMPARE_WITH_TIMEOUT(ConfigManager::instance()->saveDataProcess(),
                                  QStringLiteral("quillet helper"), 20000);
    }
    // The script reads this file when it starts, so it must be written before the job is posted.
    QVERIFY(m_app->writeFile(QStringLiteral("bin/lifetime.txt"), lifetime.toLatin1()));
    // Sets the time limit for this row; it is put back to the default at the end.
    m_service.setHelperTimeLimit(limitMs);
    // The data tag names the document, giving each row its own path, so outcomesFor ignores the
    // outcomes of earlier rows.
    const QString docPath = m_app->path(QStringLiteral("docs/%1.docx").arg(QTest::currentDataTag()));
    QVERIFY(QDir().mkpath(QFileInfo(docPath).absolutePath()));
    if (documentBefore) {
        QVERIFY(m_app->writeFile(QStringLiteral("docs/%1.docx").arg(QTest::currentDataTag()), "older"));
        QTest::qWait(20); // a rewrite must show in the file's times
    }
    // Counting before posting lets the wait below see exactly this job's helper start.
    const int startsBefore = helperStarts();
    QElapsedTimer clock;
    clock.start();
    const SaveDataRequest job = saveRequest(QStringLiteral("/tmp/picture.png"), docPath);
    QVERIFY(m_service.postMessage(&job, sizeof(job)));
    QTRY_COMPARE_WITH_TIMEOUT(helperStarts(), startsBefore + 1, 20000);

    // The interface id follows the start count, so each row's replies carry a different id.
    std::uint32_t interfaceId = 700 + static_cast<std::uint32_t>(startsBefore);
    if (step != HelperStep::None) {
        const HelperProtocol::GetSaveDataResponse response =
            getSaveData(interfaceId, HelperProtocol::accessCode);
        QCOMPARE(response.result, 2u);
        QCOMPARE(Codec::fromField(response.docPath, sizeof(response.docPath)), docPath);
    }
    // The new document is written after the job is taken and before it is closed.
    if (step == HelperStep::CloseWritten)
        QVERIFY(
            m_app->writeFile(QStringLiteral("docs/%1.docx").arg(QTest::currentDataTag()), "new document"));
    if (step == HelperStep::CloseWithout || step == HelperStep::CloseWritten) {
        auto request = HelperProtocol::make<HelperProtocol::SetSaveResultRequest>(
            HelperProtocol::SetSaveResultRequestId);
        request.header.interfaceId = interfaceId;
        QVERIFY(m_service.postMessage(&request, sizeof(request)));
    }

    // The window hears within a second of the helper's end, or of the bound, or of the close.
    const int due =
        step == HelperStep::CloseWithout || step == HelperStep::CloseWritten
            ? 0
            : (expected == SaveOutcome::NoResultInTime
                   ? (step == HelperStep::None ? std::min(limitMs, ServiceManager::helperStartLimitMs)
                                               : limitMs)
                   : lifetime.toInt() * 1000);
    // due is when the outcome should exist: 0 for a close, the smaller of the bound and the start
    // limit for a helper that never asks, the bound for a held job, and the lifetime in ms
    // otherwise. Example: the row "helper never asks within the bound" gives min(1500, 5000) =
    // 1500.
    QTRY_VERIFY_WITH_TIMEOUT(!outcomesFor(docPath).isEmpty(), due + 10000);
    const qint64 took = clock.elapsed();
    // Example: 1500 + 1000 + 300 = 2800 ms allowed for the bound rows; the extra 300 ms covers
    // starting the helper.
    QVERIFY2(took <= due + withinMs + 300, qPrintable(QStringLiteral("%1 ms after the start").arg(took)));
    QCOMPARE(outcomesFor(docPath), QList<SaveOutcome>{expected});

    const QStringList lines = newRunLines().filter(QStringLiteral("Save Data To Doc"));
    // A saved row must have no Save Data To Doc line naming its path; a failed row needs one
    // ending in the expected text plus the path.
    if (expectedLine.isEmpty())
        QVERIFY2(lines.filter(docPath).isEmpty(), qPrintable(lines.join(QLatin1Char('\n'))));
    else
        QVERIFY2(std::any_of(lines.cbegin(), lines.cend(),
                             [&](const QString &line) { return line.endsWith(expectedLine + docPath); }),
                 qPrintable(lines.join(QLatin1Char('\n'))));
    // One outcome per export: nothing more arrives once the helper is gone.
    QTest::qWait(400);
    // After 400 ms more, the count must still be one.
    QCOMPARE(outcomesFor(docPath).size(), 1);
    // Without lifetime.txt the script falls back to its 20 s default, and the limit goes back to
    // its default, so later rows start from the same state.
    QFile::remove(m_app->path(QStringLiteral("bin/lifetime.txt")));
    m_service.setHelperTimeLimit(ServiceManager::helperTimeLimitMs);
}

QTEST_GUILESS_MAIN(tst_ServiceManagerExport)
#include "tst_ServiceManagerExport.moc"
