// The workbook export: cell text and typed values, the zip and its atomic writing, and the
// workbooks themselves as real readers see them (openpyxl; LibreOffice Calc headless).

#include "XrAppLogColumns.h"
#include "XrAppLogStore.h"
#include "XrCodePage.h"
#include "XrExportRows.h"
#include "XrOoxml.h"
#include "XrReplValues.h"
#include "XrXlsxExport.h"
#include "XrXlsxText.h"
#include "XlsxTextReader.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// The path is fixed when this file is compiled: the build-time macro is a string literal joined to
// the suffix, so the test always runs the command-line program of the tree it was built in.
QString CliPath() { return QStringLiteral(DVZ_BINARY_DIR "/src/app/deravizirud-cli"); }
// The script Inspect runs with openpyxl, located the same way through a build-time macro.
QString InspectScript() { return QStringLiteral(DVZ_EXPORT_TESTS "/xlsx_inspect.py"); }

// ExitCode stays -1 when the program did not start, did not finish in time or crashed, so every
// caller that compares it with 0 or another code treats those cases as failures.
struct TRun {
    int ExitCode = -1;
    QByteArray Out;
    QByteArray Err;
};

// Start and finish each get the full timeout, so a slow start followed by a slow run may take up
// to twice ATimeoutMs (five minutes each by default).
TRun Run(const QString &AProgram, const QStringList &AArgs, int ATimeoutMs = 300000)
{
    QProcess process;
    process.start(AProgram, AArgs);
    TRun run;
    // The || short-circuits: when the program never starts, there is no wait for it to finish, and
    // the error string tells why.
    if (!process.waitForStarted(ATimeoutMs) || !process.waitForFinished(ATimeoutMs)) {
        // Killing and then waiting keeps QProcess from being destroyed while its child still runs;
        // Out stays empty and ExitCode stays -1 on this path.
        process.kill();
        process.waitForFinished();
        run.Err = "did not finish: " + process.errorString().toUtf8();
        return run;
    }
    // A crash counts as -1 even though exitCode() might then read 0.
    run.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.Out = process.readAllStandardOutput();
    run.Err = process.readAllStandardError();
    return run;
}

// The system's Python with openpyxl (the Debian package), or empty.
QString PythonWithOpenpyxl()
{
    // The lambda runs once, on the first call; its result is cached for the whole test run, an
    // empty result included, so later calls cost no process start.
    static const QString found = [] {
        // /usr/bin/python3 is tried before whatever python3 the PATH finds; when both name the
        // same file it is simply probed twice.
        for (const QString &python : {u"/usr/bin/python3"_s, QStandardPaths::findExecutable(u"python3"_s)}) {
            if (python.isEmpty() || !QFileInfo::exists(python))
                continue;
            // A zero exit code means the module imports; each probe uses Run's default timeout.
            if (Run(python, {u"-c"_s, u"import openpyxl"_s}).ExitCode == 0)
                return python;
        }
        // Callers test isEmpty() and skip their checks instead of failing.
        return QString();
    }();
    return found;
}

// Unlike PythonWithOpenpyxl, this is not cached: each call searches the PATH again, for soffice
// first and then libreoffice.
QString Soffice()
{
    for (const QString &name : {u"soffice"_s, u"libreoffice"_s}) {
        const QString path = QStandardPaths::findExecutable(name);
        if (!path.isEmpty())
            return path;
    }
    return {};
}

// What openpyxl reads from a workbook (see xlsx_inspect.py).
QJsonObject Inspect(const QString &APath, int AMaxRows = 1000)
{
    // When no Python was found, the empty program name makes Run fail with ExitCode -1, so this
    // returns an empty object and the caller's comparisons fail rather than crash.
    const TRun run = Run(PythonWithOpenpyxl(), {InspectScript(), APath, QString::number(AMaxRows)});
    if (run.ExitCode != 0) {
        qWarning("openpyxl failed: %s", run.Err.constData());
        return {};
    }
    // Output that is not a JSON object also gives an empty object.
    return QJsonDocument::fromJson(run.Out).object();
}

// Converts a workbook with LibreOffice Calc to one CSV file per sheet (UTF-8, comma);
// returns the CSV rows of each sheet by name.
QHash<QString, QList<QStringList>> LibreOfficeCsv(const QString &AWorkbook, const QString &AProfileDir)
{
    const QFileInfo info(AWorkbook);
    // The CSV files go to a "csv" folder beside the workbook, which lies in the test's temporary
    // folder and disappears with it.
    const QString outDir = info.absolutePath() + u"/csv"_s;
    QDir().mkpath(outDir);
    // The user-installation setting points LibreOffice at the test's own profile folder, and the
    // filter options string is passed on unchanged; the exit code is not checked: success is
    // judged only by the files found afterwards.
    const TRun run = Run(Soffice(), {u"-env:UserInstallation=file://"_s + AProfileDir, u"--headless"_s,
                                     u"--convert-to"_s,
                                     u"csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1"_s,
                                     u"--outdir"_s, outDir, AWorkbook});
    QHash<QString, QList<QStringList>> sheets;
    // Each sheet lands in "<workbook base name>-<sheet>.csv"; for repl.xlsx the prefix is "repl-",
    // and "repl-Сводная.csv" yields the key "Сводная".
    const QString prefix = info.completeBaseName() + u'-';
    for (const QFileInfo &csv : QDir(outDir).entryInfoList({prefix + u"*.csv"_s}, QDir::Files)) {
        QFile file(csv.absoluteFilePath());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QList<QStringList> rows;
        // Good enough for the fixtures: no field holds a comma, a quote or a line break.
        for (const QByteArray &line : file.readAll().split('\n')) {
            // Skips blank lines, the empty piece after the final line feed among them.
            if (line.isEmpty())
                continue;
            QStringList fields;
            for (const QByteArray &field : line.split(','))
                fields << QString::fromUtf8(field).remove(u'"');
            rows << fields;
        }
        // completeBaseName drops ".csv", and mid drops the prefix, leaving the sheet name.
        sheets.insert(csv.completeBaseName().mid(prefix.size()), rows);
    }
    // Callers then get empty lists from value(), and the warning shows what LibreOffice printed.
    if (sheets.isEmpty())
        qWarning("LibreOffice converted nothing: %s %s", run.Out.constData(), run.Err.constData());
    return sheets;
}

// Builds a cell in the shape Inspect reports cells, a two-element array of a type letter and the
// value: Cell("n", 0.5) gives ["n", 0.5].
QJsonArray Cell(const char *AType, const QJsonValue &AValue) { return QJsonArray{QString::fromLatin1(AType), AValue}; }

// Rows given in the test, for the writer itself.
class TTestRows final : public IXrExportRows
{
public:
    // Handed out by value on each Columns() call.
    std::vector<TXrExportColumn> Cols;
    std::vector<std::vector<QVariant>> Values;
    qsizetype Count = -1; // -1: Values.size(); else that many rows of Values[0]

