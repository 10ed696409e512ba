#pragma once

#include "XrFile.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class TXrCodePage;

// Elements of a replication record, in the column order of the replication grid.
enum TXrReplRecordParams {
    rpOriginalRecord, // the event's own text, its lines joined with CR LF
    rpRecord,         // kind of the record
    rpActionNumber,
    rpActionType,
    rpXRecID,
    rpObjectType,
    rpObjectRefType,
    rpDuration,       // seconds, "," as decimal separator
    rpRecordCount,
    rpDate,           // DD.MM.YYYY when the event's date could be read, else its raw text
    rpTime,           // HH:MM:SS when the event's date could be read, else its raw text
    rpError,
    rpBulk,
};
inline constexpr std::size_t ReplRecordParamCount = 13;

// One event of a replication log. Elements an event does not supply are empty.
using TXrReplRecord = std::array<QString, ReplRecordParamCount>;

// The elements of a record as views, before they become the record's strings.
using TXrReplViews = std::array<QStringView, ReplRecordParamCount>;

// The record of the given elements, built as one piece of memory: the texts of all
// elements, each followed by a NUL, in one block that the element strings share (one
// allocation and one release a record instead of one for each element). An element string
// that is changed later gets a copy of its own, as any shared string does. Empty elements
// are null strings.
TXrReplRecord MakeReplRecord(const TXrReplViews &AElements);
// ARecord with its elements moved into one such block (nothing changes when they are in one
// already).
void PackReplRecord(TXrReplRecord &ARecord);

// One JSON array of the 13 strings of ARecord, UTF-8, no trailing newline.
QByteArray ReplRecordToJson(const TXrReplRecord &ARecord);

// ---------------------------------------------------------------------------------------
// Line readers

// The source of lines for the parser.
class TXrLineReader
{
public:
    virtual ~TXrLineReader() = default;
    // The next line without its terminator; the empty string once the input is exhausted.
    virtual QString ReadLine() = 0;
    // True when no character is left to read.
    virtual bool EndOfStream() = 0;
};

// Cuts a byte stream into lines ended by CR, LF or CR LF (a CR LF split between two
// reads is still one line end), reading it in blocks of BufferSize bytes and decoding
// each line with a single-byte code page.
class TXrBufferedLineReader : public TXrLineReader
{
public:
    static constexpr std::int64_t BufferSize = 4096;

    explicit TXrBufferedLineReader(const TXrCodePage &ACodePage);

    QString ReadLine() override;
    bool EndOfStream() override;
    // Bytes taken from the source into the buffer so far: runs ahead of the lines
    // returned by up to one buffer.
    std::int64_t Position() const { return FPosition; }

protected:
    // Reads up to ACount bytes that follow APosition; returns how many (0 at the end).
    virtual std::int64_t ReadBlock(std::int64_t APosition, char *ABuffer, std::int64_t ACount) = 0;

private:
    bool FillBuffer();

    const TXrCodePage &FCodePage;
    std::array<char, std::size_t(BufferSize)> FBuffer{};
    std::int64_t FBufferLength = 0;
    std::int64_t FBufferPos = 0;
    std::int64_t FPosition = 0;
};

// Lines of a file, decoded with the current code page. The constructor opens the file
// and throws TXrFileError when that fails.
class TXrFileLineReader final : public TXrBufferedLineReader
{
public:
    explicit TXrFileLineReader(const QString &AFileName, TXrFile::Share AShare = TXrFile::Share::ReadWrite);

    std::int64_t Size() const { return FFile.Size(); }

protected:
    std::int64_t ReadBlock(std::int64_t APosition, char *ABuffer, std::int64_t ACount) override;

private:
    TXrFile FFile;
};

// Lines of bytes held in memory, cut and decoded exactly as a file's.
class TXrBytesLineReader final : public TXrBufferedLineReader
{
public:
    explicit TXrBytesLineReader(QByteArray ABytes);
    TXrBytesLineReader(QByteArray ABytes, const TXrCodePage &ACodePage);

protected:
    std::int64_t ReadBlock(std::int64_t APosition, char *ABuffer, std::int64_t ACount) override;

private:
    QByteArray FBytes;
};

// ---------------------------------------------------------------------------------------
// Event parsers. They have no state: every operation is static, and the table
// EventParserInfos picks the one that parses an event from its first line.

