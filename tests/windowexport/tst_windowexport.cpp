// The window's export: what the active grid shows goes to the workbook (visible columns in
// display order, every record), as it was when the export began, whatever the window does
// while the workbook is written; held drains go on afterwards.
#include "DeRavIzirudMainFm.h"
#include "XrAppLogColumns.h"
#include "XrAppLogLoader.h"
#include "XrAppLogModel.h"
#include "XrAppLogStore.h"
#include "XrGridView.h"
#include "XrReplLogModel.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProgressDialog>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {
constexpr int Patience = 20000; // ms: a liveness bound, not a speed requirement

void WriteLines(const QString &APath, const QStringList &ALines, bool AAppend = false)
{
    QFile file(APath);
    QVERIFY(file.open(AAppend ? QIODevice::Append : QIODevice::WriteOnly | QIODevice::Truncate));
    QByteArray bytes;
    for (const QString &line : ALines)
        bytes += line.toLatin1() + "\r\n";
    QCOMPARE(file.write(bytes), bytes.size());
}

QString LogLine(int ANumber)
{
    return QStringLiteral("10.10.2012\t08:00:%1.000\tMain(5100)\tD%1\tuser\t\t\tmessage %1 <- Unit.Frame\txr.exe")
        .arg(ANumber, 2, 10, QLatin1Char('0'));
}

// What openpyxl reads from a workbook (sheet names and the cell values of its first ARows
// rows), or an empty object when python3 with openpyxl is not there.
QJsonObject Inspect(const QString &AWorkbook, int ARows = 1000)
{
    // Debian's python3-openpyxl belongs to the system's python3, which may not come first in PATH.
    QString python = QStringLiteral("/usr/bin/python3");
    if (!QFileInfo::exists(python))
        python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        return {};
    QProcess process;
    process.start(python, {QStringLiteral(DVZ_EXPORT_TESTS "/xlsx_inspect.py"), AWorkbook, QString::number(ARows)});
    process.waitForFinished(120000);
    if (process.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(process.readAllStandardOutput()).object();
}
} // namespace

class TestWindowExport : public QObject
{
    Q_OBJECT

private slots:
    void fileNameGetsExtension_data();
    void fileNameGetsExtension();
    void applicationLogExportsWhatTheGridShows();
    void applicationLogExportsTheActiveView();
    void replicationLogGetsPivot();
    void windowChangesWhileWriting();
    void heldDrainsGoOnAfterwards();
};

void TestWindowExport::fileNameGetsExtension_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("written");
    QTest::newRow("no extension") << QStringLiteral("/tmp/report") << QStringLiteral("/tmp/report.xlsx");
    QTest::newRow("with extension") << QStringLiteral("/tmp/report.xlsx") << QStringLiteral("/tmp/report.xlsx");
    QTest::newRow("dot in the folder only") << QStringLiteral("/tmp/v1.2/report") << QStringLiteral("/tmp/v1.2/report.xlsx");
    QTest::newRow("another extension stays") << QStringLiteral("/tmp/report.xls") << QStringLiteral("/tmp/report.xls");
}

void TestWindowExport::fileNameGetsExtension()
{
    QFETCH(QString, chosen);
    QFETCH(QString, written);
    QCOMPARE(TDeRavIzirudMainForm::CompleteExportFileName(chosen), written);
}

void TestWindowExport::applicationLogExportsWhatTheGridShows()
{
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("app.log"));
    WriteLines(log, {LogLine(1), LogLine(2), LogLine(3)});
    TDeRavIzirudMainForm form;
    form.FileNameEdit->setEditText(log);
    form.LoadFile();
    QTRY_COMPARE_WITH_TIMEOUT(form.AppLogModel()->rowCount(), 3, Patience);

    // The user hides "Пользователь" and moves "Сообщение" in front of "Дата".
    QHeaderView *header = form.LogTableView->horizontalHeader();
    header->setSectionHidden(UserColumn, true);
    header->moveSection(header->visualIndex(MessageColumn), header->visualIndex(DateColumn));
    QStringList captions;
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (!header->isSectionHidden(logical))
            captions << QString::fromUtf16(AppLogColumnInfo(logical).Caption);
    }
    QCOMPARE(captions.first(), QStringLiteral("Сообщение"));
    QVERIFY(!captions.contains(QStringLiteral("Пользователь")));

    const QString workbook = dir.filePath(QStringLiteral("app.xlsx"));
    const TXrExportResult result = form.ExportActiveView(workbook);
    QVERIFY2(result.Written(), qPrintable(result.Error));
    QVERIFY(QFile::exists(workbook));
    QCOMPARE(result.RowCount, 3);

    const QJsonObject seen = Inspect(workbook);
    if (seen.isEmpty())
        QSKIP("python3 with openpyxl is needed to read the workbook back");
    QCOMPARE(seen[QStringLiteral("sheets")].toArray().first().toString(), QStringLiteral("Данные"));
    const QJsonArray rows = seen[QStringLiteral("cells")].toObject()[QStringLiteral("Данные")].toArray();
    QCOMPARE(rows.size(), 4);
    QStringList written;
    for (const QJsonValue cell : rows.first().toArray())
        written << cell.toArray().at(1).toString();
    QCOMPARE(written, captions);
    // Newest first, as the grid holds them; the message column leads.
    QCOMPARE(rows.at(1).toArray().first().toArray().at(1).toString(), QStringLiteral("message 03"));
}

