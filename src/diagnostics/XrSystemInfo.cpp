/*
 * Gathers facts about the machine and process for the error report and turns them into fixed text
 * lines. The line functions (ProcessorLine, SystemLine, MemoryLine, DisplayLine, ModuleListLines)
 * read only the structs passed to them. The Current* functions fill those structs from the
 * platform: /proc, uname and dl_iterate_phdr on Linux; RtlGetVersion, the registry, PSAPI and
 * version resources on Windows; QSysInfo alone elsewhere. A caller checks a Current* result for
 * nullopt or emptiness and then hands it to the matching line function. ParseCpuInfo sits between
 * the /proc/cpuinfo text and TXrProcessorInfo, so the parsing can be run on any captured text.
 */
#include "XrSystemInfo.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSysInfo>

#include <algorithm>
#include <cmath>

#if defined(__linux__)
#include <elf.h>
#include <link.h>
#include <sys/utsname.h>
#elif defined(_WIN32)
#include <windows.h>
// After windows.h, which they need.
#include <psapi.h>
#include <winver.h>
#endif

#if defined(__linux__)
namespace {

// Returns an empty array when the file cannot be opened, and callers treat empty as "not
// available".
QByteArray ReadProcFile(const char *APath)
{
    // /proc files report a size of 0; read until the end.
    QFile file(QString::fromLatin1(APath));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace
#endif

// Fills the fields from "key : value" lines and stops at the first blank line after a vendor or
// name was seen. Keys it does not know are ignored, and a key that repeats inside the first block
// overwrites the earlier value.
TXrProcessorInfo ParseCpuInfo(const QByteArray &ACpuInfo)
{
    TXrProcessorInfo info;
    for (const QByteArray &rawLine : ACpuInfo.split('\n')) {
        // Blank lines before any vendor or name are skipped, so leading blank lines do not end the
        // parse before the first block has started.
        if (rawLine.trimmed().isEmpty()) {
            if (!info.Vendor.isEmpty() || !info.Name.isEmpty())
                break; // the first processor's block has ended
            continue;
        }
        // Splits at the first colon only, so a value that itself contains colons stays whole;
        // lines without a colon are skipped.
        const qsizetype colon = rawLine.indexOf(':');
        if (colon < 0)
            continue;
        const QByteArray key = rawLine.left(colon).trimmed();
        const QString value = QString::fromUtf8(rawLine.mid(colon + 1).trimmed());
        if (key == "vendor_id")
            info.Vendor = value;
        else if (key == "model name")
            info.Name = value;
        else if (key == "cpu MHz")
            info.MHz = value.toDouble();
        else if (key == "fdiv_bug")
            info.FDivBug = value == QLatin1String("yes");
        else if (key == "flags")
            info.Flags = value.split(u' ', Qt::SkipEmptyParts);
    }
    return info;
}

// Marks are appended in the table's order, not in the order of Flags, so the same features always
// give the same text.
QString ProcessorLine(const TXrProcessorInfo &AInfo)
{
    // The speed is rounded: 2399.6 MHz prints as "2400 MHz". A processor with no speed reported
    // prints "0 MHz".
    QString line = QStringLiteral("Processor: %1, %2, %3 MHz").arg(AInfo.Vendor, AInfo.Name).arg(qRound(AInfo.MHz));
    if (AInfo.FDivBug)
        line += QStringLiteral(" [FDIV Bug]");
    // Each mark with the kernel's name of the feature. AMD's SSE5 proposal shipped as XOP.
    static const std::pair<const char *, const char *> marks[] = {
        {"mmxext", " MMXex"}, {"mmx", " MMX"},       {"sse", " SSE"},         {"sse2", " SSE2"},
        {"pni", " SSE3"},     {"ssse3", " SSSE3"},   {"sse4_1", " SSE41"},    {"sse4_2", " SSE42"},
        {"sse4a", " SSE4A"},  {"xop", " SSE5"},      {"3dnowext", " 3DNow!ex"}, {"3dnow", " 3DNow!"},
        {"lm", " 64 bits"},   {"nx", " DEP"},
    };
    // QStringList::contains compares whole flags, so "mmx" does not match "mmxext"; a processor
    // with both flags gets both " MMXex" and " MMX".
    for (const auto &[flag, mark] : marks)
        if (AInfo.Flags.contains(QLatin1String(flag)))
            line += QLatin1String(mark);
    return line;
}

// The build prints in upper-case hex: 19045 becomes "4A65". The Linux patch level 0 of
// "6.1.0-18-amd64" prints as "0".
QString SystemLine(const TXrSystemVersion &AVersion)
{
    return QStringLiteral("System   : %1 %2, Version: %3.%4, Build: %5, \"%6\"")
        .arg(AVersion.Name, AVersion.ProductType)
        .arg(AVersion.Major)
        .arg(AVersion.Minor)
        .arg(QString::number(AVersion.Build, 16).toUpper())
        .arg(AVersion.ServicePack);
}

// Integer division truncates: 8589934592 total bytes prints as 8192, and any amount under 1 MB
// prints as 0.
QString MemoryLine(std::uint64_t ATotalBytes, std::uint64_t AFreeBytes)
{
    constexpr std::uint64_t MB = 1024 * 1024;
    return QStringLiteral("Memory: %1; free %2").arg(ATotalBytes / MB).arg(AFreeBytes / MB);
}

QString DisplayLine(int AWidth, int AHeight, int ABitsPerPixel)
{
    return QStringLiteral("Display  : %1x%2 pixels, %3 bpp").arg(AWidth).arg(AHeight).arg(ABitsPerPixel);
}

// Takes the vector by value because it sorts its own copy. An empty list gives no lines at all,
// not even the heading.
QStringList ModuleListLines(std::vector<TXrModuleInfo> AModules)
{
    QStringList lines;
    if (AModules.empty())
        return lines;
    // The stable sort keeps modules that share a load address in the order they were collected.
    std::stable_sort(AModules.begin(), AModules.end(),
                     [](const TXrModuleInfo &A, const TXrModuleInfo &B) { return A.LoadAddress < B.LoadAddress; });
    // Eleven spaces is the width of the "<xxxxxxxx> " prefix, so version and description lines
    // line up whether or not a preferred address is shown.
    const QString indent(11, u' ');
    // Pads to at least eight hex digits: 0x400000 becomes "00400000". Wider 64-bit addresses print
    // in full.
    auto hex8 = [](std::uintptr_t AValue) { return QStringLiteral("%1").arg(quint64(AValue), 8, 16, QLatin1Char('0')); };
    lines.append(QStringLiteral("List of loaded modules:"));
    for (const TXrModuleInfo &module : AModules) {
        lines.append(QStringLiteral("[%1] %2").arg(hex8(module.LoadAddress), module.Path));
        // The preferred address appears only when it is set, which means the module was loaded
        // somewhere else.
        const QString prefix =
            module.PreferredAddress ? QStringLiteral("<%1> ").arg(hex8(*module.PreferredAddress)) : indent;
        if (module.NumericVersion.isEmpty())
            lines.append(prefix + QStringLiteral("(no module version info)"));
        else
            lines.append(prefix + module.NumericVersion + QStringLiteral(" - ") + module.VersionText);
        if (!module.Description.isEmpty())
            lines.append(indent + module.Description);
    }
    return lines;
}

#if defined(__linux__)

// Returns nullopt only when uname fails. A release string the pattern does not match leaves Major,
// Minor and Build at 0.
std::optional<TXrSystemVersion> CurrentSystemVersion()
{
    utsname names{};
    if (uname(&names) != 0)
        return std::nullopt;
    TXrSystemVersion version;
    version.Name = QSysInfo::prettyProductName();
    version.ProductType = QString::fromUtf8(names.sysname);
    // "6.1.0-18-amd64": major, minor and the patch level as the build.
    const QRegularExpressionMatch numbers =
        QRegularExpression(QStringLiteral("^(\\d+)\\.(\\d+)(?:\\.(\\d+))?")).match(QString::fromUtf8(names.release));
    // captured() returns an empty string for a group that did not match, and toInt gives 0. So
    // "6.1-foo" yields 6, 1 and a build of 0.
    version.Major = numbers.captured(1).toInt();
    version.Minor = numbers.captured(2).toInt();
    version.Build = numbers.captured(3).toInt();
    version.ServicePack = QString::fromUtf8(names.version);
    return version;
}

// Returns nullopt only when /proc/cpuinfo reads empty. Text without the expected keys still gives
// a struct with empty fields.
std::optional<TXrProcessorInfo> CurrentProcessor()
{
    const QByteArray text = ReadProcFile("/proc/cpuinfo");
    if (text.isEmpty())
        return std::nullopt;
    return ParseCpuInfo(text);
}

// Both MemTotal and MemAvailable must be present; if either is missing, the result is nullopt
// rather than half a pair.
std::optional<std::pair<std::uint64_t, std::uint64_t>> CurrentMemory()
{
    std::optional<std::uint64_t> total, available;
    for (const QByteArray &line : ReadProcFile("/proc/meminfo").split('\n')) {
        // simplified() folds the runs of spaces, so "MemTotal:   16318764 kB" splits into
        // "MemTotal:", "16318764" and "kB", and the value in kB is then scaled to bytes.
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() < 2)
            continue;
        bool ok = false;
        const std::uint64_t kb = parts[1].toULongLong(&ok);
        if (!ok)
            continue;
        if (parts[0] == "MemTotal:")
            total = kb * 1024;
        else if (parts[0] == "MemAvailable:")
            available = kb * 1024;
    }
    if (!total || !available)
        return std::nullopt;
    return std::make_pair(*total, *available);
}

namespace {

// A shared library's version is the number its file name carries after ".so."
// (libQt6Core.so.6.4.2); the program's is the application version.
void FillVersion(TXrModuleInfo &AModule, bool AIsProgram)
{
    QString text;
    if (AIsProgram) {
        text = QCoreApplication::applicationVersion();
    } else {
        // The canonical path follows symlinks, so "libfoo.so.6" that links to "libfoo.so.6.4.2"
        // gives "6.4.2". For a path that does not exist it is empty, and no version is set.
        const QString real = QFileInfo(AModule.Path).canonicalFilePath();
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("\\.so\\.(\\d+(?:\\.\\d+){0,3})$")).match(real);
        if (match.hasMatch())
            text = match.captured(1);
    }
    if (text.isEmpty())
        return;
    QStringList parts = text.split(u'.');
    while (parts.size() < 4)
        parts.append(QStringLiteral("0"));
    AModule.NumericVersion = parts.mid(0, 4).join(u'.');
    AModule.VersionText = text;
}

// Callback for dl_iterate_phdr. It returns 0 every time so the iteration goes on, and it skips an
// object by returning before push_back.
int CollectModule(dl_phdr_info *AInfo, size_t, void *AModules)
{
    auto &modules = *static_cast<std::vector<TXrModuleInfo> *>(AModules);
    TXrModuleInfo module;
    // Only the first object reported, and only if it has no name, counts as the program; its path
    // then comes from Qt instead of the loader.
    const bool isProgram = modules.empty() && (!AInfo->dlpi_name || !*AInfo->dlpi_name);
    // The lowest p_vaddr among PT_LOAD segments plus dlpi_addr is the first mapped address of the
    // object; an object with no PT_LOAD segment is skipped.
    std::uintptr_t lowest = UINTPTR_MAX;
    for (int i = 0; i < AInfo->dlpi_phnum; ++i)
        if (AInfo->dlpi_phdr[i].p_type == PT_LOAD)
            lowest = std::min<std::uintptr_t>(lowest, AInfo->dlpi_phdr[i].p_vaddr);
    if (lowest == UINTPTR_MAX)
        return 0; // nothing mapped
    module.LoadAddress = AInfo->dlpi_addr + lowest;
    // Position-independent objects (all shared libraries, and the program when built as PIE)
    // have no preferred address; a fixed-address program is always loaded at its own.
    module.Path = isProgram ? QCoreApplication::applicationFilePath() : QString::fromUtf8(AInfo->dlpi_name);
    // Later objects with an empty name have no path to show and are left out of the list.
    if (module.Path.isEmpty())
        return 0;
    FillVersion(module, isProgram);
    modules.push_back(std::move(module));
    return 0;
}

} // namespace

