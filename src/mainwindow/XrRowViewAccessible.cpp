/*
 * Exposes a TXrRowView to assistive technology as a table whose rows are only the rows in sight,
 * preceded by one row of column-header cells. Child index i stands for column i % columns and for
 * row i / columns - 1, where -1 is the header row and the data rows are counted from TopRow. Cell
 * interfaces are made on demand by Cell, registered with QAccessible and kept in FCells under a
 * key of model row and column, so asking twice gives the same object. DropCells deletes them all
 * when the rows in sight move or the model changes, because a kept cell names a model row that may
 * have left the table. The static RowsInSightChanged and CurrentCellFocused pass the view's
 * changes on to listeners, but only once the table interface exists.
 */
#include "XrRowViewAccessible.h"

#include "XrRowView.h"

#include <QHeaderView>
#include <QPointer>
#include <QWindow>

namespace {
// One cell of the rows in sight, or (ARow -1) one section of the column header. A cell
// stands for a model row: the table drops it once other rows come into sight.
class TXrRowViewCell final : public QAccessibleInterface, public QAccessibleTableCellInterface
{
public:
    // FView is a QPointer, so a cell that outlives its view reads as invalid instead of touching a
    // deleted widget.
    TXrRowViewCell(TXrRowView *AView, int ARow, int AColumn) : FView(AView), FRow(ARow), FColumn(AColumn) {}

    // Bounds are checked against the model on every call, because the cell is kept by row number
    // and the model can shrink under it; a header cell (FRow -1) needs only its column in range.
    bool isValid() const override
    {
        const QAbstractItemModel *model = FView ? FView->model() : nullptr;
        return model && FColumn < model->columnCount(FView->rootIndex())
               && (FRow < 0 || FRow < model->rowCount(FView->rootIndex()));
    }
    // Cells are not QObjects; their window is the view's top-level window.
    QObject *object() const override { return nullptr; }
    QWindow *window() const override
    {
        return FView && FView->window() ? FView->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface *parent() const override { return FView ? QAccessible::queryAccessibleInterface(FView) : nullptr; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessible::Role role() const override { return FRow < 0 ? QAccessible::ColumnHeader : QAccessible::Cell; }

    QString text(QAccessible::Text AText) const override
    {
        if (!isValid())
            return {};
        const QAbstractItemModel *model = FView->model();
        // A header cell has only a name, the model's horizontal header caption.
        if (FRow < 0)
            return AText == QAccessible::Name ? model->headerData(FColumn, Qt::Horizontal).toString() : QString();
        const QModelIndex index = Index();
        switch (AText) {
        case QAccessible::Name: {
            const QVariant named = index.data(Qt::AccessibleTextRole);
            // Falls back to the display text when the model gives no accessible text; the
            // description likewise falls back to the tooltip.
            return named.isValid() ? named.toString() : index.data(Qt::DisplayRole).toString();
        }
        case QAccessible::Description: {
            const QVariant described = index.data(Qt::AccessibleDescriptionRole);
            return described.isValid() ? described.toString() : index.data(Qt::ToolTipRole).toString();
        }
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString &) override {}

    QRect rect() const override
    {
        if (!isValid())
            return {};
        // QAccessible wants screen coordinates, so the section's place in the header viewport is
        // mapped to global.
        if (FRow < 0) {
            const QHeaderView *header = FView->horizontalHeader();
            const QRect section(header->sectionViewportPosition(FColumn), 0, header->sectionSize(FColumn),
                                header->height());
            return QRect(header->viewport()->mapToGlobal(section.topLeft()), section.size());
        }
        const QRect cell = FView->visualRect(Index());
        return QRect(FView->viewport()->mapToGlobal(cell.topLeft()), cell.size());
    }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid())
            return state;
        // Set for header cells too, before they return.
        if (FView->isColumnHidden(FColumn))
            state.invisible = true;
        if (FRow < 0)
            return state;
        state.selectable = true;
        state.focusable = true;
        if (FView->selectionMode() == QAbstractItemView::ExtendedSelection
            || FView->selectionMode() == QAbstractItemView::MultiSelection)
            state.multiSelectable = state.extSelectable = true;
        const QModelIndex index = Index();
        state.selected = isSelected();
        state.focused = FView->hasFocus() && FView->currentIndex() == index;
        if (index.flags() & Qt::ItemIsEditable)
            state.editable = true;
        // A cell can be in a row in sight yet off screen, for example when its column is scrolled
        // out horizontally.
        const QRect shown = FView->viewport()->rect();
        if (!shown.intersects(FView->visualRect(index)))
            state.offscreen = true;
        return state;
    }

    void *interface_cast(QAccessible::InterfaceType AType) override
    {
        return AType == QAccessible::TableCellInterface ? static_cast<QAccessibleTableCellInterface *>(this) : nullptr;
    }

    // QAccessibleTableCellInterface
    bool isSelected() const override
    {
        // Header cells and cells of a deleted view are never selected.
        const QItemSelectionModel *selection = FView && FRow >= 0 ? FView->selectionModel() : nullptr;
        return selection && selection->isSelected(Index());
    }
    QList<QAccessibleInterface *> columnHeaderCells() const override
    {
        // The parent is the view's interface, which the factory makes a TXrRowViewAccessible; its
        // first columnCount children are the header cells, so child(FColumn) is this column's
        // header.
        auto *table = static_cast<TXrRowViewAccessible *>(parent());
        if (!table || FRow < 0)
            return {};
        return {table->child(FColumn)};
    }
    QList<QAccessibleInterface *> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return FColumn; }
    // Counted from the top row in sight: with TopRow 100, model row 105 answers 5; header cells
    // answer -1.
    int rowIndex() const override { return FRow < 0 || !FView ? -1 : FRow - FView->TopRow(); }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface *table() const override { return parent(); }

private:
    QModelIndex Index() const { return FView->model()->index(FRow, FColumn, FView->rootIndex()); }

