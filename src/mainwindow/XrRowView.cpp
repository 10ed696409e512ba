/*
 * An item view that shows a model's root rows as a grid of equal-height rows. Its columns are laid
 * out by a horizontal QHeaderView it owns, and a TIndicator strip sits on its left. The vertical
 * scroll bar counts rows, not pixels: its value is the top row in sight, and every ordinate is
 * derived from it as (row - TopRow) * FRowHeight. updateGeometries places the header and the strip
 * around the viewport and sets both scroll ranges, and paintEvent draws only the rows and columns
 * of the dirty area. Changes of layout, scrolling and focus are reported to TXrRowViewAccessible.
 */
#include "XrRowView.h"

#include "XrRowViewAccessible.h"

#include <QAccessible>
#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionHeader>

#include <algorithm>
#include <limits>

namespace {
// The ordinate of a row that may lie far out of sight, kept inside what a QRect holds.
int ClampedOrdinate(qint64 AValue)
{
    // A quarter of the int range leaves room to add a row height or column widths to an ordinate
    // without overflow. For example, row 100000000 at 20 pixels (2e9) is cut to 536870911.
    constexpr qint64 limit = std::numeric_limits<int>::max() / 4;
    return int(std::clamp<qint64>(AValue, -limit, limit));
}

// Rounds towards minus infinity, for ordinates above the viewport.
qint64 FloorDiv(qint64 A, qint64 B)
{
    // C++ division truncates towards zero, but here -1/20 gives -1 and -21/20 gives -2. A point
    // just above the viewport therefore falls in the row above the top row.
    return A >= 0 ? A / B : -((-A + B - 1) / B);
}
} // namespace

// The strip left of the rows: a header-like section beside every row in sight, an arrow at
// the current row, and an empty corner beside the column header. A press on a section acts
// as a press on that row.
class TXrRowView::TIndicator final : public QWidget
{
public:
    explicit TIndicator(TXrRowView *AView) : QWidget(AView), FView(AView) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // The corner beside the column header, left out when the header is hidden.
        const int headerHeight = FView->horizontalHeader()->isHidden() ? 0 : FView->horizontalHeader()->height();
        QStyleOptionHeader section;
        section.initFrom(this);
        section.state |= QStyle::State_Raised;
        section.orientation = Qt::Vertical;
        section.position = QStyleOptionHeader::Middle;
        if (headerHeight > 0) {
            section.rect = QRect(0, 0, width(), headerHeight);
            style()->drawControl(QStyle::CE_HeaderSection, &section, &painter, this);
        }
        const QAbstractItemModel *model = FView->model();
        if (!model)
            return;
        const int rows = model->rowCount(FView->rootIndex());
        const int top = FView->TopRow();
        const int height = FView->RowHeight();
        // -1 when no index is current, so no row gets the arrow.
        const int current = FView->currentIndex().isValid() ? FView->currentIndex().row() : -1;
        painter.setClipRect(QRect(0, headerHeight, width(), this->height() - headerHeight));
        // One section per row from the top row down, stopping at the model's last row or at the
        // strip's bottom edge.
        for (int row = top, y = headerHeight; row < rows && y < this->height(); ++row, y += height) {
            section.rect = QRect(0, y, width(), height);
            style()->drawControl(QStyle::CE_HeaderSection, &section, &painter, this);
            if (row == current) {
                QStyleOption arrow;
                arrow.initFrom(this);
                // A 9-pixel-high arrow, centred vertically in the row.
                arrow.rect = QRect(1, y + (height - 9) / 2, width() - 3, 9);
                style()->drawPrimitive(QStyle::PE_IndicatorArrowRight, &arrow, &painter, this);
            }
        }
    }

    void mousePressEvent(QMouseEvent *AEvent) override { Forward(AEvent); }
    void mouseMoveEvent(QMouseEvent *AEvent) override { Forward(AEvent); }
    void mouseReleaseEvent(QMouseEvent *AEvent) override { Forward(AEvent); }
    // A double click is accepted and not passed on, so it never reaches the cells.
    void mouseDoubleClickEvent(QMouseEvent *AEvent) override { AEvent->accept(); }

