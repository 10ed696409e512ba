#pragma once

#include "XrRowView.h"

#include <functional>
#include <vector>

class QMenu;

// How one column of a grid view starts out.
struct TXrGridColumn {
    QString Name;      // component name, also the settings key
    int Width;         // design width, 0 = the view's default
    bool Visible;      // shown initially
    bool Customizable; // offered in the column chooser
};

// A row view with the settings both grids share: whole rows selected (several at a time),
// movable columns with filter buttons, a column chooser on the header's context menu that
// offers only the customisable columns, and the text "<Нет данных>" while there are no rows.
class TXrGridView final : public TXrRowView
{
    Q_OBJECT
public:
    explicit TXrGridView(QWidget *AParent = nullptr);

    // Also follows the focus across the model's rearrangements (sorting, filtering): the
    // focused record stays focused and in sight while it is displayed; when it no longer is,
    // the first row takes the focus, or, with no row left, the focus moves to none.
    void setModel(QAbstractItemModel *AModel) override;
    // Call after setModel: applies widths and initial visibility.
    void SetColumns(std::vector<TXrGridColumn> AColumns);
    const std::vector<TXrGridColumn> &Columns() const { return FColumns; }
    // The column chooser for the columns as they stand now (the caller owns the menu).
    QMenu *CreateColumnChooserMenu(QWidget *AParent);
    // The colour of the grid lines, also used by the window's own no-data overlays.
    QColor GridLineColor() const;

    // Merged cells: AJoinsAbove tells the cells drawn as one with the cell above them. The
    // grid line between two such cells is left out (where neither row is selected), and the
    // rows in sight are repainted whole when they scroll, since the first of them shows the
    // value of a run that begins above it. The delegate leaves out the repeated texts.
    using TJoinsAbove = std::function<bool(const QModelIndex &AIndex)>;
    void SetMergedCells(TJoinsAbove AJoinsAbove);

signals:
    // The focused cell moved (AFocused invalid: to none), whatever the model or the
    // selection model the view has at the time.
    void FocusedRecordChanged(const QModelIndex &APrevFocused, const QModelIndex &AFocused);

protected:
    void paintEvent(QPaintEvent *AEvent) override;
    void currentChanged(const QModelIndex &ACurrent, const QModelIndex &APrevious) override;
    void scrollContentsBy(int ADx, int ADy) override;

private:
    void EraseMergedGridLines(const QRect &ADirty);
    void ModelRearranged();

    QList<QMetaObject::Connection> FModelConnections;
    bool FFocusBeforeRearranging = false;
    int FFocusColumn = 0;

    std::vector<TXrGridColumn> FColumns;
    TJoinsAbove FJoinsAbove;
};

// The text a grid shows when it has no rows.
QString NoDataText();
