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

} // namespace

bool PrintFlow::runPrintDialog(QPrinter &printer, QWidget *parent)
{
    QPrintDialog dialog(&printer, parent);
    return dialog.exec() == QDialog::Accepted;
}

PrintFlow::PrintFlow(TestSession *session, PageContent content, QWidget *dialogParent)
    : QObject(dialogParent), m_session(session), m_content(std::move(content)), m_dialogParent(dialogParent),
      m_dialogRunner(runPrintDialog)
{
}

PrintFlow::~PrintFlow() = default;

void PrintFlow::setDialogRunner(DialogRunner runner)
{
    m_dialogRunner = runner ? std::move(runner) : DialogRunner(runPrintDialog);
}

void PrintFlow::drawPage(QPainter &painter, const QRect &paper) const
{
    const DocSetting setting = ConfigManager::instance()->docSetting();
    const ReportPage::Content report = m_content();
    PaintedPage::draw(painter, paper, {setting.title, setting.header, setting.footer},
                      [&report](QPainter &reportPainter) { ReportPage::draw(reportPainter, report); });
}

PrintFlow::Result PrintFlow::print(QWidget *parent, const DialogRunner &dialog, const Painter &paint,
                                   const QString &window, QString *outputFile)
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
    if (!dialog(printer, parent))
        return Result::Cancelled;
    // A print to a file keeps the printer of the last print on paper.
    const bool toFile = !printer.outputFileName().isEmpty();
    places.setLastPrint(toFile ? lastPrinter : printer.printerName(),
                        toFile ? QFileInfo(printer.outputFileName()).absolutePath() : QString());
    if (outputFile)
        *outputFile = printer.outputFileName();

    // Drawn straight onto the printer at its own resolution: the page of the PDF and the
    // documents, sharp, and text a PDF printer keeps as text.
    QPainter painter;
    const bool printed =
        painter.begin(&printer) && paint(painter, printer, printer.paperRect(QPrinter::DevicePixel).toRect());
    if (painter.isActive())
        painter.end();
    if (!printed) {
        LogManager::instance()->writeRunLog(
            QStringLiteral("%1 Print failed, Printer:%2").arg(window, printer.printerName()));
        return Result::Failed;
    }
    return Result::Printed;
}

void PrintFlow::run()
{
    QString outputFile;
    const Result result = print(
        m_dialogParent, m_dialogRunner,
        [this](QPainter &painter, QPrinter &, const QRect &paper) {
            drawPage(painter, paper);
            return true;
        },
        QStringLiteral("MainUI"), &outputFile);
    if (result == Result::Cancelled)
        return;
    if (result == Result::Failed) {
        emit statusChanged(say(QT_TRANSLATE_NOOP("MainUI", "Not printed: the printer could not be opened")),
                           outputFile);
        return;
    }
    m_session->printed();
    // The status line tells of the latest action, so an older save outcome does not stand.
    if (!outputFile.isEmpty())
        emit statusChanged(say(QT_TRANSLATE_NOOP("MainUI", "Printed to %1")).arg(QFileInfo(outputFile).fileName()),
                           outputFile);
    else
        emit statusChanged(say(QT_TRANSLATE_NOOP("MainUI", "Printed")), QString());
}