    std::vector<TXrExportColumn> Columns() const override { return Cols; }
    qsizetype RowCount() const override { return Count >= 0 ? Count : qsizetype(Values.size()); }
    // With Count set, every row is a copy of Values[0], so a single given row can stand for
    // millions; cells past the end of the row get a null QVariant, and values past ACells.size()
    // are ignored.
    void ReadRow(qsizetype ARow, std::vector<TXrCell> &ACells) const override
    {
        // With Count >= 0, Values must hold at least one row; otherwise ARow must lie below
        // Values.size().
        const auto &row = Values[Count >= 0 ? 0 : std::size_t(ARow)];
        for (std::size_t c = 0; c < ACells.size(); ++c)
            ACells[c].Set(c < row.size() ? row[c] : QVariant());
    }
};

// The element enum is used as the record's index; a later pair for the same element overwrites an
// earlier one, and elements not named keep their default text.
TXrReplRecord Repl(std::initializer_list<std::pair<TXrReplRecordParams, QString>> AValues)
{
    TXrReplRecord record;
    for (const auto &[element, text] : AValues)
        record[std::size_t(element)] = text;
    return record;
}

// A small replication log: a start event and an action without a kind of reception
// (hidden by the pivot's page filter), actions of two kinds, one with texts that fit no type.
std::deque<TXrReplRecord> ReplFixture(bool AWithBlankKind)
{
    std::deque<TXrReplRecord> records;
    // With the blank-kind records the start event comes first, so the first action is on data row
    // 2 instead of 1, which is why replWorkbook computes `first` from the same flag.
    if (AWithBlankKind)
        records.push_back(Repl({{rpOriginalRecord, u"ИД сеанса обмена: 1"_s}, {rpRecord, u"Передача"_s},
                                {rpActionType, u"НАЧАЛО"_s}, {rpDate, u"10.10.2012"_s}, {rpTime, u"08:00:00"_s}}));
    records.push_back(Repl({{rpRecord, u"ПЕРЕДАНО"_s}, {rpActionNumber, u"1"_s}, {rpActionType, u"Удаление"_s},
                            {rpXRecID, u"1032845751"_s}, {rpObjectType, u"Справочник"_s},
                            {rpObjectRefType, u"Контрагенты"_s}, {rpDuration, u"0,5"_s}, {rpRecordCount, u"1"_s},
                            {rpDate, u"10.10.2012"_s}, {rpTime, u"08:00:27"_s}, {rpBulk, u"Одиночный"_s}}));
    records.push_back(Repl({{rpRecord, u"ПЕРЕДАНО"_s}, {rpActionNumber, u"2"_s}, {rpActionType, u"Изменение"_s},
                            {rpObjectType, u"Документ"_s}, {rpDuration, u"1,25"_s}, {rpRecordCount, u"3"_s},
                            {rpDate, u"10.10.2012"_s}, {rpTime, u"08:01:00"_s}, {rpBulk, u"Массовый"_s}}));
    records.push_back(Repl({{rpRecord, u"ПРИНЯТО"_s}, {rpActionNumber, u"3"_s}, {rpActionType, u"Изменение"_s},
                            {rpObjectType, u"Документ"_s}, {rpDuration, u"2"_s}, {rpRecordCount, u"10"_s},
                            {rpDate, u"11.10.2012"_s}, {rpTime, u"23:59:59"_s}, {rpError, u"Да"_s},
                            {rpBulk, u"Одиночный"_s}}));
    // The fourth action holds texts that fit no type and has no time at all, which gives the test
    // a text duration, a text count, a text date and an empty time cell.
    records.push_back(Repl({{rpRecord, u"ПРИНЯТО"_s}, {rpActionNumber, u"4"_s}, {rpActionType, u"Удаление"_s},
                            {rpObjectType, u"Справочник"_s}, {rpDuration, u"abc"_s}, {rpRecordCount, u"x7"_s},
                            {rpDate, u"вчера 10:00"_s}, {rpBulk, u"Одиночный"_s}}));
    // Its large duration and count (100 and 100) would show in the grand total if the blank kind
    // were not hidden.
    if (AWithBlankKind)
        records.push_back(Repl({{rpRecord, u"ДЕЙСТВИЕ"_s}, {rpActionType, u"Изменение"_s}, {rpDuration, u"100"_s},
                                {rpRecordCount, u"100"_s}}));
    return records;
}

// Sums over the records the page filter shows (a kind of reception given).
std::pair<double, qlonglong> VisibleSums(const std::deque<TXrReplRecord> &ARecords)
{
    // Worked on the fixture: durations 0.5 + 1.25 + 2 = 3.75 and counts 1 + 3 + 10 = 14; action
    // 4's "abc" and "x7" add nothing, and the blank-kind records are skipped.
    double duration = 0;
    qlonglong count = 0;
    for (const TXrReplRecord &r : ARecords) {
        // An empty kind of reception is what the pivot's page filter hides, so such records are
        // left out here too.
        if (r[rpBulk].isEmpty())
            continue;
        const QVariant d = ReplTypedValue(r, rpDuration);
        const QVariant c = ReplTypedValue(r, rpRecordCount);
        // Only values that ReplTypedValue turned into numbers count; text that stays text adds
        // nothing to the sums.
        if (d.typeId() == QMetaType::Double)
            duration += d.toDouble();
        if (c.typeId() == QMetaType::LongLong)
            count += c.toLongLong();
    }
    return {duration, count};
}

} // namespace

// QtTest runs the private slots in the order they are declared, running each slot that ends in
// _data first to fill the rows of the test of the same name.
class TestExport : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before every other test.
    void initTestCase();

    void replTypedValue_data();
    void replTypedValue();
    void cellText_data();
    void cellText();
    void xmlText_data();
    void xmlText();
    void xmlTextReadsBack_data();
    void xmlTextReadsBack();
    void smallPartTextReadsBack_data();
    void smallPartTextReadsBack();

    void appLogWorkbook_data();
    void appLogWorkbook();
    void hostileText();
    void replWorkbook_data();
    void replWorkbook();
    void replWorkbookInLibreOffice();
    void hostileTextInLibreOffice();
    void rowsBeyondOneSheet();

    void cancelLeavesNoFile_data();
    void cancelLeavesNoFile();
    void cancelFromAnotherThread();
    void unwritableTarget_data();
    void unwritableTarget();

    void cliExport();

private:
    // Created with the test object and deleted with it; each LibreOffice conversion of this run
    // uses it, so none touches the user's own profile.
    QTemporaryDir FProfile; // LibreOffice's user profile for this run
};

