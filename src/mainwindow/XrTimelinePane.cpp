/*
 * Keeps one timeline per grid, one for the application log and one for the replication log, and
 * shows the timeline of whichever grid the stacked widget shows. Each side pairs a model and view
 * with a keeper. A model reset, or a filter that differs from the one last counted, rebuilds the
 * keeper from a snapshot. Inserted rows are added to it from the live records. A re-sort under the
 * same filter leaves the keeper as it is. Focus moves and keeper updates move the strip's focused
 * time, a click on a bar focuses a record, and a drag sets a time range on the active model's
 * filter.
 */
#include "XrTimelinePane.h"

#include "XrAppLogColumns.h"
#include "XrAppLogModel.h"
#include "XrAppLogStore.h"
#include "XrAppLogTimeline.h"
#include "XrGridView.h"
#include "XrIniFile.h"
#include "XrReplLogModel.h"
#include "XrTimelineKeeper.h"
#include "XrTimelineStrip.h"

#include <QAction>
#include <QHeaderView>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
// Written beside "Filtered", not among the stored component properties.
const QString VisibleKey = QStringLiteral("TimelineShown");

// A replication log's records as the timeline reads them: the event's date and time, and its
// error as the red part.
class TReplTimelineRecords final : public TXrTimelineRecords
{
public:
    explicit TReplTimelineRecords(std::shared_ptr<const TXrGridRecords> ARecords) : FRecords(std::move(ARecords)) {}
    qsizetype Count() const override { return FRecords->Count(); }
    // Any non-empty text in the error column counts the record as an exception, whatever that text
    // says.
    TXrRecordStamp Stamp(qsizetype AIndex) const override
    {
        TXrRecordStamp stamp;
        stamp.Time = ParseLogDateTime(FRecords->Text(AIndex, rpDate), FRecords->Text(AIndex, rpTime));
        stamp.Exception = !FRecords->Text(AIndex, rpError).isEmpty();
        return stamp;
    }

private:
    std::shared_ptr<const TXrGridRecords> FRecords;
};
} // namespace

// One grid and the timeline of what it displays.
struct TXrTimelinePane::TSide {
    TXrGridModel *Model = nullptr;
    TXrGridView *View = nullptr;
    TXrTimelineKeeper *Keeper = nullptr;
    // These are the columns that a time range set by a drag on the strip refers to (see
    // RangeSelected).
    int DateColumn = -1;
    int TimeColumn = -1;
    // Application log records are held newest first; replication records in file order.
    bool NewestFirst = false;
    // The records now (live: read on this thread) and as a snapshot for the worker.
    std::function<std::unique_ptr<const TXrTimelineRecords>()> Live;
    // Live makes a new records object on each call and is used briefly on this thread; Snapshot
    // yields a shared object that is handed over to the keeper's Rebuild.
    std::function<std::shared_ptr<const TXrTimelineRecords>()> Snapshot;
    // What the timeline was counted for: the filter the view applied, if any.
    std::optional<TXrFilterCriteria> CountedFilter;
};

