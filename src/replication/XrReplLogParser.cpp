#include "XrReplLogParser.h"

#include "XrCodePage.h"
#include "XrJson.h"

#include <QDate>
#include <QTime>
#include <QVarLengthArray>

#include <cstring>
#include <mutex>
#include <new>

using namespace Qt::StringLiterals;

namespace {

const QString CRLF = u"\r\n"_s;

// Removes characters up to and including the blank (control characters and blanks)
// from both ends.
QStringView TrimBlanks(QStringView AText)
{
    qsizetype begin = 0;
    qsizetype end = AText.size();
    while (begin < end && AText[begin].unicode() <= u' ')
        ++begin;
    while (end > begin && AText[end - 1].unicode() <= u' ')
        --end;
    return AText.sliced(begin, end - begin);
}

// The position of the first ANeedle in AText at or after AFrom, -1 when there is none.
// For the short separators of the log: finds the first character with a vectorised scan,
// then compares the rest.
qsizetype IndexOf(QStringView AText, QStringView ANeedle, qsizetype AFrom = 0)
{
    if (ANeedle.size() == 2) {
        // The separators of the log (": ", ", ", ". ", "  "): their first character is
        // common in the text, so a plain pass over pairs beats a search per occurrence.
        const char16_t first = ANeedle[0].unicode(), second = ANeedle[1].unicode();
        const char16_t *text = AText.utf16();
        for (qsizetype at = AFrom; at + 1 < AText.size(); ++at)
            if (text[at] == first && text[at + 1] == second)
                return at;
        return -1;
    }
    const QChar first = ANeedle.front();
    const QStringView rest = ANeedle.sliced(1);
    const qsizetype last = AText.size() - ANeedle.size();
    for (qsizetype at = AText.indexOf(first, AFrom); at >= 0 && at <= last; at = AText.indexOf(first, at + 1)) {
        if (AText.sliced(at + 1, rest.size()) == rest)
            return at;
    }
    return -1;
}

// The position of the first ANeedle in AText at or after AFrom ignoring letter case (as
// QStringView::indexOf with Qt::CaseInsensitive, character by case-folded character), -1
// when there is none. For the short texts of one element, where the general search costs
// more to set up than to run.
qsizetype IndexOfIgnoringCase(QStringView AText, QStringView AFoldedNeedle, qsizetype AFrom)
{
    const qsizetype last = AText.size() - AFoldedNeedle.size();
    for (qsizetype at = AFrom; at <= last; ++at) {
        qsizetype i = 0;
        while (i < AFoldedNeedle.size() && QChar::toCaseFolded(AText[at + i].unicode()) == AFoldedNeedle[i].unicode())
            ++i;
        if (i == AFoldedNeedle.size())
            return at;
    }
    return -1;
}

// Replaces every occurrence of ABefore in one left-to-right pass. Linear in the length
// of the text, however many occurrences there are.
QString ReplaceAll(QStringView AText, QStringView ABefore, QStringView AAfter)
{
    qsizetype found = IndexOf(AText, ABefore);
    if (found < 0)
        return AText.toString();
    QString result;
    result.reserve(AText.size());
    qsizetype from = 0;
    while (found >= 0) {
        result.append(AText.sliced(from, found - from));
        result.append(AAfter);
        from = found + ABefore.size();
        found = IndexOf(AText, ABefore, from);
    }
    result.append(AText.sliced(from));
    return result;
}

// The same for a replacement no longer than what it replaces, done in place.
// Replaces every ABefore in the first ASize units of AText with the no longer AAfter, in
// place; returns the new size.
qsizetype ReplaceInPlace(char16_t *AText, qsizetype ASize, QStringView ABefore, QStringView AAfter)
{
    Q_ASSERT(AAfter.size() <= ABefore.size());
    const QStringView text(AText, ASize);
    qsizetype found = IndexOf(text, ABefore);
    if (found < 0)
        return ASize;
    qsizetype to = found;
    qsizetype from = found;
    while (found >= 0) {
        if (to != from)
            std::memmove(AText + to, AText + from, std::size_t(found - from) * sizeof(char16_t));
        to += found - from;
        std::memcpy(AText + to, AAfter.data(), std::size_t(AAfter.size()) * sizeof(char16_t));
        to += AAfter.size();
        from = found + ABefore.size();
        found = IndexOf(text, ABefore, from);
    }
    std::memmove(AText + to, AText + from, std::size_t(ASize - from) * sizeof(char16_t));
    return to + (ASize - from);
}

QString ColonsToEquals(QStringView ALine)
{
    return ReplaceAll(ALine, u": ", u"=");
}

// Calls AEach for every piece of AText between occurrences of ASeparator.
template<typename Each>
void ForEachPiece(QStringView AText, QStringView ASeparator, Each AEach)
{
    qsizetype from = 0;
    for (;;) {
        const qsizetype found = IndexOf(AText, ASeparator, from);
        if (found < 0) {
            AEach(AText.sliced(from));
            return;
        }
        AEach(AText.sliced(from, found - from));
        from = found + ASeparator.size();
    }
}

// Reads up to ADigitsMax ASCII digits (at least ADigitsMin) at APos.
bool ReadNumber(QStringView AText, qsizetype &APos, int ADigitsMin, int ADigitsMax, int &AValue)
{
    int digits = 0;
    AValue = 0;
    while (digits < ADigitsMax && APos < AText.size() && AText[APos] >= u'0' && AText[APos] <= u'9') {
        AValue = AValue * 10 + (AText[APos].unicode() - u'0');
        ++APos;
        ++digits;
    }
    return digits >= ADigitsMin;
}

bool ReadChar(QStringView AText, qsizetype &APos, char16_t AChar)
{
    if (APos < AText.size() && AText[APos] == AChar) {
        ++APos;
        return true;
    }
    return false;
}

struct TDateTimeParts
{
    int Day = 0, Month = 0, Year = 0, Hour = 0, Minute = 0, Second = 0;
};

// D.M.YYYY, optionally followed by blanks and H:MM or H:MM:SS; blanks around are ignored.
bool TryReadDateTime(QStringView AText, TDateTimeParts &AParts)
{
    const QStringView text = TrimBlanks(AText);
    qsizetype pos = 0;
    TDateTimeParts parts;
    if (!ReadNumber(text, pos, 1, 2, parts.Day) || !ReadChar(text, pos, u'.') || !ReadNumber(text, pos, 1, 2, parts.Month)
        || !ReadChar(text, pos, u'.') || !ReadNumber(text, pos, 4, 4, parts.Year))
        return false;
    if (pos < text.size()) {
        const qsizetype blanksFrom = pos;
        while (pos < text.size() && text[pos] == u' ')
            ++pos;
        if (pos == blanksFrom || !ReadNumber(text, pos, 1, 2, parts.Hour) || !ReadChar(text, pos, u':')
            || !ReadNumber(text, pos, 2, 2, parts.Minute))
            return false;
        if (ReadChar(text, pos, u':') && !ReadNumber(text, pos, 2, 2, parts.Second))
            return false;
        if (pos != text.size())
            return false;
    }
    if (!QDate::isValid(parts.Year, parts.Month, parts.Day) || !QTime::isValid(parts.Hour, parts.Minute, parts.Second))
        return false;
    AParts = parts;
    return true;
}

void WriteTwoDigits(char16_t *AAt, int AValue)
{
    AAt[0] = char16_t(u'0' + AValue / 10);
    AAt[1] = char16_t(u'0' + AValue % 10);
}

// The texts FormatDateTimeViews makes; the views it leaves point into them. Kept on the
// caller's stack: a usual duration fits without an allocation.
struct TFormatTexts
{
    QVarLengthArray<char16_t, 32> Duration;
    char16_t Date[10] = {}; // DD.MM.YYYY
    char16_t Time[8] = {};  // HH:MM:SS
};

// Normalises the rpDuration view ("сек." removed in any letter case, blanks trimmed,
// "." -> ",") and splits a readable rpDate into rpDate and rpTime; an unreadable date is
// left as it is. Returns whether the date was readable.
bool FormatDateTimeViews(TXrReplViews &AViews, TFormatTexts &ATexts)
{
    const QStringView duration = AViews[rpDuration];
    if (!duration.isEmpty()) {
        static constexpr QStringView Seconds = u"сек."; // case-folded already
        auto &text = ATexts.Duration;
        text.clear();
        const auto append = [&text](QStringView APiece) { text.append(APiece.utf16(), APiece.size()); };
        qsizetype from = 0;
        for (qsizetype found = IndexOfIgnoringCase(duration, Seconds, 0); found >= 0;
             found = IndexOfIgnoringCase(duration, Seconds, from)) {
            append(duration.sliced(from, found - from));
            from = found + Seconds.size();
        }
        append(duration.sliced(from));
        for (char16_t &c : text)
            if (c == u'.')
                c = u',';
        AViews[rpDuration] = TrimBlanks(QStringView(text.data(), text.size()));
    }

    TDateTimeParts parts;
    const QStringView raw = AViews[rpDate];
    if (!TryReadDateTime(raw, parts) && !TryReadDateTime(raw.left(19), parts))
        return false;
    WriteTwoDigits(ATexts.Date, parts.Day);
    ATexts.Date[2] = u'.';
    WriteTwoDigits(ATexts.Date + 3, parts.Month);
    ATexts.Date[5] = u'.';
    WriteTwoDigits(ATexts.Date + 6, parts.Year / 100);
    WriteTwoDigits(ATexts.Date + 8, parts.Year % 100);
    WriteTwoDigits(ATexts.Time, parts.Hour);
    ATexts.Time[2] = u':';
    WriteTwoDigits(ATexts.Time + 3, parts.Minute);
    ATexts.Time[5] = u':';
    WriteTwoDigits(ATexts.Time + 6, parts.Second);
    AViews[rpDate] = QStringView(ATexts.Date, 10);
    AViews[rpTime] = QStringView(ATexts.Time, 8);
    return true;
}

std::mutex SessionTypeMutex;
QString SessionTypeValue;

} // namespace

