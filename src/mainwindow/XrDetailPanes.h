#pragma once

// The text rules and the drawing of the detail panes of the focused application log
// record: the call stack list, the additional information and the raw line.

#include <QColor>
#include <QString>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>

#include "XrFindPattern.h"

#include <functional>
#include <vector>

// The separator between frames in the stacks of the Norvane runtime.
inline const QString DELPHI_STACK_DELIMITER = QStringLiteral(" <- ");
// The frame prefix of .NET stack traces.
inline const QString NET_STACK_DELIMITER = QStringLiteral("   at ");
// Opens the additional information part of a message field.
inline const QString ADDITIONAL_INFO_MARKER = QStringLiteral(" <- ADDITIONAL INFO: ");
inline const QString CRLF = QStringLiteral("\r\n");

// Removes leading and trailing characters with codes up to 32 (blanks and control characters).
QString TrimControls(const QString &AText);
// The lines of a text broken at CR LF, a lone CR or a lone LF; a final line break makes no
// empty last line, lines are not trimmed, an empty text has none.
QStringList TextLines(const QString &AText);

// The frames of a raw stack text, one list item each: " <- " separates frames, "   at "
// starts a .NET frame.
QStringList SplitStack(const QString &ARawStack);
// The lines of the additional information column value, CR LF between them.
QString AdditionalInfoText(const QString &AAdditionalInfo);
// The height of the additional information panel showing ALineCount lines (at most five
// lines count), AScrollBarHeight being the height of a horizontal scroll bar.
int AdditionalInfoPanelHeight(int ALineCount, int AScrollBarHeight);
// What Ctrl+C in the stack list copies: the focused line's routine name (the text before the
// first blank) when exactly one line is selected, else every selected line followed by CR
// LF; trimmed.
QString StackClipboardText(const QStringList &ASelectedTexts, const QString &AFocusedText);

// The system colour of unavailable (grey) text.
QColor GrayTextColor();

// How one stack line is drawn.
struct TXrStackLineLook {
    enum TColour { slNormal, slGray, slRed };
    QString Text;
    bool Bold = false;
    TColour Colour = slNormal;
    bool operator==(const TXrStackLineLook &) const = default;
};
// A line mentioning "RAISE" is bold; a line without "(" (no source line number) is grey;
// a line with parameter values (AParams not null) shows them after a blank, in red.
TXrStackLineLook StackLineLook(const QString &AText, const QString *AParams);

// Item data role of the stack list: the TDeRavIzirudMainForm::TStackAdditionalInfo attached
// to a line (a pointer, null when none).
inline constexpr int StackAdditionalInfoRole = Qt::UserRole + 1;

// Draws the stack lines as StackLineLook says, 13 px high, on one line each, the same
// colours on selected lines.
class TXrStackItemDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static constexpr int ItemHeight = 13;

    void paint(QPainter *APainter, const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override;
    QSize sizeHint(const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override;
    // The look of the line at AIndex.
    static TXrStackLineLook Look(const QModelIndex &AIndex);

    // The parts of a line's text (as drawn, parameter values included) to show as matches of
    // a find.
    using THighlight = std::function<std::vector<TXrFindRange>(const QString &AText)>;
    void SetHighlight(THighlight AHighlight) { FHighlight = std::move(AHighlight); }

private:
    THighlight FHighlight;
};

// The raw log line: each call stack segment, from "<-" to the tab that ends it, in grey;
// elsewhere the words RAISE and RERAISE in bold and text between double quotes in blue.
// A segment without its tab goes on in the next block.
class TXrOriginalRecordHighlighter final : public QSyntaxHighlighter
{
    Q_OBJECT
public:
    using QSyntaxHighlighter::QSyntaxHighlighter;

    static QTextCharFormat StackFormat();
    static QTextCharFormat KeywordFormat();
    static QTextCharFormat StringFormat();

protected:
    void highlightBlock(const QString &AText) override;

private:
    void HighlightPlain(const QString &AText, int AFrom, int ATo);
};
