/*
 * Builds the trend charts of one vehicle with Qt Charts. linesOf() describes each quantity as one
 * or more lines, each with a name, a function reading the value from a test (nothing when the test
 * has none), a colour and a reference flag. make() draws every line as one series per battery
 * segment from HistoryTrend::segments(), so values of two batteries are never joined, colours each
 * point by its test's verdict, and sets both axis ranges from the lowest and highest values drawn.
 * nearestTest() maps a clicked time back to a test.
 */
#include "TrendCharts.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

#include <QCategoryAxis>
#include <QChart>
#include <QCoreApplication>
#include <QDateTime>
#include <QHash>
#include <QDateTimeAxis>
#include <QLegendMarker>
#include <QLineSeries>
#include <QValueAxis>

#include "HistoryTrend.h"
#include "ReportRules.h"

namespace TrendCharts {

namespace {

QString translated(const char *text)
{
    return QCoreApplication::translate("TrendCharts", text);
}

using Value = std::function<std::optional<double>(const HistoryRecord &)>;

// One drawn quantity; make() splits it into a series per battery segment.
struct Line
{
    QString name; // empty: the chart's only line, no legend
    Value value;
    QColor color;
    bool reference = false; // drawn dashed, without verdict points
};

double hundredths(int value)
{
    // Raw values are in hundredths, so 1265 gives 12.65.
    return value / 100.0;
}

// A section's value, or nothing when the section has no values (as the report shows none).
Value sectionValue(Section section, std::function<std::int16_t(const TestRecord &)> status,
                   std::function<double(const TestRecord &)> value)
{
    // The functions are captured by value; when ReportRules::valuesMissing() says the section has
    // no values for that status, the test adds no point to this line.
    return [section, status, value](const HistoryRecord &test) -> std::optional<double> {
        if (ReportRules::valuesMissing(section, status(test.record)))
            return std::nullopt;
        return value(test.record);
    };
}

Value batteryValue(std::function<double(const TestRecord &)> value)
{
    // Every battery quantity is judged by the battery section's status.
    return sectionValue(
        Section::Battery, [](const TestRecord &r) { return r.battery.status; }, value);
}

const QColor mainColor(0x15, 0x65, 0xc0);
const QColor secondColor(0x6a, 0x1b, 0x9a);
const QColor referenceColor(0x75, 0x75, 0x75);

// The value functions run once per test per segment in make().
QList<Line> linesOf(Quantity quantity)
{
    switch (quantity) {
    case Quantity::BatteryVoltage:
        return {
            {{}, batteryValue([](const TestRecord &r) { return hundredths(r.battery.voltage); }), mainColor}};
    case Quantity::Rating:
        return {{translated(QT_TRANSLATE_NOOP("TrendCharts", "measured")),
                 batteryValue([](const TestRecord &r) { return double(r.battery.measuredRating); }),
                 mainColor},
                {translated(QT_TRANSLATE_NOOP("TrendCharts", "rated capacity")),
                 [](const HistoryRecord &test) -> std::optional<double> {
                     // A capacity of zero adds no point; this reference line is dashed and has no
                     // verdict points.
                     if (test.record.capacityInfo.capacity == 0)
                         return std::nullopt;
                     return double(test.record.capacityInfo.capacity);
                 },
                 referenceColor, true}};
    case Quantity::Percent:
        return {
            {{},
             batteryValue([](const TestRecord &r) { return double(HistoryTrend::shownPercent(r.battery)); }),
             mainColor}};
    case Quantity::Resistance:
        return {{{},
                 batteryValue([](const TestRecord &r) { return hundredths(r.battery.resistance); }),
                 mainColor}};
    case Quantity::CrankingVoltage:
        return {{{},
                 sectionValue(
                     Section::Starter, [](const TestRecord &r) { return r.starter.status; },
                     [](const TestRecord &r) { return hundredths(r.starter.crankingVoltage); }),
                 mainColor}};
    case Quantity::Charging3K:
    case Quantity::Charging2K: {
        // Both charging charts share this code; high3K picks the record part and its section.
        const bool high3K = quantity == Quantity::Charging3K;
        const Section section = high3K ? Section::Charging3K : Section::Charging2K;
        const auto status = [high3K](const TestRecord &r) {
            return high3K ? r.charging3K.status : r.charging2K.status;
        };
        return {
            {translated(QT_TRANSLATE_NOOP("TrendCharts", "high")),
             sectionValue(section, status,
                          [high3K](const TestRecord &r) {
                              return hundredths(high3K ? r.charging3K.highVoltage : r.charging2K.highVoltage);
                          }),
             mainColor},
            {translated(QT_TRANSLATE_NOOP("TrendCharts", "low")),
             sectionValue(section, status,
                          [high3K](const TestRecord &r) {
                              return hundredths(high3K ? r.charging3K.lowVoltage : r.charging2K.lowVoltage);
                          }),
             secondColor}};
    }
    case Quantity::Ripple:
        return {{{},
                 sectionValue(
                     Section::Avg2K, [](const TestRecord &r) { return r.avg2K.status; },
                     [](const TestRecord &r) { return hundredths(r.avg2K.voltage); }),
                 mainColor}};
    }
    // Reached only by a value the switch does not list; an empty list gives a chart with no
    // series.
    return {};
}

} // namespace

QString title(Quantity quantity, const QList<HistoryRecord> &tests)
{
    switch (quantity) {
    case Quantity::BatteryVoltage:
        return translated(QT_TRANSLATE_NOOP("TrendCharts", "Battery voltage (V)"));
    case Quantity::Rating: {
        // The rating standard the tester used at the latest visit names the unit.
        const std::int16_t standard = tests.isEmpty() ? 0 : tests.last().record.battery.ratingStandard;
        return translated(QT_TRANSLATE_NOOP("TrendCharts", "Measured rating (%1)"))
            .arg(ReportRules::ratingStandardName(standard));
    }
    case Quantity::Percent:
        return translated(QT_TRANSLATE_NOOP("TrendCharts", "Battery percentage (%)"));
    case Quantity::Resistance:
        return translated(QT_TRANSLATE_NOOP("TrendCharts", "Internal resistance (mΩ)"));
    case Quantity::CrankingVoltage:
        return translated(QT_TRANSLATE_NOOP("TrendCharts", "Cranking voltage (V)"));
    case Quantity::Charging3K:
        return translated(QT_TRANSLATE_NOOP("TrendCharts", "Charging 3K (V)"));
    case Quantity::Charging2K:
        return translated(QT_TRANSLATE_NOOP("TrendCharts", "Charging 2K (V)"));
    case Quantity::Ripple:
        return translated(QT_TRANSLATE_NOOP("TrendCharts", "Ripple (V)"));
    }
    return QString();
}

QColor verdictColor(HistoryResult verdict)
{
    switch (verdict) {
    case HistoryResult::Pass:
        return QColor(0x2e, 0x7d, 0x32);
    case HistoryResult::Attention:
        return QColor(0xc6, 0x28, 0x28);
    case HistoryResult::NoResult:
        break;
    }
    // NoResult and any unlisted verdict share this colour.
    return QColor(0x9e, 0x9e, 0x9e);
}

QChart *make(Quantity quantity, const QList<HistoryRecord> &tests, bool forPaper)
{
    // QChart takes ownership of the axes and series added to it; the caller owns the chart.
    auto *chart = new QChart;
    chart->setTitle(title(quantity, tests));
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->setBackgroundRoundness(0);
    chart->setDropShadowEnabled(false);
    const int fontPixels = forPaper ? 9 : 11;
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(fontPixels);
    QFont titleFont = font;
    titleFont.setPixelSize(fontPixels + 2);
    titleFont.setBold(true);
    chart->setTitleFont(titleFont);
    chart->legend()->setFont(font);
    // Beside the plot: below it the legend would take the height a small chart's axes need.
    chart->legend()->setAlignment(Qt::AlignRight);
    chart->setMargins(forPaper ? QMargins(2, 2, 2, 2) : QMargins(4, 4, 4, 4));

    auto *timeAxis = new QDateTimeAxis;
    timeAxis->setFormat(QStringLiteral("yyyy-MM-dd"));
    timeAxis->setLabelsFont(font);
    timeAxis->setTickCount(forPaper ? 4 : 5);
    auto *valueAxis = new QValueAxis;
    valueAxis->setLabelsFont(font);
    // Rating and Percent are whole numbers; the rest keep two decimals.
    valueAxis->setLabelFormat(quantity == Quantity::Rating || quantity == Quantity::Percent
                                  ? QStringLiteral("%d")
                                  : QStringLiteral("%.2f"));
    chart->addAxis(timeAxis, Qt::AlignBottom);
    chart->addAxis(valueAxis, Qt::AlignLeft);

    // segments holds one battery index per test, in the tests' order; segmentCount takes the last
    // test's index as the highest.
    const QList<int> segments = HistoryTrend::segments(tests);
    const int segmentCount = segments.isEmpty() ? 0 : segments.last() + 1;
    // Both stay infinite when no line has any value, which is checked below.
    double low = INFINITY;
    double high = -INFINITY;
    const QList<Line> lines = linesOf(quantity);
    for (const Line &line : lines) {
        bool named = false;
        // A segment whose tests give no value still gets a series, just an empty one.
        for (int segment = 0; segment < segmentCount; ++segment) {
            auto *series = new QLineSeries;
            QPen pen(line.color, forPaper ? 1.2 : 2.0);
            if (line.reference)
                pen.setStyle(Qt::DashLine);
            series->setPen(pen);
            series->setPointsVisible(!line.reference);
            series->setMarkerSize(forPaper ? 4 : 8);
            series->setName(line.name);
            QList<QPointF> points;
            QList<HistoryResult> verdicts;
            for (qsizetype i = 0; i < tests.size(); ++i) {
                if (segments.at(i) != segment)
                    continue;
                const std::optional<double> value = line.value(tests.at(i));
                if (!value)
                    continue;
                // x is the test time in milliseconds since 1970 UTC, the same scale nearestTest()
                // uses.
                points << QPointF(double(tests.at(i).testedUtcMs), *value);
                verdicts << HistoryTrend::verdict(tests.at(i).record);
                low = std::min(low, *value);
                high = std::max(high, *value);
            }
            series->replace(points);
            // verdicts were appended together with points, so colour entry i belongs to point i;
            // reference lines keep the pen colour.
            if (!line.reference) {
                // All at once: point by point, each change would redo the series' configuration.
                QHash<int, QHash<QXYSeries::PointConfiguration, QVariant>> colours;
                for (qsizetype i = 0; i < verdicts.size(); ++i)
                    colours[int(i)][QXYSeries::PointConfiguration::Color] = verdictColor(verdicts.at(i));
                series->setPointsConfiguration(colours);
            }
            chart->addSeries(series);
            series->attachAxis(timeAxis);
            series->attachAxis(valueAxis);
            // One legend entry per line, not per battery.
            const bool showInLegend = !line.name.isEmpty() && !named;
            named = named || showInLegend;
            for (QLegendMarker *marker : chart->legend()->markers(series))
                marker->setVisible(showInLegend);
        }
    }
    // Only Rating and the two charging charts have more than one line, so only they show a legend.
    chart->legend()->setVisible(lines.size() > 1);

    const double first = tests.isEmpty() ? 0 : double(tests.first().testedUtcMs);
    const double last = tests.isEmpty() ? 0 : double(tests.last().testedUtcMs);
    // A single visit (or one day) still gets a readable time axis.
    const double pad = std::max((last - first) * 0.04, 12.0 * 3600 * 1000);
    timeAxis->setRange(QDateTime::fromMSecsSinceEpoch(qint64(first - pad)),
                       QDateTime::fromMSecsSinceEpoch(qint64(last + pad)));
    // No value drawn: a 0 to 1 axis.
    if (!std::isfinite(low)) {
        low = 0;
        high = 1;
    }
    // 10 % of the spread, or at least 2 % of the top plus 0.01 when the values are flat: all at
    // 12.60 gives room 0.262 and a range of 12.338 to 12.862 before rounding.
    const double room = std::max((high - low) * 0.1, std::abs(high) * 0.02 + 0.01);
    // A percentage axis never goes below zero.
    valueAxis->setRange(quantity == Quantity::Percent ? std::max(0.0, low - room) : low - room, high + room);
    valueAxis->setTickCount(3); // more would not fit a small chart
    // Round numbers on the axis: a reader compares a point with its nearest line.
    valueAxis->applyNiceNumbers();

    // Each new battery marked on the top axis, where its line starts.
    if (segmentCount > 1) {
        auto *batteryAxis = new QCategoryAxis;
        batteryAxis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
        batteryAxis->setLabelsFont(font);
        batteryAxis->setLabelsColor(referenceColor);
        batteryAxis->setGridLineVisible(true);
        batteryAxis->setGridLinePen(QPen(referenceColor, 1, Qt::DotLine));
        // The same range as the time axis, so each label sits above the time of its battery's
        // first test.
        batteryAxis->setStartValue(first - pad);
        for (qsizetype i = 1; i < tests.size(); ++i) {
            if (segments.at(i) == segments.at(i - 1))
                continue;
            // The new model's name, short enough for the axis. Labels of a category axis must differ:
            // a model seen before gets invisible zero-width spaces, one per battery.
            const QString model = tests.at(i).batteryModel.trimmed();
            const QString label =
                model.isEmpty()
                    ? translated(QT_TRANSLATE_NOOP("TrendCharts", "battery %1")).arg(segments.at(i) + 1)
                    : model + QString(segments.at(i), QChar(0x200B));
            batteryAxis->append(label, double(tests.at(i).testedUtcMs));
        }
        batteryAxis->setRange(first - pad, last + pad);
        chart->addAxis(batteryAxis, Qt::AlignTop);
    }
    return chart;
}

int nearestTest(const QList<HistoryRecord> &tests, double x)
{
    // Ties keep the earlier test; an empty list gives -1.
    int nearest = -1;
    double distance = INFINITY;
    for (qsizetype i = 0; i < tests.size(); ++i) {
        const double d = std::abs(double(tests.at(i).testedUtcMs) - x);
        if (d < distance) {
            distance = d;
            nearest = int(i);
        }
    }
    return nearest;
}

} // namespace TrendCharts
