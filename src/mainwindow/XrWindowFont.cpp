#include "XrWindowFont.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace {

const QString Tahoma = QStringLiteral("Tahoma");

// Text of the kind the design widths are made for: dates, times, thread numbers, captions.
QString ReferenceText()
{
    return QStringLiteral("0123456789.: ThreadID RecID записи Время");
}

// Width of ReferenceText() in Tahoma, in units of the font's pixel size (measured from 8 to
// 12 pt: 20.07 to 20.09).
constexpr double TahomaReferenceEm = 20.074;

void LoadTahoma(const QStringList &AFontFiles)
{
    if (QFontDatabase::hasFamily(Tahoma))
        return;
    for (const QString &file : AFontFiles)
        if (QFileInfo::exists(file))
            QFontDatabase::addApplicationFont(file);
}

} // namespace

QStringList TahomaFontFiles()
{
    return {QStringLiteral("/usr/share/wine/fonts/tahoma.ttf"), QStringLiteral("/usr/share/wine/fonts/tahomabd.ttf")};
}

QFont WindowFont(const QStringList &AFontFiles)
{
    LoadTahoma(AFontFiles);
    // Where Tahoma is not there either, the closest sans-serif face.
    QFont::insertSubstitutions(Tahoma, {QStringLiteral("Verdana"), QStringLiteral("DejaVu Sans"),
                                        QStringLiteral("Liberation Sans")});
    QFont font(Tahoma);
    font.setPointSize(8);
    return font;
}

double DesignWidthScale(const QFont &AFont)
{
    if (QFontInfo(AFont).family() == Tahoma)
        return 1;
    const QFontMetricsF metrics(AFont);
    const double tahoma = TahomaReferenceEm * QFontInfo(AFont).pixelSize();
    if (tahoma <= 0)
        return 1;
    return std::max(1.0, metrics.horizontalAdvance(ReferenceText()) / tahoma);
}

int DesignWidth(int AWidth, const QFont &AFont)
{
    return int(std::ceil(AWidth * DesignWidthScale(AFont)));
}