private:
    // The same press on the row's first cell in sight.
    void Forward(QMouseEvent *AEvent)
    {
        QWidget *viewport = FView->viewport();
        // x is 0, the viewport's left edge. y is moved from the strip's coordinates to the
        // viewport's by the difference of their tops, so the press lands on the same row.
        const QPoint atRow(0, AEvent->position().toPoint().y() - (viewport->geometry().top() - geometry().top()));
        QMouseEvent event(AEvent->type(), atRow, viewport->mapToGlobal(atRow), AEvent->button(), AEvent->buttons(),
                          AEvent->modifiers());
        QCoreApplication::sendEvent(viewport, &event);
        AEvent->accept();
    }

    TXrRowView *FView;
};

TXrRowView::TXrRowView(QWidget *AParent) : QAbstractItemView(AParent)
{
    TXrRowViewAccessible::Install();
    // Font height plus 4 pixels; changeEvent applies the same rule when the font changes.
    FRowHeight = fontMetrics().height() + 4;
    FIndicator = new TIndicator(this);
    SetHorizontalHeader(new QHeaderView(Qt::Horizontal, this));
    setSelectionBehavior(SelectRows);
    // The vertical scroll bar counts rows, so one step is one row. The horizontal one counts
    // pixels.
    verticalScrollBar()->setSingleStep(1);
    horizontalScrollBar()->setSingleStep(20);
}

TXrRowView::~TXrRowView()
{
    // The header outlives this part of the object (QWidget deletes its children later) and
    // still signals while it is hidden and destroyed: nothing of it may reach this view then.
    if (FHeader)
        FHeader->disconnect(this);
}

void TXrRowView::SetHorizontalHeader(QHeaderView *AHeader)
{
    // A null header or the current one is ignored. The previous header is deleted, and the new one
    // is reparented to the view.
    if (!AHeader || AHeader == FHeader)
        return;
    delete FHeader;
    FHeader = AHeader;
    FHeader->setParent(this);
    if (model())
        FHeader->setModel(model());
    ConnectHeader();
    FHeader->show();
    updateGeometries();
}

void TXrRowView::ConnectHeader()
{
    // Any change of the header's sections or geometry recomputes the scroll ranges and repaints
    // the cells.
    const auto relayout = [this] {
        updateGeometries();
        viewport()->update();
    };
    connect(FHeader, &QHeaderView::sectionResized, this, relayout);
    connect(FHeader, &QHeaderView::sectionMoved, this, relayout);
    connect(FHeader, &QHeaderView::sectionCountChanged, this, relayout);
    connect(FHeader, &QHeaderView::geometriesChanged, this, relayout);
    connect(FHeader, &QHeaderView::sectionHandleDoubleClicked, this, &TXrRowView::resizeColumnToContents);
}

void TXrRowView::setModel(QAbstractItemModel *AModel)
{
    // Connections to the previous model are dropped first, so its later removals cannot reach this
    // view.
    for (const QMetaObject::Connection &connection : std::as_const(FModelConnections))
        disconnect(connection);
    FModelConnections.clear();
    QAbstractItemView::setModel(AModel);
    FHeader->setModel(AModel);
    if (AModel) {
        // After removals the scroll range may shrink and the rows in sight change. Layout, cells,
        // strip and accessible rows are refreshed.
        FModelConnections << connect(AModel, &QAbstractItemModel::rowsRemoved, this, [this] {
            updateGeometries();
            viewport()->update();
            FIndicator->update();
            TXrRowViewAccessible::RowsInSightChanged(this);
        });
    }
    updateGeometries();
}

void TXrRowView::SetRowHeight(int AHeight)
{
    // At least 1, since PageRows, rowAt, setSelection and paintEvent divide by the row height.
    AHeight = std::max(AHeight, 1);
    if (AHeight == FRowHeight)
        return;
    FRowHeight = AHeight;
    updateGeometries();
    viewport()->update();
    FIndicator->update();
}

void TXrRowView::setShowGrid(bool AShow)
{
    FShowGrid = AShow;
    viewport()->update();
}

int TXrRowView::TopRow() const
{
    // The scroll bar's value is a row number, not a pixel offset.
    return verticalScrollBar()->value();
}

