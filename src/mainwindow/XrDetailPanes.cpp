/*
 * Builds and fills the two detail panes: the stack pane lists the call frames split out of a
 * record's stack field, with the additional-info lines below them and their parameter values
 * attached to matching frames. The raw-line pane shows the record's original text, with strings,
 * RAISE keywords and "<-" stack segments highlighted. TXrDetailPanes owns both and is called with
 * the focused index; it refreshes them only when the raw line differs from what is shown. Text
 * splitting and the look of a stack line are free functions, and a small event hook passes key,
 * double-click and focus events of the child widgets to the stack panel.
 */
#include "XrDetailPanes.h"
#include "XrFindPaint.h"

#include "ExceptionFm.h"
#include "XrAppLogColumns.h"
#include "XrDevEnvLink.h"
#include "XrGridView.h"
#include "XrReplLogParser.h"

#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStyle>
#include <QTextBlock>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

QString TrimControls(const QString &AText)
{
    // Drops every leading and trailing character at or below the blank, controls and line breaks
    // included; "\t ab\r\n" gives "ab", and an all-blank text gives the empty string.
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
    // CR, LF and CRLF each end a line, a CR directly followed by LF counting once. Inner empty
    // lines are kept and a final break adds none: "a\r\n\r\nb\n" gives "a", "", "b", and the empty
    // text gives no lines.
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
    // The first trim removed the leading blank, so the second delimiter gets it again.
    text.prepend(u' ');
    text = TrimControls(text.replace(NET_STACK_DELIMITER, CRLF));
    return TextLines(text);
}

QString AdditionalInfoText(const QString &AAdditionalInfo)
{
    // The marker is removed before delimiters turn into line breaks, and the ends are trimmed
    // last.
    QString text = u' ' + AAdditionalInfo;
    text.remove(ADDITIONAL_INFO_MARKER);
    text.replace(DELPHI_STACK_DELIMITER, CRLF);
    return TrimControls(text);
}

int AdditionalInfoPanelHeight(int ALineCount, int AScrollBarHeight)
{
    // At most five item rows count, plus the horizontal scroll bar and a fixed 28; 9 lines with a
    // 17-pixel bar give 17 + 5 × ItemHeight + 28.
    return AScrollBarHeight + std::min(ALineCount, 5) * TXrStackItemDelegate::ItemHeight + 28;
}

QString StackClipboardText(const QStringList &ASelectedTexts, const QString &AFocusedText)
{
    QString text;
    // With one line selected, the focused line's text up to its first blank is copied. With
    // several or none, each selected line is followed by CRLF and the final break is trimmed, so
    // none selected copies the empty string.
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
    // Taken from the palette's disabled text colour; gray frames and stack segments both use it.
    return QGuiApplication::palette().color(QPalette::Disabled, QPalette::Text);
}

TXrStackLineLook StackLineLook(const QString &AText, const QString *AParams)
{
    TXrStackLineLook look;
    look.Text = AText;
    // RAISE makes the line bold and keeps its colour; any other line without a "(" is gray.
    if (AText.contains(u"RAISE"))
        look.Bold = true;
    else if (!AText.contains(u'('))
        look.Colour = TXrStackLineLook::slGray; // a frame without a source line number
    // Parameter values found for the frame are appended after a blank and turn the line red,
    // overriding gray; bold stays as it was.
    if (AParams) {
        look.Text += u' ' + *AParams;
        look.Colour = TXrStackLineLook::slRed;
    }
    return look;
}

TXrStackLineLook TXrStackItemDelegate::Look(const QModelIndex &AIndex)
{
    // The role holds a raw pointer to an info owned by the panel's FStackAdditionalInfos; an item
    // without one gives null, so no parameters are drawn.
    const auto *info = static_cast<const TXrStackPanel::TStackAdditionalInfo *>(
        AIndex.data(StackAdditionalInfoRole).value<void *>());
    return StackLineLook(AIndex.data(Qt::DisplayRole).toString(), info ? &info->FParams : nullptr);
}

