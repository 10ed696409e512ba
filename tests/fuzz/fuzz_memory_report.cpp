// The memory report parser. For any text it either reads the report or throws one of its two
// errors (EConvertError, ERangeError) and leaves the caller's tables as they were; a report it
// reads gives each chunk the status digit at the chunk's place, Free where the text stops short.
// Input: one byte, then the text as UTF-8. With the byte even the text is the whole report
// (its map part); with it odd a map of 65536 status digits comes first, so that the text is
// the module list.

#include "FuzzCheck.h"
#include "XrMemoryMapVisualizer.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *AData, std::size_t ASize)
{
    if (ASize == 0)
        return 0;
    QString report;
    if (AData[0] & 1) {
        report.reserve(MEMORY_MAP_CHUNK_COUNT + qsizetype(ASize));
        for (int chunk = 0; chunk < MEMORY_MAP_CHUNK_COUNT; ++chunk)
            report += QChar(u'0' + chunk % CHUNK_STATUS_COUNT);
    }
    report += QString::fromUtf8(reinterpret_cast<const char *>(AData + 1), qsizetype(ASize - 1));

    static auto map = std::make_unique<TMemoryMapEx>();
    static auto modules = std::make_unique<TModules>();
    static const QString before = QStringLiteral("before");
    map->fill(csExSysDLL);
    modules->fill(before);
    bool failed = false;
    try {
        ParseMemoryReport(report, *map, *modules);
    } catch (const EConvertError &) {
        failed = true;
    } catch (const ERangeError &) {
        failed = true;
    }
    if (failed) {
        for (const QString &name : *modules)
            FUZZ_CHECK(name == before, "a report that fails leaves the module table as it was");
        for (const TChunkStatusEx status : *map)
            FUZZ_CHECK(status == csExSysDLL, "a report that fails leaves the map as it was");
        return 0;
    }
    for (int chunk = 0; chunk < MEMORY_MAP_CHUNK_COUNT; ++chunk) {
        const TChunkStatusEx expected =
            chunk < report.size() ? TChunkStatusEx(report[chunk].unicode() - u'0') : csExUnallocated;
        FUZZ_CHECK((*map)[chunk] == expected, "each chunk has the status digit at its place");
    }
    return 0;
}