TXrTimelinePane::TXrTimelinePane(TXrAppLogStore &AStore, TXrAppLogModel *AAppModel, TXrGridView *AAppView,
                                 TXrReplLogModel *AReplModel, TXrGridView *AReplView, QStackedWidget *AViews,
                                 QObject *AParent)
    : QObject(AParent), FViews(AViews), FApp(std::make_unique<TSide>()), FRepl(std::make_unique<TSide>())
{
    FApp->Model = AAppModel;
    FApp->View = AAppView;
    FApp->DateColumn = DateColumn;
    FApp->TimeColumn = TimeColumn;
    FApp->NewestFirst = true;
    // AStore is captured by reference, so the store must outlive the pane, because these lambdas
    // read it on every call.
    FApp->Live = [&AStore] { return AppLogTimelineRecords(AStore); };
    FApp->Snapshot = [&AStore] { return AppLogTimelineRecords(AStore.Snapshot()); };
    FRepl->Model = AReplModel;
    FRepl->View = AReplView;
    FRepl->DateColumn = rpDate;
    FRepl->TimeColumn = rpTime;
    // Both replication functions wrap the model's records snapshot: Live in a unique_ptr for short
    // use here, Snapshot in a shared_ptr passed on to the keeper.
    FRepl->Live = [AReplModel]() -> std::unique_ptr<const TXrTimelineRecords> {
        return std::make_unique<TReplTimelineRecords>(AReplModel->RecordsSnapshot());
    };
    FRepl->Snapshot = [AReplModel]() -> std::shared_ptr<const TXrTimelineRecords> {
        return std::make_shared<TReplTimelineRecords>(AReplModel->RecordsSnapshot());
    };

    // The splitter is made a child of the widget that held AViews, and AViews itself moves into
    // the grid panel below through its layout.
    FSplitter = new QSplitter(Qt::Vertical, AViews->parentWidget());
    FSplitter->setObjectName(QStringLiteral("TimelineSplitter"));
    FSplitter->setChildrenCollapsible(false);
    FSplitter->setHandleWidth(4);
    FStrip = new TXrTimelineStrip(FSplitter);
    FSplitter->addWidget(FStrip);
    // The grids keep a panel of their own in the lower pane, so that what goes beside them in
    // a layout (the filter panel under them) stays with them.
    auto *grids = new QWidget(FSplitter);
    grids->setObjectName(QStringLiteral("GridPanel"));
    auto *layout = new QVBoxLayout(grids);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(3);
    layout->addWidget(AViews, 1);
    FSplitter->addWidget(grids);
    // The strip keeps its height when the window grows and the grids take the rest; the first
    // sizes are 80 and 10 × 80 = 800 pixels.
    FSplitter->setStretchFactor(0, 0);
    FSplitter->setStretchFactor(1, 1);
    FSplitter->setSizes({StripHeight, 10 * StripHeight});

    FToggleAction = new QAction(QStringLiteral("Шкала времени"), this);
    FToggleAction->setObjectName(QStringLiteral("TimelineAction"));
    FToggleAction->setCheckable(true);
    FToggleAction->setChecked(true);
    // The action only hides or shows the strip; the keepers' connections stay, so counting goes on
    // while the strip is hidden.
    connect(FToggleAction, &QAction::toggled, FStrip, &QWidget::setVisible);

    // Both sides get the same wiring; each lambda captures its side pointer, which stays valid as
    // long as FApp and FRepl, that is, as long as the pane.
    for (TSide *side : {FApp.get(), FRepl.get()}) {
        side->Keeper = new TXrTimelineKeeper(this);
        QAbstractItemModel *model = side->Model;
        connect(model, &QAbstractItemModel::rowsInserted, this,
                [this, side](const QModelIndex &, int AFirst, int ALast) { RowsInserted(*side, AFirst, ALast); });
        connect(model, &QAbstractItemModel::modelReset, this, [this, side] { Rebuild(*side); });
        connect(model, &QAbstractItemModel::layoutChanged, this, [this, side] { Rearranged(*side); });
        // ShowFocused always reads the active side, so a focus change in the hidden grid only
        // recomputes the marker of the shown one.
        connect(side->View, &TXrGridView::FocusedRecordChanged, this, [this] { ShowFocused(); });
        connect(side->Keeper, &TXrTimelineKeeper::Rebuilt, this, [this] { ShowFocused(); });
        connect(side->Keeper, &TXrTimelineKeeper::Changed, this, [this] { ShowFocused(); });
    }
    // Switching grids gives the strip the other keeper and takes the focused time from the newly
    // shown grid's current cell.
    connect(AViews, &QStackedWidget::currentChanged, this, [this] {
        FStrip->SetKeeper(Active().Keeper);
        ShowFocused();
    });
    FStrip->SetKeeper(Active().Keeper);
    connect(FStrip, &TXrTimelineStrip::BarClicked, this, &TXrTimelinePane::BarClicked);
    connect(FStrip, &TXrTimelineStrip::RangeSelected, this, &TXrTimelinePane::RangeSelected);
}

TXrTimelinePane::~TXrTimelinePane() = default;

TXrTimelinePane::TSide &TXrTimelinePane::Active() const
{
    // Any current widget other than the replication view, including none, counts as the
    // application side.
    return FViews->currentWidget() == FRepl->View ? *FRepl : *FApp;
}

const TXrTimeline &TXrTimelinePane::Timeline() const
{
    return Active().Keeper->Timeline();
}

void TXrTimelinePane::Rebuild(TSide &ASide)
{
    // The filter is remembered before the early return, so an emptied model still records what it
    // was counted for and Rearranged compares against it.
    ASide.CountedFilter = ASide.Model->IsFiltered() ? std::optional(ASide.Model->Filter()) : std::nullopt;
    if (ASide.Model->RecordCount() == 0) {
        ASide.Keeper->Clear();
        return;
    }
    // The records the view displays, by data index.
    std::vector<bool> shown;
    // Under a filter the mask has one entry per record the model holds, true only for records
    // mapped to a view row; for example, 5 records with view rows showing data indexes 1 and 3
    // give false, true, false, true, false.
    if (ASide.Model->IsFiltered()) {
        shown.resize(std::size_t(ASide.Model->RecordCount()));
        for (int row = 0, rows = ASide.Model->rowCount(); row < rows; ++row)
            shown[std::size_t(ASide.Model->DataIndex(TXrViewRow(row)))] = true;
    }
    // The records the model has not taken yet are not displayed either.
    std::shared_ptr<const TXrTimelineRecords> records = ASide.Snapshot();
    // With no filter but a snapshot ahead of the model, say 1000 records taken and 1050 in the
    // snapshot, the mask holds 1000 trues and the last 50 records have no entry; in every other
    // case the mask stays empty.
    if (shown.empty() && records->Count() > ASide.Model->RecordCount())
        shown.assign(std::size_t(ASide.Model->RecordCount()), true);
    ASide.Keeper->Rebuild(std::move(records), std::move(shown));
}

