/*
 * Builds the vehicle report's pages and its PDF. paint works out the page count and, for each
 * page, has PaintedPage::draw frame a body drawn by drawBody: page 0 holds the vehicle header, the
 * charts and the first table rows, and later pages hold only table rows. rowsOnPage sets each
 * page's row capacity, and pageCount and drawBody both step through it the same way, so any change
 * to it changes both together. pdf runs paint on a QPdfWriter that writes into an in-memory
 * buffer. tableHeader and tableRow also supply the trend window's table.
 */
#include "VehicleReport.h"

#include <memory>

#include <QBuffer>
#include <QChart>
#include <QCoreApplication>
#include <QDateTime>
#include <QGraphicsScene>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include "HistoryTrend.h"
#include "ReportRules.h"
#include "TrendCharts.h"

namespace VehicleReport {

namespace {

QString translated(const char *text)
{
    return QCoreApplication::translate("VehicleReport", text);
}

// The body is laid out on the report picture's logical page, 794 x 1123, as the test report is.
constexpr int bodyWidth = 794;
constexpr int bodyHeight = 1123;
constexpr int vehicleHeaderHeight = 64;
constexpr int chartHeight = 150;
constexpr int chartRows = 4;
constexpr int chartsTop = vehicleHeaderHeight;
// 64 + 4 * 150 + 12 = 676, so the table on page 0 starts below the header, the chart block and a
// 12-unit gap.
constexpr int firstTableTop = chartsTop + chartRows * chartHeight + 12;
constexpr int rowHeight = 18;
constexpr int headRowHeight = 2 * rowHeight; // column heads may take two lines
// Relative widths of the table's columns.
constexpr int columnWeights[] = {14, 9, 6, 9, 6, 6, 9, 7, 11, 11, 6, 7};

// Example: page 0 holds (1123 - 676 - 36) / 18 = 22 rows, and every later page holds (1123 - 36) /
// 18 = 60.
int rowsOnPage(int page)
{
    const int top = page == 0 ? firstTableTop : 0;
    return (bodyHeight - top - headRowHeight) / rowHeight; // the column heads repeat on every page
}

QFont bodyFont(int pixels, bool bold = false)
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// Values are stored in hundredths, so 1234 gives "12.34".
QString hundredths(int value)
{
    return QString::number(value / 100.0, 'f', 2);
}

// Only positive values get an explicit sign: 5 gives "+5", -3 gives "-3" and 0 gives "0".
QString signedNumber(int value)
{
    return value > 0 ? QStringLiteral("+%1").arg(value) : QString::number(value);
}

// Needs at least one test, which paint checks before any drawing. Customer and battery model come
// from the last test, and the date range runs from the first test to the last, each shown in its
// own recorded UTC offset.
void drawVehicleHeader(QPainter &painter, const Content &content)
{
    const HistoryRecord &latest = content.tests.last();
    const auto localTime = [](const HistoryRecord &test) {
        return QDateTime::fromMSecsSinceEpoch(test.testedUtcMs, Qt::OffsetFromUTC, test.utcOffsetSeconds)
            .toString(QStringLiteral("yyyy-MM-dd"));
    };
    painter.setFont(bodyFont(18, true));
    painter.drawText(QRect(0, 0, bodyWidth, 28), Qt::AlignLeft | Qt::AlignVCenter,
                     translated(QT_TRANSLATE_NOOP("VehicleReport", "Vehicle %1")).arg(content.registration));
    painter.setFont(bodyFont(12));
    painter.drawText(QRect(0, 28, bodyWidth, 18), Qt::AlignLeft | Qt::AlignVCenter,
                     translated(QT_TRANSLATE_NOOP("VehicleReport", "Customer: %1    Battery model: %2"))
                         .arg(latest.customer, latest.batteryModel));
    painter.drawText(QRect(0, 44, bodyWidth, 18), Qt::AlignLeft | Qt::AlignVCenter,
                     QCoreApplication::translate("VehicleReport", "%n visit(s) from %1 to %2", nullptr,
                                                 int(content.tests.size()))
                         .arg(localTime(content.tests.first()), localTime(latest)));
}

// Charts are placed two per row, column index % 2 and row index / 2, each 397 wide and 150 high.
// The scene owns the added charts and deletes them when it goes out of scope. The scene is then
// rendered into the band that starts at chartsTop.
void drawCharts(QPainter &painter, const Content &content)
{
    // The charts are painted through a scene of their own: on a PDF every line and letter stays a vector.
    QGraphicsScene scene;
    const int chartWidth = bodyWidth / 2;
    int index = 0;
    for (TrendCharts::Quantity quantity : TrendCharts::quantities) {
        QChart *chart = TrendCharts::make(quantity, content.tests, true);
        scene.addItem(chart);
        const QRectF place((index % 2) * chartWidth, (index / 2) * chartHeight, chartWidth, chartHeight);
        chart->setGeometry(place);
        ++index;
    }
    const QRectF source(0, 0, bodyWidth, chartRows * chartHeight);
    scene.setSceneRect(source);
    scene.render(&painter, QRectF(0, chartsTop, bodyWidth, chartRows * chartHeight), source);
}

// Column edges come from the weights, which sum to 101. For example, the first column is 794 * 14
// / 101 = 110 wide after integer division. The final edge is pinned to bodyWidth, so the units
// lost to rounding go to the last column. Each cell is inset by 2 on both sides.
void drawTable(QPainter &painter, const Content &content, int top, int firstRow, int rowCount)
{
    int weightSum = 0;
    for (int weight : columnWeights)
        weightSum += weight;
    QList<int> lefts;
    int left = 0;
    for (int weight : columnWeights) {
        lefts << left;
        left += bodyWidth * weight / weightSum;
    }
    lefts << bodyWidth;
    const auto drawRow = [&](const QStringList &cells, int y, int height, int flags) {
        // The column + 1 bound keeps cells within the 12 columns that the 13 edges define.
        for (qsizetype column = 0; column < cells.size() && column + 1 < lefts.size(); ++column)
            painter.drawText(
                QRect(lefts.at(column) + 2, y, lefts.at(column + 1) - lefts.at(column) - 4, height), flags,
                cells.at(column));
    };
    painter.setFont(bodyFont(11, true));
    drawRow(tableHeader(), top, headRowHeight, Qt::AlignLeft | Qt::AlignBottom | Qt::TextWordWrap);
    painter.drawLine(0, top + headRowHeight, bodyWidth, top + headRowHeight);
    painter.setFont(bodyFont(11));
    // Changes are worked out over all tests and looked up by each test's overall index, so a page
    // that starts at row 22 still gets the right change for each row.
    const QList<std::optional<BatteryChange>> changes = HistoryTrend::changes(content.tests);
    for (int row = 0; row < rowCount; ++row) {
        const int test = firstRow + row;
        drawRow(tableRow(content.tests.at(test), changes.at(test)), top + headRowHeight + row * rowHeight,
                rowHeight, Qt::AlignLeft | Qt::AlignVCenter);
    }
}

// save and restore keep the logical window and the render hints from spilling into whatever
// PaintedPage paints after the body.
void drawBody(QPainter &painter, const Content &content, int page)
{
    painter.save();
    // Maps the 794 x 1123 logical page onto the viewport that PaintedPage set, so all the body
    // constants are in those units.
    painter.setWindow(0, 0, bodyWidth, bodyHeight);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::black);
    int firstRow = 0;
    // Sums the capacities of earlier pages. With 30 tests, page 1 starts at row 22 and draws
    // min(60, 30 - 22) = 8 rows.
    for (int earlier = 0; earlier < page; ++earlier)
        firstRow += rowsOnPage(earlier);
    const int rows = std::min<int>(rowsOnPage(page), int(content.tests.size()) - firstRow);
    if (page == 0) {
        drawVehicleHeader(painter, content);
        drawCharts(painter, content);
    }
    // A page with no remaining rows skips the table, head row included.
    if (rows > 0)
        drawTable(painter, content, page == 0 ? firstTableTop : 0, firstRow, rows);
    painter.restore();
}

} // namespace

