#pragma once

#include "XrTimeline.h"

#include <QPointer>
#include <QWidget>

#include <optional>

#include "XrTimelineKeeper.h"

// The timeline of a grid as a strip of bars: records per interval of time, the part with an
// exception in red at the foot of each bar, the times on an axis below in the log's own
// format. The bar of the focused record is marked. A click on a bar reports its interval; a
// drag across bars reports the interval from the first bar's start to the last one's end.
class TXrTimelineStrip final : public QWidget
{
    Q_OBJECT
public:
    explicit TXrTimelineStrip(QWidget *AParent = nullptr);

    // Shows AKeeper's timeline and follows its changes; null shows nothing.
    void SetKeeper(TXrTimelineKeeper *AKeeper);
    TXrTimelineKeeper *Keeper() const { return FKeeper; }
    // The record focused in the grid: its bar is marked; none unmarks.
    void SetFocusedTime(std::optional<TXrLogTime> ATime);
    // The marked bar, -1 when none.
    int MarkedBar() const;

    // Where the bars are drawn, and each bar's column (its full height) within it.
    QRect BarsArea() const;
    QRect BarRect(int ABar) const;
    // The bar under a point of the strip, -1 when none.
    int BarAt(const QPoint &APoint) const;
    // The tool tip at a point: the bar's interval and counts, and the records without a date.
    QString ToolTipAt(const QPoint &APoint) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr int PreferredHeight = 80;
    static constexpr int AxisHeight = 14;

signals:
    void BarClicked(qint64 AFrom, qint64 ATo);
    void RangeSelected(qint64 AFrom, qint64 ATo);

protected:
    bool event(QEvent *AEvent) override;
    void paintEvent(QPaintEvent *AEvent) override;
    void mousePressEvent(QMouseEvent *AEvent) override;
    void mouseMoveEvent(QMouseEvent *AEvent) override;
    void mouseReleaseEvent(QMouseEvent *AEvent) override;

private:
    const TXrTimeline *Timeline() const;
    void TimelineChanged(bool ALayout, int AFirst, int ALast);
    void PaintAxis(QPainter &APainter, const TXrTimeline &ATimeline) const;
    // The bar under an x position, clamped to the bars.
    int BarAtX(int AX) const;

    QPointer<TXrTimelineKeeper> FKeeper;
    QMetaObject::Connection FChanged, FRebuilt;
    std::optional<TXrLogTime> FFocusedTime;
    // The tallest bar when the strip was last painted in full: bars are drawn to its scale.
    qsizetype FScale = 0;
    int FPressBar = -1;
    int FDragBar = -1;
    bool FDragging = false;
};
