/*
 * One vehicle's trend window. The constructor asks the HistoryReader for the vehicle's tests and
 * keeps the request number; onVehicleReady() takes only that answer, then showTests() fills a
 * two-column grid with a chart per quantity and a table of the tests, newest first, and enables
 * the buttons. A double-click on a point or a row, the Open button, or Enter in the table opens a
 * test by emitting openRequested. Save writes the vehicle report as a PDF through DocumentExport
 * and Print goes through PrintFlow, both using the document settings read at that moment.
 */
#include "TrendUI.h"

#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QFileDialog>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineSeries>
#include <QPainter>
#include <QPrinter>
#include <QRegularExpression>
#include <QStandardPaths>

#include "Captions.h"
#include "ConfigManager.h"
#include "DocumentExport.h"
#include "HistoryReader.h"
#include "PrintFlow.h"
#include "HistoryStatus.h"
#include "HistoryTrend.h"
#include "LogManager.h"
#include "TrendCharts.h"
#include "VehicleReport.h"
#include "ui_TrendUI.h"

namespace {

VehicleReport::Content reportContent(const QString &registration, const QList<HistoryRecord> &tests)
{
    // Read at each save or print, so the current title, header and footer apply.
    const DocSetting setting = ConfigManager::instance()->docSetting();
    return {registration, tests, {setting.title, setting.header, setting.footer}};
}

} // namespace

TrendUI::TrendUI(HistoryReader *reader, const QString &registration, QWidget *parent)
    : QWidget(parent, Qt::Window), m_ui(std::make_unique<Ui::TrendUI>()), m_reader(reader),
      m_registration(registration)
{
    m_ui->setupUi(this);
    setWindowTitle(tr("Trend: %1").arg(registration));
    // What the colours of the points and the dotted line across a chart mean.
    int at = 0;
    // Inserted at the front of the button layout in this order, followed by the new-battery label.
    for (HistoryResult verdict : {HistoryResult::Pass, HistoryResult::Attention, HistoryResult::NoResult}) {
        auto *dot = new QLabel(QStringLiteral("\u25CF ") + HistoryRules::resultWord(verdict), this);
        dot->setStyleSheet(QStringLiteral("color: %1;").arg(TrendCharts::verdictColor(verdict).name()));
        m_ui->buttonLayout->insertWidget(at++, dot);
    }
    m_ui->legendLabel->setText(QStringLiteral("\u2506 ") + tr("new battery"));
    // The grid belongs to chartsWidget; showTests() gets it back through layout().
    auto *grid = new QGridLayout(m_ui->chartsWidget);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(2);
    m_ui->visitsTable->setColumnCount(int(VehicleReport::tableHeader().size()));
    m_ui->visitsTable->setHorizontalHeaderLabels(VehicleReport::tableHeader());
    m_ui->visitsTable->verticalHeader()->hide();
    m_ui->visitsTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // eventFilter() turns Enter in the table into Open.
    m_ui->visitsTable->installEventFilter(this);
    m_ui->splitter->setStretchFactor(0, 3);
    m_ui->splitter->setStretchFactor(1, 1);
    // Each control is read out by its caption; the charts by their titles (set as they are made).
    for (QWidget *widget :
         {static_cast<QWidget *>(m_ui->openButton), static_cast<QWidget *>(m_ui->saveReportButton),
          static_cast<QWidget *>(m_ui->printButton)})
        widget->setAccessibleName(Captions::withoutMnemonic(widget->property("text").toString()));
    m_ui->visitsTable->setAccessibleName(tr("Tests of %1").arg(registration));
    // Disabled until the tests arrive; showTests() enables all three.
    m_ui->openButton->setEnabled(false);
    m_ui->saveReportButton->setEnabled(false);
    m_ui->printButton->setEnabled(false);

    connect(m_ui->visitsTable, &QTableWidget::cellDoubleClicked, this,
            [this](int row, int) { openTest(row); });
    connect(m_ui->openButton, &QPushButton::clicked, this, &TrendUI::openCurrent);
    connect(m_ui->saveReportButton, &QPushButton::clicked, this, &TrendUI::saveReport);
    connect(m_ui->printButton, &QPushButton::clicked, this, &TrendUI::printReport);
    connect(m_reader, &HistoryReader::vehicleReady, this, &TrendUI::onVehicleReady);

    // Kept in members rather than called directly, so the file dialog and the print dialog can be
    // swapped.
    m_reportFileChooser = [](QWidget *parent, const QString &suggestedPath) {
        return QFileDialog::getSaveFileName(parent, tr("Save vehicle report"), suggestedPath,
                                            tr("PDF document (*.pdf)"));
    };
    m_printDialogRunner = PrintFlow::runPrintDialog;

    showStatus(tr("Reading the tests of %1...").arg(registration));
    // A non-zero request number marks a pending read; zero means none.
    m_request = m_reader->requestVehicle(registration);
}

