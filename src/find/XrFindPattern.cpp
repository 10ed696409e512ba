/*
 * Compiles a search text once into an immutable TXrFindPattern, which per-thread TXrFindMatcher
 * objects then match. Plain text becomes a case-folded needle with Horspool shifts keyed by the
 * low byte of each character. A regular expression becomes PCRE2 code, JIT-compiled where
 * possible, with a flag for whether it may look outside its match. Each matcher owns its PCRE2
 * match data, a byte table for one code page and a decode buffer, and Matches and Ranges reuse
 * them from call to call. Code-page bytes are searched directly for plain text and decoded to
 * UTF-16 only for expressions.
 */
#include "XrFindPattern.h"

#include "XrCodePage.h"

#include <QRegularExpression>

// Must be defined before pcre2.h is included; it selects the 16-bit library, which matches
// QString's UTF-16 units.
#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

namespace {
// Matching compares characters by simple case folding unless letter case counts.
inline char16_t Folded(char16_t AChar, bool ACaseSensitive)
{
    // Simple folding maps one unit to one unit, so the folded needle and the folded text stay
    // aligned index for index.
    return ACaseSensitive ? AChar : QChar(AChar).toCaseFolded().unicode();
}

pcre2_compile_context *NewlineAnyContext()
{
    // Created on first use and kept for the process. PCRE2_NEWLINE_ANY makes every Unicode line
    // ending a newline for anchors and dot.
    static pcre2_compile_context *context = [] {
        pcre2_compile_context *c = pcre2_compile_context_create(nullptr);
        pcre2_set_newline(c, PCRE2_NEWLINE_ANY);
        return c;
    }();
    return context;
}

// Horspool shifts of a needle, for characters taken by their low byte: the smallest shift
// of every character sharing that byte, so no match is skipped.
std::array<int, 256> NeedleShifts(const std::u16string &ANeedle)
{
    std::array<int, 256> shift;
    const int m = int(ANeedle.size());
    // A character that is absent from the needle, or appears only at its last position, shifts the
    // window by the full length m.
    shift.fill(m);
    // The last position is skipped so that no shift is ever zero. Later positions overwrite
    // earlier ones, so each byte keeps its smallest shift: for "abca", a gets 3, b 2 and c 1.
    for (int i = 0; i + 1 < m; ++i)
        shift[ANeedle[std::size_t(i)] & 0xFF] = m - 1 - i;
    return shift;
}
} // namespace

std::shared_ptr<const TXrFindPattern> TXrFindPattern::Compile(const TXrFindOptions &AOptions)
{
    std::shared_ptr<TXrFindPattern> pattern(new TXrFindPattern);
    pattern->FOptions = AOptions;
    // An empty text compiles to nothing, and IsEmpty then makes every match fail.
    if (AOptions.Text.isEmpty())
        return pattern;
    if (!AOptions.RegularExpression) {
        pattern->FNeedle.reserve(std::size_t(AOptions.Text.size()));
        // The needle is folded once here, so only the text has to be folded during a search.
        for (const QChar c : AOptions.Text)
            pattern->FNeedle.push_back(Folded(c.unicode(), AOptions.CaseSensitive));
        pattern->FShifts = NeedleShifts(pattern->FNeedle);
        return pattern;
    }
    // Told apart by the text, erring on the side of context: anything that may look around
    // the match (even inside a class, where it is harmless) counts.
    static const QRegularExpression context(
        QStringLiteral(R"([\^$]|\\[AzZbBGK]|\(\?<[=!]|\(\?[=!]|\(\*|\(\?[|(CR]|\\[0-9gk])"));
    // An expression counts as context-free only if none of these constructs appears anywhere in
    // its text.
    pattern->FContextFree = !context.match(AOptions.Text).hasMatch();
    int error = 0;
    PCRE2_SIZE offset = 0;
    // Text from elsewhere than the log may hold a lone surrogate: it then fails to match
    // where it stands instead of failing the whole match.
    const uint32_t options = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | (AOptions.CaseSensitive ? 0 : PCRE2_CASELESS);
    // The length is given in UTF-16 units, so the pattern text needs no terminator.
    pattern->FCode = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(AOptions.Text.utf16()), PCRE2_SIZE(AOptions.Text.size()),
                                   options, &error, &offset, NewlineAnyContext());
    if (!pattern->FCode) {
        PCRE2_UCHAR message[256];
        const int length = pcre2_get_error_message(error, message, sizeof message / sizeof message[0]);
        // PCRE2's offset is 0-based in the pattern; it is shown 1-based.
        pattern->FError = QStringLiteral("%1 (позиция %2)")
                              .arg(QString::fromUtf16(reinterpret_cast<const char16_t *>(message), std::max(length, 0)))
                              .arg(qulonglong(offset) + 1);
        return pattern;
    }
    // A failed JIT compile is ignored; pcre2_match then runs the interpreter.
    pcre2_jit_compile(pattern->FCode, PCRE2_JIT_COMPLETE);
    return pattern;
}

