/*
 * Draws a keeper's timeline as a bar per time interval, with an axis of time labels underneath.
 * BarsArea, BarRect and BarAtX map bar indices to pixel columns and back, and painting, tool tips
 * and mouse handling all go through them. TimelineChanged chooses between repainting a column
 * range and repainting the whole strip. It compares the timeline's tallest bar with FScale, the
 * scale that paintEvent stores when it paints in full. A left press, any moves, and the release
 * track FPressBar, FDragBar and FDragging. The release then emits BarClicked for one bar or
 * RangeSelected for a dragged span.
 */
#include "XrTimelineStrip.h"

#include "XrTimelineKeeper.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace {
constexpr int Margin = 2;
const QColor RecordsColor(0x5b, 0x84, 0xb8);
const QColor ExceptionsColor(0xd2, 0x2b, 0x2b);

QString CountsText(const TXrTimelineCounts &ACounts)
{
    return QStringLiteral("Записей: %1, с исключением: %2").arg(ACounts.Records).arg(ACounts.Exceptions);
}
} // namespace

TXrTimelineStrip::TXrTimelineStrip(QWidget *AParent) : QWidget(AParent)
{
    setObjectName(QStringLiteral("TimelineStrip"));
    // Because the widget promises to paint opaquely, paintEvent must fill the whole exposed
    // rectangle itself before drawing anything.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

QSize TXrTimelineStrip::sizeHint() const
{
    return {400, PreferredHeight};
}

QSize TXrTimelineStrip::minimumSizeHint() const
{
    return {100, AxisHeight + 20};
}

void TXrTimelineStrip::SetKeeper(TXrTimelineKeeper *AKeeper)
{
    // The old keeper's connections are dropped first; otherwise its Changed and Rebuilt signals
    // would keep repainting this strip.
    disconnect(FChanged);
    disconnect(FRebuilt);
    FKeeper = AKeeper;
    if (AKeeper) {
        FChanged = connect(AKeeper, &TXrTimelineKeeper::Changed, this, &TXrTimelineStrip::TimelineChanged);
        // Rebuilt carries no bar range, so it is treated as a full relayout.
        FRebuilt = connect(AKeeper, &TXrTimelineKeeper::Rebuilt, this, [this] { TimelineChanged(true, -1, -1); });
    }
    // The shown timeline has been swapped, so the whole strip is repainted even when the keeper is
    // unchanged or null.
    TimelineChanged(true, -1, -1);
}

const TXrTimeline *TXrTimelineStrip::Timeline() const
{
    return FKeeper ? &FKeeper->Timeline() : nullptr;
}

void TXrTimelineStrip::SetFocusedTime(std::optional<TXrLogTime> ATime)
{
    // Only the old and new marked columns are repainted, and only when the marked bar actually
    // moves.
    const int before = MarkedBar();
    FFocusedTime = ATime;
    const int after = MarkedBar();
    if (before == after)
        return;
    if (before >= 0)
        update(BarRect(before));
    if (after >= 0)
        update(BarRect(after));
}

int TXrTimelineStrip::MarkedBar() const
{
    const TXrTimeline *timeline = Timeline();
    return timeline && FFocusedTime ? timeline->BarOf(*FFocusedTime) : -1;
}

void TXrTimelineStrip::TimelineChanged(bool ALayout, int AFirst, int ALast)
{
    const TXrTimeline *timeline = Timeline();
    // A bar that outgrows the scale changes every bar's height.
    if (ALayout || !timeline || AFirst < 0 || timeline->MaxBarRecords() != FScale) {
        update();
        return;
    }
    // A count change confined to bars AFirst..ALast repaints one rectangle spanning their full
    // columns, for example bars 3 to 5.
    update(BarRect(AFirst).united(BarRect(ALast)));
}

QRect TXrTimelineStrip::BarsArea() const
{
    return QRect(Margin, Margin, width() - 2 * Margin, height() - 2 * Margin - AxisHeight);
}

QRect TXrTimelineStrip::BarRect(int ABar) const
{
    const TXrTimeline *timeline = Timeline();
    const QRect area = BarsArea();
    if (!timeline || ABar < 0 || ABar >= timeline->BarCount())
        return {};
    const int n = timeline->BarCount();
    // Edges come from integer proportions, so the widths add up exactly to the area width. With
    // width 400 and 3 bars, the edges fall at 0, 133, 266 and 400 past area.left().
    const int left = area.left() + int(qint64(area.width()) * ABar / n);
    const int right = area.left() + int(qint64(area.width()) * (ABar + 1) / n);
    // At least one pixel wide, so each bar keeps a column even when there are more bars than
    // pixels.
    return QRect(left, area.top(), std::max(1, right - left), area.height());
}

int TXrTimelineStrip::BarAtX(int AX) const
{
    const TXrTimeline *timeline = Timeline();
    const QRect area = BarsArea();
    if (!timeline || timeline->BarCount() == 0 || area.width() <= 0)
        return -1;
    const qint64 n = timeline->BarCount();
    // For example, with area.left 2, width 400 and 100 bars, AX 150 gives (148*100)/400 = 37.
    // Points left or right of the area clamp to bar 0 or bar n-1.
    const qint64 bar = qint64(AX - area.left()) * n / area.width();
    return int(std::clamp<qint64>(bar, 0, n - 1));
}

int TXrTimelineStrip::BarAt(const QPoint &APoint) const
{
    const QRect area = BarsArea();
    // Horizontally the point must lie in the bars area, but vertically the whole widget height
    // counts. Hovering or pressing over the axis labels therefore still hits a bar.
    if (APoint.x() < area.left() || APoint.x() > area.right() || APoint.y() < 0 || APoint.y() >= height())
        return -1;
    return BarAtX(APoint.x());
}

QString TXrTimelineStrip::ToolTipAt(const QPoint &APoint) const
{
    const TXrTimeline *timeline = Timeline();
    if (!timeline)
        return {};
    QStringList lines;
    const int bar = BarAt(APoint);
    if (bar >= 0) {
        // Milliseconds are shown only when a bar is shorter than a second.
        const bool ms = timeline->Step() < LogSecondMs;
        lines << FormatLogDateTime(timeline->BarStart(bar), ms) + QStringLiteral(" – ")
                     + FormatLogDateTime(timeline->BarEnd(bar), ms);
        lines << CountsText(timeline->Bar(bar));
    }
    // The undated line is added even when the point is over no bar, so the tip can consist of that
    // line alone.
    if (timeline->Undated().Records > 0)
        lines << QStringLiteral("Без даты и времени: ") + CountsText(timeline->Undated()).toLower();
    return lines.join(u'\n');
}

bool TXrTimelineStrip::event(QEvent *AEvent)
{
    if (AEvent->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(AEvent);
        const QString text = ToolTipAt(help->pos());
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, this, BarRect(BarAt(help->pos())));
        return true;
    }
    return QWidget::event(AEvent);
}

