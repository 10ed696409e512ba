/*
 * Supplies the filter and sort controls of a grid whose model is a TXrGridModel. A header draws a
 * filter button into each section and turns a press on it into FilterButtonClicked. A popup lists
 * the column's distinct values, which arrive later from a worker, next to a text condition, and
 * builds a TXrColumnFilter from them. A panel under the grid mirrors the model's filter and the
 * progress of a rearrangement, and a delegate paints cells with find matches. Each change copies
 * the model's TXrFilterCriteria, edits the copy and hands it back through SetFilter; the model's
 * FilterChanged then drives the header repaint and the panel refresh.
 */
#include "XrGridFilterUi.h"
#include "XrFindPaint.h"

#include "XrGridModel.h"
#include "XrGridView.h"

#include <QApplication>
#include <QCheckBox>
#include <QGuiApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// A null view and a model of another type both give null, so callers need only one check.
TXrGridModel *GridModel(const QAbstractItemView *AView)
{
    return AView ? qobject_cast<TXrGridModel *>(AView->model()) : nullptr;
}

QToolButton *NewButton(const QString &AName, const QString &AText, QWidget *AParent)
{
    auto *button = new QToolButton(AParent);
    button->setObjectName(AName);
    button->setText(AText);
    return button;
}

// List captions for the no-value entry, the empty-string entry and the entry that checks or
// unchecks everything.
const QString NullValueText = QStringLiteral("(Пустые)");
const QString EmptyStringText = QStringLiteral("(Пустая строка)");
const QString AllValuesText = QStringLiteral("(Все)");

// A check list whose entries toggle on a click anywhere in them, not only on the small box.
class TXrCheckListDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    // Only the release of a left click inside the item's rectangle, on an enabled checkable item,
    // flips the check state. The flip goes through the model's setData, so the list still emits
    // itemChanged, which the popup listens to. Every other event goes to the base class.
    bool editorEvent(QEvent *AEvent, QAbstractItemModel *AModel, const QStyleOptionViewItem &AOption,
                     const QModelIndex &AIndex) override
    {
        const Qt::ItemFlags flags = AIndex.flags();
        if (AEvent->type() == QEvent::MouseButtonRelease && (flags & Qt::ItemIsUserCheckable)
            && (flags & Qt::ItemIsEnabled) && static_cast<QMouseEvent *>(AEvent)->button() == Qt::LeftButton
            && AOption.rect.contains(static_cast<QMouseEvent *>(AEvent)->position().toPoint())) {
            // Any state other than Checked, including a partial check, becomes Checked.
            const auto state = Qt::CheckState(AIndex.data(Qt::CheckStateRole).toInt());
            return AModel->setData(AIndex, state == Qt::Checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
        }
        return QStyledItemDelegate::editorEvent(AEvent, AModel, AOption, AIndex);
    }
};
} // namespace

// Header ----------------------------------------------------------------------------------

TXrGridHeader::TXrGridHeader(QWidget *AParent) : QHeaderView(Qt::Horizontal, AParent)
{
    // Sections must be clickable for sectionClicked to drive sorting. The indicator stays hidden
    // until AttachGridFiltering shows it once the model has a sort column.
    setSectionsClickable(true);
    setSortIndicatorShown(false);
}

QRect TXrGridHeader::FilterButtonRect(int ALogical) const
{
    // The button is the rightmost FilterButtonWidth pixels of the section at full header height,
    // in viewport coordinates. For example, a section at 100 with size 80 gives the rectangle x
    // 166, width 14. A section lying wholly left of the viewport gets an empty rectangle, so no
    // point hits it.
    const int position = sectionViewportPosition(ALogical);
    const int size = sectionSize(ALogical);
    if (position < 0 && position + size <= 0)
        return {};
    return QRect(position + size - FilterButtonWidth, 0, FilterButtonWidth, height());
}