void TestExport::initTestCase()
{
    // A failure here aborts the whole run, since the LibreOffice tests need the folder.
    QVERIFY(FProfile.isValid());
    // Only a warning: each test that needs the tool checks again and skips itself, so a missing
    // tool never turns into a failure.
    if (PythonWithOpenpyxl().isEmpty())
        qWarning("python3-openpyxl not found: the tests that read workbooks with it are skipped");
    if (Soffice().isEmpty())
        qWarning("LibreOffice Calc not found: the tests that open workbooks in it are skipped");
}

// ---------------------------------------------------------------------------------------
// Values and text

void TestExport::replTypedValue_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVariant>("expected");

    // A null text and an empty one both give an invalid QVariant, which is written as an empty
    // cell.
    QTest::newRow("empty") << int(rpDuration) << QString() << QVariant();
    QTest::newRow("empty date") << int(rpDate) << u""_s << QVariant();
    // The comma is the decimal separator, so "0,5" reads as 0.5.
    QTest::newRow("duration with comma") << int(rpDuration) << u"0,5"_s << QVariant(0.5);
    QTest::newRow("duration whole") << int(rpDuration) << u"12"_s << QVariant(12.0);
    QTest::newRow("duration negative") << int(rpDuration) << u"-1,25"_s << QVariant(-1.25);
    // More than one comma is not a number, so the text is kept.
    QTest::newRow("duration two commas") << int(rpDuration) << u"1,2,3"_s << QVariant(u"1,2,3"_s);
    QTest::newRow("duration text") << int(rpDuration) << u"abc"_s << QVariant(u"abc"_s);
    // An exponent and "inf" stay text, even though a general floating-point parser would take
    // them.
    QTest::newRow("duration exponent") << int(rpDuration) << u"1e5"_s << QVariant(u"1e5"_s);
    QTest::newRow("duration inf") << int(rpDuration) << u"inf"_s << QVariant(u"inf"_s);
    QTest::newRow("count") << int(rpRecordCount) << u"10"_s << QVariant(10LL);
    QTest::newRow("count fraction") << int(rpRecordCount) << u"1,5"_s << QVariant(u"1,5"_s);
    // Twenty digits exceed the range of qlonglong, so the text is kept instead of a wrapped or
    // clamped number.
    QTest::newRow("count too big") << int(rpRecordCount) << u"99999999999999999999"_s
                                   << QVariant(u"99999999999999999999"_s);
    QTest::newRow("date") << int(rpDate) << u"10.10.2012"_s << QVariant(QDate(2012, 10, 10));
    QTest::newRow("date raw text") << int(rpDate) << u"вчера 10:00"_s << QVariant(u"вчера 10:00"_s);
    // A date that does not exist stays text instead of moving on to another day.
    QTest::newRow("date impossible") << int(rpDate) << u"31.02.2012"_s << QVariant(u"31.02.2012"_s);
    QTest::newRow("time") << int(rpTime) << u"08:00:27"_s << QVariant(QTime(8, 0, 27));
    QTest::newRow("time impossible") << int(rpTime) << u"25:00:00"_s << QVariant(u"25:00:00"_s);
    // A column that is not typed keeps digits as text.
    QTest::newRow("text column keeps a number") << int(rpActionNumber) << u"12"_s << QVariant(u"12"_s);
}

void TestExport::replTypedValue()
{
    QFETCH(int, column);
    QFETCH(QString, text);
    QFETCH(QVariant, expected);
    const QVariant value = ReplTypedValue(column, text);
    // Checking the type id first makes an integer and a double, or a number and a text, differ
    // even if their values compare equal.
    QCOMPARE(value.typeId(), expected.typeId());
    QCOMPARE(value, expected);
}

void TestExport::cellText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    // A text of exactly MaxCellTextLength code units passes unchanged.
    const QString longest(MaxCellTextLength, u'x');
    QTest::newRow("short") << u"abc"_s << u"abc"_s;
    QTest::newRow("at the limit") << longest << longest;
    // Two units over the limit: the result keeps MaxCellTextLength - marker.size() units and
    // appends the marker, which is built from the original length, so the cell is exactly at the
    // limit.
    const QString over = longest + u"yz"_s;
    const QString marker = CutMarker(over.size());
    QTest::newRow("over the limit") << over << QString(MaxCellTextLength - marker.size(), u'x') + marker;
    // A pair of surrogates across the cut is left out whole.
    QString pair = QString(MaxCellTextLength - CutMarker(40000).size() - 1, u'a') + u"\U0001F600"_s;
    // Padding to exactly 40000 units makes CutMarker(40000) the marker CellText derives from the
    // text's length.
    pair += QString(40000 - pair.size(), u'b');
    QTest::newRow("surrogate pair at the cut")
        << pair << QString(MaxCellTextLength - CutMarker(40000).size() - 1, u'a') + CutMarker(40000);
}

void TestExport::cellText()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const QString cell = CellText(text);
    QCOMPARE(cell, expected);
    // Holds for every row, so no result exceeds the limit.
    QVERIFY(cell.size() <= MaxCellTextLength);
}

void TestExport::xmlText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("attribute");
    QTest::addColumn<QByteArray>("expected");

    // In element content only &, < and > are escaped; quotes stay raw.
    QTest::newRow("markup") << u"a&b<c>\"d\""_s << false << QByteArray("a&amp;b&lt;c&gt;\"d\"");
    // In an attribute the quote, the tab and the line feed become references, because a parser
    // turns raw tabs and line feeds in attributes into blanks.
    QTest::newRow("markup in attribute") << u"\"x\"\t\n"_s << true << QByteArray("&quot;x&quot;&#9;&#10;");
    QTest::newRow("tab and line feed kept") << u"a\tb\nc"_s << false << QByteArray("a\tb\nc");
    // A raw carriage return would be normalised away by the parser, so it is written as a
    // reference, while the line feed stays raw.
    QTest::newRow("carriage return") << u"a\r\nb"_s << false << QByteArray("a&#13;\nb");
    // Control characters become _xHHHH_ with upper-case hexadecimal digits; DEL (0x7F) stays raw
    // because XML 1.0 allows it.
    QTest::newRow("control characters") << u"\x01x\x1b[0m\x7f"_s << false << QByteArray("_x0001_x_x001B_[0m\x7f");
    QTest::newRow("nul") << QString(QChar(0)) << false << QByteArray("_x0000_");
    // A literal "_x0041_" has its first underscore written as _x005F_ so that a reader does not
    // decode it; "_x12_" and "_xZZZZ_" match no escape and stay as they are.
    QTest::newRow("literal escape kept") << u"_x0041_ _x12_ _xZZZZ_"_s << false
                                         << QByteArray("_x005F_x0041_ _x12_ _xZZZZ_");
    QTest::newRow("cyrillic") << u"Время"_s << false << u"Время"_s.toUtf8();
    QTest::newRow("pair") << u"\U0001F600"_s << false << QByteArray("\xF0\x9F\x98\x80");
    // A lone surrogate cannot be encoded in UTF-8 and comes out as U+FFFD.
    QTest::newRow("lone surrogate") << QString(QChar(0xD800)) + u"a"_s << false << QByteArray("\xEF\xBF\xBD" "a");
    // U+FFFE and U+FFFF are not XML characters, so each becomes U+FFFD too.
    QTest::newRow("non-characters") << u"\uFFFE\uFFFF"_s << false << QByteArray("\xEF\xBF\xBD\xEF\xBF\xBD");
}

