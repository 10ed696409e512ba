#pragma once

#include <QRgb>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>

class QWidget;

// The status of one 64 KB chunk of a process's 32-bit address space, as the runtime's memory
// report writes it (one decimal digit per chunk).
enum TChunkStatusEx : std::uint8_t {
    csExUnallocated = 0,
    csExAllocated = 1,
    csExReserved = 2,
    csExSysAllocated = 3,
    csExSysReserved = 4,
    csExSysExe = 5,
    csExSysDLL = 6,
};

inline constexpr int CHUNK_STATUS_COUNT = 7;
inline constexpr int MEMORY_MAP_CHUNK_COUNT = 65536;
inline constexpr std::uint32_t MEMORY_MAP_CHUNK_SIZE = 65536;

// Index = chunk number; chunk N covers the addresses N * 65536 to N * 65536 + 65535.
using TMemoryMapEx = std::array<TChunkStatusEx, MEMORY_MAP_CHUNK_COUNT>;
// Index = chunk number; the module occupying the chunk, empty for none.
using TModules = std::array<QString, MEMORY_MAP_CHUNK_COUNT>;

// "Free", "FastMM Allocated", ... indexed by the status value.
QString ChunkStatusExCaption(TChunkStatusEx AStatus);
// The colour a chunk of that status is drawn in.
QRgb ChunkStatusExColor(TChunkStatusEx AStatus);

// Presents a record's information text in a window of its own. Held by shared pointer: a
// visualizer that opened a window keeps that window alive by itself, so the caller may drop
// its reference as soon as Show returns.
class IVisualizer
{
public:
    virtual ~IVisualizer() = default;
    virtual void Show(const QString &AText) = 0;
};

// The visualizer for a record whose exception column holds AExceptionClassName: the memory
// map for exactly "EMemoryReport" (letter case counts), none (nullptr) for anything else.
// The windows it opens belong to AOwner (they go when it goes) when one is given.
std::shared_ptr<IVisualizer> GetVisualizer(const QString &AExceptionClassName, QWidget *AOwner = nullptr);
