/*
 * Tests the replication log code: the line readers that split Windows-1251 bytes into lines, the
 * parser that turns one or more lines into a record of fixed elements, the reader thread that
 * fills a locked record queue and posts wake-ups, and the loader that feeds records to a sink and
 * reports the end of its scan. Parser rows compare every element of each record, with elements
 * left null where the row gives none. Thread tests start a reader, wait for its end and only then
 * deliver its posted events on the test thread. The parser's remembered session direction is
 * static, so init clears it before each test.
 */
#include "XrCodePage.h"
#include "XrReadReplStringsThread.h"
#include "XrReplLogLoader.h"
#include "XrReaderEvents.h"
#include "XrReplLogParser.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <mutex>
#include <vector>

using namespace Qt::StringLiterals;

#if defined(__SANITIZE_THREAD__)
// Qt is not built with the thread sanitizer, and its locks are futex-based: QThread's own
// wake-up of its waiters at the end of a thread and the teardown of QtTest's watchdog
// thread are ordered by locks the sanitizer cannot see. (For the same reason the tests
// deliver posted events only after the reader has ended, see TEndWitness.) Our own
// sharing - the record queue, the remembered direction - uses std locks and stays checked.
extern "C" const char *__tsan_default_suppressions()
{
    // Each line of the returned text is a separate suppression, matched against the function at
    // the top of the reported race.
    return "race:QWaitCondition::~QWaitCondition\n"
           "race:QTest::qRun\n";
}
#endif

namespace {

// Log files in these tests are written in Windows-1251, so every text fed to a reader or the
// parser goes through this encoder first.
QByteArray Cp1251(QStringView AText)
{
    return TXrCodePage::Windows1251().Encode(AText);
}

// A record written as the elements that are not empty.
QStringList Rec(std::initializer_list<std::pair<TXrReplRecordParams, QString>> AElements)
{
    // Every element starts as a null QString, so a compared record holds exactly
    // ReplRecordParamCount entries; if a parameter appears twice in AElements, the later value
    // wins.
    QStringList record;
    for (std::size_t i = 0; i < ReplRecordParamCount; ++i)
        record.append(QString());
    for (const auto &[param, value] : AElements)
        record[param] = value;
    return record;
}

QStringList ToList(const TXrReplRecord &ARecord)
{
    return QStringList(ARecord.begin(), ARecord.end());
}

// Every record of ABytes, read the way the reader thread reads a file.
QList<QStringList> ParseAll(const QByteArray &ABytes)
{
    // One call to GetNewRecord may take several lines (a start event takes nine or twelve), so the
    // loop checks the end of the stream only between records.
    TXrBytesLineReader reader(ABytes, TXrCodePage::Windows1251());
    QList<QStringList> records;
    while (!reader.EndOfStream())
        records.append(ToList(TXrReplLogParser::GetNewRecord(reader)));
    return records;
}

QList<QStringList> ParseAll(QStringView AText)
{
    return ParseAll(Cp1251(AText));
}

QString Lines(std::initializer_list<QString> ALines)
{
    // CR LF between lines and none after the last; a trailing empty element therefore leaves the
    // text ending in CR LF.
    return QStringList(ALines).join(u"\r\n"_s);
}

// Counts (and optionally drains) the wake-ups of a replication reader.
class TWakeUpReceiver final : public QObject
{
public:
    // The fields are read by the test only after the reader has ended and the posted events have
    // been sent, so they need no lock.
    int Count = 0;
    // The tests expect WParam to be the bytes read so far and LParam the file size; -1 means no
    // wake-up arrived.
    std::int64_t LastWParam = -1;
    std::int64_t LastLParam = -1;
    // When set, each wake-up empties the channel into Drained, as the window does, so the queue
    // never holds more than one batch.
    std::shared_ptr<TXrReplRecordChannel> DrainFrom;
    std::vector<TXrReplRecord> Drained;

    bool event(QEvent *AEvent) override
    {
        // Any other event goes to QObject so that normal event handling still works.
        if (AEvent->type() != WM_REPL_STRINGS_READY)
            return QObject::event(AEvent);
        XrTakeOver(AEvent);
        const auto *wakeUp = static_cast<TXrStringsReadyEvent *>(AEvent);
        ++Count;
        LastWParam = wakeUp->WParam;
        LastLParam = wakeUp->LParam;
        if (DrainFrom) {
            // The records are moved out and the queue cleared while the lock is held, so the
            // reader cannot add a record between the two steps and have it dropped.
            TXrReplQueueAccess queue(*DrainFrom);
            for (TXrReplRecord &record : *queue)
                Drained.push_back(std::move(record));
            queue->clear();
        }
        return true;
    }
};

// Stops itself at its first wake-up, as the window does when another file is loaded.
class TStoppingReader final : public TXrReadReplStringsThread
{
protected:
    // Terminate is called before the base posts the message, so reading stops after this batch;
    // the final message (AFinal true) still comes, and the test counts both.
    void PostStringsReadyMessage(bool AFinal) override
    {
        if (!AFinal)
            Terminate();
        TXrReadReplStringsThread::PostStringsReadyMessage(AFinal);
    }
};

// QThread::wait() learns of a thread's end through Qt's futex-based lock, which the thread
// sanitizer cannot see. A std::mutex taken on the thread when it finishes, and by the
// test after the end, makes that order visible before the thread object is touched.
class TEndWitness final
{
public:
    explicit TEndWitness(QThread &AThread)
    {
        // With a direct connection the lambda runs on the reader thread itself as it finishes,
        // taking the mutex there.
        QObject::connect(&AThread, &QThread::finished, &AThread, [this] { std::lock_guard guard(FMutex); },
                         Qt::DirectConnection);
    }
    // Called on the test thread after wait(); taking the same mutex orders everything the thread
    // did before its end ahead of what follows here.
    void Witness() { std::lock_guard guard(FMutex); }

private:
    std::mutex FMutex;
};

// Runs AThread to its end and delivers every wake-up it posted.
void RunToEnd(TXrReaderThread &AThread)
{
    // The witness must be connected before start so the finished signal cannot be missed.
    TEndWitness witness(AThread);
    AThread.start();
    AThread.wait();
    witness.Witness();
    // No event loop runs in these tests; posted wake-ups reach their receivers only here, after
    // the reader has ended.
    QCoreApplication::sendPostedEvents();
}

// One accepted action with every key the parser maps, used on its own and after other events to
// check where a multi-line event stops.
const QString AcceptedLine =
    u"ПРИНЯТО: № действия: 5, Действие: Изменение, XRecID записи: {A1}, Объект: Документ, "
    u"Вид справочника: Контрагенты, Время: 0.25 сек., Текущие дата и время: 10.10.2012 8:00:02"_s;
// Parsing turns the duration "0.25 сек." into "0,25", pads the hour to "08", splits date and time,
// and, with no count key in the line, gives a count of 1 and "Одиночный".
const QStringList AcceptedRecord = Rec({{rpOriginalRecord, AcceptedLine}, {rpRecord, u"ПРИНЯТО"_s},
    {rpActionNumber, u"5"_s}, {rpActionType, u"Изменение"_s}, {rpXRecID, u"{A1}"_s}, {rpObjectType, u"Документ"_s},
    {rpObjectRefType, u"Контрагенты"_s}, {rpDuration, u"0,25"_s}, {rpRecordCount, u"1"_s},
    {rpDate, u"10.10.2012"_s}, {rpTime, u"08:00:02"_s}, {rpBulk, u"Одиночный"_s}});

} // namespace

