#include "XrMemoryMapVisualizer.h"

#include "XrMemoryMapFm.h"

#include <QList>
#include <QStringView>

#include <limits>

namespace {

struct TPiece {
    QStringView Text;
    qsizetype Position; // 0-based position of the piece in the whole report
};

// Cuts AText into pieces at every ASeparator and, as a list of lines does, at every CR LF,
// CR or LF. A separator at the very end makes no empty last piece; an empty piece elsewhere
// is kept. An empty text gives no pieces.
QList<TPiece> SplitPieces(QStringView AText, qsizetype APosition, QChar ASeparator)
{
    QList<TPiece> pieces;
    qsizetype start = 0;
    for (qsizetype i = 0; i < AText.size(); ++i) {
        const QChar c = AText[i];
        if (c != ASeparator && c != u'\r' && c != u'\n')
            continue;
        pieces.append({AText.mid(start, i - start), APosition + start});
        if (c == u'\r' && i + 1 < AText.size() && AText[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < AText.size())
        pieces.append({AText.mid(start), APosition + start});
    return pieces;
}

[[noreturn]] void RaiseConvertError(QStringView AText)
{
    throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(AText).toStdString());
}

// The integer conversion of the platform the reports come from: leading blanks, an optional
// sign, then decimal digits or a hexadecimal number after "$" or "0x"; nothing may follow.
// Anything else, or a value beyond 32 bits, is a conversion error.
qint64 StrToInt(QStringView AText)
{
    qsizetype i = 0;
    while (i < AText.size() && AText[i] == u' ')
        ++i;
    bool negative = false;
    if (i < AText.size() && (AText[i] == u'-' || AText[i] == u'+'))
        negative = AText[i++] == u'-';
    int base = 10;
    if (i < AText.size() && AText[i] == u'$') {
        base = 16;
        ++i;
    } else if (i + 1 < AText.size() && AText[i] == u'0' && (AText[i + 1] == u'x' || AText[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    if (i == AText.size())
        RaiseConvertError(AText);
    qint64 value = 0;
    for (; i < AText.size(); ++i) {
        const char16_t c = AText[i].unicode();
        int digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            RaiseConvertError(AText);
        value = value * base + digit;
        if (value > qint64(std::numeric_limits<quint32>::max()))
            RaiseConvertError(AText);
    }
    if (base == 10 && value > (negative ? qint64(1) << 31 : std::numeric_limits<qint32>::max()))
        RaiseConvertError(AText);
    return negative ? -value : value;
}

[[noreturn]] void RaiseRangeError(QStringView AText, qsizetype APosition, const char *AWhat, int AMax)
{
    throw ERangeError(QStringLiteral("'%1' at character %2 of the memory report is not a %3 (0 to %4)")
                          .arg(AText)
                          .arg(APosition + 1)
                          .arg(QLatin1String(AWhat))
                          .arg(AMax)
                          .toStdString());
}

} // namespace

void ParseMemoryReport(const QString &AText, TMemoryMapEx &AMemoryMap, TModules &AModules)
{
    // Work on copies so that a malformed report leaves the caller's tables untouched.
    auto map = std::make_unique<TMemoryMapEx>();
    map->fill(csExUnallocated);
    auto modules = std::make_unique<TModules>();

    const QStringView text(AText);
    const QStringView mapText = text.left(MEMORY_MAP_CHUNK_COUNT);
    for (qsizetype k = 0; k < mapText.size(); ++k) {
        const QStringView digit = mapText.mid(k, 1);
        const qint64 status = StrToInt(digit);
        if (status < 0 || status >= CHUNK_STATUS_COUNT)
            RaiseRangeError(digit, k, "chunk status", CHUNK_STATUS_COUNT - 1);
        (*map)[k] = TChunkStatusEx(status);
    }

    const qsizetype modulesStart = MEMORY_MAP_CHUNK_COUNT;
    if (text.size() > modulesStart) {
        for (const TPiece &entry : SplitPieces(text.mid(modulesStart), modulesStart, u';')) {
            const qsizetype colon = entry.Text.lastIndexOf(u':');
            const QString name = colon < 0 ? QString() : entry.Text.left(colon).toString();
            const qsizetype restStart = colon + 1;
            for (const TPiece &piece :
                 SplitPieces(entry.Text.mid(restStart), entry.Position + restStart, u',')) {
                const qint64 chunk = StrToInt(piece.Text);
                if (chunk < 0 || chunk >= MEMORY_MAP_CHUNK_COUNT)
                    RaiseRangeError(piece.Text, piece.Position, "chunk number", MEMORY_MAP_CHUNK_COUNT - 1);
                (*modules)[chunk] = name;
            }
        }
    }

    AMemoryMap = *map;
    AModules = *modules;
}

void TXrMemoryMapVisualizer::Show(const QString &AText)
{
    auto memoryMap = std::make_unique<TMemoryMapEx>();
    auto modules = std::make_unique<TModules>();
    ParseMemoryReport(AText, *memoryMap, *modules);
    auto *form = new TMemoryMapForm(*memoryMap, *modules, FOwner);
    form->show();
}
