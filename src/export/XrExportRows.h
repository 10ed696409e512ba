#pragma once

#include "XrXlsxExport.h"
#include "XrReplLogParser.h"

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TXrAppLogStore;
class TXrAppLogSnapshot;

// A column of the application log grid as it is exported: which column, under what caption.
struct TXrAppLogExportColumn {
    int Column = 0; // TAppLogColumn
    QString Caption;
    int WidthPx = 0;
};

// The columns the application log grid shows when it starts, in their order.
std::vector<TXrAppLogExportColumn> DefaultAppLogExportColumns();

// Application log records as exported rows: the given columns in the given order, every
// value as text (a column without value gives an empty cell), the bookmark as a boolean.
// AOrder lists the data indexes to write, in order; empty: every record in data-index order.
// The rows are the store's records, edits and bookmarks as they are when the rows are made
// (a snapshot): they are read on the export's thread while the store goes on changing, or
// is emptied for another file.
class TXrAppLogExportRows final : public IXrExportRows
{
public:
    TXrAppLogExportRows(const TXrAppLogStore &AStore, std::vector<TXrAppLogExportColumn> AColumns,
                        std::optional<std::vector<qsizetype>> AOrder = std::nullopt);

    std::vector<TXrExportColumn> Columns() const override;
    qsizetype RowCount() const override;
    void ReadRow(qsizetype ARow, std::vector<TXrCell> &ACells) const override;

private:
    std::shared_ptr<const TXrAppLogSnapshot> FRecords;
    std::vector<TXrAppLogExportColumn> FColumns;
    std::optional<std::vector<qsizetype>> FOrder; // the records' data indexes; none: all, in data order
};

// Replication records as exported rows: always the 12 columns from "Запись" to "Тип приёма"
// in the grid's design order (the pivot depends on them, whichever columns the grid shows),
// with the values the replication grid holds (ReplTypedValue).
class TXrReplExportRows final : public IXrExportRows
{
public:
    using TRecordAt = std::function<const TXrReplRecord &(qsizetype)>;

    TXrReplExportRows(qsizetype ACount, TRecordAt ARecordAt);
    explicit TXrReplExportRows(const std::deque<TXrReplRecord> &ARecords);

    std::vector<TXrExportColumn> Columns() const override;
    qsizetype RowCount() const override { return FCount; }
    void ReadRow(qsizetype ARow, std::vector<TXrCell> &ACells) const override;

private:
    qsizetype FCount;
    TRecordAt FRecordAt;
};