// Modules come out in the loader's order; ModuleListLines does the sorting by address.
std::vector<TXrModuleInfo> CurrentModules()
{
    std::vector<TXrModuleInfo> modules;
    dl_iterate_phdr(CollectModule, &modules);
    return modules;
}

#elif defined(_WIN32)

// Returns nullopt when ntdll has no RtlGetVersion or when it returns a non-zero status.
std::optional<TXrSystemVersion> CurrentSystemVersion()
{
    // RtlGetVersion tells the real version, whatever the program's manifest declares.
    using TRtlGetVersion = LONG(WINAPI *)(OSVERSIONINFOEXW *);
    const auto rtlGetVersion =
        reinterpret_cast<TRtlGetVersion>(reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
    OSVERSIONINFOEXW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    if (!rtlGetVersion || rtlGetVersion(&info) != 0)
        return std::nullopt;
    TXrSystemVersion version;
    version.Name = QSysInfo::prettyProductName();
    // Any product type other than workstation, domain controllers included, is reported as
    // "Server".
    version.ProductType = info.wProductType == VER_NT_WORKSTATION ? QStringLiteral("Workstation") : QStringLiteral("Server");
    version.Major = int(info.dwMajorVersion);
    version.Minor = int(info.dwMinorVersion);
    version.Build = int(info.dwBuildNumber);
    version.ServicePack = QString::fromWCharArray(info.szCSDVersion);
    return version;
}

namespace {
// Reads one string value of the first processor's registry key. Any failure, a non-string type
// included, gives an empty string.
QString ProcessorValue(const wchar_t *AName)
{
    wchar_t value[256] = {};
    // The size is in bytes and leaves one wchar_t spare, so the zero-filled array stays terminated
    // even if the stored string fills the rest.
    DWORD size = sizeof(value) - sizeof(wchar_t);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", AName,
                     RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS)
        return QString();
    return QString::fromWCharArray(value).trimmed();
}
} // namespace

