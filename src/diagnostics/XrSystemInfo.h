#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

// The facts the error report gives about the machine, each read where this system keeps it
// (/proc, uname, the screen) and formatted apart, so that the format can be checked on any data.

struct TXrProcessorInfo {
    QString Vendor;
    QString Name;
    double MHz = 0;
    bool FDivBug = false;
    QStringList Flags; // as the kernel names them
};
// Reads the first processor of /proc/cpuinfo text.
TXrProcessorInfo ParseCpuInfo(const QByteArray &ACpuInfo);
// "Processor: %s, %s, %d MHz" and the feature marks in their fixed order.
QString ProcessorLine(const TXrProcessorInfo &AInfo);

struct TXrSystemVersion {
    QString Name;        // the distribution's or system's name
    QString ProductType; // the kernel
    int Major = 0;
    int Minor = 0;
    int Build = 0;
    QString ServicePack; // the kernel's build text
};
// "System   : %s %s, Version: %d.%d, Build: %x, "%s"".
QString SystemLine(const TXrSystemVersion &AVersion);
// "Memory: %d; free %d" in MB of 1024 * 1024 bytes.
QString MemoryLine(std::uint64_t ATotalBytes, std::uint64_t AFreeBytes);
// "Display  : %dx%d pixels, %d bpp".
QString DisplayLine(int AWidth, int AHeight, int ABitsPerPixel);

struct TXrModuleInfo {
    std::uintptr_t LoadAddress = 0;
    QString Path;
    // Where the module would be loaded, when it has such an address and is not loaded there.
    std::optional<std::uintptr_t> PreferredAddress;
    QString NumericVersion; // "a.b.c.d", empty when the module carries no version
    QString VersionText;
    QString Description;
};
// "List of loaded modules:" and the lines of each module, in ascending load address.
QStringList ModuleListLines(std::vector<TXrModuleInfo> AModules);

// The facts of this machine and process; each empty (nullopt, empty list) when not available.
std::optional<TXrSystemVersion> CurrentSystemVersion();
std::optional<TXrProcessorInfo> CurrentProcessor();
// Total and free (available) physical memory in bytes.
std::optional<std::pair<std::uint64_t, std::uint64_t>> CurrentMemory();
std::vector<TXrModuleInfo> CurrentModules();
