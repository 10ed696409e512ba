/*
 * Qt tests for the application log model, run with a Windows-1251 page. They check the column
 * table, splitting a line into its 16 text columns, and splitting the message field into message,
 * stack and additional information. In that split, the dispatcher SplitMessage is compared against
 * the PCRE2 and substring-search splits. The store tests cover appends, inserts at the top,
 * bookmarks, edits, clearing and JSON export. The loader tests write varied log files and load
 * them with different worker counts and block sizes. They then compare the store, newest first,
 * with the written lines.
 */
#include "XrAppLogColumns.h"
#include "XrAppLogJson.h"
#include "XrAppLogLoader.h"
#include "XrAppLogRecord.h"
#include "XrAppLogStore.h"
#include "XrCodePage.h"
#include "XrReaderThread.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <map>

using namespace Qt::StringLiterals;

namespace {

// One shared page object is used both to encode expected texts and as the store's code page, so
// test bytes and decoded columns agree.
const TXrCodePage &Cp1251Page() { return TXrCodePage::Windows1251(); }

QByteArray Cp1251(QStringView AText) { return Cp1251Page().Encode(AText); }

// A column value as the tests compare it: null and the empty string stay apart.
QString Show(const QString &AText)
{
    // A null value shows unquoted and an empty one shows as two quotes, so a QCOMPARE failure
    // tells them apart.
    return AText.isNull() ? u"null"_s : u'"' + AText + u'"';
}

// The 16 text columns of record AIndex, from Date to ExceptionShowed.
QStringList TextColumns(const TXrAppLogStore &AStore, qsizetype AIndex)
{
    QStringList out;
    // The range skips the bookmark and original-record columns. Of the 18 columns checked by
    // columnsInGridOrder, this leaves 16.
    for (int column = FirstFieldColumn; column < AppLogColumnCount; ++column)
        out.append(Show(AStore.Text(AIndex, column)));
    return out;
}

// The expected 16 text columns: the listed ones hold their text, all others have no value.
QStringList Columns(std::initializer_list<std::pair<TAppLogColumn, QString>> AValues)
{
    // Values are keyed by column index, so the order of the initializer list does not matter. A
    // repeated column keeps its last text.
    std::map<int, QString> values;
    for (const auto &[column, text] : AValues)
        values[column] = text;
    QStringList out;
    for (int column = FirstFieldColumn; column < AppLogColumnCount; ++column) {
        const auto it = values.find(column);
        out.append(Show(it == values.end() ? QString() : it->second));
    }
    return out;
}

// A line whose fields 0-6 and 8-13 are short fixed texts and whose field 7 is AMessage.
QByteArray MessageLine(const QByteArray &AMessage)
{
    // Thirteen TABs make fourteen fields, with AMessage as field 7.
    return "d\tt\tth\tdc\tu\ti\tE\t" + AMessage + "\tmod\t1.0\thz\tC#c\tD\\u\tFalse";
}

QStringList MessageColumns(const QString &AMessage, const QString &AStack, const QString &AInfo)
{
    return Columns({{DateColumn, u"d"_s},
                    {TimeColumn, u"t"_s},
                    {TIDColumn, u"th"_s},
                    {DevCodeColumn, u"dc"_s},
                    {UserColumn, u"u"_s},
                    {InfoColumn, u"i"_s},
                    {ExceptionColumn, u"E"_s},
                    {MessageColumn, AMessage},
                    {StackColumn, AStack},
                    {AdditionalInfoColumn, AInfo},
                    {ModuleColumn, u"mod"_s},
                    {VersionColumn, u"1.0"_s},
                    {HZColumn, u"hz"_s},
                    {CompIdColumn, u"C#c"_s},
                    {LocalUserColumn, u"D\\u"_s},
                    {ExceptionShowed, u"False"_s}});
}

QString Hex(QByteArrayView ABytes) { return QString::fromLatin1(ABytes.toByteArray().toHex(' ')); }

QString ShowSplit(const TXrMessageSplit &ASplit)
{
    // The output looks like "highest 2: [0,1) [5,9)", which is readable in failure messages.
    QString out = u"highest %1:"_s.arg(ASplit.HighestGroup);
    for (const TXrFieldSpan &group : ASplit.Groups)
        out += u" [%1,%2)"_s.arg(group.Start).arg(group.End);
    return out;
}

// A log of ALines lines of varied shape (empty lines, long lines, lone CR and LF inside a
// line, fields beyond the fourteenth, a message with stack and additional information),
// written to APath; returns the lines in file order, the last one without its CR LF.
QList<QByteArray> WriteVariedLog(const QString &APath, int ALines, quint32 ASeed)
{
    QRandomGenerator random(ASeed);
    QList<QByteArray> lines;
    QByteArray file;
    for (int i = 0; i < ALines; ++i) {
        QByteArray line;
        // Shape is drawn from 0 to 63. Shape 0 gives a line of up to 69999 'x' bytes. Shapes 8 to
        // 15 give a line with a lone CR and a lone LF. Shapes 16 and up give a record with sixteen
        // fields, a stack, additional information and a non-ASCII byte.
        const quint32 shape = random.bounded(64);
        // Shapes 1 to 7 leave the line empty: it makes no record.
        if (shape == 0)
            line = QByteArray(int(random.bounded(70000)), 'x') + "\tlong " + QByteArray::number(i);
        else if (shape >= 8 && shape < 16)
            line = "lone\rcr\tand\nlf " + QByteArray::number(i);
        else if (shape >= 16)
            line = "13.10.2012\t09:00:" + QByteArray::number(i) + "\tMain(1)\tD\tuser\t\tE\tmessage "
                   + QByteArray::number(i)
                   + " <- Unit.Proc <- ADDITIONAL INFO: \xc6\tmod\t7.1\t\tc#k\tDOM\\u\tFalse\textra\tmore";
        lines.append(line);
        file += line;
        // No CR LF follows the last line, so the file ends without a line break.
        if (i + 1 < ALines)
            file += "\r\n";
    }
    QFile out(APath);
    // qFatal ends the whole test run, since no test can proceed without its file.
    if (!out.open(QIODevice::WriteOnly) || out.write(file) != file.size())
        qFatal("cannot write %s", qPrintable(APath));
    return lines;
}

// Loads APath with the loader configured by AConfigure and returns the store's lines in
// data-index order; checks that the runs of appended records follow each other and that
// every record is in the store when the load reports its end.
QList<QByteArray> LoadLines(const QString &APath, const std::function<void(TXrAppLogLoader &)> &AConfigure,
                            TXrAppLogStore &AStore)
{
    TXrAppLogLoader loader(AStore);
    AConfigure(loader);
    // Each RecordsAppended run must start where the previous one ended, and the store must have
    // grown by exactly that run. This shows that records are only appended at the end.
    qsizetype expectedFirst = 0;
    bool runsFollow = true, complete = false;
    qsizetype countAtEnd = -1;
    QObject::connect(&loader, &TXrAppLogLoader::RecordsAppended, [&](qsizetype AFirst, qsizetype ACount) {
        runsFollow = runsFollow && AFirst == expectedFirst && ACount > 0 && AStore.Count() == AFirst + ACount;
        expectedFirst = AFirst + ACount;
    });
    QObject::connect(&loader, &TXrAppLogLoader::ScanComplete, [&] {
        complete = true;
        // The count is taken when ScanComplete arrives and compared with the final count after the
        // wait. This shows that no record arrives after the end is reported.
        countAtEnd = AStore.Count();
    });
    loader.Load(APath, false);
    // qWaitFor processes events while it waits, so the loader's queued signals are delivered.
    const bool finished = QTest::qWaitFor([&] { return complete; }, 60000);
    // QVERIFY and QCOMPARE return from their function on failure, which does not compile in a
    // function returning a list. Wrapped in a lambda returning void, a failure is recorded and the
    // lines are still returned.
    [&] {
        QVERIFY2(finished, "the load did not end");
        QVERIFY2(loader.ScanError().isEmpty(), qPrintable(loader.ScanError()));
        QVERIFY2(runsFollow, "appended runs must follow each other");
        QCOMPARE(countAtEnd, AStore.Count());
    }();
    QList<QByteArray> out;
    for (qsizetype i = 0; i < AStore.Count(); ++i)
        out.append(AStore.Line(i).toByteArray());
    return out;
}

// The records the tail reader and the store make of ALines: non-empty lines, newest first.
QList<QByteArray> NewestFirst(const QList<QByteArray> &ALines)
{
    // The lines are walked in reverse and empty ones are skipped. For example, lines "a", "", "b"
    // give "b", "a".
    QList<QByteArray> out;
    for (auto it = ALines.crbegin(); it != ALines.crend(); ++it)
        if (!it->isEmpty())
            out.append(*it);
    return out;
}

} // namespace

