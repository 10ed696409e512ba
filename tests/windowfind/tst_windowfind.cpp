// Finding in the main window on the offscreen platform, driven through real log files and
// keys: the find bar's count (filtered or not), stepping with F3, Enter and their Shift forms
// with the wrap note, highlighted matches in the cells in sight and in the detail panes, an
// invalid expression, records arriving while the bar is open, Esc, the bar's settings, and
// going to a moment.

#include "DeRavIzirudMainFm.h"
#include "XrAppLogColumns.h"
#include "XrAppLogModel.h"
#include "XrCodePage.h"
#include "XrFindBar.h"
#include "XrFindPaint.h"
#include "XrGoToTimeDialog.h"
#include "XrGridView.h"
#include "XrIniFile.h"
#include "XrReaderThread.h"
#include "XrReplLogModel.h"
#include "XrReplLogParser.h"
#include "XrWindowFind.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Used both as the deadline in Open and as the timeout of every QTRY check, so a slow machine only
// waits longer and a stuck load fails after it.
constexpr int Patience = 20000; // ms: a liveness bound, not a speed requirement

// Builds one tab-separated line of fourteen fields in which only the time and the message vary, so
// the records differ only in order and in text to find.
QString LogLine(const QString &ATime, const QString &AMessage)
{
    return QStringList{u"10.10.2012"_qs, ATime,    u"Main(1)"_qs, u"D1"_qs,    u"user"_qs,
                       QString(),        u"EAbort"_qs, AMessage,  u"xr.exe"_qs, u"7.10"_qs,
                       QString(),        u"c#k"_qs, u"DOM\\u"_qs, u"False"_qs}
        .join(u'\t');
}

// ATruncate rewrites the file, as Open does for a fresh case. Without it the lines are appended,
// so a reader already open sees the file grow. A failed QVERIFY or QCOMPARE here ends only this
// helper; the calling case goes on.
void AppendLines(const QString &APath, const QStringList &ALines, bool ATruncate = false)
{
    QFile file(APath);
    QVERIFY(file.open(QIODevice::WriteOnly | (ATruncate ? QIODevice::Truncate : QIODevice::Append)));
    QByteArray bytes;
    for (const QString &line : ALines)
        bytes += TXrCodePage::Windows1251().Encode(line) + "\r\n";
    QCOMPARE(file.write(bytes), bytes.size());
}

// The file, oldest line first; the grid shows it newest first, so rows 1, 3 and 5 hold
// "ошибка" in some letter case.
const QStringList Lines = {
    LogLine(u"08:00:00.000"_qs, u"Ошибка записи"_qs),
    LogLine(u"08:00:01.000"_qs, u"Готово"_qs),
    LogLine(u"08:00:02.000"_qs, u"ОШИБКА сети <- Unit.Proc (1) <- Net.ошибка (2)"_qs),
    LogLine(u"08:00:03.000"_qs, u"Проверка"_qs),
    LogLine(u"08:00:04.000"_qs, u"Вторая ошибка"_qs),
    LogLine(u"08:00:05.000"_qs, u"Конец"_qs),
};

// Types AText into AWidget key by key (Cyrillic included).
void Type(QWidget *AWidget, const QString &AText)
{
    // Each character is sent as Key_unknown carrying its text, so letters with no key of their own
    // on the test keyboard still arrive as typed input.
    for (const QChar c : AText)
        QTest::sendKeyEvent(QTest::Click, AWidget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Pixels of the match background in a widget as it paints now.
int HitPixels(QWidget *AWidget)
{
    // The grab is converted to RGB32 so every pixel compares exactly with FindHitColor's rgb().
    // Blended edge pixels of another shade are not counted.
    const QImage image = AWidget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb hit = FindHitColor().rgb();
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        // Reading a scanline as QRgb holds because RGB32 stores one 32-bit value per pixel.
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            count += line[x] == hit;
    }
    return count;
}
} // namespace

class TestWindowFind : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void countAndStepping();
    void filteredCount();
    void highlighting();
    void invalidExpression();
    void growthIsCounted();
    void escapeClosesTheBarOnly();
    void barStateKept();
    void goToTime_data();
    void goToTime();
    void replicationView();