void TXrStackItemDelegate::paint(QPainter *APainter, const QStyleOptionViewItem &AOption,
                                 const QModelIndex &AIndex) const
{
    const QStyle::State state = AOption.state;
    // Disabled is checked before active, so a disabled list paints in the disabled group even when
    // it is active.
    const QPalette::ColorGroup group = !(state & QStyle::State_Enabled) ? QPalette::Disabled
                                       : (state & QStyle::State_Active) ? QPalette::Active
                                                                        : QPalette::Inactive;
    const bool selected = state & QStyle::State_Selected;
    APainter->save();
    APainter->fillRect(AOption.rect, AOption.palette.brush(group, selected ? QPalette::Highlight : QPalette::Base));
    if (AIndex.isValid()) {
        const TXrStackLineLook look = Look(AIndex);
        const bool rightToLeft = AOption.direction == Qt::RightToLeft;
        // A 2-pixel gap on the text's leading side, left or right by direction.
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
        // Matches are looked up in the drawn text, parameters included; without a highlighter or
        // without matches the text is drawn in one piece.
        const std::vector<TXrFindRange> ranges = FHighlight ? FHighlight(look.Text) : std::vector<TXrFindRange>();
        if (ranges.empty())
            APainter->drawText(rect, alignment | Qt::TextSingleLine, look.Text);
        else
            DrawTextWithMatches(APainter, rect, alignment, look.Text, look.Text, ranges);
        APainter->setClipping(false);
    }
    if (state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        // The focus frame copies the item's state and rect and takes the same background colour as
        // the fill.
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
    // A block that opens inside a segment left unfinished by the previous block continues it from
    // position 0.
    bool inStack = previousBlockState() == InStackSegment;
    while (position < size) {
        if (!inStack) {
            // Outside a segment, text up to the next "<-" is highlighted as plain words; with no
            // "<-" the rest of the block is plain.
            const int start = int(AText.indexOf(u"<-", position));
            HighlightPlain(AText, position, start < 0 ? size : start);
            if (start < 0)
                break;
            position = start;
        }
        // A stack segment runs to its tab, which it includes.
        const int tab = int(AText.indexOf(u'\t', inStack ? position : position + 2));
        // The tab search starts past the "<-". Example: in 'x <-Foo\tbar' the segment '<-Foo\t' is
        // gray and 'bar' goes back to plain words; without a tab the segment takes the rest of the
        // block and inStack carries it into the next one.
        const int end = tab < 0 ? size : tab + 1;
        setFormat(position, end - position, StackFormat());
        inStack = tab < 0;
        position = end;
    }
    // The next block reads this through previousBlockState; QSyntaxHighlighter rehighlights the
    // following block when the state changes.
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
            // A string without a closing quote before ATo ends at ATo, so it never runs into a
            // following stack segment.
            const int end = close >= 0 && close < ATo ? close + 1 : ATo;
            setFormat(i, end - i, StringFormat());
            i = end;
            continue;
        }
        int end = i;
        while (end < ATo && AText.at(end).unicode() > u' ')
            ++end;
        const QStringView word = QStringView(AText).mid(i, end - i);
        // Only whole words match, and case counts.
        if (word == u"RAISE" || word == u"RERAISE")
            setFormat(i, end - i, KeywordFormat());
        i = end;
    }
}

// The panes -----------------------------------------------------------------------------