int TXrRowView::PageRows() const
{
    // Whole rows that fit, at least 1. A 100-pixel viewport with 20-pixel rows gives 5; a 10-pixel
    // one gives 1.
    return std::max(1, viewport()->height() / FRowHeight);
}

int TXrRowView::RowsInSight() const
{
    if (!model())
        return 0;
    const int rows = model()->rowCount(rootIndex()) - TopRow();
    // A partly shown bottom row counts. 105 pixels with 20-pixel rows gives 6, cut to the rows
    // left from the top row on, e.g. 3.
    return std::clamp((viewport()->height() + FRowHeight - 1) / FRowHeight, 0, std::max(rows, 0));
}

int TXrRowView::rowAt(int AY) const
{
    if (!model() || AY < 0)
        return -1;
    // Computed in 64 bits. A y below the last row gives -1, like a negative y.
    const qint64 row = qint64(TopRow()) + AY / FRowHeight;
    return row < model()->rowCount(rootIndex()) ? int(row) : -1;
}

int TXrRowView::columnAt(int AX) const
{
    return FHeader->logicalIndexAt(AX);
}

int TXrRowView::rowViewportPosition(int ARow) const
{
    return ClampedOrdinate((qint64(ARow) - TopRow()) * FRowHeight);
}

int TXrRowView::columnViewportPosition(int AColumn) const
{
    return FHeader->sectionViewportPosition(AColumn);
}

int TXrRowView::columnWidth(int AColumn) const
{
    return FHeader->sectionSize(AColumn);
}

void TXrRowView::setColumnWidth(int AColumn, int AWidth)
{
    FHeader->resizeSection(AColumn, AWidth);
}

bool TXrRowView::isColumnHidden(int AColumn) const
{
    return FHeader->isSectionHidden(AColumn);
}

void TXrRowView::setColumnHidden(int AColumn, bool AHide)
{
    if (AColumn < 0 || AColumn >= FHeader->count())
        return;
    FHeader->setSectionHidden(AColumn, AHide);
}

int TXrRowView::sizeHintForColumn(int AColumn) const
{
    // The rows in sight only: the rows out of sight may be millions.
    if (!model() || isColumnHidden(AColumn))
        return -1;
    int width = 0;
    const int top = TopRow();
    // Bounded by RowsInSight, which already stops at the model's last row.
    for (int row = top; row < top + RowsInSight(); ++row) {
        const QModelIndex index = model()->index(row, AColumn, rootIndex());
        QStyleOptionViewItem option = CellOption(index);
        width = std::max(width, itemDelegateForIndex(index)->sizeHint(option, index).width());
    }
    // One pixel more, for the grid line that visualRect takes off the cell.
    return width + (FShowGrid ? 1 : 0);
}

void TXrRowView::resizeColumnToContents(int AColumn)
{
    // Never narrower than the header caption needs. When neither hint is positive, the width stays
    // as it is.
    const int width = std::max(sizeHintForColumn(AColumn), FHeader->sectionSizeHint(AColumn));
    if (width > 0)
        setColumnWidth(AColumn, width);
}

QRect TXrRowView::visualRect(const QModelIndex &AIndex) const
{
    // Indexes of another model or parent, or in a hidden column, have no rectangle.
    if (!AIndex.isValid() || AIndex.model() != model() || AIndex.parent() != rootIndex() || isColumnHidden(AIndex.column()))
        return {};
    // With the grid shown, the cell is one pixel narrower and lower, so the grid lines right of it
    // and below it lie outside the cell.
    const int grid = FShowGrid ? 1 : 0;
    return QRect(columnViewportPosition(AIndex.column()), rowViewportPosition(AIndex.row()),
                 columnWidth(AIndex.column()) - grid, FRowHeight - grid);
}

QModelIndex TXrRowView::indexAt(const QPoint &APoint) const
{
    const int row = rowAt(APoint.y());
    const int column = columnAt(APoint.x());
    if (row < 0 || column < 0)
        return {};
    return model()->index(row, column, rootIndex());
}

