// The application log's record builder. For any line:
// - the message split takes the fast path only where it gives PCRE2's answer for the pattern
//   "\A(.*?)?( <- .*?)?( <- ADDITIONAL INFO.*?)?\Z" (UTF, newline convention ANY);
// - every column lies inside the line before its first NUL, is trimmed, holds no field
//   separator, and message, stack and additional information follow each other, the stack
//   beginning with "<-" and the additional information with "<- ADDITIONAL INFO";
// - the store keeps the line and gives back each column exactly as the layout says.
// Input: one byte choosing the code page (even: Windows-1251; odd: Latin-1, where byte 0x85
// is NEL, a line end for the pattern), then the line.

#include "FuzzCheck.h"
#include "XrAppLogColumns.h"
#include "XrAppLogRecord.h"
#include "XrAppLogStore.h"
#include "XrCodePage.h"

#include <cstring>
#include <memory>

namespace {

const TXrCodePage &Latin1()
{
    static const TXrCodePage *page = [] {
        FUZZ_CHECK(TXrCodePage::SetCurrent(QStringLiteral("iso-8859-1")), "Latin-1 is there");
        const TXrCodePage *latin1 = &TXrCodePage::Current();
        TXrCodePage::SetCurrent(QStringLiteral("windows-1251"));
        return latin1;
    }();
    return *page;
}

void CheckLayout(QByteArrayView ALine, const TXrRecordLayout &ALayout)
{
    const auto *data = reinterpret_cast<const unsigned char *>(ALine.data());
    std::uint32_t end = std::uint32_t(ALine.size());
    if (const void *nul = ALine.isEmpty() ? nullptr : std::memchr(data, 0, end))
        end = std::uint32_t(static_cast<const unsigned char *>(nul) - data);
    for (int column = FirstFieldColumn; column < AppLogColumnCount; ++column) {
        if (!ALayout.Has(column))
            continue;
        const TXrFieldSpan span = ALayout.Span(column);
        FUZZ_CHECK(span.Start <= span.End && span.End <= end, "a column lies inside the line");
        if (span.Length() == 0)
            continue;
        FUZZ_CHECK(data[span.Start] > 32 && data[span.End - 1] > 32, "a column is trimmed");
        for (std::uint32_t i = span.Start; i < span.End; ++i)
            FUZZ_CHECK(data[i] != '\t' && data[i] != '\r' && data[i] != '\n', "a column holds no separator");
    }
    const auto text = [&](int AColumn) {
        const TXrFieldSpan span = ALayout.Span(AColumn);
        return QByteArrayView(ALine.data() + span.Start, span.Length());
    };
    const bool stack = ALayout.Has(StackColumn) && ALayout.Span(StackColumn).Length() > 0;
    const bool info = ALayout.Has(AdditionalInfoColumn) && ALayout.Span(AdditionalInfoColumn).Length() > 0;
    if (stack) {
        FUZZ_CHECK(ALayout.Has(MessageColumn), "a stack comes with a message");
        FUZZ_CHECK(ALayout.Span(MessageColumn).End <= ALayout.Span(StackColumn).Start, "the stack follows the message");
        FUZZ_CHECK(text(StackColumn).startsWith("<-"), "the stack begins with its first frame's marker");
    }
    if (info) {
        FUZZ_CHECK(ALayout.Has(StackColumn), "additional information comes with a stack");
        FUZZ_CHECK(ALayout.Span(StackColumn).End <= ALayout.Span(AdditionalInfoColumn).Start,
                   "the additional information follows the stack");
        FUZZ_CHECK(text(AdditionalInfoColumn).startsWith("<- ADDITIONAL INFO"),
                   "the additional information begins with its marker");
    }
}

void CheckStore(TXrAppLogStore &AStore, QByteArrayView ALine, const TXrRecordLayout &ALayout)
{
    // One store per code page for the whole run; emptied now and then to bound its memory.
    if (AStore.Count() >= 20000)
        AStore.Clear();
    AStore.Append(ALine);
    const qsizetype last = AStore.Count() - 1;
    FUZZ_CHECK(AStore.Line(last) == ALine, "the store keeps the line");
    for (int column = FirstFieldColumn; column < AppLogColumnCount; ++column) {
        const std::optional<QByteArrayView> value = AStore.RawValue(last, column);
        FUZZ_CHECK(value.has_value() == ALayout.Has(column), "the store has the columns the layout has");
        if (value) {
            const TXrFieldSpan span = ALayout.Span(column);
            FUZZ_CHECK(*value == QByteArrayView(ALine.data() + span.Start, span.Length()),
                       "the store gives each column back as the layout says");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *AData, std::size_t ASize)
{
    if (ASize == 0)
        return 0;
    const bool latin1 = AData[0] & 1;
    const TXrCodePage &codePage = latin1 ? Latin1() : TXrCodePage::Windows1251();
    const QByteArrayView line(reinterpret_cast<const char *>(AData + 1), qsizetype(ASize - 1));

    // The whole input as one message field, separators and all.
    const TXrMessageSplit split = SplitMessage(line, codePage);
    const TXrMessageSplit pcre = SplitMessagePcre(line, codePage);
    if (!(split == pcre)) {
        std::fprintf(stderr, "groups: %d [%u,%u) [%u,%u) [%u,%u), PCRE2: %d [%u,%u) [%u,%u) [%u,%u)\n",
                     split.HighestGroup, split.Groups[0].Start, split.Groups[0].End, split.Groups[1].Start,
                     split.Groups[1].End, split.Groups[2].Start, split.Groups[2].End, pcre.HighestGroup,
                     pcre.Groups[0].Start, pcre.Groups[0].End, pcre.Groups[1].Start, pcre.Groups[1].End,
                     pcre.Groups[2].Start, pcre.Groups[2].End);
        FUZZ_CHECK(false, "the message split agrees with PCRE2");
    }

    TXrRecordLayout layout;
    SplitAppLogLine(line, layout, codePage);
    CheckLayout(line, layout);

    static TXrAppLogStore windows1251Store(&TXrCodePage::Windows1251());
    static TXrAppLogStore latin1Store(&Latin1());
    CheckStore(latin1 ? latin1Store : windows1251Store, line, layout);
    return 0;
}
