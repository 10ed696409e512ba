#include "XrAppLogRecord.h"

#include "XrCodePage.h"
#include "XrMemSearch.h"

#include <QVarLengthArray>

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>

namespace {

constexpr char StackDelimiter[] = " <- ";
constexpr char AdditionalInfoDelimiter[] = " <- ADDITIONAL INFO";

inline bool IsTrimmed(unsigned char c) { return c <= 32; }

// Position of the first TAB, CR or LF in [APos, AEnd), or AEnd.
inline std::uint32_t FindSeparator(const unsigned char *AData, std::uint32_t APos, std::uint32_t AEnd)
{
#if defined(__SSE2__)
    const __m128i tab = _mm_set1_epi8('\t'), cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
    while (APos + 16 <= AEnd) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(AData + APos));
        const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, tab), _mm_cmpeq_epi8(v, cr)),
                                         _mm_cmpeq_epi8(v, lf));
        if (const int mask = _mm_movemask_epi8(hit))
            return APos + std::uint32_t(__builtin_ctz(unsigned(mask)));
        APos += 16;
    }
#endif
    while (APos < AEnd && AData[APos] != '\t' && AData[APos] != '\r' && AData[APos] != '\n')
        ++APos;
    return APos;
}

// True when some byte in [AData, AData + ASize) decodes to a line-end character.
inline bool HasAnyNewline(const unsigned char *AData, qsizetype ASize, const TXrCodePage &ACodePage)
{
    if (!ACodePage.NewlinesAreAscii()) {
        for (qsizetype i = 0; i < ASize; ++i)
            if (ACodePage.IsAnyNewline(AData[i]))
                return true;
        return false;
    }
    qsizetype i = 0;
#if defined(__SSE2__)
        const __m128i low = _mm_set1_epi8(0x0A - 1), high = _mm_set1_epi8(0x0D + 1);
    for (; i + 16 <= ASize; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(AData + i));
        // Bytes above 0x7F compare as negative, so they are never inside (0x09, 0x0E).
        const __m128i inside = _mm_and_si128(_mm_cmpgt_epi8(v, low), _mm_cmplt_epi8(v, high));
        if (_mm_movemask_epi8(inside))
            return true;
    }
#endif
    for (; i < ASize; ++i)
        if (AData[i] >= 0x0A && AData[i] <= 0x0D)
            return true;
    return false;
}

TXrFieldSpan Trim(const unsigned char *AData, std::uint32_t AStart, std::uint32_t AEnd)
{
    while (AStart < AEnd && IsTrimmed(AData[AStart]))
        ++AStart;
    while (AEnd > AStart && IsTrimmed(AData[AEnd - 1]))
        --AEnd;
    return {AStart, AEnd};
}

qsizetype Find(QByteArrayView AText, qsizetype AFrom, const char *ANeedle, std::size_t ANeedleLength)
{
    // Too short to hold the needle; this also keeps the null data of an empty view away
    // from MemMem, which must not be given a null pointer.
    if (AText.size() - AFrom < qsizetype(ANeedleLength))
        return -1;
    const void *hit = MemMem(AText.data() + AFrom, std::size_t(AText.size() - AFrom), ANeedle, ANeedleLength);
    return hit ? static_cast<const char *>(hit) - AText.data() : -1;
}

pcre2_compile_context *NewlineAnyContext()
{
    static pcre2_compile_context *context = [] {
        pcre2_compile_context *c = pcre2_compile_context_create(nullptr);
        pcre2_set_newline(c, PCRE2_NEWLINE_ANY);
        return c;
    }();
    return context;
}

} // namespace