private:
    // Writes ALines over the file and opens a window on it. It then polls every 10 ms until the
    // grid holds at least that many rows and LogParser() is null. It returns nullptr once Patience
    // runs out, which is why each caller checks QVERIFY(form).
    std::unique_ptr<TDeRavIzirudMainForm> Open(const QStringList &ALines);
    // Opens the bar with Ctrl+F from the grid and types AText.
    void Find(TDeRavIzirudMainForm &AForm, const QString &AText);
    QString FPath;
    std::unique_ptr<QTemporaryDir> FDir;
};

void TestWindowFind::init()
{
    // Each case starts from no settings: what one window saves does not reach the next case.
    QFile::remove(GetSettingsFileName());
    FDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FDir->isValid());
    FPath = FDir->filePath(u"PC1.norvane.xrwren.log"_qs);
}

void TestWindowFind::cleanup()
{
    // Reader threads are stopped and awaited before the temporary directory is deleted, so none is
    // left working on a file in it.
    TXrReaderThread::TerminateAndWaitAll();
    FDir.reset();
}

std::unique_ptr<TDeRavIzirudMainForm> TestWindowFind::Open(const QStringList &ALines)
{
    AppendLines(FPath, ALines, true);
    auto form = std::make_unique<TDeRavIzirudMainForm>(QStringList{FPath});
    form->show();
    QDeadlineTimer deadline(Patience);
    // Both conditions are needed: the row count alone can be reached while the parser is still
    // running.
    while (form->LogTableView->model()->rowCount() < ALines.size() || form->LogParser()) {
        if (deadline.hasExpired())
            return nullptr;
        QTest::qWait(10);
    }
    return form;
}

void TestWindowFind::Find(TDeRavIzirudMainForm &AForm, const QString &AText)
{
    QTest::keyClick(AForm.LogTableView, Qt::Key_F, Qt::ControlModifier);
    TXrFindBar *bar = AForm.Find()->Bar();
    QVERIFY(bar->isVisible());
    QVERIFY(bar->FindEdit->hasFocus());
    // Clearing the edit makes the typed text the whole query even if the bar kept text from an
    // earlier find.
    bar->FindEdit->clear();
    Type(bar->FindEdit, AText);
}

