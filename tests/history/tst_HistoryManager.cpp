/*
 * Drives the history manager end to end through its message interface, then checks on a connection
 * of the test's own what reached the SQLite file, the PostgreSQL server or the local outbox. Each
 * test builds a Rig, which writes main.ini into a temporary application folder and starts the log,
 * configuration and history singletons; records go in through post() as encoded messages, and
 * stop() ends the singletons and returns the run log, whose lines the tests count. Faults are
 * staged around the manager: read-only or full tmpfs mounts, a python3 process holding the file's
 * lock, a stopped, silent or locked server, a relay that stops forwarding, a loopback taken down
 * inside a network namespace, overwritten pages, and a killed writer process. Tests that need
 * root, a server or helper programs skip themselves when those are absent.
 */
#include <csignal>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include "Codec.h"
#include "ConfigManager.h"
#include "AppPaths.h"
#include "HistoryManager.h"
#include "HistoryMessages.h"
#include "HistorySchema.h"
#include "HistoryStatus.h"
#include "HistoryStore.h"
#include "HistoryTestKit.h"
#include "Language.h"
#include "LogManager.h"
#include "PostgresServer.h"
#include "TestAppDir.h"

using namespace HistoryTestKit;

namespace {

// Builds main.ini with CRLF line ends: a fixed workstation name in [Basic], which
// keepsTestsThatCameFromTheTester expects on the stored record, and the driver, host, port,
// database and user of `setting` in [History].
QByteArray mainIni(const HistorySetting &setting)
{
    // The placeholders follow the arg() order (driver, host, port, database, user); the port is
    // turned into text first so that all five go through the multi-string arg() overload.
    return QStringLiteral("[Basic]\r\nWorkstation=bay-7\r\n[History]\r\nDriver=%1\r\nHost=%2\r\nPort=%3\r\n"
                          "Database=%4\r\nUser=%5\r\n")
        .arg(setting.driver, setting.host, QString::number(setting.port), setting.database, setting.user)
        .toUtf8();
}

// The log, the configuration store and the history manager of one kestrel, in a temporary
// application folder; stop() ends them in the order kestrel does and returns the run-log lines.
class Rig final
{
public:
    // main.ini is written before any singleton starts so the configuration store finds it on
    // initialize; with `start` false a test can first stage a fault in the folder (garbage file,
    // mounts, schema rows) and call start() itself.
    explicit Rig(const HistorySetting &setting, bool start = true)
    {
        m_app.writeFile(QStringLiteral("Config/main.ini"), mainIni(setting));
        if (start)
            this->start();
    }
    // A test that leaves early through QVERIFY or QSKIP still ends the singletons here; calling
    // stop() again after an explicit stop() does no teardown, since m_running is false by then.
    ~Rig() { stop(); }

    // Log, then configuration, then history, the same order the writer program uses; stop() undoes
    // it in reverse.
    void start()
    {
        LogManager::instance()->initialize();
        LogManager::instance()->active();
        ConfigManager::instance()->initialize();
        ConfigManager::instance()->active();
        HistoryManager *history = HistoryManager::instance();
        // The three setters run before initialize() and active(), so the short values are in place
        // when the manager starts: a retry every 200 ms and a 1 s connect bound keep every
        // recovery and outage inside the tests' timeouts.
        history->setRetryIntervalMs(200);
        history->setConnectTimeoutSeconds(1);
        // m_statementTimeoutMs is 3000 unless setStatementTimeoutMs() was called before this
        // point.
        history->setStatementTimeoutMs(m_statementTimeoutMs);
        history->initialize();
        history->active();
        m_running = true;
    }

    // Does the teardown only while running, then always returns the run-log lines, so a second
    // call returns the same log without stopping anything again.
    QStringList stop()
    {
        if (m_running) {
            HistoryManager::instance()->deactive();
            HistoryManager::instance()->exit();
            ConfigManager::instance()->deactive();
            ConfigManager::instance()->exit();
            LogManager::instance()->deactive();
            LogManager::instance()->exit();
            // Only the history manager is destroyed; the log and configuration singletons stay as
            // objects and are initialized again by the next start(). A new history manager
            // therefore starts from what is on disk, which
            // closingWithTheFileLockedIsQuickAndLosesNothing and killedWithTestsWaitingReplaysThem
            // rely on.
            HistoryManager::destroyInstance();
            m_running = false;
        }
        // Read after the log has been ended, so lines written during the history manager's
        // shutdown, such as the counts of tests not kept at exit, are among those returned.
        return m_app.logLines(QStringLiteral("Run"));
    }

    // Gives tests the application folder, for paths and for reading or writing files relative to
    // its root.
    const TestAppDir &app() const { return m_app; }
    // Has effect only when called before start(), which passes the value to the manager.
    void setStatementTimeoutMs(int milliseconds) { m_statementTimeoutMs = milliseconds; }

private:
    TestAppDir m_app;
    // Statement bound in milliseconds handed to the manager on start().
    int m_statementTimeoutMs = 3000;
    // True between start() and stop(); keeps an explicit stop() followed by the destructor from
    // ending the singletons twice.
    bool m_running = false;
};

// Encodes `record` with HistoryMessages the way any record message is encoded and hands it to the
// running manager; false when postMessage refuses it. Needs a started Rig, since it goes through
// instance().
bool post(const HistoryRecord &record)
{
    const QByteArray message = HistoryMessages::recordMessage(record);
    // The byte count is narrowed to the 32-bit length postMessage takes.
    return HistoryManager::instance()->postMessage(message.constData(), static_cast<std::uint32_t>(message.size()));
}

// Counts lines containing `fragment` anywhere in them, so "HistoryManager Server Unreachable" also
// matches a line with details after it; tests use it to check that a log line appears exactly
// once, or a set number of times.
int linesWith(const QStringList &lines, const QString &fragment)
{
    int count = 0;
    for (const QString &line : lines)
        count += line.contains(fragment) ? 1 : 0;
    return count;
}

// Counts on a connection of the test's own, as another program would see the database.
std::int64_t storedCount(const HistorySetting &setting, const QString &path, bool outbox = false)
{
    // A new store named "check" on each call; -1 when it does not open as Ready, which fails any
    // count comparison and lets a QTRY try again. The tests pass an empty path with a server
    // setting, and a default setting with the SQLite path; with `outbox` true the latter counts
    // tests waiting in the local file's outbox instead of stored records.
    HistoryStore store(QStringLiteral("check"));
    if (store.open(setting, path, nullptr) != HistoryStore::OpenResult::Ready)
        return -1;
    return outbox ? store.outboxCount() : store.recordCount();
}

// SHA-256 of the whole file; an empty array when it cannot be opened, so two unreadable files
// compare equal. Equal hashes show a file was left byte for byte as it was.
QByteArray fileHash(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// A kernel file system of a given size, mounted by the test (root only) and unmounted at the end.
class SmallFileSystem final
{
public:
    // Makes the folder and mounts a tmpfs over it with `options` such as "size=8m"; mount() needs
    // root or CAP_SYS_ADMIN, and a failure only leaves m_mounted false, so callers check
    // isMounted() and skip.
    SmallFileSystem(const QString &folder, const char *options) : m_folder(folder)
    {
        QDir().mkpath(folder);
        m_mounted = ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, options) == 0;
    }
    // MNT_DETACH unmounts lazily, so the unmount goes through even while a file in the folder is
    // still open.
    ~SmallFileSystem()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
    }
    // MS_REMOUNT changes the options of the existing mount and keeps its content; tests pass
    // "ro,size=4m" to make the folder read-only and "rw,size=4m" to give writes back. False when
    // the remount fails.
    bool remount(const char *options)
    {
        return ::mount("tmpfs", QFile::encodeName(m_folder).constData(), "tmpfs", MS_REMOUNT, options) == 0;
    }
    bool isMounted() const { return m_mounted; }

private:
    QString m_folder;
    bool m_mounted = false;
};

