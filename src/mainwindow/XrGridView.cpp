#include "XrGridView.h"

#include "XrWindowFont.h"

#include "XrGridFilterUi.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

QString NoDataText()
{
    return QStringLiteral("<Нет данных>");
}

TXrGridView::TXrGridView(QWidget *AParent) : TXrRowView(AParent)
{
    SetHorizontalHeader(new TXrGridHeader(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);

    QHeaderView *columns = horizontalHeader();
    columns->setSectionsMovable(true);
    columns->setHighlightSections(false);
    columns->setStretchLastSection(false);
    columns->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(columns, &QWidget::customContextMenuRequested, this, [this](const QPoint &APos) {
        QMenu *menu = CreateColumnChooserMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(horizontalHeader()->mapToGlobal(APos));
    });
}

void TXrGridView::currentChanged(const QModelIndex &ACurrent, const QModelIndex &APrevious)
{
    TXrRowView::currentChanged(ACurrent, APrevious);
    emit FocusedRecordChanged(APrevious, ACurrent);
}

void TXrGridView::setModel(QAbstractItemModel *AModel)
{
    for (const QMetaObject::Connection &connection : std::as_const(FModelConnections))
        disconnect(connection);
    FModelConnections.clear();
    TXrRowView::setModel(AModel);
    if (!AModel)
        return;
    // Connected after the view's and its headers' own handlers: the rows are laid out anew
    // when ModelRearranged runs.
    FModelConnections << connect(AModel, &QAbstractItemModel::layoutAboutToBeChanged, this, [this] {
        const QModelIndex focused = currentIndex();
        FFocusBeforeRearranging = focused.isValid();
        FFocusColumn = focused.isValid() ? focused.column() : std::max(0, horizontalHeader()->logicalIndex(0));
    });
    FModelConnections << connect(AModel, &QAbstractItemModel::layoutChanged, this, &TXrGridView::ModelRearranged);
}

void TXrGridView::ModelRearranged()
{
    // The scroll range must know the new row count before a row is brought into sight.
    executeDelayedItemsLayout();
    const QModelIndex focused = currentIndex();
    if (focused.isValid()) {
        scrollTo(focused);
        return;
    }
    const int rows = model()->rowCount(rootIndex());
    if (rows > 0) {
        // The focused record went (or there was none): the first displayed row takes the focus.
        const QModelIndex first = model()->index(0, FFocusColumn, rootIndex());
        selectionModel()->setCurrentIndex(first, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        scrollTo(first);
    } else if (FFocusBeforeRearranging) {
        // The focus went with the last row; the selection model says nothing of it.
        emit FocusedRecordChanged({}, {});
    }
}

void TXrGridView::SetColumns(std::vector<TXrGridColumn> AColumns)
{
    FColumns = std::move(AColumns);
    for (int i = 0; i < int(FColumns.size()); ++i) {
        const TXrGridColumn &column = FColumns[std::size_t(i)];
        if (column.Width > 0)
            setColumnWidth(i, DesignWidth(column.Width, font()));
        setColumnHidden(i, !column.Visible);
    }
}

namespace {
// Keeps a column chooser open while the user ticks columns: a click (or Enter, Space) on a
// column toggles it and the menu stays; a click elsewhere or Esc closes it as usual.
class TXrStayOpenMenuFilter final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override
    {
        auto *menu = qobject_cast<QMenu *>(AWatched);
        if (!menu)
            return false;
        QAction *action = nullptr;
        if (AEvent->type() == QEvent::MouseButtonRelease) {
            const auto *mouse = static_cast<QMouseEvent *>(AEvent);
            if (mouse->button() == Qt::LeftButton)
                action = menu->actionAt(mouse->position().toPoint());
        } else if (AEvent->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(AEvent)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)
                action = menu->activeAction();
        }
        if (!action || !action->isCheckable() || !action->isEnabled())
            return false;
        action->trigger();
        return true;
    }
};
} // namespace

QMenu *TXrGridView::CreateColumnChooserMenu(QWidget *AParent)
{
    auto *menu = new QMenu(AParent);
    menu->installEventFilter(new TXrStayOpenMenuFilter(menu));
    const QHeaderView *header = horizontalHeader();
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (logical < 0 || logical >= int(FColumns.size()) || !FColumns[std::size_t(logical)].Customizable)
            continue;
        QAction *action = menu->addAction(model()->headerData(logical, Qt::Horizontal).toString());
        action->setCheckable(true);
        action->setChecked(!isColumnHidden(logical));
        action->setData(logical);
        connect(action, &QAction::toggled, this, [this, logical](bool AShown) { setColumnHidden(logical, !AShown); });
    }
    return menu;
}

QColor TXrGridView::GridLineColor() const
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    return QColor::fromRgba(QRgb(style()->styleHint(QStyle::SH_Table_GridLineColor, &option, this)));
}

void TXrGridView::SetMergedCells(TJoinsAbove AJoinsAbove)
{
    FJoinsAbove = std::move(AJoinsAbove);
    viewport()->update();
}

void TXrGridView::scrollContentsBy(int ADx, int ADy)
{
    TXrRowView::scrollContentsBy(ADx, ADy);
    // The rows moved as they were drawn; the one now on top may have to show a run's value.
    if (FJoinsAbove && ADy != 0)
        viewport()->update();
}

void TXrGridView::EraseMergedGridLines(const QRect &ADirty)
{
    const QAbstractItemModel *data = model();
    const int rows = data->rowCount(rootIndex());
    // The rows whose line above lies in the dirty area (the painter clips the rest).
    int first = rowAt(ADirty.top());
    int last = rowAt(ADirty.bottom() + 1);
    if (first < 0)
        return;
    if (last < 0)
        last = rows - 1;
    const QItemSelectionModel *selection = selectionModel();
    const QBrush background = viewport()->palette().brush(viewport()->backgroundRole());
    QPainter painter(viewport());
    for (int row = std::max(first, 1); row <= last; ++row) {
        for (int column = 0; column < data->columnCount(rootIndex()); ++column) {
            if (isColumnHidden(column))
                continue;
            const QModelIndex index = data->index(row, column, rootIndex());
            const QModelIndex above = index.siblingAtRow(row - 1);
            if (!FJoinsAbove(index) || (selection && (selection->isSelected(index) || selection->isSelected(above))))
                continue;
            // The cell's rectangle leaves out the grid lines; the one above it is the line.
            const QRect cell = visualRect(index);
            painter.fillRect(QRect(cell.left(), cell.top() - 1, cell.width(), 1), background);
        }
    }
}

void TXrGridView::paintEvent(QPaintEvent *AEvent)
{
    TXrRowView::paintEvent(AEvent);
    if (FJoinsAbove && showGrid() && model() && model()->rowCount(rootIndex()) > 1)
        EraseMergedGridLines(AEvent->rect());
    if (model() && model()->rowCount() == 0) {
        QPainter painter(viewport());
        painter.setPen(GridLineColor());
        const QRect area(0, 0, viewport()->width(), 3 * RowHeight());
        painter.drawText(area, Qt::AlignCenter, NoDataText());
    }
}
