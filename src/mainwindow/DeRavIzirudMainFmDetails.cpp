// The detail panes (XrDetailPanes.h) follow the focused record of either grid.

#include "DeRavIzirudMainFm.h"

#include "ExceptionFm.h"
#include "XrGridView.h"

// Both grids report a focus change through Guarded, and each handler receives its own view as the
// sender. The application log grid feeds the application record pane and the replication grid
// feeds the replication pane, so each pane follows only its own grid.
void TDeRavIzirudMainForm::SetUpDetailPanes()
{
    connect(LogTableView, &TXrGridView::FocusedRecordChanged, this,
            Guarded(this, [this](const QModelIndex &APrevious, const QModelIndex &AFocused) {
                LogTableViewFocusedRecordChanged(LogTableView, APrevious, AFocused);
            }));
    connect(ReplLogTableView, &TXrGridView::FocusedRecordChanged, this,
            Guarded(this, [this](const QModelIndex &APrevious, const QModelIndex &AFocused) {
                ReplLogTableViewFocusedRecordChanged(ReplLogTableView, APrevious, AFocused);
            }));
}

// The previous record is ignored. The focused index is read through the sender's model, because it
// is a row of that model.
void TDeRavIzirudMainForm::LogTableViewFocusedRecordChanged(TXrGridView *Sender, const QModelIndex &,
                                                            const QModelIndex &AFocusedRecord)
{
    FDetailPanes.ShowAppLogRecord(AFocusedRecord, Sender->model());
}

// Same as the application log handler, but for replication records. The index belongs to the
// replication grid's model, which is passed along with it.
void TDeRavIzirudMainForm::ReplLogTableViewFocusedRecordChanged(TXrGridView *Sender, const QModelIndex &,
                                                                const QModelIndex &AFocusedRecord)
{
    FDetailPanes.ShowReplLogRecord(AFocusedRecord, Sender->model());
}