// ---------------------------------------------------------------------------------------

TXrReplRecord MakeReplRecord(const TXrReplViews &AElements)
{
    qsizetype total = 0;
    int count = 0;
    for (QStringView element : AElements) {
        if (!element.isEmpty()) {
            total += element.size() + 1;
            ++count;
        }
    }
    TXrReplRecord record;
    if (count == 0)
        return record;
    auto [header, data] = QTypedArrayData<char16_t>::allocate(total);
    if (!header)
        throw std::bad_alloc();
    // One reference for each element string that shares the block.
    for (int i = 1; i < count; ++i)
        header->ref();
    char16_t *at = data;
    for (std::size_t i = 0; i < AElements.size(); ++i) {
        const QStringView element = AElements[i];
        if (element.isEmpty())
            continue;
        std::memcpy(at, element.utf16(), std::size_t(element.size()) * sizeof(char16_t));
        at[element.size()] = u'\0';
        record[i] = QString(QString::DataPointer(header, at, element.size()));
        at += element.size() + 1;
    }
    return record;
}

void PackReplRecord(TXrReplRecord &ARecord)
{
    const QArrayData *shared = nullptr;
    int blocks = 0;
    TXrReplViews views;
    for (std::size_t i = 0; i < ARecord.size(); ++i) {
        views[i] = ARecord[i];
        if (ARecord[i].isEmpty())
            continue;
        const QArrayData *block = ARecord[i].data_ptr().d_ptr();
        if (blocks == 0 || block != shared)
            ++blocks;
        shared = block;
    }
    if (blocks > 1)
        ARecord = MakeReplRecord(views);
}