void TestWindowFind::countAndStepping()
{
    auto form = Open(Lines);
    QVERIFY(form);
    TXrFindBar *bar = form->Find()->Bar();
    QVERIFY(!bar->isVisible());
    Find(*form, u"ошибка"_qs);
    // Newest first, the rows are 0 Конец, 1 Вторая ошибка, 2 Проверка, 3 ОШИБКА сети, 4 Готово, 5
    // Ошибка записи. Matching ignores case, so rows 1, 3 and 5 give 3.
    QTRY_COMPARE_WITH_TIMEOUT(bar->CountLabel->text(), u"Совпадений: 3"_qs, Patience);

    const auto row = [&] { return form->LogTableView->currentIndex().row(); };
    // The focus starts on row 0, which has no hit, so Enter moves forward to the first hit, row 1.
    QCOMPARE(row(), 0);
    QTest::keyClick(bar->FindEdit, Qt::Key_Return);
    QCOMPARE(row(), 1);
    // The detail panes follow the focus.
    QVERIFY(form->OriginalRecordPanel()->OriginalRecordMemo()->toPlainText().contains(u"Вторая ошибка"_qs));
    QTest::keyClick(form->LogTableView, Qt::Key_F3);
    QCOMPARE(row(), 3);
    // F3 steps from the grid, from the Next button and from the edit alike. Stepping from row 5,
    // the last hit, wraps to row 1 and sets the wrap note.
    QTest::keyClick(bar->NextButton, Qt::Key_F3);
    QCOMPARE(row(), 5);
    QVERIFY(form->findChild<QLabel *>(QStringLiteral("StatusBarMessage"))->text().isEmpty());
    QTest::keyClick(bar->FindEdit, Qt::Key_F3);
    QCOMPARE(row(), 1);
    QCOMPARE(form->findChild<QLabel *>(QStringLiteral("StatusBarMessage"))->text(), TXrWindowFind::WrappedForwardText());
    // Shift+Enter from row 1 wraps backward to row 5 and shows the backward note. Shift+F3 then
    // reaches row 3 without wrapping, and the note is cleared.
    QTest::keyClick(bar->FindEdit, Qt::Key_Return, Qt::ShiftModifier);
    QCOMPARE(row(), 5);
    QCOMPARE(form->findChild<QLabel *>(QStringLiteral("StatusBarMessage"))->text(), TXrWindowFind::WrappedBackwardText());
    QTest::keyClick(form->LogTableView, Qt::Key_F3, Qt::ShiftModifier);
    QCOMPARE(row(), 3);
    QVERIFY(form->findChild<QLabel *>(QStringLiteral("StatusBarMessage"))->text().isEmpty());
    // The selection follows the focus.
    QCOMPARE(form->LogTableView->selectionModel()->selectedRows().size(), 1);
    QCOMPARE(form->LogTableView->selectionModel()->selectedRows().first().row(), 3);

    // Letter case: only the lower-case ones.
    bar->CaseCheckBox->setChecked(true);
    QTRY_COMPARE_WITH_TIMEOUT(bar->CountLabel->text(), u"Совпадений: 2"_qs, Patience);
    // The focused column only: the time column holds no "ошибка".
    bar->CaseCheckBox->setChecked(false);
    form->LogTableView->setCurrentIndex(form->LogTableView->model()->index(0, TimeColumn));
    // Scope index 1 limits the search to the focused column, here the time column, so the count
    // drops to 0.
    bar->ScopeComboBox->setCurrentIndex(1);
    QCOMPARE(bar->ScopeComboBox->currentText(), u"В столбце «Время»"_qs);
    QTRY_COMPARE_WITH_TIMEOUT(bar->CountLabel->text(), u"Совпадений: 0"_qs, Patience);
    // With no hits, Enter leaves the focus on row 0 and puts the no-hits text in the status bar.
    QTest::keyClick(bar->FindEdit, Qt::Key_Return);
    QCOMPARE(row(), 0);
    QCOMPARE(form->findChild<QLabel *>(QStringLiteral("StatusBarMessage"))->text(), TXrWindowFind::NoHitsText());
    // Moving the focus to another column recounts without any retyping. The message column gives 3
    // and the stack column gives 1.
    form->LogTableView->setCurrentIndex(form->LogTableView->model()->index(0, MessageColumn));
    QTRY_COMPARE_WITH_TIMEOUT(bar->CountLabel->text(), u"Совпадений: 3"_qs, Patience);
    // In the stack column only the frame's "ошибка".
    form->LogTableView->setCurrentIndex(form->LogTableView->model()->index(0, StackColumn));
    QTRY_COMPARE_WITH_TIMEOUT(bar->CountLabel->text(), u"Совпадений: 1"_qs, Patience);
}

void TestWindowFind::filteredCount()
{
    auto form = Open(Lines);
    QVERIFY(form);
    TXrColumnFilter condition;
    condition.Operator = TXrTextOperator::Contains;
    condition.Text = u"ошибка"_qs;
    TXrFilterCriteria criteria;
    criteria.SetColumn(MessageColumn, condition);
    // The filter keeps only messages containing "ошибка", leaving 3 of the 6 rows, and the find
    // counts only within those.
    form->AppLogModel()->SetFilter(criteria);
    QTRY_COMPARE_WITH_TIMEOUT(form->LogTableView->model()->rowCount(), 3, Patience);
    Find(*form, u"сети"_qs);
    TXrFindBar *bar = form->Find()->Bar();
    QTRY_COMPARE_WITH_TIMEOUT(bar->CountLabel->text(), u"Совпадений: 1 из 3 записей"_qs, Patience);
    // Rows 0, 1, 2 are "Вторая ошибка", "ОШИБКА сети", "Ошибка записи".
    form->LogTableView->setCurrentIndex(form->LogTableView->model()->index(2, MessageColumn));
    QTest::keyClick(bar->FindEdit, Qt::Key_Return);
    QCOMPARE(form->LogTableView->currentIndex().row(), 1);
    // The filter switched off: the rows are searched again.
    form->AppLogModel()->SetFilter({});
    QTRY_COMPARE_WITH_TIMEOUT(bar->CountLabel->text(), u"Совпадений: 1"_qs, Patience);
    // Sorted by message: the hit moves with its row.
    form->AppLogModel()->sort(MessageColumn, Qt::AscendingOrder);
    QTRY_COMPARE_WITH_TIMEOUT(bar->CountLabel->text(), u"Совпадений: 1"_qs, Patience);
    const auto *model = form->AppLogModel();
    // This is the view row that the sorted model gives for data index 3. The focus is put on a
    // different row, 5 or 0, so Enter has to move to reach it.
    const int expected = int(model->ViewRow(TXrDataIndex(3)));
    form->LogTableView->setCurrentIndex(model->index(expected == 0 ? 5 : 0, MessageColumn));
    QTest::keyClick(bar->FindEdit, Qt::Key_Return);
    QCOMPARE(form->LogTableView->currentIndex().row(), expected);
}

