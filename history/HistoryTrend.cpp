/*
 * Derives trend figures from one vehicle's tests given in order: a verdict per record from the
 * report rules, a segment number per test that starts anew when the battery model text changes,
 * and each test's battery change against the last earlier test of the same model that had values.
 * changes builds on batteryChange, which reads percentages through shownPercent.
 */
#include "HistoryTrend.h"

#include <QHash>

#include "ReportRules.h"

namespace HistoryTrend {

HistoryResult verdict(const TestRecord &record)
{
    return ReportRules::overallFinding(record);
}

QList<int> segments(const QList<HistoryRecord> &tests)
{
    QList<int> numbers;
    numbers.reserve(tests.size());
    int segment = 0;
    for (qsizetype i = 0; i < tests.size(); ++i) {
        // Compared as typed: the operator's model text is the only sign of a new battery.
        if (i > 0 && tests.at(i).batteryModel != tests.at(i - 1).batteryModel)
            ++segment;
        numbers << segment;
    }
    return numbers;
}

int shownPercent(const BatteryResult &battery)
{
    return static_cast<std::uint16_t>(battery.percent);
}

std::optional<BatteryChange> batteryChange(const BatteryResult &previous, const BatteryResult &current)
{
    using ReportRules::valuesMissing;
    // Missing values on either side give no change rather than a difference against absent
    // readings.
    if (valuesMissing(Section::Battery, previous.status) || valuesMissing(Section::Battery, current.status))
        return std::nullopt;
    BatteryChange change;
    // Current minus previous, so 80 then 72 gives -8.
    change.percent = shownPercent(current) - shownPercent(previous);
    change.resistance = int(current.resistance) - int(previous.resistance);
    change.rating = int(current.measuredRating) - int(previous.measuredRating);
    return change;
}

QList<std::optional<BatteryChange>> changes(const QList<HistoryRecord> &tests)
{
    QList<std::optional<BatteryChange>> result;
    result.reserve(tests.size());
    QHash<QString, qsizetype> lastWithValues; // per battery model
    for (qsizetype i = 0; i < tests.size(); ++i) {
        const HistoryRecord &test = tests.at(i);
        // Looked up before this test is recorded below, so a test is compared with an earlier one,
        // never with itself.
        const auto previous = lastWithValues.constFind(test.batteryModel);
        result << (previous != lastWithValues.constEnd()
                       ? batteryChange(tests.at(*previous).record.battery, test.record.battery)
                       : std::nullopt);
        // Tests without values are not recorded, so the next test of that model is compared past
        // them.
        if (!ReportRules::valuesMissing(Section::Battery, test.record.battery.status))
            lastWithValues.insert(test.batteryModel, i);
    }
    return result;
}

} // namespace HistoryTrend
