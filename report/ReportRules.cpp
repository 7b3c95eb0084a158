/*
 * Turns the tester's stored status codes and integer values into what the report says about them.
 * verdict looks a section's status up in a fixed table. anyValueMarked applies the per-value
 * limits unless valuesMissing says the section carries no values. sectionFinding combines the two,
 * and overallFinding folds the findings of the six sections. The rest formats header texts, and no
 * function keeps state, so they can be called in any order.
 */
#include "ReportRules.h"

#include <array>

#include <QCoreApplication>

namespace ReportRules {

namespace {

constexpr Section allSections[] = {Section::Battery,    Section::Grounding,  Section::Starter,
                                   Section::Charging3K, Section::Charging2K, Section::Avg2K};

} // namespace

Verdict verdict(Section section, std::int16_t status)
{
    // The verdict per status 1..4; any other status has none.
    using V = Verdict;
    // Rows follow the section numbers 1 to 6 and columns the statuses 1 to 4: charging3K with
    // status 3 reads row 4, column 3, which is Attention, while grounding with status 3 is
    // NoResult.
    static constexpr Verdict verdicts[6][4] = {
        {V::Pass, V::Attention, V::NoResult, V::Replace},   // battery
        {V::Pass, V::Attention, V::NoResult, V::NoResult},  // grounding
        {V::Pass, V::Attention, V::NoResult, V::NoResult},  // starter
        {V::Pass, V::Attention, V::Attention, V::NoResult}, // charging3K
        {V::Pass, V::Attention, V::Attention, V::NoResult}, // charging2K
        {V::Pass, V::Attention, V::NoResult, V::NoResult},  // avg2K
    };
    const int sectionNumber = static_cast<int>(section);
    // Both bounds are checked before indexing, so a section number outside 1..6, or a status of 0,
    // of 5 or a negative one, never reads past the table and gives NoResult.
    if (sectionNumber >= 1 && sectionNumber <= 6 && status >= 1 && status <= 4)
        return verdicts[sectionNumber - 1][status - 1];
    return Verdict::NoResult;
}

std::int16_t sectionStatus(const TestRecord &record, Section section)
{
    switch (section) {
    case Section::Battery:
        return record.battery.status;
    case Section::Grounding:
        return record.grounding.status;
    case Section::Starter:
        return record.starter.status;
    case Section::Charging3K:
        return record.charging3K.status;
    case Section::Charging2K:
        return record.charging2K.status;
    case Section::Avg2K:
        return record.avg2K.status;
    }
    return 0;
}

Verdict sectionVerdict(const TestRecord &record, Section section)
{
    return verdict(section, sectionStatus(record, section));
}

QString picture(Section section, Verdict verdict)
{
    // Both enums become their integer values, so a Replace verdict puts a 4 after the dash, never
    // a 3.
    return QStringLiteral("%1-%2.png").arg(static_cast<int>(section)).arg(static_cast<int>(verdict));
}

bool valuesMissing(Section section, std::int16_t status)
{
    return status == 0 || (section == Section::Avg2K && status == 3);
}

bool isBatteryVoltageMarked(std::uint16_t voltage)
{
    // The limits are on the stored hundredths that the report prints as volts: 1200 is 12.00 V, so
    // 1199 is marked and 1200 is not.
    return voltage < 1200;
}
bool isBatteryPercentMarked(std::int16_t percent)
{
    // Compared as the stored 16 bits: a byte 0xFF is 65535 on the report, far from too low.
    return static_cast<std::uint16_t>(percent) < 45;
}
bool isGroundingResistanceMarked(std::uint16_t resistance)
{
    return resistance < 5 || resistance > 3000;
}
bool isStarterCrankingVoltageMarked(std::uint16_t voltage)
{
    return voltage < 960;
}
bool isCharging3KHighVoltageMarked(std::uint16_t highVoltage)
{
    return highVoltage > 1500;
}
bool isCharging3KLowVoltageMarked(std::uint16_t lowVoltage)
{
    return lowVoltage < 1330;
}
bool isCharging2KHighVoltageMarked(std::uint16_t highVoltage)
{
    return highVoltage < 1350;
}
bool isCharging2KLowVoltageMarked(std::uint16_t lowVoltage)
{
    return lowVoltage < 1250;
}
bool isAvg2KVoltageMarked(std::uint16_t voltage)
{
    // Marked at 50 and above, the opposite direction to the other voltage limits; 50 is the 0.50 V
    // the page prints as its bound.
    return voltage >= 50;
}

bool anyValueMarked(const TestRecord &record, Section section)
{
    if (valuesMissing(section, sectionStatus(record, section)))
        return false;
    switch (section) {
    case Section::Battery:
        return isBatteryVoltageMarked(record.battery.voltage) ||
               isBatteryPercentMarked(record.battery.percent);
    case Section::Grounding:
        return isGroundingResistanceMarked(record.grounding.resistance);
    case Section::Starter:
        return isStarterCrankingVoltageMarked(record.starter.crankingVoltage);
    case Section::Charging3K:
        return isCharging3KHighVoltageMarked(record.charging3K.highVoltage) ||
               isCharging3KLowVoltageMarked(record.charging3K.lowVoltage);
    case Section::Charging2K:
        return isCharging2KHighVoltageMarked(record.charging2K.highVoltage) ||
               isCharging2KLowVoltageMarked(record.charging2K.lowVoltage);
    case Section::Avg2K:
        return isAvg2KVoltageMarked(record.avg2K.voltage);
    }
    return false;
}

Finding sectionFinding(const TestRecord &record, Section section)
{
    const Verdict shown = sectionVerdict(record, section);
    // A marked value overrides a passing or empty verdict: a battery with status 3 (verdict
    // NoResult) and a voltage of 1150 still comes out as Attention, because status 3 does not hide
    // the battery's values.
    if (shown == Verdict::Attention || shown == Verdict::Replace || anyValueMarked(record, section))
        return Finding::Attention;
    if (shown == Verdict::Pass)
        return Finding::Pass;
    return Finding::NoResult;
}

Finding overallFinding(const TestRecord &record)
{
    // Starts at NoResult and only rises: one Attention ends the loop at once and one Pass is kept,
    // while six NoResult sections give NoResult.
    Finding overall = Finding::NoResult;
    for (Section section : allSections) {
        const Finding finding = sectionFinding(record, section);
        if (finding == Finding::Attention)
            return finding;
        if (finding == Finding::Pass)
            overall = finding;
    }
    return overall;
}

QString ratingStandardName(std::int16_t ratingStandard)
{
    static constexpr std::array<const char *, 5> names = {"CCA", "EN", "DIN", "IEC", "SAE"};
    // A negative index, or one of 5 or more, falls back to entry 0, so 7 or -1 gives "CCA" instead
    // of reading outside the array.
    if (ratingStandard < 0 || ratingStandard >= static_cast<std::int16_t>(names.size()))
        return QString::fromLatin1(names[0]);
    return QString::fromLatin1(names[static_cast<std::size_t>(ratingStandard)]);
}

double chargingMeanVolts(std::uint16_t highVoltage, std::uint16_t lowVoltage)
{
    // Summed in double before halving, so the half is kept: 1401 and 1300 give 2701 / 2 = 1350.5,
    // then 13.505 V.
    return (static_cast<double>(highVoltage) + static_cast<double>(lowVoltage)) / 2.0 / 100.0;
}

QString dateText(const TestDate &date)
{
    // Each part is padded to its width with this zero, so day 7 becomes "07"; a value wider than
    // its field is not cut.
    const QChar zero(u'0');
    // The tester's day-month-year in English; Chinese reads year-month-day ("%3-%2-%1").
    return QCoreApplication::translate("ReportRules", "%1-%2-%3", "day, month, year of the tester's date")
        .arg(date.day, 2, 10, zero)
        .arg(date.month, 2, 10, zero)
        .arg(date.year, 4, 10, zero);
}

QString capacityText(const CapacityInfo &capacity, const BatteryResult &battery)
{
    return QStringLiteral("%1 %2").arg(capacity.capacity).arg(ratingStandardName(battery.ratingStandard));
}

QString ratingText(const BatteryResult &battery)
{
    return QStringLiteral("%1 %2")
        .arg(battery.measuredRating)
        .arg(ratingStandardName(battery.ratingStandard));
}

} // namespace ReportRules