void TXrTimelinePane::Rearranged(TSide &ASide)
{
    // Sorting alone changes no count.
    const std::optional<TXrFilterCriteria> filter =
        ASide.Model->IsFiltered() ? std::optional(ASide.Model->Filter()) : std::nullopt;
    // std::optional compares both presence and criteria, so turning a filter on or off, or
    // changing it, rebuilds, while a re-sort under the same filter does not.
    if (filter != ASide.CountedFilter)
        Rebuild(ASide);
}

void TXrTimelinePane::RowsInserted(TSide &ASide, int AFirst, int ALast)
{
    // The rows the view took are records it displays.
    const std::unique_ptr<const TXrTimelineRecords> live = ASide.Live();
    // Unfiltered and unsorted, the view rows AFirst..ALast are taken as data indexes, so rows
    // 10..14 add 5 records starting at index 10.
    if (!ASide.Model->IsFiltered() && ASide.Model->SortColumn() < 0) {
        ASide.Keeper->Add(*live, AFirst, ALast - AFirst + 1);
        return;
    }
    // Otherwise each inserted view row is mapped to its data index, then sorted and split into
    // runs; data indexes 7, 3, 4, 9, 8 become runs added as (3, 2) and (7, 3).
    std::vector<qsizetype> indexes;
    for (int row = AFirst; row <= ALast; ++row)
        indexes.push_back(qsizetype(ASide.Model->DataIndex(TXrViewRow(row))));
    std::sort(indexes.begin(), indexes.end());
    // Runs of consecutive data indexes go in together.
    for (std::size_t i = 0; i < indexes.size();) {
        std::size_t j = i + 1;
        while (j < indexes.size() && indexes[j] == indexes[j - 1] + 1)
            ++j;
        ASide.Keeper->Add(*live, indexes[i], qsizetype(j - i));
        i = j;
    }
}

void TXrTimelinePane::ShowFocused()
{
    TSide &side = Active();
    const QModelIndex current = side.View->currentIndex();
    std::optional<TXrLogTime> time;
    if (current.isValid()) {
        const auto index = qsizetype(side.Model->DataIndex(TXrViewRow(current.row())));
        const std::unique_ptr<const TXrTimelineRecords> live = side.Live();
        // A data index that is negative or past the live records leaves the time empty, exactly as
        // when there is no current cell.
        if (index >= 0 && index < live->Count())
            time = live->Stamp(index).Time;
    }
    FStrip->SetFocusedTime(time);
}

void TXrTimelinePane::BarClicked(TXrLogTime AFrom, TXrLogTime ATo)
{
    TSide &side = Active();
    TXrGridModel *model = side.Model;
    const std::unique_ptr<const TXrTimelineRecords> live = side.Live();
    // A record counts only when the model has already taken it and maps it to a view row, so
    // records not yet taken or hidden by the filter are skipped.
    std::function<bool(qsizetype)> shown = [model](qsizetype AIndex) {
        return AIndex < model->RecordCount() && model->ViewRow(TXrDataIndex(AIndex)) != NoViewRow;
    };
    const qsizetype index = NewestRecordIn(*live, AFrom, ATo, side.NewestFirst, shown);
    // A negative index means no displayed record falls in the interval; the focus then stays where
    // it is.
    if (index < 0)
        return;
    const TXrViewRow row = model->ViewRow(TXrDataIndex(index));
    // The focus goes to the first visible column of the record's row.
    const QHeaderView *header = side.View->horizontalHeader();
    int column = 0;
    // The header is walked in visual order, so a first column that was moved or hidden is passed
    // over; if every column is hidden, column 0 is used.
    for (int visual = 0; visual < header->count(); ++visual) {
        if (!header->isSectionHidden(header->logicalIndex(visual))) {
            column = header->logicalIndex(visual);
            break;
        }
    }
    const QModelIndex cell = model->index(int(row), column);
    side.View->selectionModel()->setCurrentIndex(cell, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    side.View->scrollTo(cell);
}

void TXrTimelinePane::RangeSelected(TXrLogTime AFrom, TXrLogTime ATo)
{
    TSide &side = Active();
    // The model's current filter is the starting point, so its other conditions are kept; setting
    // Active makes the filter apply even if it was switched off.
    TXrFilterCriteria criteria = side.Model->Filter();
    criteria.SetTimeRange(TXrTimeRange{side.DateColumn, side.TimeColumn, AFrom, ATo});
    criteria.Active = true;
    side.Model->SetFilter(criteria);
}

void TXrTimelinePane::Restore(const TXrIniFile &AIni, const QString &ASection)
{
    // The default is shown, and the action starts checked, so only a stored false changes
    // anything, through the toggled signal that hides the strip.
    FToggleAction->setChecked(AIni.ReadBool(ASection, VisibleKey, true));
}

void TXrTimelinePane::Save(TXrIniFile &AIni, const QString &ASection) const
{
    AIni.WriteBool(ASection, VisibleKey, FToggleAction->isChecked());
}
