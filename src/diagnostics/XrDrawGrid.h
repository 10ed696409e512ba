#pragma once

#include <QAbstractScrollArea>
#include <QFlags>

#include <functional>

// What a cell is when it is drawn: the current cell is selected, and focused while the grid
// has the keyboard focus. An empty state is an ordinary cell.
enum class TGridDrawStateFlag { gdSelected = 1, gdFocused = 2 };
using TGridDrawState = QFlags<TGridDrawStateFlag>;

// A grid of equal cells whose owner paints every cell: one current cell, chosen by a click or
// by the arrow, page and Home/End keys, scrolled into view as it moves. No fixed rows or
// columns and no grid lines.
class TXrDrawGrid final : public QAbstractScrollArea
{
    Q_OBJECT
public:
    explicit TXrDrawGrid(QWidget *AParent = nullptr);

    void SetDimensions(int AColCount, int ARowCount, int ADefaultColWidth, int ADefaultRowHeight);
    int ColCount() const { return FColCount; }
    int RowCount() const { return FRowCount; }
    int Col() const { return FCol; }
    int Row() const { return FRow; }
    // The cell's rectangle in viewport coordinates (scrolled).
    QRect CellRect(int ACol, int ARow) const;
    // Makes the cell current if OnSelectCell lets it; returns whether it did.
    bool SelectCell(int ACol, int ARow);

    // Paints one cell into ARect.
    std::function<void(QPainter &ACanvas, int ACol, int ARow, const QRect &ARect, TGridDrawState AState)> OnDrawCell;
    // Asked before a cell becomes current; clearing ACanSelect keeps the current cell.
    std::function<void(int ACol, int ARow, bool &ACanSelect)> OnSelectCell;

protected:
    void paintEvent(QPaintEvent *AEvent) override;
    void mousePressEvent(QMouseEvent *AEvent) override;
    void keyPressEvent(QKeyEvent *AEvent) override;
    void resizeEvent(QResizeEvent *AEvent) override;
    void focusInEvent(QFocusEvent *AEvent) override;
    void focusOutEvent(QFocusEvent *AEvent) override;

private:
    void UpdateScrollBars();
    void ScrollInView(int ARow);
    int VisibleRowCount() const;

    int FColCount = 5;
    int FRowCount = 5;
    int FColWidth = 64;
    int FRowHeight = 24;
    int FCol = 0;
    int FRow = 0;
};
