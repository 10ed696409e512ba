/*
 * Maps each of the 256 byte values of a single-byte code page to one UTF-16 unit, so a text of n
 * bytes always decodes to n characters and back. A process-wide atomic pointer holds the current
 * page and defaults to the built-in Windows-1251 table. SetCurrent builds further tables through
 * iconv or, on Windows, through the system's code page functions, keeps each one for the rest of
 * the process, and publishes it with a release store that Current reads with acquire. Finish must
 * run on each table once it is filled, because it derives FNewlinesAreAscii from the table's
 * contents.
 */
#include "XrCodePage.h"

#include <QHash>
#include <QMutex>

#include <atomic>
#include <memory>

#if __has_include(<iconv.h>)
#include <iconv.h>
#define DVZ_HAVE_ICONV 1
#elif defined(_WIN32)
#include <QRegularExpression>

#include <windows.h>
#endif

namespace {

// Upper half of Windows-1251 (0x80..0xFF); 0x98 is undefined and maps to itself.
constexpr char16_t Cp1251High[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

// Null means no page was ever set, and Current then falls back to Windows-1251. Pages stored here
// are never freed, so a reference returned by Current stays valid.
std::atomic<const TXrCodePage *> CurrentPage{nullptr};

} // namespace

// The table is built once, on first use, through a thread-safe function-local static. Bytes below
// 0x80 map to themselves and the upper half comes from Cp1251High.
const TXrCodePage &TXrCodePage::Windows1251()
{
    static const TXrCodePage page = [] {
        TXrCodePage p;
        p.FName = QStringLiteral("windows-1251");
        for (int i = 0; i < 128; ++i)
            p.FTable[std::size_t(i)] = char16_t(i);
        for (int i = 0; i < 128; ++i)
            p.FTable[std::size_t(128 + i)] = Cp1251High[i];
        p.Finish();
        return p;
    }();
    return page;
}

const TXrCodePage &TXrCodePage::Current()
{
    // The acquire load pairs with the release store in SetCurrent, so a thread that sees a new
    // page also sees its filled table.
    const TXrCodePage *page = CurrentPage.load(std::memory_order_acquire);
    return page ? *page : Windows1251();
}

#ifdef DVZ_HAVE_ICONV
namespace {
// Whether a byte that does not convert alone converts together with a byte after it: then
// it begins a character of several bytes (UTF-8, UTF-16, Shift_JIS) rather than being
// undefined in a single-byte code page.
bool BeginsSequence(iconv_t ACd, unsigned char AByte)
{
    // Each second byte gets a fresh shift state. A UTF-8 lead byte such as 0xC3 converts with 0xA9
    // and returns true, while an undefined byte of a single-byte page fails with any byte after
    // it.
    for (int next = 0; next < 256; ++next) {
        char in[2] = {char(AByte), char(next)};
        unsigned char out[16] = {};
        char *inPtr = in;
        char *outPtr = reinterpret_cast<char *>(out);
        size_t inLeft = sizeof in, outLeft = sizeof out;
        iconv(ACd, nullptr, nullptr, nullptr, nullptr);
        iconv(ACd, &inPtr, &inLeft, &outPtr, &outLeft);
        // Success needs both input bytes consumed and some output written.
        if (inLeft == 0 && outLeft < sizeof out)
            return true;
    }
    return false;
}
} // namespace
#endif

// Names are trimmed and lower-cased first, so " CP1252 " and "cp1252" share one cached page. Any
// of the three Windows-1251 spellings bypasses the cache and the converters. On failure the
// current page stays unchanged and AError, if given, receives the reason.
bool TXrCodePage::SetCurrent(const QString &AName, QString *AError)
{
    const QString name = AName.trimmed().toLower();
    if (name == u"windows-1251" || name == u"cp1251" || name == u"1251") {
        CurrentPage.store(&Windows1251(), std::memory_order_release);
        return true;
    }
#ifdef DVZ_HAVE_ICONV
    // Code pages are kept for the life of the process; there are only ever a few. The table
    // that holds them is never destroyed either, so a page stays reachable (and usable by
    // a store or reader still alive at exit) after static destruction.
    static QMutex mutex;
    static QHash<QString, const TXrCodePage *> &pages = *new QHash<QString, const TXrCodePage *>;
    QMutexLocker locker(&mutex);
    // The lookup and any insertion run under the mutex, so two threads asking for the same new
    // name do not both build it.
    if (const TXrCodePage *known = pages.value(name)) {
        CurrentPage.store(known, std::memory_order_release);
        return true;
    }
    const QByteArray iconvName = name.toLatin1();
    // Converting to UTF-16LE makes each defined byte produce exactly two output bytes, which are
    // read as little-endian below.
    iconv_t cd = iconv_open("UTF-16LE", iconvName.constData());
    if (cd == iconv_t(-1)) {
        if (AError)
            *AError = QStringLiteral("unknown code page: %1").arg(AName);
        return false;
    }
    auto page = std::make_unique<TXrCodePage>();
    page->FName = name;
    // iconv is reset before each byte so a state left by an earlier byte cannot change the result.
    for (int b = 0; b < 256; ++b) {
        char in = char(b);
        unsigned char out[8] = {};
        char *inPtr = &in;
        char *outPtr = reinterpret_cast<char *>(out);
        size_t inLeft = 1, outLeft = sizeof out;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        const size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        const size_t produced = sizeof out - outLeft;
        // A byte that fails alone and begins no sequence is treated as undefined, as 0x98 is in
        // Windows-1251.
        if (rc == size_t(-1) && inLeft != 0 && !BeginsSequence(cd, (unsigned char)b)) {
            page->FTable[std::size_t(b)] = char16_t(b); // undefined byte: same code
        } else if (rc == size_t(-1) && inLeft != 0) {
            // The byte begins a sequence of several (UTF-8, UTF-16, Shift_JIS): each byte of
            // a log must be one character.
            iconv_close(cd);
            if (AError)
                *AError = QStringLiteral("not a single-byte code page: %1 (only code pages with one byte per "
                                         "character, such as windows-1251, cp1252 or koi8-r)")
                              .arg(AName);
            return false;
        } else if (produced == 2) {
            page->FTable[std::size_t(b)] = char16_t(out[0] | (out[1] << 8));
        } else {
            iconv_close(cd);
            if (AError)
                *AError = QStringLiteral("not a single-byte code page: %1").arg(AName);
            return false;
        }
    }
    iconv_close(cd);
    page->Finish();
    // Ownership goes to the cache from here. Every earlier return frees the partly built page
    // through the unique_ptr.
    const TXrCodePage *raw = page.release();
    pages.insert(name, raw);
    CurrentPage.store(raw, std::memory_order_release);
    return true;
#elif defined(_WIN32)
    // Windows' own code pages, by the names iconv knows them by or by number.
    static QMutex mutex;
    static QHash<QString, const TXrCodePage *> &pages = *new QHash<QString, const TXrCodePage *>;
    QMutexLocker locker(&mutex);
    if (const TXrCodePage *known = pages.value(name)) {
        CurrentPage.store(known, std::memory_order_release);
        return true;
    }
    UINT number = 0;
    static const QHash<QString, UINT> named = {
        {QStringLiteral("koi8-r"), 20866},  {QStringLiteral("koi8-u"), 21866},   {QStringLiteral("latin1"), 28591},
        {QStringLiteral("utf-8"), CP_UTF8}, {QStringLiteral("utf8"), CP_UTF8},    {QStringLiteral("shift_jis"), 932},
        {QStringLiteral("sjis"), 932},      {QStringLiteral("macintosh"), 10000}, {QStringLiteral("us-ascii"), 20127},
    };
    // "cp1252", "windows-1252", "ibm866", "ms932" and a bare "1252" all give a number.
    // "iso-8859-5" or "iso8859-5" gives 28590 + 5 = 28595. Only parts 1 to 16 are accepted.
    const QRegularExpressionMatch numbered =
        QRegularExpression(QStringLiteral("^(?:cp|windows-|ibm|ms)?(\\d+)$")).match(name);
    const QRegularExpressionMatch iso = QRegularExpression(QStringLiteral("^iso-?8859-(\\d+)$")).match(name);
    if (numbered.hasMatch())
        number = numbered.captured(1).toUInt();
    else if (iso.hasMatch() && iso.captured(1).toUInt() >= 1 && iso.captured(1).toUInt() <= 16)
        number = 28590 + iso.captured(1).toUInt();
    else
        number = named.value(name);
    // The wide Unicode forms are no code pages of the system's own (only of .NET's).
    const bool wideUnicode = QRegularExpression(QStringLiteral("^(utf|ucs)-?(16|32|2|4)")).match(name).hasMatch();
    CPINFOEXW info{};
    // The wide Unicode names skip the lookup and go straight to the single-byte error. For the
    // others, GetCPInfoExW confirms the system knows the number.
    if (!wideUnicode && (!number || !GetCPInfoExW(number, 0, &info))) {
        if (AError)
            *AError = QStringLiteral("unknown code page: %1").arg(AName);
        return false;
    }
    // MaxCharSize above 1, as for UTF-8 or code page 932, means a character can take several bytes
    // and the page is rejected.
    if (wideUnicode || info.MaxCharSize != 1) {
        if (AError)
            *AError = QStringLiteral("not a single-byte code page: %1 (only code pages with one byte per "
                                     "character, such as windows-1251, cp1252 or koi8-r)")
                          .arg(AName);
        return false;
    }
    auto page = std::make_unique<TXrCodePage>();
    page->FName = name;
    for (int b = 0; b < 256; ++b) {
        const char in = char(b);
        wchar_t out[2] = {};
        // An undefined byte keeps its code, as with iconv.
        const int produced = MultiByteToWideChar(number, MB_ERR_INVALID_CHARS, &in, 1, out, 2);
        // MB_ERR_INVALID_CHARS makes an undefined byte return 0, and the byte then keeps its own
        // code.
        page->FTable[std::size_t(b)] = produced == 1 ? char16_t(out[0]) : char16_t(b);
    }
    page->Finish();
    const TXrCodePage *raw = page.release();
    pages.insert(name, raw);
    CurrentPage.store(raw, std::memory_order_release);
    return true;
#else
    if (AError)
        *AError = QStringLiteral("unknown code page: %1").arg(AName);
    return false;
#endif
}

// Sets FNewlinesAreAscii to false if any byte that IsAnyNewline accepts lies outside 0x0A..0x0D.
void TXrCodePage::Finish()
{
    FNewlinesAreAscii = true;
    for (int b = 0; b < 256; ++b) {
        if (IsAnyNewline((unsigned char)b) && (b < 0x0A || b > 0x0D))
            FNewlinesAreAscii = false;
    }
}

// AOut must have room for ABytes.size() units; each byte writes exactly one.
void TXrCodePage::DecodeInto(QByteArrayView ABytes, char16_t *AOut) const
{
    const auto *p = reinterpret_cast<const unsigned char *>(ABytes.data());
    for (qsizetype i = 0, n = ABytes.size(); i < n; ++i)
        AOut[i] = FTable[p[i]];
}

QString TXrCodePage::Decode(QByteArrayView ABytes) const
{
    // One character per byte, so the string is sized up front and filled without growing; empty
    // input gives an empty string.
    QString result(ABytes.size(), Qt::Uninitialized);
    DecodeInto(ABytes, reinterpret_cast<char16_t *>(result.data()));
    return result;
}

// Bytes are found by a linear search of the upper half, and the first byte mapping to a character
// wins. A character outside the page becomes '?', each half of a surrogate pair included.
// Undefined bytes that decode to their own code encode back to themselves.
QByteArray TXrCodePage::Encode(QStringView AText) const
{
    QByteArray out(AText.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < AText.size(); ++i) {
        const char16_t c = AText[i].unicode();
        char b = '?';
        if (c < 128) {
            b = char(c);
        } else {
            for (int j = 128; j < 256; ++j) {
                if (FTable[std::size_t(j)] == c) {
                    b = char(j);
                    break;
                }
            }
        }
        out[i] = b;
    }
    return out;
}