class TestAppLog : public QObject
{
    Q_OBJECT

private slots:
    void columnsInGridOrder();
    void logInfosMapFieldsToColumns();

    void lineSplitsIntoColumns_data();
    void lineSplitsIntoColumns();
    void lineEndCharactersInMessageField_data();
    void lineEndCharactersInMessageField();
    void nextLineCharacterOfOtherCodePagesTakesPcrePath();
    void fastSplitEqualsPcreOnAllShortTokenStrings();
    void fastSplitEqualsPcreOnRandomFields();

    void appendKeepsArrivalOrder();
    void insertAtTopKeepsOlderRecords();
    void insertBeyondCountGoesToTheEnd();
    void longLinesRoundTrip_data();
    void longLinesRoundTrip();
    void recordsSpanningSeveralChunksRoundTrip();
    void emptyAndNullValuesStayApart();
    void bookmarksFollowTheirRecord();
    void onlyEditableColumnsCanBeEdited();
    void editsFollowTheirRecordAndLeaveTheLineAlone();
    void clearDropsRecordsBookmarksAndEdits();
    void jsonEscapesAndKeepsNull();

    void loaderBuildsRecordsInLineOrder_data();
    void loaderBuildsRecordsInLineOrder();
    void loaderHeldTakesNothingThenEverything();
    void loaderStoppedMidLoadLeavesNextLoadIntact();
};

void TestAppLog::columnsInGridOrder()
{
    const QStringList names = {
        u"BookmarkColumn"_s,  u"OriginalRecordColumn"_s, u"DateColumn"_s,          u"TimeColumn"_s,
        u"TIDColumn"_s,       u"DevCodeColumn"_s,        u"UserColumn"_s,          u"InfoColumn"_s,
        u"ExceptionColumn"_s, u"MessageColumn"_s,        u"StackColumn"_s,         u"AdditionalInfoColumn"_s,
        u"ModuleColumn"_s,    u"VersionColumn"_s,        u"HZColumn"_s,            u"CompIdColumn"_s,
        u"LocalUserColumn"_s, u"ExceptionShowed"_s};
    const QStringList captions = {
        u""_s,           u"Оригинальная запись"_s,       u"Дата"_s,   u"Время"_s,   u"ThreadID"_s,
        u"DevCode"_s,    u"Пользователь"_s,              u"Информация"_s, u"Исключение"_s, u"Сообщение"_s,
        u"Стек вызовов"_s, u"Дополнительная информация"_s, u"Модуль"_s, u"Версия"_s, u"ХЗ"_s,
        u"CompId"_s,     u"Локальный пользователь"_s,    u"Показано?"_s};
    // Eighteen columns, whose names and captions above are listed by column index in grid order.
    QCOMPARE(int(AppLogColumnCount), 18);
    QStringList editable;
    for (int column = 0; column < AppLogColumnCount; ++column) {
        const TAppLogColumnInfo &info = AppLogColumnInfo(column);
        QCOMPARE(QString::fromUtf16(info.Name), names[column]);
        QCOMPARE(QString::fromUtf16(info.Caption), captions[column]);
        if (info.Editable)
            editable.append(QString::fromUtf16(info.Name));
    }
    // Exactly these four columns are editable, in this order; onlyEditableColumnsCanBeEdited
    // expects the same list from SetText.
    QCOMPARE(editable, QStringList({u"DevCodeColumn"_s, u"InfoColumn"_s, u"LocalUserColumn"_s, u"ExceptionShowed"_s}));
    // Hidden columns: the bookmark, the original line, the stack and the additional information.
    for (int column : {BookmarkColumn, OriginalRecordColumn, StackColumn, AdditionalInfoColumn})
        QVERIFY(!AppLogColumnInfo(column).Visible);
    QVERIFY(!AppLogColumnInfo(BookmarkColumn).Customizable);
    QVERIFY(!AppLogColumnInfo(OriginalRecordColumn).Customizable);
    QVERIFY(!AppLogColumnInfo(StackColumn).Customizable);
    // The additional information column is hidden but customizable, unlike the other three hidden
    // columns.
    QVERIFY(AppLogColumnInfo(AdditionalInfoColumn).Customizable);
}

void TestAppLog::logInfosMapFieldsToColumns()
{
    const TLogInfos &infos = LogInfos();
    // The array is indexed by field number. Its entry at the message field is never read, because
    // that field takes the three-column branch.
    const TAppLogColumn single[] = {DateColumn,   TimeColumn,    TIDColumn, DevCodeColumn, UserColumn,
                                    InfoColumn,   ExceptionColumn, MessageColumn, ModuleColumn, VersionColumn,
                                    HZColumn,     CompIdColumn,  LocalUserColumn, ExceptionShowed};
    for (int field = 0; field < LogFieldCount; ++field) {
        const TLogInfo &info = infos[std::size_t(field)];
        if (field == MessageFieldIndex) {
            QCOMPARE(info.Regexp, u"\\A(.*?)?( <- .*?)?( <- ADDITIONAL INFO.*?)?\\Z"_s);
            QCOMPARE(info.MatchToColumnIndexes,
                     (std::vector<TAppLogColumn>{MessageColumn, StackColumn, AdditionalInfoColumn}));
        } else {
            QVERIFY(info.Regexp.isEmpty());
            QCOMPARE(info.MatchToColumnIndexes, std::vector<TAppLogColumn>{single[field]});
        }
    }
}