void TXrRowView::scrollTo(const QModelIndex &AIndex, ScrollHint AHint)
{
    if (!AIndex.isValid() || AIndex.model() != model())
        return;
    updateGeometries(); // the range must know the rows there are now
    const int row = AIndex.row();
    const int page = PageRows();
    int top = TopRow();
    // With a page of 10 rows, top row 0 and row 15, EnsureVisible sets the top to 6, making row 15
    // the last row in sight. A top outside the range is clamped by the scroll bar.
    switch (AHint) {
    case EnsureVisible:
        if (row < top)
            top = row;
        else if (row >= top + page)
            top = row - page + 1;
        break;
    case PositionAtTop:
        top = row;
        break;
    case PositionAtBottom:
        top = row - page + 1;
        break;
    case PositionAtCenter:
        top = row - page / 2;
        break;
    }
    verticalScrollBar()->setValue(top);

    // A hidden column has no position to scroll to, so only the row is brought into sight.
    if (isColumnHidden(AIndex.column()))
        return;
    const int left = FHeader->sectionPosition(AIndex.column());
    const int right = left + FHeader->sectionSize(AIndex.column());
    const int width = viewport()->width();
    int offset = horizontalScrollBar()->value();
    // The offset is in pixels. A column wider than the viewport is aligned by its left edge.
    if (left < offset)
        offset = left;
    else if (right > offset + width)
        offset = std::min(left, right - width);
    horizontalScrollBar()->setValue(offset);
}

void TXrRowView::reset()
{
    QAbstractItemView::reset();
    // The rows in sight can change wholesale after a reset, so the strip and the accessible rows
    // are refreshed as well.
    updateGeometries();
    viewport()->update();
    FIndicator->update();
    TXrRowViewAccessible::RowsInSightChanged(this);
}

void TXrRowView::doItemsLayout()
{
    QAbstractItemView::doItemsLayout();
    // The strip and the accessible rows follow every relayout.
    FIndicator->update();
    TXrRowViewAccessible::RowsInSightChanged(this);
}

void TXrRowView::initViewItemOption(QStyleOptionViewItem *AOption) const
{
    QAbstractItemView::initViewItemOption(AOption);
    // A selected cell is highlighted whole, as in a table.
    AOption->showDecorationSelected = true;
}

int TXrRowView::FirstVisibleColumn() const
{
    // Searched in visual order, giving the leftmost shown column as the user arranged them. -1
    // when every column is hidden.
    for (int visual = 0; visual < FHeader->count(); ++visual) {
        const int logical = FHeader->logicalIndex(visual);
        if (!FHeader->isSectionHidden(logical))
            return logical;
    }
    return -1;
}

int TXrRowView::NextVisibleColumn(int ALogical, int AStep) const
{
    // Steps AStep visual positions at a time. When no shown column lies that way the result is
    // ALogical, so Left at the leftmost column does not move.
    for (int visual = FHeader->visualIndex(ALogical) + AStep; visual >= 0 && visual < FHeader->count(); visual += AStep) {
        const int logical = FHeader->logicalIndex(visual);
        if (!FHeader->isSectionHidden(logical))
            return logical;
    }
    return ALogical;
}

QModelIndex TXrRowView::moveCursor(CursorAction ACursorAction, Qt::KeyboardModifiers)
{
    const QAbstractItemModel *data = model();
    const int rows = data ? data->rowCount(rootIndex()) : 0;
    // With no rows, or no shown column, there is nowhere to move.
    int column = FirstVisibleColumn();
    if (rows == 0 || column < 0)
        return {};
    const QModelIndex current = currentIndex();
    // Without a current cell, any move starts at row 0 in the first shown column.
    if (!current.isValid())
        return data->index(0, column, rootIndex());
    // A current cell in a hidden column moves to the first shown column.
    if (!isColumnHidden(current.column()))
        column = current.column();
    // 64 bits, so a row plus a page cannot overflow before the clamp.
    qint64 row = current.row();
    switch (ACursorAction) {
    case MoveUp:
    case MovePrevious:
        --row;
        break;
    case MoveDown:
    case MoveNext:
        ++row;
        break;
    case MovePageUp:
        row -= PageRows();
        break;
    case MovePageDown:
        row += PageRows();
        break;
    case MoveHome:
        row = 0;
        break;
    case MoveEnd:
        row = rows - 1;
        break;
    case MoveLeft:
        column = NextVisibleColumn(column, -1);
        break;
    case MoveRight:
        column = NextVisibleColumn(column, 1);
        break;
    }
    // The row is clamped to the model. PageDown at row 95 of 100 with a page of 10 gives 105,
    // clamped to 99. Left and Right keep the row.
    return data->index(int(std::clamp<qint64>(row, 0, rows - 1)), column, rootIndex());
}

