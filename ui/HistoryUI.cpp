/*
 * Shows the kept tests in a window of its own and acts on them through a HistoryReader, which is
 * either made here and owned by the window or handed in. The search box, the date range and the
 * follow-up box together build a HistoryFilter that the HistoryModel pages through, and the
 * model's signals drive the status line. Open, delete and export each go to the reader as a
 * request whose number is kept, so an answer to any other request is ignored. The delete question
 * and the file chooser are held as replaceable functions, set to modal dialogs in setUp.
 */
#include "HistoryUI.h"

#include <algorithm>
#include <utility>

#include <QCloseEvent>
#include <QDate>
#include <QDateTime>
#include <QFileDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMessageBox>
#include <QShortcut>
#include <QStandardPaths>
#include <QTimer>

#include "Captions.h"
#include "ConfigManager.h"
#include "HistoryManager.h"
#include "HistoryModel.h"
#include "HistoryReader.h"
#include "HistoryStatus.h"
#include "LogManager.h"
#include "TrendUI.h"
#include "ui_HistoryUI.h"

namespace {

// Typing is let settle this long before a search goes out, so each key does not start one.
constexpr int searchDelayMs = 200;
// Tests kept in a burst refresh the list once.
constexpr int refreshDelayMs = 300;

} // namespace

// The reader made here is a child of the window and goes with it; an empty databasePath means the
// history manager's own database.
HistoryUI::HistoryUI(const HistorySetting &setting, QWidget *parent, const QString &databasePath)
    : QWidget(parent, Qt::Window), m_ui(std::make_unique<Ui::HistoryUI>())
{
    m_reader = new HistoryReader(
        setting, databasePath.isEmpty() ? HistoryManager::databasePath() : databasePath, this);
    setUp();
}

// Here the reader comes from the caller and is not made a child of this window.
HistoryUI::HistoryUI(HistoryReader *reader, QWidget *parent)
    : QWidget(parent, Qt::Window), m_ui(std::make_unique<Ui::HistoryUI>()), m_reader(reader)
{
    setUp();
}