void TXrTimelineStrip::paintEvent(QPaintEvent *AEvent)
{
    QPainter painter(this);
    painter.fillRect(AEvent->rect(), palette().color(QPalette::Base));
    const TXrTimeline *timeline = Timeline();
    if (!timeline || timeline->BarCount() == 0) {
        painter.setPen(palette().color(QPalette::PlaceholderText));
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("<Нет данных>"));
        // Resetting the scale makes the next non-empty paint take the full-repaint branch.
        FScale = 0;
        return;
    }
    const qsizetype scale = timeline->MaxBarRecords();
    // FScale is updated only when the entire widget is repainted, or when the scale has changed.
    // In the second case, if only part was exposed, update() schedules a full repaint so bars
    // outside this region are redrawn to the new scale.
    if (AEvent->region().boundingRect().contains(rect()) || scale != FScale) {
        FScale = scale; // painted in full, or about to be (the scale changed)
        if (!AEvent->region().boundingRect().contains(rect()))
            update();
    }
    const QRect area = BarsArea();
    const int n = timeline->BarCount();
    // These are the first and last bars whose columns touch the exposed rectangle; BarAtX clamps
    // both into range.
    const int first = BarAtX(AEvent->rect().left()), last = BarAtX(AEvent->rect().right());

    // The drag's bars, then the focused record's bar, behind the bars.
    if (FDragging) {
        const QRect from = BarRect(std::min(FPressBar, FDragBar)), to = BarRect(std::max(FPressBar, FDragBar));
        painter.fillRect(from.united(to), palette().color(QPalette::Highlight).lighter(170));
    }
    const int marked = MarkedBar();
    if (marked >= 0) {
        const QRect r = BarRect(marked);
        painter.fillRect(r, QColor(0xff, 0xe0, 0x80));
    }
    for (int i = std::max(0, first); i <= last && i < n; ++i) {
        const TXrTimelineCounts &counts = timeline->Bar(i);
        if (counts.Records == 0 || FScale == 0)
            continue;
        const QRect r = BarRect(i);
        // Bars wider than 3 pixels lose their right pixel, leaving a visible gap between
        // neighbours.
        const int gap = r.width() > 3 ? 1 : 0;
        // Both heights scale linearly to FScale, with a minimum of one pixel. With area height 60,
        // FScale 20, 5 records and 1 exception, h = 15 and hx = 3.
        const int h = std::max(1, int(qint64(area.height()) * counts.Records / FScale));
        const int hx = counts.Exceptions ? std::max(1, int(qint64(area.height()) * counts.Exceptions / FScale)) : 0;
        // The record part is drawn above the exception part. With area.bottom 63, h 15 and hx 3,
        // records fill rows 49 to 60 and exceptions fill rows 61 to 63.
        painter.fillRect(QRect(r.left(), area.bottom() - h + 1, r.width() - gap, h - hx), RecordsColor);
        if (hx)
            painter.fillRect(QRect(r.left(), area.bottom() - hx + 1, r.width() - gap, hx), ExceptionsColor);
    }
    // The outline is drawn after the bars so they do not cover it.
    if (marked >= 0) {
        const QRect r = BarRect(marked);
        painter.setPen(QColor(0x80, 0x60, 0x00));
        painter.drawRect(r.adjusted(0, 0, -1, -1));
    }
    PaintAxis(painter, *timeline);
}

