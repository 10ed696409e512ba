// The detail panes of the focused application log record on the offscreen platform: the
// stack list (splitting, parameter values, drawing, keys), the additional information and
// its panel, the raw line with its highlighting, all driven through real log files.

#include "DeRavIzirudMainFm.h"
#include "XrAppLogColumns.h"
#include "XrAppLogModel.h"
#include "XrCodePage.h"
#include "XrDetailPanes.h"
#include "XrGridView.h"
#include "XrReplLogParser.h"

#include <QAbstractItemModelTester>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStyle>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QtTest>

namespace {
// Used both as the deadline in Open and as the timeout of every QTRY_*_WITH_TIMEOUT check below.
// Those checks stop as soon as their condition holds, so a larger value only lengthens runs that
// are about to fail.
constexpr int Patience = 20000; // ms: a liveness bound, not a speed requirement

// A line of the 14 tab-separated fields with the given message field.
QString LogLine(const QString &AMessage, const QString &AThread = u"Main(5100)"_qs)
{
    // The message goes into field 7 (counting from 0) and the thread into field 2. The two empty
    // QString fields, 5 and 10, leave two tabs next to each other. For example, LogLine(u"x")
    // yields 14 fields joined by 13 tabs, with "x" between the seventh and eighth tab.
    return QStringList{u"10.10.2012"_qs, u"08:00:27.418"_qs, AThread,     u"D1"_qs,       u"user"_qs,
                       QString(),        u"EAbort"_qs,       AMessage,    u"xr.exe"_qs,   u"7.10"_qs,
                       QString(),        u"c#k"_qs,          u"DOM\\u"_qs, u"False"_qs}
        .join(u'\t');
}

// Writes the lines in the logs' code page; the grid shows the last line first.
void WriteLog(const QString &APath, const QStringList &ALines)
{
    // QVERIFY and QCOMPARE return only from this helper when they fail. The failure is recorded,
    // but the caller (Open, or anotherFileLeavesNoTrace) goes on with whatever file exists.
    QFile file(APath);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // All lines are encoded into one buffer and written in a single call. Every line ends in CR
    // LF, the last one too. An empty ALines produces an empty file, which anotherFileLeavesNoTrace
    // relies on.
    QByteArray bytes;
    for (const QString &line : ALines)
        bytes += TXrCodePage::Windows1251().Encode(line) + "\r\n";
    // Comparing the written count with the buffer size also catches a -1 error return from write.
    QCOMPARE(file.write(bytes), bytes.size());
}

// Texts come back in row order. An empty list gives an empty QStringList, so it compares equal to
// QStringList{} in the data rows.
QStringList Items(const QListWidget &AList)
{
    QStringList items;
    for (int i = 0; i < AList.count(); ++i)
        items << AList.item(i)->text();
    return items;
}

// Indices come back in ascending row order whatever order the items were selected in. This is why
// copy compares only the count and identicalOriginalLineLeavesPanes can expect {0, 2}.
QList<int> SelectedRows(const QListWidget &AList)
{
    QList<int> rows;
    for (int i = 0; i < AList.count(); ++i)
        if (AList.item(i)->isSelected())
            rows << i;
    return rows;
}

// What each character of the first block is drawn as: n plain, g grey, k bold, s blue.
QString Kinds(const QTextDocument &ADocument)
{
    // Only the first block is examined, so a multi-line document is judged by its first line
    // alone.
    const QTextBlock block = ADocument.firstBlock();
    // length() counts the block separator, hence the -1. Characters that no range covers stay 'n'.
    QString kinds(block.length() - 1, u'n');
    // Reads the format ranges stored on the block's layout, which is where a syntax highlighter
    // places them. A later range overwrites the kinds written by an earlier one.
    for (const QTextLayout::FormatRange &range : block.layout()->formats()) {
        QChar kind = u'n';
        // The order of tests decides mixed formats: grey wins over blue, and both win over bold. A
        // grey bold character therefore reads as 'g'.
        if (range.format.foreground().color() == GrayTextColor())
            kind = u'g';
        else if (range.format.foreground().color() == QColor(0, 0, 255))
            kind = u's';
        else if (range.format.fontWeight() == QFont::Bold)
            kind = u'k';
        // The bound on kinds.size() keeps a range that reaches the block separator from writing
        // past the string.
        for (int i = range.start; i < range.start + range.length && i < kinds.size(); ++i)
            kinds[i] = kind;
    }
    return kinds;
}

// Asks the delegate what it would draw for the row, without painting anything, by passing the
// row's column-0 model index to the delegate's static Look.
TXrStackLineLook Look(const QListWidget &AList, int ARow)
{
    return TXrStackItemDelegate::Look(AList.model()->index(ARow, 0));
}
} // namespace

// QtTest calls init before, and cleanup after, every test function and every data row. Each case
// therefore gets its own temporary directory, and forms created by a test are destroyed when the
// slot returns, before cleanup.
class TestDetails : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void splitStack_data();
    void splitStack();
    void focusedRecordFillsPanes_data();
    void focusedRecordFillsPanes();
    void recordWithoutValues();
    void identicalOriginalLineLeavesPanes_data();
    void identicalOriginalLineLeavesPanes();
    void lineLook_data();
    void lineLook();
    void drawnColours_data();
    void drawnColours();
    void attachedValues();
    void copy_data();
    void copy();
    void paste();
    void selectAll();
    void additionalInfoEntered();
    void rawLineHighlighting_data();
    void rawLineHighlighting();
    void rawLinePaneHighlights();
    void replicationRecordShowsItsText();
    void anotherFileLeavesNoTrace_data();
    void anotherFileLeavesNoTrace();

private:
    // A shown window with the log of ALines loaded; nullptr when the load did not finish.
    std::unique_ptr<TDeRavIzirudMainForm> Open(const QStringList &ALines);
    // ClearAndSelect with Rows selects the whole grid row and makes the given cell current. The
    // detail panes are then expected to follow that current record.
    void Focus(TDeRavIzirudMainForm &AForm, int ARow, int AColumn = DateColumn);

    // Created in init and released in cleanup. Holding it in a unique_ptr lets cleanup delete the
    // directory, and the log files in it, before the next case starts.
    std::unique_ptr<QTemporaryDir> FDir;
};

