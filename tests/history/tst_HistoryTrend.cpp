/*
 * Checks HistoryTrend on visits of one vehicle built in memory. segments() gives each visit the
 * number of its battery, and changes() gives each visit an optional percent change. Each data row
 * lists battery models, and for changes also percents, with the expected result per visit. The
 * test functions compare these lists element by element. initTestCase installs the codec before
 * any row runs.
 */
#include <QTest>

#include "Codec.h"
#include "HistoryTestKit.h"
#include "HistoryTrend.h"

using namespace HistoryTestKit;

// The rules a vehicle's trend is drawn by, on visits made in memory.
class tst_HistoryTrend : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { Codec::install(); }
    void batteryModelChangeStartsASegment_data();
    void batteryModelChangeStartsASegment();
    void changeComparesWithTheSameBattery_data();
    void changeComparesWithTheSameBattery();
};

// Builds one visit per model, and gives each visit a distinct rising last argument (1000, 1001,
// ...). When percents is empty every visit reads 80; otherwise percents must be at least as long
// as models.
static QList<HistoryRecord> visits(const QStringList &models, const QList<int> &percents = {})
{
    QList<HistoryRecord> tests;
    for (qsizetype i = 0; i < models.size(); ++i)
        tests << makeVisit(QStringLiteral("V1"), models.at(i), percents.isEmpty() ? 80 : percents.at(i),
                           false, 1000 + i);
    return tests;
}

void tst_HistoryTrend::batteryModelChangeStartsASegment_data()
{
    QTest::addColumn<QStringList>("models");
    QTest::addColumn<QList<int>>("segments");
    QTest::newRow("one battery") << QStringList{"A", "A", "A"} << QList<int>{0, 0, 0};
    QTest::newRow("replaced") << QStringList{"A", "A", "B", "B"} << QList<int>{0, 0, 1, 1};
    // Segments count changes of model, not distinct models, so returning to A after B starts a
    // third segment.
    QTest::newRow("back to the first model is another battery")
        << QStringList{"A", "B", "A"} << QList<int>{0, 1, 2};
    // Models are compared with case, so two spellings differing only in case are two batteries.
    QTest::newRow("model typed differently") << QStringList{"6-QW-54", "6-qw-54"} << QList<int>{0, 1};
    // An empty model followed by a typed one also counts as a change, so the late-typed model
    // opens segment 1.
    QTest::newRow("model typed late") << QStringList{"", "A", "A"} << QList<int>{0, 1, 1};
    QTest::newRow("single visit") << QStringList{"A"} << QList<int>{0};
    QTest::newRow("no visit") << QStringList{} << QList<int>{};
}

void tst_HistoryTrend::batteryModelChangeStartsASegment()
{
    QFETCH(QStringList, models);
    QFETCH(QList<int>, segments);
    QCOMPARE(HistoryTrend::segments(visits(models)), segments);
}

void tst_HistoryTrend::changeComparesWithTheSameBattery_data()
{
    QTest::addColumn<QStringList>("models");
    QTest::addColumn<QList<int>>("percents"); // -1: battery not read
    QTest::addColumn<QList<int>>("changes");  // percent change; 999: none
    // The first visit of each battery has no change. Later ones subtract the previous percent: 80
    // - 90 = -10, then 71 - 80 = -9.
    QTest::newRow("falling") << QStringList{"A", "A", "A"} << QList<int>{90, 80, 71}
                             << QList<int>{999, -10, -9};
    // B at 95 is not compared with A at 60, so its first visit has no change; 93 - 95 gives -2.
    QTest::newRow("new battery has no change")
        << QStringList{"A", "B", "B"} << QList<int>{60, 95, 93} << QList<int>{999, 999, -2};
    // The unread visit (-1) gets no change and is passed over, so 85 is compared with 90 for -5.
    QTest::newRow("visit without battery values skipped")
        << QStringList{"A", "A", "A"} << QList<int>{90, -1, 85} << QList<int>{999, 999, -5};
    // Unlike segments, changes look back past another model: A at 75 is compared with A at 90, not
    // with B.
    QTest::newRow("same model again compares with its last test")
        << QStringList{"A", "B", "A"} << QList<int>{90, 95, 75} << QList<int>{999, 999, -15};
}

void tst_HistoryTrend::changeComparesWithTheSameBattery()
{
    QFETCH(QStringList, models);
    QFETCH(QList<int>, percents);
    QFETCH(QList<int>, changes);
    const QList<std::optional<BatteryChange>> found = HistoryTrend::changes(visits(models, percents));
    // Sizes are compared first so that changes[i] below stays in range.
    QCOMPARE(found.size(), changes.size());
    for (qsizetype i = 0; i < found.size(); ++i) {
        // 999 in the table means the optional must be empty; any other number must equal the
        // percent found.
        QCOMPARE(found[i].has_value(), changes[i] != 999);
        if (found[i])
            QCOMPARE(found[i]->percent, changes[i]);
    }
}

QTEST_GUILESS_MAIN(tst_HistoryTrend)
#include "tst_HistoryTrend.moc"