void TXrTimelineStrip::PaintAxis(QPainter &APainter, const TXrTimeline &ATimeline) const
{
    const QRect area = BarsArea();
    const int n = ATimeline.BarCount();
    APainter.setPen(palette().color(QPalette::Mid));
    APainter.drawLine(area.left(), area.bottom() + 1, area.right(), area.bottom() + 1);

    const TXrLogTime step = ATimeline.Step();
    // Computes day numbers for the first bar's start and for one unit before the last bar's end.
    // If they are equal, labels can leave out the date.
    const bool oneDay = FloorDiv(ATimeline.BarStart(0), LogDayMs) == FloorDiv(ATimeline.BarEnd(n - 1) - 1, LogDayMs);
    auto label = [&](TXrLogTime ATime) {
        if (step >= LogDayMs)
            return FormatLogDate(ATime);
        if (oneDay)
            return FormatLogTimeOfDay(ATime);
        return FormatLogDate(ATime) + u' ' + FormatLogTimeOfDay(ATime);
    };
    QFont font = APainter.font();
    // One point smaller than the widget font, but never below 6 points.
    font.setPointSizeF(std::max(6.0, font.pointSizeF() - 1));
    APainter.setFont(font);
    const QFontMetrics metrics(font);
    // Every label is assumed to be as wide as the first bar's label. The extra 12 pixels are
    // spacing, and they are subtracted again when checking whether a label still fits at the right
    // edge.
    const int labelWidth = metrics.horizontalAdvance(label(ATimeline.BarStart(0))) + 12;
    const double barWidth = double(area.width()) / n;
    // Every k-th bar gets a label, k such that labels do not touch; the labelled bars are
    // whole multiples of k from the epoch, so the labels fall on round times.
    const qint64 k = std::max<qint64>(1, qint64(std::ceil(labelWidth / std::max(barWidth, 0.01))));
    // This is the first bar's index counted in steps from the epoch. Adding i and testing the
    // remainder by k picks bars whose start is a whole multiple of k steps.
    const qint64 firstSlot = FloorDiv(ATimeline.BarStart(0), step);
    APainter.setPen(palette().color(QPalette::Text));
    for (int i = 0; i < n; ++i) {
        if ((firstSlot + i) % k != 0)
            continue;
        const int x = BarRect(i).left();
        APainter.drawLine(x, area.bottom() + 1, x, area.bottom() + 4);
        // The tick for this bar has already been drawn; only its label is dropped, and the loop
        // stops there.
        if (x + labelWidth - 12 > area.right() + Margin)
            break;
        APainter.drawText(QRect(x + 2, area.bottom() + 2, labelWidth, AxisHeight), Qt::AlignLeft | Qt::AlignVCenter,
                          label(ATimeline.BarStart(i)));
    }
}

void TXrTimelineStrip::mousePressEvent(QMouseEvent *AEvent)
{
    if (AEvent->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(AEvent);
    // A press outside the bars stores -1. Move and release then fall through to QWidget and emit
    // nothing.
    FPressBar = FDragBar = BarAt(AEvent->position().toPoint());
    FDragging = false;
}

void TXrTimelineStrip::mouseMoveEvent(QMouseEvent *AEvent)
{
    if (FPressBar < 0 || !(AEvent->buttons() & Qt::LeftButton))
        return QWidget::mouseMoveEvent(AEvent);
    // Because BarAtX clamps, dragging past either end stays on the first or last bar.
    const int bar = BarAtX(AEvent->position().toPoint().x());
    if (bar == FDragBar)
        return;
    FDragBar = bar;
    // Once set, dragging stays true even if the cursor returns to the pressed bar. The release
    // then reports a one-bar range through RangeSelected.
    FDragging = FDragging || bar != FPressBar;
    update();
}

void TXrTimelineStrip::mouseReleaseEvent(QMouseEvent *AEvent)
{
    if (AEvent->button() != Qt::LeftButton || FPressBar < 0)
        return QWidget::mouseReleaseEvent(AEvent);
    const TXrTimeline *timeline = Timeline();
    const int press = FPressBar, drag = FDragBar;
    const bool dragging = FDragging;
    // State is reset before any signal is emitted, so slots see an idle strip.
    FPressBar = FDragBar = -1;
    FDragging = false;
    if (dragging)
        update();
    // The press bar is checked against the current bar count because the timeline may have shrunk
    // while the button was held.
    if (!timeline || press >= timeline->BarCount())
        return;
    if (dragging && drag >= 0)
        emit RangeSelected(timeline->BarStart(std::min(press, drag)), timeline->BarEnd(std::max(press, drag)));
    else
        emit BarClicked(timeline->BarStart(press), timeline->BarEnd(press));
}
