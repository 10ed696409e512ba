// The memory map: reading the report text, and the map window.

#include "tst_memorymap.h"

#include "XrMemoryMapFm.h"
#include "XrMemoryMapVisualizer.h"

#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <memory>

namespace {

// Builds a map text of ACount '0' characters, one per chunk; with the default count every chunk
// gets status 0, which captionsAndColours pairs with "Free".
QString Zeros(int ACount = MEMORY_MAP_CHUNK_COUNT)
{
    return QString(ACount, u'0');
}

// A map of zeros with the given statuses set, followed by a module list.
QString Report(const QList<QPair<int, char>> &AStatuses, const QString &AModules = QString())
{
    QString map = Zeros();
    // Each pair overwrites one chunk's status character, so every chunk number given must lie
    // below MEMORY_MAP_CHUNK_COUNT.
    for (const auto &[chunk, digit] : AStatuses)
        map[chunk] = QLatin1Char(digit);
    // The module list follows the last map character with no separator, so positions inside it are
    // reported after all the map's characters (see the "chunk 65536" row of rejected_data).
    return map + AModules;
}

// Collects visible top-level map forms in the order QApplication::topLevelWidgets gives them; a
// form that was closed but not yet deleted has been hidden and is left out, so counts are right
// straight after close().
QList<TMemoryMapForm *> MapWindows()
{
    QList<TMemoryMapForm *> windows;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *form = qobject_cast<TMemoryMapForm *>(w); form && !form->testAttribute(Qt::WA_WState_Hidden))
            windows.append(form);
    return windows;
}

void CloseAllMapWindows()
{
    // Closing alone only schedules deletion for forms with WA_DeleteOnClose; delivering the
    // deferred deletes destroys them before the next test looks for windows.
    for (TMemoryMapForm *form : MapWindows())
        form->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QImage GridImage(TMemoryMapForm &AForm)
{
    // Grabs what the viewport paints now, so colour checks see drawn cells rather than model
    // state.
    return AForm.MemoryMapDrawGrid()->viewport()->grab().toImage();
}

QColor CellPixel(TMemoryMapForm &AForm, int ACol, int ARow, int ADx, int ADy)
{
    // Reads the pixel ADx, ADy from the top-left corner of cell (ACol, ARow); cells are 4 by 4
    // pixels (CellRect(16, 0) is QRect(64, 0, 4, 4)), so offsets 0 and 3 hit the cell's edge and 1
    // or 2 its inside.
    const QRect cell = AForm.MemoryMapDrawGrid()->CellRect(ACol, ARow);
    return GridImage(AForm).pixelColor(cell.topLeft() + QPoint(ADx, ADy));
}

using TCheck = QPair<int, QString>; // chunk, expected title after selecting it

} // namespace

void TestMemoryMap::cleanup()
{
    // Runs after every test function, so windows left by a failing test cannot change the counts
    // in the next one.
    CloseAllMapWindows();
}

void TestMemoryMap::captionsAndColours()
{
    // captions[i] and colours[i] are what status i must give; the loop runs over statuses 0 to
    // CHUNK_STATUS_COUNT - 1, so both lists need at least that many entries.
    const QStringList captions = {QStringLiteral("Free"),           QStringLiteral("FastMM Allocated"),
                                  QStringLiteral("FastMM Reserved"), QStringLiteral("System Allocated"),
                                  QStringLiteral("System Reserved"), QStringLiteral("System Exe"),
                                  QStringLiteral("System/User DLL")};
    const QList<QRgb> colours = {qRgb(255, 255, 255), qRgb(255, 144, 144), qRgb(144, 240, 144), qRgb(112, 112, 112),
                                 qRgb(192, 192, 192), qRgb(255, 0, 0),     qRgb(0, 0, 255)};
    for (int status = 0; status < CHUNK_STATUS_COUNT; ++status) {
        QCOMPARE(ChunkStatusExCaption(TChunkStatusEx(status)), captions[status]);
        QCOMPARE(ChunkStatusExColor(TChunkStatusEx(status)), colours[status]);
    }
    // The status type must stay exactly one byte.
    static_assert(sizeof(TChunkStatusEx) == 1);
}

