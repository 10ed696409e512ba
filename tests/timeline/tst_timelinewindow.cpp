// The timeline strip in the main window: a click on a bar focuses the newest displayed record
// of its interval, a drag sets a time range on the grid's filter (shown and cleared in the
// filter panel), growth of the file reaches the bars, the toggle is kept in the settings file.

#include "DeRavIzirudMainFm.h"
#include "XrAppLogColumns.h"
#include "XrAppLogModel.h"
#include "XrCodePage.h"
#include "XrGridFilterUi.h"
#include "XrGridView.h"
#include "XrIniFile.h"
#include "XrReplLogModel.h"
#include "XrTimelinePane.h"
#include "XrTimelineStrip.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {
constexpr int Patience = 30000; // ms: a liveness bound, not a speed requirement

QByteArray Line(const QString &ATime, const QString &AMessage, const QString &AException = {})
{
    return TXrCodePage::Windows1251().Encode(QStringList{u"10.10.2012"_s, ATime, u"Main(5100)"_s, u"D1"_s, u"user"_s,
                                                         QString(), AException, AMessage, u"xr.exe"_s, u"7.10"_s,
                                                         QString(), u"c#k"_s, u"DOM\\user"_s, u"False"_s}
                                                 .join(u'\t'))
           + "\r\n";
}

// Oldest first, as the file holds them. Data indexes, newest first: 0 D19, 1 undated, 2 C7,
// 3 B3c, 4 B3b, 5 B3a, 6 A0. B3b and B3c share their moment.
QByteArray Log()
{
    return Line(u"08:00:00.250"_s, u"A0"_s) + Line(u"08:00:03.100"_s, u"B3a"_s, u"EFoo"_s)
           + Line(u"08:00:03.500"_s, u"B3b"_s) + Line(u"08:00:03.500"_s, u"B3c"_s) + Line(u"08:00:07.000"_s, u"C7"_s)
           + Line(u"later"_s, u"undated"_s) + Line(u"08:00:19.999"_s, u"D19"_s);
}

void Write(const QString &APath, const QByteArray &ABytes, bool AAppend = false)
{
    QFile file(APath);
    QVERIFY(file.open(AAppend ? QIODevice::Append : QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(ABytes), ABytes.size());
}

QPoint BarCentre(const TXrTimelineStrip &AStrip, int ABar)
{
    return AStrip.BarRect(ABar).center();
}

void Drag(TXrTimelineStrip &AStrip, QPoint AFrom, QPoint ATo)
{
    QTest::mousePress(&AStrip, Qt::LeftButton, {}, AFrom);
    QMouseEvent move(QEvent::MouseMove, QPointF(ATo), AStrip.mapToGlobal(QPointF(ATo)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&AStrip, &move);
    QTest::mouseRelease(&AStrip, Qt::LeftButton, {}, ATo);
}

bool Arranged(const TDeRavIzirudMainForm &AForm)
{
    return QTest::qWaitFor([&] { return !AForm.AppLogModel()->IsRearranging(); }, Patience);
}
} // namespace

class TestTimelineWindow : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void clickFocusesNewestDisplayedRecord();
    void dragFiltersByTimeRange();
    void growthReachesTheBars();
    void toggleKeptInSettings();
    void replicationLogHasItsStrip();

private:
    // A window showing the log of Log(), loaded.
    std::unique_ptr<TDeRavIzirudMainForm> Open();
    QString Path(const QString &AName) const { return FDir->filePath(AName); }
    std::unique_ptr<QTemporaryDir> FDir;
};

void TestTimelineWindow::init()
{
    FDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FDir->isValid());
    qputenv("XDG_CONFIG_HOME", Path(u"config"_s).toLocal8Bit());
}

void TestTimelineWindow::cleanup()
{
    FDir.reset();
}

std::unique_ptr<TDeRavIzirudMainForm> TestTimelineWindow::Open()
{
    Write(Path(u"SAMPLE.log"_s), Log());
    auto form = std::make_unique<TDeRavIzirudMainForm>();
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get()))
        return nullptr;
    form->FileNameEdit->setEditText(Path(u"SAMPLE.log"_s));
    form->LoadFile();
    const bool loaded = QTest::qWaitFor(
        [&] {
            return !form->LogParser() && form->AppLogModel()->RecordCount() == 7
                   && form->TimelinePane()->Timeline().Total().Records == 7;
        },
        Patience);
    return loaded ? std::move(form) : nullptr;
}

