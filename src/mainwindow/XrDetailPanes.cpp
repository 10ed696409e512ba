#include "XrDetailPanes.h"
#include "XrFindPaint.h"

#include "DeRavIzirudMainFm.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

#include <algorithm>

QString TrimControls(const QString &AText)
{
    qsizetype first = 0;
    qsizetype last = AText.size();
    while (first < last && AText.at(first).unicode() <= u' ')
        ++first;
    while (last > first && AText.at(last - 1).unicode() <= u' ')
        --last;
    return AText.mid(first, last - first);
}

QStringList TextLines(const QString &AText)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype size = AText.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = AText.at(i);
        if (c != u'\r' && c != u'\n')
            continue;
        lines << AText.mid(start, i - start);
        if (c == u'\r' && i + 1 < size && AText.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < size)
        lines << AText.mid(start);
    return lines;
}

QStringList SplitStack(const QString &ARawStack)
{
    // The leading blank lets a separator at the very start match; the trim then drops the
    // line break it became.
    QString text = u' ' + ARawStack;
    text = TrimControls(text.replace(DELPHI_STACK_DELIMITER, CRLF));
    text.prepend(u' ');
    text = TrimControls(text.replace(NET_STACK_DELIMITER, CRLF));
    return TextLines(text);
}

QString AdditionalInfoText(const QString &AAdditionalInfo)
{
    QString text = u' ' + AAdditionalInfo;
    text.remove(ADDITIONAL_INFO_MARKER);
    text.replace(DELPHI_STACK_DELIMITER, CRLF);
    return TrimControls(text);
}

int AdditionalInfoPanelHeight(int ALineCount, int AScrollBarHeight)
{
    return AScrollBarHeight + std::min(ALineCount, 5) * TXrStackItemDelegate::ItemHeight + 28;
}

QString StackClipboardText(const QStringList &ASelectedTexts, const QString &AFocusedText)
{
    QString text;
    if (ASelectedTexts.size() == 1) {
        // The routine name without its line number.
        const qsizetype blank = AFocusedText.indexOf(u' ');
        text = blank >= 0 ? AFocusedText.left(blank) : AFocusedText;
    } else {
        for (const QString &line : ASelectedTexts)
            text += line + CRLF;
    }
    return TrimControls(text);
}

QColor GrayTextColor()
{
    return QGuiApplication::palette().color(QPalette::Disabled, QPalette::Text);
}

TXrStackLineLook StackLineLook(const QString &AText, const QString *AParams)
{
    TXrStackLineLook look;
    look.Text = AText;
    if (AText.contains(u"RAISE"))
        look.Bold = true;
    else if (!AText.contains(u'('))
        look.Colour = TXrStackLineLook::slGray; // a frame without a source line number
    if (AParams) {
        look.Text += u' ' + *AParams;
        look.Colour = TXrStackLineLook::slRed;
    }
    return look;
}

TXrStackLineLook TXrStackItemDelegate::Look(const QModelIndex &AIndex)
{
    const auto *info = static_cast<const TDeRavIzirudMainForm::TStackAdditionalInfo *>(
        AIndex.data(StackAdditionalInfoRole).value<void *>());
    return StackLineLook(AIndex.data(Qt::DisplayRole).toString(), info ? &info->FParams : nullptr);
}

