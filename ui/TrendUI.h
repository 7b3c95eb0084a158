#pragma once

#include <functional>
#include <memory>

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "HistoryRecord.h"

class HistoryReader;
class QChartView;
class QPrinter;

namespace Ui {
class TrendUI;
}

// One vehicle over its visits: a chart per quantity, the table of its tests, and its vehicle report
// saved as PDF or printed. Opened from the History window for the selected test's registration; a
// point (double-click) or a row of the table (Enter) opens that test in the main window.
class TrendUI final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TrendUI)

public:
    // Returns the PDF path chosen, or an empty text when the operator cancelled.
    using ReportFileChooser = std::function<QString(QWidget *parent, const QString &suggestedPath)>;
    // Shows the print dialog for the printer; false when the operator cancelled.
    using PrintDialogRunner = std::function<bool(QPrinter &printer, QWidget *parent)>;

    // The reader is the History window's.
    TrendUI(HistoryReader *reader, const QString &registration, QWidget *parent = nullptr);
    ~TrendUI() override;

    void setReportFileChooser(ReportFileChooser chooser) { m_reportFileChooser = std::move(chooser); }
    void setPrintDialogRunner(PrintDialogRunner runner) { m_printDialogRunner = std::move(runner); }

    QString registration() const { return m_registration; }
    const QList<HistoryRecord> &tests() const { return m_tests; }
    QList<QChartView *> chartViews() const { return m_chartViews; }
    QString statusText() const;

public slots:
    void openCurrent();
    void saveReport();
    void printReport();

signals:
    void openRequested(const HistoryRecord &record);
    // The vehicle's tests arrived and the charts were made (ok), or they could not be read.
    void chartsShown(bool ok);
    void reportSaved(bool ok, const QString &path);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void onVehicleReady(int request, const QList<HistoryRecord> &tests, bool ok, const QString &error);
    void showTests();
    void openTest(int index);
    void showStatus(const QString &text, const QString &toolTip = QString());

    std::unique_ptr<Ui::TrendUI> m_ui;
    // A History window that owns its reader deletes it before its children, this window among them.
    QPointer<HistoryReader> m_reader;
    QString m_registration;
    int m_request = 0;
    QList<HistoryRecord> m_tests;
    QList<QChartView *> m_chartViews;
    ReportFileChooser m_reportFileChooser;
    PrintDialogRunner m_printDialogRunner;
};