void TestDetails::init()
{
    FDir = std::make_unique<QTemporaryDir>();
    // A directory that could not be created fails the case before any log is written into it.
    QVERIFY(FDir->isValid());
}

void TestDetails::cleanup()
{
    // Releasing the QTemporaryDir removes the directory together with the log files the case
    // wrote.
    FDir.reset();
}

std::unique_ptr<TDeRavIzirudMainForm> TestDetails::Open(const QStringList &ALines)
{
    // Every case writes under the same file name, which is safe only because each case has a fresh
    // directory.
    const QString path = FDir->filePath(u"PC1.norvane.xrwren.log"_qs);
    WriteLog(path, ALines);
    auto form = std::make_unique<TDeRavIzirudMainForm>(QStringList{path});
    // The tester is parented to the form, so it is deleted with the form. It turns any
    // inconsistency in the model's signals or data during the load into a QtTest failure.
    new QAbstractItemModelTester(form->LogTableView->model(), QAbstractItemModelTester::FailureReportingMode::QtTest,
                                 form.get());
    form->show();
    QDeadlineTimer deadline(Patience);
    // Loading counts as finished once the grid has at least one row per written line and
    // LogParser() returns null. Both must hold, because rows can appear before the parser is gone.
    while (form->LogTableView->model()->rowCount() < ALines.size() || form->LogParser()) {
        // On timeout the form is destroyed and null is returned. Every caller stops at
        // QVERIFY(form).
        if (deadline.hasExpired())
            return nullptr;
        // qWait processes events while it waits, which is what lets the load progress and the
        // window update.
        QTest::qWait(10);
    }
    return form;
}

void TestDetails::Focus(TDeRavIzirudMainForm &AForm, int ARow, int AColumn)
{
    // Rows are addressed in the grid's order, where the last written line is row 0.
    const QAbstractItemModel *model = AForm.LogTableView->model();
    AForm.LogTableView->selectionModel()->setCurrentIndex(model->index(ARow, AColumn),
                                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// Each row pairs raw stack text with the frames the list must show.
void TestDetails::splitStack_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QStringList>("items");
    // The leading separator does not produce an empty first frame.
    QTest::newRow("runtime frames") << u"<- A.B.C (12) <- D.E"_qs << QStringList{u"A.B.C (12)"_qs, u"D.E"_qs};
    QTest::newRow("separator inside") << u"A.B (1) <- C.D"_qs << QStringList{u"A.B (1)"_qs, u"C.D"_qs};
    // Only the first "at" is kept, so frames after it lose their "at".
    QTest::newRow(".NET frames keep the first at") << u"   at X.Y()   at Z.W()"_qs
                                                   << QStringList{u"at X.Y()"_qs, u"Z.W()"_qs};
    // An empty frame in the middle survives, whereas the leading or lone separator in the other
    // rows yields nothing.
    QTest::newRow("empty frame stays") << u" <- A <-  <- B"_qs << QStringList{u"A"_qs, QString(), u"B"_qs};
    QTest::newRow("line breaks of every kind") << u"A.B\nC.D\rE.F\r\nG.H\r\n"_qs
                                               << QStringList{u"A.B"_qs, u"C.D"_qs, u"E.F"_qs, u"G.H"_qs};
    QTest::newRow("blanks inside a frame kept") << u"<- A  (1) <- B"_qs << QStringList{u"A  (1)"_qs, u"B"_qs};
    QTest::newRow("control characters trimmed") << u"\t\x01 <- A\x1f"_qs << QStringList{u"A"_qs};
    QTest::newRow("empty") << QString() << QStringList{};
    QTest::newRow("only a separator") << u"<- "_qs << QStringList{};
}

// Checks that the free function SplitStack and the form's FillStack agree, and that the list's
// overlay and enabled state follow the result.
void TestDetails::splitStack()
{
    QFETCH(QString, raw);
    QFETCH(QStringList, items);
    QCOMPARE(SplitStack(raw), items);

    TDeRavIzirudMainForm form;
    // The list is filled with one line first, so the next call must also clear what was there.
    form.FillStack(u"<- X (1)"_qs); // a list that had lines before
    form.FillStack(raw);
    QCOMPARE(Items(*form.StackPanel()->StackListBox()), items);
    // The list is enabled, and its "no data" overlay hidden, exactly when at least one frame
    // exists.
    QCOMPARE(form.StackPanel()->StackListBox()->isEnabled(), !items.isEmpty());
    QCOMPARE(form.StackPanel()->StackNoDataStaticText()->isHidden(), !items.isEmpty());
    // Filling from raw text never attaches values, so the form holds no additional-information
    // objects.
    QVERIFY(form.StackAdditionalInfos().empty());
    // Every row is 13 px tall, the same height drawnColours gives its painted rect.
    for (int i = 0; i < form.StackPanel()->StackListBox()->count(); ++i)
        QCOMPARE(form.StackPanel()->StackListBox()->visualItemRect(form.StackPanel()->StackListBox()->item(i)).height(), 13);
}

// From the heights in these rows, the panel's height above the scroll bar is 28 + 13 × min(lines,
// 5). One line gives 41, two give 54, three give 67, and seven give 93, the same as five.
void TestDetails::focusedRecordFillsPanes_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("stack");
    QTest::addColumn<QStringList>("info"); // lines of the additional information
    QTest::addColumn<int>("heightAboveScrollBar");
    QTest::addColumn<QStringList>("drawn"); // the stack lines as drawn
    QTest::newRow("one line of values")
        << u"Ошибка <- A.B (10) <- C.D <- ADDITIONAL INFO: A.B(x=1)"_qs << QStringList{u"A.B (10)"_qs, u"C.D"_qs}
        << QStringList{u"A.B(x=1)"_qs} << 41 << QStringList{u"A.B (10) (x=1)"_qs, u"C.D"_qs};
    QTest::newRow("two lines, values on both frames")
        << u"E <- A.B (10) <- C.D <- ADDITIONAL INFO: A.B(x=1) <- C.D(y=2)"_qs
        << QStringList{u"A.B (10)"_qs, u"C.D"_qs} << QStringList{u"A.B(x=1)"_qs, u"C.D(y=2)"_qs} << 54
        << QStringList{u"A.B (10) (x=1)"_qs, u"C.D (y=2)"_qs};
    QStringList seven;
    for (int i = 1; i <= 7; ++i)
        seven << u"R%1.P(v=%1)"_qs.arg(i);
    QTest::newRow("seven lines count as five")
        << u"E <- R1.P (1) <- R7.P <- ADDITIONAL INFO: "_qs + seven.join(u" <- "_qs)
        << QStringList{u"R1.P (1)"_qs, u"R7.P"_qs} << seven << 93
        << QStringList{u"R1.P (1) (v=1)"_qs, u"R7.P (v=7)"_qs};
    // "A.B" and "(z=0)" each lack either a routine name or a bracket, and "Q.R(w=3)" names no
    // shown frame, so no frame gets a value.
    QTest::newRow("lines without a bracket attach nothing")
        << u"E <- A.B (10) <- ADDITIONAL INFO: A.B <- (z=0) <- Q.R(w=3)"_qs << QStringList{u"A.B (10)"_qs}
        << QStringList{u"A.B"_qs, u"(z=0)"_qs, u"Q.R(w=3)"_qs} << 67 << QStringList{u"A.B (10)"_qs};
    // The info A.B matches both U.A.B and V.A.B, and the later line (x=2) supplies the value shown
    // on both frames.
    QTest::newRow("the last line naming a routine wins, every frame naming it is marked")
        << u"E <- U.A.B (1) <- V.A.B (2) <- ADDITIONAL INFO: A.B(x=1) <- A.B(x=2)"_qs
        << QStringList{u"U.A.B (1)"_qs, u"V.A.B (2)"_qs} << QStringList{u"A.B(x=1)"_qs, u"A.B(x=2)"_qs} << 54
        << QStringList{u"U.A.B (1) (x=2)"_qs, u"V.A.B (2) (x=2)"_qs};
    // "a.b" does not match "A.B", so the frame is drawn without a value.
    QTest::newRow("routine names are case-sensitive")
        << u"E <- a.b (1) <- ADDITIONAL INFO: A.B(x=1)"_qs << QStringList{u"a.b (1)"_qs}
        << QStringList{u"A.B(x=1)"_qs} << 41 << QStringList{u"a.b (1)"_qs};
}

