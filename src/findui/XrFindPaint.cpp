/*
 * Paints a cell's text with its find matches highlighted. MatchRects places each match range by
 * measuring prefixes of the shown text from the aligned left edge, and DrawTextWithMatches fills
 * those rectangles, draws the text, then draws it again in black clipped to each rectangle.
 */
#include "XrFindPaint.h"

#include <QFontMetrics>
#include <QPainter>

QColor FindHitColor()
{
    return QColor(255, 214, 0);
}

std::vector<QRect> MatchRects(const QFontMetrics &AMetrics, const QRect &ARect, int AAlignment, const QString &AText,
                              const QString &AShown, const std::vector<TXrFindRange> &ARanges)
{
    std::vector<QRect> rects;
    // An elided text is a beginning of the text and the ellipsis.
    const int inSight = AShown == AText ? int(AText.size()) : std::max(0, int(AShown.size()) - 1);
    const int width = AMetrics.horizontalAdvance(AShown);
    int left = ARect.left();
    // The left edge follows the horizontal alignment drawText uses; right() is inclusive, hence
    // the + 1.
    if (AAlignment & Qt::AlignRight)
        left = ARect.right() + 1 - width;
    else if (AAlignment & Qt::AlignHCenter)
        left = ARect.left() + (ARect.width() - width) / 2;
    for (const TXrFindRange &range : ARanges) {
        const int start = std::min(range.Start, inSight);
        const int end = std::min(range.Start + range.Length, inSight);
        if (end <= start)
            continue;
        // Offsets come from the widths of the shown prefix, so a match lines up with the drawn
        // glyphs.
        const int x = left + AMetrics.horizontalAdvance(AShown.left(start));
        const int w = AMetrics.horizontalAdvance(AShown.mid(start, end - start));
        const QRect rect = QRect(x, ARect.top(), w, ARect.height()).intersected(ARect);
        if (!rect.isEmpty())
            rects.push_back(rect);
    }
    return rects;
}

void DrawTextWithMatches(QPainter *APainter, const QRect &ARect, int AAlignment, const QString &AText,
                         const QString &AShown, const std::vector<TXrFindRange> &ARanges)
{
    const int flags = AAlignment | Qt::TextSingleLine;
    const std::vector<QRect> rects = MatchRects(APainter->fontMetrics(), ARect, AAlignment, AText, AShown, ARanges);
    for (const QRect &rect : rects)
        APainter->fillRect(rect, FindHitColor());
    APainter->drawText(ARect, flags, AShown);
    if (rects.empty())
        return;
    APainter->save();
    APainter->setPen(Qt::black);
    for (const QRect &rect : rects) {
        // The whole text is drawn again clipped to the rectangle, so only the match part turns
        // black.
        APainter->setClipRect(rect);
        APainter->drawText(ARect, flags, AShown);
    }
    APainter->restore();
}