QStringList tableHeader()
{
    static const char *const names[] = {
        QT_TRANSLATE_NOOP("VehicleReport", "Date and time"),
        QT_TRANSLATE_NOOP("VehicleReport", "Battery model"),
        QT_TRANSLATE_NOOP("VehicleReport", "Voltage (V)"),
        QT_TRANSLATE_NOOP("VehicleReport", "Rating"),
        QT_TRANSLATE_NOOP("VehicleReport", "Percent"),
        QT_TRANSLATE_NOOP("VehicleReport", "Change"),
        QT_TRANSLATE_NOOP("VehicleReport", "Resistance (mΩ)"),
        QT_TRANSLATE_NOOP("VehicleReport", "Cranking (V)"),
        QT_TRANSLATE_NOOP("VehicleReport", "Charging 3K (V)"),
        QT_TRANSLATE_NOOP("VehicleReport", "Charging 2K (V)"),
        QT_TRANSLATE_NOOP("VehicleReport", "Ripple (V)"),
        QT_TRANSLATE_NOOP("VehicleReport", "Verdict"),
    };
    QStringList header;
    for (const char *name : names)
        header << translated(name);
    return header;
}

QStringList tableRow(const HistoryRecord &test, const std::optional<BatteryChange> &change)
{
    using ReportRules::valuesMissing;
    const TestRecord &r = test.record;
    const QDateTime time =
        QDateTime::fromMSecsSinceEpoch(test.testedUtcMs, Qt::OffsetFromUTC, test.utcOffsetSeconds);
    // The voltage, rating, percent and resistance columns are all left blank together when the
    // battery section has no values.
    const bool battery = !valuesMissing(Section::Battery, r.battery.status);
    // Gives "high/low", so 1450 and 1320 give "14.50/13.20", or blank when the section has no
    // values.
    const auto pair = [](Section section, std::int16_t status, int high, int low) {
        return valuesMissing(section, status) ? QString()
                                              : hundredths(high) + QLatin1Char('/') + hundredths(low);
    };
    return {time.toString(QStringLiteral("yyyy-MM-dd HH:mm")),
            test.batteryModel,
            battery ? hundredths(r.battery.voltage) : QString(),
            battery ? ReportRules::ratingText(r.battery) : QString(),
            battery ? QString::number(HistoryTrend::shownPercent(r.battery)) : QString(),
            change ? signedNumber(change->percent) : QString(),
            battery ? hundredths(r.battery.resistance) : QString(),
            valuesMissing(Section::Starter, r.starter.status) ? QString()
                                                              : hundredths(r.starter.crankingVoltage),
            pair(Section::Charging3K, r.charging3K.status, r.charging3K.highVoltage, r.charging3K.lowVoltage),
            pair(Section::Charging2K, r.charging2K.status, r.charging2K.highVoltage, r.charging2K.lowVoltage),
            valuesMissing(Section::Avg2K, r.avg2K.status) ? QString() : hundredths(r.avg2K.voltage),
            HistoryRules::resultWord(HistoryTrend::verdict(r))};
}