void TestAppLog::lineSplitsIntoColumns_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QStringList>("columns");

    // The message field carries two frames and additional information. Cp1251 encodes the whole
    // line to the page's bytes.
    const QString message = u"Ошибка разбора <- XrXml.TXrXmlReader.Parse (120) <- Forms.TApplication.Run"
                            u" <- ADDITIONAL INFO: Node=\"Строка\""_s;
    QTest::newRow("fourteen fields with stack and additional information")
        << Cp1251(u"10.10.2012\t08:00:27.418\tMain(5100)\t0\tИванов И.И.\tтекст\tEDOMParseError\t"_s + message
                  + u"\txrwren.exe\t7.10.2.1007\tHZ\tTXrDocumentForm#form\tCORP\\ivanov\tTrue"_s)
        << Columns({{DateColumn, u"10.10.2012"_s},
                    {TimeColumn, u"08:00:27.418"_s},
                    {TIDColumn, u"Main(5100)"_s},
                    {DevCodeColumn, u"0"_s},
                    {UserColumn, u"Иванов И.И."_s},
                    {InfoColumn, u"текст"_s},
                    {ExceptionColumn, u"EDOMParseError"_s},
                    {MessageColumn, u"Ошибка разбора"_s},
                    {StackColumn, u"<- XrXml.TXrXmlReader.Parse (120) <- Forms.TApplication.Run"_s},
                    {AdditionalInfoColumn, u"<- ADDITIONAL INFO: Node=\"Строка\""_s},
                    {ModuleColumn, u"xrwren.exe"_s},
                    {VersionColumn, u"7.10.2.1007"_s},
                    {HZColumn, u"HZ"_s},
                    {CompIdColumn, u"TXrDocumentForm#form"_s},
                    {LocalUserColumn, u"CORP\\ivanov"_s},
                    {ExceptionShowed, u"True"_s}});

    QTest::newRow("empty field between two")
        << QByteArray("a\t\tb") << Columns({{DateColumn, u"a"_s}, {TimeColumn, u""_s}, {TIDColumn, u"b"_s}});
    QTest::newRow("spaces around a field") << QByteArray(" x \t  y\t z")
                                           << Columns({{DateColumn, u"x"_s}, {TimeColumn, u"y"_s}, {TIDColumn, u"z"_s}});
    // Bytes below 0x20, including VT and FF, are trimmed from both ends of a field. DEL, the 0xA0
    // byte and 0x98 are kept as decoded characters.
    QTest::newRow("control characters are trimmed, DEL and NBSP are not")
        << QByteArray("\x01\x1f x\x0b\x0c\t\x7f\t\xa0y\xa0\t\x98")
        << Columns({{DateColumn, u"x"_s}, {TimeColumn, u"\x7f"_s}, {TIDColumn, u"\u00a0y\u00a0"_s},
                    {DevCodeColumn, u"\u0098"_s}});
    // A line of blanks still makes one field, which is empty rather than null.
    QTest::newRow("field of blanks only is empty") << QByteArray("   ") << Columns({{DateColumn, u""_s}});

    QByteArray twenty;
    for (int i = 0; i < 20; ++i)
        twenty += (i ? "\tf" : "f") + QByteArray::number(i);
    // Fields 14 to 19 are dropped.
    QTest::newRow("twenty fields keep the first fourteen")
        << twenty
        << Columns({{DateColumn, u"f0"_s},        {TimeColumn, u"f1"_s},      {TIDColumn, u"f2"_s},
                    {DevCodeColumn, u"f3"_s},     {UserColumn, u"f4"_s},      {InfoColumn, u"f5"_s},
                    {ExceptionColumn, u"f6"_s},   {MessageColumn, u"f7"_s},   {ModuleColumn, u"f8"_s},
                    {VersionColumn, u"f9"_s},     {HZColumn, u"f10"_s},       {CompIdColumn, u"f11"_s},
                    {LocalUserColumn, u"f12"_s},  {ExceptionShowed, u"f13"_s}});
    // Only field 7 is split on frames, so a line without TAB keeps its "<-" text in Date.
    QTest::newRow("no TAB: everything in Date") << QByteArray("no tab <- even with a frame")
                                                << Columns({{DateColumn, u"no tab <- even with a frame"_s}});
    QTest::newRow("lone CR and lone LF separate fields")
        << QByteArray("a\rb\nc\td") << Columns({{DateColumn, u"a"_s}, {TimeColumn, u"b"_s}, {TIDColumn, u"c"_s},
                                               {DevCodeColumn, u"d"_s}});
    // TAB becomes CR LF first: a CR before it or an LF after it ends one more, empty, field.
    QTest::newRow("CR before TAB and LF after TAB")
        << QByteArray("a\r\tb\t\nc")
        << Columns({{DateColumn, u"a"_s}, {TimeColumn, u""_s}, {TIDColumn, u"b"_s}, {DevCodeColumn, u""_s},
                    {UserColumn, u"c"_s}});
    // CR LF counts as one break, not two. A lone CR or LF each split once, as the previous row
    // shows.
    QTest::newRow("CR LF inside a line is one break") << QByteArray("a\r\nb")
                                                      << Columns({{DateColumn, u"a"_s}, {TimeColumn, u"b"_s}});
    // Together with the next rows, this shows that one trailing separator ends the last field
    // without opening a new one. A second trailing separator does open a new, empty field.
    QTest::newRow("final TAB adds no field") << QByteArray("a\tb\t")
                                             << Columns({{DateColumn, u"a"_s}, {TimeColumn, u"b"_s}});
    QTest::newRow("two final TABs add one empty field")
        << QByteArray("a\t\t") << Columns({{DateColumn, u"a"_s}, {TimeColumn, u""_s}});
    QTest::newRow("final lone CR adds no field") << QByteArray("abc\r") << Columns({{DateColumn, u"abc"_s}});
    QTest::newRow("a TAB alone is one empty field") << QByteArray("\t") << Columns({{DateColumn, u""_s}});
    // The explicit length is needed because the literal holds a NUL, which would otherwise end the
    // QByteArray early.
    QTest::newRow("NUL ends the text") << QByteArray("a\tb\0c\td", 7)
                                       << Columns({{DateColumn, u"a"_s}, {TimeColumn, u"b"_s}});
    QTest::newRow("NUL first: no field at all") << QByteArray("\0a\tb", 4) << Columns({});
    // Unlike "a\t\t", the field after the TAB is cut off by the NUL, so Time is null, not empty.
    QTest::newRow("NUL right after a TAB") << QByteArray("a\t\0b", 4) << Columns({{DateColumn, u"a"_s}});

    QTest::newRow("message alone") << MessageLine("M") << MessageColumns(u"M"_s, {}, {});
    QTest::newRow("message and two frames")
        << MessageLine("M <- F1 <- F2") << MessageColumns(u"M"_s, u"<- F1 <- F2"_s, {});
    QTest::newRow("message, frame and additional information")
        << MessageLine("M <- F1 <- ADDITIONAL INFO X")
        << MessageColumns(u"M"_s, u"<- F1"_s, u"<- ADDITIONAL INFO X"_s);
    // Additional information right after the message is taken by the stack group.
    QTest::newRow("additional information without a frame lands in Stack")
        << MessageLine("M <- ADDITIONAL INFO X") << MessageColumns(u"M"_s, u"<- ADDITIONAL INFO X"_s, {});
    QTest::newRow("field beginning with the frame delimiter")
        << MessageLine(" <- F1 <- F2") << MessageColumns(u""_s, u"<- F1 <- F2"_s, {});
    QTest::newRow("empty message field") << MessageLine("") << MessageColumns(u""_s, {}, {});
    QTest::newRow("blanks around message and frame")
        << MessageLine("  M  <- F1 ") << MessageColumns(u"M"_s, u"<- F1"_s, {});
    QTest::newRow("delimiter without its leading blank is text")
        << MessageLine("M<- F1 <-F2") << MessageColumns(u"M<- F1 <-F2"_s, {}, {});
    QTest::newRow("second additional information stays in the first")
        << MessageLine("M <- F <- ADDITIONAL INFO a <- ADDITIONAL INFO b")
        << MessageColumns(u"M"_s, u"<- F"_s, u"<- ADDITIONAL INFO a <- ADDITIONAL INFO b"_s);
    // When two markers follow the message, the first goes to Stack and the second starts
    // AdditionalInfo.
    QTest::newRow("additional information right after the message and after a frame")
        << MessageLine("M <- ADDITIONAL INFO a <- ADDITIONAL INFO b")
        << MessageColumns(u"M"_s, u"<- ADDITIONAL INFO a"_s, u"<- ADDITIONAL INFO b"_s);
    // In Windows-1251 the byte 0x85 is the ellipsis, not a line end.
    QTest::newRow("ellipsis byte is ordinary text")
        << MessageLine("M\x85 <- F\x85") << MessageColumns(u"M\u2026"_s, u"<- F\u2026"_s, {});
    QTest::newRow("message field as the last field")
        << QByteArray("d\tt\tth\tdc\tu\ti\tE\tM <- F")
        << Columns({{DateColumn, u"d"_s}, {TimeColumn, u"t"_s}, {TIDColumn, u"th"_s}, {DevCodeColumn, u"dc"_s},
                    {UserColumn, u"u"_s}, {InfoColumn, u"i"_s}, {ExceptionColumn, u"E"_s},
                    {MessageColumn, u"M"_s}, {StackColumn, u"<- F"_s}});
    // With only seven fields, the message field is absent, so Message, Stack and AdditionalInfo
    // are all null.
    QTest::newRow("seven fields: no message at all")
        << QByteArray("d\tt\tth\tdc\tu\ti\tE")
        << Columns({{DateColumn, u"d"_s}, {TimeColumn, u"t"_s}, {TIDColumn, u"th"_s}, {DevCodeColumn, u"dc"_s},
                    {UserColumn, u"u"_s}, {InfoColumn, u"i"_s}, {ExceptionColumn, u"E"_s}});
}