// A TCP relay on 127.0.0.1 to the test server's socket, as a router or a proxy between a
// workstation and its server would be; stop() makes it stop relaying in both directions while
// it keeps every connection open (a hung server, a link that carries nothing any more).
class Relay final : public QObject
{
public:
    // PostgreSQL's Unix socket is named ".s.PGSQL.<port>" inside its socket folder; the relay
    // connects to that file, not to a TCP port of the server.
    explicit Relay(const PostgresServer &server)
        : m_socketPath(QStringLiteral("%1/.s.PGSQL.%2").arg(server.socketDir()).arg(server.port()))
    {
        // Port 0 lets the kernel choose a free port, read back through port().
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // Each accepted client gets its own QLocalSocket to the server, parented to the client
            // so both go together; bytes are always read off both sockets and only forwarded while
            // m_relaying holds, so after stop() data is drained and dropped and neither end sees a
            // close or a reset.
            while (QTcpSocket *client = m_server.nextPendingConnection()) {
                auto *upstream = new QLocalSocket(client);
                upstream->connectToServer(m_socketPath);
                connect(client, &QTcpSocket::readyRead, this, [this, client, upstream] {
                    const QByteArray bytes = client->readAll();
                    if (m_relaying)
                        upstream->write(bytes);
                });
                connect(upstream, &QLocalSocket::readyRead, this, [this, client, upstream] {
                    const QByteArray bytes = upstream->readAll();
                    if (m_relaying)
                        client->write(bytes);
                });
                // Only a client's disconnect deletes the pair; nothing here closes the client when
                // the server side ends.
                connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
            }
        });
    }
    // 0 when listen() did not succeed, as QTcpServer reports for a server that is not listening.
    quint16 port() const { return m_server.serverPort(); }
    // The setting of a workstation that reaches the server through this relay.
    HistorySetting relayed(HistorySetting direct) const
    {
        direct.host = QStringLiteral("127.0.0.1");
        direct.port = port();
        return direct;
    }
    // The flag is read on each readyRead, so bytes already forwarded stay delivered and everything
    // later is dropped; nothing sets it back to true.
    void stop() { m_relaying = false; }

private:
    // Path of the server's Unix socket, built once from the server's socket folder and port.
    QString m_socketPath;
    QTcpServer m_server;
    // Read by the handlers of both directions on every readyRead.
    bool m_relaying = true;
};

} // namespace

// Test slots run in the order declared; m_folder is checked valid once and the tests themselves
// work in TestAppDir folders made by each Rig.
class tst_HistoryManager : public QObject
{
    Q_OBJECT

private slots:
    // Installs the codec once for the whole process and fails the run when the temporary folder
    // could not be made.
    void initTestCase();
    // Stops the PostgreSQL server that sharedServer() may have started on first use, after every
    // test has run.
    void cleanupTestCase();

    // First: its "no driver" rows need a process that has not loaded the SQLite driver yet.
    void operatorIsToldWhyTestsAreNotKept_data();
    void operatorIsToldWhyTestsAreNotKept();
    void keepsTestsThatCameFromTheTester_data();
    void keepsTestsThatCameFromTheTester();
    // Runs on the same two driver rows as keepsTestsThatCameFromTheTester: QSQLITE and QPSQL.
    void textsAreKeptAsTyped_data() { keepsTestsThatCameFromTheTester_data(); }
    void textsAreKeptAsTyped();
    void damagedFileIsMovedAsideAndReplaced();
    void newerDatabaseIsLeftAloneAndHistoryIsOff();
    void lockedFileMakesTestsWaitNotVanish();
    void closingWithTheFileLockedIsQuickAndLosesNothing();
    void fullDiskMakesTestsWaitNotVanish();
    void readOnlyDataFolderMakesTestsWaitNotVanish();
    void serverStoppedMidRunGetsEveryTestOnce();
    void wrongCredentialsFillTheOutbox();
    void silentServerCostsABoundedWait();
    void twoProcessesWriteToOneServer();
    void lockedServerTableIsAnOutage();
    void relayThatStopsRelayingIsAnOutage();
    void droppedLinkIsAnOutage();
    void damagedPagesAreFoundAtStart();
    void damageFoundOnUseMovesTheFileAside();
    void fileDeletedOrReplacedWhileRunning_data();
    void fileDeletedOrReplacedWhileRunning();
    void killedWithTestsWaitingReplaysThem();

private:
    // Creates a database on the shared server and returns the setting that reaches it.
    HistorySetting serverSetting(const QString &database);
    // Temporary folder created with the test object and verified in initTestCase.
    QTemporaryDir m_folder;
};

void tst_HistoryManager::initTestCase()
{
    Codec::install();
    QVERIFY(m_folder.isValid());
}

void tst_HistoryManager::cleanupTestCase()
{
    stopSharedServer();
}

// Without a shared server this returns a default-constructed setting; the tests call NEED_SERVER()
// first, so that only happens when the server failed between the two calls.
HistorySetting tst_HistoryManager::serverSetting(const QString &database)
{
    HistorySetting setting;
    QString whyNot;
    PostgresServer *server = sharedServer(&whyNot);
    if (!server)
        return setting;
    // The result of createDatabase is not read; the setting is returned either way.
    server->createDatabase(database);
    return HistoryTestKit::serverSetting(*server, database);
}

// Skips the current test with the reason the shared server is unavailable; QSKIP returns from the
// function it is written in, so it is used in test bodies only. The do/while(false) makes it one
// statement after an if.
#define NEED_SERVER()                                                                                        \
    do {                                                                                                     \
        QString whyNot;                                                                                      \
        if (!sharedServer(&whyNot))                                                                          \
            QSKIP(qPrintable(whyNot));                                                                       \
    } while (false)

// From the window's message to the database and back, every character as typed: letters GBK does
// not have, a 1,000-character customer, 200 Chinese characters, and an emoji in a document path.
void tst_HistoryManager::textsAreKeptAsTyped()
{
    // For QSQLITE the setting stays default and the file goes to the manager's database path; for
    // QPSQL it is a database named "texts" on the shared server.
    QFETCH(QString, driver);
    HistorySetting setting;
    if (driver == QLatin1String("QPSQL")) {
        NEED_SERVER();
        setting = serverSetting(QStringLiteral("texts"));
    }
    Rig rig(setting);
    // Read after the Rig exists, since the path lies under the application folder the rig set up.
    const QString path = HistoryManager::databasePath();
    QTRY_COMPARE(HistoryManager::instance()->state(), HistoryManager::State::Ready);
    // batteryModel takes the customers in reverse order, so record 0 gets the 200-character name
    // as its battery model and record 3 the first name; each field is checked with a value other
    // than that record's customer.
    const QStringList customers = {QString::fromUtf8("Zo\u00EB M\u00FCller"),
                                   QString::fromUtf8("\u0141\u00F3d\u017A Motors"), QString(1000, QLatin1Char('c')),
                                   QString(200, QChar(0x5F20))};
    QList<HistoryRecord> records;
    for (int i = 0; i < customers.size(); ++i) {
        // Seeds 0 to 3 give distinct keys and registrations T0 to T3, tested at 1000 to 1003.
        HistoryRecord record = makeRecord(i, QStringLiteral("T%1").arg(i), customers.at(i), 1000 + i);
        record.batteryModel = customers.at(customers.size() - 1 - i);
        records << record;
        QVERIFY(post(record));
    }
    const QString document = QString::fromUtf8("/home/\u5F20/\U0001F697 report.pdf");
    // The Saved event belongs to the first record; its document path carries a character outside
    // the Basic Multilingual Plane, a surrogate pair in QString and four bytes in UTF-8.
    const QByteArray saved = HistoryMessages::eventMessage(
        HistoryEvent{records.first().key, HistoryEventKind::Saved, 2000, document, {}, QStringLiteral("saved")});
    QVERIFY(HistoryManager::instance()->postMessage(saved.constData(), static_cast<std::uint32_t>(saved.size())));
    // Checks run after stop(), on a separate connection, so they see only what the manager
    // committed.
    rig.stop();

    HistoryStore store(QStringLiteral("check"));
    QCOMPARE(store.open(setting, path, nullptr), HistoryStore::OpenResult::Ready);
    for (const HistoryRecord &record : records) {
        const std::optional<HistoryRecord> loaded = store.loadRecord(record.key);
        QVERIFY(loaded);
        QCOMPARE(loaded->customer, record.customer);
        QCOMPARE(loaded->batteryModel, record.batteryModel);
    }
    // value(0) gives a default event when none was stored, so a missing event fails on the path
    // comparison instead of reading past the list.
    QCOMPARE(store.events(records.first().key).value(0).documentPath, document);
}