void TestWindowFind::highlighting()
{
    auto form = Open(Lines);
    QVERIFY(form);
    // The window is enlarged so every row and the detail panes are in sight when they are grabbed.
    form->resize(1200, 700);
    QWidget *cells = form->LogTableView->viewport();
    QCOMPARE(HitPixels(cells), 0);
    Find(*form, u"ошибка"_qs);
    TXrFindBar *bar = form->Find()->Bar();
    QTRY_COMPARE_WITH_TIMEOUT(bar->CountLabel->text(), u"Совпадений: 3"_qs, Patience);
    QVERIFY(HitPixels(cells) > 0);
    // Rows without a hit show none: a find for a word only in row 4.
    bar->FindEdit->setText(u"Готово"_qs);
    QTRY_COMPARE_WITH_TIMEOUT(bar->CountLabel->text(), u"Совпадений: 1"_qs, Patience);
    // Only row 4, "Готово", should hold hit pixels. Dividing y by the device pixel ratio turns
    // image pixels into the view coordinates that rowViewportPosition and RowHeight use.
    const int rowTop = form->LogTableView->rowViewportPosition(4);
    const int rowHeight = form->LogTableView->RowHeight();
    const QImage image = cells->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int inRow = 0, elsewhere = 0;
    const qreal ratio = image.devicePixelRatio();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == FindHitColor().rgb())
                (y / ratio >= rowTop && y / ratio < rowTop + rowHeight ? inRow : elsewhere)++;
    QVERIFY(inRow > 0);
    QCOMPARE(elsewhere, 0);

    // The detail panes of the record with a stack: the raw line and the stack line.
    bar->FindEdit->setText(u"ошибка"_qs);
    QTRY_COMPARE_WITH_TIMEOUT(bar->CountLabel->text(), u"Совпадений: 3"_qs, Patience);
    // Row 3 is the record with a stack, whose two frames fill the stack list.
    form->LogTableView->setCurrentIndex(form->LogTableView->model()->index(3, MessageColumn));
    QTRY_VERIFY(form->StackPanel()->StackListBox()->count() == 2);
    const QList<QTextEdit::ExtraSelection> raw = form->OriginalRecordPanel()->OriginalRecordMemo()->extraSelections();
    // The raw-line pane marks each match in order of appearance: the message's "ОШИБКА", then the
    // frame's "ошибка".
    QCOMPARE(raw.size(), 2);
    QCOMPARE(raw[0].cursor.selectedText(), u"ОШИБКА"_qs);
    QCOMPARE(raw[1].cursor.selectedText(), u"ошибка"_qs);
    // The list lays its lines out on its next turn of the event loop.
    QTRY_VERIFY(HitPixels(form->StackPanel()->StackListBox()->viewport()) > 0);

    // Closed: nothing is highlighted.
    QTest::keyClick(bar->FindEdit, Qt::Key_Escape);
    QVERIFY(!bar->isVisible());
    QCOMPARE(HitPixels(cells), 0);
    QCOMPARE(HitPixels(form->StackPanel()->StackListBox()->viewport()), 0);
    QVERIFY(form->OriginalRecordPanel()->OriginalRecordMemo()->extraSelections().isEmpty());
}

