/*
 * Writes the text as UTF-8 between quotes, escaping byte by byte. Quote, backslash, LF, CR and TAB
 * get their short escapes.
 */
#include "XrJson.h"

void AppendJsonString(QByteArray &AOut, QStringView AText)
{
    static const char Hex[] = "0123456789abcdef";
    AOut.append('"');
    const QByteArray utf8 = AText.toUtf8();
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            AOut.append("\\\"");
            break;
        case '\\':
            AOut.append("\\\\");
            break;
        case '\n':
            AOut.append("\\n");
            break;
        case '\r':
            AOut.append("\\r");
            break;
        case '\t':
            AOut.append("\\t");
            break;
        default:
            if (c < 0x20) {
                const char escape[] = {'\\', 'u', '0', '0', Hex[c >> 4], Hex[c & 15]};
                AOut.append(escape, sizeof escape);
            } else {
                AOut.append(ch);
            }
        }
    }
    AOut.append('"');
}