// Each row names a staged fault with the state, reason and status sentence the operator sees, in
// English and in Chinese; the sentences carry the count 1 because each row with a state other than
// Off posts exactly one test.
void tst_HistoryManager::operatorIsToldWhyTestsAreNotKept_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<HistoryManager::State>("state");
    QTest::addColumn<HistoryManager::Reason>("reason");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("chinese");
    using State = HistoryManager::State;
    using Reason = HistoryManager::Reason;
    QTest::newRow("no driver") << "no driver" << State::Waiting << Reason::DriverMissing
                               << "History off: database driver missing; 1 test(s) waiting on disk"
                               << QString::fromUtf8("历史记录已关闭：缺少数据库驱动；1 条检测记录在磁盘上等待");
    QTest::newRow("read-only Data") << "read-only Data" << State::Waiting << Reason::NotWritable
                                    << "History not writable; 1 test(s) not kept yet, waiting"
                                    << QString::fromUtf8("历史记录无法写入；1 条检测记录尚未保存，正在等待");
    // Both Data and Config are made read-only, so the count becomes one only in memory; the row
    // needs root because Config is made read-only by mounting while the log stays writable.
    QTest::newRow("read-only Data and Config")
        << "read-only Data and Config" << State::Waiting << Reason::OnlyInMemory
        << "History and its spill file not writable; 1 test(s) only in memory, lost if kestrel closes"
        << QString::fromUtf8("历史记录及其暂存文件均无法写入；1 条检测记录仅在内存中，关闭 kestrel 将会丢失");
    // The file claims a schema one version above the latest, and history turns Off; nothing is
    // posted for this row.
    QTest::newRow("future schema")
        << "future schema" << State::Off << Reason::FromFuture
        << "History off: the history database is from a newer kestrel; tests are not kept"
        << QString::fromUtf8("历史记录已关闭：历史数据库来自更新版本的 kestrel；检测记录未保存");
    // The fault "none" matches no staging branch, so nothing is broken and the manager is expected
    // Ready with no reason.
    QTest::newRow("sound") << "none" << State::Ready << Reason::None << "History: every test kept"
                           << QString::fromUtf8("历史记录：所有检测记录均已保存");
}