int TXrRowView::horizontalOffset() const
{
    return horizontalScrollBar()->value();
}

int TXrRowView::verticalOffset() const
{
    // The pixel offset is derived from the top row and clamped like rowViewportPosition.
    return ClampedOrdinate(qint64(TopRow()) * FRowHeight);
}

bool TXrRowView::isIndexHidden(const QModelIndex &AIndex) const
{
    return isColumnHidden(AIndex.column());
}

QList<int> TXrRowView::ColumnsBetween(int ALeft, int ARight) const
{
    QList<int> columns;
    const int count = FHeader->count();
    int first = FHeader->visualIndexAt(ALeft);
    int last = FHeader->visualIndexAt(ARight);
    // A left edge outside every section starts at the first column if it lies left of them all;
    // otherwise it starts past the last one, which yields no columns.
    if (first < 0)
        first = ALeft < FHeader->sectionViewportPosition(FHeader->logicalIndex(0)) ? 0 : count;
    // A right edge past the last section runs to the last column.
    if (last < 0)
        last = count - 1;
    for (int visual = first; visual <= last; ++visual) {
        const int logical = FHeader->logicalIndex(visual);
        // Logical indexes are collected in visual order, with hidden ones left out.
        if (logical >= 0 && !FHeader->isSectionHidden(logical))
            columns << logical;
    }
    return columns;
}

void TXrRowView::setSelection(const QRect &ARect, QItemSelectionModel::SelectionFlags AFlags)
{
    QItemSelectionModel *selection = selectionModel();
    const QAbstractItemModel *data = model();
    const int rows = data ? data->rowCount(rootIndex()) : 0;
    if (!selection || rows == 0)
        return;
    const QRect area = ARect.normalized();
    const auto rowOf = [&](int AY) {
        // Ordinates become rows with flooring, then are clamped to the model. A band dragged past
        // either end still selects up to the first or the last row.
        return int(std::clamp<qint64>(TopRow() + FloorDiv(AY, FRowHeight), 0, rows - 1));
    };
    const int top = rowOf(area.top());
    const int bottom = rowOf(area.bottom());
    QItemSelection chosen;
    if (selectionBehavior() == SelectRows) {
        const int last = data->columnCount(rootIndex()) - 1;
        if (last < 0)
            return;
        // Whole rows: from column 0 to the last column, shown or not, with the Rows flag added.
        chosen.select(data->index(top, 0, rootIndex()), data->index(bottom, last, rootIndex()));
        selection->select(chosen, AFlags | QItemSelectionModel::Rows);
        return;
    }
    // Otherwise, each shown column the band crosses is selected from the top row to the bottom
    // row.
    for (int column : ColumnsBetween(area.left(), area.right()))
        chosen.select(data->index(top, column, rootIndex()), data->index(bottom, column, rootIndex()));
    selection->select(chosen, AFlags);
}

QRegion TXrRowView::visualRegionForSelection(const QItemSelection &ASelection) const
{
    QRegion region;
    const int top = TopRow();
    const int end = top + RowsInSight();
    for (const QItemSelectionRange &range : ASelection) {
        // Ranges under another parent are skipped.
        if (!range.isValid() || range.parent() != rootIndex())
            continue;
        const int first = std::max(range.top(), top);
        // Cut to the rows in sight, and always full width. A selection of rows 5 to 40 with rows
        // 10 to 29 in sight gives one strip covering rows 10 to 29.
        const int last = std::min(range.bottom(), end - 1);
        if (first > last)
            continue;
        region += QRect(0, rowViewportPosition(first), viewport()->width(), (last - first + 1) * FRowHeight);
    }
    return region;
}

QStyleOptionViewItem TXrRowView::CellOption(const QModelIndex &AIndex) const
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    // Builds the base option anew on every call. paintEvent uses the other overload with a base it
    // makes once.
    return CellOption(AIndex, option, currentIndex(), hasFocus() || viewport()->hasFocus());
}

