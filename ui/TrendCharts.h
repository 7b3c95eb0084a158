#pragma once

#include <QColor>
#include <QList>
#include <QString>

#include "HistoryRecord.h"

class QChart;

// The charts of one vehicle's visits, one per quantity, over time: a line per battery (a change of
// battery model starts a new one, marked on the top axis), every point coloured by its visit's
// verdict. The trend window shows them; the vehicle report paints the same charts on paper.
namespace TrendCharts {

enum class Quantity
{
    BatteryVoltage,
    Rating,
    Percent,
    Resistance,
    CrankingVoltage,
    Charging3K,
    Charging2K,
    Ripple,
};
inline constexpr Quantity quantities[] = {
    Quantity::BatteryVoltage,  Quantity::Rating,     Quantity::Percent,    Quantity::Resistance,
    Quantity::CrankingVoltage, Quantity::Charging3K, Quantity::Charging2K, Quantity::Ripple};

// The title of a quantity's chart with its display unit, in the chosen language.
QString title(Quantity quantity, const QList<HistoryRecord> &tests);

// A new chart (the caller owns it) of the tests, oldest first. Paper charts have smaller fonts and
// no animation or hover effects.
QChart *make(Quantity quantity, const QList<HistoryRecord> &tests, bool forPaper = false);

// The colour of a verdict's points; the word of the verdict is HistoryRules::resultWord.
QColor verdictColor(HistoryResult verdict);

// The test (index) whose time is nearest to a point's x (milliseconds since 1970 UTC); -1 for none.
int nearestTest(const QList<HistoryRecord> &tests, double x);

} // namespace TrendCharts