// Only the rows the filter lets through, in the order the grid shows them.
void TestWindowExport::applicationLogExportsTheActiveView()
{
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("view.log"));
    WriteLines(log, {LogLine(1), LogLine(2), LogLine(3), LogLine(4)});
    TDeRavIzirudMainForm form;
    form.FileNameEdit->setEditText(log);
    form.LoadFile();
    QTRY_COMPARE_WITH_TIMEOUT(form.AppLogModel()->rowCount(), 4, Patience);
    TXrAppLogModel &model = *form.AppLogModel();
    model.sort(MessageColumn, Qt::AscendingOrder);
    TXrFilterCriteria criteria;
    TXrColumnFilter messages;
    messages.HasValues = true;
    messages.Values = QStringList{QStringLiteral("message 01"), QStringLiteral("message 03"), QStringLiteral("message 04")};
    criteria.SetColumn(MessageColumn, messages);
    model.SetFilter(criteria);
    QTRY_VERIFY_WITH_TIMEOUT(!model.IsRearranging(), Patience);
    QCOMPARE(model.rowCount(), 3);

    const QString workbook = dir.filePath(QStringLiteral("view.xlsx"));
    TXrExportResult result = form.ExportActiveView(workbook);
    QVERIFY2(result.Written(), qPrintable(result.Error));
    QCOMPARE(result.RowCount, 3);
    const QJsonObject seen = Inspect(workbook);
    if (!seen.isEmpty()) {
        const QJsonArray rows = seen[QStringLiteral("cells")].toObject()[QStringLiteral("Данные")].toArray();
        QCOMPARE(rows.size(), 4);


        QStringList written;
        for (int row = 1; row < rows.size(); ++row) {
            const QJsonArray cells = rows.at(row).toArray();
            for (const QJsonValue cell : cells)
                if (cell.toArray().at(1).toString().startsWith(QStringLiteral("message ")))
                    written << cell.toArray().at(1).toString();
        }

        QCOMPARE(written, (QStringList{QStringLiteral("message 01"), QStringLiteral("message 03"),
                                       QStringLiteral("message 04")}));
    }

    // A filter that lets nothing through writes the captions alone.
    messages.Values = QStringList{QStringLiteral("nothing")};
    criteria.SetColumn(MessageColumn, messages);
    model.SetFilter(criteria);
    QTRY_VERIFY_WITH_TIMEOUT(!model.IsRearranging(), Patience);
    QCOMPARE(model.rowCount(), 0);
    result = form.ExportActiveView(workbook);
    QVERIFY2(result.Written(), qPrintable(result.Error));
    QCOMPARE(result.RowCount, 0);
    model.SetFilter({});
}

void TestWindowExport::replicationLogGetsPivot()
{
    TDeRavIzirudMainForm form;
    form.FileNameEdit->setEditText(QStringLiteral(DVZ_EXAMPLES "/SAMPLE-PC_Передача_данных_на_SRV-MAIN.log"));
    form.LoadFile();
    QTRY_VERIFY_WITH_TIMEOUT(!form.ReplLogParser() && form.ReplLogModel()->RecordCount() == 300, Patience);
    QTemporaryDir dir;
    const QString workbook = dir.filePath(QStringLiteral("repl.xlsx"));
    const TXrExportResult result = form.ExportActiveView(workbook);
    QVERIFY2(result.Written(), qPrintable(result.Error));
    QCOMPARE(result.RowCount, 300);
    const QJsonObject seen = Inspect(workbook);
    if (seen.isEmpty())
        QSKIP("python3 with openpyxl is needed to read the workbook back");
    QStringList names;
    for (const QJsonValue sheet : seen[QStringLiteral("sheets")].toArray())
        names << sheet.toString();
    QCOMPARE(names, (QStringList{QStringLiteral("Сводная"), QStringLiteral("Данные")}));
}