void TestAppLog::lineSplitsIntoColumns()
{
    QFETCH(QByteArray, line);
    QFETCH(QStringList, columns);

    TXrAppLogStore store(&Cp1251Page());
    store.Append(line);
    QCOMPARE(store.Count(), 1);
    QCOMPARE(TextColumns(store, 0), columns);
    QCOMPARE(store.Value(0, BookmarkColumn), QVariant(false));
    // The original-record column is the whole line decoded, and Line returns the stored bytes
    // unchanged.
    QCOMPARE(store.Text(0, OriginalRecordColumn), Cp1251Page().Decode(line));
    QCOMPARE(store.Line(0), QByteArrayView(line));
}

// VT and FF stay inside a field (only TAB, CR and LF split a line), but the newline
// convention ANY takes them for line ends: "." does not cross them and \Z may stand only
// before a final one. Such fields must go to PCRE2. When the pattern does not match at all,
// the whole field, trimmed, is the message.
void TestAppLog::lineEndCharactersInMessageField_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<int>("highestGroup"); // of the pattern; 0 = no match
    QTest::addColumn<QStringList>("columns");

    QTest::newRow("VT inside the message: no match")
        << QByteArray("M\x0bN <- F") << 0 << MessageColumns(u"M\x0bN <- F"_s, {}, {});
    QTest::newRow("VT before the first frame: no match")
        << QByteArray("M\x0b <- F") << 0 << MessageColumns(u"M\x0b <- F"_s, {}, {});
    QTest::newRow("VT inside the stack before additional information: no match")
        << QByteArray("M <- F\x0b <- ADDITIONAL INFO X") << 0
        << MessageColumns(u"M <- F\x0b <- ADDITIONAL INFO X"_s, {}, {});
    QTest::newRow("leading FF: no match, trimmed away")
        << QByteArray("\x0cM <- F") << 0 << MessageColumns(u"M <- F"_s, {}, {});
    QTest::newRow("final FF: matches before it") << QByteArray("M <- F\x0c") << 2
                                                 << MessageColumns(u"M"_s, u"<- F"_s, {});
    QTest::newRow("final VT after the message") << QByteArray("M\x0b") << 1 << MessageColumns(u"M"_s, {}, {});
    QTest::newRow("final VT after additional information")
        << QByteArray("M <- F <- ADDITIONAL INFO X\x0b") << 3
        << MessageColumns(u"M"_s, u"<- F"_s, u"<- ADDITIONAL INFO X"_s);
    QTest::newRow("FF in the middle of a long field")
        << QByteArray("A message of some length, then\x0c more text <- Unit.TClass.Method (10)") << 0
        << MessageColumns(u"A message of some length, then\x0c more text <- Unit.TClass.Method (10)"_s, {}, {});
    QTest::newRow("two final line ends: no match")
        << QByteArray("M <- F\x0b\x0c") << 0 << MessageColumns(u"M <- F"_s, {}, {});
}

void TestAppLog::lineEndCharactersInMessageField()
{
    QFETCH(QByteArray, field);
    QFETCH(int, highestGroup);
    QFETCH(QStringList, columns);

    // PCRE2 is the reference result. The dispatcher must reproduce it, and each row is built so
    // the substring search gives something else.
    const TXrMessageSplit pcre = SplitMessagePcre(field, Cp1251Page());
    QCOMPARE(pcre.HighestGroup, highestGroup);
    // The dispatcher takes the PCRE2 path: its result is PCRE2's, not the substring search's.
    QCOMPARE(ShowSplit(SplitMessage(field, Cp1251Page())), ShowSplit(pcre));
    QVERIFY2(!(SplitMessageFast(field) == pcre), qPrintable(ShowSplit(pcre)));

    TXrAppLogStore store(&Cp1251Page());
    // The same field is also checked through the store, as field 7 of a full line.
    store.Append(MessageLine(field));
    QCOMPARE(TextColumns(store, 0), columns);
}

