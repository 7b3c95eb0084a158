/*
 * Checks ReportRules and ReportText against tables of status values and raw readings in
 * hundredths. recordWith builds a TestRecord whose values all lie inside their limits and whose
 * statuses are all 0, then gives one section the row's status and first value. That lets
 * sectionRules check that section's verdict, picture, marking and finding, along with the finding
 * for the whole test. The other tests call the rule functions directly with statuses, readings and
 * rating indexes, including bytes read as negative numbers. The Q_DECLARE_METATYPE lines let
 * Section, Verdict and Finding be table columns.
 */
#include <QTest>

#include <map>

#include "ReportRules.h"
#include "ReportText.h"

using namespace ReportRules;

Q_DECLARE_METATYPE(Section)
Q_DECLARE_METATYPE(ReportRules::Verdict)
Q_DECLARE_METATYPE(ReportRules::Finding)

// The report's rules over the tester's values: the verdict and picture of each section, the limits
// that mark a value, what a section and a test ask of the workshop, and the header texts.
class tst_ReportRules : public QObject
{
    Q_OBJECT

private slots:
    void sectionRules_data();
    void sectionRules();
    void ratingStandard_data();
    void ratingStandard();
    void pictures_data();
    void pictures();
    void missingValues_data();
    void missingValues();
    void limits_data();
    void limits();
    void derivedTexts();
};

namespace {

// A record with every value of every section inside its limits, then one section's status and
// its first value as the row says.
TestRecord recordWith(Section section, int status, int value)
{
    // Value-initialised, so every status starts at 0 and any value not set below is 0.
    TestRecord record{};
    // Readings are in hundredths: 1250 is 12.50 V and 80 is 0.80. Each is inside the limit that
    // limits() tests for it, so only the row's own value can be marked.
    record.battery.voltage = 1250;
    record.battery.percent = 80;
    record.grounding.resistance = 80;
    record.starter.crankingVoltage = 1000;
    record.charging3K.highVoltage = 1450;
    record.charging3K.lowVoltage = 1400;
    record.charging2K.highVoltage = 1400;
    record.charging2K.lowVoltage = 1300;
    record.avg2K.voltage = 10;
    // The row's int is narrowed to the field types. A status of -1 stays -1 in int16, while a
    // value is taken modulo 65536 into uint16.
    const auto s = static_cast<std::int16_t>(status);
    const auto v = static_cast<std::uint16_t>(value);
    switch (section) {
    case Section::Battery:
        record.battery.status = s;
        record.battery.voltage = v;
        break;
    case Section::Grounding:
        record.grounding.status = s;
        record.grounding.resistance = v;
        break;
    case Section::Starter:
        record.starter.status = s;
        record.starter.crankingVoltage = v;
        break;
    // Charging3K takes the row value as highVoltage and Charging2K as lowVoltage, so the table
    // tests the upper limit of one and the lower limit of the other.
    case Section::Charging3K:
        record.charging3K.status = s;
        record.charging3K.highVoltage = v;
        break;
    case Section::Charging2K:
        record.charging2K.status = s;
        record.charging2K.lowVoltage = v;
        break;
    case Section::Avg2K:
        record.avg2K.status = s;
        record.avg2K.voltage = v;
        break;
    }
    return record;
}

} // namespace

