/*
 * Runs the find bar and the go-to-time dialog over whichever grid the stacked widget shows. Each
 * grid has a TView that gives the finder its rows and data indexes, a live source for the records
 * now, and a snapshot source for searching. The finder's hits feed three things: the count on the
 * bar, cell highlighting through the delegates of the grids and the stack list, and extra
 * selections in the two detail panes. Inserts, rearranges and resets in the shown grid, switching
 * grids, and moving the focused column keep the finder in step. An application-wide event filter
 * catches Ctrl+F, Ctrl+G, F3 and Shift+F3 in the window, and Escape inside the bar.
 */
#include "XrWindowFind.h"

#include "XrAppLogColumns.h"
#include "XrAppLogModel.h"
#include "XrAppLogStore.h"
#include "XrDetailPanes.h"
#include "XrFindBar.h"
#include "XrFindPaint.h"
#include "XrFindTime.h"
#include "XrGoToTimeDialog.h"
#include "XrGridFilterUi.h"
#include "XrGridView.h"
#include "XrIniFile.h"
#include "XrReplLogModel.h"
#include "XrReplLogParser.h"

#include <QApplication>
#include <QBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTextBlock>

// The rows of one grid model as the finder reads them.
class TXrWindowFind::TView final : public TXrFindView
{
public:
    using TSnapshot = std::function<std::shared_ptr<const TXrFindSource>()>;
    using TLive = std::function<const TXrFindSource &()>;
    TView(TXrGridModel &AModel, TSnapshot ASnapshot, TLive ALive)
        : Model(AModel), FSnapshot(std::move(ASnapshot)), FLive(std::move(ALive))
    {
    }

    qsizetype RecordCount() const override { return Model.RecordCount(); }
    qsizetype RowCount() const override { return Model.rowCount(); }
    // DataIndex and Displays convert between view rows and data indexes through the model;
    // Displays is false for records the model maps to no view row.
    qsizetype DataIndex(qsizetype ARow) const override { return qsizetype(Model.DataIndex(TXrViewRow(int(ARow)))); }
    bool Displays(qsizetype AIndex) const override { return Model.ViewRow(TXrDataIndex(AIndex)) != NoViewRow; }
    bool RowsAreDataIndexes() const override { return Model.RowsAreDataIndexes(); }
    const TXrFindSource &LiveSource() const override { return FLive(); }
    std::shared_ptr<const TXrFindSource> SnapshotSource() const override { return FSnapshot(); }

    TXrGridModel &Model;

private:
    TSnapshot FSnapshot;
    TLive FLive;
};

namespace {
// These are the settings keys for the bar's three options, written by Save and read by Restore.
const QString CaseKey = QStringLiteral("FindCaseSensitive");
const QString RegexKey = QStringLiteral("FindRegularExpression");
const QString ScopeKey = QStringLiteral("FindInFocusedColumn");

// The records of a grid model read through their cell texts.
std::shared_ptr<TXrTextFindSource> TextSource(std::shared_ptr<const TXrGridRecords> ARecords, int AColumnCount)
{
    // The count is read before ARecords is moved into the lambda, which then keeps the records
    // alive as long as the source exists.
    const qsizetype count = ARecords->Count();
    return std::make_shared<TXrTextFindSource>(count, AColumnCount, [records = std::move(ARecords)](qsizetype AIndex, int AColumn) {
        return records->Text(AIndex, AColumn);
    });
}
} // namespace