void TestDetails::focusedRecordFillsPanes()
{
    QFETCH(QString, message);
    QFETCH(QStringList, stack);
    QFETCH(QStringList, info);
    QFETCH(int, heightAboveScrollBar);
    QFETCH(QStringList, drawn);
    const QString line = LogLine(message);
    // The grid lists the last line first, so the record under test is row 1, under a second
    // record.
    const auto form = Open({line, LogLine(u"Другая запись"_qs)});
    QVERIFY(form);
    Focus(*form, 1);

    // The raw-line pane shows the whole tab-separated line, not only the message.
    QCOMPARE(form->OriginalRecordPanel()->OriginalRecordMemo()->toPlainText(), line);
    QVERIFY(form->OriginalRecordPanel()->OriginalRecordMemo()->isEnabled());
    QVERIFY(form->OriginalRecordPanel()->OriginalRecordNoDataStaticText()->isHidden());
    QCOMPARE(Items(*form->StackPanel()->StackListBox()), stack);
    QVERIFY(form->StackPanel()->StackListBox()->isEnabled());
    QVERIFY(form->StackPanel()->StackNoDataStaticText()->isHidden());

    // Lines of the additional information are shown one per memo line.
    QCOMPARE(form->StackPanel()->AdditionalInfoMemo()->toPlainText(), info.join(u'\n'));
    QVERIFY(!form->StackPanel()->AdditionalInfoPanel()->isHidden());
    // The scroll-bar extent is read from the memo's own style for its horizontal scroll bar, so
    // the expected height follows whatever style the platform uses.
    const int scrollBar = form->StackPanel()->AdditionalInfoMemo()->style()->pixelMetric(
        QStyle::PM_ScrollBarExtent, nullptr, form->StackPanel()->AdditionalInfoMemo()->horizontalScrollBar());
    QCOMPARE(form->StackPanel()->AdditionalInfoPanel()->height(), scrollBar + heightAboveScrollBar);

    QStringList shown;
    for (int i = 0; i < form->StackPanel()->StackListBox()->count(); ++i)
        shown << Look(*form->StackPanel()->StackListBox(), i).Text;
    QCOMPARE(shown, drawn);
    // Every attached value belongs to the window's list.
    for (int i = 0; i < form->StackPanel()->StackListBox()->count(); ++i) {
        // The role holds a raw pointer. Rows without a value hold null and are skipped.
        const void *info = form->StackPanel()->StackListBox()->item(i)->data(StackAdditionalInfoRole).value<void *>();
        if (!info)
            continue;
        const auto &owned = form->StackAdditionalInfos();
        // Each non-null pointer must be identical to one of the objects the form keeps in
        // StackAdditionalInfos.
        QVERIFY(std::any_of(owned.begin(), owned.end(), [info](const auto &AOwned) { return AOwned.get() == info; }));
    }
}

