// Decoding the command line's link. For any argument: decoding never makes it longer, leaves
// an argument without "%" as it is, and never yields NUL from an escape. For any text:
// writing each of its characters from 1 to 255 as an escape ("%" and two hexadecimal digits,
// of the case the input picks) decodes back to the text, and behind the scheme's prefix
// gives the text as the file to open (less a second prefix of its own, which is removed too).
// Input: the argument as UTF-16 code units.

#include "FuzzCheck.h"
#include "XrCommandLine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *AData, std::size_t ASize)
{
    const QString argument = Fuzz::Utf16(AData, ASize);
    const QString decoded = URLDecode(argument);
    FUZZ_CHECK(decoded.size() <= argument.size(), "decoding never makes the text longer");
    if (!argument.contains(u'%'))
        FUZZ_CHECK(decoded == argument, "a text without escapes stays as it is");
    FUZZ_CHECK(decoded.count(QChar(0)) <= argument.count(QChar(0)), "an escape never yields NUL");
    (void)FileFromCommandLine({argument, QStringLiteral("second")});

    QString encoded;
    for (qsizetype i = 0; i < argument.size(); ++i) {
        const char16_t c = argument[i].unicode();
        if (c >= 1 && c <= 255) {
            const char *digits = (AData[(2 * i) % ASize] & 1) ? "0123456789abcdef" : "0123456789ABCDEF";
            encoded += u'%';
            encoded += QLatin1Char(digits[c >> 4]);
            encoded += QLatin1Char(digits[c & 0xF]);
        } else {
            encoded += QChar(c);
        }
    }
    FUZZ_CHECK(URLDecode(encoded) == argument, "escapes decode to the characters they stand for");
    QString file = argument;
    if (file.startsWith(QStringView(PROTOCOL)))
        file.remove(0, QStringView(PROTOCOL).size());
    FUZZ_CHECK(FileFromCommandLine({QString::fromUtf16(PROTOCOL_LONG) + encoded}) == file,
               "the link names the file behind its prefix");
    return 0;
}