// One table of the rules: per section, status and value, the verdict and its picture (as the
// window and page show it), whether a value is marked, and what the section and the whole test
// ask of the workshop (as the history keeps it).
void tst_ReportRules::sectionRules_data()
{
    QTest::addColumn<Section>("section");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("value");
    QTest::addColumn<Verdict>("verdict");
    QTest::addColumn<QString>("picture");
    QTest::addColumn<bool>("marked");
    QTest::addColumn<Finding>("finding");
    using S = Section;
    using V = Verdict;
    using F = Finding;
    // battery: value is the voltage (marked below 12.00 V)
    QTest::newRow("battery pass") << S::Battery << 1 << 1250 << V::Pass << "1-1.png" << false << F::Pass;
    // Status 1 passes, but 11.99 V is under 12.00 V, so the value is marked and the finding
    // becomes Attention.
    QTest::newRow("battery pass, voltage marked")
        << S::Battery << 1 << 1199 << V::Pass << "1-1.png" << true << F::Attention;
    QTest::newRow("battery attention")
        << S::Battery << 2 << 1250 << V::Attention << "1-2.png" << false << F::Attention;
    // For the battery, status 3 still shows values but gives no verdict, so the picture is 1-0 and
    // nothing is found.
    QTest::newRow("battery status 3: values, no verdict")
        << S::Battery << 3 << 1250 << V::NoResult << "1-0.png" << false << F::NoResult;
    // Replace has its own picture, 1-4, yet as a finding it counts as Attention.
    QTest::newRow("battery replace") << S::Battery << 4 << 1250 << V::Replace << "1-4.png" << false
                                     << F::Attention;
    // At status 0 the values count as missing, so 11.00 V is not marked.
    QTest::newRow("battery no status hides a low voltage")
        << S::Battery << 0 << 1100 << V::NoResult << "1-0.png" << false << F::NoResult;
    QTest::newRow("battery status 5")
        << S::Battery << 5 << 1250 << V::NoResult << "1-0.png" << false << F::NoResult;
    // Status -1 gives no verdict, but its values still count and are checked. 11.00 V is therefore
    // marked and lifts the finding to Attention.
    QTest::newRow("battery status byte 0xff")
        << S::Battery << -1 << 1100 << V::NoResult << "1-0.png" << true << F::Attention;
    // grounding: resistance, marked below 0.05 or above 30.00
    QTest::newRow("grounding pass") << S::Grounding << 1 << 80 << V::Pass << "2-1.png" << false << F::Pass;
    QTest::newRow("grounding too low")
        << S::Grounding << 1 << 4 << V::Pass << "2-1.png" << true << F::Attention;
    QTest::newRow("grounding too high")
        << S::Grounding << 1 << 3001 << V::Pass << "2-1.png" << true << F::Attention;
    // Only the battery has a picture for status 4; grounding falls back to 2-0 and no finding.
    QTest::newRow("grounding status 4")
        << S::Grounding << 4 << 80 << V::NoResult << "2-0.png" << false << F::NoResult;
    // starter: cranking voltage, marked below 9.60 V
    QTest::newRow("starter cranking low")
        << S::Starter << 1 << 959 << V::Pass << "3-1.png" << true << F::Attention;
    QTest::newRow("starter attention")
        << S::Starter << 2 << 1000 << V::Attention << "3-2.png" << false << F::Attention;
    // charging 3K: high voltage, marked above 15.00 V; status 3 asks for attention too
    QTest::newRow("charging3K pass") << S::Charging3K << 1 << 1500 << V::Pass << "4-1.png" << false
                                     << F::Pass;
    // 15.01 V is over the 15.00 V limit; 15.00 exactly, in the row above, passes unmarked.
    QTest::newRow("charging3K high") << S::Charging3K << 1 << 1501 << V::Pass << "4-1.png" << true
                                     << F::Attention;
    // Both charging sections turn status 3 into an Attention verdict with picture x-2.
    QTest::newRow("charging3K status 3")
        << S::Charging3K << 3 << 1450 << V::Attention << "4-2.png" << false << F::Attention;
    // charging 2K: low voltage, marked below 12.50 V
    QTest::newRow("charging2K low") << S::Charging2K << 1 << 1249 << V::Pass << "5-1.png" << true
                                    << F::Attention;
    QTest::newRow("charging2K status 3")
        << S::Charging2K << 3 << 1300 << V::Attention << "5-2.png" << false << F::Attention;
    // average 2K: ripple, marked from 0.50 V; status 3 hides the value
    QTest::newRow("avg2K pass") << S::Avg2K << 1 << 49 << V::Pass << "6-1.png" << false << F::Pass;
    QTest::newRow("avg2K ripple marked")
        << S::Avg2K << 1 << 50 << V::Pass << "6-1.png" << true << F::Attention;
    // Status 3 hides avg2K's value, so 0.50 V, which is marked at status 1, is not marked here.
    QTest::newRow("avg2K status 3 hides its value")
        << S::Avg2K << 3 << 50 << V::NoResult << "6-0.png" << false << F::NoResult;
    QTest::newRow("avg2K attention") << S::Avg2K << 2 << 10 << V::Attention << "6-2.png" << false
                                     << F::Attention;
}

void tst_ReportRules::sectionRules()
{
    QFETCH(Section, section);
    QFETCH(int, status);
    QFETCH(int, value);
    QFETCH(Verdict, verdict);
    QFETCH(QString, picture);
    QFETCH(bool, marked);
    QFETCH(Finding, finding);

    const TestRecord record = recordWith(section, status, value);
    QCOMPARE(sectionVerdict(record, section), verdict);
    // The picture chosen from the verdict and the one ReportText picks from the record must agree,
    // so the window and the page show the same picture.
    QCOMPARE(ReportRules::picture(section, sectionVerdict(record, section)), picture);
    QCOMPARE(ReportText::sectionPicture(record, section), picture);
    QCOMPARE(anyValueMarked(record, section), marked);
    // The screen text flags a marked value with **, so its presence must match anyValueMarked.
    QCOMPARE(ReportText::sectionText(record, section, ReportText::Form::Screen).contains(QLatin1String("**")),
             marked);
    QCOMPARE(sectionFinding(record, section), finding);
    // The only section with a status decides the test.
    QCOMPARE(overallFinding(record), finding);
}

