#include <QTest>

#include <memory>

#include <QElapsedTimer>
#include <QTemporaryDir>

#include "LogManager.h"
#include "MessageRecorder.h"
#include "TestAppDir.h"
#include "TesterPort.h"
#include "TesterQuery.h"
#include "TesterSim.h"
#include "VehicleResults.h"

// Whole queries against a simulated tester paced like a 9600-baud line, as real lines misbehave:
// replies late by any amount, and USB-serial converters that hand bytes over in packets.
class tst_TesterLine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void lateReplyNeverAnswersAnotherRequest_data();
    void lateReplyNeverAnswersAnotherRequest();
    void everyExchangeThroughAConverter_data();
    void everyExchangeThroughAConverter();

private:
    QString pattern() const { return m_links.path() + QStringLiteral("/ttyUSB%1"); }
    QString link(int number) const { return portName(pattern(), number); }
    QueryReport query(int number, int timeout, MessageRecorder &window);

    std::unique_ptr<TestAppDir> m_app;
    QTemporaryDir m_links;
};

void tst_TesterLine::initTestCase()
{
    QVERIFY(QFileInfo::exists(TesterSim::program()));
    QVERIFY(m_links.isValid());
    m_app = std::make_unique<TestAppDir>();
    QVERIFY(LogManager::instance()->initialize());
}

void tst_TesterLine::init()
{
    QVERIFY(LogManager::instance()->active());
}

void tst_TesterLine::cleanup()
{
    LogManager::instance()->deactive();
}

void tst_TesterLine::cleanupTestCase()
{
    LogManager::instance()->exit();
    m_app.reset();
}

QueryReport tst_TesterLine::query(int number, int timeout, MessageRecorder &window)
{
    std::unique_ptr<TesterPort> port = openTesterPort(pattern(), number, timeout);
    if (!port)
        return QueryReport{QueryOutcome::PortRefused, queryResultCount, 0x1FF};
    return runTesterQuery(*port, window);
}

void tst_TesterLine::lateReplyNeverAnswersAnotherRequest_data()
{
    QTest::addColumn<int>("timeout"); // QueryDataTimeout
    QTest::addColumn<int>("lateMs");
    QTest::addColumn<bool>("mustKeep"); // the late reply comes while the line is brought in step
    for (const int timeout : {10, 50}) {
        for (const double times : {1.5, 3.0, 5.0, 20.0}) {
            const int late = static_cast<int>(times * timeout);
            // Up to T + 750 ms after the marker request the late reply is awaited; 20 x 50 ms is past it.
            QTest::addRow("T %d ms, %g x T late", timeout, times) << timeout << late << (late <= 250);
        }
        QTest::addRow("T %d ms, 2 s late", timeout) << timeout << 2000 << false;
    }
}

// The starter status is answered late and the avg2K status, whose reply has the same shape, not at
// all: the starter's PASS must never be shown as avg2K's, whatever the lateness. Every section shows
// the tester's own values or nothing.
void tst_TesterLine::lateReplyNeverAnswersAnotherRequest()
{
    QFETCH(int, timeout);
    QFETCH(int, lateMs);
    QFETCH(bool, mustKeep);
    const QString scenario = writeScenario(m_links.path(), QStringLiteral("late.json"),
                                           QStringLiteral(R"({"date": {"day": 7, "month": 3, "year": 26},
            "battery": {"status": 1, "voltage": 1262, "measuredRating": 640, "ratingStandard": 0,
                        "resistance": 458, "percent": 92},
            "grounding": {"status": 1, "resistance": 125},
            "starter": {"status": 1, "extraValue": 180, "crankingVoltage": 1043},
            "avg2K": {"status": 1, "voltage": 12},
            "charging3K": {"status": 1, "highVoltage": 1462, "lowVoltage": 1388},
            "charging2K": {"status": 2, "highVoltage": 1341, "lowVoltage": 1286},
            "registrationNo": "沪A5K308", "capacity": 700,
            "faults": {"3,3": {"kind": "delay", "value": %1}, "6,2": {"kind": "silent"}}})")
                                               .arg(lateMs)
                                               .toUtf8());
    QVERIFY(!scenario.isEmpty());
    TesterSim sim;
    QVERIFY2(sim.start(link(40), {QStringLiteral("--scenario"), scenario}), qPrintable(sim.errorText()));
    MessageRecorder window;
    const QueryReport report = query(40, timeout, window);

    const QList<QByteArray> truth = vehicleResults();
    const QList<QByteArray> shown = window.messages();
    QCOMPARE(shown.size(), truth.size());
    for (int i = 0; i < truth.size(); ++i) {
        const bool empty = shown.at(i).mid(8) == QByteArray(shown.at(i).size() - 8, '\0');
        QVERIFY2(shown.at(i) == truth.at(i) || empty,
                 qPrintable(QStringLiteral("result %1 is neither the tester's nor empty: %2")
                                .arg(i)
                                .arg(QString::fromLatin1(shown.at(i).toHex(' ')))));
    }
    // avg2K (index 4) was never answered.
    QCOMPARE(shown.at(4).mid(8), QByteArray(shown.at(4).size() - 8, '\0'));
    QVERIFY(report.missingMask & (1u << 4));
    if (mustKeep) {
        QCOMPARE(shown.at(3).toHex(' '), truth.at(3).toHex(' '));
        QCOMPARE(report.outcome, QueryOutcome::SomeMissing);
        QCOMPARE(report.missingResults, 1);
    } else {
        qInfo("outcome %d, %d of 9 missing", static_cast<int>(report.outcome), report.missingResults);
    }
}

void tst_TesterLine::everyExchangeThroughAConverter_data()
{
    QTest::addColumn<int>("timeout");
    QTest::addColumn<int>("latencyMs"); // 0: no converter
    for (const int timeout : {10, 50, 3600}) {
        for (const int latency : {0, 1, 4, 16, 32})
            QTest::addRow("T %d ms, latency timer %d ms", timeout, latency) << timeout << latency;
    }
}

// Converters deliver in packets of up to 62 bytes when their latency timer runs out: a reply's first
// byte comes up to that late, and a reply may arrive in two packets with a pause between them.
void tst_TesterLine::everyExchangeThroughAConverter()
{
    QFETCH(int, timeout);
    QFETCH(int, latencyMs);
    TesterSim sim;
    QVERIFY2(sim.start(link(41), {QStringLiteral("--converter-latency"), QString::number(latencyMs)}),
             qPrintable(sim.errorText()));
    MessageRecorder window;
    QElapsedTimer clock;
    clock.start();
    const QueryReport report = query(41, timeout, window);
    const qint64 elapsed = clock.elapsed();
    QCOMPARE(report.outcome, QueryOutcome::AllRead);
    const QList<QByteArray> truth = vehicleResults();
    const QList<QByteArray> shown = window.messages();
    QCOMPARE(shown.size(), truth.size());
    for (int i = 0; i < truth.size(); ++i)
        QCOMPARE(shown.at(i).toHex(' '), truth.at(i).toHex(' '));
    sim.stop();
    QCOMPARE(sim.log().count("request 55"), 21);
    qInfo("21 exchanges in %lld ms", elapsed);
}

QTEST_GUILESS_MAIN(tst_TesterLine)
#include "tst_TesterLine.moc"
