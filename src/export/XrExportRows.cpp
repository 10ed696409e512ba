/*
 * Adapts the application-log store and the replication records to one row interface for workbook
 * export. Each source gives column captions with widths and fills one row of cells at a time.
 * Application-log rows are read from the store's Snapshot(), optionally through a list of record
 * indices that sets both the row count and the order. Replication rows are read through a callback
 * that maps a row number to a record.
 */
#include "XrExportRows.h"

#include "XrAppLogColumns.h"
#include "XrAppLogStore.h"
#include "XrReplValues.h"

#include <array>

std::vector<TXrAppLogExportColumn> DefaultAppLogExportColumns()
{
    std::vector<TXrAppLogExportColumn> columns;
    // Keeps only visible columns, in column-number order, with their caption and width.
    for (int c = 0; c < AppLogColumnCount; ++c) {
        const TAppLogColumnInfo &info = AppLogColumnInfo(c);
        if (info.Visible)
            columns.push_back({c, QString::fromUtf16(info.Caption), info.Width});
    }
    return columns;
}

TXrAppLogExportRows::TXrAppLogExportRows(const TXrAppLogStore &AStore, std::vector<TXrAppLogExportColumn> AColumns,
                                         std::optional<std::vector<qsizetype>> AOrder)
    : FRecords(AStore.Snapshot()), FColumns(std::move(AColumns)), FOrder(std::move(AOrder))
{
}

std::vector<TXrExportColumn> TXrAppLogExportRows::Columns() const
{
    std::vector<TXrExportColumn> columns;
    for (const TXrAppLogExportColumn &c : FColumns)
        columns.push_back({c.Caption, c.WidthPx});
    return columns;
}

qsizetype TXrAppLogExportRows::RowCount() const
{
    // With an order, its length is the row count. For example, the order {5, 2} exports two rows:
    // record 5, then record 2.
    return FOrder ? qsizetype(FOrder->size()) : FRecords->Count();
}

void TXrAppLogExportRows::ReadRow(qsizetype ARow, std::vector<TXrCell> &ACells) const
{
    const qsizetype index = FOrder ? (*FOrder)[std::size_t(ARow)] : ARow;
    // ACells must hold at least one cell per chosen column; it is indexed by position in FColumns.
    for (std::size_t i = 0; i < FColumns.size(); ++i) {
        TXrCell &cell = ACells[i];
        const int column = FColumns[i].Column;
        // The bookmark column is written as a Bool cell holding 1 or 0 instead of text.
        if (column == BookmarkColumn) {
            cell.Kind = TXrCell::TKind::Bool;
            cell.Number = FRecords->Bookmarked(index) ? 1 : 0;
            continue;
        }
        QString text = FRecords->Text(index, column);
        // A null text clears the cell, while an empty but non-null text is kept as text.
        if (text.isNull())
            cell.Clear();
        else
            cell.SetText(std::move(text));
    }
}

namespace {

// Design widths of the replication grid's columns 1 to 12 (0: the grid's default).
constexpr std::array<int, 12> ReplWidths = {184, 82, 122, 78, 250, 194, 48, 590, 79, 84, 74, 0};

} // namespace

TXrReplExportRows::TXrReplExportRows(qsizetype ACount, TRecordAt ARecordAt)
    : FCount(ACount), FRecordAt(std::move(ARecordAt))
{
}

TXrReplExportRows::TXrReplExportRows(const std::deque<TXrReplRecord> &ARecords)
    : TXrReplExportRows(qsizetype(ARecords.size()),
                        [&ARecords](qsizetype i) -> const TXrReplRecord & { return ARecords[std::size_t(i)]; })
{
}

std::vector<TXrExportColumn> TXrReplExportRows::Columns() const
{
    std::vector<TXrExportColumn> columns;
    for (int c = rpRecord; c <= rpBulk; ++c)
        columns.push_back({ReplColumnCaption(c), ReplWidths[std::size_t(c - rpRecord)]});
    return columns;
}

void TXrReplExportRows::ReadRow(qsizetype ARow, std::vector<TXrCell> &ACells) const
{
    const TXrReplRecord &record = FRecordAt(ARow);
    for (int c = rpRecord; c <= rpBulk; ++c)
        ACells[std::size_t(c - rpRecord)].Set(ReplTypedValue(record, c));
}
