/*
 * A combo box that draws its closed text with an alignment the window sets and emits CloseUp when
 * its drop-down closes, plus a delegate that draws the list's entries. The delegate's Look
 * decides, from an entry's display text and its FolderRole data, whether it is bold, which of
 * three colours it takes and what text it shows. paint and sizeHint both go through Look, so the
 * drawn text and the measured text agree. The delegate keeps a reference to the window's folder
 * list and reads it on every paint.
 */
#include "XrMyLogsComboBox.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>
#include <QStylePainter>

TXrMyLogsComboBox::TXrMyLogsComboBox(QWidget *AParent) : QComboBox(AParent)
{
}

void TXrMyLogsComboBox::SetTextAlignment(Qt::Alignment AAlignment)
{
    // The same alignment again causes no repaint.
    if (FTextAlignment == AAlignment)
        return;
    FTextAlignment = AAlignment;
    update();
}

int TXrMyLogsComboBox::EntryFolder(int AIndex) const
{
    // Entry 0 and any index outside the list give -1. So does FolderRole data that is not an
    // integer.
    if (AIndex <= 0 || AIndex >= count())
        return -1;
    bool ok = false;
    const int folder = itemData(AIndex, FolderRole).toInt(&ok);
    return ok ? folder : -1;
}

void TXrMyLogsComboBox::hidePopup()
{
    // The box also calls this when it is hidden itself, with no drop-down open.
    const bool dropped = view()->isVisible();
    QComboBox::hidePopup();
    if (dropped)
        emit CloseUp();
}

void TXrMyLogsComboBox::paintEvent(QPaintEvent *)
{
    // As QComboBox paints itself, with the text aligned as the window asks.
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // The window's horizontal alignment gets vertical centring added, e.g. AlignLeft becomes
    // AlignLeft | AlignVCenter.
    option.textAlignment = FTextAlignment | Qt::AlignVCenter;
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

TXrMyLogsComboBoxDelegate::TXrMyLogsComboBoxDelegate(const TXrLogFolders &AFolders, QObject *AParent)
    : QStyledItemDelegate(AParent), FLogFolders(AFolders)
{
}

TXrLogEntryLook TXrMyLogsComboBoxDelegate::Look(const QModelIndex &AIndex, bool AFocused) const
{
    TXrLogEntryLook look;
    const QString name = AIndex.data(Qt::DisplayRole).toString();
    look.Bold = IsMainLogFile(name);
    // A name IsPostfixedLog accepts takes the highlight colour only while the entry is not
    // focused. When it is focused it falls through to the next tests and ends in window-text or
    // silver.
    if (IsPostfixedLog(name) && !AFocused)
        look.Colour = TXrLogEntryLook::lcHighlight;
    else if (IsKnownLogFile(name) || IsMainLogFile(name))
        look.Colour = TXrLogEntryLook::lcWindowText;
    else
        look.Colour = TXrLogEntryLook::lcSilver;
    look.Text = name;
    // Entry 0 never gets a folder suffix. A folder value that is not an integer, or lies outside
    // FLogFolders, leaves the bare name. With three folders, folder 2 appends " - " and that
    // folder's short name.
    if (AIndex.row() > 0) {
        bool ok = false;
        const int folder = AIndex.data(TXrMyLogsComboBox::FolderRole).toInt(&ok);
        if (ok && folder >= 0 && folder < int(FLogFolders.size()))
            look.Text += QStringLiteral(" - ") + GetShortDirectoryName(FLogFolders[std::size_t(folder)]);
    }
    return look;
}

QColor TXrMyLogsComboBoxDelegate::Colour(TXrLogEntryLook::TColour AColour, const QPalette &APalette)
{
    switch (AColour) {
    case TXrLogEntryLook::lcHighlight:
        return APalette.color(QPalette::Highlight);
    case TXrLogEntryLook::lcWindowText:
        return APalette.color(QPalette::Text);
    case TXrLogEntryLook::lcSilver:
        break;
    }
    // Silver, and any value outside the enum, is a fixed light grey that does not follow the
    // palette.
    return QColor(192, 192, 192);
}

bool TXrMyLogsComboBoxDelegate::IsFocused(const QStyleOptionViewItem &AOption)
{
    return AOption.state & (QStyle::State_Selected | QStyle::State_HasFocus | QStyle::State_MouseOver);
}

void TXrMyLogsComboBoxDelegate::paint(QPainter *APainter, const QStyleOptionViewItem &AOption,
                                      const QModelIndex &AIndex) const
{
    // The background as the style draws it for the entry's state.
    QStyleOptionViewItem background = AOption;
    initStyleOption(&background, AIndex);
    // Text and icon are cleared so the style draws only the panel and the selection background.
    // The text is drawn below in the entry's own font and colour.
    background.text.clear();
    background.icon = QIcon();
    const QWidget *widget = AOption.widget;
    const QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &background, APainter, widget);
    // An index past the model's rows still gets its background, but no text.
    if (!AIndex.isValid() || AIndex.row() >= AIndex.model()->rowCount(AIndex.parent()))
        return;

    const TXrLogEntryLook look = Look(AIndex, IsFocused(AOption));
    const bool rightToLeft = AOption.direction == Qt::RightToLeft;
    QRect rect = AOption.rect;
    // A 2-pixel inset on the leading side, mirrored for right-to-left. sizeHint adds the same 2
    // pixels.
    if (rightToLeft)
        rect.setRight(rect.right() - 2);
    else
        rect.setLeft(rect.left() + 2);
    QFont font = AOption.font;
    font.setBold(look.Bold);
    APainter->save();
    APainter->setFont(font);
    APainter->setPen(Colour(look.Colour, AOption.palette));
    APainter->drawText(rect, int(Qt::TextSingleLine | Qt::AlignVCenter | (rightToLeft ? Qt::AlignRight : Qt::AlignLeft)),
                       look.Text);
    APainter->restore();
}

QSize TXrMyLogsComboBoxDelegate::sizeHint(const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const
{
    QStyleOptionViewItem option = AOption;
    initStyleOption(&option, AIndex);
    // Measured as unfocused, because focus changes only the colour. Bold and the folder suffix are
    // what change the width.
    const TXrLogEntryLook look = Look(AIndex, false);
    option.text = look.Text;
    option.font.setBold(look.Bold);
    option.fontMetrics = QFontMetrics(option.font);
    const QWidget *widget = AOption.widget;
    const QStyle *style = widget ? widget->style() : QApplication::style();
    return style->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), widget) + QSize(2, 0);
}