void tst_ReportRules::ratingStandard_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("name");
    // Indexes 0 to 4 name the five standards; every other index falls back to CCA.
    QTest::newRow("0") << 0 << QStringLiteral("CCA");
    QTest::newRow("1") << 1 << QStringLiteral("EN");
    QTest::newRow("2") << 2 << QStringLiteral("DIN");
    QTest::newRow("3") << 3 << QStringLiteral("IEC");
    QTest::newRow("4") << 4 << QStringLiteral("SAE");
    QTest::newRow("5") << 5 << QStringLiteral("CCA");
    QTest::newRow("127") << 127 << QStringLiteral("CCA");
    // A byte 0xff read as int16 is -1 and 0x80 is -128; both fall outside 0 to 4 and give CCA.
    QTest::newRow("byte 0xff") << -1 << QStringLiteral("CCA");
    QTest::newRow("byte 0x80") << -128 << QStringLiteral("CCA");
}

void tst_ReportRules::ratingStandard()
{
    QFETCH(int, index);
    QFETCH(QString, name);
    // The rating standard is passed as int16, the same type the negative byte rows rely on.
    QCOMPARE(ratingStandardName(static_cast<std::int16_t>(index)), name);
}

void tst_ReportRules::pictures_data()
{
    QTest::addColumn<int>("section");
    QTest::addColumn<QString>("pictures"); // for status 0, 1, 2, 3, 4, 5, -1
    // Each list gives the picture name for statuses 0, 1, 2, 3, 4, 5 and -1. Only the battery maps
    // 4 to x-4, only the charging sections map 3 to x-2, and every other status besides 1 and 2
    // gives x-0.
    QTest::newRow("battery") << 1 << QStringLiteral("1-0 1-1 1-2 1-0 1-4 1-0 1-0");
    QTest::newRow("grounding") << 2 << QStringLiteral("2-0 2-1 2-2 2-0 2-0 2-0 2-0");
    QTest::newRow("starter") << 3 << QStringLiteral("3-0 3-1 3-2 3-0 3-0 3-0 3-0");
    QTest::newRow("charging3K") << 4 << QStringLiteral("4-0 4-1 4-2 4-2 4-0 4-0 4-0");
    QTest::newRow("charging2K") << 5 << QStringLiteral("5-0 5-1 5-2 5-2 5-0 5-0 5-0");
    QTest::newRow("avg2K") << 6 << QStringLiteral("6-0 6-1 6-2 6-0 6-0 6-0 6-0");
}

void tst_ReportRules::pictures()
{
    QFETCH(int, section);
    QFETCH(QString, pictures);
    // -1 is included so that a status byte of 0xff is covered for every section.
    const std::int16_t statuses[] = {0, 1, 2, 3, 4, 5, -1};
    QStringList chosen;
    // chopped(4) drops the four-character extension (.png), so the rows list bare names.
    for (std::int16_t status : statuses)
        chosen << picture(static_cast<Section>(section), verdict(static_cast<Section>(section), status))
                      .chopped(4);
    QCOMPARE(chosen.join(QLatin1Char(' ')), pictures);
}

void tst_ReportRules::missingValues_data()
{
    QTest::addColumn<int>("section");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("missing");
    // Section numbers 1 to 6 are cast to Section below. The row names join number and status, for
    // example "6 status 3".
    for (int section = 1; section <= 6; ++section) {
        const QByteArray name = QByteArray::number(section);
        QTest::newRow(name + " status 0") << section << 0 << true;
        QTest::newRow(name + " status 1") << section << 1 << false;
        // Values are missing at status 0 for every section and present at 1 and -1. At status 3
        // they are missing only for section 6.
        QTest::newRow(name + " status 3") << section << 3 << (section == 6);
        QTest::newRow(name + " status -1") << section << -1 << false;
    }
}

void tst_ReportRules::missingValues()
{
    QFETCH(int, section);
    QFETCH(int, status);
    QFETCH(bool, missing);
    QCOMPARE(valuesMissing(static_cast<Section>(section), static_cast<std::int16_t>(status)), missing);
}

