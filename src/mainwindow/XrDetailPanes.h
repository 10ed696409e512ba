#pragma once

// The detail panes of the focused record: the call stack list with the additional
// information below it (beside the grid) and the raw line (below the grid); their text
// rules and their drawing.

#include <QColor>
#include <QString>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>
#include <QWidget>

#include <memory>
#include <vector>

class QAbstractItemModel;
class QKeyEvent;
class QLabel;
class QListWidget;
class QModelIndex;
class QPlainTextEdit;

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

// Item data role of the stack list: the TXrStackPanel::TStackAdditionalInfo attached to a
// line (a pointer, null when none).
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

// "StackPanel": the call stack of the focused record, one frame a line, with the parameter
// values its additional information gives; the additional information below it, shown
// while there is some. Ctrl+C, Ctrl+V and Ctrl+A work on the list; a double click hands a
// frame to the development environment.
class TXrStackPanel final : public QWidget
{
    Q_OBJECT
public:
    // Parameter values that the additional information of a record gives for a routine of
    // its call stack; attached to the matching stack lines.
    class TStackAdditionalInfo
    {
    public:
        using TOwner = std::vector<std::unique_ptr<TStackAdditionalInfo>>;
        // Appends the new object to AOwner, which frees it.
        static TStackAdditionalInfo *Create(TOwner &AOwner, const QString &AParams, const QString &ARoutineName);

        QString FRoutineName; // as the additional information writes it: the text before "("
        QString FParams;      // the rest of that line, from "(" on
    };

    explicit TXrStackPanel(QWidget *AParent = nullptr);

    // Fills the stack list from a raw stack text; no parameter values are attached.
    void FillStack(const QString &RawStack);
    // Shows the additional information column value of a record (hidden when it has no
    // lines) and attaches its lines to the stack lines naming their routine.
    void ShowAdditionalInfo(const QString &AAdditionalInfo);
    // Attaches the lines of the additional information to the stack lines naming their routine.
    void ExpandStackByAdditionalInfo();
    // An empty stack list with its no-data text, the additional information hidden.
    void Clear();
    const TStackAdditionalInfo::TOwner &StackAdditionalInfos() const { return FStackAdditionalInfos; }
    // Hands a stack line to the development environment; nothing happens when none is running.
    static void SendCommand(const QString &ACommand);

    QLabel *StackLabel() const { return FStackLabel; }
    QListWidget *StackListBox() const { return FStackListBox; }
    QLabel *StackNoDataStaticText() const { return FStackNoDataStaticText; }
    QWidget *AdditionalInfoPanel() const { return FAdditionalInfoPanel; }
    QPlainTextEdit *AdditionalInfoMemo() const { return FAdditionalInfoMemo; }

private:
    void AdditionalInfoMemoEnter();
    // Returns whether the key is used up.
    bool StackListBoxKeyDown(const QKeyEvent &AKey);
    void StackListBoxDblClick();

    QLabel *FStackLabel = nullptr;
    QListWidget *FStackListBox = nullptr;
    QLabel *FStackNoDataStaticText = nullptr;
    QWidget *FAdditionalInfoPanel = nullptr;
    QPlainTextEdit *FAdditionalInfoMemo = nullptr;
    // Owns the objects the stack lines refer to; emptied by every FillStack.
    TStackAdditionalInfo::TOwner FStackAdditionalInfos;
};

// "OriginalRecordPanel": the raw line of the focused record, highlighted, editable while it
// is shown (nothing is saved); "<Нет данных>" while there is none.
class TXrOriginalRecordPanel final : public QWidget
{
    Q_OBJECT
public:
    explicit TXrOriginalRecordPanel(QWidget *AParent = nullptr);

    // The text as it was set or edited (the memo's own plain text alters some characters).
    const QString &Text() const { return FOriginalRecordText; }
    // Shows AText and updates the status.
    void SetText(const QString &AText);
    // The memo is enabled while it has text, its "<Нет данных>" shows while it has none.
    void UpdateOriginalRecodStatus();

    QLabel *OriginalRecordLabel() const { return FOriginalRecordLabel; }
    QPlainTextEdit *OriginalRecordMemo() const { return FOriginalRecordMemo; }
    QLabel *OriginalRecordNoDataStaticText() const { return FOriginalRecordNoDataStaticText; }

private:
    QLabel *FOriginalRecordLabel = nullptr;
    QPlainTextEdit *FOriginalRecordMemo = nullptr;
    QLabel *FOriginalRecordNoDataStaticText = nullptr;
    QString FOriginalRecordText;
    bool FSettingOriginalRecord = false;
};

// The two detail panes, kept in step with the focused record of either grid. The window
// places the panes in its layout (which then owns them); this object refers to them.
class TXrDetailPanes final
{
public:
    // Makes both panes as children of AParent.
    explicit TXrDetailPanes(QWidget *AParent);

    TXrStackPanel *StackPanel() const { return FStackPanel; }
    TXrOriginalRecordPanel *OriginalRecordPanel() const { return FOriginalRecordPanel; }

    // The focus of the application log grid (over AModel) moved to AFocusedRecord: the panes
    // show that record, unless it has the raw line shown already. The focus moving to no row
    // leaves the panes, unless no row is left to show.
    void ShowAppLogRecord(const QModelIndex &AFocusedRecord, const QAbstractItemModel *AModel);
    // The same for the replication grid, which has only the raw line to show.
    void ShowReplLogRecord(const QModelIndex &AFocusedRecord, const QAbstractItemModel *AModel);
    // The panes as with no record: the stack list and the raw line empty with their no-data
    // texts, the additional information hidden.
    void Clear();
    // The colour of both no-data texts.
    void SetNoDataColor(const QColor &AColor);

private:
    TXrStackPanel *FStackPanel;
    TXrOriginalRecordPanel *FOriginalRecordPanel;
};