TXrFindPattern::~TXrFindPattern()
{
    pcre2_code_free(FCode);
}

// ---------------------------------------------------------------------------------------

TXrFindMatcher::TXrFindMatcher(std::shared_ptr<const TXrFindPattern> APattern) : FPattern(std::move(APattern))
{
    // Plain text needs no match data, so FMatchData stays null for it.
    if (FPattern->FCode)
        FMatchData = pcre2_match_data_create_from_pattern(FPattern->FCode, nullptr);
}

TXrFindMatcher::~TXrFindMatcher()
{
    pcre2_match_data_free(static_cast<pcre2_match_data *>(FMatchData));
}

qsizetype TXrFindMatcher::IndexOf(QStringView AText, qsizetype AFrom) const
{
    const std::u16string &needle = FPattern->FNeedle;
    const qsizetype m = qsizetype(needle.size());
    const bool sensitive = FPattern->FOptions.CaseSensitive;
    const std::array<int, 256> &shifts = FPattern->FShifts;
    const char16_t *text = AText.utf16();
    // Requires a non-empty needle; every caller checks IsEmpty first.
    const char16_t last = needle[std::size_t(m - 1)];
    // Horspool search: the window's last character is compared first, then the rest from right to
    // left.
    for (qsizetype pos = AFrom; pos + m <= AText.size();) {
        const char16_t c = Folded(text[pos + m - 1], sensitive);
        if (c == last) {
            qsizetype i = m - 2;
            while (i >= 0 && Folded(text[pos + i], sensitive) == needle[std::size_t(i)])
                --i;
            if (i < 0)
                return pos;
        }
        // The shift comes from the folded text character at the window's end, by its low byte:
        // with needle "abca" and a 'c' there, the window moves 1.
        pos += shifts[c & 0xFF];
    }
    return -1;
}

bool TXrFindMatcher::MatchRegex(const char16_t *AText, qsizetype ALength, qsizetype AFrom, qsizetype &AStart,
                                qsizetype &AEnd)
{
    auto *match = static_cast<pcre2_match_data *>(FMatchData);
    // A null subject is refused even when empty.
    static const char16_t empty = 0;
    // PCRE2_NOTEMPTY rejects empty matches, so Ranges never records a zero-length range and always
    // moves forward.
    const int rc = pcre2_match(FPattern->FCode, reinterpret_cast<PCRE2_SPTR>(AText ? AText : &empty),
                               PCRE2_SIZE(ALength), PCRE2_SIZE(AFrom), PCRE2_NOTEMPTY, match, nullptr);
    // Any negative code, whether no match or an error, counts as no match.
    if (rc < 0)
        return false;
    const PCRE2_SIZE *ovector = pcre2_get_ovector_pointer(match);
    // ovector[0] and ovector[1] are the start and end of the whole match, in code units.
    AStart = qsizetype(ovector[0]);
    AEnd = qsizetype(ovector[1]);
    return true;
}

