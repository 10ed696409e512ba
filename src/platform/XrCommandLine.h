#pragma once

#include <QString>
#include <QStringList>

// Links of the viewer's own URL scheme; the prefixes match only in lower case, at the start.
inline constexpr char16_t PROTOCOL_LONG[] = u"deravizirud://";
inline constexpr char16_t PROTOCOL[] = u"deravizirud:";
inline constexpr char16_t KEY[] = u"deravizirud";

// Percent-decoding of a command-line argument: a run of valid escapes of one or two
// hexadecimal digits with values from 1 to 255 is read as UTF-8 when its bytes are valid
// UTF-8, otherwise each escape yields the one character of its code; an invalid or zero
// escape vanishes together with the two characters after the "%"; "+" stays.
QString URLDecode(const QString &AText);

// The file to open for a command line (arguments without the program name): the first
// argument, decoded, without the scheme prefix. Empty when there is none.
QString FileFromCommandLine(const QStringList &AArguments);