// In code pages where a byte decodes to NEL (U+0085), as in ISO-8859-1, that byte is a line
// end for the pattern and must not go down the substring path.
void TestAppLog::nextLineCharacterOfOtherCodePagesTakesPcrePath()
{
    // The current page is switched only to get the ISO-8859-1 page object, then restored at once
    // so later tests keep the previous current page.
    const TXrCodePage &before = TXrCodePage::Current();
    if (!TXrCodePage::SetCurrent(u"iso-8859-1"_s))
        QSKIP("ISO-8859-1 is not available here");
    const TXrCodePage &latin1 = TXrCodePage::Current();
    QVERIFY(TXrCodePage::SetCurrent(before.Name()));
    QVERIFY(!latin1.NewlinesAreAscii());
    // In this page, 0x85 is a line end for the pattern; in Windows-1251 it is not.
    QVERIFY(latin1.IsAnyNewline(0x85));
    QVERIFY(!Cp1251Page().IsAnyNewline(0x85));

    const QByteArray field("M\x85N <- F");
    const TXrMessageSplit pcre = SplitMessagePcre(field, latin1);
    // The decoded NEL inside the message stops the pattern, so nothing matches.
    QCOMPARE(pcre.HighestGroup, 0);
    QCOMPARE(ShowSplit(SplitMessage(field, latin1)), ShowSplit(pcre));
    // The same bytes in Windows-1251 hold an ellipsis and split normally.
    QCOMPARE(ShowSplit(SplitMessage(field, Cp1251Page())), ShowSplit(SplitMessageFast(field)));
    QCOMPARE(SplitMessagePcre(field, Cp1251Page()).HighestGroup, 2);

    TXrAppLogStore store(&latin1);
    store.Append(MessageLine(field));
    // Since the pattern does not match, the whole decoded field becomes the message and Stack
    // stays null.
    QCOMPARE(store.Text(0, MessageColumn), u"M\u0085N <- F"_s);
    QVERIFY(store.Text(0, StackColumn).isNull());
}

namespace {

// Compares the dispatcher and, for a field without line ends, the substring search with
// PCRE2 on one field.
bool SameSplit(const QByteArray &AField, QString &AFailure, bool AHasLineEnds = false)
{
    const TXrMessageSplit pcre = SplitMessagePcre(AField, Cp1251Page());
    const TXrMessageSplit fast = SplitMessageFast(AField);
    const TXrMessageSplit chosen = SplitMessage(AField, Cp1251Page());
    // When the field holds line ends, the substring result need not equal PCRE2's, but the
    // dispatcher's result still must.
    if ((AHasLineEnds || fast == pcre) && chosen == pcre)
        return true;
    AFailure = u"field [%1]: pcre %2, fast %3, chosen %4"_s.arg(Hex(AField), ShowSplit(pcre), ShowSplit(fast),
                                                                 ShowSplit(chosen));
    return false;
}

} // namespace

// Every string of up to five tokens from a small alphabet that holds the delimiters, their
// pieces and near misses: this covers overlaps and adjacency exhaustively.
void TestAppLog::fastSplitEqualsPcreOnAllShortTokenStrings()
{
    // Seven tokens: the two delimiters, their fragments, and near misses that differ from a
    // delimiter by a blank or a letter.
    const QByteArray tokens[] = {" <- ", " <- ADDITIONAL INFO", " ", "<-", "x", " <- ADDITIONAL INF", "ADDITIONAL INFO"};
    constexpr int TokenCount = int(std::size(tokens));
    int checked = 0;
    for (int length = 0; length <= 5; ++length) {
        int combinations = 1;
        for (int i = 0; i < length; ++i)
            combinations *= TokenCount;
        for (int n = 0; n < combinations; ++n) {
            QByteArray field;
            // n is read as base-7 digits, one token per digit. For length 2, n = 10 gives
            // tokens[3] then tokens[1], that is "<-" followed by " <- ADDITIONAL INFO".
            for (int i = 0, rest = n; i < length; ++i, rest /= TokenCount)
                field += tokens[rest % TokenCount];
            QString failure;
            QVERIFY2(SameSplit(field, failure), qPrintable(failure));
            ++checked;
        }
    }
    // The sum of 7 to the powers 0 through 5 is 19608 fields.
    QCOMPARE(checked, 1 + 7 + 49 + 343 + 2401 + 16807);
}

// Random fields of realistic and hostile pieces, with every byte except the four that
// Windows-1251 decodes to line ends (0x0A-0x0D); fixed seed, so a failure repeats.
void TestAppLog::fastSplitEqualsPcreOnRandomFields()
{
    QRandomGenerator random(20121010);
    const QByteArray pieces[] = {" <- ", " <- ADDITIONAL INFO", " <- ADDITIONAL INFO: ", "<-", " <", "<- ",
                                 " ", "  ", "-", "ADDITIONAL INFO", "\x85", "\x98", "\xa0", "\t"};
    auto randomByte = [&](int AFrom, int ATo) { return char(AFrom + int(random.bounded(ATo - AFrom + 1))); };
    int checked = 0;
    for (int round = 0; round < 60000; ++round) {
        QByteArray field;
        // Each field has 0 to 15 parts, so empty fields are included.
        const int parts = int(random.bounded(16));
        for (int p = 0; p < parts; ++p) {
            // Cases 0 and 1 both take a piece, which doubles its weight against the other kinds.
            switch (random.bounded(6)) {
            case 0:
            case 1:
                field += pieces[random.bounded(int(std::size(pieces)))];
                break;
            case 2: // Cyrillic letters
                for (int i = int(random.bounded(1, 8)); i > 0; --i)
                    field += randomByte(0xC0, 0xFF);
                break;
            case 3: // printable ASCII
                for (int i = int(random.bounded(1, 8)); i > 0; --i)
                    field += randomByte(0x20, 0x7E);
                break;
            case 4: { // any byte but the line ends
                char c = randomByte(0x00, 0xFF);
                // Bytes 0x0A to 0x0D are drawn again, so line ends only enter through the VT or FF
                // inserted below.
                while (c >= 0x0A && c <= 0x0D)
                    c = randomByte(0x00, 0xFF);
                field += c;
                break;
            }
            default: // a realistic frame
                field += " <- Unit" + QByteArray::number(random.bounded(100)) + ".TClass.Method ("
                         + QByteArray::number(random.bounded(5000)) + ")";
            }
        }
        QString failure;
        QVERIFY2(SameSplit(field, failure), qPrintable(failure));
        // The same field with a VT or FF somewhere: the dispatcher must notice it wherever
        // it stands and hand the field to PCRE2.
        if (!field.isEmpty()) {
            // The insert position ranges from 0 to size, so the control byte can also land at
            // either end of the field.
            field.insert(random.bounded(field.size() + 1), random.bounded(2) ? '\x0b' : '\x0c');
            QVERIFY2(SameSplit(field, failure, true), qPrintable(failure));
        }
        ++checked;
    }
    QCOMPARE(checked, 60000);
}

