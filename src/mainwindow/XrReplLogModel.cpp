/*
 * A flat table model over a deque of parsed replication records: one row per record and
 * ReplLogColumnCount columns. Captions and editability come from ReplLogColumnInfo. Rows only grow
 * at the end through Append or go all at once through Clear, and view rows map one to one onto
 * data indexes.
 */
#include "XrReplLogModel.h"

#include "XrReplLogColumns.h"

#include <iterator>

TXrReplLogModel::TXrReplLogModel(QObject *AParent) : QAbstractTableModel(AParent) {}

int TXrReplLogModel::rowCount(const QModelIndex &AParent) const
{
    // A flat table, so any valid parent has no rows.
    return AParent.isValid() ? 0 : int(FRecords.size());
}

int TXrReplLogModel::columnCount(const QModelIndex &AParent) const
{
    return AParent.isValid() ? 0 : ReplLogColumnCount;
}

TXrDataIndex TXrReplLogModel::DataIndex(TXrViewRow ARow) const
{
    const int row = int(ARow);
    // An identity mapping within range. Rows outside it give NoDataIndex, e.g. row 5 when there
    // are 5 records.
    return row >= 0 && row < RecordCount() ? TXrDataIndex(row) : NoDataIndex;
}

TXrViewRow TXrReplLogModel::ViewRow(TXrDataIndex AIndex) const
{
    const qsizetype index = qsizetype(AIndex);
    return index >= 0 && index < RecordCount() ? TXrViewRow(int(index)) : NoViewRow;
}

QVariant TXrReplLogModel::data(const QModelIndex &AIndex, int ARole) const
{
    if (!AIndex.isValid() || !checkIndex(AIndex, CheckIndexOption::IndexIsValid) || (ARole != Qt::DisplayRole && ARole != Qt::EditRole))
        return {};
    const QString &text = FRecords[std::size_t(AIndex.row())][std::size_t(AIndex.column())];
    // An empty element yields a null QVariant, so the cell shows nothing.
    return text.isEmpty() ? QVariant() : QVariant(text);
}

bool TXrReplLogModel::setData(const QModelIndex &AIndex, const QVariant &AValue, int ARole)
{
    // Only EditRole is accepted, and only on columns marked Editable. The change is then reported
    // for this one cell and role.
    if (!AIndex.isValid() || !checkIndex(AIndex, CheckIndexOption::IndexIsValid) || ARole != Qt::EditRole
        || !ReplLogColumnInfo(AIndex.column()).Editable)
        return false;
    FRecords[std::size_t(AIndex.row())][std::size_t(AIndex.column())] = AValue.toString();
    emit dataChanged(AIndex, AIndex, {ARole});
    return true;
}

QVariant TXrReplLogModel::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const
{
    if (AOrientation != Qt::Horizontal || ASection < 0 || ASection >= ReplLogColumnCount || ARole != Qt::DisplayRole)
        return {};
    return QString::fromUtf16(ReplLogColumnInfo(ASection).Caption);
}

Qt::ItemFlags TXrReplLogModel::flags(const QModelIndex &AIndex) const
{
    if (!AIndex.isValid() || !checkIndex(AIndex, CheckIndexOption::IndexIsValid))
        return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (ReplLogColumnInfo(AIndex.column()).Editable)
        result |= Qt::ItemIsEditable;
    return result;
}

void TXrReplLogModel::Append(std::deque<TXrReplRecord> &ARecords)
{
    // An empty batch is skipped, since beginInsertRows would otherwise get a last row below the
    // first.
    if (ARecords.empty())
        return;
    const int first = int(FRecords.size());
    // With 10 rows and 3 new records, rows 10 to 12 are announced. The records are moved in, and
    // the caller's deque is left empty.
    beginInsertRows({}, first, first + int(ARecords.size()) - 1);
    FRecords.insert(FRecords.end(), std::make_move_iterator(ARecords.begin()), std::make_move_iterator(ARecords.end()));
    endInsertRows();
    ARecords.clear();
}

void TXrReplLogModel::Clear()
{
    beginResetModel();
    FRecords.clear();
    endResetModel();
}