namespace {
constexpr int StackPanelWidth = 395;
constexpr int DesignAdditionalInfoHeight = 108;

// Hands the events of one object to a function, which returns whether it used them up; an
// error of the function goes to the error report (AReporter names the sender).
class TXrEventHook final : public QObject
{
public:
    TXrEventHook(QObject *AWatched, QObject *AReporter, std::function<bool(QEvent *)> AHandler)
        : QObject(AWatched), FReporter(AReporter), FHandler(std::move(AHandler))
    {
        AWatched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *AEvent) override
    {
        bool used = false;
        // A handler that throws leaves used false, so the event goes on to the object.
        RunGuarded(FReporter, [&] { used = FHandler(AEvent); });
        return used;
    }

private:
    QObject *FReporter;
    std::function<bool(QEvent *)> FHandler;
};

QLabel *NewLabel(const QString &AName, const QString &AText, QWidget *AParent)
{
    auto *label = new QLabel(AText, AParent);
    label->setObjectName(AName);
    return label;
}

// The centred "<Нет данных>" that covers an empty detail pane, on the window background.
QLabel *NewNoDataOverlay(const QString &AName, QWidget *AParent)
{
    QLabel *label = NewLabel(AName, NoDataText(), AParent);
    label->setAlignment(Qt::AlignCenter);
    label->setAutoFillBackground(true);
    label->setBackgroundRole(QPalette::Window);
    // Fixed height with expanding width: placed in the same grid cell as the list, the label stays
    // a centred strip instead of covering the whole pane.
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return label;
}

// The lines of a memo, as they are shown.
QStringList MemoLines(const QPlainTextEdit &AMemo)
{
    const QTextDocument *document = AMemo.document();
    // An empty QTextDocument still has one empty block; this check makes an empty memo count as
    // zero lines, which hides the additional-info panel.
    if (document->isEmpty())
        return {};
    QStringList lines;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        lines << block.text();
    return lines;
}

QString Value(const QModelIndex &ARecord, int AColumn)
{
    // The whole value (a cell shows a shortened one); no value gives the empty string.
    return ARecord.siblingAtColumn(AColumn).data(Qt::EditRole).toString();
}
} // namespace

TXrStackPanel::TStackAdditionalInfo *
TXrStackPanel::TStackAdditionalInfo::Create(TOwner &AOwner, const QString &AParams, const QString &ARoutineName)
{
    // The owner holds each info; the raw pointer returned is stored in list items and stays valid
    // until the owner is cleared.
    auto info = std::make_unique<TStackAdditionalInfo>();
    info->FParams = AParams;
    info->FRoutineName = ARoutineName;
    return AOwner.emplace_back(std::move(info)).get();
}

TXrStackPanel::TXrStackPanel(QWidget *AParent) : QWidget(AParent)
{
    setObjectName(QStringLiteral("StackPanel"));
    resize(StackPanelWidth, height());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 4, 0);
    layout->setSpacing(3);
    FStackLabel = NewLabel(QStringLiteral("StackLabel"), QStringLiteral("Стек вызовов:"), this);
    layout->addWidget(FStackLabel);

    auto *listArea = new QGridLayout;
    FStackListBox = new QListWidget(this);
    FStackListBox->setObjectName(QStringLiteral("StackListBox"));
    FStackListBox->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FStackListBox->setUniformItemSizes(true);
    // The list starts disabled and empty, under the no-data overlay, until FillStack gives it
    // lines.
    FStackListBox->setEnabled(false);
    FStackListBox->setItemDelegate(new TXrStackItemDelegate(FStackListBox));
    listArea->addWidget(FStackListBox, 0, 0);
    FStackNoDataStaticText = NewNoDataOverlay(QStringLiteral("StackNoDataStaticText"), this);
    // The overlay shares the list's grid cell and, added after it, lies on top of it.
    listArea->addWidget(FStackNoDataStaticText, 0, 0, Qt::AlignVCenter);
    layout->addLayout(listArea, 1);

    FAdditionalInfoPanel = new QWidget(this);
    FAdditionalInfoPanel->setObjectName(QStringLiteral("AdditionalInfoPanel"));
    // This is the design height until ShowAdditionalInfo sizes the panel to its lines; the panel
    // stays hidden while it has none.
    FAdditionalInfoPanel->setFixedHeight(DesignAdditionalInfoHeight);
    auto *info = new QVBoxLayout(FAdditionalInfoPanel);
    info->setContentsMargins(0, 4, 0, 0);
    info->setSpacing(3);
    info->addWidget(NewLabel(QStringLiteral("AdditionalInfoLabel"), QStringLiteral("Дополнительная информация:"),
                             FAdditionalInfoPanel));
    FAdditionalInfoMemo = new QPlainTextEdit(FAdditionalInfoPanel);
    FAdditionalInfoMemo->setObjectName(QStringLiteral("AdditionalInfoMemo"));
    FAdditionalInfoMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    FAdditionalInfoMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FAdditionalInfoMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    info->addWidget(FAdditionalInfoMemo, 1);
    FAdditionalInfoPanel->hide();
    layout->addWidget(FAdditionalInfoPanel);

    new TXrEventHook(FStackListBox, this, [this](QEvent *AEvent) {
        return AEvent->type() == QEvent::KeyPress && StackListBoxKeyDown(static_cast<const QKeyEvent &>(*AEvent));
    });
    // Mouse events of a list arrive at its viewport, so the double-click hook watches that; it
    // never consumes the event.
    new TXrEventHook(FStackListBox->viewport(), this, [this](QEvent *AEvent) {
        if (AEvent->type() == QEvent::MouseButtonDblClick
            && static_cast<const QMouseEvent *>(AEvent)->button() == Qt::LeftButton)
            StackListBoxDblClick();
        return false;
    });
    new TXrEventHook(FAdditionalInfoMemo, this, [this](QEvent *AEvent) {
        if (AEvent->type() == QEvent::FocusIn)
            AdditionalInfoMemoEnter();
        return false;
    });
}