QByteArray ReplRecordToJson(const TXrReplRecord &ARecord)
{
    QByteArray out;
    out.append('[');
    for (std::size_t i = 0; i < ARecord.size(); ++i) {
        if (i > 0)
            out.append(',');
        AppendJsonString(out, ARecord[i]);
    }
    out.append(']');
    return out;
}

// ---------------------------------------------------------------------------------------

TXrBufferedLineReader::TXrBufferedLineReader(const TXrCodePage &ACodePage) : FCodePage(ACodePage) {}

bool TXrBufferedLineReader::FillBuffer()
{
    const std::int64_t got = ReadBlock(FPosition, FBuffer.data(), BufferSize);
    FBufferPos = 0;
    FBufferLength = got;
    FPosition += got;
    return got > 0;
}

bool TXrBufferedLineReader::EndOfStream()
{
    return FBufferPos >= FBufferLength && !FillBuffer();
}

QString TXrBufferedLineReader::ReadLine()
{
    // The bytes of a line that spans buffers, gathered once so a long line costs linear time.
    QByteArray pending;
    for (;;) {
        if (FBufferPos >= FBufferLength && !FillBuffer())
            return FCodePage.Decode(pending);
        const char *begin = FBuffer.data() + FBufferPos;
        const char *end = FBuffer.data() + FBufferLength;
        const char *eol = begin;
        while (eol != end && *eol != '\r' && *eol != '\n')
            ++eol;
        if (eol == end) {
            pending.append(begin, end - begin);
            FBufferPos = FBufferLength;
            continue;
        }
        QString line;
        if (pending.isEmpty()) {
            line = FCodePage.Decode(QByteArrayView(begin, eol - begin));
        } else {
            pending.append(begin, eol - begin);
            line = FCodePage.Decode(pending);
        }
        FBufferPos = (eol - FBuffer.data()) + 1;
        if (*eol == '\r') {
            if (FBufferPos >= FBufferLength)
                FillBuffer();
            if (FBufferPos < FBufferLength && FBuffer[std::size_t(FBufferPos)] == '\n')
                ++FBufferPos;
        }
        return line;
    }
}