// QtTest runs the private slots in the order declared; a slot named X_data supplies the rows for
// the slot X.
class TestReplication : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void lineReader_data();
    void lineReader();
    void fileLineReaderPosition();

    void recordElementsShareOneBlock();
    void singleAction_data();
    void singleAction();
    void formatDateTime_data();
    void formatDateTime();
    void events_data();
    void events();
    void endEventTakesDirectionOfEarlierFile();
    void json();

    void wakeUps_data();
    void wakeUps();
    void missingFile();
    void terminateMidFile();
    void drainWhileReading();
    void selfFreeingReader();
    void overlappingReaders();
    void loaderTakesEveryRecordInOrder_data();
    void loaderTakesEveryRecordInOrder();
    void loaderReportsUnreadableFile();
    void loaderForgetsEarlierFile();

    void badInput_data();
    void badInput();
    void oneHugeLine();
};

// Runs before every test function; without it a direction remembered from an earlier test would
// show up in end records such as "end as the last line".
void TestReplication::init()
{
    TBeginEventParser::SetSessionType(QString());
}

// ---------------------------------------------------------------------------------------
// Line reader

void TestReplication::lineReader_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("lines");

    // The rows below are built so that a CR or a CR LF falls at the edge of a read buffer,
    // checking that a line end split across two reads is still counted once.
    const QByteArray full(4095, 'x');
    const QString fullText(4095, u'x');
    QTest::newRow("empty") << QByteArray() << QStringList();
    QTest::newRow("no terminator") << QByteArray("a") << QStringList{u"a"_s};
    QTest::newRow("LF") << QByteArray("a\nb\n") << QStringList{u"a"_s, u"b"_s};
    QTest::newRow("CR") << QByteArray("a\rb\r") << QStringList{u"a"_s, u"b"_s};
    QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << QStringList{u"a"_s, u"b"_s};
    QTest::newRow("mixed") << QByteArray("a\rb\nc\r\nd") << QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s};
    // LF followed by CR is not a pair: each ends a line, so an empty line lies between them.
    QTest::newRow("LF CR is two ends") << QByteArray("a\n\rb") << QStringList{u"a"_s, QString(), u"b"_s};
    // A terminator at the very end adds no extra empty line: three terminators after "a" give "a"
    // and two empty lines.
    QTest::newRow("empty lines at the end") << QByteArray("a\r\n\r\n\n") << QStringList{u"a"_s, QString(), QString()};
    QTest::newRow("CR LF split between buffers")
        << full + "\r\ny" << QStringList{fullText, u"y"_s};
    QTest::newRow("CR at the end of a buffer")
        << full + "\ry" << QStringList{fullText, u"y"_s};
    // A lone CR as the last byte ends the line without leaving a line after it.
    QTest::newRow("CR at the end of the input") << full + "\r" << QStringList{fullText};
    QTest::newRow("line over several buffers")
        << QByteArray(10000, 'z') + "\nw" << QStringList{QString(10000, u'z'), u"w"_s};
    // The bytes are decoded as Windows-1251, so Cyrillic letters, "№" and "ё" come back as the
    // same text.
    QTest::newRow("windows-1251") << Cp1251(u"ПРИНЯТО: №\r\nёЁ") << QStringList{u"ПРИНЯТО: №"_s, u"ёЁ"_s};
}

void TestReplication::lineReader()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, lines);

    TXrBytesLineReader reader(bytes, TXrCodePage::Windows1251());
    QStringList read;
    while (!reader.EndOfStream())
        read.append(reader.ReadLine());
    QCOMPARE(read, lines);
    // At the end, Position counts every input byte, terminators included.
    QCOMPARE(reader.Position(), std::int64_t(bytes.size()));
    // Past the end: the empty string, and still at the end.
    QCOMPARE(reader.ReadLine(), QString());
    QVERIFY(reader.EndOfStream());
}

// A record's elements live in one block that they share: each element must still be a string
// of its own (changed alone, outliving the record and the other elements) and end with a NUL
// as every string's text does.
void TestReplication::recordElementsShareOneBlock()
{
    const QString line = u"ПЕРЕДАНО: № действия: 7, Время: 0.5 сек."_s;
    TXrReplViews views;
    views[rpOriginalRecord] = line;
    // A view into the line itself; MakeReplRecord must copy the text, not keep the view, since the
    // element is compared as a string of its own.
    views[rpRecord] = QStringView(line).first(8);
    views[rpActionNumber] = u"7";
    views[rpDuration] = u"0,5";
    TXrReplRecord record = MakeReplRecord(views);
    QCOMPARE(record[rpOriginalRecord], line);
    QCOMPARE(record[rpRecord], u"ПЕРЕДАНО"_s);
    // An element with no view stays null rather than becoming an empty string.
    QVERIFY(record[rpObjectType].isNull());
    // Reads the character one past each element's end, which must be the NUL terminator even
    // though the elements share one block.
    for (int i : {rpOriginalRecord, rpRecord, rpActionNumber, rpDuration})
        QCOMPARE(record[std::size_t(i)].utf16()[record[std::size_t(i)].size()], u'\0');

    // Changing the copy's elements must detach them from the shared block; the original's texts
    // and the remaining elements stay as they were.
    TXrReplRecord copy = record;
    copy[rpActionNumber] += u"0"_s;
    copy[rpRecord].replace(0, 1, u"X"_s);
    QString duration = record[rpDuration];
    // Dropping the record while the copy and one extracted element still live checks that each
    // holds its own reference to the shared data.
    record = {};
    QCOMPARE(copy[rpActionNumber], u"70"_s);
    QCOMPARE(copy[rpRecord], u"XЕРЕДАНО"_s);
    QCOMPARE(copy[rpOriginalRecord], line);
    copy = {};
    duration.append(u" сек"_s);
    QCOMPARE(duration, u"0,5 сек"_s);

    // A record of separate strings is put into one block, with the same texts.
    TXrReplRecord separate;
    separate[rpRecord] = u"КОНФЛИКТ"_s;
    separate[rpError] = QString(u"описание"_s);
    // PackReplRecord gathers elements built as separate strings into one shared block without
    // changing their texts.
    PackReplRecord(separate);
    QCOMPARE(separate[rpRecord], u"КОНФЛИКТ"_s);
    QCOMPARE(separate[rpError], u"описание"_s);
    // Equal data pointers show both elements now point into the same allocation.
    QCOMPARE(separate[rpRecord].data_ptr().d_ptr(), separate[rpError].data_ptr().d_ptr());
}

void TestReplication::fileLineReaderPosition()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"a.log"_s);
    QByteArray bytes;
    for (int i = 0; i < 1000; ++i)
        bytes += "line " + QByteArray::number(i) + (i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\n" : "\r");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();

    TXrFileLineReader reader(path);
    QCOMPARE(reader.ReadLine(), u"line 0"_s);
    // The whole first buffer has been taken.
    QCOMPARE(reader.Position(), TXrBufferedLineReader::BufferSize);
    int count = 1;
    while (!reader.EndOfStream()) {
        QCOMPARE(reader.ReadLine(), u"line %1"_s.arg(count));
        ++count;
    }
    QCOMPARE(count, 1000);
    QCOMPARE(reader.Position(), std::int64_t(bytes.size()));
    QCOMPARE(reader.Size(), std::int64_t(bytes.size()));

    // Opening a file that does not exist throws from the constructor instead of yielding an empty
    // reader.
    QVERIFY_THROWS_EXCEPTION(TXrFileError, TXrFileLineReader(dir.filePath(u"missing.log"_s)));
}

