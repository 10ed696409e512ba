#pragma once

#include "DeRavIzirudInterfaces.h"
#include "XrDrawGrid.h"

#include <QWidget>

// A map of a process's address space: one 4 x 4 px square per 64 KB chunk, 256 to a row,
// rows 0 to 127 (the lower 2 GB). Selecting a square shows its address, status and module in
// the title. A top-level window of its own that deletes itself when closed; it keeps its own
// copies of the map and the module table.
class TMemoryMapForm final : public QWidget
{
    Q_OBJECT
public:
    // AOwner (the main window) destroys the map with itself; the map is still an independent
    // window, neither kept above the owner nor hidden or minimized with it.
    TMemoryMapForm(const TMemoryMapEx &AMemoryMap, const TModules &AModules, QWidget *AOwner = nullptr);

    TXrDrawGrid *MemoryMapDrawGrid() const { return FMemoryMapDrawGrid; }

    static constexpr int GRID_COLUMNS = 256;
    static constexpr int GRID_ROWS = 128;
    static constexpr int CELL_SIZE = 4;

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;
    void showEvent(QShowEvent *AEvent) override;

private:
    void MemoryMapDrawGridDrawCell(QPainter &ACanvas, int ACol, int ARow, const QRect &ARect, TGridDrawState AState);
    void MemoryMapDrawGridSelectCell(int ACol, int ARow, bool &ACanSelect);
    // Esc closes the window; other keys go on to the grid.
    bool FormKeyPress(QChar AKey);

    TXrDrawGrid *FMemoryMapDrawGrid;
    TMemoryMapEx FMemoryMap;
    TModules FModules;
};

// "$%0.8x: %s %s": the chunk's address in eight upper-case hexadecimal digits, the caption of
// its status and its module name (so an empty name leaves a trailing space).
QString MemoryMapCellTitle(int AChunk, TChunkStatusEx AStatus, const QString &AModule);