    QPointer<TXrRowView> FView;
    int FRow;
    int FColumn;
};

// Row in the high 32 bits, column in the low; casting through quint32 keeps a negative value from
// sign-extending, so the header key of row -1 differs from every data row's key.
quint64 CellKey(int ARow, int AColumn)
{
    return (quint64(quint32(ARow)) << 32) | quint32(AColumn);
}

QAccessibleInterface *RowViewFactory(const QString &AClassName, QObject *AObject)
{
    // Any other object gets nullptr, leaving it to other factories.
    if (AClassName == QLatin1StringView(TXrRowView::staticMetaObject.className()))
        if (auto *view = qobject_cast<TXrRowView *>(AObject))
            return new TXrRowViewAccessible(view);
    return nullptr;
}
} // namespace

TXrRowViewAccessible::TXrRowViewAccessible(TXrRowView *AView) : QAccessibleWidget(AView, QAccessible::Table)
{
    // Lets RowsInSightChanged skip all work until something has asked for the table.
    AView->FAccessibleMade = true;
}

TXrRowViewAccessible::~TXrRowViewAccessible()
{
    // Cells are owned by QAccessible's registry, not by this object, so they are deleted by id
    // here.
    DropCells();
}

void TXrRowViewAccessible::Install()
{
    // The static is initialised once, so repeated Install calls install the factory only once.
    static const bool installed = [] {
        QAccessible::installFactory(&RowViewFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

void TXrRowViewAccessible::RowsInSightChanged(TXrRowView *AView)
{
    // Nobody has asked for the table: there is nothing to drop and nobody to tell.
    if (!AView->FAccessibleMade)
        return;
    // Cells are dropped before the reset is announced, so listeners that query again get cells for
    // the new rows.
    if (auto *table = dynamic_cast<TXrRowViewAccessible *>(QAccessible::queryAccessibleInterface(AView)))
        table->DropCells();
    QAccessibleTableModelChangeEvent event(AView, QAccessibleTableModelChangeEvent::ModelReset);
    QAccessible::updateAccessibility(&event);
}

void TXrRowViewAccessible::CurrentCellFocused(TXrRowView *AView)
{
    const QModelIndex current = AView->currentIndex();
    auto *table = dynamic_cast<TXrRowViewAccessible *>(QAccessible::queryAccessibleInterface(AView));
    // A current cell outside the rows in sight has no child index, and no focus event is sent.
    const int child = table && current.isValid() ? table->ChildIndex(current.row(), current.column()) : -1;
    if (child < 0)
        return;
    QAccessibleEvent event(AView, QAccessible::Focus);
    event.setChild(child);
    QAccessible::updateAccessibility(&event);
}

TXrRowView *TXrRowViewAccessible::View() const
{
    return static_cast<TXrRowView *>(widget());
}

void *TXrRowViewAccessible::interface_cast(QAccessible::InterfaceType AType)
{
    if (AType == QAccessible::TableInterface)
        return static_cast<QAccessibleTableInterface *>(this);
    return QAccessibleWidget::interface_cast(AType);
}

int TXrRowViewAccessible::columnCount() const
{
    const QAbstractItemModel *model = View()->model();
    return model ? model->columnCount(View()->rootIndex()) : 0;
}

int TXrRowViewAccessible::rowCount() const
{
    return View()->RowsInSight();
}

int TXrRowViewAccessible::childCount() const
{
    // One extra row for the header: 20 rows in sight and 5 columns give 105 children, 0 to 4 being
    // the header.
    return (rowCount() + 1) * columnCount();
}

int TXrRowViewAccessible::ChildIndex(int ARow, int AColumn) const
{
    const int columns = columnCount();
    // With TopRow 100 and 5 columns, model row 102 column 3 gives inSight 2 and child (2 + 1) * 5
    // + 3 = 18.
    const int inSight = ARow - View()->TopRow();
    if (AColumn < 0 || AColumn >= columns || inSight < 0 || inSight >= rowCount())
        return -1;
    return (inSight + 1) * columns + AColumn;
}

QAccessibleInterface *TXrRowViewAccessible::Cell(int ARow, int AColumn) const
{
    // A cell already made is returned by its registered id, so a screen reader sees one object per
    // cell until DropCells.
    const quint64 key = CellKey(ARow, AColumn);
    if (const auto found = FCells.constFind(key); found != FCells.cend())
        return QAccessible::accessibleInterface(*found);
    auto *cell = new TXrRowViewCell(View(), ARow, AColumn);
    FCells.insert(key, QAccessible::registerAccessibleInterface(cell));
    return cell;
}

void TXrRowViewAccessible::DropCells()
{
    for (const QAccessible::Id id : std::as_const(FCells))
        QAccessible::deleteAccessibleInterface(id);
    FCells.clear();
}

QAccessibleInterface *TXrRowViewAccessible::child(int AIndex) const
{
    const int columns = columnCount();
    if (AIndex < 0 || columns == 0 || AIndex >= childCount())
        return nullptr;
    // With 5 columns, index 3 gives row -1, the header of column 3; index 7 gives TopRow's row,
    // column 2.
    const int row = AIndex / columns - 1;
    return Cell(row < 0 ? -1 : View()->TopRow() + row, AIndex % columns);
}

int TXrRowViewAccessible::indexOfChild(const QAccessibleInterface *AChild) const
{
    // tableCellInterface is not const, hence the cast; a header cell's child index is its column,
    // since the header row comes first.
    const auto *cell = AChild ? const_cast<QAccessibleInterface *>(AChild)->tableCellInterface() : nullptr;
    if (!cell)
        return -1;
    if (AChild->role() == QAccessible::ColumnHeader)
        return cell->columnIndex();
    const int row = cell->rowIndex();
    // rowIndex is already relative to TopRow, so a cell whose row has scrolled out answers -1.
    return row < 0 || row >= rowCount() ? -1 : (row + 1) * columnCount() + cell->columnIndex();
}

QAccessibleInterface *TXrRowViewAccessible::childAt(int AX, int AY) const
{
    // The point is global; a data cell is tried first, then a header section.
    const QPoint inViewport = View()->viewport()->mapFromGlobal(QPoint(AX, AY));
    const QModelIndex index = View()->indexAt(inViewport);
    if (index.isValid())
        return Cell(index.row(), index.column());
    const QHeaderView *header = View()->horizontalHeader();
    const QPoint inHeader = header->viewport()->mapFromGlobal(QPoint(AX, AY));
    if (header->viewport()->rect().contains(inHeader)) {
        const int column = header->logicalIndexAt(inHeader.x());
        if (column >= 0)
            return Cell(-1, column);
    }
    return nullptr;
}

QAccessibleInterface *TXrRowViewAccessible::focusChild() const
{
    const QModelIndex current = View()->currentIndex();
    if (!current.isValid() || ChildIndex(current.row(), current.column()) < 0)
        return nullptr;
    return Cell(current.row(), current.column());
}

QAccessibleInterface *TXrRowViewAccessible::cellAt(int ARow, int AColumn) const
{
    if (ARow < 0 || ARow >= rowCount() || AColumn < 0 || AColumn >= columnCount())
        return nullptr;
    return Cell(View()->TopRow() + ARow, AColumn);
}

QString TXrRowViewAccessible::columnDescription(int AColumn) const
{
    const QAbstractItemModel *model = View()->model();
    return model ? model->headerData(AColumn, Qt::Horizontal).toString() : QString();
}

QString TXrRowViewAccessible::rowDescription(int ARow) const
{
    // The row's number in the whole view, as a row header would show it.
    return ARow >= 0 && ARow < rowCount() ? QString::number(View()->TopRow() + ARow + 1) : QString();
}

bool TXrRowViewAccessible::isRowSelected(int ARow) const
{
    const QItemSelectionModel *selection = View()->selectionModel();
    // ARow is relative to the rows in sight and is turned into a model row before asking the
    // selection.
    return selection && ARow >= 0 && ARow < rowCount()
           && selection->isRowSelected(View()->TopRow() + ARow, View()->rootIndex());
}

QList<int> TXrRowViewAccessible::selectedRows() const
{
    QList<int> rows;
    // Only rows in sight are looked at; selected rows out of sight are not listed.
    for (int row = 0; row < rowCount(); ++row)
        if (isRowSelected(row))
            rows << row;
    return rows;
}

int TXrRowViewAccessible::selectedRowCount() const
{
    return int(selectedRows().size());
}

QList<QAccessibleInterface *> TXrRowViewAccessible::selectedCells() const
{
    QList<QAccessibleInterface *> cells;
    const QItemSelectionModel *selection = View()->selectionModel();
    if (!selection)
        return cells;
    const QAbstractItemModel *model = View()->model();
    for (int row = 0; row < rowCount(); ++row)
        for (int column = 0; column < columnCount(); ++column)
            if (selection->isSelected(model->index(View()->TopRow() + row, column, View()->rootIndex())))
                cells << Cell(View()->TopRow() + row, column);
    return cells;
}

int TXrRowViewAccessible::selectedCellCount() const
{
    return int(selectedCells().size());
}

bool TXrRowViewAccessible::selectRow(int ARow)
{
    QItemSelectionModel *selection = View()->selectionModel();
    // SingleSelection replaces the selection, the other modes add to it; the Rows flag widens
    // column 0's index to the whole row.
    if (!selection || ARow < 0 || ARow >= rowCount() || View()->selectionMode() == QAbstractItemView::NoSelection)
        return false;
    const QModelIndex index = View()->model()->index(View()->TopRow() + ARow, 0, View()->rootIndex());
    const bool single = View()->selectionMode() == QAbstractItemView::SingleSelection;
    selection->select(index, (single ? QItemSelectionModel::ClearAndSelect : QItemSelectionModel::Select)
                                 | QItemSelectionModel::Rows);
    return true;
}

bool TXrRowViewAccessible::unselectRow(int ARow)
{
    QItemSelectionModel *selection = View()->selectionModel();
    if (!selection || ARow < 0 || ARow >= rowCount())
        return false;
    // Unlike selectRow, this also runs under NoSelection.
    const QModelIndex index = View()->model()->index(View()->TopRow() + ARow, 0, View()->rootIndex());
    selection->select(index, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    return true;
}

void TXrRowViewAccessible::modelChange(QAccessibleTableModelChangeEvent *)
{
    // Whatever changed, the cells stood for rows that may have moved: new ones are made when asked.
    DropCells();
}