TXrWindowFind::TXrWindowFind(const TParts &AParts) : QObject(AParts.Window), FParts(AParts)
{
    FBar = new TXrFindBar;
    FBar->setObjectName(QStringLiteral("FindBar"));
    FBar->hide();
    QWidget *gridArea = FParts.Log->parentWidget();
    // With a box layout the bar goes just above the stacked grids; otherwise it is only made a
    // child of the grid area, with no place in a layout.
    if (auto *layout = qobject_cast<QBoxLayout *>(gridArea->layout()))
        layout->insertWidget(layout->indexOf(FParts.Log), FBar);
    else
        FBar->setParent(gridArea);

    TXrAppLogModel *appModel = FParts.AppModel;
    // The application log's live source is made once, and the lambda's copy of the shared_ptr
    // keeps it alive.
    auto appLive = std::shared_ptr<TXrFindSource>(AppLogLiveFindSource(appModel->Store()));
    FAppFindView = std::make_unique<TView>(
        *appModel, [appModel] { return AppLogFindSource(appModel->Store().Snapshot()); },
        [appLive]() -> const TXrFindSource & { return *appLive; });
    TXrReplLogModel *replModel = FParts.ReplModel;
    // The replication live source is remade on each call and held here, so the reference the
    // lambda returns stays valid until the next call replaces it.
    auto replLive = std::make_shared<std::shared_ptr<TXrTextFindSource>>();
    FReplFindView = std::make_unique<TView>(
        *replModel,
        [replModel] { return TextSource(replModel->RecordsSnapshot(), replModel->columnCount()); },
        [replModel, replLive]() -> const TXrFindSource & {
            // The live records through a pointer that does not own them.
            *replLive = TextSource(std::shared_ptr<const TXrGridRecords>(&replModel->Records(), [](const TXrGridRecords *) {}),
                                   replModel->columnCount());
            return **replLive;
        });

    connect(FBar, &TXrFindBar::PatternChanged, this, [this] { ApplyPattern(); });
    connect(FBar, &TXrFindBar::NextRequested, this, [this] { FindNext(true); });
    connect(FBar, &TXrFindBar::PreviousRequested, this, [this] { FindNext(false); });
    connect(FBar, &TXrFindBar::Closed, this, [this] { CloseBar(); });
    // Each change in hits updates the count text and repaints, so the highlighted cells follow the
    // search while it runs.
    connect(&FFinder, &TXrFinder::HitsChanged, this, [this] {
        ShowCount();
        RepaintViews();
    });
    // While a search runs, ShowCount starts this timer so progress is refreshed every 100 ms, and
    // ShowCount stops it once the search is over.
    FProgressTimer.setInterval(100);
    connect(&FProgressTimer, &QTimer::timeout, this, [this] { ShowCount(); });

    for (TXrGridModel *model : {static_cast<TXrGridModel *>(appModel), static_cast<TXrGridModel *>(replModel)}) {
        connect(model, &TXrGridModel::RecordsInserted, this, [this, model](qsizetype AFirst, qsizetype ACount) {
            // Only inserts into the shown grid reach the finder, because the finder searches the
            // active view only; ViewChanged searches the other grid when it is shown.
            if (model == ActiveModel())
                FFinder.RecordsInserted(AFirst, ACount);
        });
        // A new filter or sort, or an emptied grid: the rows are searched anew.
        const auto rearranged = [this, model] {
            // The finder restarts only when it has a pattern; with the bar closed the pattern is
            // null and nothing is searched.
            if (model == ActiveModel() && FFinder.Pattern())
                FFinder.Restart();
        };
        connect(model, &QAbstractItemModel::layoutChanged, this, rearranged);
        connect(model, &QAbstractItemModel::modelReset, this, rearranged);
    }
    connect(FParts.Log, &QStackedWidget::currentChanged, this, [this] { ViewChanged(); });

    for (TXrGridView *view : {FParts.AppView, FParts.ReplView}) {
        connect(view, &TXrGridView::FocusedRecordChanged, this, [this, view](const QModelIndex &, const QModelIndex &AFocused) {
            // Only the shown grid's focused column is tracked; a new column re-runs the find when
            // the bar is open and limited to that column, because the scope moved.
            if (view != ActiveView() || !AFocused.isValid() || AFocused.column() == FFocusedColumn)
                return;
            FFocusedColumn = AFocused.column();
            FBar->SetFocusedColumnCaption(view->model()->headerData(FFocusedColumn, Qt::Horizontal).toString());
            if (FBar->isVisible() && FBar->InFocusedColumn())
                ApplyPattern();
        });
    }
    for (QPlainTextEdit *pane : {FParts.AdditionalInfo, FParts.OriginalRecord})
        connect(pane, &QPlainTextEdit::textChanged, this, [this] { HighlightPanes(); });

    // The filter is installed on the application, so key presses to any widget pass through
    // eventFilter before the widget gets them; the destructor removes it.
    qApp->installEventFilter(this);
}