void TestDetails::recordWithoutValues()
{
    // Given a record with stack and values shown, when a record without either gets the focus,
    // then the stack list is empty and disabled under its overlay and the panel is hidden.
    const auto form = Open({LogLine(u"Просто сообщение"_qs), LogLine(u"E <- A.B (1) <- ADDITIONAL INFO: A.B(x=1)"_qs)});
    QVERIFY(form);
    Focus(*form, 0);
    QCOMPARE(form->StackPanel()->StackListBox()->count(), 1);
    QVERIFY(!form->StackPanel()->AdditionalInfoPanel()->isHidden());

    Focus(*form, 1);
    QCOMPARE(form->OriginalRecordPanel()->OriginalRecordMemo()->toPlainText(), LogLine(u"Просто сообщение"_qs));
    QCOMPARE(form->StackPanel()->StackListBox()->count(), 0);
    QVERIFY(!form->StackPanel()->StackListBox()->isEnabled());
    QVERIFY(!form->StackPanel()->StackNoDataStaticText()->isHidden());
    // The overlay shows the fixed "no data" text.
    QCOMPARE(form->StackPanel()->StackNoDataStaticText()->text(), u"<Нет данных>"_qs);
    QVERIFY(form->StackPanel()->AdditionalInfoPanel()->isHidden());
    QCOMPARE(form->StackPanel()->AdditionalInfoMemo()->toPlainText(), QString());
    // Switching to a record without values releases the objects attached for the previous one.
    QVERIFY(form->StackAdditionalInfos().empty());

    // An empty raw-line pane shows its overlay and is disabled.
    form->OriginalRecordPanel()->OriginalRecordMemo()->clear();
    // The test calls the status update itself after clearing the memo, then checks the pane's
    // disabled state and overlay.
    form->UpdateOriginalRecodStatus();
    QVERIFY(!form->OriginalRecordPanel()->OriginalRecordMemo()->isEnabled());
    QVERIFY(!form->OriginalRecordPanel()->OriginalRecordNoDataStaticText()->isHidden());
}

void TestDetails::identicalOriginalLineLeavesPanes_data()
{
    QTest::addColumn<QString>("message");
    QTest::newRow("plain") << u"E <- A.B (1) <- C.D (2) <- E.F <- ADDITIONAL INFO: C.D(y=2)"_qs;
    // The text widget shows a non-breaking space as a blank: the comparison must not.
    QTest::newRow("non-breaking space") << u"E\u00a0x <- A.B (1) <- C.D (2) <- E.F <- ADDITIONAL INFO: C.D(y=2)"_qs;
}

void TestDetails::identicalOriginalLineLeavesPanes()
{
    QFETCH(QString, message);
    const QString same = LogLine(message);
    // In grid order, rows 0 and 1 both hold the same line and row 2 holds the other record. The
    // same line splits into three frames, and only the middle frame (C.D) gets a value.
    const auto form = Open({LogLine(u"Другая <- X.Y (3)"_qs), same, same});
    QVERIFY(form);
    Focus(*form, 0);
    // The current row and an extra selected row give a selection that a refill would lose.
    form->StackPanel()->StackListBox()->setCurrentRow(2);
    form->StackPanel()->StackListBox()->item(0)->setSelected(true);
    const QList<int> selection = SelectedRows(*form->StackPanel()->StackListBox());
    QCOMPARE(selection, (QList<int>{0, 2}));
    const void *attached = form->StackPanel()->StackListBox()->item(1)->data(StackAdditionalInfoRole).value<void *>();
    QVERIFY(attached);

    // Neither a move within the record nor a move to a record with an identical line may refill
    // the list. The current row, the selection and even the attached pointer must stay as they
    // were.
    Focus(*form, 0, MessageColumn); // another cell of the same record
    Focus(*form, 1);                // another record with the same line
    QCOMPARE(form->StackPanel()->StackListBox()->currentRow(), 2);
    QCOMPARE(SelectedRows(*form->StackPanel()->StackListBox()), selection);
    QCOMPARE(form->StackPanel()->StackListBox()->item(1)->data(StackAdditionalInfoRole).value<void *>(), attached);
    // Still exactly one attached object, so nothing was added or duplicated.
    QCOMPARE(form->StackAdditionalInfos().size(), std::size_t(1));

    // A different line fills the panes anew.
    Focus(*form, 2);
    QCOMPARE(Items(*form->StackPanel()->StackListBox()), QStringList{u"X.Y (3)"_qs});
    // A refill starts with nothing selected.
    QVERIFY(SelectedRows(*form->StackPanel()->StackListBox()).isEmpty());
    // The single frame X.Y (3) has no values, so the panel is hidden.
    QVERIFY(form->StackPanel()->AdditionalInfoPanel()->isHidden());
    Focus(*form, 1);
    // Returning to the line refills the pane with it and rebuilds its three frames.
    QCOMPARE(form->OriginalRecordPanel()->OriginalRecordMemo()->toPlainText().size(), same.size());
    QCOMPARE(form->StackPanel()->StackListBox()->count(), 3);
}

void TestDetails::lineLook_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("params"); // null: none attached
    QTest::addColumn<QString>("drawn");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<int>("colour");
    using L = TXrStackLineLook;
    QTest::newRow("line number: normal") << u"A.B.C (12)"_qs << QString() << u"A.B.C (12)"_qs << false << int(L::slNormal);
    QTest::newRow("no bracket: grey") << u"Forms.TCustomForm.DoShow"_qs << QString() << u"Forms.TCustomForm.DoShow"_qs
                                      << false << int(L::slGray);
    // RAISE makes the line bold, and it is not grey although it has no bracket.
    QTest::newRow("RAISE: bold, not grey") << u"X.Y RAISE"_qs << QString() << u"X.Y RAISE"_qs << true << int(L::slNormal);
    // RAISE is found inside a longer word here, unlike in the raw-line highlighter, where only
    // whole words count.
    QTest::newRow("RAISE inside a word") << u"A.RERAISEX (3)"_qs << QString() << u"A.RERAISEX (3)"_qs << true
                                         << int(L::slNormal);
    // Lower-case "raise" is not a keyword, and without a bracket the line is grey.
    QTest::newRow("raise in lower case") << u"A.raise"_qs << QString() << u"A.raise"_qs << false << int(L::slGray);
    // Attached values turn the line red, overriding the grey of a line without a bracket.
    QTest::newRow("values: red over grey") << u"Forms.TCustomForm.DoShow"_qs << u"(a=1)"_qs
                                           << u"Forms.TCustomForm.DoShow (a=1)"_qs << false << int(L::slRed);
    QTest::newRow("values: red and still bold") << u"X.RAISE"_qs << u"(b=2)"_qs << u"X.RAISE (b=2)"_qs << true
                                                << int(L::slRed);
    QTest::newRow("values on a numbered line") << u"A.B (10)"_qs << u"(x=1)"_qs << u"A.B (10) (x=1)"_qs << false
                                               << int(L::slRed);
}