TXrMessageSplit SplitMessagePcre(QByteArrayView AField, const TXrCodePage &ACodePage)
{
    // Compiled once, with the newline convention ANY; matching a compiled pattern is thread-safe.
    static pcre2_code *code = [] {
        int error = 0;
        PCRE2_SIZE offset = 0;
        pcre2_code *c = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(MessagePattern), PCRE2_ZERO_TERMINATED,
                                      PCRE2_UTF, &error, &offset, NewlineAnyContext());
        if (!c)
            throw std::runtime_error("the message pattern does not compile");
        pcre2_jit_compile(c, PCRE2_JIT_COMPLETE);
        return c;
    }();

    // Every character of a single-byte code page is one UTF-16 unit, so offsets in the
    // decoded text are byte offsets in the line.
    // The text and the match block belong to the call, not to thread_local objects: MinGW-w64's
    // emulated TLS releases a thread's block before the destructors of its thread_local objects
    // run, and such a destructor frees through a pointer read from released memory. Only
    // messages that span lines come here, so the match block's allocation costs little.
    QVarLengthArray<char16_t, 1024> text(AField.size() + 1);
    ACodePage.DecodeInto(AField, text.data());
    const std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> matchData(
        pcre2_match_data_create_from_pattern(code, nullptr), &pcre2_match_data_free);
    if (!matchData)
        throw std::bad_alloc();
    pcre2_match_data *const match = matchData.get();

    TXrMessageSplit result;
    const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), PCRE2_SIZE(AField.size()), 0, 0,
                               match, nullptr);
    if (rc <= 0)
        return result;
    const PCRE2_SIZE *ovector = pcre2_get_ovector_pointer(match);
    result.HighestGroup = rc - 1;
    for (int g = 1; g <= result.HighestGroup && g <= 3; ++g) {
        const PCRE2_SIZE start = ovector[2 * g], end = ovector[2 * g + 1];
        if (start != PCRE2_UNSET)
            result.Groups[std::size_t(g - 1)] = {std::uint32_t(start), std::uint32_t(end)};
    }
    return result;
}

TXrMessageSplit SplitMessageFast(QByteArrayView AField)
{
    // The lazy first group stops at the first " <- "; the stack runs from there to the
    // first " <- ADDITIONAL INFO" that begins after the stack's own delimiter.
    TXrMessageSplit result;
    const auto size = std::uint32_t(AField.size());
    const qsizetype stack = Find(AField, 0, StackDelimiter, sizeof StackDelimiter - 1);
    if (stack < 0) {
        result.HighestGroup = 1;
        result.Groups[0] = {0, size};
        return result;
    }
    result.Groups[0] = {0, std::uint32_t(stack)};
    const qsizetype info = Find(AField, stack + qsizetype(sizeof StackDelimiter - 1), AdditionalInfoDelimiter,
                                sizeof AdditionalInfoDelimiter - 1);
    if (info < 0) {
        result.HighestGroup = 2;
        result.Groups[1] = {std::uint32_t(stack), size};
        return result;
    }
    result.HighestGroup = 3;
    result.Groups[1] = {std::uint32_t(stack), std::uint32_t(info)};
    result.Groups[2] = {std::uint32_t(info), size};
    return result;
}

TXrMessageSplit SplitMessage(QByteArrayView AField, const TXrCodePage &ACodePage)
{
    if (HasAnyNewline(reinterpret_cast<const unsigned char *>(AField.data()), AField.size(), ACodePage))
        return SplitMessagePcre(AField, ACodePage);
    return SplitMessageFast(AField);
}

void SplitAppLogLine(QByteArrayView ALine, TXrRecordLayout &AOut, const TXrCodePage &ACodePage)
{
    AOut.Present = 0;
    const auto *data = reinterpret_cast<const unsigned char *>(ALine.data());
    std::uint32_t end = std::uint32_t(ALine.size());
    if (const void *nul = std::memchr(data, 0, end))
        end = std::uint32_t(static_cast<const unsigned char *>(nul) - data);

    const TLogInfos &infos = LogInfos();
    std::uint32_t pos = 0;
    int field = 0;
    while (pos < end && field < LogFieldCount) {
        const std::uint32_t start = pos;
        pos = FindSeparator(data, pos, end);
        const TLogInfo &info = infos[std::size_t(field)];
        if (info.Regexp.isEmpty()) {
            AOut.Set(info.MatchToColumnIndexes[0], Trim(data, start, pos));
        } else {
            const TXrMessageSplit split =
                SplitMessage(QByteArrayView(ALine.data() + start, qsizetype(pos - start)), ACodePage);
            int highest = split.HighestGroup;
            TXrFieldSpan groups[3];
            if (highest == 0) {
                // No match (a line-end character in a place the pattern cannot take):
                // the whole field stays visible as the message.
                highest = 1;
                groups[0] = {0, pos - start};
            } else {
                for (int g = 0; g < 3; ++g)
                    groups[g] = split.Groups[std::size_t(g)];
            }
            for (int g = 1; g <= highest && std::size_t(g - 1) < info.MatchToColumnIndexes.size() && g <= 3; ++g) {
                const TXrFieldSpan group = groups[g - 1];
                AOut.Set(info.MatchToColumnIndexes[std::size_t(g - 1)],
                         group.End > group.Start ? Trim(data, start + group.Start, start + group.End)
                                                 : TXrFieldSpan{start, start});
            }
        }
        ++field;
        if (pos < end) {
            if (data[pos] == '\r' && pos + 1 < end && data[pos + 1] == '\n')
                pos += 2;
            else
                ++pos;
        }
    }
}
