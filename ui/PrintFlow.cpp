#include "PrintFlow.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>

#include "ConfigManager.h"
#include "LogManager.h"
#include "OperatorPlaces.h"
#include "PaintedPage.h"
#include "TestSession.h"

namespace {

// The window's sentences keep the window's context, where their translations are.
QString say(const char *text)
{
    return QCoreApplication::translate("MainUI", text);
}

bool printDialogRunner(QPrinter &printer, QWidget *parent)
{
    QPrintDialog dialog(&printer, parent);
    return dialog.exec() == QDialog::Accepted;
}

} // namespace

PrintFlow::PrintFlow(TestSession *session, PageContent content, QWidget *dialogParent)
    : QObject(dialogParent), m_session(session), m_content(std::move(content)), m_dialogParent(dialogParent),
      m_dialogRunner(printDialogRunner)
{
}

PrintFlow::~PrintFlow() = default;

void PrintFlow::setDialogRunner(DialogRunner runner)
{
    m_dialogRunner = runner ? std::move(runner) : DialogRunner(printDialogRunner);
}

void PrintFlow::drawPage(QPainter &painter, const QRect &paper) const
{
    const DocSetting setting = ConfigManager::instance()->docSetting();
    const ReportPage::Content report = m_content();
    PaintedPage::draw(painter, paper, {setting.title, setting.header, setting.footer},
                      [&report](QPainter &reportPainter) { ReportPage::draw(reportPainter, report); });
}

void PrintFlow::run()
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setFullPage(true);
    // The operator's own settings keep where their last print went, also across restarts.
    OperatorPlaces places;
    const QString lastPrinter = places.printer(ConfigManager::instance()->lastPrinter());
    const QString lastPrintFolder = places.printFolder(ConfigManager::instance()->lastPrintFolder());
    if (!lastPrinter.isEmpty())
        printer.setPrinterName(lastPrinter);
    // Printing to a file starts in the folder of the last such print, under a name of its own, so
    // a second print never lands on the first; a name the operator picks that exists already is
    // questioned by the print dialog.
    if (!lastPrintFolder.isEmpty()) {
        const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmsszzz"));
        printer.setOutputFileName(lastPrintFolder + QStringLiteral("/") + stamp + QStringLiteral(".pdf"));
    }
    if (!m_dialogRunner(printer, m_dialogParent))
        return;
    // A print to a file keeps the printer of the last print on paper.
    const bool toFile = !printer.outputFileName().isEmpty();
    places.setLastPrint(toFile ? lastPrinter : printer.printerName(),
                        toFile ? QFileInfo(printer.outputFileName()).absolutePath() : QString());

    // Drawn straight onto the printer at its own resolution: the page of the PDF and the
    // documents, sharp, and text a PDF printer keeps as text.
    QPainter painter;
    if (!painter.begin(&printer)) {
        LogManager::instance()->writeRunLog(
            QStringLiteral("MainUI Print failed, Printer:%1").arg(printer.printerName()));
        emit statusChanged(say(QT_TRANSLATE_NOOP("MainUI", "Not printed: the printer could not be opened")),
                           printer.outputFileName());
        return;
    }
    drawPage(painter, printer.paperRect(QPrinter::DevicePixel).toRect());
    painter.end();
    m_session->printed();
    // The status line tells of the latest action, so an older save outcome does not stand.
    if (toFile)
        emit statusChanged(say(QT_TRANSLATE_NOOP("MainUI", "Printed to %1"))
                               .arg(QFileInfo(printer.outputFileName()).fileName()),
                           printer.outputFileName());
    else
        emit statusChanged(say(QT_TRANSLATE_NOOP("MainUI", "Printed")), QString());
}
