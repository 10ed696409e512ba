#pragma once

#include <QFont>
#include <QStringList>

// The window's font: Tahoma 8 pt, for which every width of the window and its grids is
// made. Where the system has no Tahoma, the metric-compatible face of the Wine fonts is
// loaded from those of AFontFiles that exist (Debian's fonts-wine by default); where
// neither is found, the closest sans-serif face stands in and DesignWidthScale() says how
// much wider it sets text.
QStringList TahomaFontFiles();
QFont WindowFont(const QStringList &AFontFiles = TahomaFontFiles());

// How much wider AFont sets the digits, separators and captions of the grids than Tahoma
// 8 pt does; 1 for Tahoma and for any narrower face.
double DesignWidthScale(const QFont &AFont);
// A width made for Tahoma 8 pt, widened for AFont so the same text fits.
int DesignWidth(int AWidth, const QFont &AFont);
