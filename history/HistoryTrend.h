#pragma once

#include <optional>

#include <QList>

#include "HistoryRecord.h"

// One vehicle's kept tests over time: the rules the trend view, the change column, the follow-up
// list and the vehicle report share.
namespace HistoryTrend {

// The verdict of one visit (pass, attention or no data). Every trend point, the vehicle report's
// table and the follow-up list take it from here, so the report's rules can replace it in one place.
HistoryResult verdict(const TestRecord &record);

// Segment numbers for tests in time order: a change of battery model between two visits starts a
// new battery, hence a new segment. The first test is segment 0.
QList<int> segments(const QList<HistoryRecord> &tests);

// The change from `previous` to `current`; none when either has no battery values.
std::optional<BatteryChange> batteryChange(const BatteryResult &previous, const BatteryResult &current);

// Tests in time order: the change of each against the latest earlier test with the same battery
// model that had battery values (none when there is no such test), as the history list shows it.
QList<std::optional<BatteryChange>> changes(const QList<HistoryRecord> &tests);

// The battery percentage as the report shows it (the tester's two bytes, unsigned).
int shownPercent(const BatteryResult &battery);

} // namespace HistoryTrend
