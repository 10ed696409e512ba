/*
 * Draws a grid of equal cells through the owner's OnDrawCell callback and keeps one current cell.
 * The vertical scroll bar's value is the index of the top visible row, and CellRect maps a cell to
 * viewport pixels with it. Clicks, keys and direct calls all go through SelectCell, which asks
 * OnSelectCell, repaints the old and new cells and scrolls the new row into view. Resizing
 * recomputes the scroll range from how many whole rows fit.
 */
#include "XrDrawGrid.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

TXrDrawGrid::TXrDrawGrid(QWidget *AParent) : QAbstractScrollArea(AParent)
{
    setFocusPolicy(Qt::StrongFocus);
    // Columns are never scrolled, so CellRect ignores any horizontal offset and columns past the
    // viewport's width are simply cut off.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(true);
    viewport()->setBackgroundRole(QPalette::Base);
    // Every cell's rectangle depends on the scroll value, so any scroll repaints the whole
    // viewport.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, viewport(), qOverload<>(&QWidget::update));
}

void TXrDrawGrid::SetDimensions(int AColCount, int ARowCount, int ADefaultColWidth, int ADefaultRowHeight)
{
    // Counts and sizes are kept at one or more, so the divisions by FColWidth and FRowHeight never
    // divide by zero and the current cell stays inside the grid.
    FColCount = std::max(1, AColCount);
    FRowCount = std::max(1, ARowCount);
    FColWidth = std::max(1, ADefaultColWidth);
    FRowHeight = std::max(1, ADefaultRowHeight);
    FCol = std::min(FCol, FColCount - 1);
    FRow = std::min(FRow, FRowCount - 1);
    UpdateScrollBars();
    viewport()->update();
}

QRect TXrDrawGrid::CellRect(int ACol, int ARow) const
{
    // For example, row 10 with the scroll bar at 4 and rows 24 pixels high starts at y = 144.
    return QRect(ACol * FColWidth, (ARow - verticalScrollBar()->value()) * FRowHeight, FColWidth, FRowHeight);
}

bool TXrDrawGrid::SelectCell(int ACol, int ARow)
{
    if (ACol < 0 || ARow < 0 || ACol >= FColCount || ARow >= FRowCount)
        return false;
    // Without an OnSelectCell callback every valid cell can be selected.
    bool canSelect = true;
    if (OnSelectCell)
        OnSelectCell(ACol, ARow, canSelect);
    if (!canSelect)
        return false;
    // The old cell is repainted first so that its selected frame is erased while FCol and FRow
    // still name it.
    viewport()->update(CellRect(FCol, FRow));
    FCol = ACol;
    FRow = ARow;
    ScrollInView(ARow);
    viewport()->update(CellRect(FCol, FRow));
    return true;
}

int TXrDrawGrid::VisibleRowCount() const
{
    // Only whole rows count: a viewport 100 pixels high with rows of 24 holds 4. It is never less
    // than 1, even for a tiny viewport.
    return std::max(1, viewport()->height() / FRowHeight);
}

void TXrDrawGrid::UpdateScrollBars()
{
    QScrollBar *bar = verticalScrollBar();
    // Five rows with four visible give a range of 0 to 1, so the last row can reach the bottom
    // edge.
    bar->setRange(0, std::max(0, FRowCount - VisibleRowCount()));
    bar->setPageStep(VisibleRowCount());
    bar->setSingleStep(1);
}

void TXrDrawGrid::ScrollInView(int ARow)
{
    QScrollBar *bar = verticalScrollBar();
    // With rows 3 to 6 visible, moving to row 8 sets the top row to 8 − 4 + 1 = 5.
    if (ARow < bar->value())
        bar->setValue(ARow);
    else if (ARow >= bar->value() + VisibleRowCount())
        bar->setValue(ARow - VisibleRowCount() + 1);
}

void TXrDrawGrid::paintEvent(QPaintEvent *AEvent)
{
    if (!OnDrawCell)
        return;
    QPainter canvas(viewport());
    const QRect area = AEvent->rect();
    const int top = verticalScrollBar()->value();
    // The dirty rectangle is turned into rows: with the top row 2 and rows 24 high, an area
    // starting at y = 30 begins at row 3.
    const int firstRow = std::max(top + area.top() / FRowHeight, 0);
    const int lastRow = std::min(top + area.bottom() / FRowHeight, FRowCount - 1);
    const int firstCol = std::max(area.left() / FColWidth, 0);
    const int lastCol = std::min(area.right() / FColWidth, FColCount - 1);
    for (int row = firstRow; row <= lastRow; ++row) {
        for (int col = firstCol; col <= lastCol; ++col) {
            TGridDrawState state;
            if (col == FCol && row == FRow) {
                state |= TGridDrawStateFlag::gdSelected;
                if (hasFocus())
                    state |= TGridDrawStateFlag::gdFocused;
            }
            OnDrawCell(canvas, col, row, CellRect(col, row), state);
        }
    }
}

void TXrDrawGrid::mousePressEvent(QMouseEvent *AEvent)
{
    if (AEvent->button() != Qt::LeftButton)
        return QAbstractScrollArea::mousePressEvent(AEvent);
    const QPoint at = AEvent->position().toPoint();
    // Negative coordinates would divide toward zero and land in row or column 0, so they are
    // ignored.
    if (at.x() < 0 || at.y() < 0)
        return;
    // A click below the last row or right of the last column is rejected by SelectCell's range
    // check.
    SelectCell(at.x() / FColWidth, verticalScrollBar()->value() + at.y() / FRowHeight);
}

void TXrDrawGrid::keyPressEvent(QKeyEvent *AEvent)
{
    const bool ctrl = AEvent->modifiers() & Qt::ControlModifier;
    int col = FCol;
    int row = FRow;
    switch (AEvent->key()) {
    case Qt::Key_Left: --col; break;
    case Qt::Key_Right: ++col; break;
    case Qt::Key_Up: --row; break;
    case Qt::Key_Down: ++row; break;
    // Page keys may overshoot the grid; the clamp below stops them at the first or last row.
    case Qt::Key_PageUp: row -= VisibleRowCount(); break;
    case Qt::Key_PageDown: row += VisibleRowCount(); break;
    case Qt::Key_Home:
        col = 0;
        if (ctrl)
            row = 0;
        break;
    case Qt::Key_End:
        col = FColCount - 1;
        if (ctrl)
            row = FRowCount - 1;
        break;
    default:
        return QAbstractScrollArea::keyPressEvent(AEvent);
    }
    col = std::clamp(col, 0, FColCount - 1);
    row = std::clamp(row, 0, FRowCount - 1);
    // An unchanged cell skips SelectCell, so OnSelectCell is not asked again, for example on Home
    // in column 0.
    if (col != FCol || row != FRow)
        SelectCell(col, row);
    AEvent->accept();
}

void TXrDrawGrid::resizeEvent(QResizeEvent *AEvent)
{
    QAbstractScrollArea::resizeEvent(AEvent);
    // The number of visible rows depends on the new height.
    UpdateScrollBars();
}

void TXrDrawGrid::focusInEvent(QFocusEvent *AEvent)
{
    QAbstractScrollArea::focusInEvent(AEvent);
    // The current cell's focused state depends on hasFocus, so it is redrawn whenever focus comes
    // or goes.
    viewport()->update(CellRect(FCol, FRow));
}

void TXrDrawGrid::focusOutEvent(QFocusEvent *AEvent)
{
    QAbstractScrollArea::focusOutEvent(AEvent);
    viewport()->update(CellRect(FCol, FRow));
}