TXrFileLineReader::TXrFileLineReader(const QString &AFileName, TXrFile::Share AShare)
    : TXrBufferedLineReader(TXrCodePage::Current())
{
    FFile.Open(AFileName, AShare);
}

std::int64_t TXrFileLineReader::ReadBlock(std::int64_t APosition, char *ABuffer, std::int64_t ACount)
{
    return FFile.ReadSome(APosition, ABuffer, ACount);
}

TXrBytesLineReader::TXrBytesLineReader(QByteArray ABytes) : TXrBytesLineReader(std::move(ABytes), TXrCodePage::Current()) {}

TXrBytesLineReader::TXrBytesLineReader(QByteArray ABytes, const TXrCodePage &ACodePage)
    : TXrBufferedLineReader(ACodePage), FBytes(std::move(ABytes))
{
}

std::int64_t TXrBytesLineReader::ReadBlock(std::int64_t APosition, char *ABuffer, std::int64_t ACount)
{
    const std::int64_t count = std::min<std::int64_t>(ACount, std::max<std::int64_t>(0, FBytes.size() - APosition));
    if (count > 0)
        std::memcpy(ABuffer, FBytes.constData() + APosition, std::size_t(count));
    return count;
}

// ---------------------------------------------------------------------------------------

QStringView TXrParamCollector::Name(QStringView AEntry)
{
    const qsizetype equals = AEntry.indexOf(u'=');
    return equals < 0 ? QStringView() : AEntry.first(equals);
}

QStringView TXrParamCollector::Value(QStringView AEntry)
{
    const qsizetype equals = AEntry.indexOf(u'=');
    return equals < 0 ? QStringView() : AEntry.sliced(equals + 1);
}

void TXrParamCollector::AddView(QStringView AEntry)
{
    const qsizetype equals = AEntry.indexOf(u'=');
    if (equals < 0)
        return;
    const QStringView name = AEntry.first(equals);
    for (std::size_t i = 0; i < FKeys.size(); ++i) {
        if (FFound[i] || FKeys[i].isEmpty() || name.size() != FKeys[i].size())
            continue;
        if (name.compare(FKeys[i], Qt::CaseInsensitive) == 0) {
            FValues[i] = AEntry.sliced(equals + 1);
            FFound[i] = true;
        }
    }
}

void TXrParamCollector::Add(QString AEntry)
{
    // Strings have no inline storage: the views stay valid however the list grows.
    FKept.push_back(std::move(AEntry));
    AddView(FKept.back());
}

void TXrParamCollector::FillRecord(TXrReplRecord &ARecord) const
{
    for (std::size_t i = 0; i < FKeys.size(); ++i) {
        if (!FKeys[i].isEmpty())
            ARecord[i] = FValues[i].toString();
    }
}