void TestWindowExport::windowChangesWhileWriting()
{
    // A log long enough that the workbook is still being written when, once the first rows
    // are out, a cell is edited, a record bookmarked and another file loaded (what Enter in
    // the path box, the log list and the end of "delete the current file" do): the worker
    // goes on reading records that the window has dropped meanwhile.
    constexpr int Count = 100000;
    QTemporaryDir dir;
    const QString big = dir.filePath(QStringLiteral("big.log"));
    QStringList lines;
    for (int i = 1; i <= Count; ++i)
        lines << LogLine(i);
    WriteLines(big, lines);
    const QString other = dir.filePath(QStringLiteral("other.log"));
    WriteLines(other, {LogLine(1), LogLine(2)});

    TDeRavIzirudMainForm form;
    form.FileNameEdit->setEditText(big);
    form.LoadFile();
    TXrAppLogModel &model = *form.AppLogModel();
    QTRY_VERIFY_WITH_TIMEOUT(!form.LogParser() && model.rowCount() == Count, Patience);
    // Shown: the bookmark, "DevCode" (editable) and the message.
    QHeaderView *header = form.LogTableView->horizontalHeader();
    for (int column = 0; column < AppLogColumnCount; ++column)
        header->setSectionHidden(column, column != BookmarkColumn && column != DevCodeColumn && column != MessageColumn);
    // Changes made before the export are in the workbook.
    QVERIFY(model.setData(model.index(0, DevCodeColumn), QStringLiteral("before"), Qt::EditRole));
    QVERIFY(model.setData(model.index(1, BookmarkColumn), Qt::Checked, Qt::CheckStateRole));

    int progressSeen = -1; // the progress shown when the window changed (per mille)
    QTimer watch;
    watch.setInterval(1);
    QObject::connect(&watch, &QTimer::timeout, &form, [&] {
        const auto *progress = form.findChild<QProgressDialog *>();
        if (progressSeen >= 0 || !progress || progress->value() <= 0)
            return;
        progressSeen = progress->value();
        QVERIFY(model.setData(model.index(0, DevCodeColumn), QStringLiteral("during"), Qt::EditRole));
        QVERIFY(model.setData(model.index(2, BookmarkColumn), Qt::Checked, Qt::CheckStateRole));
        form.FileNameEdit->setEditText(other);
        form.LoadFile();
    });
    watch.start();
    const QString workbook = dir.filePath(QStringLiteral("big.xlsx"));
    const TXrExportResult result = form.ExportActiveView(workbook);
    watch.stop();
    QVERIFY2(result.Written(), qPrintable(result.Error));
    QVERIFY2(progressSeen > 0 && progressSeen < 1000, qPrintable(QString::number(progressSeen)));
    // Every record of the file shown when the export began; the window shows the other file.
    QCOMPARE(result.RowCount, Count);
    QTRY_VERIFY_WITH_TIMEOUT(!form.LogParser() && model.rowCount() == 2, Patience);

    const QJsonObject seen = Inspect(workbook, 4);
    if (seen.isEmpty())
        QSKIP("python3 with openpyxl is needed to read the workbook back");
    QCOMPARE(seen[QStringLiteral("rows")].toObject()[QStringLiteral("Данные")].toInt(), Count + 1);
    const QJsonArray rows = seen[QStringLiteral("cells")].toObject()[QStringLiteral("Данные")].toArray();
    QCOMPARE(rows.size(), 4);
    const auto row = [&rows](int ARow) {
        QStringList values;
        for (const QJsonValue cell : rows.at(ARow).toArray())
            values << cell.toArray().at(1).toVariant().toString();
        return values;
    };
    // Newest first; the edit and the bookmark made before the export, not those made during it.
    QCOMPARE(row(1), (QStringList{u"false"_qs, u"before"_qs, u"message 100000"_qs}));
    QCOMPARE(row(2), (QStringList{u"true"_qs, u"D99999"_qs, u"message 99999"_qs}));
    QCOMPARE(row(3), (QStringList{u"false"_qs, u"D99998"_qs, u"message 99998"_qs}));
}

void TestWindowExport::heldDrainsGoOnAfterwards()
{
    // Lines that arrive while the drains are held reach the store once they are released.
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("grow.log"));
    WriteLines(log, {LogLine(1)});
    TXrAppLogStore store;
    TXrAppLogLoader loader(store);
    loader.SetSliceMs(10);
    loader.Load(log, true);
    QTRY_VERIFY_WITH_TIMEOUT(!loader.IsLoading() && store.Count() == 1, Patience);
    QTest::qWait(700); // the monitor has measured the file

    loader.HoldDrains(true);
    WriteLines(log, {LogLine(2), LogLine(3)}, true);
    QTest::qWait(2500); // the monitor has read the batch and woken the loader
    QCOMPARE(store.Count(), 1);
    loader.HoldDrains(false);
    QTRY_COMPARE_WITH_TIMEOUT(store.Count(), 3, Patience);
    QVERIFY(store.Text(0, OriginalRecordColumn).startsWith(QStringLiteral("10.10.2012\t08:00:03")));
    QVERIFY(store.Text(2, OriginalRecordColumn).startsWith(QStringLiteral("10.10.2012\t08:00:01")));
    loader.Stop();
}

QTEST_MAIN(TestWindowExport)
#include "tst_windowexport.moc"