// All connections are made before the applyFilter call at the end, which asks for the first page,
// so its answer and the count always find their handlers.
void HistoryUI::setUp()
{
    m_ui->setupUi(this);
    m_model = new HistoryModel(m_reader, this);

    // The range defaults to the last month up to today but stays disabled, and is ignored by
    // applyFilter, until the date-range box is ticked.
    const QDate today = QDate::currentDate();
    m_ui->fromDateEdit->setDate(today.addMonths(-1));
    m_ui->toDateEdit->setDate(today);
    m_ui->fromDateEdit->setEnabled(false);
    m_ui->toDateEdit->setEnabled(false);

    m_ui->historyTableView->setModel(m_model);
    m_ui->historyTableView->verticalHeader()->hide();
    m_ui->historyTableView->horizontalHeader()->setStretchLastSection(true);
    m_ui->historyTableView->horizontalHeader()->setSortIndicator(HistoryModel::TimeColumn,
                                                                 Qt::DescendingOrder);
    // The filter turns Return or Enter into Open, and Delete into a delete of the selection; see
    // eventFilter.
    m_ui->historyTableView->installEventFilter(this);
    // Arrows move within the table; Tab goes on to the buttons, as everywhere else.
    m_ui->historyTableView->setTabKeyNavigation(false);
    // Each control is read out by the caption shown on it or beside it.
    const std::pair<QWidget *, QString> captioned[] = {
        {m_ui->searchEdit, m_ui->searchLabel->text()},
        {m_ui->dateRangeCheckBox, m_ui->dateRangeCheckBox->text()},
        {m_ui->fromDateEdit, m_ui->dateRangeCheckBox->text()},
        {m_ui->toDateEdit, m_ui->toLabel->text()},
        {m_ui->followUpCheckBox, m_ui->followUpCheckBox->text()},
        {m_ui->historyTableView, windowTitle()},
        {m_ui->openButton, m_ui->openButton->text()},
        {m_ui->trendButton, m_ui->trendButton->text()},
        {m_ui->deleteButton, m_ui->deleteButton->text()},
        {m_ui->exportButton, m_ui->exportButton->text()},
    };
    // Captions are read from the widgets after setupUi, so a change to a label in the form carries
    // through.
    for (const auto &[widget, caption] : captioned)
        widget->setAccessibleName(Captions::withoutMnemonic(caption));
    m_ui->historyTableView->setColumnWidth(HistoryModel::TimeColumn, 150);

    m_searchDelay = new QTimer(this);
    m_searchDelay->setSingleShot(true);
    m_searchDelay->setInterval(searchDelayMs);
    connect(m_searchDelay, &QTimer::timeout, this, &HistoryUI::applyFilter);
    // Each keystroke restarts the single-shot timer, so a search goes out 200 ms after the last
    // key; Return sends it at once because applyFilter stops the timer.
    connect(m_ui->searchEdit, &QLineEdit::textChanged, m_searchDelay, qOverload<>(&QTimer::start));
    connect(m_ui->searchEdit, &QLineEdit::returnPressed, this, &HistoryUI::applyFilter);
    // Unticking the box also reapplies the filter, and applyFilter then asks for every date.
    connect(m_ui->dateRangeCheckBox, &QCheckBox::toggled, this, [this](bool on) {
        m_ui->fromDateEdit->setEnabled(on);
        m_ui->toDateEdit->setEnabled(on);
        applyFilter();
    });
    // Date changes apply at once, without the typing delay.
    connect(m_ui->fromDateEdit, &QDateEdit::dateChanged, this, &HistoryUI::applyFilter);
    // The drop is read from the configuration once, when the window is set up.
    m_ui->followUpCheckBox->setToolTip(tr(
        "The latest test of each vehicle that needs attention or whose battery percentage fell by more than"
        " %n point(s) since its previous test",
        nullptr, ConfigManager::instance()->followUpPercentDrop()));
    connect(m_ui->followUpCheckBox, &QCheckBox::toggled, this, &HistoryUI::applyFilter);
    // The change is no order the list can be read in: the indicator stays on the order in use.
    connect(m_ui->historyTableView->horizontalHeader(), &QHeaderView::sortIndicatorChanged, this,
            [this](int column, Qt::SortOrder) {
                // The model's sort ignores any column past WorkstationColumn, so only the
                // indicator needs putting back: it is set to the column and direction of the
                // filter in use.
                if (column == HistoryModel::ChangeColumn)
                    m_ui->historyTableView->horizontalHeader()->setSortIndicator(
                        static_cast<int>(m_model->filter().sortColumn),
                        m_model->filter().descending ? Qt::DescendingOrder : Qt::AscendingOrder);
            });
    connect(m_ui->toDateEdit, &QDateEdit::dateChanged, this, &HistoryUI::applyFilter);

    auto *find = new QShortcut(QKeySequence::Find, this);
    connect(find, &QShortcut::activated, this, [this] {
        m_ui->searchEdit->setFocus(Qt::ShortcutFocusReason);
        m_ui->searchEdit->selectAll();
    });

    connect(m_ui->historyTableView, &QAbstractItemView::doubleClicked, this, &HistoryUI::openSelected);
    connect(m_ui->openButton, &QPushButton::clicked, this, &HistoryUI::openSelected);
    connect(m_ui->trendButton, &QPushButton::clicked, this, &HistoryUI::openTrend);
    connect(m_ui->deleteButton, &QPushButton::clicked, this, &HistoryUI::deleteSelected);
    connect(m_ui->exportButton, &QPushButton::clicked, this, &HistoryUI::exportRows);

    m_refreshDelay = new QTimer(this);
    m_refreshDelay->setSingleShot(true);
    m_refreshDelay->setInterval(refreshDelayMs);
    connect(m_refreshDelay, &QTimer::timeout, this, &HistoryUI::refresh);
    connect(m_ui->cancelExportButton, &QPushButton::clicked, this, &HistoryUI::cancelExport);

    // When waiting rows are listed, the waitingShown handler shows the read error together with
    // their count instead.
    connect(m_model, &HistoryModel::pageLoaded, this, [this](bool ok, const QString &error) {
        if (m_exportRequest != 0)
            return; // the export's progress keeps the line
        if (ok)
            showShown();
        else if (m_model->waitingCount() == 0)
            showDatabaseError(tr("History not readable"), error);
    });
    // The count replaces the status line only while no read error stands, so an error stays
    // visible.
    connect(m_model, &HistoryModel::countChanged, this, [this] {
        if (m_exportRequest == 0 && m_model->lastError().isEmpty())
            showShown();
    });
    connect(m_model, &HistoryModel::waitingShown, this, [this](int count) {
        if (m_exportRequest != 0)
            return;
        if (m_model->lastError().isEmpty()) {
            showShown();
            return;
        }
        showStatus(HistoryStatus::readError(m_model->lastError()) + QStringLiteral(" (") +
                   tr("%n test(s) of this workstation waiting", nullptr, count) + QLatin1Char(')'));
        writeRunLogOnce(m_model->lastError());
    });
    // Only the answer to the latest open request counts; no record and no error means the test was
    // removed after it was listed.
    connect(m_reader, &HistoryReader::recordReady, this,
            [this](int request, const std::optional<HistoryRecord> &record, const QString &error) {
                if (request != m_openRequest)
                    return;
                m_openRequest = 0;
                if (record)
                    emit openRequested(*record);
                else if (error.isEmpty())
                    showStatus(tr("That test is no longer kept"));
                else
                    showDatabaseError(tr("Test not opened"), error);
            });
    // Several removals run for one delete, and removeOne both checks that this answer belongs to
    // them and counts it off. When the last answer arrives the list reloads once, and a single
    // failure makes the whole delete reported as failed.
    connect(m_reader, &HistoryReader::removeDone, this, [this](int request, bool ok, const QString &error) {
        if (!m_removeRequests.removeOne(request))
            return;
        if (!ok) {
            m_removeFailed = true;
            showDatabaseError(tr("Delete failed"), error);
        }
        if (m_removeRequests.isEmpty()) {
            m_model->reload();
            emit deleteFinished(!m_removeFailed);
        }
    });
    // The reader reports a cancelled export through the error text "cancelled", which is told
    // apart here from a real failure.
    connect(m_reader, &HistoryReader::exportDone, this,
            [this](int request, bool ok, int rows, const QString &error) {
                if (request != m_exportRequest)
                    return;
                m_exportRequest = 0;
                m_ui->cancelExportButton->hide();
                m_ui->exportButton->setEnabled(true);
                if (ok)
                    showStatus(tr("%n test(s) exported", nullptr, rows));
                else if (error == QLatin1String("cancelled"))
                    showStatus(tr("Export cancelled; no file written"));
                else
                    showDatabaseError(tr("Export failed"), error);
                emit exportFinished(ok, rows, error);
            });
    // A negative total means the reader did not count the rows beforehand, as for the follow-up
    // list.
    connect(m_reader, &HistoryReader::exportStarted, this, [this](int request, qint64 total) {
        if (request != m_exportRequest)
            return;
        if (total < 0)
            showStatus(tr("Exporting the follow-up list..."));
        else
            showStatus(tr("Exporting %n test(s)...", nullptr, static_cast<int>(total)));
    });
    connect(m_reader, &HistoryReader::exportProgress, this, [this](int request, qint64 written, qint64 total) {
        if (request != m_exportRequest)
            return;
        if (total < 0)
            showStatus(tr("Exporting: %1 tests written").arg(written));
        else
            showStatus(tr("Exporting: %1 of %2 tests written").arg(written).arg(total));
        emit exportProgress(written, total);
    });

    // The default question returns true only for Yes; any other way of closing it keeps the tests.
    m_deleteConfirmer = [](QWidget *parent, int count) {
        QMessageBox box(QMessageBox::Question, tr("Delete"),
                        tr("Delete %n kept test(s)? This cannot be undone.", nullptr, count),
                        QMessageBox::Yes | QMessageBox::No, parent);
        // Deleting cannot be undone, so a hasty Return keeps the tests.
        box.setDefaultButton(QMessageBox::No);
        box.setEscapeButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes;
    };
    // An empty path, as a cancelled chooser gives, makes exportRows stop.
    m_exportFileChooser = [](QWidget *parent, const QString &suggestedPath) {
        return QFileDialog::getSaveFileName(parent, tr("Export CSV"), suggestedPath, tr("CSV files (*.csv)"));
    };

    applyFilter();
}