void TestDetails::lineLook()
{
    QFETCH(QString, text);
    QFETCH(QString, params);
    QFETCH(QString, drawn);
    QFETCH(bool, bold);
    QFETCH(int, colour);
    // A null params string stands for "nothing attached" and is passed as nullptr. Any non-null
    // string, even an empty one, is passed by pointer.
    const TXrStackLineLook look = StackLineLook(text, params.isNull() ? nullptr : &params);
    QCOMPARE(look.Text, drawn);
    QCOMPARE(look.Bold, bold);
    QCOMPARE(int(look.Colour), colour);
}

// Each look is tried twice, unselected and selected, because the pen and background colours depend
// on the selection state.
void TestDetails::drawnColours_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<QString>("expected"); // "red", "grey" or "text"
    QTest::addColumn<bool>("bold");
    const QString grey = u"E <- Forms.TCustomForm.DoShow"_qs;
    const QString numbered = u"E <- A.B.C (12)"_qs;
    const QString red = u"E <- Forms.TCustomForm.DoShow <- ADDITIONAL INFO: Forms.TCustomForm.DoShow(a=1)"_qs;
    const QString boldRed = u"E <- X.RAISE <- ADDITIONAL INFO: X.RAISE(b=2)"_qs;
    // addRow formats the row name, giving names such as "grey, selected".
    for (const bool selected : {false, true}) {
        const char *state = selected ? "selected" : "not selected";
        QTest::addRow("grey, %s", state) << grey << selected << u"grey"_qs << false;
        QTest::addRow("normal, %s", state) << numbered << selected << u"text"_qs << false;
        QTest::addRow("red, %s", state) << red << selected << u"red"_qs << false;
        QTest::addRow("red and bold, %s", state) << boldRed << selected << u"red"_qs << true;
    }
}

void TestDetails::drawnColours()
{
    QFETCH(QString, message);
    QFETCH(bool, selected);
    QFETCH(QString, expected);
    QFETCH(bool, bold);
    const auto form = Open({LogLine(message)});
    QVERIFY(form);
    Focus(*form, 0);
    // The list holds exactly one frame, which the painting below uses as row 0.
    QListWidget &list = *form->StackPanel()->StackListBox();
    QCOMPARE(list.count(), 1);

    // Paints the line as the list does, without antialiasing so that ink has the pen's colour.
    const auto paint = [&](bool ASelected, QImage &AImage) {
        QStyleOptionViewItem option;
        option.initFrom(&list);
        option.widget = &list;
        option.font = list.font();
        option.font.setStyleStrategy(QFont::NoAntialias);
        // 400 × 13 px, the row height that splitStack checks.
        option.rect = QRect(0, 0, 400, 13);
        // Enabled and Active make the delegate use the palette's Active group, the same group the
        // expected colours are read from.
        option.state = QStyle::State_Enabled | QStyle::State_Active;
        if (ASelected)
            option.state |= QStyle::State_Selected;
        // The image is not filled beforehand. The pixel check below therefore also requires the
        // delegate to paint every pixel of the rect, either with the background or with the pen.
        AImage = QImage(option.rect.size(), QImage::Format_RGB32);
        QPainter painter(&AImage);
        list.itemDelegate()->paint(&painter, option, list.model()->index(0, 0));
    };
    QImage image;
    paint(selected, image);
    const QPalette palette = list.palette();
    // Selected rows sit on Highlight, others on Base.
    const QColor background = palette.color(QPalette::Active, selected ? QPalette::Highlight : QPalette::Base);
    // Red and grey are fixed pens whatever the selection. Normal text uses HighlightedText when
    // selected and Text otherwise.
    QColor pen = expected == u"red" ? QColor(255, 0, 0) : expected == u"grey" ? GrayTextColor()
                 : palette.color(QPalette::Active, selected ? QPalette::HighlightedText : QPalette::Text);
    // Without this guard, ink drawn in the background colour would go uncounted and the test could
    // pass vacuously.
    QVERIFY(pen != background);
    int ink = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (pixel == background.rgb())
                continue;
            // Possible only because antialiasing is off: every non-background pixel must be
            // exactly the pen colour.
            QCOMPARE(QColor(pixel), pen);
            ++ink;
        }
    // At least one pixel of text was drawn.
    QVERIFY(ink > 0);
    // The 2 px on the leading side stay empty.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < 2; ++x)
            QCOMPARE(image.pixel(x, y), background.rgb());

    // Bold ink is wider than the same text drawn in the list's plain font.
    QImage plain(image.size(), QImage::Format_RGB32);
    // This reference image is filled by hand, so it holds only background and the text drawn
    // below.
    plain.fill(background);
    {
        QPainter painter(&plain);
        QFont font = list.font();
        font.setStyleStrategy(QFont::NoAntialias);
        painter.setFont(font);
        painter.setPen(pen);
        // Same text, pen and vertical centring as the delegate, started after the 2 px margin, but
        // in the list's plain weight.
        painter.drawText(QRect(2, 0, 398, 13), Qt::AlignVCenter | Qt::AlignLeft, Look(list, 0).Text);
    }
    int plainInk = 0;
    for (int y = 0; y < plain.height(); ++y)
        for (int x = 0; x < plain.width(); ++x)
            plainInk += plain.pixel(x, y) != background.rgb();
    // Equal counts for non-bold rows show that the delegate draws the text in the list's own font.
    // Bold rows must put more pixels down.
    if (bold)
        QVERIFY2(ink > plainInk, qPrintable(u"%1 vs %2"_qs.arg(ink).arg(plainInk)));
    else
        QCOMPARE(ink, plainInk);
}

