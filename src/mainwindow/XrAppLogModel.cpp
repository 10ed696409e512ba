/*
 * Presents the records of a TXrAppLogStore as a Qt table whose row count is FRowCount, which grows
 * only when the loader reports a run through RecordsAppended or RecordsInserted. Each cell is read
 * from the store by record and column when a view asks for it. A view row maps to a store index
 * one to one, except while an insertion is being announced, when StoreIndex shifts the rows below
 * the new run. Bookmarks live in a check-state column, and other columns are edited through the
 * store's SetText. Clear empties the store inside a model reset.
 */
#include "XrAppLogModel.h"

#include "XrAppLogColumns.h"
#include "XrAppLogStore.h"

#include <limits>

TXrAppLogModel::TXrAppLogModel(TXrAppLogStore &AStore, QObject *AParent)
    : QAbstractTableModel(AParent), FStore(AStore)
{
}

int TXrAppLogModel::rowCount(const QModelIndex &AParent) const
{
    return AParent.isValid() ? 0 : int(FRowCount);
}

int TXrAppLogModel::columnCount(const QModelIndex &AParent) const
{
    return AParent.isValid() ? 0 : AppLogColumnCount;
}

qsizetype TXrAppLogModel::StoreIndex(int ARow) const
{
    // FPendingCount is nonzero only inside RecordsInserted's beginInsertRows. At that point the
    // store already holds the new run while views still see the old rows, so a row at or past the
    // run's start reads the record ACount further on. Example: 3 records inserted at 4 into 10,
    // row 5 reads store record 8.
    return FPendingCount && ARow >= FPendingFirst ? ARow + FPendingCount : ARow;
}

TXrDataIndex TXrAppLogModel::DataIndex(TXrViewRow ARow) const
{
    const int row = int(ARow);
    return row >= 0 && row < FRowCount ? TXrDataIndex(row) : NoDataIndex;
}

TXrViewRow TXrAppLogModel::ViewRow(TXrDataIndex AIndex) const
{
    const qsizetype index = qsizetype(AIndex);
    return index >= 0 && index < FRowCount ? TXrViewRow(int(index)) : NoViewRow;
}

QVariant TXrAppLogModel::data(const QModelIndex &AIndex, int ARole) const
{
    if (!AIndex.isValid() || !checkIndex(AIndex, CheckIndexOption::IndexIsValid))
        return {};
    const qsizetype record = StoreIndex(AIndex.row());
    const int column = AIndex.column();
    if (column == BookmarkColumn) {
        if (ARole == Qt::CheckStateRole)
            return FStore.Bookmarked(record) ? Qt::Checked : Qt::Unchecked;
        return {};
    }
    if (ARole != Qt::DisplayRole && ARole != Qt::EditRole)
        return {};
    QString text = FStore.Text(record, column);
    // A null text yields no value, so an absent field stays distinct from an empty one.
    if (text.isNull())
        return {};
    // A cell shows one line; laying out a value of a few hundred kilobytes (memory
    // reports) on every repaint would stall the window.
    if (ARole == Qt::DisplayRole && text.size() > MaxDisplayLength) {
        text.truncate(MaxDisplayLength);
        text += u'…';
    }
    return text;
}

bool TXrAppLogModel::setData(const QModelIndex &AIndex, const QVariant &AValue, int ARole)
{
    if (!AIndex.isValid() || !checkIndex(AIndex, CheckIndexOption::IndexIsValid))
        return false;
    const qsizetype record = StoreIndex(AIndex.row());
    bool changed = false;
    if (AIndex.column() == BookmarkColumn) {
        if (ARole == Qt::CheckStateRole || ARole == Qt::EditRole) {
            // A check state arrives as an int compared with Qt::Checked; an edit value is read as
            // a bool.
            const bool value = ARole == Qt::CheckStateRole ? AValue.toInt() == Qt::Checked : AValue.toBool();
            FStore.SetBookmarked(record, value);
            changed = true;
        }
    } else if (ARole == Qt::EditRole) {
        changed = FStore.SetText(record, AIndex.column(), AValue.toString());
    }
    if (changed)
        emit dataChanged(AIndex, AIndex, {ARole});
    return changed;
}

QVariant TXrAppLogModel::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const
{
    if (AOrientation != Qt::Horizontal || ASection < 0 || ASection >= AppLogColumnCount)
        return {};
    if (ARole == Qt::DisplayRole)
        return QString::fromUtf16(AppLogColumnInfo(ASection).Caption);
    return {};
}

Qt::ItemFlags TXrAppLogModel::flags(const QModelIndex &AIndex) const
{
    if (!AIndex.isValid() || !checkIndex(AIndex, CheckIndexOption::IndexIsValid))
        return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (AIndex.column() == BookmarkColumn)
        result |= Qt::ItemIsUserCheckable;
    else if (AppLogColumnInfo(AIndex.column()).Editable)
        result |= Qt::ItemIsEditable;
    return result;
}

void TXrAppLogModel::RecordsAppended(qsizetype AFirst, qsizetype ACount)
{
    Q_ASSERT(AFirst == FRowCount && AFirst + ACount <= FStore.Count());
    // Qt rows are int: a run that would take the count past the int maximum is not announced, and
    // an empty run does nothing.
    if (ACount <= 0 || FRowCount + ACount > std::numeric_limits<int>::max())
        return;
    beginInsertRows({}, int(AFirst), int(AFirst + ACount - 1));
    FRowCount += ACount;
    endInsertRows();
}

void TXrAppLogModel::RecordsInserted(qsizetype AFirst, qsizetype ACount)
{
    Q_ASSERT(AFirst >= 0 && AFirst <= FRowCount && FRowCount + ACount <= FStore.Count());
    if (ACount <= 0 || FRowCount + ACount > std::numeric_limits<int>::max())
        return;
    FPendingFirst = AFirst;
    FPendingCount = ACount;
    beginInsertRows({}, int(AFirst), int(AFirst + ACount - 1));
    // Cleared before endInsertRows, once FRowCount is about to include the run and rows map one to
    // one again.
    FPendingCount = 0;
    FRowCount += ACount;
    endInsertRows();
}

void TXrAppLogModel::Clear()
{
    beginResetModel();
    // The store is emptied inside the reset, so no view reads a row the store no longer holds.
    FStore.Clear();
    FRowCount = 0;
    endResetModel();
}