void TXrGridHeader::paintSection(QPainter *APainter, const QRect &ARect, int ALogical) const
{
    const TXrGridModel *model = qobject_cast<const TXrGridModel *>(this->model());
    // A section narrower than two button widths (28 pixels), or a header without a TXrGridModel,
    // is painted by the base class alone, with no button.
    if (!model || ARect.width() < 2 * FilterButtonWidth) {
        // The base class leaves the painter clipped in ways of its own (to nothing, in some
        // versions).
        APainter->save();
        QHeaderView::paintSection(APainter, ARect, ALogical);
        APainter->restore();
        return;
    }
    // The section as the base class draws it, its caption kept clear of the button: a
    // caption longer than the room left ends in an ellipsis.
    QStyleOptionHeader section;
    // The first call fills the header-wide state; the second adds this section's text, position
    // and sort state, as the base class would.
    initStyleOption(&section);
    initStyleOptionForIndex(&section, ALogical);
    section.rect = ARect;
    APainter->save();
    style()->drawControl(QStyle::CE_HeaderSection, &section, APainter, this);
    QStyleOptionHeader label = section;
    // The caption loses the button's width and then the header margin on both sides, never going
    // below zero. For example, a 120-pixel section with a 4-pixel margin gets a 106-pixel label
    // rectangle, and its text is elided to 98 pixels.
    label.rect = ARect.adjusted(0, 0, -FilterButtonWidth, 0);
    const int margin = style()->pixelMetric(QStyle::PM_HeaderMargin, &section, this);
    label.text = QFontMetrics(label.fontMetrics).elidedText(section.text, Qt::ElideRight,
                                                            std::max(0, label.rect.width() - 2 * margin));
    style()->drawControl(QStyle::CE_HeaderLabel, &label, APainter, this);
    APainter->restore();

    // A condition that works fills the button; one kept while the filter is switched off
    // only frames it.
    const bool condition = model->Filter().Column(ALogical) != nullptr;
    const bool filtered = condition && model->Filter().Active;
    // QRect::right() is the last pixel inside, hence the +1. The rectangle is then inset 1 and 2
    // pixels at the left and top and 2 and 3 at the right and bottom. The arrow is a downward
    // triangle 7 pixels wide and 4 high, set around the centre.
    const QRect button = QRect(ARect.right() - FilterButtonWidth + 1, ARect.top(), FilterButtonWidth, ARect.height())
                             .adjusted(1, 2, -2, -3);
    const QPointF centre = QRectF(button).center();
    const QPolygonF arrow{centre + QPointF(-3.5, -1.5), centre + QPointF(3.5, -1.5), centre + QPointF(0, 2.5)};
    APainter->save();
    // The clip keeps the button and its antialiased arrow inside this section.
    APainter->setClipRect(ARect);
    const QColor face = filtered ? palette().color(QPalette::Highlight) : palette().color(QPalette::Button);
    const QColor sign = filtered ? palette().color(QPalette::HighlightedText) : palette().color(QPalette::ButtonText);
    APainter->setPen(condition ? palette().color(QPalette::Highlight) : palette().color(QPalette::Mid));
    APainter->setBrush(face);
    APainter->drawRect(button);
    APainter->setRenderHint(QPainter::Antialiasing);
    APainter->setPen(sign);
    APainter->setBrush(sign);
    APainter->drawPolygon(arrow);
    APainter->restore();
}

void TXrGridHeader::mousePressEvent(QMouseEvent *AEvent)
{
    // A left press on the button of a section whose model is a TXrGridModel emits
    // FilterButtonClicked and is not passed on, so the base class starts neither a section click
    // nor a drag. FButtonPressed makes the matching release be eaten as well, so the base class
    // sees neither half of that click.
    const int logical = logicalIndexAt(AEvent->position().toPoint());
    if (AEvent->button() == Qt::LeftButton && logical >= 0 && qobject_cast<TXrGridModel *>(model())
        && FilterButtonRect(logical).contains(AEvent->position().toPoint())) {
        FButtonPressed = true;
        AEvent->accept();
        emit FilterButtonClicked(logical);
        return;
    }
    QHeaderView::mousePressEvent(AEvent);
}

void TXrGridHeader::mouseReleaseEvent(QMouseEvent *AEvent)
{
    if (FButtonPressed) {
        FButtonPressed = false;
        AEvent->accept();
        return;
    }
    QHeaderView::mouseReleaseEvent(AEvent);
}