void TestDetails::attachedValues()
{
    // The values of the example line go to the frame of the same routine, drawn red after it.
    const auto form = Open({LogLine(u"E <- A.B (10) <- Z.Y <- ADDITIONAL INFO: A.B(x=1) <- C.D(y=2)"_qs)});
    QVERIFY(form);
    Focus(*form, 0);
    QCOMPARE(form->StackPanel()->AdditionalInfoMemo()->toPlainText(), u"A.B(x=1)\nC.D(y=2)"_qs);
    const TXrStackLineLook look = Look(*form->StackPanel()->StackListBox(), 0);
    // The routine A.B of the info line "A.B(x=1)" matches the frame "A.B (10)", and its bracketed
    // part "(x=1)" is appended.
    QCOMPARE(look.Text, u"A.B (10) (x=1)"_qs);
    QCOMPARE(look.Colour, TXrStackLineLook::slRed);
    // Z.Y has no bracket and no values, so it stays grey.
    QCOMPARE(Look(*form->StackPanel()->StackListBox(), 1).Colour, TXrStackLineLook::slGray);
    // C.D(y=2) names no shown frame, so only one object is created.
    QCOMPARE(form->StackAdditionalInfos().size(), std::size_t(1));
    const auto &info = *form->StackAdditionalInfos().front();
    // The info line is split at its bracket into the routine name and the parameter text.
    QCOMPARE(info.FRoutineName, u"A.B"_qs);
    QCOMPARE(info.FParams, u"(x=1)"_qs);

    // Filling the list anew frees the values and attaches none.
    form->FillStack(u"<- A.B (10)"_qs);
    QVERIFY(form->StackAdditionalInfos().empty());
    // Without values, the bracketed line number makes the frame normal again.
    QCOMPARE(Look(*form->StackPanel()->StackListBox(), 0).Colour, TXrStackLineLook::slNormal);
}

// Frame texts are "A.B.C (12)", "D.E (3)" and "F.G". With one line selected, the focused line's
// routine name (its text before the first blank) is copied. With more lines, their whole texts are
// joined by CR LF in list order. With none selected, empty text is copied.
void TestDetails::copy_data()
{
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<int>("focused");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("clipboard");
    const int ctrl = Qt::ControlModifier;
    QTest::newRow("one line: its routine name") << QList<int>{0} << 0 << ctrl << u"A.B.C"_qs;
    QTest::newRow("one line without blank: whole") << QList<int>{2} << 2 << ctrl << u"F.G"_qs;
    // The selected row 0 is ignored: the name comes from the focused row 1.
    QTest::newRow("one line: the focused line's name") << QList<int>{0} << 1 << ctrl << u"D.E"_qs;
    QTest::newRow("two lines: whole, CR LF between") << QList<int>{0, 1} << 1 << ctrl << u"A.B.C (12)\r\nD.E (3)"_qs;
    QTest::newRow("three lines in list order") << QList<int>{2, 0, 1} << 0 << ctrl
                                               << u"A.B.C (12)\r\nD.E (3)\r\nF.G"_qs;
    // A focused line with nothing selected still writes to the clipboard, an empty text.
    QTest::newRow("no line selected: empty") << QList<int>{} << 2 << ctrl << QString();
    QTest::newRow("Shift held too") << QList<int>{0, 1} << 0 << int(Qt::ControlModifier | Qt::ShiftModifier)
                                    << u"A.B.C (12)\r\nD.E (3)"_qs;
    // The "untouched" sentinel marks cases where the clipboard must not be written at all.
    QTest::newRow("no focused line: nothing") << QList<int>{} << -1 << ctrl << u"untouched"_qs;
    QTest::newRow("without Ctrl: nothing") << QList<int>{0} << 0 << int(Qt::ShiftModifier) << u"untouched"_qs;
}

void TestDetails::copy()
{
    QFETCH(QList<int>, selected);
    QFETCH(int, focused);
    QFETCH(int, modifiers);
    QFETCH(QString, clipboard);
    // The values drawn after the frames are never copied.
    const auto form = Open({LogLine(u"E <- A.B.C (12) <- D.E (3) <- F.G <- ADDITIONAL INFO: A.B.C(p=1) <- D.E(q=2)"_qs)});
    QVERIFY(form);
    Focus(*form, 0);
    QListWidget &list = *form->StackPanel()->StackListBox();
    QCOMPARE(Look(list, 0).Text, u"A.B.C (12) (p=1)"_qs);
    // NoUpdate moves the current row without touching the selection, which is then set up
    // explicitly. A focused value of -1 leaves no current row.
    list.setCurrentRow(focused, QItemSelectionModel::NoUpdate);
    list.clearSelection();
    for (const int row : selected)
        list.item(row)->setSelected(true);
    // Confirms that selecting items did not move the current row.
    QCOMPARE(list.currentRow(), focused);
    // The sentinel shows whether the key press wrote to the clipboard at all.
    QGuiApplication::clipboard()->setText(u"untouched"_qs);

    QTest::keyClick(&list, Qt::Key_C, Qt::KeyboardModifiers(modifiers));
    QCOMPARE(QGuiApplication::clipboard()->text(), clipboard);
    // Copying must not change which lines are selected.
    QCOMPARE(SelectedRows(list).size(), selected.size());
}