// ---------------------------------------------------------------------------------------
// Parser

void TestReplication::singleAction_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("record"); // elements given in the row; rpOriginalRecord is the line

    QTest::newRow("accepted") << AcceptedLine << AcceptedRecord;

    QStringList bulk = AcceptedRecord;
    bulk[rpOriginalRecord] = AcceptedLine + u", Количество принятых записей: 40"_s;
    bulk[rpRecordCount] = u"40"_s;
    bulk[rpBulk] = u"Массовый"_s;
    QTest::newRow("bulk") << bulk[rpOriginalRecord] << bulk;

    // Builds the expected record for "KIND: PARAMS": the original is the whole line, the record
    // kind is KIND, and a row without its own count gets 1 and "Одиночный".
    auto simple = [](const QString &AKind, const QString &AParams, QStringList AExpected) {
        AExpected[rpOriginalRecord] = AKind + u": "_s + AParams;
        AExpected[rpRecord] = AKind;
        if (AExpected[rpRecordCount].isEmpty()) {
            AExpected[rpRecordCount] = u"1"_s;
            AExpected[rpBulk] = u"Одиночный"_s;
        }
        return AExpected;
    };
    // Every one of these kinds is parsed like ПРИНЯТО, including a kind of several words.
    for (const QString &kind : {u"ПЕРЕДАНО"_s, u"ПРИНЯТО В БУФЕР ИСПРАВЛЕНИЙ"_s, u"ДЕЙСТВИЕ"_s, u"ПРОСТОЙ"_s}) {
        const QStringList expected = simple(kind, u"№ действия: 9"_s, Rec({{rpActionNumber, u"9"_s}}));
        QTest::newRow(kind.toUtf8().constData()) << expected[rpOriginalRecord] << expected;
    }

    // The value ends at the first ", ": "старый" has no colon after it, so it forms no pair and is
    // dropped, while "Время" is still found after it.
    QTest::newRow("value holding \", \" is cut there")
        << u"ПРИНЯТО: Объект: Документ, старый, Время: 1 сек."_s
        << simple(u"ПРИНЯТО"_s, u"Объект: Документ, старый, Время: 1 сек."_s,
                  Rec({{rpObjectType, u"Документ"_s}, {rpDuration, u"1"_s}}));
    // A ": " inside a value is kept, but written as "=": "Тип: Документ" becomes "Тип=Документ".
    QTest::newRow("value holding \": \" keeps it as \"=\"")
        << u"ПРИНЯТО: Объект: Тип: Документ"_s
        << simple(u"ПРИНЯТО"_s, u"Объект: Тип: Документ"_s, Rec({{rpObjectType, u"Тип=Документ"_s}}));
    // Each run of blanks shrinks by one: two blanks in "№  действия" match the key "№ действия",
    // and three blanks in "А   Б" become two.
    QTest::newRow("double blank in a key becomes one")
        << u"ПРИНЯТО: №  действия: 5"_s << simple(u"ПРИНЯТО"_s, u"№  действия: 5"_s, Rec({{rpActionNumber, u"5"_s}}));
    QTest::newRow("triple blank becomes two")
        << u"ПРИНЯТО: Объект: А   Б"_s << simple(u"ПРИНЯТО"_s, u"Объект: А   Б"_s, Rec({{rpObjectType, u"А  Б"_s}}));
    QTest::newRow("key case ignored")
        << u"ПРИНЯТО: ВРЕМЯ: 2 сек."_s << simple(u"ПРИНЯТО"_s, u"ВРЕМЯ: 2 сек."_s, Rec({{rpDuration, u"2"_s}}));
    // A blank before the colon makes the name "Время " no key at all, so no element is set.
    QTest::newRow("name not trimmed")
        << u"ПРИНЯТО: Время : 2"_s << simple(u"ПРИНЯТО"_s, u"Время : 2"_s, Rec({}));
    QTest::newRow("first of a repeated key wins")
        << u"ПРИНЯТО: Объект: А, Объект: Б"_s << simple(u"ПРИНЯТО"_s, u"Объект: А, Объект: Б"_s, Rec({{rpObjectType, u"А"_s}}));
    QTest::newRow("value keeps its blanks")
        << u"ПРИНЯТО: Объект: А , Время: 1"_s
        << simple(u"ПРИНЯТО"_s, u"Объект: А , Время: 1"_s, Rec({{rpObjectType, u"А "_s}, {rpDuration, u"1"_s}}));
    // The text after "КОНФЛИКТ: " becomes the error element.
    QTest::newRow("conflict text")
        << u"ПРИНЯТО: КОНФЛИКТ: версии различаются"_s
        << simple(u"ПРИНЯТО"_s, u"КОНФЛИКТ: версии различаются"_s, Rec({{rpError, u"версии различаются"_s}}));
    // When the date cannot be read, the parser puts the raw text in both the date and the time
    // elements.
    QTest::newRow("unreadable date stays in date and time")
        << u"ПРИНЯТО: Текущие дата и время: вчера"_s
        << simple(u"ПРИНЯТО"_s, u"Текущие дата и время: вчера"_s,
                  Rec({{rpDate, u"вчера"_s}, {rpTime, u"вчера"_s}}));
    // Fractional seconds are dropped from the time.
    QTest::newRow("date with fractional seconds")
        << u"ПРИНЯТО: Текущие дата и время: 10.10.2012 08:00:02.345"_s
        << simple(u"ПРИНЯТО"_s, u"Текущие дата и время: 10.10.2012 08:00:02.345"_s,
                  Rec({{rpDate, u"10.10.2012"_s}, {rpTime, u"08:00:02"_s}}));
}

void TestReplication::singleAction()
{
    QFETCH(QString, line);
    QFETCH(QStringList, record);
    // Each row must yield exactly one record.
    QCOMPARE(ParseAll(line), QList<QStringList>{record});
}