void TXrParamCollector::FillViews(TXrReplViews &AViews) const
{
    for (std::size_t i = 0; i < FKeys.size(); ++i) {
        if (!FKeys[i].isEmpty())
            AViews[i] = FValues[i];
    }
}

// ---------------------------------------------------------------------------------------

TXrReplRecord TEventParser::Parse(const QString &, TXrLineReader &)
{
    return TXrReplRecord{};
}

void TEventParser::FormatDateTime(TXrReplRecord &ARecordData)
{
    TXrReplViews views;
    for (std::size_t i = 0; i < views.size(); ++i)
        views[i] = ARecordData[i];
    TFormatTexts texts;
    const bool duration = !views[rpDuration].isEmpty();
    const bool date = FormatDateTimeViews(views, texts);
    if (duration)
        ARecordData[rpDuration] = views[rpDuration].toString();
    if (date) {
        ARecordData[rpDate] = views[rpDate].toString();
        ARecordData[rpTime] = views[rpTime].toString();
    }
}

const TXrParamTokens TSingleActionParser::ParamTokens = {
    QStringView(),                  // rpOriginalRecord
    QStringView(),                  // rpRecord
    u"№ действия",                  // rpActionNumber
    u"Действие",                    // rpActionType
    u"XRecID записи",               // rpXRecID
    u"Объект",                      // rpObjectType
    u"Вид справочника",             // rpObjectRefType
    u"Время",                       // rpDuration
    u"Количество принятых записей", // rpRecordCount
    u"Текущие дата и время",        // rpDate
    u"Текущие дата и время",        // rpTime
    u"КОНФЛИКТ",                    // rpError
    QStringView(),                  // rpBulk
};

TXrReplRecord TSingleActionParser::Parse(const QString &AFirstLine, TXrLineReader &)
{
    // Most events of a log are of this kind: their elements are views into the line and into
    // texts of the thread's own, and become the record's strings in one piece at the end.
    const QStringView line = AFirstLine;
    const qsizetype colon = IndexOf(line, u": ");
    const QStringView kind = colon < 0 ? line : line.first(colon);
    const QStringView params = colon < 0 ? QStringView() : line.sliced(colon + 2);

    // The scratch texts live on the stack (a usual line needs no allocation), not in
    // thread_local objects: MinGW-w64's emulated TLS releases a thread's block before the
    // destructors of its thread_local objects run, and a QString destroyed there corrupts
    // the heap.
    QVarLengthArray<char16_t, 512> entries(params.size());
    if (!params.isEmpty())
        std::memcpy(entries.data(), params.utf16(), std::size_t(params.size()) * sizeof(char16_t));
    qsizetype size = ReplaceInPlace(entries.data(), entries.size(), u"  ", u" ");
    size = ReplaceInPlace(entries.data(), size, u": ", u"=");
    TXrParamCollector collector(ParamTokens);
    ForEachPiece(QStringView(entries.data(), size), u", ", [&collector](QStringView AEntry) { collector.AddView(AEntry); });
    TXrReplViews views;
    collector.FillViews(views);

    views[rpRecord] = TrimBlanks(kind);
    views[rpOriginalRecord] = line;
    if (views[rpRecordCount].isEmpty()) {
        views[rpBulk] = u"Одиночный";
        views[rpRecordCount] = u"1";
    } else {
        views[rpBulk] = u"Массовый";
    }
    TFormatTexts texts;
    FormatDateTimeViews(views, texts);
    return MakeReplRecord(views);
}

TXrReplRecord TEmptyEventParser::Parse(const QString &AFirstLine, TXrLineReader &AReader)
{
    TXrReplRecord record = TEventParser::Parse(AFirstLine, AReader);
    record[rpOriginalRecord] = AFirstLine;
    return record;
}

const TXrParamTokens TBeginEventParser::ParamTokens = {
    QStringView(), QStringView(), QStringView(), QStringView(), QStringView(), QStringView(), QStringView(),
    QStringView(), QStringView(),
    u"Начало процесса", // rpDate
    u"Начало процесса", // rpTime
    QStringView(), QStringView(),
};