TXrWindowFind::~TXrWindowFind()
{
    qApp->removeEventFilter(this);
}

void TXrWindowFind::SetHighlighting(bool AOn)
{
    // Without a find the cells are painted as they always are, at no cost.
    for (TXrGridView *view : {FParts.AppView, FParts.ReplView}) {
        // Views whose delegate is not a TXrGridDelegate are skipped.
        auto *delegate = qobject_cast<TXrGridDelegate *>(view->itemDelegate());
        if (!delegate)
            continue;
        if (!AOn) {
            delegate->SetHighlight(nullptr);
            continue;
        }
        delegate->SetHighlight([this, view](const QModelIndex &AIndex, const QString &AText) {
            // The hidden grid's delegate gets no ranges, so hits of the shown grid are never
            // painted into it.
            if (view != ActiveView())
                return std::vector<TXrFindRange>();
            return FFinder.Ranges(AText, AIndex.column());
        });
    }
    if (auto *delegate = qobject_cast<TXrStackItemDelegate *>(FParts.StackList->itemDelegate())) {
        if (!AOn)
            delegate->SetHighlight(nullptr);
        else
            delegate->SetHighlight([this](const QString &AText) {
                // The stack list is matched across columns (-1), and only when the scope allows
                // StackColumn.
                if (!PaneShown(StackColumn))
                    return std::vector<TXrFindRange>();
                return FFinder.Ranges(AText, -1);
            });
    }
}

bool TXrWindowFind::OwnsWidget(const QWidget *AWidget) const
{
    // A null widget is never owned; the bar and any widget inside it are.
    return AWidget && (AWidget == FBar || FBar->isAncestorOf(AWidget));
}

TXrGridView *TXrWindowFind::ActiveView() const
{
    return FParts.Log->currentWidget() == FParts.ReplView ? FParts.ReplView : FParts.AppView;
}

TXrGridModel *TXrWindowFind::ActiveModel() const
{
    return ActiveView() == FParts.ReplView ? static_cast<TXrGridModel *>(FParts.ReplModel)
                                           : static_cast<TXrGridModel *>(FParts.AppModel);
}

TXrWindowFind::TView *TXrWindowFind::ActiveFindView() const
{
    return ActiveView() == FParts.ReplView ? FReplFindView.get() : FAppFindView.get();
}

int TXrWindowFind::ScopeColumn() const
{
    // A result of -1 means every column: the scope is the focused column only when the bar asks
    // for that, and FFocusedColumn is itself -1 after a grid switch until a cell is focused.
    return FBar->InFocusedColumn() ? FFocusedColumn : -1;
}

bool TXrWindowFind::PaneShown(int AColumn) const
{
    const int scope = ScopeColumn();
    // A pane tied to a column shows hits when the find is not limited, or is limited to that very
    // column.
    return scope < 0 || scope == AColumn;
}

void TXrWindowFind::OpenBar()
{
    const QModelIndex focused = ActiveView()->currentIndex();
    // The focused column is taken before opening, so a bar opened in column 3 offers column 3 as
    // its scope.
    if (focused.isValid() && focused.column() != FFocusedColumn) {
        FFocusedColumn = focused.column();
        FBar->SetFocusedColumnCaption(ActiveModel()->headerData(FFocusedColumn, Qt::Horizontal).toString());
    }
    const bool wasOpen = FBar->isVisible();
    FBar->Open();
    // Only the first opening turns on highlighting and runs the pattern; opening a bar that is
    // already open keeps the search as it is.
    if (!wasOpen) {
        SetHighlighting(true);
        ApplyPattern();
    }
}

