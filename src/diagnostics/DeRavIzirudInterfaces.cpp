/*
 * Maps memory-chunk statuses to their captions and drawing colours, and chooses the visualizer for
 * a record by its exception class name.
 */
#include "DeRavIzirudInterfaces.h"

#include "XrMemoryMapVisualizer.h"

namespace {
// Indexed by TChunkStatusEx.
constexpr std::array<const char *, CHUNK_STATUS_COUNT> ChunkStatusExCaptions = {
    "Free", "FastMM Allocated", "FastMM Reserved", "System Allocated",
    "System Reserved", "System Exe", "System/User DLL",
};
// Indexed by TChunkStatusEx, in the same order as the captions.
constexpr std::array<QRgb, CHUNK_STATUS_COUNT> ChunkStatusExColors = {
    qRgb(255, 255, 255), // white
    qRgb(255, 144, 144), // light red
    qRgb(144, 240, 144), // light green
    qRgb(112, 112, 112), // dark grey
    qRgb(192, 192, 192), // silver
    qRgb(255, 0, 0),     // red
    qRgb(0, 0, 255),     // blue
};
} // namespace

QString ChunkStatusExCaption(TChunkStatusEx AStatus)
{
    // at() throws std::out_of_range for a status outside 0 to 6.
    return QLatin1String(ChunkStatusExCaptions.at(AStatus));
}

QRgb ChunkStatusExColor(TChunkStatusEx AStatus)
{
    return ChunkStatusExColors.at(AStatus);
}

std::shared_ptr<IVisualizer> GetVisualizer(const QString &AExceptionClassName, QWidget *AOwner)
{
    // The comparison is exact and case-sensitive, and every other name gets no visualizer.
    if (AExceptionClassName == QLatin1String("EMemoryReport"))
        return std::make_shared<TXrMemoryMapVisualizer>(AOwner);
    return nullptr;
}
