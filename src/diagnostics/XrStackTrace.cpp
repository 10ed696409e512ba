#include "XrStackTrace.h"

#include <QFileInfo>
#include <QThread>

#include <atomic>
#include <chrono>
#include <memory>

#include <cxxabi.h>

#if defined(__linux__)
#include <dlfcn.h>
#include <elfutils/libdwfl.h>
#include <execinfo.h>
#include <unistd.h>
#include <dwarf.h>
#endif

namespace {

constexpr int MaxFrames = 64;

std::atomic<bool> Recording{false};

// The stack of the latest throw of each thread. Filled inside the throw itself, so it must
// not allocate (the error may be std::bad_alloc) and must not throw.
struct TThrowRecord {
    void *Frames[MaxFrames];
    int Count;
    std::int64_t TakenMs;
};
thread_local TThrowRecord LastThrow{};

std::int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

TXrStackTrace ToTrace(void *const *AFrames, int ACount, std::int64_t ATakenMs)
{
    TXrStackTrace trace;
    trace.Frames.reserve(std::size_t(std::max(ACount, 0)));
    for (int i = 0; i < ACount; ++i)
        trace.Frames.push_back(reinterpret_cast<std::uintptr_t>(AFrames[i]));
    trace.Taken = QDateTime::fromMSecsSinceEpoch(ATakenMs);
    return trace;
}

// The index of ACallerFrame (the return address into the code that called the recording
// function) among AFrames, so that the recording machinery itself is left out whatever frames a
// sanitizer's interceptors add; 1 (just the recording function) when it is not there.
[[maybe_unused]] int FirstFrameAfter(void *const *AFrames, int ACount, void *ACallerFrame)
{
    for (int i = 0; i < ACount; ++i)
        if (AFrames[i] == ACallerFrame)
            return i;
    return std::min(1, ACount);
}

} // namespace

QString DemangleName(const char *AName)
{
    if (!AName)
        return QString();
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> demangled(abi::__cxa_demangle(AName, nullptr, nullptr, &status),
                                                          &std::free);
    return QString::fromUtf8(status == 0 && demangled ? demangled.get() : AName);
}

#if defined(__linux__)

// Every throw passes through __cxa_throw. Defining it here makes the program's own throws and
// those of the shared libraries it loads come here first; the stack is noted, then the
// runtime's own __cxa_throw (the next definition in the lookup order) does the throwing.
namespace __cxxabiv1 {
extern "C" void __cxa_throw(void *AObject, std::type_info *AType, void (*ADestructor)(void *))
{
    using TThrow = void (*)(void *, std::type_info *, void (*)(void *));
    static const TThrow realThrow = reinterpret_cast<TThrow>(dlsym(RTLD_NEXT, "__cxa_throw"));
    if (Recording.load(std::memory_order_relaxed)) {
        void *frames[MaxFrames + 2];
        const int count = backtrace(frames, MaxFrames + 2);
        const int first = FirstFrameAfter(frames, count, __builtin_return_address(0));
        LastThrow.Count = std::min(count - first, MaxFrames);
        std::copy(frames + first, frames + first + LastThrow.Count, LastThrow.Frames);
        LastThrow.TakenMs = NowMs();
    }
    if (!realThrow)
        std::abort();
    realThrow(AObject, AType, ADestructor);
    __builtin_unreachable();
}
} // namespace __cxxabiv1

__attribute__((noinline)) TXrStackTrace CaptureStackTrace()
{
    void *frames[MaxFrames + 2];
    const int count = backtrace(frames, MaxFrames + 2);
    const int first = FirstFrameAfter(frames, count, __builtin_return_address(0));
    return ToTrace(frames + first, std::min(count - first, MaxFrames), NowMs());
}

quint64 CurrentThreadId()
{
    return quint64(gettid());
}

namespace {

// Symbol and line lookups over the modules of this process, read once per report.
class TSymbolizer
{
public:
    TSymbolizer()
    {
        static char *debugInfoPath = nullptr;
        static const Dwfl_Callbacks callbacks = {dwfl_linux_proc_find_elf, dwfl_standard_find_debuginfo, nullptr,
                                                 &debugInfoPath};
        FDwfl = dwfl_begin(&callbacks);
        if (FDwfl && (dwfl_linux_proc_report(FDwfl, getpid()) != 0 || dwfl_report_end(FDwfl, nullptr, nullptr) != 0)) {
            dwfl_end(FDwfl);
            FDwfl = nullptr;
        }
    }
    ~TSymbolizer()
    {
        if (FDwfl)
            dwfl_end(FDwfl);
    }
    TSymbolizer(const TSymbolizer &) = delete;
    TSymbolizer &operator=(const TSymbolizer &) = delete;