void TXrWindowFind::CloseBar()
{
    // The focus leaves the bar for the grid, not for the next control in line.
    const bool hadFocus = OwnsWidget(QApplication::focusWidget());
    // The focus is checked before hiding, because hiding the bar moves the focus away from it.
    FBar->hide();
    SetHighlighting(false);
    // The pattern is dropped, so HighlightPanes then finds the bar hidden and empties the panes'
    // selections.
    FFinder.SetPattern(nullptr, -1);
    FProgressTimer.stop();
    FBar->ShowNothing();
    RepaintViews();
    HighlightPanes();
    if (hadFocus)
        ActiveView()->setFocus();
}

void TXrWindowFind::ApplyPattern()
{
    // A hidden bar never searches; OpenBar runs this once the bar is visible.
    if (!FBar->isVisible())
        return;
    const auto pattern = TXrFindPattern::Compile(FBar->Options());
    // An invalid pattern drops the finder's pattern and shows the pattern's own error on the bar.
    if (!pattern->IsValid()) {
        FFinder.SetPattern(nullptr, -1);
        FBar->ShowError(pattern->Error());
    } else {
        // The finder is switched to the shown grid only when it still holds the other one.
        if (FFinder.View() != ActiveFindView())
            FFinder.SetView(ActiveFindView());
        FFinder.SetPattern(pattern, ScopeColumn());
    }
    RepaintViews();
    HighlightPanes();
}

void TXrWindowFind::ViewChanged()
{
    // The focused column belonged to the grid left behind, so it is forgotten until the new grid
    // reports one; ApplyPattern then searches the new grid with the same options.
    FFinder.SetView(ActiveFindView());
    FFocusedColumn = -1;
    FBar->SetFocusedColumnCaption(QString());
    ApplyPattern();
}

void TXrWindowFind::ShowCount()
{
    const std::shared_ptr<const TXrFindPattern> &pattern = FFinder.Pattern();
    // Without a valid pattern the timer stops; only a null pattern returns here, leaving on the
    // bar whatever ApplyPattern or CloseBar put there.
    if (!pattern || !pattern->IsValid()) {
        FProgressTimer.stop();
        if (!pattern)
            return; // an error, or nothing, is shown
    }
    if (pattern->IsEmpty()) {
        FProgressTimer.stop();
        FBar->ShowNothing();
        return;
    }
    // While searching, the bar shows progress and the timer keeps polling; once the search is
    // done, it shows the hit count against the displayed count, noting whether a filter applies.
    if (FFinder.IsSearching()) {
        if (!FProgressTimer.isActive())
            FProgressTimer.start();
        FBar->ShowProgress(FFinder.Progress());
        return;
    }
    FProgressTimer.stop();
    const TXrGridModel *model = ActiveModel();
    FBar->ShowCount(FFinder.HitCount(), model->DisplayedCount(), model->IsFiltered());
}

void TXrWindowFind::RepaintViews()
{
    ActiveView()->viewport()->update();
    FParts.StackList->viewport()->update();
}

