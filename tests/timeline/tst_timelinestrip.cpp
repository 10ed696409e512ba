/*
 * Tests the timeline strip against a keeper fed from an in-memory list of record stamps. TFixture
 * places records at T0 plus whole seconds, adds them all to the keeper, attaches the keeper to the
 * strip and sizes the strip. Each test then drives the strip by clicks, drags, tooltips, record
 * growth or a focused time, and checks the signals it emits, its bar geometry, its tooltip text or
 * the regions it repaints. Growth always pushes the new stamps first and then calls Keeper.Add
 * with their start index and count.
 */
#include "XrTimeline.h"
#include "XrTimelineKeeper.h"
#include "XrTimelineStrip.h"

#include <QPaintEvent>
#include <QSignalSpy>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Records given by their times, read by data index.
class TTimes final : public TXrTimelineRecords
{
public:
    std::vector<TXrRecordStamp> Stamps;
    qsizetype Count() const override { return qsizetype(Stamps.size()); }
    TXrRecordStamp Stamp(qsizetype AIndex) const override { return Stamps[std::size_t(AIndex)]; }
};

// The dereference assumes ParseLogDateTime returns a value for this date and time; every expected
// interval below is counted from it.
const TXrLogTime T0 = *ParseLogDateTime("10.10.2012"_ba, "08:00:00.000"_ba);

// Remembers the regions the strip paints.
class TPaintLog final : public QObject
{
public:
    QRegion Painted;
    int Paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *AEvent) override
    {
        if (AEvent->type() == QEvent::Paint) {
            Painted += static_cast<QPaintEvent *>(AEvent)->region();
            ++Paints;
        }
        // Returning false lets the paint event still reach the strip, so logging does not change
        // what is painted.
        return false;
    }
};

// A strip 404 px wide (400 px of bars) over records at T0 + each of ASeconds.
struct TFixture {
    TTimes Records;
    TXrTimelineKeeper Keeper;
    TXrTimelineStrip Strip;

    explicit TFixture(std::initializer_list<int> ASeconds)
    {
        for (int s : ASeconds)
            Records.Stamps.push_back({T0 + s * LogSecondMs, s % 2 == 1});
        Keeper.Add(Records, 0, Records.Count());
        Strip.SetKeeper(&Keeper);
        // With 404 px of width the bars take 400 px; ten one-second bars are 40 px each.
        Strip.resize(404, TXrTimelineStrip::PreferredHeight);
    }
};

QPoint Middle(const QRect &ARect)
{
    return ARect.center();
}

} // namespace

class TestTimelineStrip : public QObject
{
    Q_OBJECT
private slots:
    void clickReportsTheBarsInterval_data();
    void clickReportsTheBarsInterval();
    void dragReportsTheIntervalOfTheBarsCrossed_data();
    void dragReportsTheIntervalOfTheBarsCrossed();
    void toolTipNamesIntervalCountsAndUndated();
    void growthRepaintsOnlyTheBarsItChanged();
    void focusedRecordsBarIsMarked();
};

void TestTimelineStrip::clickReportsTheBarsInterval_data()
{
    QTest::addColumn<int>("bar");
    QTest::newRow("first") << 0;
    QTest::newRow("middle") << 3;
    QTest::newRow("last") << 9;
}

void TestTimelineStrip::clickReportsTheBarsInterval()
{
    QFETCH(int, bar);
    // Seconds 0 to 9 give ten bars, and bar N covers T0 + N s up to T0 + N + 1 s.
    TFixture f{0, 3, 3, 9};
    QCOMPARE(f.Keeper.Timeline().BarCount(), 10);
    QCOMPARE(f.Strip.BarRect(bar).width(), 40);
    QSignalSpy clicked(&f.Strip, &TXrTimelineStrip::BarClicked);
    QSignalSpy range(&f.Strip, &TXrTimelineStrip::RangeSelected);

    // Both ends of the bar's column, and its middle, are that bar.
    const QRect r = f.Strip.BarRect(bar);
    // QRect::right() is left + width - 1, so this point tests the bar's last inclusive pixel
    // column, not the next bar's first.
    for (const QPoint &at : {Middle(r), QPoint(r.left(), r.top() + 5), QPoint(r.right(), r.bottom())}) {
        QCOMPARE(f.Strip.BarAt(at), bar);
        QTest::mouseClick(&f.Strip, Qt::LeftButton, {}, at);
        QCOMPARE(clicked.count(), 1);
        const QList<QVariant> args = clicked.takeFirst();
        QCOMPARE(args.at(0).value<qint64>(), T0 + bar * LogSecondMs);
        QCOMPARE(args.at(1).value<qint64>(), T0 + (bar + 1) * LogSecondMs);
    }
    // A press and release without a move must report only a click, never a range.
    QCOMPARE(range.count(), 0);
}

void TestTimelineStrip::dragReportsTheIntervalOfTheBarsCrossed_data()
{
    QTest::addColumn<int>("fromX");
    QTest::addColumn<int>("toX");
    QTest::addColumn<int>("firstBar");
    QTest::addColumn<int>("lastBar");

    // Bars are 40 px wide from x = 2.
    QTest::newRow("left to right") << 90 << 250 << 2 << 6;
    // Either drag direction gives the same bars: x = 90 falls in bar (90 - 2) / 40 = 2, and x =
    // 250 in 248 / 40 = 6.
    QTest::newRow("right to left") << 250 << 90 << 2 << 6;
    QTest::newRow("past the right end") << 330 << 500 << 8 << 9;
    // Points past either end clamp: x = 500 maps to the last bar, 9, and x = -30 maps to bar 0;
    // 330 and 50 map to bars 8 and 1.
    QTest::newRow("past the left end") << 50 << -30 << 0 << 1;
}