void TXrStackPanel::FillStack(const QString &RawStack)
{
    const QStringList lines = SplitStack(RawStack);
    // Items go before the infos they point to, so no item is left holding a freed pointer.
    FStackListBox->clear();
    FStackAdditionalInfos.clear();
    FStackListBox->addItems(lines);
    FStackNoDataStaticText->setVisible(lines.isEmpty());
    FStackListBox->setEnabled(!lines.isEmpty());
}

void TXrStackPanel::ShowAdditionalInfo(const QString &AAdditionalInfo)
{
    FAdditionalInfoMemo->setPlainText(AdditionalInfoText(AAdditionalInfo));
    // Counted after setPlainText, from the lines the memo actually holds.
    const int lineCount = int(MemoLines(*FAdditionalInfoMemo).size());
    const int scrollBarHeight = FAdditionalInfoMemo->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr,
                                                                           FAdditionalInfoMemo->horizontalScrollBar());
    FAdditionalInfoPanel->setFixedHeight(AdditionalInfoPanelHeight(lineCount, scrollBarHeight));
    FAdditionalInfoPanel->setVisible(lineCount > 0);
    // Runs after the memo is filled, because the frames' parameters come from its lines.
    ExpandStackByAdditionalInfo();
}

void TXrStackPanel::ExpandStackByAdditionalInfo()
{
    const QStringList lines = MemoLines(*FAdditionalInfoMemo);
    for (const QString &line : lines) {
        // A line counts only with a "(" after a nonempty name: 'Foo(a=1)' gives routine Foo and
        // parameters '(a=1)', while '(x)' and lines without a bracket are skipped.
        const qsizetype bracket = line.indexOf(u'(');
        if (bracket < 0)
            continue;
        const QString routineName = line.left(bracket);
        if (routineName.isEmpty())
            continue;
        const QString params = line.mid(bracket);
        // A routine named in several lines keeps the values of the last one; a name found in
        // several frames marks all of them.
        for (int i = 0; i < FStackListBox->count(); ++i) {
            QListWidgetItem *item = FStackListBox->item(i);
            // Matching is by substring, so Foo also marks a frame of FooBar. Each match adds a new
            // info, and earlier ones stay owned until the next FillStack.
            if (!item->text().contains(routineName))
                continue;
            TStackAdditionalInfo *info = TStackAdditionalInfo::Create(FStackAdditionalInfos, params, routineName);
            item->setData(StackAdditionalInfoRole, QVariant::fromValue(static_cast<void *>(info)));
        }
    }
    // The list is repainted once after all frames are marked.
    FStackListBox->viewport()->update();
}