QStyleOptionViewItem TXrRowView::CellOption(const QModelIndex &AIndex, const QStyleOptionViewItem &ABase,
                                            const QModelIndex &ACurrent, bool AFocused) const
{
    QStyleOptionViewItem option = ABase;
    if (const QItemSelectionModel *selection = selectionModel(); selection && selection->isSelected(AIndex))
        option.state |= QStyle::State_Selected;
    // The item's own enablement applies only while the view itself is enabled. A disabled item
    // switches the palette to its disabled colours.
    if (option.state & QStyle::State_Enabled) {
        if (!(AIndex.flags() & Qt::ItemIsEnabled)) {
            option.state &= ~QStyle::State_Enabled;
            option.palette.setCurrentColorGroup(QPalette::Disabled);
        } else {
            option.palette.setCurrentColorGroup(QPalette::Normal);
        }
    }
    // The focus frame goes only on the current cell, and only while the view or its viewport has
    // focus.
    if (AFocused && AIndex == ACurrent)
        option.state |= QStyle::State_HasFocus;
    option.rect = visualRect(AIndex);
    return option;
}

void TXrRowView::PaintCell(QPainter &APainter, QStyleOptionViewItem AOption, const QModelIndex &AIndex) const
{
    // The row's panel is drawn first, then the delegate draws the cell over it. The option is a
    // copy, so neither call changes the caller's.
    style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &AOption, &APainter, this);
    itemDelegateForIndex(AIndex)->paint(&APainter, AOption, AIndex);
}

void TXrRowView::paintEvent(QPaintEvent *AEvent)
{
    const QAbstractItemModel *data = model();
    const int rows = data ? data->rowCount(rootIndex()) : 0;
    const QRect dirty = AEvent->rect();
    if (rows == 0 || dirty.isEmpty())
        return;
    const int top = TopRow();
    // Dirty ordinates become rows. With top row 50, 20-pixel rows and a dirty band from y 30 to
    // 79, rows 51 to 53 are painted. last is cut to the model's last row.
    const int first = top + std::max(dirty.top(), 0) / FRowHeight;
    const int last = std::min<qint64>(qint64(top) + std::max(dirty.bottom(), 0) / FRowHeight, rows - 1);
    if (first > last)
        return;
    const QList<int> columns = ColumnsBetween(dirty.left(), dirty.right());
    QPainter painter(viewport());
    // What all cells share is made once; each cell adds its own state.
    QStyleOptionViewItem base;
    initViewItemOption(&base);
    const QModelIndex current = currentIndex();
    const bool focused = hasFocus() || viewport()->hasFocus();
    for (int row = first; row <= last; ++row)
        for (int column : columns) {
            const QModelIndex index = data->index(row, column, rootIndex());
            PaintCell(painter, CellOption(index, base, current, focused), index);
        }
    if (!FShowGrid || columns.isEmpty())
        return;
    // A line under every row and right of every column, as far as the rows and columns go.
    painter.setPen(QColor::fromRgba(QRgb(style()->styleHint(QStyle::SH_Table_GridLineColor, &base, this))));
    // The lines span only the painted rows and columns. Each lies on the last pixel of a row or
    // column, the pixel visualRect leaves out of the cell.
    const int right = FHeader->sectionViewportPosition(columns.last()) + FHeader->sectionSize(columns.last()) - 1;
    const int left = FHeader->sectionViewportPosition(columns.first());
    const int bottom = rowViewportPosition(last) + FRowHeight - 1;
    const int upper = rowViewportPosition(first);
    for (int row = first; row <= last; ++row) {
        const int y = rowViewportPosition(row) + FRowHeight - 1;
        painter.drawLine(left, y, right, y);
    }
    for (int column : columns) {
        const int x = FHeader->sectionViewportPosition(column) + FHeader->sectionSize(column) - 1;
        painter.drawLine(x, upper, x, bottom);
    }
}