void TestTimelineWindow::clickFocusesNewestDisplayedRecord()
{
    const auto form = Open();
    QVERIFY(form);
    TXrTimelineStrip &strip = *form->TimelinePane()->Strip();
    QVERIFY(strip.isVisible());
    const TXrTimeline &timeline = form->TimelinePane()->Timeline();
    QCOMPARE(timeline.Step(), LogSecondMs);
    QCOMPARE(timeline.BarCount(), 20);
    QCOMPARE(timeline.Bar(3), (TXrTimelineCounts{3, 1}));
    QCOMPARE(timeline.Undated(), (TXrTimelineCounts{1, 0}));
    // The newest record is focused after the load: its bar is marked.
    QCOMPARE(form->FocusedDataIndex(), TXrDataIndex(0));
    QCOMPARE(strip.MarkedBar(), 19);

    // Of B3a, B3b and B3c, the latest moment is shared by B3b and B3c; B3c was written last.
    QTest::mouseClick(&strip, Qt::LeftButton, {}, BarCentre(strip, 3));
    QCOMPARE(form->FocusedDataIndex(), TXrDataIndex(3));
    QCOMPARE(strip.MarkedBar(), 3);
    QTest::mouseClick(&strip, Qt::LeftButton, {}, BarCentre(strip, 0));
    QCOMPARE(form->FocusedDataIndex(), TXrDataIndex(6));
    // A bar without records changes nothing.
    QTest::mouseClick(&strip, Qt::LeftButton, {}, BarCentre(strip, 10));
    QCOMPARE(form->FocusedDataIndex(), TXrDataIndex(6));

    // With B3c filtered out, B3b is the newest displayed record of its bar.
    TXrFilterCriteria criteria;
    TXrColumnFilter notB3c;
    notB3c.HasValues = true;
    notB3c.Values = QStringList{u"A0"_s, u"B3a"_s, u"B3b"_s, u"C7"_s, u"undated"_s, u"D19"_s};
    criteria.SetColumn(MessageColumn, notB3c);
    form->AppLogModel()->SetFilter(criteria);
    QVERIFY(Arranged(*form));
    QTRY_COMPARE(form->TimelinePane()->Timeline().Bar(3), (TXrTimelineCounts{2, 1}));
    QTest::mouseClick(&strip, Qt::LeftButton, {}, BarCentre(strip, 3));
    QCOMPARE(form->FocusedDataIndex(), TXrDataIndex(4));
}

void TestTimelineWindow::dragFiltersByTimeRange()
{
    const auto form = Open();
    QVERIFY(form);
    TXrTimelineStrip &strip = *form->TimelinePane()->Strip();
    // From bar 7 back to bar 3: 08:00:03 up to 08:00:08.
    Drag(strip, BarCentre(strip, 7), BarCentre(strip, 3));
    QVERIFY(Arranged(*form));
    const std::optional<TXrTimeRange> range = form->AppLogModel()->Filter().TimeRange();
    QVERIFY(range);
    QCOMPARE(range->DateColumn, int(DateColumn));
    QCOMPARE(range->TimeColumn, int(TimeColumn));
    QCOMPARE(FormatLogDateTime(range->From, true), u"10.10.2012 08:00:03.000"_s);
    QCOMPARE(FormatLogDateTime(range->To, true), u"10.10.2012 08:00:08.000"_s);
    QCOMPARE(form->StatusBarPanel0->text(), u"Записей: 7, с учетом фильтра: 4"_s);
    QVERIFY(form->FilterPanel->isVisible());
    QCOMPARE(form->FilterPanel->FilterTextLabel->text(), u"[Дата] [Время] с 10.10.2012 08:00:03 до 10.10.2012 08:00:08"_s);
    // The strip counts what the grid displays: its bars now span those records only.
    QTRY_COMPARE(form->TimelinePane()->Timeline().Total(), (TXrTimelineCounts{4, 1}));
    QCOMPARE(form->TimelinePane()->Timeline().BarCount(), 5);

    // Switched off in the panel, then cleared there, like any other condition.
    form->FilterPanel->FilterActiveCheckBox->click();
    QVERIFY(Arranged(*form));
    QCOMPARE(form->StatusBarPanel0->text(), u"Записей: 7"_s);
    QTRY_COMPARE(form->TimelinePane()->Timeline().Total().Records, 7);
    form->FilterPanel->FilterActiveCheckBox->click();
    QVERIFY(Arranged(*form));
    QCOMPARE(form->StatusBarPanel0->text(), u"Записей: 7, с учетом фильтра: 4"_s);
    QTest::mouseClick(form->FilterPanel->FilterClearButton, Qt::LeftButton);
    QVERIFY(Arranged(*form));
    QVERIFY(!form->AppLogModel()->Filter().HasConditions());
    QCOMPARE(form->StatusBarPanel0->text(), u"Записей: 7"_s);
    QTRY_COMPARE(form->TimelinePane()->Timeline().Total().Records, 7);
    QCOMPARE(form->TimelinePane()->Timeline().BarCount(), 20);
}

