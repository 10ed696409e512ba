// Decoding the command line's link. For any argument: decoding never makes it longer, leaves
// an argument without "%" as it is, and never yields NUL from an escape. For any text:
// writing each of its characters as the escapes of its UTF-8 bytes ("%" and two hexadecimal
// digits, of the case the input picks) decodes back to the text, and behind the scheme's
// prefix gives the text as the file to open (less a second prefix of its own, which is
// removed too).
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

    // Every character written as the escapes of its UTF-8 bytes, as browsers and xdg-open
    // write links; NUL and lone surrogates, which have no such bytes, stay as they are.
    QString encoded;
    for (qsizetype i = 0; i < argument.size(); ++i) {
        const QChar c = argument[i];
        qsizetype length = 1;
        if (c.isHighSurrogate() && i + 1 < argument.size() && argument[i + 1].isLowSurrogate())
            length = 2;
        else if (c.isSurrogate() || c.unicode() == 0) {
            encoded += c;
            continue;
        }
        const char *digits = (AData[(2 * i) % ASize] & 1) ? "0123456789abcdef" : "0123456789ABCDEF";
        for (const char byte : QStringView(argument).mid(i, length).toUtf8()) {
            const auto b = static_cast<unsigned char>(byte);
            encoded += u'%';
            encoded += QLatin1Char(digits[b >> 4]);
            encoded += QLatin1Char(digits[b & 0xF]);
        }
        i += length - 1;
    }
    FUZZ_CHECK(URLDecode(encoded) == argument, "escapes decode to the characters they stand for");
    QString file = argument;
    if (file.startsWith(QStringView(PROTOCOL)))
        file.remove(0, QStringView(PROTOCOL).size());
    FUZZ_CHECK(FileFromCommandLine({QString::fromUtf16(PROTOCOL_LONG) + encoded}) == file,
               "the link names the file behind its prefix");
    return 0;
}