void TestReplication::formatDateTime_data()
{
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("duration");
    QTest::addColumn<QString>("expectedDate");
    QTest::addColumn<QString>("expectedTime");
    QTest::addColumn<QString>("expectedDuration");

    QTest::newRow("date and time") << u"10.10.2012 08:00:02"_s << u"0.25 сек."_s
                                   << u"10.10.2012"_s << u"08:00:02"_s << u"0,25"_s;
    // Blanks around and between the parts are dropped, day, month and hour are padded to two
    // digits, and missing seconds become "00"; the unit is matched in any case.
    QTest::newRow("short fields") << u" 1.2.2012  8:05 "_s << u"1.5 СЕК."_s
                                  << u"01.02.2012"_s << u"08:05:00"_s << u"1,5"_s;
    // A date with no time gets midnight; tab and blanks around the duration and its unit are
    // removed.
    QTest::newRow("date only") << u"29.02.2012"_s << u"\t3 Сек. "_s << u"29.02.2012"_s << u"00:00:00"_s << u"3"_s;
    // "сек." is removed wherever it stands, at the start and at the end alike, and the decimal
    // point becomes a comma: "сек.1.2сЕК." gives "1,2".
    QTest::newRow("fractional seconds") << u"10.10.2012 08:00:02,5"_s << u"сек.1.2сЕК."_s
                                        << u"10.10.2012"_s << u"08:00:02"_s << u"1,2"_s;
    // An impossible day or hour leaves the date text untouched and the time empty, with no error.
    QTest::newRow("no such day") << u"31.02.2012 08:00:00"_s << QString()
                                 << u"31.02.2012 08:00:00"_s << QString() << QString();
    QTest::newRow("no such hour") << u"10.10.2012 24:00:00"_s << QString()
                                  << u"10.10.2012 24:00:00"_s << QString() << QString();
    QTest::newRow("two-digit year") << u"10.10.12"_s << QString() << u"10.10.12"_s << QString() << QString();
    // Unlike the parser path, FormatDateTime alone leaves the time empty for unreadable dates; a
    // duration without a number stays as it is.
    QTest::newRow("text") << u"вчера"_s << u"долго"_s << u"вчера"_s << QString() << u"долго"_s;
    QTest::newRow("empty") << QString() << QString() << QString() << QString() << QString();
}

void TestReplication::formatDateTime()
{
    QFETCH(QString, date);
    QFETCH(QString, duration);
    TXrReplRecord record;
    record[rpDate] = date;
    record[rpDuration] = duration;
    // FormatDateTime splits rpDate into date and time and rewrites rpDuration in place; rpTime is
    // only ever written by it here.
    TEventParser::FormatDateTime(record);
    QTEST(record[rpDate], "expectedDate");
    QTEST(record[rpTime], "expectedTime");
    QTEST(record[rpDuration], "expectedDuration");
}