TrendUI::~TrendUI()
{
    // A read still pending when the window closes is cancelled.
    if (m_request != 0 && m_reader)
        m_reader->cancelRequest(m_request);
}

QString TrendUI::statusText() const
{
    return m_ui->statusLabel->text();
}

void TrendUI::showStatus(const QString &text, const QString &toolTip)
{
    m_ui->statusLabel->setText(text);
    m_ui->statusLabel->setToolTip(toolTip);
    m_ui->statusLabel->setAccessibleDescription(text);
}

void TrendUI::onVehicleReady(int request, const QList<HistoryRecord> &tests, bool ok, const QString &error)
{
    // The reader's answers to other requests are ignored.
    if (request != m_request)
        return;
    // Cleared first, so the destructor does not cancel a request that has already been answered.
    m_request = 0;
    if (!ok) {
        // The readable sentence goes on the label, the raw error text in its tooltip.
        showStatus(tr("Trend not shown: %1").arg(HistoryStatus::readError(error)), error);
        LogManager::instance()->writeRunLog(
            QStringLiteral("TrendUI Database Error, Error:%1").arg(error.simplified()));
        emit chartsShown(false);
        return;
    }
    m_tests = tests;
    showTests();
    emit chartsShown(true);
}

void TrendUI::showTests()
{
    if (m_tests.isEmpty()) {
        showStatus(tr("No test of %1 is kept").arg(m_registration));
        return;
    }
    const HistoryRecord &latest = m_tests.last();
    m_ui->vehicleLabel->setText(tr("%1    Customer: %2    Battery model: %3")
                                    .arg(m_registration, latest.customer, latest.batteryModel));
    // %n picks the plural form for the count.
    showStatus(tr("%n visit(s)", nullptr, int(m_tests.size())));

    auto *grid = static_cast<QGridLayout *>(m_ui->chartsWidget->layout());
    int index = 0;
    for (TrendCharts::Quantity quantity : TrendCharts::quantities) {
        // QChartView takes ownership of the chart.
        QChart *chart = TrendCharts::make(quantity, m_tests);
        auto *view = new QChartView(chart, m_ui->chartsWidget);
        view->setRenderHint(QPainter::Antialiasing);
        view->setMinimumSize(200, 140);
        // The table below holds the same values for the keyboard; the charts are read by their titles.
        view->setFocusPolicy(Qt::NoFocus);
        view->viewport()->setFocusPolicy(Qt::NoFocus);
        view->setAccessibleName(chart->title());
        view->setObjectName(QStringLiteral("chart%1").arg(index));
        for (QAbstractSeries *series : chart->series()) {
            if (auto *line = qobject_cast<QLineSeries *>(series))
                connect(line, &QXYSeries::doubleClicked, this, [this](const QPointF &point) {
                    // The point's x is a test time; nearestTest() gives its index, and openTest()
                    // ignores -1.
                    openTest(TrendCharts::nearestTest(m_tests, point.x()));
                });
        }
        // Two charts per row: the eight quantities fill four rows.
        grid->addWidget(view, index / 2, index % 2);
        m_chartViews << view;
        ++index;
    }

    // Newest first, as the History window lists them.
    const QList<std::optional<BatteryChange>> changes = HistoryTrend::changes(m_tests);
    m_ui->visitsTable->setRowCount(int(m_tests.size()));
    for (qsizetype i = 0; i < m_tests.size(); ++i) {
        // Row i shows test size-1-i: with 5 tests, row 0 is test 4, the latest.
        const qsizetype test = m_tests.size() - 1 - i;
        const QStringList cells = VehicleReport::tableRow(m_tests.at(test), changes.at(test));
        for (qsizetype column = 0; column < cells.size(); ++column)
            m_ui->visitsTable->setItem(int(i), int(column), new QTableWidgetItem(cells.at(column)));
    }
    // The latest test is selected, so Open and Enter work at once.
    m_ui->visitsTable->setCurrentCell(0, 0);
    m_ui->openButton->setEnabled(true);
    m_ui->saveReportButton->setEnabled(true);
    m_ui->printButton->setEnabled(true);
}

