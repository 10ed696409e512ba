#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <array>
#include <memory>
#include <vector>

class TXrCodePage;

// What the user looks for: a text, matched as a substring or as a regular expression.
struct TXrFindOptions {
    QString Text;
    bool CaseSensitive = false;
    bool RegularExpression = false;
    bool operator==(const TXrFindOptions &) const = default;
};

// One match in a text: its start and length in UTF-16 code units.
struct TXrFindRange {
    int Start = 0;
    int Length = 0;
    bool operator==(const TXrFindRange &) const = default;
};

struct pcre2_real_code_16;

// A compiled TXrFindOptions, immutable and shared by every thread that matches it. A regular
// expression is compiled as the message pattern is (PCRE2, UTF, every Unicode line end a
// line end), caseless unless letter case counts; a plain text is a substring, letter case
// compared by simple case folding unless it counts.
class TXrFindPattern final
{
public:
    static std::shared_ptr<const TXrFindPattern> Compile(const TXrFindOptions &AOptions);
    ~TXrFindPattern();
    TXrFindPattern(const TXrFindPattern &) = delete;
    TXrFindPattern &operator=(const TXrFindPattern &) = delete;

    const TXrFindOptions &Options() const { return FOptions; }
    // An empty text finds nothing.
    bool IsEmpty() const { return FOptions.Text.isEmpty(); }
    // The expression did not compile; Error() says why.
    bool IsValid() const { return FError.isEmpty(); }
    QString Error() const { return FError; }
    // A match of the pattern in a part of a text is a match in the whole text: the pattern
    // has no anchors, word boundaries, lookarounds or verbs (plain text never has).
    bool IsContextFree() const { return FContextFree; }

private:
    friend class TXrFindMatcher;
    TXrFindPattern() = default;

    TXrFindOptions FOptions;
    QString FError;
    bool FContextFree = true;
    pcre2_real_code_16 *FCode = nullptr;
    // The plain text as compared: folded unless letter case counts.
    std::u16string FNeedle;
    // Its Horspool shifts, by the low byte of a character.
    std::array<int, 256> FShifts{};
};

// Matches one pattern; holds the scratch memory of its matching, so each thread has its own.
class TXrFindMatcher final
{
public:
    explicit TXrFindMatcher(std::shared_ptr<const TXrFindPattern> APattern);
    ~TXrFindMatcher();
    TXrFindMatcher(const TXrFindMatcher &) = delete;
    TXrFindMatcher &operator=(const TXrFindMatcher &) = delete;

    const TXrFindPattern &Pattern() const { return *FPattern; }
    // Whether the text holds a match (never for an empty or invalid pattern).
    bool Matches(QStringView AText);
    // The same for text stored in a single-byte code page, without decoding it when the
    // pattern is plain text.
    bool Matches(QByteArrayView ABytes, const TXrCodePage &ACodePage);
    // The matches of the text from its start on, not overlapping, at most AMax of them. An
    // expression that matches the empty string gives no empty ranges.
    std::vector<TXrFindRange> Ranges(QStringView AText, int AMax = 1000);

private:
    // The plain text's comparison table for one code page: the folded character of each byte,
    // and the Horspool shift of each byte.
    struct TByteTable {
        const TXrCodePage *CodePage = nullptr;
        std::array<char16_t, 256> Fold{};
        std::array<int, 256> Shift{};
    };
    const TByteTable &Table(const TXrCodePage &ACodePage);
    qsizetype IndexOf(QStringView AText, qsizetype AFrom) const;
    bool MatchRegex(const char16_t *AText, qsizetype ALength, qsizetype AFrom, qsizetype &AStart, qsizetype &AEnd);

    std::shared_ptr<const TXrFindPattern> FPattern;
    void *FMatchData = nullptr;
    TByteTable FTable;
    std::vector<char16_t> FBuffer;
};
