// The replication view: merged date and time cells, the time since the previous mark as the
// time cell's hint.

#include "DeRavIzirudMainFm.h"

#include "XrGridFilterUi.h"
#include "XrGridView.h"
#include "XrReplLogModel.h"

namespace {
// Whether a date or time cell continues the run of equal values of the row above it, and so
// shows no text of its own: runs are drawn as one cell with the value once, at their top
// (or at the first row in sight when the run begins above it).
bool ContinuesRun(const QAbstractItemView &AView, const QModelIndex &AIndex)
{
    const int row = AIndex.row();
    if (row == 0)
        return false;
    const auto *table = qobject_cast<const QTableView *>(&AView);
    if (table && row == table->rowAt(0))
        return false;
    const QVariant above = AIndex.sibling(row - 1, AIndex.column()).data(Qt::DisplayRole);
    return above.isValid() && above == AIndex.data(Qt::DisplayRole);
}
} // namespace

void TDeRavIzirudMainForm::SetUpReplView()
{
    ReplLogTableView->setItemDelegate(new TXrGridDelegate(
        [this](QStyleOptionViewItem &AOption, const QModelIndex &AIndex) {
            if ((AIndex.column() == rpDate || AIndex.column() == rpTime) && ContinuesRun(*ReplLogTableView, AIndex))
                AOption.text.clear();
        },
        ReplLogTableView));
}

QString TDeRavIzirudMainForm::replTimeColumnGetCellHint(const QModelIndex &ARecord) const
{
    return ARecord.isValid() ? FReplLogModel->TimeHint(ARecord.row()) : QString();
}