void TestDetails::paste()
{
    const QString line = LogLine(u"E <- A.B (1) <- ADDITIONAL INFO: x(v=1)"_qs);
    const auto form = Open({line});
    QVERIFY(form);
    Focus(*form, 0);
    QCOMPARE(Items(*form->StackPanel()->StackListBox()), QStringList{u"A.B (1)"_qs});
    const QString info = form->StackPanel()->AdditionalInfoMemo()->toPlainText();
    const QModelIndex current = form->LogTableView->currentIndex();

    // Pasted text is split like stack text, replacing the list's frames.
    QGuiApplication::clipboard()->setText(u"x <- y"_qs);
    QTest::keyClick(form->StackPanel()->StackListBox(), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(Items(*form->StackPanel()->StackListBox()), (QStringList{u"x"_qs, u"y"_qs}));
    // No values are attached to pasted lines, although the shown information names "x".
    QCOMPARE(Look(*form->StackPanel()->StackListBox(), 0).Colour, TXrStackLineLook::slGray);
    QVERIFY(form->StackAdditionalInfos().empty());
    // Pasting touches only the stack list. The raw line, the additional information and the grid's
    // current record stay as they were.
    QCOMPARE(form->OriginalRecordPanel()->OriginalRecordMemo()->toPlainText(), line);
    QCOMPARE(form->StackPanel()->AdditionalInfoMemo()->toPlainText(), info);
    QCOMPARE(form->LogTableView->currentIndex(), current);

    // Pasting an empty text leaves an empty, disabled list under its overlay.
    QGuiApplication::clipboard()->setText(QString());
    QTest::keyClick(form->StackPanel()->StackListBox(), Qt::Key_V, Qt::ControlModifier);
    // The empty clipboard yields zero frames, so the list shows its empty state.
    QCOMPARE(form->StackPanel()->StackListBox()->count(), 0);
    QVERIFY(!form->StackPanel()->StackListBox()->isEnabled());
    QVERIFY(!form->StackPanel()->StackNoDataStaticText()->isHidden());
}

void TestDetails::selectAll()
{
    const auto form = Open({LogLine(u"E <- A (1) <- B (2) <- C (3) <- D (4)"_qs)});
    QVERIFY(form);
    Focus(*form, 0);
    QListWidget &list = *form->StackPanel()->StackListBox();
    // setCurrentRow also selects that single row, as the next check confirms.
    list.setCurrentRow(2);
    QCOMPARE(SelectedRows(list), QList<int>{2});

    QTest::keyClick(&list, Qt::Key_A, Qt::ControlModifier);
    // Ctrl+A selects every frame without moving the current row, and the list's painting updates
    // are left enabled.
    QCOMPARE(SelectedRows(list), (QList<int>{0, 1, 2, 3}));
    QCOMPARE(list.currentRow(), 2);
    QVERIFY(list.updatesEnabled());
}

void TestDetails::additionalInfoEntered()
{
    const auto form = Open({LogLine(u"E <- A (1) <- ADDITIONAL INFO: A(x=1) <- B(y=2)"_qs)});
    QVERIFY(form);
    Focus(*form, 0);
    // Focus is only handed to a widget of the active window, so the window is activated and waited
    // for first.
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    // Before focus arrives, nothing in the memo is selected.
    QVERIFY(!form->StackPanel()->AdditionalInfoMemo()->textCursor().hasSelection());
    form->StackPanel()->AdditionalInfoMemo()->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY_WITH_TIMEOUT(form->StackPanel()->AdditionalInfoMemo()->hasFocus(), Patience);
    // Entering the memo by Tab selects all its text. QTextCursor::selectedText separates blocks
    // with U+2029 rather than a line feed.
    QCOMPARE(form->StackPanel()->AdditionalInfoMemo()->textCursor().selectedText(), u"A(x=1)\u2029B(y=2)"_qs);
}

void TestDetails::rawLineHighlighting_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("kinds"); // per character: n plain, g grey, k bold, s blue
    QTest::newRow("stack segment to its tab")
        << u"M <- A.B (1)\tx"_qs
        << u"nngggggggggggn"_qs;
    QTest::newRow("stack segment to the end of the line") << u"a <- b"_qs << u"nngggg"_qs;
    // Each "<-" opens a grey run up to and including the next tab. "<-c" needs no blank after the
    // arrow.
    QTest::newRow("every segment") << u"<- a\tb <-c\td"_qs << u"gggggnnggggn"_qs;
    QTest::newRow("keywords are whole words") << u"RAISE RERAISE XRAISE raise"_qs
                                              << u"kkkkknkkkkkkknnnnnnnnnnnnn"_qs;
    QTest::newRow("keyword between tabs") << u"\tRAISE\t"_qs << u"nkkkkkn"_qs;
    // Grey of the stack segment wins, so RAISE inside it is not bold.
    QTest::newRow("no keywords in the stack") << u"e <- RAISE\t"_qs << u"nnggggggggg"_qs;
    // Both quote marks are blue along with the text between them.
    QTest::newRow("quoted text") << u"x \"a b\" y"_qs << u"nnsssssnn"_qs;
    QTest::newRow("quote inside a word") << u"ab\"c\""_qs << u"nnnnn"_qs;
    // The open quote stays blue up to the blank before "<-". The stack segment then runs grey
    // through the tab.
    QTest::newRow("unclosed quote runs to the stack") << u"\"ab <- c\td"_qs << u"ssssgggggn"_qs;
    // Quotes before the tab are part of the grey segment. The quoted "r" after it is blue.
    QTest::newRow("quotes in the stack stay grey") << u"<- \"q\"\t\"r\""_qs << u"gggggggsss"_qs;
}

void TestDetails::rawLineHighlighting()
{
    QFETCH(QString, line);
    QFETCH(QString, kinds);
    // Guards the data rows: every character needs exactly one kind.
    QCOMPARE(kinds.size(), line.size());
    QTextDocument document;
    // Parented to the document, so it is deleted together with it.
    auto *highlighter = new TXrOriginalRecordHighlighter(&document);
    document.setPlainText(line);
    highlighter->rehighlight(); // without waiting for the event loop
    QCOMPARE(Kinds(document), kinds);
}

void TestDetails::rawLinePaneHighlights()
{
    // A real line through the real pane: a quoted word in the message, a stack with values, and
    // the remaining fields.
    const QString line = LogLine(u"Ошибка \"файл\" <- A.B (1) <- ADDITIONAL INFO: A.B(x=1)"_qs);
    const auto form = Open({line});
    QVERIFY(form);
    Focus(*form, 0);
    const QTextDocument &document = *form->OriginalRecordPanel()->OriginalRecordMemo()->document();
    const QString kinds = Kinds(document);
    const int quote = int(line.indexOf(u'"'));
    const int stack = int(line.indexOf(u"<-"));
    const int tab = int(line.indexOf(u'\t', stack));
    // Six characters: the two quote marks and the four letters between them.
    QCOMPARE(kinds.mid(quote, 6), u"ssssss"_qs);
    // From "<-" through the tab that ends the message field, all grey.
    QCOMPARE(kinds.mid(stack, tab - stack + 1), QString(tab - stack + 1, u'g'));
    // The fields after the message contain no quote, keyword or "<-", so everything after that tab
    // stays plain.
    QCOMPARE(kinds.mid(tab + 1), QString(line.size() - tab - 1, u'n'));
    const QFont font = form->OriginalRecordPanel()->OriginalRecordMemo()->font();
    // The raw-line pane uses a fixed-pitch font.
    QVERIFY(QFontInfo(font).fixedPitch());
}