void TestAppLog::appendKeepsArrivalOrder()
{
    TXrAppLogStore store(&Cp1251Page());
    // The tail reader delivers the newest line first; it becomes data index 0.
    for (const char *line : {"3\tnewest", "2\tmiddle", "1\toldest"})
        store.Append(QByteArrayView(line));
    QCOMPARE(store.Count(), 3);
    QCOMPARE(store.Text(0, DateColumn), u"3"_s);
    QCOMPARE(store.Text(1, DateColumn), u"2"_s);
    QCOMPARE(store.Text(2, DateColumn), u"1"_s);
}

void TestAppLog::insertAtTopKeepsOlderRecords()
{
    TXrAppLogStore store(&Cp1251Page());
    store.Append(QByteArrayView("old1"));
    store.Append(QByteArrayView("old2"));
    // The id is taken now and compared after the inserts, showing that it moves with its record.
    const TXrAppLogStore::RecordId old1 = store.Id(0);

    // A growth batch, newest first: each record goes one below the previous one.
    qsizetype last = -1;
    for (const char *line : {"g3", "g2", "g1"})
        store.Insert(++last, QByteArrayView(line));
    // The next batch starts at the top again.
    last = -1;
    for (const char *line : {"h2", "h1"})
        store.Insert(++last, QByteArrayView(line));

    QStringList dates;
    for (qsizetype i = 0; i < store.Count(); ++i)
        dates.append(store.Text(i, DateColumn));
    // Each batch sits above the previous one, and the original appends stay at the bottom in their
    // own order.
    QCOMPARE(dates, QStringList({u"h2"_s, u"h1"_s, u"g3"_s, u"g2"_s, u"g1"_s, u"old1"_s, u"old2"_s}));
    QCOMPARE(store.Id(5), old1);
    QCOMPARE(store.Text(5, OriginalRecordColumn), u"old1"_s);
}

void TestAppLog::insertBeyondCountGoesToTheEnd()
{
    TXrAppLogStore store(&Cp1251Page());
    // The index is past the count, so the record goes to the end; in an empty store that is index
    // 0.
    store.Insert(5, QByteArrayView("first"));
    QCOMPARE(store.Count(), 1);
    store.Append(QByteArrayView("second"));
    store.Insert(100, QByteArrayView("third"));
    QCOMPARE(store.Count(), 3);
    QCOMPARE(store.Text(0, DateColumn), u"first"_s);
    QCOMPARE(store.Text(1, DateColumn), u"second"_s);
    QCOMPARE(store.Text(2, DateColumn), u"third"_s);
}

// Field ranges are kept in 1, 2 or 4 bytes depending on the line's length; lines at and
// around each limit keep every column, including those that lie beyond the limit.
void TestAppLog::longLinesRoundTrip_data()
{
    QTest::addColumn<int>("length");
    for (int length : {254, 255, 256, 65534, 65535, 65536, 400000})
        QTest::addRow("%d bytes", length) << length;
}

void TestAppLog::longLinesRoundTrip()
{
    QFETCH(int, length);

    const QString message = u"Ошибка <- XrData.TXrQuery.Open (77) <- ADDITIONAL INFO: SQL=select"_s;
    QStringList fields = {u"10.10.2012"_s, u"08:00:27.418"_s, u"Main(5100)"_s, u"0"_s, u"Иванов И.И."_s,
                          u""_s, u"E"_s, message, u"xrwren.exe"_s, u"7.10.2.1007"_s, u""_s, u"T#c"_s,
                          u"CORP\\ivanov"_s, u"True"_s};
    // Every character here encodes to one byte in Windows-1251, so character counts equal byte
    // counts, as the size check below confirms.
    const qsizetype base = fields.join(u'\t').size();
    QVERIFY(base < length);
    // The information field takes up the rest, so message, module and the later columns lie
    // at the far end of the line.
    QString info(length - base, Qt::Uninitialized);
    for (qsizetype i = 0; i < info.size(); ++i)
        info[i] = i % 7 == 6 ? u' ' : QChar(u'а' + int(i % 32));
    info[0] = u'<';
    info[info.size() - 1] = u'>';
    fields[5] = info;
    const QByteArray line = Cp1251(fields.join(u'\t'));
    QCOMPARE(line.size(), qsizetype(length));

    TXrAppLogStore store(&Cp1251Page());
    // The long line sits between two short ones, so stored ranges of different widths follow each
    // other.
    store.Append(QByteArrayView("short\tbefore"));
    store.Append(line);
    store.Append(QByteArrayView("short\tafter"));

    QCOMPARE(store.Line(1), QByteArrayView(line));
    QCOMPARE(TextColumns(store, 1),
             Columns({{DateColumn, fields[0]},
                      {TimeColumn, fields[1]},
                      {TIDColumn, fields[2]},
                      {DevCodeColumn, fields[3]},
                      {UserColumn, fields[4]},
                      {InfoColumn, info},
                      {ExceptionColumn, fields[6]},
                      {MessageColumn, u"Ошибка"_s},
                      {StackColumn, u"<- XrData.TXrQuery.Open (77)"_s},
                      {AdditionalInfoColumn, u"<- ADDITIONAL INFO: SQL=select"_s},
                      {ModuleColumn, fields[8]},
                      {VersionColumn, fields[9]},
                      {HZColumn, u""_s},
                      {CompIdColumn, fields[11]},
                      {LocalUserColumn, fields[12]},
                      {ExceptionShowed, fields[13]}}));
    QCOMPARE(TextColumns(store, 0), Columns({{DateColumn, u"short"_s}, {TimeColumn, u"before"_s}}));
    QCOMPARE(TextColumns(store, 2), Columns({{DateColumn, u"short"_s}, {TimeColumn, u"after"_s}}));
}