void TXrRowView::updateGeometries()
{
    // Guards against re-entry, since the margins and geometries set below can lead back here.
    if (FInGeometries)
        return;
    FInGeometries = true;
    // A hidden header takes no room. Otherwise its preferred height is kept within its minimum and
    // maximum.
    const int headerHeight = FHeader->isHidden()
                                 ? 0
                                 : std::clamp(FHeader->sizeHint().height(), FHeader->minimumHeight(), FHeader->maximumHeight());
    // The margins leave room for the strip on the left and the header on top, and both are placed
    // in that room.
    setViewportMargins(IndicatorWidth, headerHeight, 0, 0);
    const QRect area = viewport()->geometry();
    FHeader->setGeometry(area.left(), area.top() - headerHeight, area.width(), headerHeight);
    FIndicator->setGeometry(area.left() - IndicatorWidth, area.top() - headerHeight, IndicatorWidth,
                            area.height() + headerHeight);

    const int rows = model() ? model()->rowCount(rootIndex()) : 0;
    const int page = PageRows();
    QScrollBar *vertical = verticalScrollBar();
    vertical->setPageStep(page);
    // The range is in rows: 100 rows with a page of 10 gives 0 to 90, so the last page is full.
    vertical->setRange(0, std::max(0, rows - page));
    QScrollBar *horizontal = horizontalScrollBar();
    horizontal->setPageStep(area.width());
    // The horizontal range is in pixels, taken from the header's total section length.
    horizontal->setRange(0, std::max(0, FHeader->length() - area.width()));
    FHeader->setOffset(horizontal->value());
    FInGeometries = false;
    QAbstractItemView::updateGeometries();
}

void TXrRowView::scrollContentsBy(int ADx, int ADy)
{
    // The header scrolls with the cells, in pixels.
    if (ADx != 0)
        FHeader->setOffset(horizontalScrollBar()->value());
    // While rows are taken in above the rows in sight, the scroll position moves with them
    // and the rows in sight stay where they are: only the rows themselves are repainted.
    if (FKeepingPlace || (ADx != 0 && ADy != 0) || std::abs(qint64(ADy)) >= RowsInSight())
        viewport()->update();
    else
        viewport()->scroll(ADx, ADy * FRowHeight);
    // ADy counts rows, so the viewport is shifted by ADy times the row height. A jump of at least
    // as many rows as are in sight, or a move along both axes, repaints the whole viewport
    // instead. Only vertical moves change the rows the strip and the accessible rows show.
    if (ADy != 0) {
        FIndicator->update();
        TXrRowViewAccessible::RowsInSightChanged(this);
    }
    // Open editors follow the scrolled cells.
    updateEditorGeometries();
}

void TXrRowView::rowsInserted(const QModelIndex &AParent, int AFirst, int ALast)
{
    if (AParent == rootIndex()) {
        // The scroll bar still holds the top row from before the insertion.
        const int top = TopRow();
        // FKeepingPlace makes scrollContentsBy repaint the viewport instead of shifting its
        // pixels.
        FKeepingPlace = true;
        updateGeometries();
        // Keeps the same records in sight: with top row 20 and 5 rows inserted at row 3, the top
        // moves to 25. At top row 0 it stays put, so rows taken in at the start come into sight.
        if (top > 0 && AFirst <= top)
            verticalScrollBar()->setValue(top + (ALast - AFirst + 1));
        FKeepingPlace = false;
        viewport()->update();
        FIndicator->update();
        TXrRowViewAccessible::RowsInSightChanged(this);
    }
    // The base class's handling runs after the place is kept.
    QAbstractItemView::rowsInserted(AParent, AFirst, ALast);
}

void TXrRowView::currentChanged(const QModelIndex &ACurrent, const QModelIndex &APrevious)
{
    QAbstractItemView::currentChanged(ACurrent, APrevious);
    FIndicator->update();
    // Accessible focus follows the current cell.
    ReportFocus();
}

void TXrRowView::focusInEvent(QFocusEvent *AEvent)
{
    QAbstractItemView::focusInEvent(AEvent);
    ReportFocus();
}

void TXrRowView::changeEvent(QEvent *AEvent)
{
    QAbstractItemView::changeEvent(AEvent);
    if (AEvent->type() == QEvent::FontChange)
        SetRowHeight(fontMetrics().height() + 4);
}

void TXrRowView::ReportFocus()
{
    // Reported only once the accessible object exists and only while the view has focus.
    // focusInEvent reports the current cell when focus arrives.
    if (FAccessibleMade && hasFocus())
        TXrRowViewAccessible::CurrentCellFocused(this);
}
