#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cstdint>

// The most characters a cell can hold.
inline constexpr qsizetype MaxCellTextLength = 32767;

// The text a cell receives for AText: AText itself when it fits, otherwise its beginning
// followed by a marker that says the text was cut and how long it was, MaxCellTextLength
// characters in all. A surrogate pair is never split.
QString CellText(QStringView AText);
// The marker CellText() puts at the end of a text of ALength characters.
QString CutMarker(qsizetype ALength);

// Appends AText to AOut as UTF-8 XML character data (element content, or an attribute value
// when AAttribute), in the spreadsheet format's own escaping:
// - &, <, > (and " in attributes) as entities; CR (and TAB, LF in attributes) as character
//   references, so no XML parser normalises them away;
// - a control character XML 1.0 cannot hold as _xHHHH_, the escape the format defines for
//   it, and the "_" of a literal _xHHHH in the text (whatever follows it) escaped as _x005F_,
//   so a reader that decodes the escapes gets the text back unchanged;
// - U+FFFE, U+FFFF and a lone surrogate as U+FFFD (the format has no escape for them).
void AppendXmlText(QByteArray &AOut, QStringView AText, bool AAttribute = false);
QByteArray XmlText(QStringView AText, bool AAttribute = false);
// AText with the format's own escapes of AppendXmlText applied (control characters as
// _xHHHH_, the "_" of a literal _xHHHH as _x005F_, U+FFFE, U+FFFF and lone surrogates as
// U+FFFD), leaving markup, TAB, LF and CR to an XML writer.
QString FormatEscaped(QStringView AText);
// True when AText needs xml:space="preserve" to keep its leading or trailing white space.
bool NeedsSpacePreserve(QStringView AText);

// The shortest text that reads back as exactly AValue, with "." as decimal point.
void AppendNumber(QByteArray &AOut, double AValue);
void AppendInteger(QByteArray &AOut, std::int64_t AValue);
// "A", "B", ... "Z", "AA", ... for a 0-based column.
QByteArray ColumnName(int AColumn);

class QDate;
class QTime;
// Serial day number of the 1900 date system (days since 30 December 1899); valid for dates
// from 1 March 1900 on.
std::int64_t DateSerial(const QDate &ADate);
// Fraction of the day.
double TimeSerial(const QTime &ATime);
// "2024-03-01T00:00:00" and "1899-12-30T10:00:05": dates and times of day in a pivot cache.
QString CacheDate(const QDate &ADate);
QString CacheTime(const QTime &ATime);