// Features are turned into the kernel's flag names so that ProcessorLine can mark them the same
// way on both systems. When "~MHz" cannot be read, MHz stays 0.
std::optional<TXrProcessorInfo> CurrentProcessor()
{
    TXrProcessorInfo info;
    info.Vendor = ProcessorValue(L"VendorIdentifier");
    info.Name = ProcessorValue(L"ProcessorNameString");
    DWORD mhz = 0;
    DWORD size = sizeof(mhz);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", L"~MHz",
                     RRF_RT_REG_DWORD, nullptr, &mhz, &size) == ERROR_SUCCESS)
        info.MHz = mhz;
    // The features Windows reports, under the kernel's names that the report's marks use.
    static const std::pair<DWORD, const char *> features[] = {
        {PF_MMX_INSTRUCTIONS_AVAILABLE, "mmx"},     {PF_XMMI_INSTRUCTIONS_AVAILABLE, "sse"},
        {PF_XMMI64_INSTRUCTIONS_AVAILABLE, "sse2"}, {PF_SSE3_INSTRUCTIONS_AVAILABLE, "pni"},
        {PF_SSSE3_INSTRUCTIONS_AVAILABLE, "ssse3"}, {PF_SSE4_1_INSTRUCTIONS_AVAILABLE, "sse4_1"},
        {PF_SSE4_2_INSTRUCTIONS_AVAILABLE, "sse4_2"}, {PF_3DNOW_INSTRUCTIONS_AVAILABLE, "3dnow"},
        {PF_NX_ENABLED, "nx"},
    };
    for (const auto &[feature, flag] : features)
        if (IsProcessorFeaturePresent(feature))
            info.Flags.append(QLatin1String(flag));
    // A 64-bit process can only run on a 64-bit capable processor, so such builds always add "lm".
    // A 32-bit build adds nothing either way.
    if constexpr (sizeof(void *) == 8)
        info.Flags.append(QStringLiteral("lm"));
    // nullopt only when both strings are empty; missing speed or flags alone do not count as
    // failure.
    if (info.Vendor.isEmpty() && info.Name.isEmpty())
        return std::nullopt;
    return info;
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> CurrentMemory()
{
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof(status);
    if (!GlobalMemoryStatusEx(&status))
        return std::nullopt;
    return std::make_pair(std::uint64_t(status.ullTotalPhys), std::uint64_t(status.ullAvailPhys));
}