void TestMemoryMap::getVisualizer_data()
{
    QTest::addColumn<QString>("exceptionClass");
    QTest::addColumn<bool>("hasVisualizer");
    // Only the exact class name gets a visualizer: the rows show the match is case-sensitive,
    // trims no blanks, and yields an empty pointer for an empty name.
    QTest::newRow("memory report") << QStringLiteral("EMemoryReport") << true;
    QTest::newRow("lower case") << QStringLiteral("ememoryreport") << false;
    QTest::newRow("other class") << QStringLiteral("EAccessViolation") << false;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("with blank") << QStringLiteral("EMemoryReport ") << false;
}

void TestMemoryMap::getVisualizer()
{
    QFETCH(QString, exceptionClass);
    QFETCH(bool, hasVisualizer);
    const std::shared_ptr<IVisualizer> visualizer = GetVisualizer(exceptionClass);
    QCOMPARE(bool(visualizer), hasVisualizer);
    // Beyond being present, it must be the memory-map visualizer.
    if (hasVisualizer)
        QVERIFY(dynamic_cast<TXrMemoryMapVisualizer *>(visualizer.get()));
}

void TestMemoryMap::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<TCheck>>("checks");

    // A title is "$", the chunk's start address in eight hex digits (chunk times 0x10000, so chunk
    // 16 gives $00100000), a colon, the status caption, a blank and the module name, which may be
    // empty and then leaves a trailing blank.
    QTest::newRow("white map") << Zeros()
                               << QList<TCheck>{{0, QStringLiteral("$00000000: Free ")},
                                                {16, QStringLiteral("$00100000: Free ")},
                                                {32767, QStringLiteral("$7FFF0000: Free ")},
                                                {65535, QStringLiteral("$FFFF0000: Free ")}};
    // Module text is "name:chunks"; chunk 16 gets x.dll while its neighbour 15 stays unnamed.
    QTest::newRow("chunk 16 allocated") << Report({{16, '1'}}, QStringLiteral("x.dll:16"))
                                        << QList<TCheck>{{16, QStringLiteral("$00100000: FastMM Allocated x.dll")},
                                                         {15, QStringLiteral("$000F0000: Free ")}};
    QTest::newRow("chunk 16 without module") << Report({{16, '1'}})
                                             << QList<TCheck>{{16, QStringLiteral("$00100000: FastMM Allocated ")}};
    // Digits 1 to 6 set chunks 1 to 6; status 1 is checked in the rows above.
    QTest::newRow("every status") << Report({{1, '1'}, {2, '2'}, {3, '3'}, {4, '4'}, {5, '5'}, {6, '6'}})
                                  << QList<TCheck>{{2, QStringLiteral("$00020000: FastMM Reserved ")},
                                                   {3, QStringLiteral("$00030000: System Allocated ")},
                                                   {4, QStringLiteral("$00040000: System Reserved ")},
                                                   {5, QStringLiteral("$00050000: System Exe ")},
                                                   {6, QStringLiteral("$00060000: System/User DLL ")}};
    // The name keeps its drive colon, only the colon before the chunk list splits the entry;
    // chunks are listed with commas and entries separated by ';'.
    QTest::newRow("names with drive colons")
        << Report({}, QStringLiteral("C:\\W\\a.dll:1,2;b.exe:3"))
        << QList<TCheck>{{1, QStringLiteral("$00010000: Free C:\\W\\a.dll")},
                         {2, QStringLiteral("$00020000: Free C:\\W\\a.dll")},
                         {3, QStringLiteral("$00030000: Free b.exe")},
                         {4, QStringLiteral("$00040000: Free ")}};
    // A chunk named twice keeps the later name.
    QTest::newRow("last entry wins") << Report({}, QStringLiteral("a.dll:5;b.dll:5"))
                                     << QList<TCheck>{{5, QStringLiteral("$00050000: Free b.dll")}};
    // An entry made of a chunk number alone leaves that chunk unnamed, even though an earlier
    // entry named it.
    QTest::newRow("entry without colon clears the name")
        << Report({}, QStringLiteral("a.dll:2,3;3")) << QList<TCheck>{{2, QStringLiteral("$00020000: Free a.dll")},
                                                                     {3, QStringLiteral("$00030000: Free ")}};
    // An empty entry and a final ';' are skipped.
    QTest::newRow("final separator and empty entry")
        << Report({}, QStringLiteral("a.dll:7;;b.dll:8;"))
        << QList<TCheck>{{7, QStringLiteral("$00070000: Free a.dll")}, {8, QStringLiteral("$00080000: Free b.dll")}};
    // A name with an empty chunk list is accepted and names nothing.
    QTest::newRow("name without chunks") << Report({}, QStringLiteral("a.dll:;b.dll:9"))
                                         << QList<TCheck>{{9, QStringLiteral("$00090000: Free b.dll")}};
    // CR LF, a lone LF and a lone CR each end an entry; the "4" after the lone CR is an entry of
    // its own without a name, so chunk 4 stays unnamed.
    QTest::newRow("line breaks separate entries too")
        << Report({}, QStringLiteral("a.dll:1\r\nb.dll:2\nc.dll:3,\r4"))
        << QList<TCheck>{{1, QStringLiteral("$00010000: Free a.dll")},
                         {2, QStringLiteral("$00020000: Free b.dll")},
                         {3, QStringLiteral("$00030000: Free c.dll")},
                         {4, QStringLiteral("$00040000: Free ")}};
    // A leading blank, a plus sign, '$' hex and '0x' hex are all accepted: $C is 12 and 0x0d is
    // 13.
    QTest::newRow("chunk numbers as the platform converts them")
        << Report({}, QStringLiteral("a.dll: 10,+11,$C,0x0d"))
        << QList<TCheck>{{10, QStringLiteral("$000A0000: Free a.dll")},
                         {11, QStringLiteral("$000B0000: Free a.dll")},
                         {12, QStringLiteral("$000C0000: Free a.dll")},
                         {13, QStringLiteral("$000D0000: Free a.dll")}};
    // A map shorter than the chunk count sets only what it covers: "0123" gives chunk 3 status 3
    // and leaves 4 to 65535 at status 0.
    QTest::newRow("short text leaves the rest free")
        << QStringLiteral("0123") << QList<TCheck>{{3, QStringLiteral("$00030000: System Allocated ")},
                                                   {4, QStringLiteral("$00040000: Free ")},
                                                   {65535, QStringLiteral("$FFFF0000: Free ")}};
    QTest::newRow("empty text") << QString() << QList<TCheck>{{0, QStringLiteral("$00000000: Free ")}};
    // Chunks above 32767 are parsed and titled although the window has no cells for them; 40000 is
    // 0x9C40, hence $9C400000.
    QTest::newRow("upper half parsed")
        << Report({{40000, '5'}}, QStringLiteral("hi.dll:40000,65535"))
        << QList<TCheck>{{40000, QStringLiteral("$9C400000: System Exe hi.dll")},
                         {65535, QStringLiteral("$FFFF0000: Free hi.dll")}};
}