HistoryUI::~HistoryUI()
{
    // An export under way goes with the window (its file is not written).
    if (m_exportRequest != 0)
        m_reader->cancelExport();
}

// Closing cancels an export too, so a closed window never goes on writing a file.
void HistoryUI::closeEvent(QCloseEvent *event)
{
    cancelExport();
    QWidget::closeEvent(event);
}

void HistoryUI::cancelExport()
{
    if (m_exportRequest != 0)
        m_reader->cancelExport();
}

// Both signals only restart the single-shot refresh timer, so a burst of changes within 300 ms
// reloads the list once.
void HistoryUI::followManager(HistoryManager *manager)
{
    connect(manager, &HistoryManager::historyChanged, m_refreshDelay, qOverload<>(&QTimer::start));
    connect(manager, &HistoryManager::stateChanged, m_refreshDelay, qOverload<>(&QTimer::start));
}

// For example, with 100 rows loaded the list reloads; with 200, after the operator scrolled to a
// second page, it stays as it is. Waiting rows count toward rowCount here.
void HistoryUI::refresh()
{
    // An operator scrolled down the list is not sent back to its top.
    if (m_model->rowCount() <= HistoryModel::pageSize)
        m_model->reload();
}

QString HistoryUI::statusText() const
{
    return m_ui->statusLabel->text();
}

