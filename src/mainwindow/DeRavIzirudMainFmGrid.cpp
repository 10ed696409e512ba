// The grids' own behaviour: the record count, bookmarks, the visualizer of a record, the
// filter panel, filter drop-downs and sorting of both views.

#include "DeRavIzirudMainFm.h"

#include "DeRavIzirudInterfaces.h"
#include "ExceptionFm.h"
#include "XrAppLogColumns.h"
#include "XrAppLogModel.h"
#include "XrGridFilterUi.h"
#include "XrGridView.h"
#include "XrReplLogModel.h"
#include "XrReplValues.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
// Hands the key presses of one window's widgets to a handler before the widgets see them.
class TXrShortCutFilter final : public QObject
{
public:
    TXrShortCutFilter(QWidget *AWindow, std::function<bool(const QKeyEvent &)> AHandler)
        : QObject(AWindow), FWindow(AWindow), FHandler(std::move(AHandler))
    {
        qApp->installEventFilter(this);
    }
    ~TXrShortCutFilter() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override
    {
        if (AEvent->type() != QEvent::KeyPress || !AWatched->isWidgetType()
            || static_cast<QWidget *>(AWatched)->window() != FWindow)
            return false;
        bool used = false;
        RunGuarded(FWindow, [&] { used = FHandler(static_cast<const QKeyEvent &>(*AEvent)); });
        return used;
    }

private:
    QWidget *FWindow;
    std::function<bool(const QKeyEvent &)> FHandler;
};
} // namespace

void TDeRavIzirudMainForm::SetUpGrid()
{
    // The filter panel lies under the grid and shows the filter of the view shown.
    FilterPanel = new TXrFilterPanel(Log->parentWidget());
    if (auto *layout = qobject_cast<QBoxLayout *>(Log->parentWidget()->layout()))
        layout->insertWidget(layout->indexOf(Log) + 1, FilterPanel);
    const auto bindFilterPanel = [this] {
        if (ActiveView() == ReplLogTableView)
            FilterPanel->SetModel(FReplLogModel.get(), [](int AColumn) { return ReplColumnCaption(AColumn); });
        else
            FilterPanel->SetModel(FAppLogModel.get(),
                                  [](int AColumn) { return QString::fromUtf16(AppLogColumnInfo(AColumn).Caption); });
    };
    bindFilterPanel();
    connect(Log, &QStackedWidget::currentChanged, this, Guarded(this, [this, bindFilterPanel] {
                bindFilterPanel();
                UpdateRecordCountInfo();
            }));

    AttachGridFiltering(LogTableView);
    AttachGridFiltering(ReplLogTableView);
    LogTableView->setItemDelegate(new TXrGridDelegate(
        [this](QStyleOptionViewItem &AOption, const QModelIndex &AIndex) { LogTableViewCustomDrawCell(AOption, AIndex); },
        LogTableView));
    connect(FAppLogModel.get(), &TXrGridModel::FilterChanged, this,
            Guarded(this, [this] { LogTableViewDataControllerFilterChanged(); }));
    // The replication view's count follows its filter too.
    connect(FReplLogModel.get(), &TXrGridModel::FilterChanged, this, Guarded(this, [this] { UpdateRecordCountInfo(); }));
    // A malformed memory report raises its error here, in the middle of the view's own
    // handling of the click.
    connect(LogTableView, &QAbstractItemView::doubleClicked, this, Guarded(this, [this] { LogTableViewDblClick(); }));
    new TXrShortCutFilter(this, [this](const QKeyEvent &AKey) { return FormShortCut(AKey); });
    SetUpReplView();
}

void TDeRavIzirudMainForm::UpdateRecordCountInfo()
{
    const TXrGridModel *model = ActiveView() == LogTableView ? static_cast<const TXrGridModel *>(FAppLogModel.get())
                                                             : static_cast<const TXrGridModel *>(FReplLogModel.get());
    const qsizetype total = model->RecordCount();
    if (model->IsFiltered())
        StatusBarPanel0->setText(QStringLiteral("Записей: %1, с учетом фильтра: %2").arg(total).arg(model->DisplayedCount()));
    else
        StatusBarPanel0->setText(QStringLiteral("Записей: %1").arg(total));
}

void TDeRavIzirudMainForm::LogTableViewDataControllerFilterChanged()
{
    UpdateRecordCountInfo();
}

void TDeRavIzirudMainForm::LogTableViewCustomDrawCell(QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const
{
    if (FAppLogModel->rowCount() == 0)
        return;
    if (AIndex.siblingAtColumn(BookmarkColumn).data(Qt::CheckStateRole).toInt() == Qt::Checked)
        AOption.font.setBold(true);
}

bool TDeRavIzirudMainForm::FormShortCut(const QKeyEvent &AKey)
{
    if (AKey.key() != Qt::Key_B || (AKey.modifiers() & ~Qt::KeypadModifier) != Qt::ControlModifier)
        return false;
    // The top-most selected row of the application log view, whichever view is shown.
    int top = -1;
    for (const QItemSelectionRange &range : LogTableView->selectionModel()->selection())
        if (top < 0 || range.top() < top)
            top = range.top();
    if (top >= 0) {
        const QModelIndex bookmark = FAppLogModel->index(top, BookmarkColumn);
        const bool marked = bookmark.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        FAppLogModel->setData(bookmark, marked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    }
    return true;
}

std::shared_ptr<IVisualizer> TDeRavIzirudMainForm::GetVisualizer()
{
    const QModelIndex current = LogTableView->currentIndex();
    if (!current.isValid())
        return nullptr;
    // The windows it opens are this window's: they go when it goes.
    return ::GetVisualizer(current.siblingAtColumn(ExceptionColumn).data(Qt::EditRole).toString(), this);
}

void TDeRavIzirudMainForm::LogTableViewDblClick()
{
    const std::shared_ptr<IVisualizer> visualizer = GetVisualizer();
    if (!visualizer)
        return;
    visualizer->Show(LogTableView->currentIndex().siblingAtColumn(InfoColumn).data(Qt::EditRole).toString());
}