// Popup -----------------------------------------------------------------------------------

TXrFilterPopup::TXrFilterPopup(TXrGridModel *AModel, int AColumn, QWidget *AParent)
    : QFrame(AParent, Qt::Popup), FModel(AModel), FColumn(AColumn)
{
    // With WA_DeleteOnClose, every way of closing deletes the popup: OK, Cancel, Clear, or a click
    // outside, which closes a Qt::Popup.
    setObjectName(QStringLiteral("FilterPopup"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    setFixedWidth(PopupWidth);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);

    // Until ShowValues replaces it, the only row is a placeholder with no flags, so it can be
    // neither checked nor toggled.
    ValuesListBox = new QListWidget(this);
    ValuesListBox->setObjectName(QStringLiteral("ValuesListBox"));
    ValuesListBox->setUniformItemSizes(true);
    ValuesListBox->setItemDelegate(new TXrCheckListDelegate(ValuesListBox));
    ValuesListBox->addItem(QStringLiteral("Загрузка…"));
    ValuesListBox->item(0)->setFlags(Qt::NoItemFlags);
    ValuesListBox->setMinimumHeight(200);
    layout->addWidget(ValuesListBox, 1);
    // Only row 0, the all-values entry, reacts. FUpdatingChecks is set while ShowValues fills the
    // list and while AllToggled copies the state down, so those programmatic check changes do not
    // call AllToggled again.
    connect(ValuesListBox, &QListWidget::itemChanged, this, [this](QListWidgetItem *AItem) {
        if (!FUpdatingChecks && AItem == ValuesListBox->item(0))
            AllToggled();
    });

    auto *condition = new QHBoxLayout;
    OperatorComboBox = new QComboBox(this);
    OperatorComboBox->setObjectName(QStringLiteral("OperatorComboBox"));
    // Each entry carries its TXrTextOperator as int data, which ColumnFilter reads back with
    // currentData.
    OperatorComboBox->addItem(QStringLiteral("Содержит"), int(TXrTextOperator::Contains));
    OperatorComboBox->addItem(QStringLiteral("Равно"), int(TXrTextOperator::Equals));
    OperatorComboBox->addItem(QStringLiteral("Начинается с"), int(TXrTextOperator::BeginsWith));
    condition->addWidget(OperatorComboBox);
    ConditionEdit = new QLineEdit(this);
    ConditionEdit->setObjectName(QStringLiteral("ConditionEdit"));
    ConditionEdit->setClearButtonEnabled(true);
    condition->addWidget(ConditionEdit, 1);
    layout->addLayout(condition);

    auto *buttons = new QHBoxLayout;
    ClearButton = NewButton(QStringLiteral("ClearButton"), QStringLiteral("Очистить"), this);
    buttons->addWidget(ClearButton);
    buttons->addStretch(1);
    OkButton = NewButton(QStringLiteral("OkButton"), QStringLiteral("ОК"), this);
    buttons->addWidget(OkButton);
    CancelButton = NewButton(QStringLiteral("CancelButton"), QStringLiteral("Отмена"), this);
    buttons->addWidget(CancelButton);
    layout->addLayout(buttons);

    // OK applies the popup's state and then closes it; Enter in the condition field clicks OK.
    connect(OkButton, &QToolButton::clicked, this, [this] {
        Apply();
        close();
    });
    connect(ConditionEdit, &QLineEdit::returnPressed, OkButton, &QToolButton::click);
    connect(CancelButton, &QToolButton::clicked, this, &QWidget::close);
    // Clear hands SetColumn an empty column filter on a copy of the criteria. FModel is a
    // QPointer, so if the model has been destroyed meanwhile the popup simply closes.
    connect(ClearButton, &QToolButton::clicked, this, [this] {
        if (FModel) {
            TXrFilterCriteria criteria = FModel->Filter();
            criteria.SetColumn(FColumn, {});
            FModel->SetFilter(criteria);
        }
        close();
    });

    // Only the text condition is prefilled here. The value checks wait for the distinct values,
    // which ShowValues sets from the same column filter.
    if (const TXrColumnFilter *current = AModel->Filter().Column(AColumn); current && current->Operator) {
        OperatorComboBox->setCurrentIndex(OperatorComboBox->findData(int(*current->Operator)));
        ConditionEdit->setText(current->Text);
    }
    // The popup is passed as the context. The model delivers the values only while that context
    // still exists, so a popup closed, and therefore deleted, before they arrive is never called.
    AModel->RequestDistinctValues(AColumn, this, [this](const QStringList &AValues, bool AHasNull, bool ATruncated) {
        ShowValues(AValues, AHasNull, ATruncated);
    });
}

void TXrFilterPopup::ShowValues(const QStringList &AValues, bool AHasNull, bool ATruncated)
{
    // "all" holds when the column has no filter or its filter keeps no value list; then every
    // entry starts checked. Otherwise an entry is checked when its value is among the stored ones,
    // and the no-value entry when HasNullValue is set.
    const TXrColumnFilter *current = FModel ? FModel->Filter().Column(FColumn) : nullptr;
    const bool all = !current || !current->HasValues;
    const QSet<QString> checked = current ? QSet<QString>(current->Values.begin(), current->Values.end()) : QSet<QString>();
    // FUpdatingChecks keeps the setCheckState calls of the fill from reaching AllToggled through
    // itemChanged.
    FUpdatingChecks = true;
    ValuesListBox->clear();
    // Each real entry is enabled and checkable, and UserRole holds its raw value: an empty variant
    // for the all entry and the no-value entry.
    auto addItem = [&](const QString &AText, bool AChecked, const QVariant &AValue) {
        auto *item = new QListWidgetItem(AText, ValuesListBox);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(AChecked ? Qt::Checked : Qt::Unchecked);
        item->setData(Qt::UserRole, AValue);
    };
    addItem(AllValuesText, all, {});
    if (AHasNull)
        addItem(NullValueText, all || current->HasNullValue, QVariant());
    for (const QString &value : AValues) {
        // The empty text is a value of its own, apart from no value at all.
        addItem(value.isEmpty() ? EmptyStringText : value, all || checked.contains(value), value);
        if (value.isEmpty()) {
            QFont italic = ValuesListBox->font();
            italic.setItalic(true);
            ValuesListBox->item(ValuesListBox->count() - 1)->setFont(italic);
        }
    }
    if (AHasNull)
        ValuesListBox->item(1)->setData(Qt::UserRole + 1, true); // the no-value entry
    FTruncated = ATruncated;
    // On a truncated list, a disabled trailer reports how many values are shown. FTruncated then
    // keeps ColumnFilter from reading "everything checked" as "no value condition", because values
    // beyond the list exist. With every shown entry checked, the condition keeps just those
    // values.
    if (ATruncated) {
        auto *more = new QListWidgetItem(QStringLiteral("… (показаны первые %1 значений)").arg(AValues.size()),
                                         ValuesListBox);
        more->setFlags(Qt::NoItemFlags);
    }
    FUpdatingChecks = false;
    // FLoaded switches ColumnFilter from carrying over the old value condition to reading the
    // checks.
    FLoaded = true;
    emit ValuesReady();
}

void TXrFilterPopup::AllToggled()
{
    // The all entry's state is copied onto every checkable row below it; the disabled trailer is
    // skipped.
    const Qt::CheckState state = ValuesListBox->item(0)->checkState();
    FUpdatingChecks = true;
    for (int i = 1; i < ValuesListBox->count(); ++i)
        if (ValuesListBox->item(i)->flags() & Qt::ItemIsUserCheckable)
            ValuesListBox->item(i)->setCheckState(state);
    FUpdatingChecks = false;
}

TXrColumnFilter TXrFilterPopup::ColumnFilter() const
{
    TXrColumnFilter filter;
    // Before the values arrive, the column's existing value condition is copied, so pressing OK
    // after editing only the text condition keeps it.
    if (const TXrColumnFilter *current = FModel ? FModel->Filter().Column(FColumn) : nullptr; current && !FLoaded) {
        // The values have not arrived: the value condition stays as it was.
        filter.HasValues = current->HasValues;
        filter.HasNullValue = current->HasNullValue;
        filter.Values = current->Values;
    }
    // Once loaded, each checked row adds its value, or sets HasNullValue for the no-value row, and
    // any unchecked row makes the condition restrictive. Row 0 is never read. For example, with
    // values a, b and c where b is unchecked, the result is HasValues true and Values {a, c}.
    if (FLoaded) {
        bool allChecked = !FTruncated;
        for (int i = 1; i < ValuesListBox->count(); ++i) {
            const QListWidgetItem *item = ValuesListBox->item(i);
            if (!(item->flags() & Qt::ItemIsUserCheckable))
                continue;
            if (item->checkState() != Qt::Checked) {
                allChecked = false;
                continue;
            }
            if (item->data(Qt::UserRole + 1).toBool())
                filter.HasNullValue = true;
            else
                filter.Values << item->data(Qt::UserRole).toString();
        }
        // Everything checked lets everything through.
        filter.HasValues = !allChecked;
        if (!filter.HasValues) {
            filter.Values.clear();
            filter.HasNullValue = false;
        }
    }
    // An empty text field leaves Operator unset, so applying it drops any earlier text condition
    // on the column.
    if (!ConditionEdit->text().isEmpty()) {
        filter.Operator = TXrTextOperator(OperatorComboBox->currentData().toInt());
        filter.Text = ConditionEdit->text();
    }
    return filter;
}

void TXrFilterPopup::Apply()
{
    if (!FModel)
        return;
    TXrFilterCriteria criteria = FModel->Filter();
    // Only this column's filter is replaced; the conditions of the other columns are kept from the
    // model's criteria.
    criteria.SetColumn(FColumn, ColumnFilter());
    if (criteria.HasConditions())
        criteria.Active = true; // a condition just set is meant to work
    // SetFilter itself returns early when the criteria are unchanged.
    FModel->SetFilter(criteria);
}

// Panel -----------------------------------------------------------------------------------

TXrFilterPanel::TXrFilterPanel(QWidget *AParent) : QWidget(AParent)
{
    setObjectName(QStringLiteral("FilterPanel"));
    auto *layout = new QHBoxLayout(this);
    // No left or right margin, and 2 pixels above to separate the panel from the grid.
    layout->setContentsMargins(0, 2, 0, 0);
    layout->setSpacing(4);
    FilterClearButton = NewButton(QStringLiteral("FilterClearButton"), QStringLiteral("✕"), this);
    FilterClearButton->setToolTip(QStringLiteral("Очистить фильтр"));
    FilterClearButton->setAutoRaise(true);
    layout->addWidget(FilterClearButton);
    FilterActiveCheckBox = new QCheckBox(this);
    FilterActiveCheckBox->setObjectName(QStringLiteral("FilterActiveCheckBox"));
    FilterActiveCheckBox->setToolTip(QStringLiteral("Включить или выключить фильтр"));
    layout->addWidget(FilterActiveCheckBox);
    FilterTextLabel = new QLabel(this);
    FilterTextLabel->setObjectName(QStringLiteral("FilterTextLabel"));
    // With Ignored horizontal sizing, a long filter text cannot widen the panel; Refresh puts the
    // full text in the tooltip.
    FilterTextLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(FilterTextLabel, 1);
    FilterProgressBar = new QProgressBar(this);
    FilterProgressBar->setObjectName(QStringLiteral("FilterProgressBar"));
    // A range of 0 to 1000 lets ShowProgress map the model's fraction to thousandths.
    FilterProgressBar->setRange(0, 1000);
    FilterProgressBar->setTextVisible(false);
    FilterProgressBar->setFixedWidth(120);
    FilterProgressBar->hide();
    layout->addWidget(FilterProgressBar);
    hide();

    // Refresh sets the box under a signal blocker. The check against the model's current state
    // also stops a toggle that matches it from causing another SetFilter.
    connect(FilterActiveCheckBox, &QCheckBox::toggled, this, [this](bool AActive) {
        if (!FModel || FModel->Filter().Active == AActive)
            return;
        TXrFilterCriteria criteria = FModel->Filter();
        criteria.Active = AActive;
        FModel->SetFilter(criteria);
    });
    connect(FilterClearButton, &QToolButton::clicked, this, [this] {
        if (!FModel)
            return;
        TXrFilterCriteria criteria = FModel->Filter();
        criteria.Clear();
        FModel->SetFilter(criteria);
    });
    // The model reports progress only through a value it updates from the worker, with no signal,
    // so while it is busy the panel reads it every 100 ms.
    FProgressTimer.setInterval(100);
    connect(&FProgressTimer, &QTimer::timeout, this, &TXrFilterPanel::ShowProgress);
}

void TXrFilterPanel::SetModel(TXrGridModel *AModel, std::function<QString(int)> ACaption)
{
    // Connections to the previous model are dropped first, so its signals no longer refresh this
    // panel. A null model is allowed and leaves the panel hidden.
    for (const QMetaObject::Connection &connection : std::as_const(FConnections))
        disconnect(connection);
    FConnections.clear();
    FModel = AModel;
    FCaption = std::move(ACaption);
    if (AModel) {
        FConnections << connect(AModel, &TXrGridModel::FilterChanged, this, &TXrFilterPanel::Refresh);
        FConnections << connect(AModel, &TXrGridModel::RearrangingChanged, this, &TXrFilterPanel::Refresh);
    }
    Refresh();
}

void TXrFilterPanel::Refresh()
{
    // Without a model, both flags are false and the whole panel hides.
    const bool busy = FModel && FModel->IsRearranging();
    const bool conditions = FModel && FModel->Filter().HasConditions();
    if (FModel) {
        const QSignalBlocker blocker(FilterActiveCheckBox);
        FilterActiveCheckBox->setChecked(FModel->Filter().Active);
        // Without a caption function, columns are named by their number.
        FilterTextLabel->setText(FModel->Filter().Text(FCaption ? FCaption : [](int AColumn) {
            return QString::number(AColumn);
        }));
        FilterTextLabel->setToolTip(FilterTextLabel->text());
    }
    FilterActiveCheckBox->setVisible(conditions);
    FilterClearButton->setVisible(conditions);
    FilterTextLabel->setVisible(conditions);
    FilterProgressBar->setVisible(busy);
    // The first value is shown at once rather than after the first 100 ms tick.
    if (busy) {
        ShowProgress();
        FProgressTimer.start();
    } else {
        FProgressTimer.stop();
    }
    setVisible(conditions || busy);
}

void TXrFilterPanel::ShowProgress()
{
    if (FModel)
        FilterProgressBar->setValue(int(FModel->RearrangeProgress() * 1000));
}

// Delegate --------------------------------------------------------------------------------

TXrGridDelegate::TXrGridDelegate(TCustomDraw ACustomDraw, QObject *AParent)
    : QStyledItemDelegate(AParent), FCustomDraw(std::move(ACustomDraw))
{
}

// Gives callers the exact style paint would use, including the custom adjustment, without painting
// anything.
QStyleOptionViewItem TXrGridDelegate::CellStyle(QStyleOptionViewItem AOption, const QModelIndex &AIndex) const
{
    initStyleOption(&AOption, AIndex);
    return AOption;
}

void TXrGridDelegate::initStyleOption(QStyleOptionViewItem *AOption, const QModelIndex &AIndex) const
{
    QStyledItemDelegate::initStyleOption(AOption, AIndex);
    // The custom adjustment runs after the base class, so it can override the colours and font the
    // base class has set.
    if (FCustomDraw)
        FCustomDraw(*AOption, AIndex);
}

void TXrGridDelegate::paint(QPainter *APainter, const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const
{
    // Without a highlighter, or with no ranges for the cell's text, the cell goes through the
    // ordinary path unchanged.
    if (!FHighlight) {
        QStyledItemDelegate::paint(APainter, AOption, AIndex);
        return;
    }
    QStyleOptionViewItem option = AOption;
    initStyleOption(&option, AIndex);
    const std::vector<TXrFindRange> ranges =
        option.text.isEmpty() ? std::vector<TXrFindRange>() : FHighlight(AIndex, option.text);
    if (ranges.empty()) {
        QStyledItemDelegate::paint(APainter, AOption, AIndex);
        return;
    }
    // The cell without its text as the style draws it, then the text with its matches where
    // the style puts the text.
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &option, widget);
    // The text is inset by the focus-frame margin plus one pixel on each side; a metric of 2, for
    // instance, gives 3 pixels.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    textRect.adjust(margin, 0, -margin, 0);
    const QString text = option.text;
    // The style draws the background, selection, focus and icon with the text emptied; the text is
    // then drawn over it with its matches.
    option.text.clear();
    style->drawControl(QStyle::CE_ItemViewItem, &option, APainter, widget);

    // A disabled cell uses the Disabled group; otherwise the group is Active or Inactive,
    // following the window's state. Selected cells take HighlightedText, the others Text.
    const QPalette::ColorGroup group = !(option.state & QStyle::State_Enabled) ? QPalette::Disabled
                                       : (option.state & QStyle::State_Active) ? QPalette::Active
                                                                               : QPalette::Inactive;
    const bool selected = option.state & QStyle::State_Selected;
    APainter->save();
    APainter->setFont(option.font);
    APainter->setPen(option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
    APainter->setClipRect(textRect);
    QString shown = text;
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    // DrawTextWithMatches receives both the full text, against which the ranges were found, and
    // the elided text that fits the rectangle.
    shown = QFontMetrics(option.font).elidedText(shown, option.textElideMode, textRect.width());
    DrawTextWithMatches(APainter, textRect, int(option.displayAlignment & (Qt::AlignHorizontal_Mask | Qt::AlignVertical_Mask)),
                        text, shown, ranges);
    APainter->restore();
}

// Attaching -------------------------------------------------------------------------------

TXrFilterPopup *OpenFilterPopup(TXrGridView *AView, int AColumn)
{
    // Nothing opens for a view without a TXrGridModel.
    TXrGridModel *model = GridModel(AView);
    if (!model)
        return nullptr;
    // The view is the parent, so the popup lives until a close deletes it or the view goes.
    auto *popup = new TXrFilterPopup(model, AColumn, AView);
    QHeaderView *header = AView->horizontalHeader();
    // A section partly scrolled out to the left still gets its popup at the viewport's left edge;
    // a section at -30, for instance, gives x = 0. A Qt::Popup is a top-level window, hence the
    // mapping to global coordinates.
    const int x = std::max(0, header->sectionViewportPosition(AColumn));
    popup->move(header->viewport()->mapToGlobal(QPoint(x, header->height())));
    popup->show();
    return popup;
}

void AttachGridFiltering(TXrGridView *AView)
{
    // The view must already have a TXrGridHeader as its horizontal header; otherwise nothing is
    // attached.
    auto *header = qobject_cast<TXrGridHeader *>(AView->horizontalHeader());
    if (!header)
        return;
    QObject::connect(header, &TXrGridHeader::FilterButtonClicked, AView,
                     [AView](int ALogical) { OpenFilterPopup(AView, ALogical); });
    QObject::connect(header, &QHeaderView::sectionClicked, AView, [AView, header](int ALogical) {
        TXrGridModel *model = GridModel(AView);
        if (!model)
            return;
        // Ctrl+click returns to the data order. A click on the column already sorted ascending
        // sorts it descending; any other click sorts ascending. For example, three clicks on one
        // column give ascending, descending, ascending.
        if (QGuiApplication::keyboardModifiers() & Qt::ControlModifier) {
            model->sort(-1);
        } else {
            const Qt::SortOrder order = model->SortColumn() == ALogical && model->SortOrder() == Qt::AscendingOrder
                                            ? Qt::DescendingOrder
                                            : Qt::AscendingOrder;
            model->sort(ALogical, order);
        }
        // The indicator follows the model's resulting state, since sort turns a column outside the
        // model into the data order.
        header->setSortIndicatorShown(model->SortColumn() >= 0);
        header->setSortIndicator(model->SortColumn(), model->SortOrder());
    });
    // Each filter change repaints the header, so the buttons show their new look.
    if (TXrGridModel *model = GridModel(AView))
        QObject::connect(model, &TXrGridModel::FilterChanged, header, [header] { header->viewport()->update(); });
}