void TestReplication::events_data()
{
    QTest::addColumn<QString>("log");
    QTest::addColumn<QList<QStringList>>("records");

    // A transfer start of nine lines: the parser takes all nine into one record, the first word of
    // the direction line becomes the kind, and the date comes from "Начало процесса".
    const QString transferStart = Lines({u"ИД сеанса обмена: {91B7}"_s, u"Передача данных на узел SRV"_s,
                                          u"Узел-отправитель: PC1"_s, u"Узел-получатель: SRV"_s,
                                          u"Пользователь: Иванов И.И."_s, u"Версия: 7.10"_s,
                                          u"Режим: Инкрементальный"_s, u"Начало процесса: 10.10.2012 08:00:00"_s,
                                          u"Каталог обмена: \\\\SRV\\Exchange"_s});
    const QStringList transferStartRecord = Rec({{rpOriginalRecord, transferStart}, {rpRecord, u"Передача"_s},
                                                 {rpActionType, u"НАЧАЛО"_s}, {rpDate, u"10.10.2012"_s},
                                                 {rpTime, u"08:00:00"_s}});
    // A receive start takes twelve lines; the numbered lines between are kept only in the original
    // text.
    const QString receiveStart = Lines({u"ИД сеанса обмена: {91B8}"_s, u"Приём данных от узла SRV"_s,
                                         u"1: а"_s, u"2: б"_s, u"3: в"_s, u"4: г"_s, u"5: д"_s, u"6: е"_s,
                                         u"7: ж"_s, u"8: з"_s, u"9: и"_s, u"Начало процесса: 11.10.2012 9:30"_s});

    QTest::newRow("transfer start: 9 lines")
        << transferStart + u"\r\n"_s + AcceptedLine << QList<QStringList>{transferStartRecord, AcceptedRecord};
    QTest::newRow("receive start: 12 lines")
        << receiveStart + u"\r\n"_s + AcceptedLine
        << QList<QStringList>{Rec({{rpOriginalRecord, receiveStart}, {rpRecord, u"Приём"_s},
                                   {rpActionType, u"НАЧАЛО"_s}, {rpDate, u"11.10.2012"_s}, {rpTime, u"09:30:00"_s}}),
                              AcceptedRecord};
    // The file holds just three lines, yet the start event still takes its nine: lines past the
    // end read as empty, so six more CR LF follow the third line in the original text.
    QTest::newRow("start near the end of the file")
        << u"ИД сеанса обмена: {1}\r\nПередача данных\r\nНачало процесса: 10.10.2012 08:00:00\r\n"_s
        << QList<QStringList>{Rec({{rpOriginalRecord, u"ИД сеанса обмена: {1}\r\nПередача данных\r\n"
                                                      u"Начало процесса: 10.10.2012 08:00:00\r\n\r\n\r\n\r\n\r\n\r\n"_s},
                                   {rpRecord, u"Передача"_s}, {rpActionType, u"НАЧАЛО"_s},
                                   {rpDate, u"10.10.2012"_s}, {rpTime, u"08:00:00"_s}})};

    // An end event of four lines; its kind is not in its text but is the direction of the last
    // start seen.
    const QString end = Lines({u"Количество действий для обработки: 24"_s, u"Обработано действий: 24"_s,
                                u"Окончание процесса: 10.10.2012 08:01:24"_s, u"Итог: обмен завершен"_s});
    // The CR LF after the end leaves no extra empty record.
    QTest::newRow("end takes the direction and the rest of the file")
        << transferStart + u"\r\n"_s + end + u"\r\n"_s
        << QList<QStringList>{transferStartRecord,
                              Rec({{rpOriginalRecord, end}, {rpRecord, u"Передача"_s}, {rpActionType, u"КОНЕЦ"_s},
                                   {rpDate, u"10.10.2012"_s}, {rpTime, u"08:01:24"_s}})};
    // With no start before it (init cleared the direction), the end record has an empty kind and
    // no date.
    QTest::newRow("end as the last line")
        << u"Количество действий для обработки: 0"_s
        << QList<QStringList>{Rec({{rpOriginalRecord, u"Количество действий для обработки: 0"_s},
                                   {rpActionType, u"КОНЕЦ"_s}})};

    // The trailing empty element makes the iteration text end in CR LF; the iteration runs up to
    // that empty line and its original text includes it.
    const QString iteration = Lines({u"ИТЕРАЦИЯ № 3: Повтор отложенных действий. Текущие дата и время: 10.10.2012 08:00:05"_s,
                                      u"Осталось действий: 4489"_s, u"Отложено действий: 38"_s, QString()});
    // The action number keeps its "№ ", the action type is the text up to ". Текущие", and the
    // date comes from "Текущие дата и время".
    QTest::newRow("iteration up to the empty line")
        << iteration + u"\r\n"_s + AcceptedLine
        << QList<QStringList>{Rec({{rpOriginalRecord, iteration}, {rpRecord, u"ИТЕРАЦИЯ"_s},
                                   {rpActionNumber, u"№ 3"_s}, {rpActionType, u"Повтор отложенных действий"_s},
                                   {rpDate, u"10.10.2012"_s}, {rpTime, u"08:00:05"_s}}),
                              AcceptedRecord};
    QTest::newRow("iteration without a date")
        << u"ИТЕРАЦИЯ № 4: Повтор\r\n"_s
        << QList<QStringList>{Rec({{rpOriginalRecord, u"ИТЕРАЦИЯ № 4: Повтор"_s}, {rpRecord, u"ИТЕРАЦИЯ"_s},
                                   {rpActionNumber, u"№ 4"_s}, {rpActionType, u"Повтор"_s}})};
    QTest::newRow("bulk reception")
        << u"Массовый прием данных: Загрузка. Начато: 10.10.2012 08:00:00"_s
        << QList<QStringList>{Rec({{rpOriginalRecord, u"Массовый прием данных: Загрузка. Начато: 10.10.2012 08:00:00"_s},
                                   {rpRecord, u"Массовый прием данных"_s}, {rpActionType, u"Загрузка"_s},
                                   {rpDate, u"10.10.2012"_s}, {rpTime, u"08:00:00"_s}})};

    // A conflict runs from its КОНФЛИКТ line through the ВЫБРАНО line, and its body lines are
    // parsed as key-value pairs like an accepted action.
    const QString conflict = Lines({u"КОНФЛИКТ: запись {C7} изменена в обоих узлах, {C7} отложена"_s,
                                     u"№ действия: 7"_s, u"Действие: Изменение"_s, u"ИД: {C7}"_s,
                                     u"Вид объекта: Справочник"_s, u"Вид справочника: Товары"_s,
                                     u"Время: 0.5 сек."_s, u"ВЫБРАНО: версия отправителя"_s});
    const QStringList conflictRecord =
        Rec({{rpOriginalRecord, conflict}, {rpRecord, u"КОНФЛИКТ"_s}, {rpActionNumber, u"7"_s},
             {rpActionType, u"Изменение"_s}, {rpXRecID, u"{C7}"_s}, {rpObjectType, u"Справочник"_s},
             {rpObjectRefType, u"Товары"_s}, {rpDuration, u"0,5"_s}, {rpRecordCount, u"1"_s},
             {rpError, u"запись XRecID изменена в обоих узлах, {C7} отложена"_s}, {rpBulk, u"Одиночный"_s}});
    QTest::newRow("conflict up to ВЫБРАНО")
        << conflict + u"\r\n"_s + AcceptedLine << QList<QStringList>{conflictRecord, AcceptedRecord};
    QStringList unfinishedConflict = conflictRecord;
    // Without the ВЫБРАНО line the conflict swallows the following accepted line too, so no second
    // record is expected.
    unfinishedConflict[rpOriginalRecord] = conflict.section(u"\r\n"_s, 0, -2) + u"\r\n"_s + AcceptedLine;
    QTest::newRow("conflict without ВЫБРАНО runs to the end")
        << unfinishedConflict[rpOriginalRecord] << QList<QStringList>{unfinishedConflict};

    const QString bits = Lines({u"Версия электронного документа (1418824319, версия 5) получена"_s,
                                 u"Файл: \\\\SRV\\Docs\\1418824319_5.xdoc"_s, u"Размер: 528595 байт"_s});
    // A document version takes three lines and yields only the kind "BITS" besides its original
    // text.
    QTest::newRow("document version: three lines")
        << bits + u"\r\n"_s + AcceptedLine
        << QList<QStringList>{Rec({{rpOriginalRecord, bits}, {rpRecord, u"BITS"_s}}), AcceptedRecord};

    // A line with no known keyword becomes a record holding only its original text.
    QTest::newRow("free text") << u"Обмен: повтор соединения (попытка 2)"_s
                               << QList<QStringList>{Rec({{rpOriginalRecord, u"Обмен: повтор соединения (попытка 2)"_s}})};
    // The keyword only counts when followed by ": " at the very start of the line and in the exact
    // case; each of these three rows fails one of these and is kept as free text.
    QTest::newRow("keyword without its blank") << u"ПРИНЯТО:№ действия: 5"_s
                                               << QList<QStringList>{Rec({{rpOriginalRecord, u"ПРИНЯТО:№ действия: 5"_s}})};
    QTest::newRow("blanks before a keyword") << u"  "_s + AcceptedLine
                                             << QList<QStringList>{Rec({{rpOriginalRecord, u"  "_s + AcceptedLine}})};
    QTest::newRow("keyword in another case") << u"принято: № действия: 5"_s
                                             << QList<QStringList>{Rec({{rpOriginalRecord, u"принято: № действия: 5"_s}})};
    // A line of blanks is a record of its own, not an empty line to skip.
    QTest::newRow("line of blanks") << u"   \r\n"_s + AcceptedLine
                                    << QList<QStringList>{Rec({{rpOriginalRecord, u"   "_s}}), AcceptedRecord};
    // Empty lines before an event are skipped and add no record.
    QTest::newRow("empty lines skipped before an event")
        << u"\r\n\n\r"_s + AcceptedLine << QList<QStringList>{AcceptedRecord};
    // Empty lines after the last event give one record with every element null, even the original
    // text; a file of only empty lines gives just that record.
    QTest::newRow("file ending in empty lines")
        << AcceptedLine + u"\r\n\r\n\r\n"_s << QList<QStringList>{AcceptedRecord, Rec({})};
    QTest::newRow("only empty lines") << u"\r\n\r\n\n"_s << QList<QStringList>{Rec({})};
    // The start event's nine lines end in a mix of LF, CR and CR LF and must still be read as one
    // record.
    QTest::newRow("mixed line ends")
        << QString(transferStart).replace(u"\r\n"_s, u"\n"_s).replace(u"Узел-получатель: SRV\n"_s, u"Узел-получатель: SRV\r"_s)
               + u"\r"_s + AcceptedLine + u"\n"_s
        << QList<QStringList>{transferStartRecord, AcceptedRecord};
}

void TestReplication::events()
{
    QFETCH(QString, log);
    QFETCH(QList<QStringList>, records);
    const QList<QStringList> parsed = ParseAll(log);
    // Sizes are compared first so a missing or extra record is reported apart from a record that
    // differs.
    QCOMPARE(parsed.size(), records.size());
    for (qsizetype i = 0; i < records.size(); ++i)
        QCOMPARE(parsed[i], records[i]);
}

void TestReplication::endEventTakesDirectionOfEarlierFile()
{
    // Only the start is parsed here; the direction it sets is kept after the reader is gone.
    ParseAll(u"ИД сеанса обмена: {1}\r\nПриём данных от узла SRV\r\n"_s);
    const QList<QStringList> parsed = ParseAll(u"Количество действий для обработки: 1"_s);
    QCOMPARE(parsed.size(), 1);
    QCOMPARE(parsed[0][rpRecord], u"Приём"_s);
    // The direction remembered by the begin-event parser is static, shared by every parse until
    // init or another start changes it.
    QCOMPARE(TBeginEventParser::SessionType(), u"Приём"_s);
}

void TestReplication::json()
{
    TXrReplRecord record;
    record[rpOriginalRecord] = u"a\"b\\c\r\nd\te\x01\x1f/"_s;
    record[rpRecord] = u"ПРИНЯТО №"_s;
    const QByteArray json = ReplRecordToJson(record);
    const QByteArray expectedStart = "[\"a\\\"b\\\\c\\r\\nd\\te\\u0001\\u001f/\",\"" + u"ПРИНЯТО №"_s.toUtf8() + "\",\"\",";
    QVERIFY2(json.startsWith(expectedStart), json.constData());
    // One record is one JSON value with no newline after it.
    QVERIFY(!json.endsWith('\n'));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    const QJsonArray array = document.array();
    QCOMPARE(array.size(), 13);
    for (int i = 0; i < 13; ++i)
        QCOMPARE(array[i].toString(), record[std::size_t(i)]);
}