void TXrStackPanel::Clear()
{
    // An empty stack splits into no lines, which shows the overlay and disables the list.
    FillStack(QString());
    FAdditionalInfoMemo->clear();
    FAdditionalInfoPanel->hide();
}

void TXrStackPanel::AdditionalInfoMemoEnter()
{
    FAdditionalInfoMemo->selectAll();
}

bool TXrStackPanel::StackListBoxKeyDown(const QKeyEvent &AKey)
{
    // Other modifiers held with Ctrl do not matter.
    if (!(AKey.modifiers() & Qt::ControlModifier))
        return false;
    switch (AKey.key()) {
    case Qt::Key_C: {
        // Without a focused line Ctrl+C copies nothing but is still consumed.
        const int focused = FStackListBox->currentRow();
        if (focused >= 0) {
            QStringList selected;
            for (int i = 0; i < FStackListBox->count(); ++i)
                if (FStackListBox->item(i)->isSelected())
                    selected << FStackListBox->item(i)->text();
            QGuiApplication::clipboard()->setText(StackClipboardText(selected, FStackListBox->item(focused)->text()));
        }
        // The list's own copy would put the focused line back on the clipboard.
        return true;
    }
    case Qt::Key_V:
        // Ctrl+V replaces the frames with the clipboard text read as a raw stack, dropping any
        // parameter values; the key still goes on to the list.
        FillStack(QGuiApplication::clipboard()->text());
        return false;
    case Qt::Key_A:
        if (FStackListBox->count() > 0) {
            // One selection change, the focused line staying where it is.
            FStackListBox->setUpdatesEnabled(false);
            // Select adds to the selection without moving the current row; the key then still goes
            // on to the list.
            FStackListBox->selectionModel()->select(QItemSelection(FStackListBox->model()->index(0, 0),
                                                                   FStackListBox->model()->index(FStackListBox->count() - 1, 0)),
                                                    QItemSelectionModel::Select);
            FStackListBox->setUpdatesEnabled(true);
        }
        return false;
    default:
        return false;
    }
}

void TXrStackPanel::StackListBoxDblClick()
{
    const int focused = FStackListBox->currentRow();
    if (focused < 0)
        return;
    // The line's own text, without the parameter values drawn after it.
    SendCommand(FStackListBox->item(focused)->text());
}

void TXrStackPanel::SendCommand(const QString &ACommand)
{
    // The link is made from the current settings on each send.
    CreateDevEnvLink(TXrDevEnvLinkSettings::Current())->Send(ACommand);
}