using TEventParserClass = TXrReplRecord (*)(const QString &AFirstLine, TXrLineReader &AReader);
using TXrParamTokens = std::array<QStringView, ReplRecordParamCount>;

class TEventParser
{
public:
    // A record of empty elements.
    static TXrReplRecord Parse(const QString &AFirstLine, TXrLineReader &AReader);
    // Normalises rpDuration ("сек." removed, trimmed, "." -> ",") and splits a readable
    // rpDate into rpDate and rpTime; an unreadable date is left as it is.
    static void FormatDateTime(TXrReplRecord &ARecordData);
};

// "ПРИНЯТО: ", "ПЕРЕДАНО: " ... : one line of "name: value" groups separated by ", ".
class TSingleActionParser : public TEventParser
{
public:
    static const TXrParamTokens ParamTokens;
    static TXrReplRecord Parse(const QString &AFirstLine, TXrLineReader &AReader);
};

// Any line that no keyword matches: only rpOriginalRecord.
class TEmptyEventParser : public TEventParser
{
public:
    static TXrReplRecord Parse(const QString &AFirstLine, TXrLineReader &AReader);
};

// "ИД сеанса обмена: ": the exchange's direction line, then 7 lines for a transfer, else 10.
class TBeginEventParser : public TEventParser
{
public:
    static const TXrParamTokens ParamTokens;
    static TXrReplRecord Parse(const QString &AFirstLine, TXrLineReader &AReader);

    // The direction of the last start event read by any reader of the process; end
    // events report it. Safe to use from several reader threads at once.
    static QString SessionType();
    static void SetSessionType(const QString &AValue);
};

// "Версия электронного документа (": the first line and the next two.
class TBITSEventParser : public TEventParser
{
public:
    static TXrReplRecord Parse(const QString &AFirstLine, TXrLineReader &AReader);
};

// "ИТЕРАЦИЯ № ", "Массовый прием данных: ": up to and including the next empty line.
class TIterationEventParser : public TEventParser
{
public:
    static TXrReplRecord Parse(const QString &AFirstLine, TXrLineReader &AReader);
};

// "КОНФЛИКТ: ": one "name: value" per line, up to and including the line named "ВЫБРАНО".
class TConflictEventParser : public TEventParser
{
public:
    static const TXrParamTokens ParamTokens;
    static TXrReplRecord Parse(const QString &AFirstLine, TXrLineReader &AReader);
};

// "Количество действий для обработки: ": the rest of the file.
class TEndEventParser : public TEventParser
{
public:
    static const TXrParamTokens ParamTokens;
    static TXrReplRecord Parse(const QString &AFirstLine, TXrLineReader &AReader);
};

struct TEventParserInfo
{
    QStringView Token; // the case-sensitive prefix of the first line; empty matches any line
    TEventParserClass ParserClass;
};

// Tried in order; the last row matches every line.
extern const std::array<TEventParserInfo, 12> EventParserInfos;

class TXrReplLogParser
{
public:
    // Reads the next event from AReader (skipping empty lines before it) and returns its
    // record. Always returns a record, an empty one when only empty lines were left.
    static TXrReplRecord GetNewRecord(TXrLineReader &AReader);
};

// Entries of the form name=value, looked up by name: the name is the text before the
// first "=", compared with the key ignoring letter case; an entry without "=" has no
// name. The first entry of a name wins; nothing is trimmed.
// The keys are collected as entries arrive, so no entry has to be kept.
class TXrParamCollector
{
public:
    explicit TXrParamCollector(const TXrParamTokens &AKeys) : FKeys(AKeys) {}

    // An entry that the caller keeps alive as long as the collector is used.
    void AddView(QStringView AEntry);
    // An entry the collector keeps itself.
    void Add(QString AEntry);
    // Element i of ARecord := the value of key i, for every non-empty key.
    void FillRecord(TXrReplRecord &ARecord) const;
    // The same on views (valid while the collector and the entries it viewed live).
    void FillViews(TXrReplViews &AViews) const;

    // The name of AEntry (text before its first "="), empty when it has none.
    static QStringView Name(QStringView AEntry);
    // The value of AEntry (text after its first "="), empty when it has none.
    static QStringView Value(QStringView AEntry);

private:
    const TXrParamTokens &FKeys;
    std::vector<QString> FKept;
    std::array<QStringView, ReplRecordParamCount> FValues;
    std::array<bool, ReplRecordParamCount> FFound{};
};