// ---------------------------------------------------------------------------------------
// Reader thread

void TestReplication::wakeUps_data()
{
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("wakeUps");

    // The expected counts fit one wake-up for each record beyond the first 100 plus the final one:
    // 101 records give 2 and 250 give 250 - 100 + 1 = 151; up to 100 records give only the final
    // one.
    QTest::newRow("empty file") << 0 << 1;
    QTest::newRow("one record") << 1 << 1;
    QTest::newRow("100 records") << 100 << 1;
    QTest::newRow("101 records") << 101 << 2;
    QTest::newRow("250 records") << 250 << 151;
}

void TestReplication::wakeUps()
{
    QFETCH(int, records);
    QFETCH(int, wakeUps);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"x_Передача_данных_на_SRV.log"_s);
    QByteArray bytes;
    for (int i = 0; i < records; ++i)
        bytes += Cp1251(u"ПРИНЯТО: № действия: %1, Время: 0.1 сек.\r\n"_s.arg(i));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();

    TWakeUpReceiver receiver;
    TXrReadReplStringsThread reader;
    reader.SetFileName(path);
    reader.SetFormToWakeUp(&receiver);
    RunToEnd(reader);

    QCOMPARE(reader.ErrorText(), QString());
    QCOMPARE(receiver.Count, wakeUps);
    // The final wake-up reports the whole file as read: both parameters equal its size.
    QCOMPARE(receiver.LastWParam, std::int64_t(bytes.size()));
    QCOMPARE(receiver.LastLParam, std::int64_t(bytes.size()));
    // No receiver drained the queue, so it holds every record in file order.
    TXrReplQueueAccess queue(*reader.Channel());
    QCOMPARE(queue->size(), std::size_t(records));
    for (int i = 0; i < records; ++i)
        QCOMPARE((*queue)[std::size_t(i)][rpActionNumber], QString::number(i));
}

void TestReplication::missingFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    TWakeUpReceiver receiver;
    TXrReadReplStringsThread reader;
    reader.SetFileName(dir.filePath(u"x_Приём_данных_от_SRV.log"_s));
    reader.SetFormToWakeUp(&receiver);
    RunToEnd(reader);

    // A file that cannot be opened posts no wake-up at all, not even a final one; the failure is
    // only in ErrorText.
    QCOMPARE(receiver.Count, 0);
    QVERIFY(!reader.ErrorText().isEmpty());
    TXrReplQueueAccess queue(*reader.Channel());
    QVERIFY(queue->empty());
}

void TestReplication::terminateMidFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"x_Передача_данных_на_SRV.log"_s);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    for (int i = 0; i < 1000; ++i)
        file.write(Cp1251(u"ПЕРЕДАНО: № действия: %1\r\n"_s.arg(i)));
    const std::int64_t size = file.size();
    file.close();

    TWakeUpReceiver receiver;
    TStoppingReader reader;
    reader.SetFileName(path);
    reader.SetFormToWakeUp(&receiver);
    RunToEnd(reader);

    // Stopped after the record that first went over the threshold, then the final wake-up.
    QCOMPARE(receiver.Count, 2);
    // LParam still reports the file size even though reading stopped early.
    QCOMPARE(receiver.LastLParam, size);
    QVERIFY(receiver.LastWParam < size);
    TXrReplQueueAccess queue(*reader.Channel());
    QCOMPARE(queue->size(), TXrReadReplStringsThread::WakeUpThreshold + 1);
    QCOMPARE(queue->back()[rpActionNumber], u"100"_s);
}

void TestReplication::drainWhileReading()
{
    // The window's side of the queue: take everything, under the lock, while the reader
    // keeps adding. No wake-ups here: this is about the queue and its lock.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"x_Передача_данных_на_SRV.log"_s);
    const int count = 20000;
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    for (int i = 0; i < count; ++i)
        file.write(Cp1251(u"ПРИНЯТО: № действия: %1, Время: 1 сек.\n"_s.arg(i)));
    file.close();

    TXrReadReplStringsThread reader;
    reader.SetFileName(path);
    std::atomic<bool> ended{false};
    // The flag is set on the reader thread as it finishes; release here and acquire in the loop
    // make the records queued before it visible to the final drain.
    connect(&reader, &QThread::finished, &reader, [&ended] { ended.store(true, std::memory_order_release); },
            Qt::DirectConnection);
    TEndWitness witness(reader);
    std::vector<TXrReplRecord> drained;
    // Takes and clears the queue under its lock in one step, like the window's drain.
    auto drain = [&reader, &drained] {
        TXrReplQueueAccess queue(*reader.Channel());
        for (TXrReplRecord &record : *queue)
            drained.push_back(std::move(record));
        queue->clear();
    };
    reader.start();
    while (!ended.load(std::memory_order_acquire)) {
        drain();
        QThread::yieldCurrentThread();
    }
    reader.wait();
    witness.Witness();
    // Records queued between the last loop drain and the reader's end are taken here; without it
    // the count would come up short.
    drain();

    // Twenty thousand records, drained in many batches while being written, must arrive all and in
    // order.
    QCOMPARE(drained.size(), std::size_t(count));
    for (int i = 0; i < count; ++i)
        QCOMPARE(drained[std::size_t(i)][rpActionNumber], QString::number(i));
}

void TestReplication::selfFreeingReader()
{
    // A reader that frees itself at its end: its final wake-up comes before its deletion,
    // and the window's share of the queue outlives it.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"x_Приём_данных_от_SRV.log"_s);
    const int count = 250;
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    for (int i = 0; i < count; ++i)
        file.write(Cp1251(u"ПЕРЕДАНО: № действия: %1\r"_s.arg(i)));
    file.close();

    TWakeUpReceiver receiver;
    QPointer<TXrReadReplStringsThread> reader = new TXrReadReplStringsThread;
    // The test keeps its own share of the channel, so the queue lives on after the reader deletes
    // itself.
    const std::shared_ptr<TXrReplRecordChannel> channel = reader->Channel();
    receiver.DrainFrom = channel;
    reader->SetFileName(path);
    reader->SetFormToWakeUp(&receiver);
    reader->SetFreeOnTerminate(true);
    TEndWitness witness(*reader);
    reader->start();
    reader->wait();
    witness.Witness();
    // First the wake-ups, then the deferred deletion: with no event loop, the reader's deletion
    // runs only when DeferredDelete events are sent explicitly.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The QPointer becomes null once the reader is deleted, showing it freed itself.
    QVERIFY(reader.isNull());

    // Same count rule as in wakeUps: 250 - 100 + 1 = 151.
    QCOMPARE(receiver.Count, count - int(TXrReadReplStringsThread::WakeUpThreshold) + 1);
    QCOMPARE(receiver.Drained.size(), std::size_t(count));
    QCOMPARE(receiver.Drained.back()[rpActionNumber], QString::number(count - 1));
    // Every record was drained by the wake-ups, so the queue the test still holds is empty.
    TXrReplQueueAccess queue(*channel);
    QVERIFY(queue->empty());
}