namespace {

// The module's version resource: the fixed numeric version, the text version and the
// description of the first language it carries.
void FillVersion(TXrModuleInfo &AModule)
{
    // Returns early without touching the module when it has no version resource or the resource
    // cannot be read, which leaves NumericVersion empty.
    const std::wstring path = AModule.Path.toStdWString();
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    if (!size)
        return;
    std::vector<char> data(size);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, data.data()))
        return;
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT length = 0;
    if (VerQueryValueW(data.data(), L"\\", reinterpret_cast<void **>(&fixed), &length) && fixed
        && length >= sizeof(VS_FIXEDFILEINFO))
        AModule.NumericVersion = QStringLiteral("%1.%2.%3.%4")
                                     .arg(HIWORD(fixed->dwFileVersionMS))
                                     .arg(LOWORD(fixed->dwFileVersionMS))
                                     .arg(HIWORD(fixed->dwFileVersionLS))
                                     .arg(LOWORD(fixed->dwFileVersionLS));
    // Mirrors one entry of the Translation block. Only the first entry is used, and a block
    // shorter than one entry means no text fields are read.
    struct TTranslation {
        WORD Language;
        WORD CodePage;
    } *translations = nullptr;
    if (!VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void **>(&translations), &length)
        || length < sizeof(TTranslation))
        return;
    auto text = [&](const wchar_t *AName) {
        // Builds "\StringFileInfo\" with four hex digits each of language and code page and then
        // the field name, e.g. language 0x0409 and code page 0x04b0 give "040904b0".
        const QString key = QStringLiteral("\\StringFileInfo\\%1%2\\")
                                .arg(translations->Language, 4, 16, QLatin1Char('0'))
                                .arg(translations->CodePage, 4, 16, QLatin1Char('0'))
                            + QString::fromWCharArray(AName);
        wchar_t *value = nullptr;
        UINT chars = 0;
        if (!VerQueryValueW(data.data(), reinterpret_cast<LPCWSTR>(key.utf16()), reinterpret_cast<void **>(&value), &chars)
            || !value || chars == 0)
            return QString();
        return QString::fromWCharArray(value).trimmed();
    };
    AModule.VersionText = text(L"FileVersion");
    AModule.Description = text(L"FileDescription");
    // Without a numeric version the text version is dropped too, so both are empty together, as
    // the Linux version code leaves them.
    if (AModule.NumericVersion.isEmpty())
        AModule.VersionText.clear();
}

} // namespace