// For example, 120 rows of which 3 wait, with a count of 450, read "117 of 450 tests shown (3
// tests of this workstation waiting)"; before the count arrives, only "117 tests shown" appears.
void HistoryUI::showShown()
{
    // The tests not kept yet are listed too, but they are not among those the database finds.
    const int waiting = m_model->waitingCount();
    const int kept = m_model->rowCount() - waiting;
    const qint64 matching = m_model->matchingCount();
    QString text = matching >= 0 ? tr("%1 of %n test(s) shown", nullptr, static_cast<int>(matching)).arg(kept)
                                 : tr("%n test(s) shown", nullptr, kept);
    if (waiting > 0)
        text += QStringLiteral(" (") + tr("%n test(s) of this workstation waiting", nullptr, waiting) +
                QLatin1Char(')');
    showStatus(text);
}

// The status line gives the readable wording, the tooltip keeps the raw text, and the run log gets
// it at most once in a row.
void HistoryUI::showDatabaseError(const QString &what, const QString &rawError)
{
    showStatus(what + QStringLiteral(": ") + HistoryStatus::readError(rawError));
    m_ui->statusLabel->setToolTip(rawError);
    writeRunLogOnce(rawError);
}

void HistoryUI::writeRunLogOnce(const QString &rawError)
{
    // Only the last logged text is remembered, so a different error between two alike ones lets
    // the second be logged again.
    if (rawError.isEmpty() || rawError == m_lastLoggedError)
        return;
    m_lastLoggedError = rawError;
    LogManager::instance()->writeRunLog(
        QStringLiteral("HistoryUI Database Error, Error:%1").arg(rawError.simplified()));
}

// Starting from the model's filter keeps its sort column and order; only the search, dates and
// follow-up fields are replaced.
void HistoryUI::applyFilter()
{
    m_searchDelay->stop();
    HistoryFilter filter = m_model->filter();
    filter.text = m_ui->searchEdit->text().trimmed();
    if (m_ui->dateRangeCheckBox->isChecked()) {
        // Whole local days, the last one included.
        filter.fromUtcMs = m_ui->fromDateEdit->date().startOfDay().toMSecsSinceEpoch();
        filter.toUtcMs = m_ui->toDateEdit->date().addDays(1).startOfDay().toMSecsSinceEpoch();
    } else {
        filter.fromUtcMs = 0;
        filter.toUtcMs = INT64_MAX;
    }
    filter.followUp = m_ui->followUpCheckBox->isChecked();
    filter.followUpPercentDrop = ConfigManager::instance()->followUpPercentDrop();
    m_model->setFilter(filter);
}

