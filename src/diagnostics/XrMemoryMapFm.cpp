/*
 * Shows a memory map as a window of square cells, one per chunk, each filled with the colour of
 * that chunk's status. Chunks are laid out row by row, GRID_COLUMNS to a row. Selecting a cell
 * puts the chunk's address, status caption and module into the window title. Pressing Escape in
 * the grid closes the window, which then deletes itself.
 */
#include "XrMemoryMapFm.h"

#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QWindow>

namespace {
constexpr char16_t ESC = 27;
}

QString MemoryMapCellTitle(int AChunk, TChunkStatusEx AStatus, const QString &AModule)
{
    // The address is printed as eight upper-case hexadecimal digits, padded with zeros, so 0x1A2B0
    // shows as $0001A2B0.
    const quint32 address = quint32(AChunk) * MEMORY_MAP_CHUNK_SIZE;
    return QStringLiteral("$%1: %2 %3")
        .arg(QString::number(address, 16).toUpper().rightJustified(8, u'0'), ChunkStatusExCaption(AStatus), AModule);
}

TMemoryMapForm::TMemoryMapForm(const TMemoryMapEx &AMemoryMap, const TModules &AModules, QWidget *AOwner)
    : QWidget(AOwner, Qt::Window), FMemoryMapDrawGrid(new TXrDrawGrid(this)), FMemoryMap(AMemoryMap), FModules(AModules)
{
    // Closing the window, also by Escape, destroys it.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("MemoryMapForm"));
    setWindowTitle(QStringLiteral("Карта памяти"));
    QFont tahoma(QStringLiteral("Tahoma"));
    tahoma.setPixelSize(11);
    setFont(tahoma);
    QPalette buttonFace = palette();
    // The window's background takes the button colour.
    buttonFace.setColor(QPalette::Window, buttonFace.color(QPalette::Button));
    setPalette(buttonFace);
    setAutoFillBackground(true);

    FMemoryMapDrawGrid->setObjectName(QStringLiteral("MemoryMapDrawGrid"));
    FMemoryMapDrawGrid->setFrameShape(QFrame::NoFrame);
    FMemoryMapDrawGrid->SetDimensions(GRID_COLUMNS, GRID_ROWS, CELL_SIZE, CELL_SIZE);
    FMemoryMapDrawGrid->OnDrawCell = [this](QPainter &ACanvas, int ACol, int ARow, const QRect &ARect,
                                            TGridDrawState AState) {
        MemoryMapDrawGridDrawCell(ACanvas, ACol, ARow, ARect, AState);
    };
    FMemoryMapDrawGrid->OnSelectCell = [this](int ACol, int ARow, bool &ACanSelect) {
        MemoryMapDrawGridSelectCell(ACol, ARow, ACanSelect);
    };
    // The window sees key presses before its controls.
    FMemoryMapDrawGrid->installEventFilter(this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FMemoryMapDrawGrid);
    resize(1031, 524);
    move(0, 0);
    FMemoryMapDrawGrid->setFocus();
}

void TMemoryMapForm::MemoryMapDrawGridDrawCell(QPainter &ACanvas, int ACol, int ARow, const QRect &ARect,
                                               TGridDrawState AState)
{
    // Cells run row by row: the cell at row 2, column 5 is chunk 2 × GRID_COLUMNS + 5.
    const int chunk = ARow * GRID_COLUMNS + ACol;
    const QColor brush = QColor::fromRgb(ChunkStatusExColor(FMemoryMap[chunk]));
    // A cell with no state flags is only filled. A selected cell is framed whether or not the grid
    // has focus.
    if (!AState) {
        ACanvas.fillRect(ARect, brush);
        return;
    }
    // The current cell: filled, with a one-pixel black frame on its edge pixels.
    ACanvas.save();
    // A pen width of 0 draws a cosmetic line one pixel wide.
    ACanvas.setPen(QPen(Qt::black, 0));
    ACanvas.setBrush(brush);
    // With a pen, drawRect covers one pixel more than the rectangle on the right and bottom, so
    // the rectangle is shrunk by one to keep the frame inside the cell.
    ACanvas.drawRect(ARect.adjusted(0, 0, -1, -1));
    ACanvas.restore();
}

void TMemoryMapForm::MemoryMapDrawGridSelectCell(int ACol, int ARow, bool &ACanSelect)
{
    const int chunk = ARow * GRID_COLUMNS + ACol;
    // The title changes before the grid moves its current cell. FMemoryMap and FModules are both
    // indexed by chunk.
    setWindowTitle(MemoryMapCellTitle(chunk, FMemoryMap[chunk], FModules[chunk]));
    // Every cell may become current.
    ACanSelect = true;
}

bool TMemoryMapForm::FormKeyPress(QChar AKey)
{
    // Only Escape is handled. Other keys return false and reach the grid.
    if (AKey != QChar(ESC))
        return false;
    close();
    return true;
}

void TMemoryMapForm::showEvent(QShowEvent *AEvent)
{
    // The framework makes a window with a parent transient for the parent's window, which some
    // window systems (Windows: an owned window) keep above it and minimize with it. Cleared
    // before the window appears, every time it is shown.
    if (QWindow *window = windowHandle())
        window->setTransientParent(nullptr);
    QWidget::showEvent(AEvent);
}

bool TMemoryMapForm::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AWatched == FMemoryMapDrawGrid && AEvent->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(AEvent);
        // Escape is mapped to the ESC character by key code. A key without text gives a null
        // character, which is never handled.
        const QChar character = key->key() == Qt::Key_Escape ? QChar(ESC)
                                : key->text().isEmpty()      ? QChar()
                                                             : key->text().at(0);
        // A handled key is consumed, so the grid never sees Escape.
        if (FormKeyPress(character))
            return true;
    }
    return QWidget::eventFilter(AWatched, AEvent);
}