void TestReplication::overlappingReaders()
{
    // Two readers at once, both writing and reading the remembered direction.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString starts[2] = {u"Передача данных на узел"_s, u"Приём данных от узла"_s};
    std::unique_ptr<TXrReadReplStringsThread> readers[2];
    TWakeUpReceiver receivers[2];
    for (int r = 0; r < 2; ++r) {
        const QString path = dir.filePath(u"%1.log"_s.arg(r));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Two opening lines plus 7 or 10 "Начало процесса" lines give nine lines for each transfer
        // start and twelve for each receive start, so every start is exactly one record.
        const int further = r == 0 ? 7 : 10;
        for (int i = 0; i < 2000; ++i) {
            file.write(Cp1251(u"ИД сеанса обмена: {%1}\r\n%2\r\n"_s.arg(i).arg(starts[r])));
            for (int line = 0; line < further; ++line)
                file.write(Cp1251(u"Начало процесса: 10.10.2012 08:00:00\r\n"_s));
        }
        file.write(Cp1251(u"Количество действий для обработки: 0\r\n"_s));
        file.close();
        readers[r] = std::make_unique<TXrReadReplStringsThread>();
        readers[r]->SetFileName(path);
        readers[r]->SetFormToWakeUp(&receivers[r]);
    }
    // Both witnesses are connected before either reader starts.
    TEndWitness witnesses[2] = {TEndWitness(*readers[0]), TEndWitness(*readers[1])};
    readers[0]->start();
    readers[1]->start();
    for (int r = 0; r < 2; ++r) {
        readers[r]->wait();
        witnesses[r].Witness();
    }
    QCoreApplication::sendPostedEvents();

    for (int r = 0; r < 2; ++r) {
        QCOMPARE(readers[r]->ErrorText(), QString());
        TXrReplQueueAccess queue(*readers[r]->Channel());
        QVERIFY(!queue->empty());
        QCOMPARE(queue->back()[rpActionType], u"КОНЕЦ"_s);
        // 2000 starts and the end record.
        QCOMPARE(queue->size(), std::size_t(2001));
        // Both readers share the remembered direction, so the end record may take either one; the
        // test only checks that it is one of the two.
        const QString direction = queue->back()[rpRecord];
        QVERIFY(direction == u"Передача"_s || direction == u"Приём"_s);
    }
}

// ---------------------------------------------------------------------------------------
// Bad input

namespace {
// A replication log of ACount actions numbered from 0.
QString WriteActions(const QTemporaryDir &ADir, const QString &AName, int ACount, int AFirst = 0)
{
    // Actions are numbered from AFirst; if the file cannot be opened, nothing is written and the
    // path is still returned.
    const QString path = ADir.filePath(AName);
    QByteArray bytes;
    for (int i = AFirst; i < AFirst + ACount; ++i)
        bytes += Cp1251(u"ПРИНЯТО: № действия: %1, Время: 0.1 сек.\r\n"_s.arg(i));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return path;
}

// Runs a loader over a file until it reports the end of its scan.
struct TLoading {
    // Records reach the sink in the order the loader hands them over, appended after those already
    // taken.
    std::deque<TXrReplRecord> Records;
    qsizetype Taken = 0;
    int ScanCompletes = 0;
    qint64 LastDone = -1, LastTotal = -1;
    // Declared after Records, so the loader is built after the deque its sink fills and destroyed
    // before it.
    TXrReplLogLoader Loader{[this](std::deque<TXrReplRecord> &ARecords) {
        std::move(ARecords.begin(), ARecords.end(), std::back_inserter(Records));
    }};

    TLoading()
    {
        // Taken sums the counts reported by RecordsTaken, checked against the number of records
        // that actually reached the sink.
        QObject::connect(&Loader, &TXrReplLogLoader::RecordsTaken, [this](qsizetype ACount) { Taken += ACount; });
        QObject::connect(&Loader, &TXrReplLogLoader::ScanComplete, [this] { ++ScanCompletes; });
        QObject::connect(&Loader, &TXrReplLogLoader::Progress, [this](qint64 ADone, qint64 ATotal) {
            LastDone = ADone;
            LastTotal = ATotal;
        });
    }
    ~TLoading()
    {
        // Stops the loader and waits for every reader thread, so no reader still runs when the
        // loader and the deque are destroyed.
        Loader.Stop();
        TXrReaderThread::TerminateAndWaitAll();
    }
};
} // namespace

void TestReplication::loaderTakesEveryRecordInOrder_data()
{
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("sliceMs");
    QTest::addColumn<bool>("held");
    // A zero slice is the default-like case; the other rows hand records over in 1 ms slices, one
    // with drains held until the file has been read.
    QTest::newRow("no slices") << 20000 << 0 << false;
    // The reader ends long before the last slice: its queue stays with the loader.
    QTest::newRow("1 ms slices") << 60000 << 1 << false;
    QTest::newRow("held while read, then released") << 5000 << 1 << true;
    QTest::newRow("empty file") << 0 << 0 << false;
}

void TestReplication::loaderTakesEveryRecordInOrder()
{
    QFETCH(int, records);
    QFETCH(int, sliceMs);
    QFETCH(bool, held);
    QTemporaryDir dir;
    // The empty-file row still writes a file, so the loader reads it and reports its end.
    const QString path = WriteActions(dir, u"x_Передача_данных_на_SRV.log"_s, records);
    TLoading loading;
    loading.Loader.SetSliceMs(sliceMs);
    loading.Loader.HoldDrains(held);
    loading.Loader.Load(path);
    // Load only starts the work; IsLoading is true until the scan is reported complete.
    QVERIFY(loading.Loader.IsLoading());
    if (held) {
        // While drains are held nothing reaches the sink; the parser gone shows the reader has
        // ended, and only then are drains released.
        QTRY_VERIFY_WITH_TIMEOUT(!loading.Loader.ReplLogParser(), 20000);
        QCOMPARE(loading.Records.size(), std::size_t(0));
        loading.Loader.HoldDrains(false);
    }
    QTRY_COMPARE_WITH_TIMEOUT(loading.ScanCompletes, 1, 60000);
    QVERIFY(!loading.Loader.IsLoading());
    QCOMPARE(loading.Loader.ScanError(), QString());
    QCOMPARE(loading.Records.size(), std::size_t(records));
    QCOMPARE(loading.Taken, qsizetype(records));
    for (int i = 0; i < records; ++i)
        QCOMPARE(loading.Records[std::size_t(i)][rpActionNumber], QString::number(i));
    // The last progress report covers the whole file, done and total alike.
    QCOMPARE(loading.LastDone, QFileInfo(path).size());
    QCOMPARE(loading.LastTotal, QFileInfo(path).size());
    // Waits a while to check that ScanComplete is not reported a second time.
    QTest::qWait(100);
    QCOMPARE(loading.ScanCompletes, 1);
}

void TestReplication::loaderReportsUnreadableFile()
{
    QTemporaryDir dir;
    TLoading loading;
    loading.Loader.Load(dir.filePath(u"x_Приём_данных_от_SRV.log"_s));
    // A missing file still ends the scan, once, with an error text and no records.
    QTRY_COMPARE_WITH_TIMEOUT(loading.ScanCompletes, 1, 20000);
    QVERIFY(!loading.Loader.ScanError().isEmpty());
    QVERIFY(loading.Records.empty());
}

