#include "XrGridView.h"

#include "XrGridFilterUi.h"

#include <QHeaderView>
#include <QMenu>
#include <QPainter>

QString NoDataText()
{
    return QStringLiteral("<Нет данных>");
}

TXrGridView::TXrGridView(QWidget *AParent) : QTableView(AParent)
{
    setHorizontalHeader(new TXrGridHeader(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    setWordWrap(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);

    QHeaderView *rows = verticalHeader();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(fontMetrics().height() + 4);
    rows->setFixedWidth(IndicatorWidth);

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
    QTableView::currentChanged(ACurrent, APrevious);
    emit FocusedRecordChanged(APrevious, ACurrent);
}

void TXrGridView::SetColumns(std::vector<TXrGridColumn> AColumns)
{
    FColumns = std::move(AColumns);
    for (int i = 0; i < int(FColumns.size()); ++i) {
        const TXrGridColumn &column = FColumns[std::size_t(i)];
        if (column.Width > 0)
            setColumnWidth(i, column.Width);
        setColumnHidden(i, !column.Visible);
    }
}

QMenu *TXrGridView::CreateColumnChooserMenu(QWidget *AParent)
{
    auto *menu = new QMenu(AParent);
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

void TXrGridView::paintEvent(QPaintEvent *AEvent)
{
    QTableView::paintEvent(AEvent);
    if (model() && model()->rowCount() == 0) {
        QPainter painter(viewport());
        painter.setPen(GridLineColor());
        const QRect area(0, 0, viewport()->width(), 3 * verticalHeader()->defaultSectionSize());
        painter.drawText(area, Qt::AlignCenter, NoDataText());
    }
}