    QString Line(std::uintptr_t AReturnAddress) const
    {
        // A return address points after the call; look up the call itself.
        const Dwarf_Addr address = AReturnAddress - 1;
        Dwfl_Module *module = FDwfl ? dwfl_addrmodule(FDwfl, address) : nullptr;
        if (!module)
            return ModuleOnlyLine(AReturnAddress);
        const char *modulePath = dwfl_module_info(module, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        QString moduleName = QFileInfo(QString::fromUtf8(modulePath ? modulePath : "")).fileName();
        if (moduleName.isEmpty())
            moduleName = QStringLiteral("?");

        GElf_Off offset = 0;
        GElf_Sym symbol;
        const char *symbolName = dwfl_module_addrinfo(module, address, &offset, &symbol, nullptr, nullptr, nullptr);
        Dl_info dlInfo{};
        if (!symbolName && dladdr(reinterpret_cast<void *>(address), &dlInfo))
            symbolName = dlInfo.dli_sname;
        QString result = QStringLiteral("[%1] %2").arg(moduleName, symbolName ? DemangleName(symbolName) : QStringLiteral("?"));
        const TSourcePlace place = SourcePlace(module, address);
        if (place.Line > 0 && !place.File.isEmpty()) {
            if (place.RoutineLine > 0 && place.RoutineLine <= place.Line)
                result += QStringLiteral(" (Line %1, \"%2\" + %3)").arg(place.Line).arg(place.File).arg(place.Line - place.RoutineLine);
            else
                result += QStringLiteral(" (Line %1, \"%2\")").arg(place.Line).arg(place.File);
        }
        return result;
    }

private:
    struct TSourcePlace {
        QString File;
        int Line = 0;
        int RoutineLine = 0; // the line on which the routine begins
    };

    // The source line of AAddress in the routine the symbol names: code inlined into it counts
    // as the line of the inlined call, so that line, file and routine belong together.
    static TSourcePlace SourcePlace(Dwfl_Module *AModule, Dwarf_Addr AAddress)
    {
        TSourcePlace place;
        if (Dwfl_Line *lineInfo = dwfl_module_getsrc(AModule, AAddress)) {
            int line = 0;
            if (const char *file = dwfl_lineinfo(lineInfo, nullptr, &line, nullptr, nullptr, nullptr)) {
                place.File = QFileInfo(QString::fromUtf8(file)).fileName();
                place.Line = line;
            }
        }
        Dwarf_Addr bias = 0;
        Dwarf_Die *unit = dwfl_module_addrdie(AModule, AAddress, &bias);
        if (!unit)
            return place;
        Dwarf_Files *files = nullptr;
        size_t fileCount = 0;
        if (dwarf_getsrcfiles(unit, &files, &fileCount) != 0)
            files = nullptr;
        // The innermost scope at the address, then the scopes that physically hold it (those
        // of dwarf_getscopes go on through the inlined routine's own definition instead).
        Dwarf_Die *innermost = nullptr;
        const int innermostCount = dwarf_getscopes(unit, AAddress - bias, &innermost);
        if (innermostCount <= 0) {
            std::free(innermost);
            return place;
        }
        Dwarf_Die *scopes = nullptr;
        const int count = dwarf_getscopes_die(&innermost[0], &scopes);
        std::free(innermost);
        for (int i = 0; i < count; ++i) {
            Dwarf_Die *scope = &scopes[i];
            const int tag = dwarf_tag(scope);
            if (tag == DW_TAG_inlined_subroutine) {
                Dwarf_Attribute attribute;
                Dwarf_Word value = 0;
                if (dwarf_formudata(dwarf_attr(scope, DW_AT_call_line, &attribute), &value) == 0)
                    place.Line = int(value);
                if (files && dwarf_formudata(dwarf_attr(scope, DW_AT_call_file, &attribute), &value) == 0)
                    if (const char *file = dwarf_filesrc(files, value, nullptr, nullptr))
                        place.File = QFileInfo(QString::fromUtf8(file)).fileName();
            } else if (tag == DW_TAG_subprogram) {
                if (dwarf_decl_line(scope, &place.RoutineLine) != 0)
                    place.RoutineLine = 0;
                break;
            }
        }
        std::free(scopes);
        return place;
    }

    static QString ModuleOnlyLine(std::uintptr_t AReturnAddress)
    {
        Dl_info info{};
        if (dladdr(reinterpret_cast<void *>(AReturnAddress - 1), &info) && info.dli_fname) {
            const QString routine = info.dli_sname ? DemangleName(info.dli_sname) : QStringLiteral("?");
            return QStringLiteral("[%1] %2").arg(QFileInfo(QString::fromUtf8(info.dli_fname)).fileName(), routine);
        }
        return QStringLiteral("[?] ?");
    }

    Dwfl *FDwfl = nullptr;
};

} // namespace

QStringList StackTraceLines(const TXrStackTrace &AStack)
{
    QStringList lines;
    if (AStack.IsEmpty())
        return lines;
    const TSymbolizer symbolizer;
    for (std::uintptr_t frame : AStack.Frames)
        lines.append(symbolizer.Line(frame));
    return lines;
}

#else

TXrStackTrace CaptureStackTrace()
{
    return {};
}

quint64 CurrentThreadId()
{
    return quint64(reinterpret_cast<std::uintptr_t>(QThread::currentThreadId()));
}

QStringList StackTraceLines(const TXrStackTrace &)
{
    return {};
}

#endif

void SetThrowStackRecording(bool AOn)
{
    Recording.store(AOn, std::memory_order_relaxed);
}

bool ThrowStackRecording()
{
    return Recording.load(std::memory_order_relaxed);
}

TXrStackTrace LastThrowStackTrace()
{
    if (LastThrow.Count == 0)
        return {};
    return ToTrace(LastThrow.Frames, LastThrow.Count, LastThrow.TakenMs);
}