void TestExport::xmlText()
{
    QFETCH(QString, text);
    QFETCH(bool, attribute);
    QFETCH(QByteArray, expected);
    QCOMPARE(XmlText(text, attribute), expected);
}

// Whatever the text, a reader that resolves the XML and then decodes the format's escapes
// gets it back unchanged, in element content and in attributes alike.
void TestExport::xmlTextReadsBack_data()
{
    QTest::addColumn<QString>("text");

    // Each row puts a literal "_x0041" before a character that gets escaped. Writing "_x0041\x01"
    // naively as "_x0041_x0001_" would let a reader decode "_x0041_" to "A", so the writer must
    // also escape the literal's underscore.
    QTest::newRow("literal escape before a control character") << u"code _x0041\x01 end"_s;
    QTest::newRow("literal escape before nul") << QStringLiteral("_x0041") + QChar(0);
    QTest::newRow("literal escape before carriage return") << u"_x0041\r\n"_s;
    QTest::newRow("literal escape before tab") << u"_x0041\t_x0042\n"_s;
    // Without a following underscore nothing can be joined to it, so it stays literal.
    QTest::newRow("literal escape at the end") << u"a _x00e9"_s;
    QTest::newRow("literal escape complete") << u"_x0041_"_s;
    QTest::newRow("escaped underscore written out") << u"_x005F_"_s;
    QTest::newRow("chained") << u"_x0041_x0042_x0043_"_s;
    // The first underscore starts no escape, since "x" does not follow it, but the second one
    // does.
    QTest::newRow("underscores before it") << u"__x0041_"_s;
    QTest::newRow("control characters back to back") << u"\x01\x02_\x1f_"_s;
    QTest::newRow("markup around") << u"&_x0041<\x01>\"_x0042&"_s;
    // The reader accepts hexadecimal digits of both cases, so upper-case and lower-case literals
    // both need their underscore escaped.
    QTest::newRow("upper-case hex after it") << u"_xABCD\x7f_xabcd\x01"_s;
    // "_x004G" and "_x12" are no escapes, and neither is "_X0041", since only a lower-case "x"
    // starts one.
    QTest::newRow("not hexadecimal") << u"_x004G\x01 _x12\x01 _X0041\x01"_s;
}

void TestExport::xmlTextReadsBack()
{
    QFETCH(QString, text);
    // Both modes are checked because attribute reading turns raw TAB, CR and LF into blanks, which
    // content reading does not.
    for (const bool attribute : {false, true}) {
        const QByteArray data = XmlText(text, attribute);
        const std::optional<QString> read = XlsxTextReader::Read(data, attribute);
        // An empty optional means the bytes are not valid XML character data; the bytes are
        // printed to show why.
        QVERIFY2(read.has_value(), data.constData());
        QCOMPARE(*read, text);
    }
}

// The small parts (workbook, pivot definition, chart) go through an XML stream writer; a text
// in them reads back as the same text does from the bulk writer, as element content and as
// an attribute value, through a real XML parser.
void TestExport::smallPartTextReadsBack_data()
{
    // Calling the other data slot adds its column and rows to this table, and the rows below
    // extend them.
    xmlTextReadsBack_data();
    QTest::newRow("markup and white space") << u"a&b<c>\"d\" \t\r\n e\r"_s;
    QTest::newRow("carriage return alone") << u"\r"_s;
    QTest::newRow("nul and escapes") << QString(QChar(0)) + u"_x0000_"_s;
    QTest::newRow("surrogate pair") << u"\U0001F600 Время"_s;
}

void TestExport::smallPartTextReadsBack()
{
    QFETCH(QString, text);
    TXrXmlPart part;
    // The same text goes into one element's attribute and its content, so both paths of the stream
    // writer are checked in one part.
    part.Start("e").Attr("a", text).Text(text).End();
    const QByteArray data = part.Finish();

    QXmlStreamReader reader(data);
    QVERIFY(reader.readNextStartElement());
    const QString attribute = reader.attributes().value(QStringLiteral("a")).toString();
    // Read after the attributes, which belong to the current start element and are read before
    // readElementText moves past it.
    const QString content = reader.readElementText();
    QVERIFY2(!reader.hasError(), qPrintable(reader.errorString() + u": "_s + QString::fromUtf8(data)));

    // As the bulk writer's output reads back: lone surrogates and non-characters become U+FFFD.
    const std::optional<QString> expected = XlsxTextReader::Read(XmlText(text, false), false);
    QVERIFY(expected.has_value());
    QCOMPARE(XlsxTextReader::DecodeEscapes(content), *expected);
    QCOMPARE(XlsxTextReader::DecodeEscapes(attribute), *expected);
}

// ---------------------------------------------------------------------------------------
// Workbooks as openpyxl reads them

void TestExport::appLogWorkbook_data()
{
    QTest::addColumn<QList<int>>("columns");
    // An empty list stands for the default export columns.
    QTest::newRow("default columns") << QList<int>();
    QTest::newRow("moved and hidden columns, bookmark shown")
        << QList<int>{MessageColumn, DateColumn, BookmarkColumn, ExceptionShowed};
}