bool TXrFindMatcher::Matches(QStringView AText)
{
    if (FPattern->IsEmpty() || !FPattern->IsValid())
        return false;
    // No compiled code but a valid, non-empty pattern means plain text.
    if (!FPattern->FCode)
        return IndexOf(AText, 0) >= 0;
    qsizetype start = 0, end = 0;
    return MatchRegex(AText.utf16(), AText.size(), 0, start, end);
}

const TXrFindMatcher::TByteTable &TXrFindMatcher::Table(const TXrCodePage &ACodePage)
{
    // The table is cached by code-page address and rebuilt only when a different code page object
    // is passed.
    if (FTable.CodePage != &ACodePage) {
        const std::array<int, 256> &shifts = FPattern->FShifts;
        for (int b = 0; b < 256; ++b) {
            FTable.Fold[std::size_t(b)] = Folded(ACodePage.Decode(static_cast<unsigned char>(b)),
                                                 FPattern->FOptions.CaseSensitive);
            // Each byte shifts as the character it decodes to would, so the byte search moves
            // exactly as the text search does.
            FTable.Shift[std::size_t(b)] = shifts[FTable.Fold[std::size_t(b)] & 0xFF];
        }
        FTable.CodePage = &ACodePage;
    }
    return FTable;
}

bool TXrFindMatcher::Matches(QByteArrayView ABytes, const TXrCodePage &ACodePage)
{
    if (FPattern->IsEmpty() || !FPattern->IsValid())
        return false;
    if (FPattern->FCode) {
        // One byte is one UTF-16 unit in a single-byte code page.
        FBuffer.resize(std::size_t(ABytes.size()) + 1);
        ACodePage.DecodeInto(ABytes, FBuffer.data());
        qsizetype start = 0, end = 0;
        return MatchRegex(FBuffer.data(), ABytes.size(), 0, start, end);
    }
    // The same comparison as on text, each byte standing for the character it decodes to.
    const TByteTable &table = Table(ACodePage);
    const std::u16string &needle = FPattern->FNeedle;
    const qsizetype m = qsizetype(needle.size());
    const auto *bytes = reinterpret_cast<const unsigned char *>(ABytes.data());
    // Same precondition: the needle is non-empty here.
    const char16_t last = needle[std::size_t(m - 1)];
    for (qsizetype pos = 0; pos + m <= ABytes.size();) {
        const unsigned char b = bytes[pos + m - 1];
        if (table.Fold[b] == last) {
            qsizetype i = m - 2;
            while (i >= 0 && table.Fold[bytes[pos + i]] == needle[std::size_t(i)])
                --i;
            if (i < 0)
                return true;
        }
        // The shift is looked up by the raw byte through the precomputed table, with no decoding.
        pos += table.Shift[b];
    }
    return false;
}

std::vector<TXrFindRange> TXrFindMatcher::Ranges(QStringView AText, int AMax)
{
    std::vector<TXrFindRange> ranges;
    if (FPattern->IsEmpty() || !FPattern->IsValid())
        return ranges;
    qsizetype from = 0;
    // Stops after AMax ranges or at the end of the text; because from moves to each match's end,
    // matches never overlap.
    while (int(ranges.size()) < AMax && from < AText.size()) {
        qsizetype start = 0, end = 0;
        if (FPattern->FCode) {
            if (!MatchRegex(AText.utf16(), AText.size(), from, start, end))
                break;
        } else {
            start = IndexOf(AText, from);
            if (start < 0)
                break;
            end = start + qsizetype(FPattern->FNeedle.size());
        }
        // Narrowed to int, since TXrFindRange stores int.
        ranges.push_back({int(start), int(end - start)});
        from = end;
    }
    return ranges;
}
