#pragma once

#include "XrGridModel.h"
#include "XrReplLogParser.h"

#include <QHash>

#include <deque>
#include <memory>
#include <vector>

// The records of a replication log in file order, one column per record element. Cells hold
// the element's value typed as its column is (ReplTypedValue, as Qt::EditRole) and show the
// element's text; an empty element has no value. Rows show the records filtered and sorted
// as TXrGridModel arranges them; records are never inserted or removed through the grid.
class TXrReplLogModel final : public TXrGridModel
{
    Q_OBJECT
public:
    explicit TXrReplLogModel(QObject *AParent = nullptr);
    ~TXrReplLogModel() override;

    int columnCount(const QModelIndex &AParent = {}) const override;
    QVariant data(const QModelIndex &AIndex, int ARole = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &AIndex, const QVariant &AValue, int ARole = Qt::EditRole) override;
    QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &AIndex) const override;

    // A record with the edits of its editable column.
    TXrReplRecord Record(TXrDataIndex AIndex) const;
    // One element's text (edits included), empty when it has none.
    QString Text(TXrDataIndex AIndex, int AColumn) const;
    // The hint of the time cell of a row: the time since the nearest row above it that has a
    // date and a time; empty for a row without them or without such a row above.
    QString TimeHint(int ARow) const;

    // Appends the records after all others, as one run of rows.
    void Append(std::deque<TXrReplRecord> &ARecords);
    // Appends one record.
    void Append(TXrReplRecord ARecord);
    void Clear();

    struct TChunk;
    struct TData;

protected:
    const TXrGridRecords &LiveRecords() const override;
    std::shared_ptr<const TXrGridRecords> SnapshotRecords() const override;

private:
    void Push(TXrReplRecord &&ARecord);

    // Records in chunks that never move, shared with snapshots on worker threads.
    std::shared_ptr<TData> FData;
    std::unique_ptr<TXrGridRecords> FLive;
};

// Merged cells of the replication grid: in the date and time columns, adjacent rows with
// equal values are drawn as one cell that shows the value once.
bool IsReplMergedColumn(int AColumn);
// Whether cell AIndex is drawn as one with the cell above it: a merged column, and both
// cells hold the same value (empty cells never merge).
bool ReplCellJoinsAbove(const QModelIndex &AIndex);
// Whether cell AIndex shows its text: every cell but those that join the cell above, and
// the first row in sight (AFirstShownRow) always, since a run that begins above the rows in
// sight shows its value there.
bool ReplCellShowsText(const QModelIndex &AIndex, int AFirstShownRow);