void TestExport::appLogWorkbook()
{
    if (PythonWithOpenpyxl().isEmpty())
        QSKIP("python3-openpyxl is not installed");
    QFETCH(QList<int>, columns);

    // Lines are encoded to Windows-1251 bytes before they are appended, as a log file on disk
    // would hold them.
    TXrAppLogStore store(&TXrCodePage::Windows1251());
    const QString line1 = u"10.10.2012\t08:00:27.418\tMain(5100)\tW07\tПетрова\t\t\tСбой <- TA.B <- ADDITIONAL INFO x\t"
                          u"X.dll\t7.10.2.1007\t\tTForm#1\tCORP\\p\tTrue"_s;
    store.Append(TXrCodePage::Windows1251().Encode(line1));
    // Only two fields are given, so every other column of this row must come out empty.
    store.Append(TXrCodePage::Windows1251().Encode(u"11.10.2012\t 12 "_s)); // few fields: the rest have no value
    // Only the second row is bookmarked, so the bookmark column shows both true and false.
    store.SetBookmarked(1, true);

    std::vector<TXrAppLogExportColumn> exported = DefaultAppLogExportColumns();
    if (!columns.isEmpty()) {
        exported.clear();
        for (int c : columns)
            exported.push_back({c, c == BookmarkColumn ? u"Закладка"_s : QString::fromUtf16(AppLogColumnInfo(c).Caption), 0});
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(u"app.xlsx"_s);
    // Written() must be true; the error text is printed otherwise.
    const TXrExportResult result = ExportToXlsx(path, TXrAppLogExportRows(store, exported));
    QVERIFY2(result.Written(), qPrintable(result.Error));

    const QJsonObject book = Inspect(path);
    QCOMPARE(book[u"sheets"].toArray(), QJsonArray{u"Данные"_s});
    QCOMPARE(book[u"warnings"].toArray(), QJsonArray());
    const QJsonArray rows = book[u"cells"][u"Данные"].toArray();
    // One caption row and the two records.
    QCOMPARE(rows.size(), 3);
    for (std::size_t c = 0; c < exported.size(); ++c) {
        const int column = exported[c].Column;
        QCOMPARE(rows[0][qsizetype(c)], QJsonValue(Cell("s", exported[c].Caption)));
        for (qsizetype r = 0; r < 2; ++r) {
            QJsonValue expected;
            // A bookmark is written as a boolean cell; any other non-empty text is written as a
            // text cell, and an empty text leaves the expected value null, which is how an empty
            // cell reads.
            if (column == BookmarkColumn) {
                expected = Cell("b", store.Bookmarked(r));
            } else {
                const QString text = store.Text(r, column);
                if (!text.isNull() && !text.isEmpty())
                    expected = Cell("s", text); // dates, times, versions and numbers stay text
            }
            // QVERIFY2 instead of QCOMPARE, so that a failure prints the whole row as compact
            // JSON.
            QVERIFY2(rows[r + 1][qsizetype(c)] == expected,
                     qPrintable(u"row %1 column %2: %3"_s.arg(r + 1).arg(c).arg(
                         QString::fromUtf8(QJsonDocument(rows[r + 1].toArray()).toJson(QJsonDocument::Compact)))));
        }
    }
}

void TestExport::hostileText()
{
    if (PythonWithOpenpyxl().isEmpty())
        QSKIP("python3-openpyxl is not installed");
    // 40005 units exceed the cell limit, so this text must be cut.
    const QString longText = QString(40000, u'ы') + u"конец"_s;
    TTestRows rows;
    rows.Cols = {{u"Текст <&>"_s, 100}, {u" пробел "_s, 0}};
    // Rows with control characters and edge spaces, a long text beside a literal escape and
    // markup, and a lone low surrogate, a non-character, CRLF and NUL.
    rows.Values = {
        {u"a\u0001b\u001b[31mc\u007f"_s, u"  ведущие и хвостовые  "_s},
        {longText, u"_x0041_ & <tag> \"q\""_s},
        {QString(QChar(0xDC00)) + u"\uFFFE\r\nконец"_s, QString(QChar(0))},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(u"hostile.xlsx"_s);
    const TXrExportResult result = ExportToXlsx(path, rows);
    QVERIFY2(result.Written(), qPrintable(result.Error));

    const QJsonObject book = Inspect(path);
    const QJsonArray cells = book[u"cells"][u"Данные"].toArray();
    // The caption row and the three rows of values.
    QCOMPARE(cells.size(), 4);
    QCOMPARE(cells[0], QJsonValue(QJsonArray{Cell("s", u"Текст <&>"_s), Cell("s", u" пробел "_s)}));
    // openpyxl does not decode the format's _xHHHH_ escapes: it shows them as written.
    QCOMPARE(cells[1], QJsonValue(QJsonArray{Cell("s", u"a_x0001_b_x001B_[31mc\u007f"_s),
                                             Cell("s", u"  ведущие и хвостовые  "_s)}));
    // The long text is cut as CellText cuts it and ends in the marker for its full length.
    QCOMPARE(cells[2][0], QJsonValue(Cell("s", CellText(longText))));
    QVERIFY(cells[2][0][1].toString().endsWith(CutMarker(longText.size())));
    // The literal escape's underscore shows as _x005F_, since openpyxl does not decode it.
    QCOMPARE(cells[2][1], QJsonValue(Cell("s", u"_x005F_x0041_ & <tag> \"q\""_s)));
    // The lone surrogate and U+FFFE each become U+FFFD; CRLF survives because the carriage return
    // was written as a reference, and NUL shows as _x0000_.
    QCOMPARE(cells[3], QJsonValue(QJsonArray{Cell("s", u"\uFFFD\uFFFD\r\nконец"_s), Cell("s", u"_x0000_"_s)}));
}

void TestExport::replWorkbook_data()
{
    QTest::addColumn<bool>("withBlankKind");
    QTest::newRow("records without a kind of reception") << true;
    QTest::newRow("every record has a kind") << false;
}

void TestExport::replWorkbook()
{
    if (PythonWithOpenpyxl().isEmpty())
        QSKIP("python3-openpyxl is not installed");
    QFETCH(bool, withBlankKind);
    const std::deque<TXrReplRecord> records = ReplFixture(withBlankKind);
    // n is 6 with the blank-kind records and 4 without them.
    const qsizetype n = qsizetype(records.size());
    QTemporaryDir dir;
    const QString path = dir.filePath(u"repl.xlsx"_s);
    const TXrExportResult result = ExportReplToXlsx(path, TXrReplExportRows(records));
    QVERIFY2(result.Written(), qPrintable(result.Error));

    const QJsonObject book = Inspect(path);
    QCOMPARE(book[u"warnings"].toArray(), QJsonArray());
    QCOMPARE(book[u"sheets"].toArray(), (QJsonArray{u"Сводная"_s, u"Данные"_s}));

    // The data sheet: the 12 columns from A to L with typed values.
    const QJsonArray data = book[u"cells"][u"Данные"].toArray();
    QCOMPARE(data.size(), n + 1);
    QJsonArray captions;
    // The column captions from rpRecord to rpBulk, in order, form the caption row.
    for (int c = rpRecord; c <= rpBulk; ++c)
        captions << Cell("s", ReplColumnCaption(c));
    QCOMPARE(data[0], QJsonValue(captions));
    const qsizetype first = withBlankKind ? 2 : 1; // the first action's row
    // Index 6 holds the duration "0,5" as the number 0.5, index 7 the count, index 8 the date,
    // index 9 the time, and index 1 the action number, which stays text.
    QCOMPARE(data[first][6], QJsonValue(Cell("n", 0.5)));
    QCOMPARE(data[first][7], QJsonValue(Cell("n", 1)));
    QCOMPARE(data[first][8], QJsonValue(Cell("d", u"2012-10-10"_s)));
    QCOMPARE(data[first][9], QJsonValue(Cell("t", u"08:00:27"_s)));
    QCOMPARE(data[first][1], QJsonValue(Cell("s", u"1"_s)));
    QCOMPARE(data[first + 1][6], QJsonValue(Cell("n", 1.25)));
    // The fourth action, three rows below the first, keeps its unreadable values as text.
    QCOMPARE(data[first + 3][6], QJsonValue(Cell("s", u"abc"_s)));     // kept as text
    QCOMPARE(data[first + 3][7], QJsonValue(Cell("s", u"x7"_s)));
    QCOMPARE(data[first + 3][8], QJsonValue(Cell("s", u"вчера 10:00"_s)));
    // The fourth action has no time, so its cell is absent and reads as null.
    QCOMPARE(data[first + 3][9], QJsonValue());                         // empty stays empty

    // The pivot table.
    QCOMPARE(book[u"pivots"][u"Данные"].toArray().size(), 0);
    const QJsonArray pivots = book[u"pivots"][u"Сводная"].toArray();
    QCOMPARE(pivots.size(), 1);
    const QJsonObject pivot = pivots[0].toObject();
    QCOMPARE(pivot[u"sourceSheet"].toString(), u"Данные"_s);
    // The source spans the caption row and every record: with n = 6 it is A1:L7.
    QCOMPARE(pivot[u"sourceRef"].toString(), u"A1:L%1"_s.arg(n + 1));
    QVERIFY(pivot[u"refreshOnLoad"].toBool());
    // The cache holds every record, blank-kind ones included; they are hidden by the page filter,
    // not left out.
    QCOMPARE(pivot[u"recordCount"].toInt(), n);
    QCOMPARE(pivot[u"records"].toInt(), n);
    // Row fields in this order; -2 places the two data fields side by side as columns, which is
    // how LibreOffice lays them out in E and F.
    QCOMPARE(pivot[u"rowFields"].toArray(), (QJsonArray{0, 2, 10, 4}));
    QCOMPARE(pivot[u"colFields"].toArray(), QJsonArray{-2});
    QCOMPARE(pivot[u"pageFields"].toArray(), QJsonArray{11});
    QCOMPARE(pivot[u"dataFields"].toArray(),
             (QJsonArray{QJsonObject{{u"name"_s, u"Сумма по полю Время"_s}, {u"fld"_s, 6}, {u"subtotal"_s, u"sum"_s}},
                         QJsonObject{{u"name"_s, u"Сумма по полю Записей принято"_s}, {u"fld"_s, 7},
                                     {u"subtotal"_s, u"sum"_s}}}));
    const QJsonArray cacheFields = pivot[u"cacheFields"].toArray();
    // Cache field f is named by column f + 1, so the twelve fields line up with columns A to L.
    QCOMPARE(cacheFields.size(), 12);
    for (int f = 0; f < 12; ++f)
        QCOMPARE(cacheFields[f][u"name"].toString(), ReplColumnCaption(f + 1));

    // "Тип приёма": a page field with several items allowed, its blank item hidden when it exists.
    const QJsonArray fields = pivot[u"pivotFields"].toArray();
    const QJsonObject bulk = fields[11].toObject();
    QCOMPARE(bulk[u"axis"].toString(), u"axisPage"_s);
    QVERIFY(bulk[u"multipleItemSelectionAllowed"].toBool());
    const QJsonArray bulkItems = cacheFields[11][u"items"].toArray();
    QCOMPARE(bulkItems.contains(QJsonValue()), withBlankKind);
    QStringList hidden;
    int listed = 0;
    // Only items of type "data" stand for cache items; each one's x indexes the cache items, where
    // a null item is the blank one.
    for (const QJsonValue &item : bulk[u"items"].toArray()) {
        if (item[u"t"].toString() != u"data")
            continue;
        ++listed;
        if (item[u"h"].toBool())
            hidden << (bulkItems[item[u"x"].toInt()].isNull() ? u"(blank)"_s : bulkItems[item[u"x"].toInt()].toString());
    }
    // Every cache item is listed, so the blank item, when present, is listed as well and can be
    // hidden.
    QCOMPARE(listed, bulkItems.size());
    QCOMPARE(hidden, withBlankKind ? QStringList{u"(blank)"_s} : QStringList());
    for (int f : {0, 2, 4, 10}) {
        QCOMPARE(fields[f][u"axis"].toString(), u"axisRow"_s);
        // Each row field lists one item per cache item and one more.
        QCOMPARE(fields[f][u"items"].toArray().size(), cacheFields[f][u"items"].toArray().size() + 1);
    }
    QVERIFY(fields[6][u"dataField"].toBool());
    QVERIFY(fields[7][u"dataField"].toBool());
    // Durations such as 0.5 and 1.25 make the field numeric but not integral; counts are integral.
    QVERIFY(cacheFields[6][u"containsNumber"].toBool());
    QVERIFY(!cacheFields[6][u"containsInteger"].toBool());
    QVERIFY(cacheFields[7][u"containsInteger"].toBool());
    QVERIFY(cacheFields[8][u"containsDate"].toBool());

    // The chart of the pivot table at A1, free floating, 2.8 × 2.7 the default 480 × 288 px.
    const QJsonArray charts = book[u"charts"][u"Сводная"].toArray();
    QCOMPARE(charts.size(), 1);
    const QJsonObject chart = charts[0].toObject();
    QCOMPARE(chart[u"type"].toString(), u"BarChart"_s);
    QCOMPARE(chart[u"anchor"].toString(), u"TwoCellAnchor"_s);
    QCOMPARE(chart[u"editAs"].toString(), u"absolute"_s);
    QCOMPARE(chart[u"fromCol"].toInt(), 0);
    QCOMPARE(chart[u"fromRow"].toInt(), 0);
    QCOMPARE(chart[u"fromColOff"].toInt(), 0);
    QCOMPARE(chart[u"fromRowOff"].toInt(), 0);
    // The sheet's columns (8.7109375 characters of Calibri 11) are 61 px wide: 1344 px = 22
    // columns and 2 px (19 050 EMU); 777.6 px = 38 rows of 20 px and 17.6 px (167 640 EMU).
    QCOMPARE(chart[u"toCol"].toInt(), 22);
    QCOMPARE(chart[u"toColOff"].toInt(), 19050);
    QCOMPARE(chart[u"toRow"].toInt(), 38);
    QCOMPARE(chart[u"toRowOff"].toInt(), 167640);
    // The chart's source names the workbook's file and the pivot table, so it depends on the file
    // being called repl.xlsx.
    QCOMPARE(chart[u"pivotSource"].toString(), u"[repl.xlsx]Сводная!СводнаяТаблица1"_s);
    // One series for each of the two data fields.
    QCOMPARE(chart[u"series"].toInt(), 2);
}

void TestExport::replWorkbookInLibreOffice()
{
    if (Soffice().isEmpty())
        QSKIP("LibreOffice Calc is not installed");
    // The blank-kind fixture is used here so that the hidden blank item matters for the total.
    const std::deque<TXrReplRecord> records = ReplFixture(true);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"repl.xlsx"_s);
    const TXrExportResult result = ExportReplToXlsx(path, TXrReplExportRows(records));
    QVERIFY2(result.Written(), qPrintable(result.Error));

    // The CSV rows are computed by LibreOffice from the data sheet.
    const auto sheets = LibreOfficeCsv(path, FProfile.path());
    QVERIFY2(sheets.contains(u"Сводная"_s), qPrintable(sheets.keys().join(u", ")));
    const QList<QStringList> pivot = sheets.value(u"Сводная"_s);
    // LibreOffice computes the table from the data sheet: the page field in row 1, the row
    // fields in A to D and the two sums side by side in E and F from row 4 on.
    QVERIFY(pivot.size() >= 6);
    QCOMPARE(pivot[0].value(0), u"Тип приёма"_s);
    QCOMPARE(pivot[3].mid(0, 6), (QStringList{u"Запись"_s, u"Действие"_s, u"КОНФЛИКТ"_s, u"Объект"_s,
                                                u"Сумма по полю Время"_s, u"Сумма по полю Записей принято"_s}));
    // The grand total sums the records with a kind of reception: "(blank)" is hidden.
    const auto [duration, count] = VisibleSums(records);
    // The last CSV row is the grand total.
    const QStringList total = pivot.last();
    QCOMPARE(total.value(4).toDouble(), duration);
    QCOMPARE(total.value(5).toLongLong(), count);
    // No record without a kind shows in the rows.
    for (const QStringList &row : pivot)
        QVERIFY(!row.contains(u"ДЕЙСТВИЕ"_s) && !row.contains(u"Передача"_s));

    const QList<QStringList> data = sheets.value(u"Данные"_s);
    QCOMPARE(data.size(), qsizetype(records.size()) + 1);
    // Row 2 is the first action here, and its duration reads back with a dot as "0.5".
    QCOMPARE(data[2].value(6), u"0.5"_s);
}

void TestExport::hostileTextInLibreOffice()
{
    if (Soffice().isEmpty())
        QSKIP("LibreOffice Calc is not installed");
    TTestRows rows;
    rows.Cols = {{u"Текст"_s, 0}};
    rows.Values = {{u"a\u0001b\u001b[31mc"_s}, {QString(40000, u'ы')}, {QString(QChar(0xDC00)) + u"x"_s},
                   {u"_x0041_ после"_s}};
    QTemporaryDir dir;
    const QString path = dir.filePath(u"hostile.xlsx"_s);
    QVERIFY(ExportToXlsx(path, rows).Written());
    const QList<QStringList> data = LibreOfficeCsv(path, FProfile.path()).value(u"Данные"_s);
    // The caption row and the four rows of values.
    QCOMPARE(data.size(), 5);
    QCOMPARE(data[0], QStringList{u"Текст"_s});
    // LibreOffice decodes the format's escapes: control characters and literal escapes come back.
    QCOMPARE(data[1], QStringList{u"a\u0001b\u001b[31mc"_s});
    // 40000 units are cut to exactly the limit, ending in the marker for the full length.
    QCOMPARE(data[2].value(0).size(), MaxCellTextLength);
    QVERIFY(data[2].value(0).endsWith(CutMarker(40000)));
    QCOMPARE(data[3], QStringList{u"\uFFFDx"_s});
    // The literal escape survives, because its underscore was written as _x005F_, which decodes
    // back to an underscore.
    QCOMPARE(data[4], QStringList{u"_x0041_ после"_s});
}

void TestExport::rowsBeyondOneSheet()
{
    if (PythonWithOpenpyxl().isEmpty())
        QSKIP("python3-openpyxl is not installed");
    TTestRows rows;
    rows.Cols = {{u"N"_s, 0}};
    rows.Values = {{1}};
    // Three rows more than one sheet holds, each a copy of the single given row.
    rows.Count = MaxRowsPerSheet + 3;
    QTemporaryDir dir;
    const QString path = dir.filePath(u"big.xlsx"_s);
    const TXrExportResult result = ExportToXlsx(path, rows);
    QVERIFY2(result.Written(), qPrintable(result.Error));
    // The writer opens a second data sheet and adds one note naming it.
    QCOMPARE(result.DataSheetCount, 2);
    QCOMPARE(result.Notes.size(), 1);
    QVERIFY(result.Notes[0].contains(u"«Данные (2)»"_s));

    // Count the rows of each sheet in the package itself: loading a million rows is slow.
    const TRun run = Run(PythonWithOpenpyxl(),
                         {u"-c"_s, u"import sys, zipfile\n"
                                   u"z = zipfile.ZipFile(sys.argv[1])\n"
                                   u"assert z.testzip() is None\n"
                                   u"for n in ('xl/worksheets/sheet1.xml', 'xl/worksheets/sheet2.xml'):\n"
                                   u"    print(z.read(n).count(b'<row '))\n"
                                   u"print(z.read('xl/workbook.xml').decode())\n"_s,
                          path});
    QCOMPARE(run.ExitCode, 0);
    const QList<QByteArray> lines = run.Out.split('\n');
    // The first sheet holds the caption row and MaxRowsPerSheet data rows.
    QCOMPARE(lines.value(0).toLongLong(), MaxRowsPerSheet + 1);
    QCOMPARE(lines.value(1).toLongLong(), 4); // the caption row and the last 3 rows
    // workbook.xml must name the second sheet as the note said.
    QVERIFY(QString::fromUtf8(run.Out).contains(u"name=\"Данные (2)\""_s));
}

// ---------------------------------------------------------------------------------------
// Atomic writing

void TestExport::cancelLeavesNoFile_data()
{
    QTest::addColumn<bool>("existing");
    QTest::addColumn<qint64>("cancelAt");
    // cancelAt is the progress count at which the flag is set; 0 cancels at the first report.
    QTest::newRow("cancel at once") << false << qint64(0);
    QTest::newRow("cancel midway") << false << qint64(16384);
    QTest::newRow("cancel midway, a file of that name exists") << true << qint64(16384);
}

void TestExport::cancelLeavesNoFile()
{
    QFETCH(bool, existing);
    QFETCH(qint64, cancelAt);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"out.xlsx"_s);
    if (existing) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("old");
    }
    TTestRows rows;
    rows.Cols = {{u"N"_s, 0}, {u"T"_s, 0}};
    rows.Values = {{1.5, u"text"_s}};
    // 100000 copies of the single row, enough for the export to pass 16384.
    rows.Count = 100000;
    std::atomic<bool> cancel{false};
    qint64 lastDone = -1;
    TXrExportControl control;
    control.Cancel = &cancel;
    // The handler checks the total on every report and sets the flag once ADone reaches cancelAt.
    control.Progress = [&](qint64 ADone, qint64 ATotal) {
        QCOMPARE(ATotal, qint64(100000));
        lastDone = ADone;
        if (ADone >= cancelAt)
            cancel = true;
    };
    const TXrExportResult result = ExportToXlsx(path, rows, control);
    QCOMPARE(result.Status, TXrExportResult::TStatus::Cancelled);
    // The last report is exactly cancelAt, so the writer must report at 0 and at 16384 and check
    // the flag before it reports again.
    QCOMPARE(lastDone, cancelAt);
    // Hidden files are listed too, so no leftover of the writer may remain; only a file that was
    // already there stays.
    const QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    QCOMPARE(left, existing ? QStringList{u"out.xlsx"_s} : QStringList());
    if (existing) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The earlier file keeps its content after the cancelled export.
        QCOMPARE(file.readAll(), QByteArray("old"));
    }
}