void TestWindowFind::invalidExpression()
{
    auto form = Open(Lines);
    QVERIFY(form);
    // Ctrl+F is pressed directly here rather than through Find, because the regex box must be
    // ticked before anything is typed.
    QTest::keyClick(form->LogTableView, Qt::Key_F, Qt::ControlModifier);
    TXrFindBar *bar = form->Find()->Bar();
    bar->RegexCheckBox->setChecked(true);
    // The unclosed group makes the expression invalid, and the count label reports the error with
    // its position.
    Type(bar->FindEdit, u"ош(ибка"_qs);
    QTRY_VERIFY_WITH_TIMEOUT(bar->CountLabel->text().contains(u"позиция"_qs), Patience);
    // An invalid expression neither moves the focus nor highlights anything.
    QTest::keyClick(bar->FindEdit, Qt::Key_Return);
    QCOMPARE(form->LogTableView->currentIndex().row(), 0);
    QCOMPARE(HitPixels(form->LogTableView->viewport()), 0);
    // Corrected, the expression finds.
    QTest::keyClick(bar->FindEdit, Qt::Key_End);
    // The edit now reads "ош(ибка)|конец". It matches the 3 rows with "ошибка" plus the row
    // "Конец", giving 4.
    Type(bar->FindEdit, u")|конец"_qs);
    QTRY_COMPARE_WITH_TIMEOUT(bar->CountLabel->text(), u"Совпадений: 4"_qs, Patience);
}

void TestWindowFind::growthIsCounted()
{
    auto form = Open(Lines);
    QVERIFY(form);
    Find(*form, u"ошибка"_qs);
    TXrFindBar *bar = form->Find()->Bar();
    QTRY_COMPARE_WITH_TIMEOUT(bar->CountLabel->text(), u"Совпадений: 3"_qs, Patience);
    // Two lines are appended while the window is open, one with a hit and one without, so the rows
    // become 8 and the count becomes 4.
    AppendLines(FPath, {LogLine(u"08:00:06.000"_qs, u"Новая ошибка"_qs), LogLine(u"08:00:07.000"_qs, u"Пусто"_qs)});
    QTRY_COMPARE_WITH_TIMEOUT(form->LogTableView->model()->rowCount(), 8, Patience);
    QTRY_COMPARE_WITH_TIMEOUT(bar->CountLabel->text(), u"Совпадений: 4"_qs, Patience);
    // Row 0 is the newest line, row 1 the new hit; the old hits moved down by two.
    form->LogTableView->setCurrentIndex(form->LogTableView->model()->index(0, MessageColumn));
    // From row 0, four F3 presses visit each hit once: the new one at row 1, then the old ones,
    // now at 3, 5 and 7.
    QList<int> rows;
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(bar->FindEdit, Qt::Key_F3);
        rows << form->LogTableView->currentIndex().row();
    }
    QCOMPARE(rows, (QList<int>{1, 3, 5, 7}));
}

void TestWindowFind::escapeClosesTheBarOnly()
{
    auto form = Open(Lines);
    QVERIFY(form);
    Find(*form, u"x"_qs);
    TXrFindBar *bar = form->Find()->Bar();
    // Esc from any control of the bar, here the case box, closes only the bar and gives the focus
    // back to the grid.
    QTest::keyClick(bar->CaseCheckBox, Qt::Key_Escape);
    QVERIFY(!bar->isVisible());
    QVERIFY(form->isVisible());
    QVERIFY(form->LogTableView->hasFocus());
    // The window's Esc still closes it from any other control.
    QTest::keyClick(form->LogTableView, Qt::Key_Escape);
    QVERIFY(!form->isVisible());
}

void TestWindowFind::barStateKept()
{
    {
        auto form = Open(Lines);
        QVERIFY(form);
        Find(*form, u"x"_qs);
        TXrFindBar *bar = form->Find()->Bar();
        bar->CaseCheckBox->setChecked(true);
        bar->RegexCheckBox->setChecked(true);
        bar->ScopeComboBox->setCurrentIndex(1);
        form->close();
    }
    auto form = Open(Lines);
    QVERIFY(form);
    TXrFindBar *bar = form->Find()->Bar();
    QVERIFY(bar->CaseCheckBox->isChecked());
    QVERIFY(bar->RegexCheckBox->isChecked());
    QVERIFY(bar->InFocusedColumn());
    // The defaults are put back before this window closes.
    bar->CaseCheckBox->setChecked(false);
    bar->RegexCheckBox->setChecked(false);
    bar->ScopeComboBox->setCurrentIndex(0);
    form->close();
}