TXrOriginalRecordPanel::TXrOriginalRecordPanel(QWidget *AParent) : QWidget(AParent)
{
    setObjectName(QStringLiteral("OriginalRecordPanel"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 0);
    layout->setSpacing(3);
    FOriginalRecordLabel =
        NewLabel(QStringLiteral("OriginalRecordLabel"), QStringLiteral("Оригинальная запись лога:"), this);
    layout->addWidget(FOriginalRecordLabel);

    auto *memoArea = new QGridLayout;
    FOriginalRecordMemo = new QPlainTextEdit(this);
    FOriginalRecordMemo->setObjectName(QStringLiteral("OriginalRecordMemo"));
    // Courier New where present; the TypeWriter hint and fixed pitch let Qt fall back to another
    // monospace font.
    QFont mono(QStringLiteral("Courier New"));
    mono.setStyleHint(QFont::TypeWriter);
    mono.setFixedPitch(true);
    mono.setPointSize(10);
    FOriginalRecordMemo->setFont(mono);
    // The raw line can be edited while it is shown; nothing is saved.
    FOriginalRecordMemo->setReadOnly(false);
    FOriginalRecordMemo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    FOriginalRecordMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FOriginalRecordMemo->setEnabled(false);
    // The document becomes the highlighter's parent and owns it.
    new TXrOriginalRecordHighlighter(FOriginalRecordMemo->document());
    memoArea->addWidget(FOriginalRecordMemo, 0, 0);
    FOriginalRecordNoDataStaticText = NewNoDataOverlay(QStringLiteral("OriginalRecordNoDataStaticText"), this);
    memoArea->addWidget(FOriginalRecordNoDataStaticText, 0, 0, Qt::AlignVCenter);
    layout->addLayout(memoArea, 1);

    connect(FOriginalRecordMemo, &QPlainTextEdit::textChanged, this, [this] {
        // Edits made by the user are kept in FOriginalRecordText; changes made by SetText are
        // skipped here, and SetText stores its text itself.
        if (!FSettingOriginalRecord)
            FOriginalRecordText = FOriginalRecordMemo->toPlainText();
    });
}

void TXrOriginalRecordPanel::SetText(const QString &AText)
{
    // The flag is raised only around setPlainText, so the textChanged handler ignores exactly that
    // change.
    FSettingOriginalRecord = true;
    FOriginalRecordMemo->setPlainText(AText);
    FSettingOriginalRecord = false;
    FOriginalRecordText = AText;
    UpdateOriginalRecodStatus();
}

void TXrOriginalRecordPanel::UpdateOriginalRecodStatus()
{
    // Empty text shows the overlay and disables the memo.
    const bool empty = FOriginalRecordMemo->document()->isEmpty();
    FOriginalRecordNoDataStaticText->setVisible(empty);
    FOriginalRecordMemo->setEnabled(!empty);
}

TXrDetailPanes::TXrDetailPanes(QWidget *AParent)
    : FStackPanel(new TXrStackPanel(AParent)), FOriginalRecordPanel(new TXrOriginalRecordPanel(AParent))
{
}

void TXrDetailPanes::ShowAppLogRecord(const QModelIndex &AFocusedRecord, const QAbstractItemModel *AModel)
{
    if (!AFocusedRecord.isValid()) {
        // No focused record clears the panes only when the model has no rows; otherwise they keep
        // the last record.
        if (AModel && AModel->rowCount() == 0)
            Clear();
        return;
    }
    const QString original = Value(AFocusedRecord, OriginalRecordColumn);
    // Another cell of the same record, or a record with the same line: the panes, the stack
    // list's selection included, stay as they are.
    if (original == FOriginalRecordPanel->Text())
        return;
    FOriginalRecordPanel->SetText(original);
    // Stack before additional info: ShowAdditionalInfo attaches its values to the frames FillStack
    // has just put in the list.
    FStackPanel->FillStack(Value(AFocusedRecord, StackColumn));
    FStackPanel->ShowAdditionalInfo(Value(AFocusedRecord, AdditionalInfoColumn));
}

void TXrDetailPanes::ShowReplLogRecord(const QModelIndex &AFocusedRecord, const QAbstractItemModel *AModel)
{
    // The replication view shares the raw-line pane.
    if (!AFocusedRecord.isValid()) {
        if (AModel && AModel->rowCount() == 0)
            Clear();
        return;
    }
    // Only the raw-line pane changes here; the stack pane keeps what it showed.
    const QString original = Value(AFocusedRecord, rpOriginalRecord);
    if (original == FOriginalRecordPanel->Text())
        return;
    FOriginalRecordPanel->SetText(original);
}

void TXrDetailPanes::Clear()
{
    FOriginalRecordPanel->SetText(QString());
    FStackPanel->Clear();
}

void TXrDetailPanes::SetNoDataColor(const QColor &AColor)
{
    // The colour goes to WindowText, the role a QLabel draws its text with.
    for (QLabel *label : {FStackPanel->StackNoDataStaticText(), FOriginalRecordPanel->OriginalRecordNoDataStaticText()}) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, AColor);
        label->setPalette(palette);
    }
}