void TrendUI::openTest(int index)
{
    // Rejects -1 from nearestTest() and any index past the tests.
    if (index < 0 || index >= m_tests.size())
        return;
    emit openRequested(m_tests.at(index));
}

void TrendUI::openCurrent()
{
    const int row = m_ui->visitsTable->currentRow();
    // The same reversal as in showTests().
    if (row >= 0)
        openTest(int(m_tests.size()) - 1 - row);
}

void TrendUI::saveReport()
{
    if (m_tests.isEmpty())
        return;
    QString name = m_registration;
    // Unlike SavePath, whitespace is replaced too: "AB 12/C" becomes "AB_12_C".
    name.replace(QRegularExpression(QStringLiteral("[\\\\/:*?\"<>|\\s]")), QStringLiteral("_"));
    const QString suggested =
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QLatin1Char('/') +
        tr("vehicle-%1-%2.pdf").arg(name, QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd")));
    const QString path = m_reportFileChooser(this, suggested);
    // An empty path means the dialog was cancelled.
    if (path.isEmpty())
        return;
    const VehicleReport::Content content = reportContent(m_registration, m_tests);
    // The lambda builds the PDF bytes and fills in the error text for DocumentExport::write().
    const DocumentFile::Outcome outcome = DocumentExport::write(path, [&content] {
        DocumentExport::Built built;
        built.bytes = VehicleReport::pdf(content, &built.error);
        return built;
    });
    LogManager::instance()->writeRunLog(outcome.runLogLine);
    // The label names only the file; its tooltip holds the full path.
    if (outcome.saved)
        showStatus(tr("Saved %1").arg(QFileInfo(path).fileName()), path);
    else
        showStatus(tr("Not saved: the PDF could not be written (see the run log)"), path);
    // Emitted whether or not the report was written.
    emit reportSaved(outcome.saved, path);
}

void TrendUI::printReport()
{
    if (m_tests.isEmpty())
        return;
    const VehicleReport::Content content = reportContent(m_registration, m_tests);
    const PrintFlow::Result result = PrintFlow::print(
        this, m_printDialogRunner,
        [&content](QPainter &painter, QPrinter &printer, const QRect &paper) {
            return VehicleReport::paint(painter, printer, paper, content);
        },
        QStringLiteral("TrendUI"));
    // A cancelled print leaves the status as it was.
    if (result != PrintFlow::Result::Cancelled)
        showStatus(result == PrintFlow::Result::Printed ? tr("Printed")
                                                        : tr("Not printed: the printer could not be opened"));
}

bool TrendUI::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_ui->visitsTable && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Return or Enter opens the current row and is consumed, so the table does not act on it
        // as well; every other event goes to the base class.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            openCurrent();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