QString TBeginEventParser::SessionType()
{
    std::lock_guard guard(SessionTypeMutex);
    // A copy of its own: no text is shared between the readers of two files, so a reader
    // releasing its record's strings never meets another reader replacing the value (Qt's
    // own reference counting is invisible to the thread sanitizer).
    return QString(SessionTypeValue.constData(), SessionTypeValue.size());
}

void TBeginEventParser::SetSessionType(const QString &AValue)
{
    // Copied in and out (see SessionType()): the value never shares its text with a record.
    QString copy(AValue.constData(), AValue.size());
    std::lock_guard guard(SessionTypeMutex);
    SessionTypeValue.swap(copy);
}

TXrReplRecord TBeginEventParser::Parse(const QString &AFirstLine, TXrLineReader &AReader)
{
    TXrReplRecord record = TEventParser::Parse(AFirstLine, AReader);
    QString text = AFirstLine;
    const QString direction = AReader.ReadLine();
    text += CRLF;
    text += direction;

    const qsizetype blank = direction.indexOf(u' ');
    const QString sessionType = blank < 0 ? QString() : direction.first(blank);
    SetSessionType(sessionType);
    const int further = sessionType == u"Передача" ? 7 : 10;

    TXrParamCollector collector(ParamTokens);
    collector.Add(ColonsToEquals(AFirstLine));
    for (int i = 0; i < further; ++i) {
        // Past the end of the input the reader gives empty lines, and they are kept.
        const QString line = AReader.ReadLine();
        text += CRLF;
        text += line;
        collector.Add(ColonsToEquals(line));
    }
    collector.FillRecord(record);

    record[rpOriginalRecord] = std::move(text);
    record[rpActionType] = u"НАЧАЛО"_s;
    record[rpRecord] = sessionType;
    FormatDateTime(record);
    return record;
}

TXrReplRecord TBITSEventParser::Parse(const QString &AFirstLine, TXrLineReader &AReader)
{
    TXrReplRecord record = TEventParser::Parse(AFirstLine, AReader);
    QString text = AFirstLine;
    for (int i = 0; i < 2; ++i) {
        text += CRLF;
        text += AReader.ReadLine();
    }
    record[rpOriginalRecord] = std::move(text);
    record[rpRecord] = u"BITS"_s;
    return record;
}

TXrReplRecord TIterationEventParser::Parse(const QString &AFirstLine, TXrLineReader &AReader)
{
    TXrReplRecord record = TEventParser::Parse(AFirstLine, AReader);
    QString text = AFirstLine;
    while (!AReader.EndOfStream()) {
        const QString line = AReader.ReadLine();
        text += CRLF;
        text += line;
        if (line.isEmpty())
            break;
    }
    record[rpOriginalRecord] = std::move(text);

    // Entry 0 is "name=action", entry 1 "name=date and time".
    const QString entries = ColonsToEquals(AFirstLine);
    QStringView entry0;
    QStringView entry1;
    int index = 0;
    ForEachPiece(entries, u". ", [&](QStringView AEntry) {
        if (index == 0)
            entry0 = AEntry;
        else if (index == 1)
            entry1 = AEntry;
        ++index;
    });
    record[rpActionType] = TXrParamCollector::Value(entry0).toString();
    record[rpDate] = TXrParamCollector::Value(entry1).toString();

    const QStringView name = TXrParamCollector::Name(entry0);
    const qsizetype sign = name.indexOf(u'№');
    if (sign >= 0) {
        record[rpRecord] = TrimBlanks(name.first(sign)).toString();
        record[rpActionNumber] = TrimBlanks(name.sliced(sign > 0 ? sign - 1 : 0)).toString();
    } else {
        record[rpRecord] = name.toString();
    }
    FormatDateTime(record);
    return record;
}

const TXrParamTokens TConflictEventParser::ParamTokens = {
    QStringView(),     // rpOriginalRecord
    QStringView(),     // rpRecord
    u"№ действия",     // rpActionNumber
    u"Действие",       // rpActionType
    u"ИД",             // rpXRecID
    u"Вид объекта",    // rpObjectType
    u"Вид справочника", // rpObjectRefType
    u"Время",          // rpDuration
    QStringView(),     // rpRecordCount
    QStringView(),     // rpDate
    QStringView(),     // rpTime
    u"КОНФЛИКТ",       // rpError
    QStringView(),     // rpBulk
};