void tst_HistoryManager::operatorIsToldWhyTestsAreNotKept()
{
    QFETCH(QString, fault);
    QFETCH(HistoryManager::State, state);
    QFETCH(HistoryManager::Reason, reason);
    QFETCH(QString, english);
    QFETCH(QString, chinese);

    // The rig is made without starting so the fault can be staged in its folder first; the Chinese
    // translation is copied in so Language::install can find it after the run.
    Rig rig(HistorySetting{}, false);
    QDir().mkpath(rig.app().path(QStringLiteral("Translations")));
    // KESTREL_BINARY_DIR comes from the build and names the folder where the translation file was
    // built.
    QVERIFY(QFile::copy(QStringLiteral(KESTREL_BINARY_DIR "/Translations/kestrel_zh_CN.qm"),
                        rig.app().path(QStringLiteral("Translations/kestrel_zh_CN.qm"))));
    // Saved so the "no driver" row can clear the plugin paths and they can be restored after the
    // stop.
    const QStringList libraryPaths = QCoreApplication::libraryPaths();
    std::unique_ptr<SmallFileSystem> readOnly;
    std::unique_ptr<SmallFileSystem> readOnlyConfig;
    if (fault == QLatin1String("no driver")) {
        // No plugin folder: the Qt SQL driver cannot be found, as when its package is missing.
        QCoreApplication::setLibraryPaths({});
    } else if (fault.startsWith(QLatin1String("read-only Data"))) {
        // As root, folder permissions do not stop writes, so a tmpfs is mounted over Data and
        // remounted read-only; otherwise Data is left with owner read and search rights only.
        if (::geteuid() == 0) {
            readOnly = std::make_unique<SmallFileSystem>(HistoryManager::dataDir(), "size=4m");
            if (!readOnly->isMounted() || !readOnly->remount("ro,size=4m"))
                QSKIP("cannot mount a read-only tmpfs here (needs CAP_SYS_ADMIN)");
        } else {
            QVERIFY(QDir().mkpath(HistoryManager::dataDir()));
            QVERIFY(QFile::setPermissions(HistoryManager::dataDir(), QFile::ReadOwner | QFile::ExeOwner));
        }
        // The spill file's second place goes too: the tests have nowhere on disk to wait.
        if (fault.endsWith(QLatin1String("Config"))) {
            if (::geteuid() != 0)
                QSKIP("a read-only Config folder beside a writable log is made by mounting, which needs root");
            // Mounted over the Config folder returned by AppPaths, so that folder's files become
            // read-only too.
            readOnlyConfig = std::make_unique<SmallFileSystem>(AppPaths::configDir(), "size=4m");
            if (!readOnlyConfig->isMounted() || !readOnlyConfig->remount("ro,size=4m"))
                QSKIP("cannot mount a read-only tmpfs here (needs CAP_SYS_ADMIN)");
        }
    } else if (fault == QLatin1String("future schema")) {
        // The store builds the current schema in the real history file, then one more
        // schema_version row with latestVersion()+1 makes the file claim a schema newer than any
        // this code knows.
        QDir().mkpath(HistoryManager::dataDir());
        HistoryStore store(QStringLiteral("future"));
        QCOMPARE(store.open(HistorySetting{}, HistoryManager::databasePath(), nullptr),
                 HistoryStore::OpenResult::Ready);
        QSqlQuery query(store.database());
        query.prepare(QStringLiteral("INSERT INTO schema_version (version) VALUES (?)"));
        query.addBindValue(HistorySchema::latestVersion() + 1);
        QVERIFY(query.exec());
    }
    // shown holds every sentence reported through stateChanged; reports keeps the raw numbers so
    // the Chinese sentence can be built again from them once the translation is installed.
    QList<QString> shown;
    QList<QList<int>> reports;
    rig.start();
    // Connected after start(); the check needs only the last sentence reported, not every one.
    connect(HistoryManager::instance(), &HistoryManager::stateChanged, this,
            [&](int newState, int newReason, int notKept) {
                shown << HistoryStatus::sentence(newState, newReason, notKept);
                reports << QList<int>{newState, newReason, notKept};
            });
    // Waits for the expected state before posting and again after the queue has been taken, since
    // the posted test changes the reported count; for Off nothing is posted.
    QTRY_COMPARE(HistoryManager::instance()->state(), state);
    if (state != HistoryManager::State::Off)
        QVERIFY(post(makeRecord(1, QStringLiteral("S1"), QStringLiteral("c"), 1)));
    // Waits until pendingMessages() reports none before state and reason are compared.
    QTRY_VERIFY(HistoryManager::instance()->pendingMessages() == 0);
    QTRY_COMPARE(HistoryManager::instance()->state(), state);
    QCOMPARE(HistoryManager::instance()->reason(), reason);
    // What the status line shows: the last sentence the manager's report made, in both languages.
    QTRY_VERIFY2(!shown.isEmpty() && shown.last() == english, qPrintable(shown.join(QLatin1Char('|'))));
    // The last report's state, reason and count are passed through the zh_CN translation, so both
    // languages describe the same report.
    QVERIFY(Language::install(QStringLiteral("zh_CN")));
    QCOMPARE(HistoryStatus::sentence(reports.last()[0], reports.last()[1], reports.last()[2]), chinese);
    // A warning is expected for every state other than Ready: the Waiting and Off rows warn, the
    // sound row does not.
    QCOMPARE(HistoryStatus::isWarning(reports.last()[0], reports.last()[1]), state != HistoryManager::State::Ready);
    // Restoring comes after the stop, in reverse of staging: plugin paths, the Config mount (reset
    // unmounts it), then a writable Data folder, so later tests in this process find the SQL
    // driver and a writable folder.
    rig.stop();
    QCoreApplication::setLibraryPaths(libraryPaths);
    readOnlyConfig.reset();
    if (readOnly)
        QVERIFY(readOnly->remount("rw,size=4m"));
    else if (fault == QLatin1String("read-only Data"))
        QFile::setPermissions(HistoryManager::dataDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    Language::uninstall();
    // Only the "no driver" row leaves its test in the spill file; the check confirms it was
    // written there while no driver could be loaded.
    if (fault == QLatin1String("no driver")) {
        // Nothing was lost: the test waited on disk, and the next start with the driver keeps it.
        QVERIFY(QFileInfo::exists(HistoryManager::spillPath()));
    }
}

// One row per database driver the manager supports, named by its Qt SQL driver.
void tst_HistoryManager::keepsTestsThatCameFromTheTester_data()
{
    QTest::addColumn<QString>("driver");
    QTest::newRow("sqlite") << QStringLiteral("QSQLITE");
    QTest::newRow("postgresql") << QStringLiteral("QPSQL");
}

// The same checks run on SQLite and PostgreSQL: the stored count, the fields read back and the one
// event.
void tst_HistoryManager::keepsTestsThatCameFromTheTester()
{
    QFETCH(QString, driver);
    HistorySetting setting;
    if (driver == QLatin1String("QPSQL")) {
        NEED_SERVER();
        setting = serverSetting(QStringLiteral("keeps"));
    }
    Rig rig(setting);
    const QString path = HistoryManager::databasePath();
    QTRY_COMPARE(HistoryManager::instance()->state(), HistoryManager::State::Ready);

    // A record without test data is posted first under a new key; the expected count of 1 shows it
    // was not stored while the full record was.
    HistoryRecord kept = makeRecord(3, QStringLiteral("AK308"), QString::fromUtf8("\u5F20\u4E09"), 1000);
    HistoryRecord nothing = kept;
    nothing.key = QUuid::createUuid();
    nothing.record = TestRecord{};
    QVERIFY(post(nothing));
    QVERIFY(post(kept));
    const QByteArray printed =
        HistoryMessages::eventMessage(HistoryEvent{kept.key, HistoryEventKind::Printed, 2000, {}, {}, {}});
    QVERIFY(HistoryManager::instance()->postMessage(printed.constData(), static_cast<std::uint32_t>(printed.size())));
    rig.stop();

    HistoryStore store(QStringLiteral("check"));
    QCOMPARE(store.open(setting, path, nullptr), HistoryStore::OpenResult::Ready);
    QCOMPARE(store.recordCount(), 1);
    const std::optional<HistoryRecord> loaded = store.loadRecord(kept.key);
    QVERIFY(loaded);
    // The workstation stored is bay-7 from main.ini, whatever value the posted record carried in
    // that field.
    QCOMPARE(loaded->workstation, QStringLiteral("bay-7"));
    QCOMPARE(loaded->customer, kept.customer);
    QCOMPARE(store.events(kept.key).size(), 1);
    // WAL mode is kept in the SQLite file itself, so the test's own connection reads back the mode
    // the manager set.
    if (driver == QLatin1String("QSQLITE")) {
        QSqlQuery pragma(store.database());
        QVERIFY(pragma.exec(QStringLiteral("PRAGMA journal_mode")) && pragma.next());
        QCOMPARE(pragma.value(0).toString(), QStringLiteral("wal"));
    }
}

// A text of 51 bytes repeated 200 times, 10,200 bytes in all, lies where the history file should
// be before the manager starts.
void tst_HistoryManager::damagedFileIsMovedAsideAndReplaced()
{
    Rig rig(HistorySetting{}, false);
    const QByteArray garbage =
        QByteArray("this is no database, just bytes that once were one ").repeated(200);
    QVERIFY(rig.app().writeFile(QStringLiteral("Data/history.sqlite"), garbage));
    rig.start();
    QTRY_COMPARE(HistoryManager::instance()->state(), HistoryManager::State::Ready);
    QVERIFY(post(makeRecord(1, QStringLiteral("X1"), QStringLiteral("c"), 1)));
    const QStringList lines = rig.stop();

    // One log line for the move; the file moved aside still holds exactly the garbage bytes, and
    // the new file holds only the one test posted after it.
    QCOMPARE(linesWith(lines, QStringLiteral("HistoryManager Damaged File Moved Aside")), 1);
    const QStringList aside =
        QDir(HistoryManager::dataDir()).entryList({QStringLiteral("history.sqlite.corrupt-*")}, QDir::Files);
    QCOMPARE(aside.size(), 1);
    QCOMPARE(rig.app().readFile(QStringLiteral("Data/") + aside.first()), garbage);
    QCOMPARE(storedCount(HistorySetting{}, HistoryManager::databasePath()), 1);
}

// The manager must find a file of a newer schema and leave every byte of it as it was while
// history stays Off.
void tst_HistoryManager::newerDatabaseIsLeftAloneAndHistoryIsOff()
{
    Rig rig(HistorySetting{}, false);
    const QString path = HistoryManager::databasePath();
    QDir().mkpath(HistoryManager::dataDir());
    {
        HistoryStore store(QStringLiteral("future"));
        QCOMPARE(store.open(HistorySetting{}, path, nullptr), HistoryStore::OpenResult::Ready);
        QSqlQuery query(store.database());
        query.prepare(QStringLiteral("INSERT INTO schema_version (version) VALUES (?)"));
        query.addBindValue(HistorySchema::latestVersion() + 1);
        QVERIFY(query.exec());
        // Folds the WAL into the main file so the hash taken next covers the whole content; a
        // change made by the manager later would show as a different hash.
        QVERIFY(query.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")));
    }
    const QByteArray before = fileHash(path);
    rig.start();
    // Posting still returns true while history is Off: the message is accepted but the log and
    // hash show nothing was written.
    QTRY_COMPARE(HistoryManager::instance()->state(), HistoryManager::State::Off);
    QVERIFY(post(makeRecord(1, QStringLiteral("X1"), QStringLiteral("c"), 1)));
    const QStringList lines = rig.stop();
    QCOMPARE(linesWith(lines, QStringLiteral("Database From A Newer Version Left Untouched")), 1);
    QCOMPARE(fileHash(path), before);
}

// A python3 process holds the file's write lock while three tests arrive; they wait until the lock
// goes and then all three are stored.
void tst_HistoryManager::lockedFileMakesTestsWaitNotVanish()
{
    Rig rig(HistorySetting{});
    QTRY_COMPARE(HistoryManager::instance()->state(), HistoryManager::State::Ready);
    QProcess holder;
    if (!holdFileLock(holder, HistoryManager::databasePath()))
        QSKIP("python3 is needed to hold the file's lock from another process");

    QList<HistoryRecord> records;
    for (int seed = 0; seed < 3; ++seed) {
        records << makeRecord(seed, QStringLiteral("L%1").arg(seed), QStringLiteral("c"), seed);
        QVERIFY(post(records.last()));
    }
    // Closing the holder's input releases the lock; up to 15 s is allowed for each change of
    // state.
    QTRY_COMPARE_WITH_TIMEOUT(HistoryManager::instance()->state(), HistoryManager::State::Waiting, 15000);
    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(10000));
    QTRY_COMPARE_WITH_TIMEOUT(HistoryManager::instance()->state(), HistoryManager::State::Ready, 15000);
    const QStringList lines = rig.stop();
    QCOMPARE(storedCount(HistorySetting{}, HistoryManager::databasePath()), 3);
    // The whole outage gives one failure line and one recovery line, although three tests waited
    // during it.
    QCOMPARE(linesWith(lines, QStringLiteral("HistoryManager Write Failed")), 1);
    QCOMPARE(linesWith(lines, QStringLiteral("HistoryManager Write Succeeded Again")), 1);
}

// Closing while another program still holds the file's lock: the stop does not wait the lock out,
// and the test waiting in the spill file is kept at the next start.
void tst_HistoryManager::closingWithTheFileLockedIsQuickAndLosesNothing()
{
    const HistoryRecord record = makeRecord(7, QStringLiteral("K7"), QStringLiteral("c"), 7);
    Rig rig(HistorySetting{});
    {
        QTRY_COMPARE(HistoryManager::instance()->state(), HistoryManager::State::Ready);
        QProcess holder;
        if (!holdFileLock(holder, HistoryManager::databasePath()))
            QSKIP("python3 is needed to hold the file's lock from another process");
        QVERIFY(post(record));
        // testsNotKept() reaches 1 once the manager has failed to write the one test under the
        // lock.
        QTRY_COMPARE_WITH_TIMEOUT(HistoryManager::instance()->testsNotKept(), 1, 15000);
        QElapsedTimer stopping;
        stopping.start();
        const QStringList lines = rig.stop();
        const qint64 stopMs = stopping.elapsed();
        std::printf("stop with the history file locked: %lld ms\n", static_cast<long long>(stopMs));
        // The stop must end within 1.5 s even though the lock is still held, and it logs the one
        // test it could not keep.
        QVERIFY2(stopMs < 1500, qPrintable(QString::number(stopMs)));
        QCOMPARE(linesWith(lines, QStringLiteral("HistoryManager Tests Not Kept At Exit, Count:1")), 1);
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(10000));
    }
    // A new start with the lock gone writes the waiting test: nothing is left not kept and the
    // file holds exactly one record.
    rig.start();
    QTRY_COMPARE_WITH_TIMEOUT(HistoryManager::instance()->state(), HistoryManager::State::Ready, 15000);
    QCOMPARE(HistoryManager::instance()->testsNotKept(), 0);
    rig.stop();
    QCOMPARE(storedCount(HistorySetting{}, HistoryManager::databasePath()), 1);
}