void TXrWindowFind::HighlightPanes()
{
    // Panes are highlighted only with the bar open and a pattern set; otherwise each pane's
    // selections are emptied.
    const bool open = FBar->isVisible() && FFinder.Pattern();
    const bool replView = ActiveView() == FParts.ReplView;
    const auto highlight = [&](QPlainTextEdit *APane, int AColumn) {
        QList<QTextEdit::ExtraSelection> selections;
        if (open && PaneShown(AColumn)) {
            QTextCharFormat format;
            format.setBackground(FindHitColor());
            format.setForeground(Qt::black);
            // Blocks stop being scanned once 1000 selections exist, but the block that crosses the
            // limit adds all its hits, so the total may pass 1000.
            for (QTextBlock block = APane->document()->begin(); block.isValid() && selections.size() < 1000;
                 block = block.next()) {
                // Pane text is matched across columns (-1), and range offsets are relative to the
                // block, so the block position is added to them.
                for (const TXrFindRange &range : FFinder.Ranges(block.text(), -1)) {
                    QTextEdit::ExtraSelection selection;
                    selection.cursor = QTextCursor(block);
                    selection.cursor.setPosition(block.position() + range.Start);
                    selection.cursor.setPosition(block.position() + range.Start + range.Length, QTextCursor::KeepAnchor);
                    selection.format = format;
                    selections << selection;
                }
            }
        }
        APane->setExtraSelections(selections);
    };
    highlight(FParts.AdditionalInfo, AdditionalInfoColumn);
    // The original record pane is tied to rpOriginalRecord in the replication grid and to
    // OriginalRecordColumn in the application grid.
    highlight(FParts.OriginalRecord, replView ? int(rpOriginalRecord) : int(OriginalRecordColumn));
}

void TXrWindowFind::FindNext(bool AForward)
{
    // F3 on a closed bar opens it; if it opens with no text, there is nothing to step to yet.
    if (!FBar->isVisible()) {
        OpenBar();
        if (FBar->Options().Text.isEmpty())
            return;
    }
    FBar->TakePendingPattern();
    const std::shared_ptr<const TXrFindPattern> &pattern = FFinder.Pattern();
    if (!pattern || pattern->IsEmpty())
        return;
    TXrGridView *view = ActiveView();
    TXrGridModel *model = ActiveModel();
    const QModelIndex current = view->currentIndex();
    // The step starts from the current row, or from -1 when there is no current cell; a negative
    // row means no hit, reported as none only once the search has finished.
    const TXrFinder::TStep step = FFinder.Step(current.isValid() ? current.row() : -1, AForward);
    if (step.Row < 0) {
        FParts.StatusMessage->setText(FFinder.IsSearching() ? QString() : NoHitsText());
        return;
    }
    FParts.StatusMessage->setText(step.Wrapped ? (AForward ? WrappedForwardText() : WrappedBackwardText()) : QString());
    // The current column is kept; with no current cell, the column shown first in the header is
    // used, or 0.
    const int column = current.isValid() ? current.column() : std::max(0, view->horizontalHeader()->logicalIndex(0));
    const QModelIndex target = model->index(int(step.Row), column);
    view->selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    view->scrollTo(target);
}

QString TXrWindowFind::WrappedForwardText()
{
    return QStringLiteral("Поиск дошёл до конца и продолжен с начала");
}

QString TXrWindowFind::WrappedBackwardText()
{
    return QStringLiteral("Поиск дошёл до начала и продолжен с конца");
}

QString TXrWindowFind::NoHitsText()
{
    return QStringLiteral("Совпадений нет");
}

void TXrWindowFind::OpenGoToTime()
{
    if (!FGoToTime) {
        // The dialog is made on demand and is deleted later once it finishes.
        FGoToTime = new TXrGoToTimeDialog([this](qint64 AMoment) { return GoToMoment(AMoment); }, FParts.Window);
        connect(FGoToTime, &QDialog::finished, FGoToTime, &QObject::deleteLater);
    }
    FGoToTime->open();
    FGoToTime->MomentEdit->setFocus();
    FGoToTime->MomentEdit->selectAll();
}