// Generated logs carry information fields of a few hundred kilobytes; enough of them fill
// more than one arena chunk.
void TestAppLog::recordsSpanningSeveralChunksRoundTrip()
{
    constexpr int Records = 260;
    constexpr int InfoLength = 300000;
    TXrAppLogStore store(&Cp1251Page());
    auto makeInfo = [](int ANumber) {
        // The leading number and letter make each record's information distinct, so a record read
        // from the wrong chunk would be caught.
        return QByteArray::number(ANumber) + ':' + QByteArray(InfoLength, char('a' + ANumber % 26));
    };
    auto makeLine = [&](int ANumber) {
        return QByteArray::number(ANumber) + "\tt\tth\tdc\tu\t" + makeInfo(ANumber) + "\tE\tM <- F"
               + QByteArray::number(ANumber);
    };
    for (int i = 0; i < Records; ++i)
        store.Append(makeLine(i));
    // 260 records of 300000 bytes need more than 78,000,000 bytes, which should spread over
    // several chunks.
    QVERIFY(store.MemoryUsage() > std::size_t(Records) * InfoLength);
    QCOMPARE(store.Count(), qsizetype(Records));
    for (int i = 0; i < Records; ++i) {
        const QByteArray line = makeLine(i);
        QCOMPARE(store.Line(i), QByteArrayView(line));
        QCOMPARE(store.Text(i, DateColumn), QString::number(i));
        // RawValue gives the stored bytes undecoded, so the 300 KB field is compared byte for
        // byte.
        const std::optional<QByteArrayView> info = store.RawValue(i, InfoColumn);
        QVERIFY(info.has_value());
        QCOMPARE(*info, QByteArrayView(makeInfo(i)));
        QCOMPARE(store.Text(i, StackColumn), u"<- F"_s + QString::number(i));
    }
}

void TestAppLog::emptyAndNullValuesStayApart()
{
    TXrAppLogStore store(&Cp1251Page());
    // In this line, Time is present but empty and DevCode is absent.
    store.Append(QByteArrayView("a\t\tb"));

    QVERIFY(!store.Text(0, TimeColumn).isNull());
    QVERIFY(store.Text(0, TimeColumn).isEmpty());
    QVERIFY(store.Text(0, DevCodeColumn).isNull());

    const std::optional<QByteArrayView> time = store.RawValue(0, TimeColumn);
    QVERIFY(time.has_value());
    QVERIFY(time->isEmpty());
    QVERIFY(!store.RawValue(0, DevCodeColumn).has_value());

    QCOMPARE(store.Value(0, TimeColumn).metaType(), QMetaType::fromType<QString>());
    QVERIFY(!store.Value(0, DevCodeColumn).isValid());
    // In the JSON, the bookmark comes first, then the original line with its TABs escaped. An
    // empty field becomes "" and an absent one becomes null.
    QCOMPARE(AppLogRecordToJson(store, 0),
             QByteArray(R"([false,"a\t\tb","a","","b",null,null,null,null,null,null,null,null,null,null,null,null,null])"));
}

void TestAppLog::bookmarksFollowTheirRecord()
{
    TXrAppLogStore store(&Cp1251Page());
    store.Append(QByteArrayView("r0"));
    store.Append(QByteArrayView("r1"));
    QVERIFY(!store.Bookmarked(0));
    QVERIFY(!store.Bookmarked(1));

    store.SetBookmarked(1, true);
    QVERIFY(store.Bookmarked(1));
    QVERIFY(!store.Bookmarked(0));
    QCOMPARE(store.Value(1, BookmarkColumn), QVariant(true));

    // Inserting at the top moves r1 to index 2, and its bookmark moves with it.
    store.Insert(0, QByteArrayView("new"));
    QVERIFY(!store.Bookmarked(0));
    QVERIFY(!store.Bookmarked(1));
    QVERIFY(store.Bookmarked(2));
    QCOMPARE(store.Text(2, DateColumn), u"r1"_s);
    QVERIFY(AppLogRecordToJson(store, 2).startsWith("[true,"));

    store.SetBookmarked(2, false);
    QVERIFY(!store.Bookmarked(2));
    // The bookmark does not touch the record's values.
    QCOMPARE(store.Text(2, OriginalRecordColumn), u"r1"_s);
}

void TestAppLog::onlyEditableColumnsCanBeEdited()
{
    TXrAppLogStore store(&Cp1251Page());
    const QByteArray line = MessageLine("M <- F <- ADDITIONAL INFO X");
    store.Append(line);
    const QStringList before = TextColumns(store, 0);

    QList<int> edited;
    for (int column = 0; column < AppLogColumnCount; ++column) {
        // Every column is tried, including the bookmark and original-record columns. SetText
        // reports false for a column it refuses.
        if (store.SetText(0, column, u"правка"_s))
            edited.append(column);
    }
    QCOMPARE(edited, QList<int>({DevCodeColumn, InfoColumn, LocalUserColumn, ExceptionShowed}));

    QStringList expected = before;
    for (int column : edited)
        expected[column - FirstFieldColumn] = Show(u"правка"_s);
    QCOMPARE(TextColumns(store, 0), expected);
    QCOMPARE(store.Line(0), QByteArrayView(line));
    // fromLatin1 matches the decoded text here only because the line is plain ASCII.
    QCOMPARE(store.Text(0, OriginalRecordColumn), QString::fromLatin1(line));
    QVERIFY(!store.Bookmarked(0));
}

void TestAppLog::editsFollowTheirRecordAndLeaveTheLineAlone()
{
    TXrAppLogStore store(&Cp1251Page());
    store.Append(QByteArrayView("a\tb")); // InfoColumn has no value
    store.Append(QByteArrayView("c\td\tth\tdev"));

    QVERIFY(store.Text(0, InfoColumn).isNull());
    QVERIFY(store.SetText(0, InfoColumn, u"заметка"_s));
    // Setting a null string still stores a value, which reads back as empty, not null.
    QVERIFY(store.SetText(1, DevCodeColumn, QString()));
    QCOMPARE(store.Text(0, InfoColumn), u"заметка"_s);
    // Clearing a cell leaves an empty value, not a missing one.
    QVERIFY(!store.Text(1, DevCodeColumn).isNull());
    QVERIFY(store.Text(1, DevCodeColumn).isEmpty());

    // The new record supplies its own DevCode and Info, while the edits move with their records to
    // indices 1 and 2.
    store.Insert(0, QByteArrayView("e\tf\tg\th\ti\tj"));
    QCOMPARE(store.Text(0, InfoColumn), u"j"_s);
    QCOMPARE(store.Text(0, DevCodeColumn), u"h"_s);
    QCOMPARE(store.Text(1, InfoColumn), u"заметка"_s);
    QVERIFY(store.Text(2, DevCodeColumn).isEmpty() && !store.Text(2, DevCodeColumn).isNull());
    // The stored line and the raw value are not changed by an edit.
    QVERIFY(!store.RawValue(1, InfoColumn).has_value());
    QCOMPARE(*store.RawValue(2, DevCodeColumn), QByteArrayView("dev"));
    QCOMPARE(store.Text(2, OriginalRecordColumn), u"c\td\tth\tdev"_s);

    QVERIFY(store.SetText(1, InfoColumn, u"вторая"_s));
    QCOMPARE(store.Text(1, InfoColumn), u"вторая"_s);
}