void TestWindowFind::goToTime_data()
{
    QTest::addColumn<QString>("moment");
    QTest::addColumn<int>("row"); // -1: none
    // Newest first, 08:00:02.5 falls between records. The first record from that moment on is
    // 08:00:03, at row 2.
    QTest::newRow("between two records") << u"10.10.2012 08:00:02.5"_qs << 2;
    QTest::newRow("at a record") << u"10.10.2012 08:00:04"_qs << 1;
    // A day with no time starts at midnight, so the earliest record, 08:00:00 at row 5, is chosen.
    QTest::newRow("the day") << u"10.10.2012"_qs << 5;
    QTest::newRow("after the last") << u"10.10.2012 09:00"_qs << -1;
}

void TestWindowFind::goToTime()
{
    QFETCH(QString, moment);
    QFETCH(int, row);
    auto form = Open(Lines);
    QVERIFY(form);
    // Focusing row 3 first lets the failing case check that a moment with no records leaves the
    // focus where it was.
    form->LogTableView->setCurrentIndex(form->LogTableView->model()->index(3, DateColumn));
    QTest::keyClick(form->LogTableView, Qt::Key_G, Qt::ControlModifier);
    TXrGoToTimeDialog *dialog = form->Find()->GoToTimeDialog();
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->isVisible());
    Type(dialog->MomentEdit, moment);
    QTest::keyClick(dialog->MomentEdit, Qt::Key_Return);
    if (row < 0) {
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->MessageLabel->text(), u"Записей с этого времени нет"_qs);
        QCOMPARE(form->LogTableView->currentIndex().row(), 3);
        // Esc closes the dialog, not the window.
        QTest::keyClick(dialog->MomentEdit, Qt::Key_Escape);
        // GoToTimeDialog() returns null once the dialog has closed, so waiting for null waits for
        // the close.
        QTRY_VERIFY(!form->Find()->GoToTimeDialog());
        QVERIFY(form->isVisible());
        return;
    }
    QTRY_VERIFY(!form->Find()->GoToTimeDialog());
    QCOMPARE(form->LogTableView->currentIndex().row(), row);
}

void TestWindowFind::replicationView()
{
    const QString path = FDir->filePath(u"PC1_Передача_данных_на_SRV.log"_qs);
    QVERIFY(QFile::copy(QStringLiteral(DVZ_EXAMPLES_DIR "/SAMPLE-PC_Передача_данных_на_SRV-MAIN.log"), path));
    TDeRavIzirudMainForm form({path});
    form.show();
    // Loading is over when more than 3 rows are shown and the replication parser is gone.
    QTRY_VERIFY_WITH_TIMEOUT(form.ReplLogTableView->model()->rowCount() > 3 && !form.ReplLogParser(), Patience);
    const TXrReplLogModel &model = *form.ReplLogModel();
    // The object types of the log: count them as the model holds them.
    const QString word = model.Text(TXrDataIndex(1), rpObjectType);
    QVERIFY(!word.isEmpty());
    int expected = 0;
    // The expected count is of records, not of occurrences: a record counts once if any column
    // contains the word in any case.
    for (int i = 0; i < model.RecordCount(); ++i) {
        bool any = false;
        for (int c = 0; c < model.columnCount(); ++c)
            any = any || model.Text(TXrDataIndex(i), c).contains(word, Qt::CaseInsensitive);
        expected += any;
    }
    QTest::keyClick(form.ReplLogTableView, Qt::Key_F, Qt::ControlModifier);
    TXrFindBar *bar = form.Find()->Bar();
    Type(bar->FindEdit, word);
    QTRY_COMPARE_WITH_TIMEOUT(bar->CountLabel->text(), u"Совпадений: %1"_qs.arg(expected), Patience);
    // With the focus on row 0, Enter must land on a later row whose original record holds the
    // word.
    form.ReplLogTableView->setCurrentIndex(model.index(0, rpObjectType));
    QTest::keyClick(bar->FindEdit, Qt::Key_Return);
    const int row = form.ReplLogTableView->currentIndex().row();
    QVERIFY(row > 0);
    QVERIFY(model.Text(model.DataIndex(TXrViewRow(row)), rpOriginalRecord).contains(word, Qt::CaseInsensitive));
}

QTEST_MAIN(TestWindowFind)
#include "tst_windowfind.moc"
