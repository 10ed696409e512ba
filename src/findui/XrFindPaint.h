#pragma once

#include "XrFindPattern.h"

#include <QColor>
#include <QRect>
#include <QString>

#include <vector>

class QFontMetrics;
class QPainter;

// The background of a match.
QColor FindHitColor();

// Draws AShown, the text AText as it fits (elided at its end, or whole), on one line in ARect
// with the painter's font and pen, aligned by AAlignment; the matches ARanges of AText that
// are in sight get the match background and black text.
void DrawTextWithMatches(QPainter *APainter, const QRect &ARect, int AAlignment, const QString &AText,
                         const QString &AShown, const std::vector<TXrFindRange> &ARanges);

// The rectangles of the matches in sight as DrawTextWithMatches places them.
std::vector<QRect> MatchRects(const QFontMetrics &AMetrics, const QRect &ARect, int AAlignment, const QString &AText,
                              const QString &AShown, const std::vector<TXrFindRange> &ARanges);