// The window's way: the export runs on a worker thread, the window sets the flag.
void TestExport::cancelFromAnotherThread()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"out.xlsx"_s);
    TTestRows rows;
    rows.Cols = {{u"T"_s, 0}};
    rows.Values = {{u"text"_s}};
    // Far more rows than the test could wait for, so only cancelling ends it.
    rows.Count = std::numeric_limits<int>::max(); // would run for a long time
    std::atomic<bool> cancel{false};
    // Atomic because the worker thread writes it while the test thread polls it.
    std::atomic<qint64> done{-1};
    TXrExportControl control;
    control.Cancel = &cancel;
    control.Progress = [&](qint64 ADone, qint64) { done = ADone; };
    // Written by the worker and read only after join(), which orders the two.
    TXrExportResult result;
    std::thread worker([&] { result = ExportToXlsx(path, rows, control); });
    // Waits until progress is past zero, for up to a minute, so that the flag is set in the middle
    // of the export and not before it starts.
    QTRY_VERIFY_WITH_TIMEOUT(done.load() > 0, 60000);
    cancel = true;
    worker.join();
    QCOMPARE(result.Status, TXrExportResult::TStatus::Cancelled);
    // Nothing at all is left in the folder, hidden files included.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

void TestExport::unwritableTarget_data()
{
    QTest::addColumn<QString>("relative");
    QTest::newRow("folder does not exist") << u"missing/out.xlsx"_s;
    QTest::newRow("folder is a file") << u"file/out.xlsx"_s;
    QTest::newRow("target is a folder") << u"folder"_s;
}