void tst_ReportRules::limits_data()
{
    QTest::addColumn<QString>("limit");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("marked");
    // Each pair of rows sits on either side of one limit.
    QTest::newRow("battery voltage 1199") << "batteryVoltage" << 1199 << true;
    QTest::newRow("battery voltage 1200") << "batteryVoltage" << 1200 << false;
    QTest::newRow("battery percent 44") << "batteryPercent" << 44 << true;
    QTest::newRow("battery percent 45") << "batteryPercent" << 45 << false;
    // -1 narrowed to int16 is not marked, though it is numerically below 45.
    QTest::newRow("battery percent byte 0xFF (65535)") << "batteryPercent" << -1 << false;
    QTest::newRow("grounding 4") << "grounding" << 4 << true;
    QTest::newRow("grounding 5") << "grounding" << 5 << false;
    // Grounding has a lower and an upper limit, and both ends are inclusive: 0.05 and 30.00 pass,
    // while 0.04 and 30.01 are marked.
    QTest::newRow("grounding 3000") << "grounding" << 3000 << false;
    QTest::newRow("grounding 3001") << "grounding" << 3001 << true;
    QTest::newRow("cranking 959") << "cranking" << 959 << true;
    QTest::newRow("cranking 960") << "cranking" << 960 << false;
    // The other limits pass at the limit itself: 15.00 V high, 13.30 V and 12.50 V low, and 13.50
    // V high for 2K all pass.
    QTest::newRow("charging3K high 1500") << "charging3KHigh" << 1500 << false;
    QTest::newRow("charging3K high 1501") << "charging3KHigh" << 1501 << true;
    QTest::newRow("charging3K low 1329") << "charging3KLow" << 1329 << true;
    QTest::newRow("charging3K low 1330") << "charging3KLow" << 1330 << false;
    QTest::newRow("charging2K high 1349") << "charging2KHigh" << 1349 << true;
    QTest::newRow("charging2K high 1350") << "charging2KHigh" << 1350 << false;
    QTest::newRow("charging2K low 1249") << "charging2KLow" << 1249 << true;
    QTest::newRow("charging2K low 1250") << "charging2KLow" << 1250 << false;
    // avg2K alone is marked at its own limit value: 0.49 V passes and 0.50 V is marked.
    QTest::newRow("avg2K 49") << "avg2K" << 49 << false;
    QTest::newRow("avg2K 50") << "avg2K" << 50 << true;
    // The uint16 maximum is marked too.
    QTest::newRow("avg2K 65535") << "avg2K" << 65535 << true;
}

void tst_ReportRules::limits()
{
    QFETCH(QString, limit);
    QFETCH(int, value);
    QFETCH(bool, marked);
    const auto u = static_cast<std::uint16_t>(value);
    // Every marker is evaluated for every row, then the one named by the row is picked. at()
    // throws on a name not in the map.
    const std::map<QString, bool> results = {
        {QStringLiteral("batteryVoltage"), isBatteryVoltageMarked(u)},
        {QStringLiteral("batteryPercent"), isBatteryPercentMarked(static_cast<std::int16_t>(value))},
        {QStringLiteral("grounding"), isGroundingResistanceMarked(u)},
        {QStringLiteral("cranking"), isStarterCrankingVoltageMarked(u)},
        {QStringLiteral("charging3KHigh"), isCharging3KHighVoltageMarked(u)},
        {QStringLiteral("charging3KLow"), isCharging3KLowVoltageMarked(u)},
        {QStringLiteral("charging2KHigh"), isCharging2KHighVoltageMarked(u)},
        {QStringLiteral("charging2KLow"), isCharging2KLowVoltageMarked(u)},
        {QStringLiteral("avg2K"), isAvg2KVoltageMarked(u)},
    };
    QCOMPARE(results.at(limit), marked);
}

void tst_ReportRules::derivedTexts()
{
    // The mean averages the two readings and converts hundredths to volts: (1462 + 1389) / 2 =
    // 1425.5, which gives 14.255.
    QCOMPARE(chargingMeanVolts(1462, 1389), 14.255);
    QCOMPARE(chargingMeanVolts(0, 0), 0.0);
    // 655.35 shows the sum of two uint16 maxima does not wrap at 16 bits.
    QCOMPARE(chargingMeanVolts(65535, 65535), 655.35);

    // The default-made messages give 0 CCA and 00-00-0000, so zero fields print as zeros rather
    // than blanks.
    BatteryResult battery = makeBatteryResult();
    CapacityInfo capacity = makeCapacityInfo();
    QCOMPARE(capacityText(capacity, battery), QStringLiteral("0 CCA"));
    QCOMPARE(dateText(makeTestDate()), QStringLiteral("00-00-0000"));
    // Standard 4 is SAE. The capacity text takes capacity.capacity and the rating text takes
    // battery.measuredRating, both with the battery's standard name.
    battery.ratingStandard = 4;
    battery.measuredRating = 640;
    capacity.capacity = 700;
    QCOMPARE(capacityText(capacity, battery), QStringLiteral("700 SAE"));
    QCOMPARE(ratingText(battery), QStringLiteral("640 SAE"));
    // Changing only the standard renames both texts' unit; here the capacity becomes 600 DIN.
    battery.ratingStandard = 2;
    capacity.capacity = 600;
    QCOMPARE(capacityText(capacity, battery), QStringLiteral("600 DIN"));
}

QTEST_GUILESS_MAIN(tst_ReportRules)
#include "tst_ReportRules.moc"