void TestTimelineStrip::dragReportsTheIntervalOfTheBarsCrossed()
{
    QFETCH(int, fromX);
    QFETCH(int, toX);
    QFETCH(int, firstBar);
    QFETCH(int, lastBar);
    TFixture f{0, 9};
    QSignalSpy clicked(&f.Strip, &TXrTimelineStrip::BarClicked);
    QSignalSpy range(&f.Strip, &TXrTimelineStrip::RangeSelected);
    const int y = 30;
    QTest::mousePress(&f.Strip, Qt::LeftButton, {}, QPoint(fromX, y));
    // The move carries LeftButton among its held buttons, so the strip sees a drag in progress
    // rather than a hover.
    QMouseEvent move(QEvent::MouseMove, QPointF(toX, y), f.Strip.mapToGlobal(QPointF(toX, y)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&f.Strip, &move);
    QTest::mouseRelease(&f.Strip, Qt::LeftButton, {}, QPoint(toX, y));
    QCOMPARE(clicked.count(), 0);
    QCOMPARE(range.count(), 1);
    QCOMPARE(range.first().at(0).value<qint64>(), T0 + firstBar * LogSecondMs);
    // The range end is exclusive: it is the start of the bar after the last one crossed.
    QCOMPARE(range.first().at(1).value<qint64>(), T0 + (lastBar + 1) * LogSecondMs);
}

void TestTimelineStrip::toolTipNamesIntervalCountsAndUndated()
{
    TFixture f{0, 3, 3, 3, 9};
    const QPoint bar3 = Middle(f.Strip.BarRect(3));
    QCOMPARE(f.Strip.ToolTipAt(bar3),
             u"10.10.2012 08:00:03 – 10.10.2012 08:00:04\nЗаписей: 3, с исключением: 3"_s);

    f.Records.Stamps.push_back({std::nullopt, true});
    f.Records.Stamps.push_back({std::nullopt, false});
    // The two undated stamps sit at indexes 5 and 6; any bar's tooltip then adds their counts: two
    // records, one flagged.
    f.Keeper.Add(f.Records, 5, 2);
    QCOMPARE(f.Strip.ToolTipAt(Middle(f.Strip.BarRect(4))),
             u"10.10.2012 08:00:04 – 10.10.2012 08:00:05\nЗаписей: 0, с исключением: 0\n"
             u"Без даты и времени: записей: 2, с исключением: 1"_s);
}

void TestTimelineStrip::growthRepaintsOnlyTheBarsItChanged()
{
    // Bar 2 holds the most records (3); the strip is painted in full once.
    TFixture f{0, 2, 2, 2, 5, 9};
    TPaintLog log;
    f.Strip.installEventFilter(&log);
    f.Strip.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.Strip));
    QTRY_VERIFY(log.Paints > 0);
    // Pending paints are flushed here so they do not leak into the region checked next.
    QCoreApplication::processEvents();

    // One record more in bar 5: only bar 5's column is painted again.
    log.Painted = QRegion();
    // At 300 ms past second 5, bar 5 rises to 2 records, still below bar 2's 3, so the scale and
    // the other bars stay as they are.
    f.Records.Stamps.push_back({T0 + 5 * LogSecondMs + 300, false});
    f.Keeper.Add(f.Records, f.Records.Count() - 1, 1);
    QTRY_VERIFY(!log.Painted.isEmpty());
    QVERIFY2(f.Strip.BarRect(5).contains(log.Painted.boundingRect()),
             qPrintable(u"painted %1,%2 %3x%4"_s.arg(log.Painted.boundingRect().x()).arg(log.Painted.boundingRect().y())
                            .arg(log.Painted.boundingRect().width()).arg(log.Painted.boundingRect().height())));

    // Bar 5 outgrows bar 2: every bar's height changes, all is painted.
    log.Painted = QRegion();
    f.Records.Stamps.push_back({T0 + 5 * LogSecondMs, false});
    f.Records.Stamps.push_back({T0 + 5 * LogSecondMs, false});
    // Bar 5 now holds 4 records, more than bar 2, so the tallest bar changes and every height is
    // rescaled.
    f.Keeper.Add(f.Records, f.Records.Count() - 2, 2);
    QTRY_VERIFY(log.Painted.boundingRect().contains(f.Strip.rect()));

    // A record past the last bar lays the bars out anew.
    log.Painted = QRegion();
    f.Records.Stamps.push_back({T0 + 12 * LogSecondMs, false});
    f.Keeper.Add(f.Records, f.Records.Count() - 1, 1);
    // A stamp at 12 s extends the bars to cover seconds 0 through 12, thirteen in all.
    QCOMPARE(f.Keeper.Timeline().BarCount(), 13);
    QTRY_VERIFY(log.Painted.boundingRect().contains(f.Strip.rect()));
}

void TestTimelineStrip::focusedRecordsBarIsMarked()
{
    TFixture f{0, 9};
    QCOMPARE(f.Strip.MarkedBar(), -1);
    // 4 s 999 ms is still inside bar 4; 9 s exactly begins bar 9; 60 s and nullopt both leave no
    // bar marked.
    f.Strip.SetFocusedTime(T0 + 4 * LogSecondMs + 999);
    QCOMPARE(f.Strip.MarkedBar(), 4);
    f.Strip.SetFocusedTime(T0 + 60 * LogSecondMs); // outside the bars
    QCOMPARE(f.Strip.MarkedBar(), -1);
    f.Strip.SetFocusedTime(T0 + 9 * LogSecondMs);
    QCOMPARE(f.Strip.MarkedBar(), 9);
    f.Strip.SetFocusedTime(std::nullopt);
    QCOMPARE(f.Strip.MarkedBar(), -1);
}

QTEST_MAIN(TestTimelineStrip)
#include "tst_timelinestrip.moc"
