// The replication view: merged date and time cells, the time since the previous mark as the
// time cell's hint.

#include "DeRavIzirudMainFm.h"

#include "XrGridFilterUi.h"
#include "XrGridView.h"
#include "XrReplLogModel.h"

void TDeRavIzirudMainForm::SetUpReplView()
{
    // A run of equal dates or times shows its value once, at its top, or at the first row in
    // sight when it begins above.
    ReplLogTableView->setItemDelegate(new TXrGridDelegate(
        [this](QStyleOptionViewItem &AOption, const QModelIndex &AIndex) {
            if (!ReplCellShowsText(AIndex, ReplLogTableView->rowAt(0)))
                AOption.text.clear();
        },
        ReplLogTableView));
    ReplLogTableView->SetMergedCells(&ReplCellJoinsAbove);
}

QString TDeRavIzirudMainForm::replTimeColumnGetCellHint(const QModelIndex &ARecord) const
{
    return ARecord.isValid() ? FReplLogModel->TimeHint(ARecord.row()) : QString();
}
