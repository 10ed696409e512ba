#pragma once

#include <QAccessibleWidget>
#include <QHash>

class TXrRowView;

// What a screen reader sees of a row view: a table of the rows in sight (row 0 is the top
// row in sight) and all the model's columns, a column header row first among the children,
// each cell readable as its display text. A view may hold millions of rows; the table
// offers the ones on screen, so the cell objects it makes stay few, and they are dropped
// whenever other rows come into sight. Moving the current cell reports the focus on it.
class TXrRowViewAccessible final : public QAccessibleWidget, public QAccessibleTableInterface
{
public:
    explicit TXrRowViewAccessible(TXrRowView *AView);
    ~TXrRowViewAccessible() override;

    // Makes row views use this interface (once per process).
    static void Install();
    // The rows in sight changed (scrolled, inserted, rearranged): cell objects are dropped.
    static void RowsInSightChanged(TXrRowView *AView);
    // Reports the view's current cell as the focused child.
    static void CurrentCellFocused(TXrRowView *AView);

    void *interface_cast(QAccessible::InterfaceType AType) override;
    int childCount() const override;
    QAccessibleInterface *child(int AIndex) const override;
    int indexOfChild(const QAccessibleInterface *AChild) const override;
    QAccessibleInterface *childAt(int AX, int AY) const override;
    QAccessibleInterface *focusChild() const override;

    // QAccessibleTableInterface
    QAccessibleInterface *caption() const override { return nullptr; }
    QAccessibleInterface *summary() const override { return nullptr; }
    QAccessibleInterface *cellAt(int ARow, int AColumn) const override;
    int columnCount() const override;
    int rowCount() const override;
    QString columnDescription(int AColumn) const override;
    QString rowDescription(int ARow) const override;
    int selectedCellCount() const override;
    QList<QAccessibleInterface *> selectedCells() const override;
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override;
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override;
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int ARow) const override;
    bool selectRow(int ARow) override;
    bool selectColumn(int) override { return false; }
    bool unselectRow(int ARow) override;
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent *AEvent) override;

    // The child index of the cell of model row ARow, column AColumn (-1 when out of sight).
    int ChildIndex(int ARow, int AColumn) const;

private:
    TXrRowView *View() const;
    // The cell object of a row in sight (ARow -1: the column header), made on demand.
    QAccessibleInterface *Cell(int ARow, int AColumn) const;
    void DropCells();

    mutable QHash<quint64, QAccessible::Id> FCells;
};
