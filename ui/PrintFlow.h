#pragma once

#include <functional>

#include <QObject>
#include <QPointer>
#include <QString>

#include "ReportPage.h"

class QPainter;
class QPrinter;
class QRect;
class QWidget;
class TestSession;

// Print: the printer dialog (starting at the operator's last printer or print folder), the page of
// the documents drawn straight onto the printer, and what became of it.
class PrintFlow final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PrintFlow)

public:
    // Lets the operator set up the printer; true when printing should go ahead.
    using DialogRunner = std::function<bool(QPrinter &printer, QWidget *parent)>;
    // The report as the documents show it.
    using PageContent = std::function<ReportPage::Content()>;

    PrintFlow(TestSession *session, PageContent content, QWidget *dialogParent);
    ~PrintFlow() override;

    // The dialog, replaceable so that tests can answer it; none restores the print dialog.
    void setDialogRunner(DialogRunner runner);

    // What became of one print.
    enum class Result
    {
        Cancelled, // the operator closed the printer dialog
        Failed,    // the printer could not be opened or the page not drawn (in the run log)
        Printed,
    };
    // Draws the pages onto the printer, open in `painter`, whose sheet is `paper`; false on failure.
    using Painter = std::function<bool(QPainter &painter, QPrinter &printer, const QRect &paper)>;

    // Qt's print dialog, the runner windows use unless a test answers for the operator.
    static bool runPrintDialog(QPrinter &printer, QWidget *parent);

    // The one way kestrel prints: A4 at the printer's resolution, the dialog starting at the
    // operator's last printer or print folder, and the choice remembered. `window` names the
    // window in the run log; `outputFile` gets the file a print to a file went to.
    static Result print(QWidget *parent, const DialogRunner &dialog, const Painter &paint, const QString &window,
                        QString *outputFile = nullptr);

    // Prints the test report.
    void run();
    // The page that printing draws (the PDF's page), onto a painter already open on its device.
    void drawPage(QPainter &painter, const QRect &paper) const;

signals:
    void statusChanged(const QString &text, const QString &toolTip);

private:
    TestSession *m_session = nullptr;
    PageContent m_content;
    QPointer<QWidget> m_dialogParent;
    DialogRunner m_dialogRunner;
};
