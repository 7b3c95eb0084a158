/*
 * Builds history records for tests and prepares a fresh database for each test, either an SQLite
 * file or a PostgreSQL database. makeRecord derives every field from a seed by taking it modulo
 * different numbers, so records vary but can be rebuilt; makeVisit starts from seed 0 and
 * overwrites the values a visit needs. PostgreSQL databases all live on one server, started on
 * first need and kept for the process until stopSharedServer; SQLite ones are file paths in the
 * caller's folder. One shared counter numbers both kinds, so names never repeat within a process.
 * holdFileLock keeps an SQLite file locked from a separate python3 process.
 */
#include "HistoryTestKit.h"

#include <algorithm>
#include <cstring>

#include <QAtomicInt>

#include "Codec.h"
#include "PostgresServer.h"

namespace HistoryTestKit {

namespace {
std::unique_ptr<PostgresServer> s_server;
// Once set, sharedServer stops trying to start a server.
QString s_serverProblem;
// Atomic, so concurrent callers get distinct numbers.
QAtomicInt s_databaseNumber;
} // namespace

// Seed 5 gives workstation bay-2, port /dev/ttyUSB1, model 6-QW-45, query outcome 6 and 5 missing
// results.
HistoryRecord makeRecord(int seed, const QString &registration, const QString &customer,
                         std::int64_t testedUtcMs)
{
    HistoryRecord history;
    history.key = QUuid::createUuid();
    history.workstation = QStringLiteral("bay-%1").arg(seed % 3);
    history.testedUtcMs = testedUtcMs;
    history.utcOffsetSeconds = 8 * 3600;
    history.portName = QStringLiteral("/dev/ttyUSB%1").arg(seed % 4);
    history.customer = customer;
    history.batteryModel = QStringLiteral("6-QW-%1").arg(40 + seed % 60);
    history.queryOutcome = 1 + seed % 12;
    history.missingResults = seed % 10;
    TestRecord &r = history.record;
    r.testDate = makeTestDate();
    r.testDate.year = static_cast<std::uint16_t>(2000 + seed % 30);
    r.testDate.month = static_cast<std::int16_t>(1 + seed % 12);
    r.testDate.day = static_cast<std::int16_t>(1 + seed % 28);
    r.registrationNoInfo = makeRegistrationNoInfo();
    // The registration is cut to the field's size in bytes; shorter text leaves the rest of the
    // field as makeRegistrationNoInfo made it.
    const QByteArray registrationBytes =
        Codec::toBytes(registration).left(sizeof(r.registrationNoInfo.registrationNo));
    std::memcpy(r.registrationNoInfo.registrationNo, registrationBytes.constData(), registrationBytes.size());
    r.capacityInfo = makeCapacityInfo();
    r.capacityInfo.capacity = static_cast<std::uint16_t>(400 + seed);
    r.battery = makeBatteryResult();
    r.battery.status = static_cast<std::int16_t>(1 + seed % 4);
    r.battery.voltage = static_cast<std::uint16_t>(1150 + seed % 200);
    r.battery.measuredRating = static_cast<std::uint16_t>(500 + seed % 300);
    r.battery.ratingStandard = static_cast<std::int16_t>(seed % 7 - 1); // -1 (a byte 0xFF) to 5
    r.battery.resistance = static_cast<std::uint16_t>(300 + seed % 500);
    r.battery.percent = static_cast<std::int16_t>(seed % 101);
    r.grounding = makeGroundingResult();
    r.grounding.status = static_cast<std::int16_t>(seed % 3);
    // Grounding resistance runs from 65526 to 65535, the top of the 16-bit range.
    r.grounding.resistance = static_cast<std::uint16_t>(65535 - seed % 10);
    r.starter = makeStarterResult();
    r.starter.status = static_cast<std::int16_t>(1 + seed % 2);
    r.starter.extraValue = static_cast<std::uint16_t>(40000 + seed);
    r.starter.crankingVoltage = static_cast<std::uint16_t>(900 + seed % 100);
    r.charging3K = makeCharging3KResult();
    r.charging3K.status = static_cast<std::int16_t>(seed % 4);
    r.charging3K.highVoltage = static_cast<std::uint16_t>(1450 + seed % 100);
    r.charging3K.lowVoltage = static_cast<std::uint16_t>(1300 + seed % 60);
    r.charging2K = makeCharging2KResult();
    r.charging2K.status = static_cast<std::int16_t>(1 + seed % 3);
    r.charging2K.highVoltage = static_cast<std::uint16_t>(1340 + seed % 20);
    r.charging2K.lowVoltage = static_cast<std::uint16_t>(1240 + seed % 20);
    r.avg2K = makeAvg2KResult();
    r.avg2K.status = static_cast<std::int16_t>(-1 + seed % 4); // a byte 0xFF too
    r.avg2K.voltage = static_cast<std::uint16_t>(40 + seed % 20);
    return history;
}

// A negative percent marks the battery status 0 and counts as 0 in the derived values: percent 80
// gives rating 540 and resistance 500, percent -1 gives 300 and 900.
HistoryRecord makeVisit(const QString &registration, const QString &batteryModel, int percent, bool attention,
                        std::int64_t testedUtcMs, const QString &customer)
{
    HistoryRecord history = makeRecord(0, registration, customer, testedUtcMs);
    history.batteryModel = batteryModel;
    history.queryOutcome = 1;
    history.missingResults = 0;
    TestRecord &r = history.record;
    r.battery.status = percent < 0 ? 0 : 1;
    r.battery.voltage = 1260;
    r.battery.measuredRating = static_cast<std::uint16_t>(300 + 3 * std::max(percent, 0));
    r.battery.ratingStandard = 0;
    r.battery.resistance = static_cast<std::uint16_t>(900 - 5 * std::max(percent, 0));
    r.battery.percent = static_cast<std::int16_t>(std::max(percent, 0));
    r.grounding.status = 1;
    r.grounding.resistance = 100;
    // Attention sets the starter status to 2 instead of 1.
    r.starter.status = attention ? 2 : 1;
    r.starter.crankingVoltage = 1000;
    r.charging3K.status = 1;
    r.charging3K.highVoltage = 1450;
    r.charging3K.lowVoltage = 1400;
    r.charging2K.status = 1;
    r.charging2K.highVoltage = 1400;
    r.charging2K.lowVoltage = 1300;
    r.avg2K.status = 1;
    r.avg2K.voltage = 20;
    return history;
}

HistorySetting serverSetting(const PostgresServer &server, const QString &database)
{
    HistorySetting setting;
    setting.driver = QStringLiteral("QPSQL");
    // A directory as host makes libpq connect through the Unix socket there.
    setting.host = server.socketDir();
    setting.port = server.port();
    setting.database = database;
    setting.user = server.user();
    return setting;
}

// Checks whether PostgreSQL can run at all, then starts the server once; whyNot is filled only
// when no server is returned.
PostgresServer *sharedServer(QString *whyNot)
{
    if (!s_server && s_serverProblem.isEmpty()) {
        s_serverProblem = PostgresServer::unavailableReason();
        if (s_serverProblem.isEmpty()) {
            auto server = std::make_unique<PostgresServer>();
            if (server->start())
                s_server = std::move(server);
            else
                s_serverProblem = QStringLiteral("PostgreSQL would not start: ") + server->errorString();
        }
    }
    if (!s_server && whyNot)
        *whyNot = s_serverProblem;
    return s_server.get();
}

// Leaves s_serverProblem as it is, so a later sharedServer call may start a new server.
void stopSharedServer()
{
    s_server.reset();
}

bool freshDatabase(const QString &driver, const QTemporaryDir &folder, HistorySetting *setting, QString *path,
                   QString *whyNot)
{
    // Taken before the driver check, so SQLite files and PostgreSQL databases share one sequence.
    const int number = s_databaseNumber.fetchAndAddRelaxed(1);
    *setting = HistorySetting{};
    setting->driver = driver;
    if (driver == QLatin1String("QSQLITE")) {
        *path = folder.filePath(QStringLiteral("history-%1.sqlite").arg(number));
        return true;
    }
    PostgresServer *server = sharedServer(whyNot);
    if (!server)
        return false;
    const QString name = QStringLiteral("history_%1").arg(number);
    // The creation error replaces any reason in whyNot.
    if (!server->createDatabase(name)) {
        if (whyNot)
            *whyNot = server->errorString();
        return false;
    }
    *setting = serverSetting(*server, name);
    path->clear();
    return true;
}

// The script connects in autocommit mode so its BEGIN EXCLUSIVE takes the lock at once, prints
// "locked", then blocks on stdin, holding the lock until stdin closes or the process ends. Returns
// true only after that line is read, each wait lasting up to 10 s.
bool holdFileLock(QProcess &holder, const QString &path)
{
    holder.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sqlite3,sys\nc=sqlite3.connect(sys.argv[1],isolation_level=None)\n"
                                 "c.execute('BEGIN EXCLUSIVE')\nprint('locked',flush=True)\nsys.stdin.read()\n"),
                  path});
    return holder.waitForStarted(10000) && holder.waitForReadyRead(10000) &&
           holder.readLine().trimmed() == "locked";
}

} // namespace HistoryTestKit
