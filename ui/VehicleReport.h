#pragma once

#include <optional>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "HistoryRecord.h"
#include "PaintedPage.h"

class QPagedPaintDevice;
class QPainter;
class QRect;

// One vehicle's visits on A4: the document title, header and footer of the test report around a
// body of the vehicle's header, its charts (as vectors) and the table of its tests, continued on
// further pages when it is long. The same pages go to the PDF and to the printer.
namespace VehicleReport {

struct Content
{
    QString registration;
    QList<HistoryRecord> tests; // oldest first
    PaintedPage::Texts texts;   // the Doc Setting title, header and footer
};

// The table's columns and one test's cells, as the trend window's table shows them too.
QStringList tableHeader();
QStringList tableRow(const HistoryRecord &test, const std::optional<BatteryChange> &change);

int pageCount(const Content &content);

// Paints every page onto `device` (open in `painter`), each page's sheet being `paper` in device
// coordinates; false when a new page could not be started.
bool paint(QPainter &painter, QPagedPaintDevice &device, const QRect &paper, const Content &content);

// The whole PDF file; empty with *error set when it could not be painted.
QByteArray pdf(const Content &content, QString *error);

} // namespace VehicleReport