QList<QUuid> HistoryUI::selectedKeys() const
{
    QList<QUuid> keys;
    const QModelIndexList rows = m_ui->historyTableView->selectionModel()->selectedRows();
    // Keys come from the model rows at the selected indexes, in the order the selection model
    // gives them.
    for (const QModelIndex &index : rows)
        keys << m_model->row(index.row()).key;
    return keys;
}

void HistoryUI::openSelected()
{
    // The current index, not the selection, picks the test. A new request number replaces the old
    // one, so an earlier answer still on its way is ignored.
    const QModelIndex current = m_ui->historyTableView->currentIndex();
    if (!current.isValid())
        return;
    // A test still waiting is in no database yet: asking the database would call it gone.
    if (m_model->row(current.row()).waiting) {
        showStatus(tr("That test is not in the history yet: it opens once it is kept"));
        return;
    }
    m_openRequest = m_reader->requestRecord(m_model->row(current.row()).key);
}

TrendUI *HistoryUI::openTrend()
{
    // The trend window is shown for the current row and shares this window's reader; null means
    // nothing was opened.
    const QModelIndex current = m_ui->historyTableView->currentIndex();
    if (!current.isValid())
        return nullptr;
    const QString registration = m_model->row(current.row()).registration;
    if (registration.isEmpty()) {
        showStatus(tr("This test has no registration number: a trend follows one vehicle"));
        return nullptr;
    }
    auto *trend = new TrendUI(m_reader, registration, this);
    trend->setAttribute(Qt::WA_DeleteOnClose);
    connect(trend, &TrendUI::openRequested, this, &HistoryUI::openRequested);
    trend->show();
    return trend;
}

void HistoryUI::deleteSelected()
{
    const QList<QUuid> keys = selectedKeys();
    // A new delete waits until every answer of the previous one is in, and a single waiting row in
    // the selection refuses the whole delete.
    if (keys.isEmpty() || !m_removeRequests.isEmpty())
        return;
    // Deleting it from the database now would not stop it being kept once the history can be written.
    const QModelIndexList rows = m_ui->historyTableView->selectionModel()->selectedRows();
    if (std::any_of(rows.cbegin(), rows.cend(), [this](const QModelIndex &index) { return m_model->row(index.row()).waiting; })) {
        showStatus(tr("Tests not in the history yet cannot be deleted"));
        return;
    }
    if (!m_deleteConfirmer(this, static_cast<int>(keys.size())))
        return;
    // The flag is cleared before the requests go out, so the outcome reflects this delete only.
    m_removeFailed = false;
    for (const QUuid &key : keys)
        m_removeRequests << m_reader->requestRemove(key);
}

void HistoryUI::exportRows()
{
    // Only one export runs at a time; the suggested file sits in the documents folder and is named
    // from the current local time.
    if (m_exportRequest != 0)
        return;
    const QString suggested =
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QLatin1Char('/') +
        tr("history-%1.csv").arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    const QString path = m_exportFileChooser(this, suggested);
    if (path.isEmpty())
        return;
    // The selected rows, or when none is selected every row the search finds.
    m_exportRequest = m_reader->requestExport(m_model->filter(), selectedKeys(), path);
    // The Export button stays disabled and Cancel stays shown until exportDone arrives for this
    // request.
    m_ui->exportButton->setEnabled(false);
    m_ui->cancelExportButton->show();
    showStatus(tr("Exporting..."));
}

void HistoryUI::showStatus(const QString &text)
{
    m_ui->statusLabel->setText(text);
}

bool HistoryUI::eventFilter(QObject *watched, QEvent *event)
{
    // Return, Enter and Delete on the table are consumed here, so the view does not handle them
    // too; any other key reaches the view as usual.
    if (watched == m_ui->historyTableView && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            openSelected();
            return true;
        }
        if (key->key() == Qt::Key_Delete) {
            deleteSelected();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
