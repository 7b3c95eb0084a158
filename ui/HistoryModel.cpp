#include "HistoryModel.h"

#include <cstdlib>

#include <QDateTime>
#include <QTimer>

#include "HistoryReader.h"

HistoryModel::HistoryModel(HistoryReader *reader, QObject *parent)
    : QAbstractTableModel(parent), m_reader(reader)
{
    connect(m_reader, &HistoryReader::pageReady, this, &HistoryModel::onPageReady);
    // The count of a large history takes a while on the reader's thread: asked only once the
    // list has stood a moment, so that a window closed or a search typed on meanwhile never
    // waits for a count nobody reads.
    m_countDelay = new QTimer(this);
    m_countDelay->setSingleShot(true);
    m_countDelay->setInterval(countDelayMs);
    connect(m_countDelay, &QTimer::timeout, this, [this] {
        if (m_countRequest == 0)
            m_countRequest = m_reader->requestCount(m_filter);
    });
    connect(m_reader, &HistoryReader::waitingReady, this, &HistoryModel::onWaitingReady);
    connect(m_reader, &HistoryReader::countReady, this, [this](int request, qint64 count, bool ok) {
        if (request != m_countRequest)
            return;
        m_countRequest = 0;
        m_matchingCount = ok ? count : -1;
        emit countChanged();
    });
}

HistoryModel::~HistoryModel()
{
    // A reader kept by the main window outlives this list: what it still owes the list is dropped.
    if (!m_reader)
        return;
    if (m_countRequest != 0)
        m_reader->cancelRequest(m_countRequest);
    if (m_pendingRequest != 0)
        m_reader->cancelRequest(m_pendingRequest);
}

void HistoryModel::onWaitingReady(int request, const QList<HistoryRow> &rows)
{
    if (request != m_firstPageRequest || rows.isEmpty())
        return;
    m_firstPageRequest = 0;
    // The tests not kept yet are the newest: they come first, and the next page still follows
    // the last row the database gave.
    beginInsertRows(QModelIndex(), 0, static_cast<int>(rows.size()) - 1);
    m_rows = rows + m_rows;
    endInsertRows();
    m_waitingCount = static_cast<int>(rows.size());
    emit waitingShown(m_waitingCount);
}

void HistoryModel::setFilter(const HistoryFilter &filter)
{
    beginResetModel();
    m_filter = filter;
    m_rows.clear();
    m_exhausted = false;
    if (m_pendingRequest != 0)
        m_reader->cancelRequest(m_pendingRequest); // not started yet: not carried out
    m_pendingRequest = 0; // an answer to an older request is dropped when it comes
    m_firstPageRequest = 0;
    m_waitingCount = 0;
    m_matchingCount = -1;
    m_countDelay->stop();
    if (m_countRequest != 0)
        m_reader->cancelRequest(m_countRequest);
    m_countRequest = 0;
    endResetModel();
    requestNextPage();
}

void HistoryModel::requestNextPage()
{
    if (m_pendingRequest != 0 || m_exhausted)
        return;
    std::optional<HistoryRow> after;
    if (!m_rows.isEmpty())
        after = m_rows.last();
    m_pendingRequest = m_reader->requestPage(m_filter, after, pageSize);
    if (!after)
        m_firstPageRequest = m_pendingRequest;
}

void HistoryModel::onPageReady(int request, const QList<HistoryRow> &rows, bool ok, const QString &error)
{
    if (request != m_pendingRequest)
        return;
    m_pendingRequest = 0;
    if (!ok) {
        m_lastError = error;
        m_exhausted = true;
        emit pageLoaded(false, error);
        return;
    }
    m_lastError.clear();
    // How many match: the first page tells when it is not full; otherwise the reader counts
    // (after this page, so the first rows never wait for the count).
    if (m_rows.isEmpty() && rows.size() < pageSize) {
        m_matchingCount = rows.size();
        emit countChanged();
    } else if (m_rows.isEmpty() && m_countRequest == 0 && !m_filter.followUp) {
        // The follow-up list is not counted: its count walks every kept test (seconds over a million,
        // beyond a server's statement bound), and would hold up the reader for opening a test meanwhile.
        m_countDelay->start();
    }
    if (rows.size() < pageSize)
        m_exhausted = true;
    if (!rows.isEmpty()) {
        beginInsertRows(QModelIndex(), m_rows.size(), m_rows.size() + rows.size() - 1);
        m_rows << rows;
        endInsertRows();
    }
    emit pageLoaded(true, QString());
}

int HistoryModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int HistoryModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant HistoryModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return QVariant();
    const HistoryRow &row = m_rows.at(index.row());
    if (index.column() == ChangeColumn && role == Qt::ToolTipRole && row.change) {
        return tr("Since the previous test of this battery: percentage %1 points, internal resistance %2 mΩ,"
                  " measured rating %3")
            .arg(signedText(row.change->percent), signedText(row.change->resistance, 2),
                 signedText(row.change->rating));
    }
    if (role != Qt::DisplayRole)
        return QVariant();
    switch (index.column()) {
    case TimeColumn:
        // The time as the workstation that made the test saw it.
        return QDateTime::fromMSecsSinceEpoch(row.testedUtcMs, Qt::OffsetFromUTC, row.utcOffsetSeconds)
            .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    case RegistrationColumn:
        return row.registration;
    case CustomerColumn:
        return row.customer;
    case BatteryModelColumn:
        return row.batteryModel;
    case ResultColumn:
    {
        // A test that lost results on the line must not pass for a whole one; one of this
        // workstation that waits for the shared server says so.
        QString word = HistoryRules::resultWord(row.result);
        if (row.missingResults > 0)
            word = tr("%1 (incomplete: %2 of 9 missing)").arg(word).arg(row.missingResults);
        if (row.spilled)
            return tr("%1 (not kept yet, waiting)").arg(word);
        return row.waiting ? tr("%1 (waiting to be sent)").arg(word) : word;
    }
    case WorkstationColumn:
        return row.workstation;
    case ChangeColumn:
        return row.change ? tr("%1 %").arg(signedText(row.change->percent)) : QString();
    default:
        return QVariant();
    }
}

QString HistoryModel::signedText(int value, int decimals)
{
    const QString number = decimals == 0 ? QString::number(std::abs(value))
                                         : QString::number(std::abs(value) / 100.0, 'f', decimals);
    // A change of nothing has no sign.
    return (value > 0 ? QStringLiteral("+") : value < 0 ? QStringLiteral("-") : QString()) + number;
}

QVariant HistoryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case TimeColumn:
        return tr("Date and time");
    case RegistrationColumn:
        return tr("Registration");
    case CustomerColumn:
        return tr("Customer");
    case BatteryModelColumn:
        return tr("Battery model");
    case ResultColumn:
        return tr("Result");
    case WorkstationColumn:
        return tr("Workstation");
    case ChangeColumn:
        return tr("Change");
    default:
        return QVariant();
    }
}

bool HistoryModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && !m_exhausted && m_pendingRequest == 0;
}

void HistoryModel::fetchMore(const QModelIndex &parent)
{
    if (!parent.isValid())
        requestNextPage();
}

void HistoryModel::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column > WorkstationColumn)
        return;
    HistoryFilter filter = m_filter;
    filter.sortColumn = static_cast<HistoryFilter::Column>(column);
    filter.descending = order == Qt::DescendingOrder;
    if (filter.sortColumn == m_filter.sortColumn && filter.descending == m_filter.descending &&
        !m_rows.isEmpty())
        return;
    setFilter(filter);
}