void TestExport::unwritableTarget()
{
    QFETCH(QString, relative);
    QTemporaryDir dir;
    // A file named "file" and an empty folder "folder" set up the two obstacles; the listing taken
    // afterwards is the state that must not change.
    QFile file(dir.filePath(u"file"_s));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QVERIFY(QDir(dir.path()).mkdir(u"folder"_s));
    const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

    TTestRows rows;
    rows.Cols = {{u"N"_s, 0}};
    rows.Values = {{1}};
    const QString path = dir.filePath(relative);
    const TXrExportResult result = ExportToXlsx(path, rows);
    QCOMPARE(result.Status, TXrExportResult::TStatus::Failed);
    // The error must name the path in the platform's native separators.
    QVERIFY2(result.Error.contains(QDir::toNativeSeparators(path)), qPrintable(result.Error));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
    // The target folder stays empty, so nothing written on the way remains inside it.
    QVERIFY(QDir(dir.filePath(u"folder"_s)).isEmpty());
}

// ---------------------------------------------------------------------------------------
// Command line

void TestExport::cliExport()
{
    QTemporaryDir dir;
    const QString repl = QStringLiteral(DVZ_EXAMPLES "/SAMPLE-PC_Передача_данных_на_SRV-MAIN.log");
    const QString app = QStringLiteral(DVZ_EXAMPLES "/SAMPLE-PC.norvane.xrwren.log");

    // Without a target the program exits with 2 and prints its usage on stderr.
    TRun run = Run(CliPath(), {u"export"_s, repl});
    QCOMPARE(run.ExitCode, 2);
    QVERIFY(run.Err.contains("usage"));
    // An unwritable target gives exit code 1 and an error naming the missing folder, which must
    // not be created.
    run = Run(CliPath(), {u"export"_s, repl, dir.filePath(u"missing/out.xlsx"_s)});
    QCOMPARE(run.ExitCode, 1);
    QVERIFY2(run.Err.contains("missing"), run.Err.constData());
    QVERIFY(!QFileInfo::exists(dir.filePath(u"missing"_s)));

    const QString replOut = dir.filePath(u"repl.xlsx"_s);
    run = Run(CliPath(), {u"export"_s, repl, replOut});
    QVERIFY2(run.ExitCode == 0, run.Err.constData());
    const QString appOut = dir.filePath(u"app.xlsx"_s);
    run = Run(CliPath(), {u"export"_s, app, appOut});
    QVERIFY2(run.ExitCode == 0, run.Err.constData());
    // The checks are skipped only after both exports have run, so the command line is tested even
    // without openpyxl.
    if (PythonWithOpenpyxl().isEmpty())
        QSKIP("python3-openpyxl is not installed");

    // The cell output is limited to 2 rows to keep it short; the row count is still reported in
    // full.
    const QJsonObject replBook = Inspect(replOut, 2);
    QCOMPARE(replBook[u"sheets"].toArray(), (QJsonArray{u"Сводная"_s, u"Данные"_s}));
    QCOMPARE(replBook[u"pivots"][u"Сводная"].toArray().size(), 1);
    QCOMPARE(replBook[u"charts"][u"Сводная"].toArray().size(), 1);
    // The data sheet's rows minus its caption row.
    const int replRecords = replBook[u"rows"][u"Данные"].toInt() - 1;
    QCOMPARE(replBook[u"pivots"][u"Сводная"][0][u"recordCount"].toInt(), replRecords);
    // The record count from dump is compared only when that command succeeds.
    const TRun dump = Run(CliPath(), {u"dump"_s, u"--count"_s, app});
    const QJsonObject appBook = Inspect(appOut, 1);
    QCOMPARE(appBook[u"sheets"].toArray(), QJsonArray{u"Данные"_s});
    if (dump.ExitCode == 0)
        QCOMPARE(appBook[u"rows"][u"Данные"].toInt() - 1, dump.Out.trimmed().toInt());
    QJsonArray captions;
    for (const TXrAppLogExportColumn &c : DefaultAppLogExportColumns())
        captions << Cell("s", c.Caption);
    QCOMPARE(appBook[u"cells"][u"Данные"][0], QJsonValue(captions));
}

// Provides main with a QCoreApplication, as the tests need no GUI.
QTEST_GUILESS_MAIN(TestExport)
#include "tst_export.moc"