void TestTimelineWindow::growthReachesTheBars()
{
    const auto form = Open();
    QVERIFY(form);
    Write(Path(u"SAMPLE.log"_s), Line(u"08:00:25.000"_s, u"E25"_s, u"EBar"_s) + Line(u"08:00:25.900"_s, u"F25"_s), true);
    QTRY_COMPARE_WITH_TIMEOUT(form->AppLogModel()->RecordCount(), 9, Patience);
    const TXrTimeline &timeline = form->TimelinePane()->Timeline();
    QCOMPARE(timeline.BarCount(), 26);
    QCOMPARE(timeline.Bar(25), (TXrTimelineCounts{2, 1}));
    QCOMPARE(timeline.Total().Records, 9);
    // The newest record, focused, is marked.
    QCOMPARE(form->FocusedDataIndex(), TXrDataIndex(0));
    QCOMPARE(form->TimelinePane()->Strip()->MarkedBar(), 25);
}

void TestTimelineWindow::toggleKeptInSettings()
{
    {
        TDeRavIzirudMainForm form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QAction *toggle = form.TimelinePane()->ToggleAction();
        QVERIFY(form.ViewSubItem->actions().contains(toggle));
        QCOMPARE(form.ViewSubItem->title(), u"Вид"_s);
        QCOMPARE(toggle->text(), u"Шкала времени"_s);
        QVERIFY(toggle->isChecked());
        QVERIFY(form.TimelinePane()->Strip()->isVisible());
        toggle->trigger();
        QVERIFY(!form.TimelinePane()->Strip()->isVisible());
        QVERIFY(form.close());
    }
    QCOMPARE(TXrIniFile(Path(u"config/DeRavIzirud.ini"_s)).ReadString(u"DeRavIzirudMainForm"_s, u"TimelineShown"_s),
             u"FALSE"_s);
    {
        TDeRavIzirudMainForm form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QVERIFY(!form.TimelinePane()->ToggleAction()->isChecked());
        QVERIFY(!form.TimelinePane()->Strip()->isVisible());
        form.TimelinePane()->ToggleAction()->trigger();
        QVERIFY(form.TimelinePane()->Strip()->isVisible());
    }
    QCOMPARE(TXrIniFile(Path(u"config/DeRavIzirud.ini"_s)).ReadString(u"DeRavIzirudMainForm"_s, u"TimelineShown"_s),
             u"TRUE"_s);
}

void TestTimelineWindow::replicationLogHasItsStrip()
{
    // The bundled replication log: its events by their date and time, those with an error as
    // the red part; events without a date (the exchange's header lines) apart.
    const QString path = Path(u"PC_Передача_данных_на_SRV.log"_s);
    QVERIFY(QFile::copy(QStringLiteral(DVZ_SOURCE_DIR "/examples/SAMPLE-PC_Передача_данных_на_SRV-MAIN.log"), path));
    TDeRavIzirudMainForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.FileNameEdit->setEditText(path);
    form.LoadFile();
    TXrReplLogModel &model = *form.ReplLogModel();
    QTRY_VERIFY_WITH_TIMEOUT(!form.ReplLogParser() && model.RecordCount() > 0
                                 && form.TimelinePane()->Timeline().Total().Records == model.RecordCount(),
                             Patience);
    TXrTimelineCounts dated, undated;
    std::optional<QDateTime> latest;
    for (qsizetype i = 0; i < model.RecordCount(); ++i) {
        const QDateTime at(QDate::fromString(model.Text(TXrDataIndex(i), rpDate), u"dd.MM.yyyy"_s),
                           QTime::fromString(model.Text(TXrDataIndex(i), rpTime), u"HH:mm:ss"_s));
        TXrTimelineCounts &counts = at.isValid() ? dated : undated;
        ++counts.Records;
        counts.Exceptions += !model.Text(TXrDataIndex(i), rpError).isEmpty();
        if (at.isValid() && (!latest || at >= *latest))
            latest = at;
    }
    QVERIFY(dated.Records > 0);
    const TXrTimeline &timeline = form.TimelinePane()->Timeline();
    QCOMPARE(timeline.Undated(), undated);
    QCOMPARE(timeline.Total().Exceptions - undated.Exceptions, dated.Exceptions);

    // The last bar's newest event, in file order the last of its moment.
    TXrTimelineStrip &strip = *form.TimelinePane()->Strip();
    QTest::mouseClick(&strip, Qt::LeftButton, {}, BarCentre(strip, timeline.BarCount() - 1));
    const TXrDataIndex focused = form.FocusedDataIndex();
    QVERIFY(focused != NoDataIndex);
    QCOMPARE(model.Text(focused, rpTime), latest->time().toString(u"HH:mm:ss"_s));
    for (qsizetype i = qsizetype(focused) + 1; i < model.RecordCount(); ++i)
        QVERIFY(model.Text(TXrDataIndex(i), rpDate) + model.Text(TXrDataIndex(i), rpTime)
                != model.Text(focused, rpDate) + model.Text(focused, rpTime));
    QCOMPARE(strip.MarkedBar(), timeline.BarCount() - 1);
}

QTEST_MAIN(TestTimelineWindow)
#include "tst_timelinewindow.moc"