void TXrStackItemDelegate::paint(QPainter *APainter, const QStyleOptionViewItem &AOption,
                                 const QModelIndex &AIndex) const
{
    const QStyle::State state = AOption.state;
    const QPalette::ColorGroup group = !(state & QStyle::State_Enabled) ? QPalette::Disabled
                                       : (state & QStyle::State_Active) ? QPalette::Active
                                                                        : QPalette::Inactive;
    const bool selected = state & QStyle::State_Selected;
    APainter->save();
    APainter->fillRect(AOption.rect, AOption.palette.brush(group, selected ? QPalette::Highlight : QPalette::Base));
    if (AIndex.isValid()) {
        const TXrStackLineLook look = Look(AIndex);
        const bool rightToLeft = AOption.direction == Qt::RightToLeft;
        const QRect rect = AOption.rect.adjusted(rightToLeft ? 0 : 2, 0, rightToLeft ? -2 : 0, 0);
        QFont font = AOption.font;
        if (look.Bold)
            font.setBold(true);
        QColor colour;
        switch (look.Colour) {
        case TXrStackLineLook::slRed:
            colour = QColor(255, 0, 0);
            break;
        case TXrStackLineLook::slGray:
            colour = GrayTextColor();
            break;
        case TXrStackLineLook::slNormal:
            colour = AOption.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
            break;
        }
        APainter->setFont(font);
        APainter->setPen(colour);
        APainter->setClipRect(rect);
        // No mnemonic flag: an "&" in a frame is drawn as it is.
        const int alignment = int(Qt::AlignVCenter | (rightToLeft ? Qt::AlignRight : Qt::AlignLeft));
        const std::vector<TXrFindRange> ranges = FHighlight ? FHighlight(look.Text) : std::vector<TXrFindRange>();
        if (ranges.empty())
            APainter->drawText(rect, alignment | Qt::TextSingleLine, look.Text);
        else
            DrawTextWithMatches(APainter, rect, alignment, look.Text, look.Text, ranges);
        APainter->setClipping(false);
    }
    if (state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        focus.QStyleOption::operator=(AOption);
        focus.backgroundColor = AOption.palette.color(group, selected ? QPalette::Highlight : QPalette::Base);
        const QWidget *widget = AOption.widget;
        (widget ? widget->style() : QApplication::style())->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, APainter, widget);
    }
    APainter->restore();
}

QSize TXrStackItemDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // The list has no horizontal scrolling: a line takes the list's width.
    return {0, ItemHeight};
}

// Raw line highlighting -----------------------------------------------------------------

namespace {
constexpr int InStackSegment = 1; // block state: a stack segment goes on in the next block
}

QTextCharFormat TXrOriginalRecordHighlighter::StackFormat()
{
    QTextCharFormat format;
    format.setForeground(GrayTextColor());
    return format;
}

QTextCharFormat TXrOriginalRecordHighlighter::KeywordFormat()
{
    QTextCharFormat format;
    format.setFontWeight(QFont::Bold);
    return format;
}

QTextCharFormat TXrOriginalRecordHighlighter::StringFormat()
{
    QTextCharFormat format;
    format.setForeground(QColor(0, 0, 255));
    return format;
}

void TXrOriginalRecordHighlighter::highlightBlock(const QString &AText)
{
    const int size = int(AText.size());
    int position = 0;
    bool inStack = previousBlockState() == InStackSegment;
    while (position < size) {
        if (!inStack) {
            const int start = int(AText.indexOf(u"<-", position));
            HighlightPlain(AText, position, start < 0 ? size : start);
            if (start < 0)
                break;
            position = start;
        }
        // A stack segment runs to its tab, which it includes.
        const int tab = int(AText.indexOf(u'\t', inStack ? position : position + 2));
        const int end = tab < 0 ? size : tab + 1;
        setFormat(position, end - position, StackFormat());
        inStack = tab < 0;
        position = end;
    }
    setCurrentBlockState(inStack ? InStackSegment : 0);
}

void TXrOriginalRecordHighlighter::HighlightPlain(const QString &AText, int AFrom, int ATo)
{
    // Words are runs of characters above the blank; a double quote that begins a word
    // begins a string, which ends at the next double quote.
    int i = AFrom;
    while (i < ATo) {
        const QChar c = AText.at(i);
        if (c.unicode() <= u' ') {
            ++i;
            continue;
        }
        if (c == u'"') {
            const int close = int(AText.indexOf(u'"', i + 1));
            const int end = close >= 0 && close < ATo ? close + 1 : ATo;
            setFormat(i, end - i, StringFormat());
            i = end;
            continue;
        }
        int end = i;
        while (end < ATo && AText.at(end).unicode() > u' ')
            ++end;
        const QStringView word = QStringView(AText).mid(i, end - i);
        if (word == u"RAISE" || word == u"RERAISE")
            setFormat(i, end - i, KeywordFormat());
        i = end;
    }
}