bool TXrWindowFind::GoToMoment(qint64 AMoment)
{
    TXrGridView *view = ActiveView();
    TXrGridModel *model = ActiveModel();
    const auto displayed = [model](qsizetype AIndex) { return model->ViewRow(TXrDataIndex(AIndex)) != NoViewRow; };
    qsizetype index = -1;
    // The replication log is passed as not newest first and the application log as newest first;
    // the search only counts records with a view row.
    if (view == FParts.ReplView) {
        const TXrReplLogModel *repl = FParts.ReplModel;
        index = FirstRecordAtOrAfter(
            repl->RecordCount(), false, AMoment,
            [repl](qsizetype AIndex) {
                const QString date = repl->Text(TXrDataIndex(AIndex), rpDate);
                const QString time = repl->Text(TXrDataIndex(AIndex), rpTime);
                return LogMoment(QStringView(date), QStringView(time));
            },
            displayed);
    } else {
        const TXrAppLogStore &store = FParts.AppModel->Store();
        index = FirstRecordAtOrAfter(
            FParts.AppModel->RecordCount(), true, AMoment,
            [&store](qsizetype AIndex) -> std::optional<qint64> {
                const std::optional<QByteArrayView> date = store.RawValue(AIndex, DateColumn);
                const std::optional<QByteArrayView> time = store.RawValue(AIndex, TimeColumn);
                // An application record missing its date or its time gives no moment.
                if (!date || !time)
                    return std::nullopt;
                return LogMoment(*date, *time);
            },
            displayed);
    }
    if (index < 0)
        return false;
    const int row = int(model->ViewRow(TXrDataIndex(index)));
    const QModelIndex current = view->currentIndex();
    const int column = current.isValid() ? current.column() : std::max(0, view->horizontalHeader()->logicalIndex(0));
    const QModelIndex target = model->index(row, column);
    view->selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // The found row is centered, unlike FindNext, which scrolls only as far as needed to show the
    // row.
    view->scrollTo(target, QAbstractItemView::PositionAtCenter);
    return true;
}

void TXrWindowFind::Restore(const TXrIniFile &AIni, const QString &ASection)
{
    FBar->SetCaseSensitive(AIni.ReadBool(ASection, CaseKey, false));
    FBar->SetRegularExpression(AIni.ReadBool(ASection, RegexKey, false));
    FBar->SetInFocusedColumn(AIni.ReadBool(ASection, ScopeKey, false));
}

void TXrWindowFind::Save(TXrIniFile &AIni, const QString &ASection) const
{
    AIni.WriteBool(ASection, CaseKey, FBar->Options().CaseSensitive);
    AIni.WriteBool(ASection, RegexKey, FBar->Options().RegularExpression);
    AIni.WriteBool(ASection, ScopeKey, FBar->InFocusedColumn());
}

bool TXrWindowFind::HandleKey(const QKeyEvent &AKey)
{
    // The keypad modifier is ignored, so keypad keys count as their plain counterparts.
    const Qt::KeyboardModifiers modifiers = AKey.modifiers() & ~Qt::KeypadModifier;
    if (AKey.key() == Qt::Key_F && modifiers == Qt::ControlModifier) {
        OpenBar();
        return true;
    }
    if (AKey.key() == Qt::Key_G && modifiers == Qt::ControlModifier) {
        OpenGoToTime();
        return true;
    }
    // F3 finds forward and Shift+F3 backward; any other modifier lets the key pass on.
    if (AKey.key() == Qt::Key_F3 && (modifiers == Qt::NoModifier || modifiers == Qt::ShiftModifier)) {
        FindNext(modifiers == Qt::NoModifier);
        return true;
    }
    return false;
}

bool TXrWindowFind::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    // The filter sees every object in the application, so only key presses to widgets of this
    // window are considered.
    if (AEvent->type() != QEvent::KeyPress || !AWatched->isWidgetType())
        return false;
    auto *widget = static_cast<QWidget *>(AWatched);
    if (widget->window() != FParts.Window)
        return false;
    const auto &key = static_cast<const QKeyEvent &>(*AEvent);
    // Escape closes the bar only when pressed inside it; elsewhere HandleKey returns false for it
    // and the key goes on to its widget.
    if (key.key() == Qt::Key_Escape && key.modifiers() == Qt::NoModifier && OwnsWidget(widget)) {
        CloseBar();
        return true;
    }
    // A handled key is consumed, so the focused widget never receives Ctrl+F, Ctrl+G or F3.
    return HandleKey(key);
}