void TestReplication::loaderForgetsEarlierFile()
{
    // Another file loaded while the first one's records are still coming: from then on only
    // the second file's records reach the sink, and one end of scan is reported, the second's.
    QTemporaryDir dir;
    const QString first = WriteActions(dir, u"a_Передача_данных_на_SRV.log"_s, 60000);
    // The second file's actions start at 1000000, so any record of the first file that still
    // reached the sink would show up in the checks.
    const QString second = WriteActions(dir, u"b_Передача_данных_на_SRV.log"_s, 300, 1000000);
    TLoading loading;
    loading.Loader.SetSliceMs(1);
    // The second file is loaded from inside the first drain, as a window does when the user
    // picks another file while the grid fills.
    bool switched = false;
    QObject::connect(&loading.Loader, &TXrReplLogLoader::RecordsTaken, [&] {
        // std::exchange returns the old value, so only the first RecordsTaken switches files.
        if (std::exchange(switched, true))
            return;
        // Records taken so far from the first file are dropped so that the sink holds only the
        // second file's records.
        loading.Records.clear();
        loading.Loader.Load(second);
    });
    loading.Loader.Load(first);
    QTRY_VERIFY_WITH_TIMEOUT(switched, 20000);
    // The switch made inside the slot took effect: the loader now reports the second file.
    QCOMPARE(loading.Loader.FileName(), second);
    QTRY_COMPARE_WITH_TIMEOUT(loading.ScanCompletes, 1, 20000);
    // Gives a late end of scan from the first file time to arrive; the count must stay at one.
    QTest::qWait(200);
    QCOMPARE(loading.ScanCompletes, 1);
    QCOMPARE(loading.Records.size(), std::size_t(300));
    QCOMPARE(loading.Records.front()[rpActionNumber], u"1000000"_s);
    QCOMPARE(loading.Records.back()[rpActionNumber], u"1000299"_s);
}

void TestReplication::badInput_data()
{
    QTest::addColumn<QByteArray>("bytes");

    // A fixed seed keeps the 1 MiB of random bytes the same on every run.
    QByteArray garbage(1 << 20, Qt::Uninitialized);
    QRandomGenerator random(20121010);
    for (char &c : garbage)
        c = char(random.bounded(256));
    QTest::newRow("binary garbage") << garbage;
    QTest::newRow("NUL bytes") << QByteArray(100000, '\0');

    const QByteArray log = Cp1251(Lines({u"ИД сеанса обмена: {1}"_s, u"Передача данных на узел SRV"_s,
                                         u"Начало процесса: 10.10.2012 08:00:00"_s, u"Режим: полный"_s,
                                         u"Пользователь: Иванов"_s, u"Версия: 7"_s, u"Узел: 1"_s, u"Узел: 2"_s,
                                         u"Каталог: 3"_s, AcceptedLine,
                                         u"КОНФЛИКТ: запись {C7} изменена"_s, u"ИД: {C7}"_s,
                                         u"ВЫБРАНО: версия отправителя"_s,
                                         u"ИТЕРАЦИЯ № 1: Повтор. Текущие дата и время: 10.10.2012 08:00:05"_s,
                                         u"Осталось действий: 1"_s, QString(),
                                         u"Версия электронного документа (1, версия 5) получена"_s,
                                         u"Файл: 1.xdoc"_s, u"Размер: 5 байт"_s,
                                         u"Количество действий для обработки: 24"_s,
                                         u"Окончание процесса: 10.10.2012 08:01:24"_s}));
    // Cut inside every event in turn, in the middle of a line and of a CR LF.
    for (int part = 1; part < 24; ++part) {
        // Twenty-three cuts at each twenty-fourth of the log's length; the row is named by its
        // byte offset.
        const qsizetype cut = log.size() * part / 24;
        QTest::addRow("truncated at %d", int(cut)) << log.left(cut);
    }
    QTest::newRow("ending in a lone CR") << log + "\r";
}

void TestReplication::badInput()
{
    QFETCH(QByteArray, bytes);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"x_Приём_данных_от_SRV.log"_s);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();

    TWakeUpReceiver receiver;
    TXrReadReplStringsThread reader;
    reader.SetFileName(path);
    reader.SetFormToWakeUp(&receiver);
    RunToEnd(reader);

    // Bad bytes are not an error: the reader reads the whole file and reports it all as read.
    QCOMPARE(reader.ErrorText(), QString());
    QVERIFY(receiver.Count >= 1);
    QCOMPARE(receiver.LastWParam, std::int64_t(bytes.size()));
    TXrReplQueueAccess queue(*reader.Channel());
    QVERIFY(!queue->empty());
    // Nothing is lost: every line of the file is in the records' texts, in order.
    QString texts;
    // Every record's original text is joined with CR LF, matching the line ends the search below
    // expects.
    for (const TXrReplRecord &record : *queue)
        texts += record[rpOriginalRecord] + u"\r\n"_s;
    TXrBytesLineReader lines(bytes, TXrCodePage::Windows1251());
    qsizetype at = 0;
    while (!lines.EndOfStream()) {
        const QString line = lines.ReadLine();
        // Each line is searched for after the place the previous line was found, so lines must
        // appear in file order; an empty line matches at once.
        const qsizetype found = texts.indexOf(line, at);
        QVERIFY2(found >= 0, qPrintable(u"line lost at %1"_s.arg(at)));
        at = found + line.size();
    }
}

void TestReplication::oneHugeLine()
{
    // One line of 50 MB made of name-value groups: every step of the parser must stay linear.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"x_Передача_данных_на_SRV.log"_s);
    // Each group repeats "Объект" and "Время", so only the first group's values land in the
    // record: "А: Б" becomes "А=Б", and "1.5 сек.сек." becomes "1,5".
    const QByteArray group = Cp1251(u"Объект:  А: Б, Время: 1.5 сек.сек., "_s);
    const qsizetype groups = 50 * 1024 * 1024 / group.size();
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(Cp1251(u"ПРИНЯТО: "_s));
        file.write(group.repeated(groups));
        file.write("\r\nfree text");
    }

    TWakeUpReceiver receiver;
    TXrReadReplStringsThread reader;
    reader.SetFileName(path);
    reader.SetFormToWakeUp(&receiver);
    RunToEnd(reader);

    QCOMPARE(reader.ErrorText(), QString());
    // Two records stay below the wake-up threshold, so only the final wake-up arrives.
    QCOMPARE(receiver.Count, 1);
    TXrReplQueueAccess queue(*reader.Channel());
    QCOMPARE(queue->size(), std::size_t(2));
    const TXrReplRecord &huge = queue->front();
    QCOMPARE(huge[rpRecord], u"ПРИНЯТО"_s);
    // In Windows-1251 each character is one byte, so the text length is the byte length: 9 for
    // "ПРИНЯТО: " plus every group.
    QCOMPARE(huge[rpOriginalRecord].size(), 9 + groups * group.size());
    QCOMPARE(huge[rpObjectType], u"А=Б"_s);
    QCOMPARE(huge[rpDuration], u"1,5"_s);
    QCOMPARE(queue->back()[rpOriginalRecord], u"free text"_s);
}

// Creates a QCoreApplication, since the tests use no GUI, and runs every test slot.
QTEST_GUILESS_MAIN(TestReplication)
#include "tst_replication.moc"