void TestMemoryMap::parse()
{
    QFETCH(QString, text);
    QFETCH(QList<TCheck>, checks);
    auto map = std::make_unique<TMemoryMapEx>();
    auto modules = std::make_unique<TModules>();
    // Both tables hold other values first, status 6 everywhere and a name for chunk 0, so each
    // check proves the parse overwrote them; "white map" expects Free at chunk 0.
    map->fill(csExSysDLL);
    (*modules)[0] = QStringLiteral("stale");
    ParseMemoryReport(text, *map, *modules);
    for (const auto &[chunk, title] : checks)
        QCOMPARE(MemoryMapCellTitle(chunk, (*map)[chunk], (*modules)[chunk]), title);
    // Other rows cover the stale name through checks with an empty module name at chunk 0 or
    // elsewhere.
    if (text.isEmpty())
        QVERIFY((*modules)[0].isEmpty());
}

void TestMemoryMap::realReport()
{
    QFile file(QStringLiteral(DVZ_TEST_DATA "/diagnostics/memory-report.txt"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // Longer than the map alone, so the file carries a module list after its status characters.
    QVERIFY(text.size() > MEMORY_MAP_CHUNK_COUNT);
    auto map = std::make_unique<TMemoryMapEx>();
    auto modules = std::make_unique<TModules>();
    ParseMemoryReport(text, *map, *modules);
    // Spot checks: statuses and full module paths at three chunks, and chunk 16 reserved with no
    // module.
    QCOMPARE((*map)[64], csExSysExe);
    QCOMPARE((*modules)[64], QStringLiteral("C:\\Program Files\\Norvane\\xrwren.exe"));
    QCOMPARE((*map)[25701], csExSysDLL);
    QCOMPARE((*modules)[25701], QStringLiteral("C:\\Program Files\\Norvane\\XrCore.dll"));
    QCOMPARE((*modules)[30598], QStringLiteral("C:\\Windows\\system32\\comctl32.dll"));
    QCOMPARE((*map)[16], csExSysReserved);
    QVERIFY((*modules)[16].isEmpty());
}

void TestMemoryMap::rejected_data()
{
    QTest::addColumn<QString>("text");
    // conversion is true when EConvertError is expected (text that is no number) and false for
    // ERangeError (a number outside the allowed range).
    QTest::addColumn<bool>("conversion");
    QTest::addColumn<QString>("message");

    QString letter = Zeros();
    // A letter anywhere in the map fails as a number conversion.
    letter[100] = u'x';
    QTest::newRow("letter in the map") << letter << true << QStringLiteral("'x' is not a valid integer value");
    QTest::newRow("blank in a short map") << QStringLiteral("01 2") << true
                                          << QStringLiteral("' ' is not a valid integer value");
    // Digits 7 to 9 convert but are no status; positions count from 1, so chunk 16 is character
    // 17.
    QTest::newRow("digit 7") << Report({{16, '7'}}) << false
                             << QStringLiteral("'7' at character 17 of the memory report is not a chunk status (0 to 6)");
    QTest::newRow("digit 9 in a short map")
        << QStringLiteral("0009") << false
        << QStringLiteral("'9' at character 4 of the memory report is not a chunk status (0 to 6)");
    // Chunk numbers go through the same conversion: a word, an empty piece between two commas and
    // a trailing blank all fail.
    QTest::newRow("name as chunk number") << Report({}, QStringLiteral("a.dll:1,two")) << true
                                          << QStringLiteral("'two' is not a valid integer value");
    QTest::newRow("empty piece") << Report({}, QStringLiteral("a.dll:1,,2")) << true
                                 << QStringLiteral("'' is not a valid integer value");
    QTest::newRow("trailing blank") << Report({}, QStringLiteral("a.dll:1 ")) << true
                                    << QStringLiteral("'1 ' is not a valid integer value");
    // 99999999999 does not fit in 32 bits, which fails as a conversion, not as a range error.
    QTest::newRow("beyond 32 bits") << Report({}, QStringLiteral("a.dll:99999999999")) << true
                                    << QStringLiteral("'99999999999' is not a valid integer value");
    // The map takes 65536 characters and "a.dll:1;b.dll:2," 16 more, so '65536' starts at
    // character 65536 + 16 + 1 = 65553; below, "-1" starts at 65536 + 6 + 1 = 65543.
    QTest::newRow("chunk 65536")
        << Report({}, QStringLiteral("a.dll:1;b.dll:2,65536")) << false
        << QStringLiteral("'65536' at character 65553 of the memory report is not a chunk number (0 to 65535)");
    QTest::newRow("negative chunk")
        << Report({}, QStringLiteral("a.dll:-1")) << false
        << QStringLiteral("'-1' at character 65543 of the memory report is not a chunk number (0 to 65535)");
}

void TestMemoryMap::rejected()
{
    QFETCH(QString, text);
    QFETCH(bool, conversion);
    QFETCH(QString, message);
    auto map = std::make_unique<TMemoryMapEx>();
    auto modules = std::make_unique<TModules>();
    // Prefilled so the check after the throw can tell whether anything was written.
    map->fill(csExSysDLL);
    // Exactly one of the two exception types must come out, the one the row's flag names; QFAIL
    // marks a report that parsed.
    try {
        ParseMemoryReport(text, *map, *modules);
        QFAIL("the report was accepted");
    } catch (const EConvertError &e) {
        QVERIFY(conversion);
        QCOMPARE(QString::fromUtf8(e.what()), message);
    } catch (const ERangeError &e) {
        QVERIFY(!conversion);
        QCOMPARE(QString::fromUtf8(e.what()), message);
    }
    // Nothing of a rejected report reaches the caller's tables.
    QCOMPARE((*map)[0], csExSysDLL);

    // Shown, it opens no window.
    TXrMemoryMapVisualizer visualizer;
    // Show lets the rejection out as std::runtime_error.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, visualizer.Show(text));
    QVERIFY(MapWindows().isEmpty());
}

void TestMemoryMap::window()
{
    // Chunk 16 gets status 1 and module x.dll; chunk 257 gets status 6, which is row 1, column 1
    // since a row holds 256 chunks.
    GetVisualizer(QStringLiteral("EMemoryReport"))->Show(Report({{16, '1'}, {257, '6'}}, QStringLiteral("x.dll:16")));
    QCOMPARE(MapWindows().size(), 1);
    TMemoryMapForm &form = *MapWindows().first();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // The form starts with a fixed title until a cell is selected, a fixed size at the screen's
    // top-left corner, deletes itself on close and has no parent because no owner was passed.
    QCOMPARE(form.windowTitle(), QStringLiteral("Карта памяти"));
    QCOMPARE(form.size(), QSize(1031, 524));
    QCOMPARE(form.pos(), QPoint(0, 0));
    QVERIFY(form.testAttribute(Qt::WA_DeleteOnClose));
    QVERIFY(!form.parent());

    TXrDrawGrid &grid = *form.MemoryMapDrawGrid();
    // 256 columns by 128 rows make 32768 cells, chunks 0 to 32767, chunk = row * 256 + column; at
    // 4 pixels a cell, column 16 starts at x 64.
    QCOMPARE(grid.ColCount(), 256);
    QCOMPARE(grid.RowCount(), 128);
    QCOMPARE(grid.CellRect(16, 0), QRect(64, 0, 4, 4));
    // Only the vertical scroll bar may appear.
    QCOMPARE(grid.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QVERIFY(grid.verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff);
    QVERIFY(!grid.horizontalScrollBar()->isVisible());

    // Colours: light red chunk 16, blue chunk 257 (row 1, column 1), white elsewhere.
    QCOMPARE(CellPixel(form, 16, 0, 0, 0), QColor(255, 144, 144));
    QCOMPARE(CellPixel(form, 16, 0, 3, 3), QColor(255, 144, 144));
    QCOMPARE(CellPixel(form, 1, 1, 2, 2), QColor(0, 0, 255));
    QCOMPARE(CellPixel(form, 5, 5, 1, 1), QColor(255, 255, 255));
    // The current cell (0, 0 at start) carries a black frame around its own colour.
    QCOMPARE(CellPixel(form, 0, 0, 0, 0), QColor(Qt::black));
    QCOMPARE(CellPixel(form, 0, 0, 3, 3), QColor(Qt::black));
    QCOMPARE(CellPixel(form, 0, 0, 1, 2), QColor(255, 255, 255));

    // A click selects: title and frame move.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.CellRect(16, 0).center());
    // The title now names chunk 16: its address, the status 1 caption and its module.
    QCOMPARE(form.windowTitle(), QStringLiteral("$00100000: FastMM Allocated x.dll"));
    // The frame sits on cell 16: its corner is black, its inside keeps the status colour, and cell
    // 0 turns white again.
    QCOMPARE(CellPixel(form, 16, 0, 0, 0), QColor(Qt::black));
    QCOMPARE(CellPixel(form, 16, 0, 1, 1), QColor(255, 144, 144));
    QCOMPARE(CellPixel(form, 0, 0, 0, 0), QColor(255, 255, 255));

    // Arrow keys select too.
    QTest::keyClick(&grid, Qt::Key_Down);
    // Down moves one row, to chunk 16 + 256 = 272 = 0x110; Left then gives 271 = 0x10F.
    QCOMPARE(form.windowTitle(), QStringLiteral("$01100000: Free "));
    QTest::keyClick(&grid, Qt::Key_Left);
    QCOMPARE(form.windowTitle(), QStringLiteral("$010F0000: Free "));
    // Ctrl+End goes to the last cell, row 127 column 255, which is chunk 32767.
    QTest::keyClick(&grid, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(form.windowTitle(), QStringLiteral("$7FFF0000: Free "));
    QCOMPARE(grid.Row(), 127);

    // Chunks from 32768 on have no cell: row 156 (chunk 40000) does not exist.
    QVERIFY(!grid.SelectCell(64, 156));
    // The refused selection leaves the current row as it was.
    QCOMPARE(grid.Row(), 127);

    // A click beyond the last column keeps the current cell.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, QPoint(256 * 4 + 2, 2));
    // The click lands at x 1026, past the last column's right edge at 1024.
    QCOMPARE(form.windowTitle(), QStringLiteral("$7FFF0000: Free "));
}

void TestMemoryMap::windowsAreIndependent()
{
    const QString text = Report({{3, '3'}});
    // The first window comes from a temporary visualizer gone at the end of this statement, the
    // second from one released when the block ends; both windows must outlive them.
    TXrMemoryMapVisualizer().Show(text);
    {
        std::shared_ptr<IVisualizer> visualizer = GetVisualizer(QStringLiteral("EMemoryReport"));
        visualizer->Show(text);
    } // the visualizer is gone; its window stays
    QCOMPARE(MapWindows().size(), 2);
    TMemoryMapForm *first = MapWindows().at(0);
    TMemoryMapForm *second = MapWindows().at(1);
    // Two distinct forms, one per Show.
    QVERIFY(first != second);

    QSignalSpy destroyed(second, &QObject::destroyed);
    // Escape on the grid closes its form; the deferred delete is delivered by hand so destroyed
    // fires once and the form leaves MapWindows.
    QTest::keyClick(second->MemoryMapDrawGrid(), Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(destroyed.size(), 1);
    QCOMPARE(MapWindows(), QList<TMemoryMapForm *>{first});

    // Other keys do not close it.
    QTest::keyClick(first->MemoryMapDrawGrid(), Qt::Key_A);
    QTest::keyClick(first->MemoryMapDrawGrid(), Qt::Key_Return);
    QCOMPARE(MapWindows(), QList<TMemoryMapForm *>{first});
}

void TestMemoryMap::ownedWindowsGoWithTheirOwner()
{
    // Maps opened for the main window are destroyed with it, yet each is a window of its own:
    // not transient for the owner (which some window systems stack and minimize together),
    // not hidden when the owner is.
    auto owner = std::make_unique<QWidget>();
    owner->show();
    QVERIFY(QTest::qWaitForWindowExposed(owner.get()));
    // An owner can be passed to GetVisualizer or to the visualizer's constructor; each way must
    // open a window.
    GetVisualizer(QStringLiteral("EMemoryReport"), owner.get())->Show(Report({{3, '3'}}));
    TXrMemoryMapVisualizer(owner.get()).Show(Report({{4, '4'}}));
    QCOMPARE(MapWindows().size(), 2);
    // QPointer clears itself when its form is deleted, so the isNull checks below show whether
    // each form was destroyed.
    const QPointer<TMemoryMapForm> first = MapWindows().at(0);
    const QPointer<TMemoryMapForm> second = MapWindows().at(1);
    for (TMemoryMapForm *map : {first.get(), second.get()}) {
        QVERIFY(QTest::qWaitForWindowExposed(map));
        QVERIFY(map->isWindow());
        QVERIFY(map->windowHandle());
        QCOMPARE(map->windowHandle()->transientParent(), nullptr);
    }
    // Hiding the owner must leave both maps visible.
    owner->hide();
    QVERIFY(first->isVisible() && second->isVisible());
    // Shown again, still not transient.
    first->hide();
    first->show();
    QCOMPARE(first->windowHandle()->transientParent(), nullptr);

    // A closed map is gone once deferred deletes run; destroying the owner then takes the other
    // one with it.
    second->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(second.isNull());
    owner.reset();
    QVERIFY(first.isNull());
}

