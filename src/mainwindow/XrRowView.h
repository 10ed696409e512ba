#pragma once

#include <QAbstractItemView>

class QHeaderView;

// A table view whose rows all have one height, so that every row's place is computed from
// its number: the row at the top of the viewport is the vertical scroll bar's value, and
// row r lies at (r - top) * RowHeight(). Nothing is kept per row, so the view costs the same
// at fifty rows as at fifty million. The columns are a horizontal QHeaderView (captions,
// widths, moving, hiding); the rows have no header, only a narrow indicator strip that
// marks the current row. Cells are painted by the item delegate, one QStyleOptionViewItem
// per cell, with grid lines between them.
//
// Rows inserted above the rows in sight move the scroll position by the inserted count, so
// the rows the user reads stay where they are on screen; at the top the view stays at the
// top and shows the new rows.
class TXrRowView : public QAbstractItemView
{
    Q_OBJECT
public:
    explicit TXrRowView(QWidget *AParent = nullptr);
    ~TXrRowView() override;

    void setModel(QAbstractItemModel *AModel) override;
    QHeaderView *horizontalHeader() const { return FHeader; }
    // Takes AHeader (horizontal) in place of the current header, which is deleted.
    void SetHorizontalHeader(QHeaderView *AHeader);
    // The strip left of the rows that marks the current one.
    QWidget *RowIndicator() const { return FIndicator; }
    static constexpr int IndicatorWidth = 15;

    int RowHeight() const { return FRowHeight; }
    void SetRowHeight(int AHeight);
    // The first row in sight (0 without rows).
    int TopRow() const;
    // Rows wholly in sight (at least 1), and rows at least partly in sight from TopRow on.
    int PageRows() const;
    int RowsInSight() const;
    // The row at viewport ordinate AY, or -1 where there is none.
    int rowAt(int AY) const;
    int columnAt(int AX) const;
    int rowViewportPosition(int ARow) const;
    int columnViewportPosition(int AColumn) const;
    int columnWidth(int AColumn) const;
    void setColumnWidth(int AColumn, int AWidth);
    bool isColumnHidden(int AColumn) const;
    void setColumnHidden(int AColumn, bool AHide);
    bool showGrid() const { return FShowGrid; }
    void setShowGrid(bool AShow);
    // Fits a column to its caption and the cells in sight.
    void resizeColumnToContents(int AColumn);

    QRect visualRect(const QModelIndex &AIndex) const override;
    void scrollTo(const QModelIndex &AIndex, ScrollHint AHint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint &APoint) const override;
    void reset() override;
    void doItemsLayout() override;

protected:
    void initViewItemOption(QStyleOptionViewItem *AOption) const override;
    QModelIndex moveCursor(CursorAction ACursorAction, Qt::KeyboardModifiers AModifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex &AIndex) const override;
    void setSelection(const QRect &ARect, QItemSelectionModel::SelectionFlags AFlags) override;
    QRegion visualRegionForSelection(const QItemSelection &ASelection) const override;
    int sizeHintForColumn(int AColumn) const override;

    void paintEvent(QPaintEvent *AEvent) override;
    void updateGeometries() override;
    void scrollContentsBy(int ADx, int ADy) override;
    void rowsInserted(const QModelIndex &AParent, int AFirst, int ALast) override;
    void currentChanged(const QModelIndex &ACurrent, const QModelIndex &APrevious) override;
    void focusInEvent(QFocusEvent *AEvent) override;
    void changeEvent(QEvent *AEvent) override;

    // Paints one cell through its delegate; the grid lines are drawn afterwards.
    virtual void PaintCell(QPainter &APainter, QStyleOptionViewItem AOption, const QModelIndex &AIndex) const;
    // The cell's option with the state the view gives it (selected, current, enabled, active).
    QStyleOptionViewItem CellOption(const QModelIndex &AIndex) const;
    QStyleOptionViewItem CellOption(const QModelIndex &AIndex, const QStyleOptionViewItem &ABase,
                                    const QModelIndex &ACurrent, bool AFocused) const;

private:
    class TIndicator;
    friend class TXrRowViewAccessible;

    void ConnectHeader();
    // The visible logical columns in visual order whose sections meet [ALeft, ARight].
    QList<int> ColumnsBetween(int ALeft, int ARight) const;
    int FirstVisibleColumn() const;
    int NextVisibleColumn(int ALogical, int AStep) const;
    void ReportFocus();

    QHeaderView *FHeader = nullptr;
    QWidget *FIndicator = nullptr; // a TIndicator
    int FRowHeight = 0;
    bool FShowGrid = true;
    bool FInGeometries = false;
    bool FKeepingPlace = false;
    // A screen reader (or a test) asked for the view's accessible table: changes are reported.
    bool FAccessibleMade = false;
    QList<QMetaObject::Connection> FModelConnections;
};