void TestDetails::replicationRecordShowsItsText()
{
    // DVZ_EXAMPLES_DIR is a string macro pasted in front of the sample file name.
    TDeRavIzirudMainForm form({QStringLiteral(DVZ_EXAMPLES_DIR "/SAMPLE-PC_Передача_данных_на_SRV-MAIN.log")});
    form.show();
    const QAbstractItemModel &model = *form.ReplLogTableView->model();
    // Waits for at least three rows and for the replication parser to be gone, the same "finished"
    // rule Open uses.
    QTRY_VERIFY_WITH_TIMEOUT(model.rowCount() >= 3 && !form.ReplLogParser(), Patience);
    // Reads the record's raw text through EditRole of the rpOriginalRecord column.
    const auto text = [&](int ARow) { return model.index(ARow, rpOriginalRecord).data(Qt::EditRole).toString(); };
    // An event of several lines shows them as lines.
    const auto shown = [&](int ARow) { return text(ARow).replace(u"\r\n"_qs, u"\n"_qs); };
    // The first record is focused after the first drain and shows its text.
    QTRY_COMPARE_WITH_TIMEOUT(form.OriginalRecordPanel()->OriginalRecordMemo()->toPlainText(), shown(0), Patience);
    // More than one block proves that the pane split the record's CR LF line breaks into separate
    // lines.
    QVERIFY(form.OriginalRecordPanel()->OriginalRecordMemo()->document()->blockCount() > 1);
    QVERIFY(!text(0).isEmpty());
    QVERIFY(form.OriginalRecordPanel()->OriginalRecordMemo()->isEnabled());
    QVERIFY(form.OriginalRecordPanel()->OriginalRecordNoDataStaticText()->isHidden());

    int row = 1;
    // Skips rows whose text equals row 0's, so moving the focus is bound to change the pane.
    while (row < model.rowCount() && text(row) == text(0))
        ++row;
    QVERIFY(row < model.rowCount());
    form.ReplLogTableView->setCurrentIndex(model.index(row, rpRecord));
    QCOMPARE(form.OriginalRecordPanel()->OriginalRecordMemo()->toPlainText(), shown(row));

    // Re-focusing the record the pane shows leaves the pane, and where its cursor is, alone.
    QTextCursor cursor = form.OriginalRecordPanel()->OriginalRecordMemo()->textCursor();
    // Puts the cursor at a known position, which a refill of the pane would reset.
    cursor.setPosition(2);
    form.OriginalRecordPanel()->OriginalRecordMemo()->setTextCursor(cursor);
    form.ReplLogTableView->setCurrentIndex(model.index(row, rpRecord + 1));
    QCOMPARE(form.OriginalRecordPanel()->OriginalRecordMemo()->textCursor().position(), 2);
    // Clearing the current index does not clear the pane or move its cursor.
    form.ReplLogTableView->setCurrentIndex(QModelIndex());
    QCOMPARE(form.OriginalRecordPanel()->OriginalRecordMemo()->textCursor().position(), 2);
}

void TestDetails::anotherFileLeavesNoTrace_data()
{
    QTest::addColumn<QString>("next"); // the file loaded next
    // A bare name is resolved inside the temporary directory and written as an empty file. The
    // path containing '/' points at the sample replication log.
    QTest::newRow("empty application log") << u"next.log"_qs;
    QTest::newRow("replication log") << QStringLiteral(DVZ_EXAMPLES_DIR "/SAMPLE-PC_Передача_данных_на_SRV-MAIN.log");
}

// Loading another file of either kind leaves nothing of the record shown before in the panes.
void TestDetails::anotherFileLeavesNoTrace()
{
    QFETCH(QString, next);
    const auto form = Open({LogLine(u"Ошибка <- A.B (10) <- C.D <- ADDITIONAL INFO: A.B(x=1)"_qs)});
    QVERIFY(form);
    Focus(*form, 0);
    QCOMPARE(form->StackPanel()->StackListBox()->count(), 2);
    QVERIFY(!form->StackPanel()->AdditionalInfoPanel()->isHidden());
    QVERIFY(form->OriginalRecordPanel()->OriginalRecordMemo()->toPlainText().contains(u"Ошибка"_qs));

    // Only the sample path contains a slash, which is how the two data rows are told apart.
    const bool replication = next.contains(u'/');
    if (!replication) {
        next = FDir->filePath(next);
        WriteLog(next, {});
    }
    form->FileNameEdit->setEditText(next);
    // The name is set in the combo box's editor, then the load is started explicitly.
    form->LoadFile();
    if (replication) {
        QTRY_VERIFY_WITH_TIMEOUT(form->ReplLogTableView->model()->rowCount() > 0 && !form->ReplLogParser(), Patience);
        // The replication record's own text, and nothing else of the application record.
        QTRY_VERIFY_WITH_TIMEOUT(!form->OriginalRecordPanel()->OriginalRecordMemo()->toPlainText().isEmpty(), Patience);
        QVERIFY(!form->OriginalRecordPanel()->OriginalRecordMemo()->toPlainText().contains(u"Ошибка"_qs));
    } else {
        // An empty application log adds no rows, so only the parser's end is awaited.
        QTRY_VERIFY_WITH_TIMEOUT(!form->LogParser(), Patience);
        QVERIFY(form->OriginalRecordPanel()->OriginalRecordMemo()->toPlainText().isEmpty());
        QVERIFY(form->OriginalRecordPanel()->OriginalRecordNoDataStaticText()->isVisible());
        QVERIFY(!form->OriginalRecordPanel()->OriginalRecordMemo()->isEnabled());
    }
    // In both cases the stack list, its overlay and the additional-information panel are back in
    // their empty state.
    QCOMPARE(form->StackPanel()->StackListBox()->count(), 0);
    QVERIFY(form->StackPanel()->StackNoDataStaticText()->isVisible());
    QVERIFY(form->StackPanel()->AdditionalInfoPanel()->isHidden());
    QVERIFY(form->StackPanel()->AdditionalInfoMemo()->toPlainText().isEmpty());
}

// QTEST_MAIN supplies main() and the application object. The moc include after it is needed
// because the Q_OBJECT test class is declared in this .cpp file.
QTEST_MAIN(TestDetails)
#include "tst_details.moc"