// Adds page capacities until all tests fit. For 30 tests: 22 < 30, so 60 more rows are added and
// pages becomes 2. Because of the post-increment, rowsOnPage gets the index of the page being
// added.
int pageCount(const Content &content)
{
    int pages = 1;
    int rows = rowsOnPage(0);
    while (rows < content.tests.size())
        rows += rowsOnPage(pages++);
    return pages;
}

// An empty test list paints nothing and returns false, which also keeps drawVehicleHeader from
// reading last() on an empty list.
bool paint(QPainter &painter, QPagedPaintDevice &device, const QRect &paper, const Content &content)
{
    if (content.tests.isEmpty())
        return false;
    const int pages = pageCount(content);
    for (int page = 0; page < pages; ++page) {
        // The device begins on its first page, so a new page is started only before each later
        // one.
        if (page > 0 && !device.newPage())
            return false;
        PaintedPage::draw(painter, paper, content.texts,
                          [&content, page](QPainter &bodyPainter) { drawBody(bodyPainter, content, page); });
    }
    return true;
}

// error may be null. When painting fails, the reason is given only through it, and the result is
// empty.
QByteArray pdf(const Content &content, QString *error)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    bool painted = false;
    {
        QPdfWriter writer(&buffer);
        // With zero margins, the paper rectangle passed to paint covers the whole A4 sheet in the
        // writer's device units.
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
        writer.setTitle(
            translated(QT_TRANSLATE_NOOP("VehicleReport", "Vehicle %1")).arg(content.registration));
        writer.setCreator(QStringLiteral("Kestrel"));
        QPainter painter;
        if (!painter.begin(&writer)) {
            if (error)
                *error = QStringLiteral("the PDF page could not be opened");
            return {};
        }
        painted =
            paint(painter, writer, QRect(QPoint(0, 0), QSize(writer.width(), writer.height())), content);
        painter.end();
    }
    // An empty buffer is also treated as a failure, even when paint returned true.
    if (!painted || bytes.isEmpty()) {
        if (error)
            *error = content.tests.isEmpty() ? QStringLiteral("the vehicle has no tests")
                                             : QStringLiteral("the PDF pages could not be painted");
        return {};
    }
    return bytes;
}

} // namespace VehicleReport