TXrReplRecord TConflictEventParser::Parse(const QString &AFirstLine, TXrLineReader &AReader)
{
    TXrReplRecord record = TEventParser::Parse(AFirstLine, AReader);
    QString text = AFirstLine;
    TXrParamCollector collector(ParamTokens);
    collector.Add(ColonsToEquals(AFirstLine));
    while (!AReader.EndOfStream()) {
        const QString line = AReader.ReadLine();
        text += CRLF;
        text += line;
        const QString entry = ColonsToEquals(line);
        collector.Add(entry);
        if (TXrParamCollector::Name(entry) == u"ВЫБРАНО")
            break;
    }
    collector.FillRecord(record);

    record[rpRecord] = u"КОНФЛИКТ"_s;
    record[rpOriginalRecord] = std::move(text);
    if (record[rpRecordCount].isEmpty())
        record[rpRecordCount] = u"1"_s;
    record[rpBulk] = u"Одиночный"_s;
    // Conflicts that differ only in the record they concern get equal descriptions.
    const QString &id = record[rpXRecID];
    if (!id.isEmpty()) {
        const qsizetype at = record[rpError].indexOf(id);
        if (at >= 0)
            record[rpError].replace(at, id.size(), u"XRecID"_s);
    }
    FormatDateTime(record);
    return record;
}

const TXrParamTokens TEndEventParser::ParamTokens = {
    QStringView(), QStringView(), QStringView(), QStringView(), QStringView(), QStringView(), QStringView(),
    QStringView(), QStringView(),
    u"Окончание процесса", // rpDate
    u"Окончание процесса", // rpTime
    QStringView(), QStringView(),
};

TXrReplRecord TEndEventParser::Parse(const QString &AFirstLine, TXrLineReader &AReader)
{
    TXrReplRecord record = TEventParser::Parse(AFirstLine, AReader);
    QString text = AFirstLine;
    TXrParamCollector collector(ParamTokens);
    collector.Add(ColonsToEquals(AFirstLine));
    while (!AReader.EndOfStream()) {
        const QString line = AReader.ReadLine();
        text += CRLF;
        text += line;
        collector.Add(ColonsToEquals(line));
    }
    collector.FillRecord(record);

    record[rpOriginalRecord] = std::move(text);
    record[rpActionType] = u"КОНЕЦ"_s;
    record[rpRecord] = TBeginEventParser::SessionType();
    FormatDateTime(record);
    return record;
}

// ---------------------------------------------------------------------------------------

const std::array<TEventParserInfo, 12> EventParserInfos = {{
    {u"ПРИНЯТО: ", &TSingleActionParser::Parse},
    {u"ПЕРЕДАНО: ", &TSingleActionParser::Parse},
    {u"ПРИНЯТО В БУФЕР ИСПРАВЛЕНИЙ: ", &TSingleActionParser::Parse},
    {u"ДЕЙСТВИЕ: ", &TSingleActionParser::Parse},
    {u"ПРОСТОЙ: ", &TSingleActionParser::Parse},
    {u"Массовый прием данных: ", &TIterationEventParser::Parse},
    {u"ИТЕРАЦИЯ № ", &TIterationEventParser::Parse},
    {u"КОНФЛИКТ: ", &TConflictEventParser::Parse},
    {u"ИД сеанса обмена: ", &TBeginEventParser::Parse},
    {u"Количество действий для обработки: ", &TEndEventParser::Parse},
    {u"Версия электронного документа (", &TBITSEventParser::Parse},
    {QStringView(), &TEmptyEventParser::Parse},
}};

TXrReplRecord TXrReplLogParser::GetNewRecord(TXrLineReader &AReader)
{
    QString line;
    do {
        line = AReader.ReadLine();
    } while (line.isEmpty() && !AReader.EndOfStream());
    for (const TEventParserInfo &info : EventParserInfos) {
        if (info.Token.isEmpty() || line.startsWith(info.Token)) {
            TXrReplRecord record = info.ParserClass(line, AReader);
            PackReplRecord(record);
            return record;
        }
    }
    return TEmptyEventParser::Parse(line, AReader);
}
