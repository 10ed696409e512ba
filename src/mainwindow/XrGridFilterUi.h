#pragma once

#include "XrGridFilter.h"
#include "XrGridModel.h"

#include <QFrame>
#include <QHeaderView>
#include <QPointer>
#include <QStyledItemDelegate>

#include "XrFindPattern.h"
#include <QTimer>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QToolButton;
class TXrGridView;

// The column header of a grid: a filter button at the right of every section (filled while
// the column has a condition), sorting by a click on the section (ascending, then descending;
// Ctrl+click goes back to the data order).
class TXrGridHeader final : public QHeaderView
{
    Q_OBJECT
public:
    explicit TXrGridHeader(QWidget *AParent = nullptr);

    // The area of a section's filter button, in the header's viewport.
    QRect FilterButtonRect(int ALogical) const;
    static constexpr int FilterButtonWidth = 14;

signals:
    void FilterButtonClicked(int ALogical);

protected:
    void paintSection(QPainter *APainter, const QRect &ARect, int ALogical) const override;
    void mousePressEvent(QMouseEvent *AEvent) override;
    void mouseReleaseEvent(QMouseEvent *AEvent) override;

private:
    bool FButtonPressed = false;
};

// A column's filter drop-down: the column's distinct values with check boxes and a text
// condition. "ОК" applies what it shows to the model's filter, "Очистить" removes the
// column's conditions.
class TXrFilterPopup final : public QFrame
{
    Q_OBJECT
public:
    TXrFilterPopup(TXrGridModel *AModel, int AColumn, QWidget *AParent = nullptr);

    static constexpr int PopupWidth = 300;

    QListWidget *ValuesListBox = nullptr;
    QComboBox *OperatorComboBox = nullptr;
    QLineEdit *ConditionEdit = nullptr;
    QToolButton *OkButton = nullptr;
    QToolButton *ClearButton = nullptr;
    QToolButton *CancelButton = nullptr;

    // The values have arrived from the worker thread.
    bool ValuesLoaded() const { return FLoaded; }
    // The column filter that the popup's state describes.
    TXrColumnFilter ColumnFilter() const;
    void Apply();

signals:
    void ValuesReady();

private:
    void ShowValues(const QStringList &AValues, bool AHasNull, bool ATruncated);
    void AllToggled();

    QPointer<TXrGridModel> FModel;
    int FColumn;
    bool FLoaded = false;
    bool FTruncated = false;
    bool FUpdatingChecks = false;
};

// Under the grid: the active filter as text, its on/off switch and a button that clears it,
// and the progress of a filter or sort being computed. Hidden while there is neither.
class TXrFilterPanel final : public QWidget
{
    Q_OBJECT
public:
    explicit TXrFilterPanel(QWidget *AParent = nullptr);

    // Shows the filter of AModel, whose columns ACaption names.
    void SetModel(TXrGridModel *AModel, std::function<QString(int)> ACaption);
    TXrGridModel *Model() const { return FModel; }

    QCheckBox *FilterActiveCheckBox = nullptr;
    QLabel *FilterTextLabel = nullptr;
    QToolButton *FilterClearButton = nullptr;
    QProgressBar *FilterProgressBar = nullptr;

private:
    void Refresh();
    void ShowProgress();

    QPointer<TXrGridModel> FModel;
    std::function<QString(int)> FCaption;
    QList<QMetaObject::Connection> FConnections;
    QTimer FProgressTimer;
};

// Paints a grid's cells; ACustomDraw adjusts a cell's style before it is painted.
class TXrGridDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using TCustomDraw = std::function<void(QStyleOptionViewItem &AOption, const QModelIndex &AIndex)>;
    explicit TXrGridDelegate(TCustomDraw ACustomDraw, QObject *AParent = nullptr);
    // The style a cell is painted with, starting from AOption.
    QStyleOptionViewItem CellStyle(QStyleOptionViewItem AOption, const QModelIndex &AIndex) const;

    // The parts of a cell's text to show as matches of a find (none: the cell is painted as
    // usual). Asked only for the cells painted, that is, the cells in sight.
    using THighlight = std::function<std::vector<TXrFindRange>(const QModelIndex &AIndex, const QString &AText)>;
    void SetHighlight(THighlight AHighlight) { FHighlight = std::move(AHighlight); }
    void paint(QPainter *APainter, const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override;

protected:
    void initStyleOption(QStyleOptionViewItem *AOption, const QModelIndex &AIndex) const override;

private:
    TCustomDraw FCustomDraw;
    THighlight FHighlight;
};

// Gives a grid view its header with filter buttons and sorting, and opens the filter
// drop-down of a column. The model must be a TXrGridModel.
void AttachGridFiltering(TXrGridView *AView);
// Opens the filter drop-down of AColumn under its header section; the view owns it.
TXrFilterPopup *OpenFilterPopup(TXrGridView *AView, int AColumn);