// Any failure of EnumProcessModules yields an empty list. Modules whose name or information cannot
// be read are skipped one by one.
std::vector<TXrModuleInfo> CurrentModules()
{
    std::vector<TXrModuleInfo> modules;
    const HANDLE process = GetCurrentProcess();
    std::vector<HMODULE> handles(256);
    DWORD needed = 0;
    // EnumProcessModules reports the bytes it needs. The buffer grows to that size and the call is
    // repeated until everything fits, in case modules load in between.
    while (true) {
        if (!EnumProcessModules(process, handles.data(), DWORD(handles.size() * sizeof(HMODULE)), &needed))
            return modules;
        if (needed <= handles.size() * sizeof(HMODULE))
            break;
        handles.resize(needed / sizeof(HMODULE));
    }
    // Shrinks the vector to the modules actually reported, so unused slots of the 256 are never
    // looked up.
    handles.resize(needed / sizeof(HMODULE));
    for (HMODULE handle : handles) {
        TXrModuleInfo module;
        wchar_t path[MAX_PATH] = {};
        MODULEINFO info{};
        if (!GetModuleFileNameExW(process, handle, path, MAX_PATH) || !GetModuleInformation(process, handle, &info, sizeof(info)))
            continue;
        module.Path = QString::fromWCharArray(path);
        module.LoadAddress = reinterpret_cast<std::uintptr_t>(info.lpBaseOfDll);
        // The image base in the module's own header, where the loader did not put it there.
        const auto *dos = static_cast<const IMAGE_DOS_HEADER *>(info.lpBaseOfDll);
        // Reads the headers of the image mapped in this process; the NT headers sit at e_lfanew
        // bytes from the base.
        if (dos->e_magic == IMAGE_DOS_SIGNATURE) {
            const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(static_cast<const char *>(info.lpBaseOfDll) + dos->e_lfanew);
            // Records ImageBase only when it differs from the real load address, as
            // TXrModuleInfo::PreferredAddress requires.
            if (nt->Signature == IMAGE_NT_SIGNATURE && std::uintptr_t(nt->OptionalHeader.ImageBase) != module.LoadAddress)
                module.PreferredAddress = std::uintptr_t(nt->OptionalHeader.ImageBase);
        }
        FillVersion(module);
        modules.push_back(std::move(module));
    }
    return modules;
}

#else

// Uses only QSysInfo. The version comes from splitting the kernel version at dots, with missing
// parts becoming 0, and ServicePack stays empty.
std::optional<TXrSystemVersion> CurrentSystemVersion()
{
    TXrSystemVersion version;
    version.Name = QSysInfo::prettyProductName();
    version.ProductType = QSysInfo::kernelType();
    const QStringList numbers = QSysInfo::kernelVersion().split(u'.');
    version.Major = numbers.value(0).toInt();
    version.Minor = numbers.value(1).toInt();
    version.Build = numbers.value(2).toInt();
    return version;
}

// No source for these facts here: processor and memory are nullopt and the module list is empty,
// so the report leaves those lines out.
std::optional<TXrProcessorInfo> CurrentProcessor()
{
    return std::nullopt;
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> CurrentMemory()
{
    return std::nullopt;
}

std::vector<TXrModuleInfo> CurrentModules()
{
    return {};
}

#endif