void TestAppLog::clearDropsRecordsBookmarksAndEdits()
{
    TXrAppLogStore store(&Cp1251Page());
    store.Append(QByteArrayView("a\tb\tc\td"));
    store.Append(QByteArrayView("e"));
    store.SetBookmarked(0, true);
    QVERIFY(store.SetText(0, DevCodeColumn, u"x"_s));

    store.Clear();
    QCOMPARE(store.Count(), 0);

    // The same line appended at the reused index 0 shows that Clear left no bookmark or edit
    // behind.
    store.Append(QByteArrayView("a\tb\tc\td"));
    QCOMPARE(store.Count(), 1);
    QVERIFY(!store.Bookmarked(0));
    QCOMPARE(store.Text(0, DevCodeColumn), u"d"_s);
    QCOMPARE(TextColumns(store, 0), Columns({{DateColumn, u"a"_s}, {TimeColumn, u"b"_s}, {TIDColumn, u"c"_s},
                                             {DevCodeColumn, u"d"_s}}));
}

void TestAppLog::jsonEscapesAndKeepsNull()
{
    TXrAppLogStore store(&Cp1251Page());
    // Windows-1251 bytes: Ж, the undefined 0x98 and № in the second field.
    store.Append(QByteArrayView("\"q\" \\ \x01\x7f\t\xc6\x98\xb9\t\x1f"));
    QCOMPARE(AppLogRecordToJson(store, 0),
             QByteArray("[false,\"\\\"q\\\" \\\\ \\u0001\x7f\\t\xd0\x96\xc2\x98\xe2\x84\x96\\t\\u001f\","
                        "\"\\\"q\\\" \\\\ \\u0001\x7f\",\"\xd0\x96\xc2\x98\xe2\x84\x96\",\"\","
                        "null,null,null,null,null,null,null,null,null,null,null,null,null]"));
}

// Workers build blocks of lines at once and finish them in any order; the store must get the
// records exactly in the order of the lines, each column as a record built alone, whatever
// the number of workers, the size of the blocks and the time slices.
void TestAppLog::loaderBuildsRecordsInLineOrder_data()
{
    QTest::addColumn<int>("workers");
    QTest::addColumn<int>("blockBytes");
    QTest::addColumn<int>("sliceMs");
    QTest::addColumn<int>("lines");
    QTest::newRow("one worker, default blocks") << 1 << 0 << 0 << 3000;
    QTest::newRow("three workers, tiny blocks") << 3 << 64 << 0 << 3000;
    QTest::newRow("four workers, tiny blocks") << 4 << 64 << 0 << 20000;
    QTest::newRow("four workers, small blocks, sliced") << 4 << 4096 << 1 << 6000;
    // A file of a single line gives just one block, although two workers are configured.
    QTest::newRow("a single line") << 2 << 64 << 0 << 1;
}

void TestAppLog::loaderBuildsRecordsInLineOrder()
{
    QFETCH(int, workers);
    QFETCH(int, blockBytes);
    QFETCH(int, sliceMs);
    QFETCH(int, lines);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"app.log"_s);
    // The seed is derived from lines and workers, so each row writes a different file.
    const QList<QByteArray> written = WriteVariedLog(path, lines, quint32(lines + workers));

    TXrAppLogStore store(&Cp1251Page());
    const QList<QByteArray> loaded = LoadLines(path, [&](TXrAppLogLoader &ALoader) {
        ALoader.SetBuildThreads(workers);
        ALoader.SetBuildBlockBytes(std::size_t(blockBytes));
        ALoader.SetSliceMs(sliceMs);
    }, store);
    const QList<QByteArray> expected = NewestFirst(written);
    QCOMPARE(loaded.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i)
        QVERIFY2(loaded[i] == expected[i], qPrintable(u"record %1 differs"_s.arg(i)));

    // The reference store gets the same lines appended one at a time. Each record's columns must
    // match it.
    TXrAppLogStore single(&Cp1251Page());
    for (const QByteArray &line : expected)
        single.Append(line);
    for (qsizetype i = 0; i < expected.size(); ++i)
        QCOMPARE(TextColumns(store, i), TextColumns(single, i));
    // The row ends only once every reader thread has ended, so none of them outlives it.
    QTRY_COMPARE_WITH_TIMEOUT(TXrReaderThread::AliveCount(), 0, 10000);
}

// While drains are held (the store is being exported) the workers may build, but the store
// must not change; released, every record comes, in order.
void TestAppLog::loaderHeldTakesNothingThenEverything()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"app.log"_s);
    const QList<QByteArray> written = WriteVariedLog(path, 4000, 7);

    TXrAppLogStore store(&Cp1251Page());
    TXrAppLogLoader loader(store);
    loader.SetBuildThreads(2);
    loader.SetBuildBlockBytes(512);
    bool complete = false;
    QObject::connect(&loader, &TXrAppLogLoader::ScanComplete, [&] { complete = true; });
    // Holding before Load means nothing the workers build can reach the store.
    loader.HoldDrains(true);
    loader.Load(path, false);
    // After 300 ms the store must still be empty and no ScanComplete may have arrived, because the
    // end waits for the held drains.
    QTest::qWait(300);
    QCOMPARE(store.Count(), 0);
    QVERIFY(!complete);
    loader.HoldDrains(false);
    QTRY_VERIFY_WITH_TIMEOUT(complete, 60000);
    QList<QByteArray> loaded;
    for (qsizetype i = 0; i < store.Count(); ++i)
        loaded.append(store.Line(i).toByteArray());
    QCOMPARE(loaded, NewestFirst(written));
}

// A load let go halfway (another file chosen) must not leave records of the first file,
// nor block the second; its workers end.
void TestAppLog::loaderStoppedMidLoadLeavesNextLoadIntact()
{
    QTemporaryDir dir;
    const QString first = dir.filePath(u"first.log"_s);
    const QString second = dir.filePath(u"second.log"_s);
    WriteVariedLog(first, 20000, 11);
    const QList<QByteArray> written = WriteVariedLog(second, 500, 12);

    TXrAppLogStore store(&Cp1251Page());
    TXrAppLogLoader loader(store);
    loader.SetBuildThreads(3);
    loader.SetBuildBlockBytes(256);
    bool complete = false;
    QObject::connect(&loader, &TXrAppLogLoader::ScanComplete, [&] { complete = true; });
    loader.Load(first, false);
    // Waiting until some records have arrived ensures the second Load normally interrupts a load
    // in progress.
    QTRY_VERIFY_WITH_TIMEOUT(store.Count() > 0, 20000);
    complete = false; // the first file may have been read to its end meanwhile
    loader.Load(second, false);
    QTRY_VERIFY_WITH_TIMEOUT(complete, 60000);
    QList<QByteArray> loaded;
    for (qsizetype i = 0; i < store.Count(); ++i)
        loaded.append(store.Line(i).toByteArray());
    // Only the second file's lines are in the store, so switching files dropped the first file's
    // records.
    QCOMPARE(loaded, NewestFirst(written));
    // Stop is called before waiting, so the reader threads end before the test returns.
    loader.Stop();
    QTRY_COMPARE_WITH_TIMEOUT(TXrReaderThread::AliveCount(), 0, 10000);
}

QTEST_GUILESS_MAIN(TestAppLog)
#include "tst_applog.moc"