// The Data folder is an 8 MB tmpfs; a filler file takes the space that remains so the next writes
// fail for lack of room.
void tst_HistoryManager::fullDiskMakesTestsWaitNotVanish()
{
    if (::geteuid() != 0)
        QSKIP("mounting a small file system for the Data folder needs root");
    Rig rig(HistorySetting{}, false);
    SmallFileSystem small(HistoryManager::dataDir(), "size=8m");
    if (!small.isMounted())
        QSKIP("cannot mount a small tmpfs here (needs CAP_SYS_ADMIN)");
    rig.start();
    QTRY_COMPARE(HistoryManager::instance()->state(), HistoryManager::State::Ready);
    // Fill what is left, then keep tests.
    QFile filler(HistoryManager::dataDir() + QStringLiteral("/filler"));
    QVERIFY(filler.open(QIODevice::WriteOnly));
    const QByteArray block(4096, 'x');
    // Appends 4 KB blocks until a write or flush falls short, i.e. until the file system is full.
    while (filler.write(block) == block.size() && filler.flush()) {
    }
    filler.close();
    QList<HistoryRecord> records;
    // Forty tests with 200-character customers, so their rows need space the full folder does not
    // have.
    for (int seed = 0; seed < 40; ++seed) {
        records << makeRecord(seed, QStringLiteral("F%1").arg(seed), QStringLiteral("c").repeated(200), seed);
        QVERIFY(post(records.last()));
    }
    QTRY_COMPARE_WITH_TIMEOUT(HistoryManager::instance()->state(), HistoryManager::State::Waiting, 15000);
    // Removing the filler frees the space; every waiting test is then written and the state
    // returns to Ready, with all 40 stored.
    QVERIFY(QFile::remove(filler.fileName()));
    QTRY_COMPARE_WITH_TIMEOUT(HistoryManager::instance()->waitingItems(), 0, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(HistoryManager::instance()->state(), HistoryManager::State::Ready, 15000);
    const QStringList lines = rig.stop();
    QCOMPARE(storedCount(HistorySetting{}, HistoryManager::databasePath()), 40);
    // At least one failure is logged; the count may be higher than one here.
    QVERIFY(linesWith(lines, QStringLiteral("HistoryManager Write Failed")) >= 1);
}

// With Data read-only the file cannot be opened, the test waits, and once Data is writable again
// it is stored and one "Open Failed" line is logged.
void tst_HistoryManager::readOnlyDataFolderMakesTestsWaitNotVanish()
{
    Rig rig(HistorySetting{}, false);
    // Root writes through permissions, so as root the folder is a read-only file system.
    std::unique_ptr<SmallFileSystem> readOnly;
    if (::geteuid() == 0) {
        readOnly = std::make_unique<SmallFileSystem>(HistoryManager::dataDir(), "size=4m");
        if (!readOnly->isMounted() || !readOnly->remount("ro,size=4m"))
            QSKIP("cannot mount a read-only tmpfs here (needs CAP_SYS_ADMIN)");
    } else {
        QVERIFY(QDir().mkpath(HistoryManager::dataDir()));
        QVERIFY(QFile::setPermissions(HistoryManager::dataDir(), QFile::ReadOwner | QFile::ExeOwner));
    }
    rig.start();
    const HistoryRecord record = makeRecord(1, QStringLiteral("R1"), QStringLiteral("c"), 1);
    QVERIFY(post(record));
    // waitingItems() reaches 1 for the single test, and the state is Waiting with it.
    QTRY_COMPARE(HistoryManager::instance()->waitingItems(), 1);
    QCOMPARE(HistoryManager::instance()->state(), HistoryManager::State::Waiting);
    if (readOnly)
        QVERIFY(readOnly->remount("rw,size=4m"));
    else
        QVERIFY(QFile::setPermissions(HistoryManager::dataDir(),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QTRY_COMPARE_WITH_TIMEOUT(HistoryManager::instance()->state(), HistoryManager::State::Ready, 15000);
    const QStringList lines = rig.stop();
    QCOMPARE(storedCount(HistorySetting{}, HistoryManager::databasePath()), 1);
    QCOMPARE(linesWith(lines, QStringLiteral("HistoryManager Open Failed")), 1);
}

// The server is stopped while the application runs; tests of that time go to the local outbox, and
// after the restart every test reaches the server exactly once.
void tst_HistoryManager::serverStoppedMidRunGetsEveryTestOnce()
{
    NEED_SERVER();
    // A server of this test's own, since it is stopped and started again.
    PostgresServer server;
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    QVERIFY(server.createDatabase(QStringLiteral("outage")));
    const HistorySetting setting = HistoryTestKit::serverSetting(server, QStringLiteral("outage"));

    Rig rig(setting);
    QTRY_COMPARE(HistoryManager::instance()->state(), HistoryManager::State::Ready);
    QList<HistoryRecord> records;
    // Each call adds `count` new records whose seed, registration and time continue from the
    // list's size, so the keys never repeat: the first call makes S0 to S4, the second S5 to S9,
    // the third S10 and S11.
    const auto keep = [&records](int count) {
        for (int i = 0; i < count; ++i) {
            records << makeRecord(static_cast<int>(records.size()), QStringLiteral("S%1").arg(records.size()),
                                  QStringLiteral("c"), records.size());
            QVERIFY(post(records.last()));
        }
    };
    keep(5);
    QTRY_COMPARE(storedCount(setting, QString()), 5);
    QVERIFY(server.stop());
    keep(5);
    const QByteArray saved =
        HistoryMessages::eventMessage(HistoryEvent{records.last().key, HistoryEventKind::Saved, 99,
                                                   QStringLiteral("/d.doc"), QStringLiteral("/p.png"),
                                                   QStringLiteral("requested")});
    QVERIFY(HistoryManager::instance()->postMessage(saved.constData(), static_cast<std::uint32_t>(saved.size())));
    QTRY_COMPARE(HistoryManager::instance()->state(), HistoryManager::State::Waiting);
    // The outbox holds 6 items: the five tests kept while the server was down and the Saved event
    // of the last of them.
    QTRY_COMPARE(storedCount(HistorySetting{}, HistoryManager::databasePath(), true), 6);
    QVERIFY(server.start());
    keep(2);
    // Two more tests follow after the restart; up to 20 s is allowed for reconnecting and sending
    // the outbox.
    QTRY_COMPARE_WITH_TIMEOUT(HistoryManager::instance()->state(), HistoryManager::State::Ready, 20000);
    const QStringList lines = rig.stop();

    HistoryStore store(QStringLiteral("check"));
    QCOMPARE(store.open(setting, QString(), nullptr), HistoryStore::OpenResult::Ready);
    // All twelve records are on the server, records[9] (S9, the last of the outage batch) carries
    // its one event, and the outbox is empty.
    QCOMPARE(store.recordCount(), records.size());
    for (const HistoryRecord &record : records)
        QVERIFY(store.loadRecord(record.key));
    QCOMPARE(store.events(records[9].key).size(), 1);
    QCOMPARE(storedCount(HistorySetting{}, HistoryManager::databasePath(), true), 0);
    QCOMPARE(linesWith(lines, QStringLiteral("HistoryManager Server Unreachable")), 1);
    QCOMPARE(linesWith(lines, QStringLiteral("HistoryManager Server Reachable")), 1);
}

// An unknown user cannot log in: the manager starts in Waiting, the test goes to the outbox, and
// the log names the user that was refused.
void tst_HistoryManager::wrongCredentialsFillTheOutbox()
{
    NEED_SERVER();
    HistorySetting setting = serverSetting(QStringLiteral("credentials"));
    setting.user = QStringLiteral("nobody_we_know");
    Rig rig(setting);
    QTRY_COMPARE(HistoryManager::instance()->state(), HistoryManager::State::Waiting);
    QVERIFY(post(makeRecord(1, QStringLiteral("W1"), QStringLiteral("c"), 1)));
    QTRY_COMPARE(storedCount(HistorySetting{}, HistoryManager::databasePath(), true), 1);
    const QStringList lines = rig.stop();
    QCOMPARE(linesWith(lines, QStringLiteral("HistoryManager Server Unreachable")), 1);
    QVERIFY(lines.join(QLatin1Char('\n')).contains(QStringLiteral("nobody_we_know")));
}

// The server accepts TCP connections and never answers, so only the connect timeout bounds each
// attempt.
void tst_HistoryManager::silentServerCostsABoundedWait()
{
    // Accepts connections and never says a word.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    QList<QTcpSocket *> accepted;
    // Accepted sockets are children of the QTcpServer and are deleted with it at the end of the
    // test.
    connect(&silent, &QTcpServer::newConnection, this, [&] {
        while (QTcpSocket *socket = silent.nextPendingConnection())
            accepted << socket;
    });
    HistorySetting setting;
    setting.driver = QStringLiteral("QPSQL");
    setting.host = QStringLiteral("127.0.0.1");
    setting.port = silent.serverPort();
    setting.database = QStringLiteral("kestrel");
    setting.user = QStringLiteral("kestrel");
    Rig rig(setting);
    QVERIFY(post(makeRecord(1, QStringLiteral("Q1"), QStringLiteral("c"), 1)));
    QTRY_COMPARE_WITH_TIMEOUT(storedCount(HistorySetting{}, HistoryManager::databasePath(), true), 1, 15000);
    // A non-empty list shows the manager did reach this server before it put the test in the
    // outbox.
    QVERIFY(!accepted.isEmpty());
    QElapsedTimer stopping;
    stopping.start();
    const QStringList lines = rig.stop();
    // The stop makes one last attempt, bounded by the connect timeout (1 s here).
    QVERIFY2(stopping.elapsed() < 5000, qPrintable(QString::number(stopping.elapsed())));
    QCOMPARE(linesWith(lines, QStringLiteral("HistoryManager Server Unreachable")), 1);
    // The test is still in the outbox after the stop; one unreachable line covers the whole run.
    QCOMPARE(storedCount(HistorySetting{}, HistoryManager::databasePath(), true), 1);
}

// Two history_writer processes with 150 tests each write into one new database; every key must be
// stored once and the schema built once.
void tst_HistoryManager::twoProcessesWriteToOneServer()
{
    NEED_SERVER();
    // A fresh database: both processes also race to build the schema.
    const HistorySetting setting = serverSetting(QStringLiteral("shared"));
    constexpr int count = 150;
    QList<std::shared_ptr<TestAppDir>> roots;
    QList<std::shared_ptr<QProcess>> writers;
    const QStringList names = {QStringLiteral("bay-a"), QStringLiteral("bay-b")};
    for (int i = 0; i < names.size(); ++i) {
        // Each writer gets its own application folder holding main.ini with the same server
        // setting.
        auto root = std::make_shared<TestAppDir>();
        QVERIFY(root->writeFile(QStringLiteral("Config/main.ini"), mainIni(setting)));
        roots << root;
    }
    // Made after the folders: TestAppDir points this process's paths at the newest one.
    for (int i = 0; i < names.size(); ++i) {
        auto writer = std::make_shared<QProcess>();
        writer->setProcessChannelMode(QProcess::ForwardedChannels);
        // HISTORY_WRITER comes from the build and gives the writer program's path; its arguments
        // are the folder, the count and the name that becomes each test's customer.
        writer->start(QStringLiteral(HISTORY_WRITER), {roots[i]->root(), QString::number(count), names[i]});
        writers << writer;
    }
    for (const auto &writer : writers) {
        QVERIFY(writer->waitForFinished(120000));
        // Exit code 0 means the writer's manager was ready and nothing of its own was left waiting
        // at the end.
        QCOMPARE(writer->exitCode(), 0);
    }
    HistoryStore store(QStringLiteral("check"));
    QCOMPARE(store.open(setting, QString(), nullptr), HistoryStore::OpenResult::Ready);
    // 2 × 150 = 300 records; each key is the UUIDv5 of "<name>-<n>" in the null namespace, the
    // same way the writer makes it.
    QCOMPARE(store.recordCount(), 2 * count);
    for (const QString &name : names) {
        for (int n = 0; n < count; ++n) {
            const std::optional<HistoryRecord> record =
                store.loadRecord(QUuid::createUuidV5(QUuid(), QStringLiteral("%1-%2").arg(name).arg(n)));
            QVERIFY(record);
            QCOMPARE(record->customer, name);
        }
    }
    QSqlQuery versions(store.database());
    // schema_version holds one row per version, so a count equal to latestVersion() shows that
    // both writers together added each version once.
    QVERIFY(versions.exec(QStringLiteral("SELECT COUNT(*) FROM schema_version")) && versions.next());
    QCOMPARE(versions.value(0).toInt(), HistorySchema::latestVersion());
}

// Another connection holds the record table's lock; the manager's inserts give up, the tests go to
// the outbox, and after the lock is released they reach the server.
void tst_HistoryManager::lockedServerTableIsAnOutage()
{
    NEED_SERVER();
    const HistorySetting setting = serverSetting(QStringLiteral("locked"));
    Rig rig(setting);
    QTRY_COMPARE(HistoryManager::instance()->state(), HistoryManager::State::Ready);
    // A second connection holds the table's lock, as a long maintenance job would.
    {
        // A named connection of the test's own, outside the manager, with the same host, port,
        // database and user.
        QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("holder"));
        holder.setHostName(setting.host);
        holder.setPort(setting.port);
        holder.setDatabaseName(setting.database);
        holder.setUserName(setting.user);
        QVERIFY2(holder.open(), qPrintable(holder.lastError().text()));
        QSqlQuery lock(holder);
        QVERIFY(lock.exec(QStringLiteral("BEGIN")));
        // The lock lasts until the ROLLBACK below, since the transaction begun above stays open.
        QVERIFY(lock.exec(QStringLiteral("LOCK TABLE test_record IN ACCESS EXCLUSIVE MODE")));

        QElapsedTimer waited;
        waited.start();
        QVERIFY(post(makeRecord(1, QStringLiteral("K1"), QStringLiteral("c"), 1)));
        QVERIFY(post(makeRecord(2, QStringLiteral("K2"), QStringLiteral("c"), 2)));
        // Both tests end in the outbox within 15 s, the state is Waiting with the server counted
        // unreachable, and two tests are not kept on the server.
        QTRY_COMPARE_WITH_TIMEOUT(storedCount(HistorySetting{}, HistoryManager::databasePath(), true), 2, 15000);
        // lock_timeout (2 s) ends the insert; nothing waits longer than the statement bound (3 s).
        QVERIFY2(waited.elapsed() < 6000, qPrintable(QString::number(waited.elapsed())));
        QCOMPARE(HistoryManager::instance()->state(), HistoryManager::State::Waiting);
        QCOMPARE(HistoryManager::instance()->reason(), HistoryManager::Reason::ServerUnreachable);
        QTRY_COMPARE(HistoryManager::instance()->testsNotKept(), 2);
        QVERIFY(lock.exec(QStringLiteral("ROLLBACK")));
        holder.close();
    }
    // Removed after the block, once the QSqlDatabase handle that used the connection is out of
    // scope.
    QSqlDatabase::removeDatabase(QStringLiteral("holder"));
    QTRY_COMPARE_WITH_TIMEOUT(HistoryManager::instance()->state(), HistoryManager::State::Ready, 20000);
    const QStringList lines = rig.stop();
    // After recovery both tests are on the server, the outbox is empty, and the log has one
    // outage, one "lock timeout" and one recovery.
    QCOMPARE(storedCount(setting, QString()), 2);
    QCOMPARE(storedCount(HistorySetting{}, HistoryManager::databasePath(), true), 0);
    QCOMPARE(linesWith(lines, QStringLiteral("HistoryManager Server Unreachable")), 1);
    QCOMPARE(linesWith(lines, QStringLiteral("lock timeout")), 1);
    QCOMPARE(linesWith(lines, QStringLiteral("HistoryManager Server Reachable")), 1);
}

// Reaches the server through the relay; once it stops relaying, the open connection carries
// nothing and the next tests must reach the outbox within 6 s.
void tst_HistoryManager::relayThatStopsRelayingIsAnOutage()
{
    NEED_SERVER();
    QString whyNot;
    PostgresServer *server = sharedServer(&whyNot);
    const HistorySetting direct = serverSetting(QStringLiteral("relayed"));
    Relay relay(*server);
    Rig rig(relay.relayed(direct));
    QTRY_COMPARE_WITH_TIMEOUT(HistoryManager::instance()->state(), HistoryManager::State::Ready, 10000);
    QVERIFY(post(makeRecord(1, QStringLiteral("Y1"), QStringLiteral("c"), 1)));
    // The first test shows the relayed path works before the relay stops.
    QTRY_COMPARE(storedCount(direct, QString()), 1);

    relay.stop();
    QElapsedTimer waited;
    waited.start();
    QVERIFY(post(makeRecord(2, QStringLiteral("Y2"), QStringLiteral("c"), 2)));
    QVERIFY(post(makeRecord(3, QStringLiteral("Y3"), QStringLiteral("c"), 3)));
    QTRY_COMPARE_WITH_TIMEOUT(storedCount(HistorySetting{}, HistoryManager::databasePath(), true), 2, 15000);
    const qint64 toOutbox = waited.elapsed();
    // Two tests in the outbox within 6 s shows no call waited out the silence longer than the
    // connect and statement bounds.
    QVERIFY2(toOutbox < 6000, qPrintable(QString::number(toOutbox)));
    QTRY_COMPARE(HistoryManager::instance()->reason(), HistoryManager::Reason::ServerUnreachable);

    QElapsedTimer stopping;
    stopping.start();
    const QStringList lines = rig.stop();
    const qint64 stopMs = stopping.elapsed();
    std::printf("relay stopped: tests in the outbox after %lld ms, kestrel's history stopped in %lld ms\n",
                static_cast<long long>(toOutbox), static_cast<long long>(stopMs));
    // The stop is bounded too, at 5 s; the outbox keeps both tests and the server still holds only
    // the first.
    QVERIFY2(stopMs < 5000, qPrintable(QString::number(stopMs)));
    QCOMPARE(storedCount(HistorySetting{}, HistoryManager::databasePath(), true), 2);
    QCOMPARE(storedCount(direct, QString()), 1);
    QCOMPARE(linesWith(lines, QStringLiteral("HistoryManager Server Unreachable")), 1);
    QVERIFY(lines.join(QLatin1Char('\n')).contains(QStringLiteral("no answer from the server")));
}

namespace {

// Runs "ip link set lo <state>"; true only on exit code 0, so a missing ip program or a refusal
// both give false.
bool setLoopback(const char *state)
{
    return QProcess::execute(QStringLiteral("ip"), {QStringLiteral("link"), QStringLiteral("set"),
                                                    QStringLiteral("lo"), QLatin1String(state)}) == 0;
}

} // namespace

// The link to the server is dropped: the loopback interface of a network namespace of the test's
// own goes down, so the kernel carries nothing any more and answers nothing (no reset, no close),
// as when a cable is pulled or a router dies. The test runs itself again inside that namespace.
void tst_HistoryManager::droppedLinkIsAnOutage()
{
    // Outside the namespace this only starts the child, reads its output and judges it; the body
    // below runs only inside the child, where KESTREL_TEST_NETWORK is "own".
    if (qEnvironmentVariable("KESTREL_TEST_NETWORK") != QLatin1String("own")) {
        const QString whyNot = PostgresServer::unavailableReason();
        if (!whyNot.isEmpty())
            QSKIP(qPrintable(whyNot));
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("KESTREL_TEST_NETWORK"), QStringLiteral("own"));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        // unshare --net gives the child a network namespace of its own, and the child runs only
        // this one test function.
        child.start(QStringLiteral("unshare"), {QStringLiteral("--net"), QStringLiteral("--"),
                                                QCoreApplication::applicationFilePath(),
                                                QStringLiteral("droppedLinkIsAnOutage")});
        if (!child.waitForStarted(10000))
            QSKIP("unshare (util-linux) is needed to make a network namespace");
        QVERIFY(child.waitForFinished(180000));
        const QByteArray output = child.readAll();
        // Output starting with "unshare:" comes from unshare itself failing to make the namespace,
        // so the test is skipped, not failed.
        if (output.startsWith("unshare:"))
            QSKIP(qPrintable(QStringLiteral("no network namespace here (needs CAP_SYS_ADMIN): ") +
                             QString::fromLocal8Bit(output).trimmed()));
        // The child's output is copied to this run's output so its messages and timings appear
        // there.
        std::fwrite(output.constData(), 1, static_cast<std::size_t>(output.size()), stdout);
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
        // The child's own PASS line is required, so a child that skipped (which also exits 0) does
        // not count as a pass.
        QVERIFY(output.contains("PASS   : tst_HistoryManager::droppedLinkIsAnOutage()"));
        return;
    }

    // A new network namespace starts with its loopback down, so it is brought up before the server
    // and the relay use it.
    if (!setLoopback("up"))
        QSKIP("the ip program (iproute2) is needed to bring the namespace's loopback up");
    NEED_SERVER();
    QString whyNot;
    PostgresServer *server = sharedServer(&whyNot);
    const HistorySetting direct = serverSetting(QStringLiteral("dropped"));
    // The server and relay run inside the namespace; the server is reached over its Unix socket,
    // which the loopback does not carry, while the manager reaches the relay over TCP on lo, the
    // link taken down below.
    Relay relay(*server);
    Rig rig(relay.relayed(direct));
    QTRY_COMPARE_WITH_TIMEOUT(HistoryManager::instance()->state(), HistoryManager::State::Ready, 10000);
    QVERIFY(post(makeRecord(1, QStringLiteral("Z1"), QStringLiteral("c"), 1)));
    QTRY_COMPARE(storedCount(direct, QString()), 1);

    // The link goes while the connection is open: the next tests wait in the outbox.
    QVERIFY(setLoopback("down"));
    QElapsedTimer waited;
    waited.start();
    QVERIFY(post(makeRecord(2, QStringLiteral("Z2"), QStringLiteral("c"), 2)));
    QVERIFY(post(makeRecord(3, QStringLiteral("Z3"), QStringLiteral("c"), 3)));
    QTRY_COMPARE_WITH_TIMEOUT(storedCount(HistorySetting{}, HistoryManager::databasePath(), true), 2, 15000);
    const qint64 toOutbox = waited.elapsed();
    QTRY_COMPARE(HistoryManager::instance()->reason(), HistoryManager::Reason::ServerUnreachable);

    // The link comes back: the outbox is sent, every test once.
    QVERIFY(setLoopback("up"));
    // Measures from the loopback's return until the server holds all three tests and the outbox is
    // empty.
    waited.restart();
    QTRY_COMPARE_WITH_TIMEOUT(storedCount(direct, QString()), 3, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(storedCount(HistorySetting{}, HistoryManager::databasePath(), true), 0, 15000);
    const qint64 toServer = waited.elapsed();
    QTRY_COMPARE(HistoryManager::instance()->state(), HistoryManager::State::Ready);

    // It goes again with a test under way, and kestrel closes meanwhile: the stop is bounded and
    // the test is in the outbox for the next start.
    QVERIFY(setLoopback("down"));
    QVERIFY(post(makeRecord(4, QStringLiteral("Z4"), QStringLiteral("c"), 4)));
    // 300 ms lets the manager start sending Z4 over the dead link, so the stop below happens with
    // a call under way.
    QTest::qWait(300);
    QElapsedTimer stopping;
    stopping.start();
    const QStringList lines = rig.stop();
    const qint64 stopMs = stopping.elapsed();
    // The loopback is brought back up once the stop has been timed.
    QVERIFY(setLoopback("up"));
    std::printf("link dropped: tests in the outbox after %lld ms, sent %lld ms after it came back, "
                "history stopped in %lld ms with a call under way\n",
                static_cast<long long>(toOutbox), static_cast<long long>(toServer), static_cast<long long>(stopMs));
    QVERIFY2(toOutbox < 6000, qPrintable(QString::number(toOutbox)));
    QVERIFY2(stopMs < 5000, qPrintable(QString::number(stopMs)));
    // Z4 is the one test in the outbox; the server holds Z1 to Z3; the log shows two outages, one
    // recovery and one test waiting at exit.
    QCOMPARE(storedCount(HistorySetting{}, HistoryManager::databasePath(), true), 1);
    QCOMPARE(storedCount(direct, QString()), 3);
    QCOMPARE(linesWith(lines, QStringLiteral("HistoryManager Server Unreachable")), 2);
    QCOMPARE(linesWith(lines, QStringLiteral("HistoryManager Server Reachable")), 1);
    QCOMPARE(linesWith(lines, QStringLiteral("HistoryManager Tests Waiting In Outbox At Exit, Count:1")), 1);
}

namespace {

// A history file of `count` tests, written directly, its WAL folded into it.
void fillHistory(const QString &path, int count)
{
    // Makes the folder, inserts all records in one transaction and commits once; the 300-character
    // customer makes each row larger so fewer tests fill more pages.
    QDir().mkpath(QFileInfo(path).absolutePath());
    HistoryStore store(QStringLiteral("fill"));
    QCOMPARE(store.open(HistorySetting{}, path, nullptr), HistoryStore::OpenResult::Ready);
    QVERIFY(store.database().transaction());
    for (int n = 0; n < count; ++n)
        QVERIFY(store.insertRecord(makeRecord(n, QStringLiteral("D%1").arg(n), QStringLiteral("x").repeated(300), n)));
    QVERIFY(store.database().commit());
    QSqlQuery checkpoint(store.database());
    // Folds the WAL into the main file so that damaging pages of that file hits real content.
    QVERIFY(checkpoint.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")));
}

// Overwrites pages from `firstPage` (numbered from 1, as SQLite does) to the end, every other one.
bool damagePages(const QString &path, int firstPage)
{
    // Assumes 4096-byte pages and overwrites page p at offset (p-1)×4096 while p×4096 is within
    // the file: a 40,960-byte file damaged from page 3 gets pages 3, 5, 7 and 9. The result is
    // that of the final flush only.
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    const qint64 pageSize = 4096;
    // The pattern is repeated beyond one page and cut to exactly 4096 bytes, so each write covers
    // one page.
    const QByteArray garbage = QByteArrayLiteral("\xde\xad\xbe\xef damaged page ").repeated(300).left(pageSize);
    for (qint64 page = firstPage; page * pageSize <= file.size(); page += 2) {
        file.seek((page - 1) * pageSize);
        file.write(garbage);
    }
    return file.flush();
}

} // namespace

// A file of 3000 tests is damaged from page 20 before the start; the start-up check finds it,
// moves it aside and begins a fresh file.
void tst_HistoryManager::damagedPagesAreFoundAtStart()
{
    Rig rig(HistorySetting{}, false);
    const QString path = HistoryManager::databasePath();
    fillHistory(path, 3000);
    // The first page (the header) stays sound: the file opens; the damage is further in.
    QVERIFY(damagePages(path, 20));
    // Hash of the damaged file, compared later with the file moved aside to show it was moved
    // without change.
    const QByteArray damaged = fileHash(path);
    rig.start();
    QTRY_COMPARE(HistoryManager::instance()->state(), HistoryManager::State::Ready);
    // Ready with a reason: history works again, and the reason tells that the old file was moved
    // aside.
    QCOMPARE(HistoryManager::instance()->reason(), HistoryManager::Reason::DamagedMovedAside);
    QVERIFY(post(makeRecord(1, QStringLiteral("X1"), QStringLiteral("c"), 1)));
    const QStringList lines = rig.stop();
    QCOMPARE(linesWith(lines, QStringLiteral("HistoryManager Damaged File Moved Aside")), 1);
    // The log names quick_check, the check that found the damage.
    QVERIFY(lines.join(QLatin1Char('\n')).contains(QStringLiteral("quick_check")));
    const QStringList aside =
        QDir(HistoryManager::dataDir()).entryList({QStringLiteral("history.sqlite.corrupt-*")}, QDir::Files);
    QCOMPARE(aside.size(), 1);
    QCOMPARE(fileHash(HistoryManager::dataDir() + QLatin1Char('/') + aside.first()), damaged);
    QCOMPARE(storedCount(HistorySetting{}, path), 1);
}

// Damage made while the manager runs is found on a later write; the file goes aside and this run's
// tests end in the fresh one.
void tst_HistoryManager::damageFoundOnUseMovesTheFileAside()
{
    Rig rig(HistorySetting{}, false);
    const QString path = HistoryManager::databasePath();
    // Larger than SQLite's page cache (2 MB), so that a new test reads pages from the file.
    fillHistory(path, 12000);
    rig.start();
    QTRY_COMPARE(HistoryManager::instance()->state(), HistoryManager::State::Ready);
    QVERIFY(post(makeRecord(1, QStringLiteral("U1"), QStringLiteral("c"), 1)));
    // U1 has been taken before the damage, so it went into the file while it was still sound.
    QTRY_COMPARE(HistoryManager::instance()->pendingMessages(), 0u);
    // Damaged while kestrel runs (a failing disk, another program writing into it).
    QVERIFY(damagePages(path, 3));
    QList<HistoryRecord> later;
    for (int n = 0; n < 5; ++n) {
        later << makeRecord(100 + n, QStringLiteral("U%1").arg(n + 2), QStringLiteral("c"), 100 + n);
        QVERIFY(post(later.last()));
    }
    QTRY_COMPARE_WITH_TIMEOUT(HistoryManager::instance()->reason(), HistoryManager::Reason::DamagedMovedAside,
                              15000);
    QTRY_COMPARE(HistoryManager::instance()->state(), HistoryManager::State::Ready);
    const QStringList lines = rig.stop();
    QCOMPARE(linesWith(lines, QStringLiteral("HistoryManager Damaged File Moved Aside")), 1);
    HistoryStore store(QStringLiteral("check"));
    QCOMPARE(store.open(HistorySetting{}, path, nullptr), HistoryStore::OpenResult::Ready);
    // Every test of this run is in the fresh file, also those SQLite took into the damaged one before
    // it read a damaged page (which tests those are depends on where their random keys fall).
    int inFresh = 0;
    for (const HistoryRecord &record : later)
        inFresh += store.loadRecord(record.key) ? 1 : 0;
    std::printf("damage found on use: %d of 5 later tests in the fresh file\n", inFresh);
    QCOMPARE(inFresh, 5);
    // Six records: U1 from before the damage and the five later tests, with nothing of the 12,000
    // filled in before the start.
    QCOMPARE(store.recordCount(), 6);
}

// Rows for a file simply deleted and one replaced by another history file moved into its place.
void tst_HistoryManager::fileDeletedOrReplacedWhileRunning_data()
{
    QTest::addColumn<bool>("replaced");
    QTest::newRow("deleted") << false;
    QTest::newRow("replaced by another history (mv)") << true;
}

// The file is deleted, or replaced by a backup of three tests, under the running manager; the next
// test must notice and land in the file now at the path.
void tst_HistoryManager::fileDeletedOrReplacedWhileRunning()
{
    QFETCH(bool, replaced);
    Rig rig(HistorySetting{});
    const QString path = HistoryManager::databasePath();
    QTRY_COMPARE(HistoryManager::instance()->state(), HistoryManager::State::Ready);
    QVERIFY(post(makeRecord(1, QStringLiteral("B1"), QStringLiteral("c"), 1)));
    QTRY_COMPARE(storedCount(HistorySetting{}, path), 1);
    const QString backup = rig.app().path(QStringLiteral("backup.sqlite"));
    if (replaced)
        fillHistory(backup, 3);
    // Removes the main file with SQLite's -wal and -shm files, so no old WAL is left beside a file
    // that replaces it.
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(path + suffix);
    if (replaced)
        QVERIFY(::rename(QFile::encodeName(backup).constData(), QFile::encodeName(path).constData()) == 0);

    const HistoryRecord after = makeRecord(2, QStringLiteral("B2"), QStringLiteral("c"), 2);
    QVERIFY(post(after));
    QTRY_COMPARE(HistoryManager::instance()->reason(), HistoryManager::Reason::FileReplaced);
    const QStringList lines = rig.stop();
    QCOMPARE(linesWith(lines, QStringLiteral("HistoryManager File Deleted Or Replaced While Running")), 1);
    HistoryStore store(QStringLiteral("check"));
    QCOMPARE(store.open(HistorySetting{}, path, nullptr), HistoryStore::OpenResult::Ready);
    QVERIFY(store.loadRecord(after.key));
    // Replaced: the backup's 3 tests and B2 make 4. Deleted: only B2, since B1 went with the
    // deleted file.
    QCOMPARE(store.recordCount(), replaced ? 4 : 1);
}

// A writer process that can only spill its tests is killed; the next start replays the spill file
// into the history and removes it.
void tst_HistoryManager::killedWithTestsWaitingReplaysThem()
{
    Rig rig(HistorySetting{}, false);
    // The history cannot be written: a folder stands where the file should be.
    QVERIFY(QDir().mkpath(HistoryManager::databasePath()));
    QProcess writer;
    // stdout is read by the test for the "waiting 4" line; stderr passes through to this run's
    // output.
    writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    writer.start(QStringLiteral(HISTORY_WRITER), {rig.app().root(), QStringLiteral("4"), QStringLiteral("spill"),
                                                  QStringLiteral("hold")});
    QVERIFY(writer.waitForStarted(10000));
    // It says when its four tests wait, then waits to be killed.
    QVERIFY(writer.waitForReadyRead(30000));
    QCOMPARE(writer.readLine().trimmed(), QByteArray("waiting 4"));
    QVERIFY(QFileInfo::exists(HistoryManager::spillPath()));
    ::kill(static_cast<pid_t>(writer.processId()), SIGKILL);
    QVERIFY(writer.waitForFinished(10000));
    QCOMPARE(writer.exitStatus(), QProcess::CrashExit);

    // Removing the folder lets the new start create the history file at that path.
    QVERIFY(QDir(HistoryManager::databasePath()).removeRecursively());
    rig.start();
    QTRY_COMPARE(HistoryManager::instance()->state(), HistoryManager::State::Ready);
    QTRY_COMPARE(HistoryManager::instance()->waitingItems(), 0);
    const QStringList lines = rig.stop();
    QCOMPARE(linesWith(lines, QStringLiteral("HistoryManager Waiting Items Replayed")), 1);
    // One replay line that names four items, and the four keys "spill-0" to "spill-3" are all
    // stored.
    QVERIFY(lines.join(QLatin1Char('\n')).contains(QStringLiteral("Items:4")));
    QCOMPARE(storedCount(HistorySetting{}, HistoryManager::databasePath()), 4);
    for (int n = 0; n < 4; ++n) {
        HistoryStore store(QStringLiteral("check"));
        QCOMPARE(store.open(HistorySetting{}, HistoryManager::databasePath(), nullptr),
                 HistoryStore::OpenResult::Ready);
        QVERIFY(store.loadRecord(QUuid::createUuidV5(QUuid(), QStringLiteral("spill-%1").arg(n))));
    }
    // The spill file is gone once everything in it has been stored.
    QVERIFY(!QFileInfo::exists(HistoryManager::spillPath()));
}

// Runs the tests under a QCoreApplication without a GUI; the .moc include is needed because the
// Q_OBJECT test class is declared in this .cpp file.
QTEST_GUILESS_MAIN(tst_HistoryManager)
#include "tst_HistoryManager.moc"
