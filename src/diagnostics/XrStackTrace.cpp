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
#elif defined(_WIN32)
#include <QFile>
#include <QMutex>

#include <algorithm>
#include <cstring>
#include <map>

#include <windows.h>
// After windows.h, which it needs.
#include <dbghelp.h>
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

#elif defined(_WIN32)

// Every C++ throw of MinGW-w64's runtime (the program's, and those inside the DLLs it loads)
// raises a Windows exception of this code (libgcc's SEH unwinder); a vectored handler sees it
// first, on the throwing thread, before any unwinding.
namespace {
constexpr DWORD GccThrowCode = 0x20474343; // "GCC "

// The start of the runtime's throwing routines. The frames up to the one inside __cxa_throw
// are the throwing machinery (RaiseException, the unwinder, __cxa_throw) and are left out; a
// throw that passes through __cxa_rethrow (`throw;`) or std::rethrow_exception keeps the stack
// of the original throw, as on Linux, where only __cxa_throw is hooked.
struct TThrowRoutines {
    DWORD64 Throw = 0;
    DWORD64 Rethrow = 0;
    DWORD64 RethrowException = 0;
};
const TThrowRoutines &ThrowRoutines()
{
    static const TThrowRoutines routines = [] {
        TThrowRoutines result;
        // The module that holds the C++ runtime: libstdc++-6.dll, or the program when linked in.
        // (Not found from the address of a runtime object: the program may hold its own copy
        // of one, such as the type information of std::exception.)
        HMODULE runtime = GetModuleHandleW(L"libstdc++-6.dll");
        if (!runtime)
            runtime = GetModuleHandleW(nullptr);
        if (runtime) {
            result.Throw = DWORD64(GetProcAddress(runtime, "__cxa_throw"));
            result.Rethrow = DWORD64(GetProcAddress(runtime, "__cxa_rethrow"));
            result.RethrowException =
                DWORD64(GetProcAddress(runtime, "_ZSt17rethrow_exceptionNSt15__exception_ptr13exception_ptrE"));
        }
        return result;
    }();
    return routines;
}

// Walks the stack from AContext with the unwind tables every x64 module carries: no
// allocation and no lock, so it is safe inside a throw on any thread (DbgHelp's StackWalk64
// is neither). Fills the instruction addresses, the innermost first; returns how many.
int WalkStack(CONTEXT AContext, DWORD64 *AFrames, int AMax)
{
    int count = 0;
    while (count < AMax && AContext.Rip) {
        AFrames[count++] = AContext.Rip;
        DWORD64 imageBase = 0;
        if (PRUNTIME_FUNCTION function = RtlLookupFunctionEntry(AContext.Rip, &imageBase, nullptr)) {
            void *handlerData = nullptr;
            DWORD64 establisherFrame = 0;
            RtlVirtualUnwind(UNW_FLAG_NHANDLER, imageBase, AContext.Rip, function, &AContext, &handlerData,
                             &establisherFrame, nullptr);
        } else {
            // A leaf routine: the return address is at the top of the stack.
            if (!AContext.Rsp)
                break;
            AContext.Rip = *reinterpret_cast<DWORD64 *>(AContext.Rsp);
            AContext.Rsp += 8;
        }
    }
    return count;
}

LONG CALLBACK RecordThrow(EXCEPTION_POINTERS *AException)
{
    if (AException->ExceptionRecord->ExceptionCode != GccThrowCode || !Recording.load(std::memory_order_relaxed))
        return EXCEPTION_CONTINUE_SEARCH;
    DWORD64 frames[MaxFrames + 8];
    const int count = WalkStack(*AException->ContextRecord, frames, MaxFrames + 8);
    const TThrowRoutines &routines = ThrowRoutines();
    int first = -1;
    for (int i = 0; i < count && first < 0; ++i) {
        DWORD64 imageBase = 0;
        // Past the first frame each is a return address: the call is just before it.
        const DWORD64 address = i == 0 ? frames[i] : frames[i] - 1;
        const PRUNTIME_FUNCTION function = RtlLookupFunctionEntry(address, &imageBase, nullptr);
        const DWORD64 start = function ? imageBase + function->BeginAddress : 0;
        if (start && (start == routines.Rethrow || start == routines.RethrowException))
            return EXCEPTION_CONTINUE_SEARCH;
        if (start && start == routines.Throw)
            first = i + 1;
    }
    if (first < 0)
        first = 0;
    // thread_local is MinGW-w64's emulated TLS: a thread's first throw allocates its block.
    LastThrow.Count = std::min(count - first, MaxFrames);
    for (int i = 0; i < LastThrow.Count; ++i)
        LastThrow.Frames[i] = reinterpret_cast<void *>(frames[first + i]);
    LastThrow.TakenMs = NowMs();
    return EXCEPTION_CONTINUE_SEARCH;
}

// The handler is installed the first time recording is switched on, and stays.
void InstallThrowHandler()
{
    static const bool installed = [] {
        ThrowRoutines();
        return AddVectoredExceptionHandler(1, RecordThrow) != nullptr;
    }();
    (void)installed;
}

} // namespace

__attribute__((noinline)) TXrStackTrace CaptureStackTrace()
{
    void *frames[MaxFrames];
    // Leaves out this function: the first frame is the return address into the caller.
    const int count = RtlCaptureStackBackTrace(1, MaxFrames, frames, nullptr);
    return ToTrace(frames, count, NowMs());
}

quint64 CurrentThreadId()
{
    return quint64(GetCurrentThreadId());
}

namespace {

// DbgHelp serves one caller at a time in the whole process.
QMutex DbgHelpLock;

// The routines of one module as its file's COFF symbol table names them: MinGW-w64 keeps that
// table in every program and DLL it links (unless stripped), with the full (mangled) names
// that DbgHelp does not give for them.
class TModuleRoutines
{
public:
    explicit TModuleRoutines(const QString &APath) { Read(APath); }

    struct TRoutine {
        DWORD Rva; // where it starts, relative to the module's start
        QByteArray Name;
    };

    // The routine that holds ARva; null when the table has none before it.
    const TRoutine *RoutineAt(DWORD ARva) const
    {
        auto at = std::upper_bound(FRoutines.begin(), FRoutines.end(), ARva,
                                   [](DWORD ARvaToFind, const TRoutine &ARoutine) { return ARvaToFind < ARoutine.Rva; });
        return at == FRoutines.begin() ? nullptr : &*std::prev(at);
    }

private:

    template <typename T>
    static bool ReadAt(QFile &AFile, qint64 AOffset, T &AValue)
    {
        return AFile.seek(AOffset) && AFile.read(reinterpret_cast<char *>(&AValue), sizeof(T)) == qint64(sizeof(T));
    }

    void Read(const QString &APath)
    {
        QFile file(APath);
        IMAGE_DOS_HEADER dos{};
        DWORD signature = 0;
        IMAGE_FILE_HEADER header{};
        if (!file.open(QIODevice::ReadOnly) || !ReadAt(file, 0, dos) || dos.e_magic != IMAGE_DOS_SIGNATURE
            || !ReadAt(file, dos.e_lfanew, signature) || signature != IMAGE_NT_SIGNATURE
            || !ReadAt(file, dos.e_lfanew + 4, header) || !header.PointerToSymbolTable || !header.NumberOfSymbols)
            return;
        // Where each section is loaded: a symbol's value is relative to its section.
        std::vector<DWORD> sectionRvas;
        const qint64 sections = dos.e_lfanew + 4 + qint64(sizeof(header)) + header.SizeOfOptionalHeader;
        for (int i = 0; i < header.NumberOfSections; ++i) {
            IMAGE_SECTION_HEADER section{};
            if (!ReadAt(file, sections + i * qint64(sizeof(section)), section))
                return;
            sectionRvas.push_back(section.VirtualAddress);
        }
        const qint64 tableSize = qint64(header.NumberOfSymbols) * IMAGE_SIZEOF_SYMBOL;
        if (!file.seek(header.PointerToSymbolTable))
            return;
        const QByteArray table = file.read(tableSize);
        // The long names follow the table: their total size (itself included), then the names.
        DWORD stringsSize = 0;
        if (table.size() != tableSize || !ReadAt(file, header.PointerToSymbolTable + tableSize, stringsSize)
            || stringsSize < 4 || !file.seek(header.PointerToSymbolTable + tableSize))
            return;
        const QByteArray strings = file.read(stringsSize);
        for (qint64 i = 0; i < header.NumberOfSymbols; ++i) {
            IMAGE_SYMBOL symbol;
            std::memcpy(&symbol, table.constData() + i * IMAGE_SIZEOF_SYMBOL, IMAGE_SIZEOF_SYMBOL);
            i += symbol.NumberOfAuxSymbols;
            if (!ISFCN(symbol.Type) || symbol.SectionNumber <= 0 || symbol.SectionNumber > qint64(sectionRvas.size()))
                continue;
            QByteArray name;
            if (symbol.N.Name.Short != 0) {
                name = QByteArray(reinterpret_cast<const char *>(symbol.N.ShortName),
                                  qstrnlen(reinterpret_cast<const char *>(symbol.N.ShortName), 8));
            } else if (symbol.N.Name.Long < DWORD(strings.size())) {
                name = QByteArray(strings.constData() + symbol.N.Name.Long);
            }
            if (!name.isEmpty())
                FRoutines.push_back({sectionRvas[std::size_t(symbol.SectionNumber - 1)] + symbol.Value, name});
        }
        std::sort(FRoutines.begin(), FRoutines.end(),
                  [](const TRoutine &A, const TRoutine &B) { return A.Rva < B.Rva; });
    }

    std::vector<TRoutine> FRoutines;
};

// Symbol and line lookups over the modules of this process, set up once per report: routine
// names from the modules' COFF symbol tables, else from DbgHelp; source lines from DbgHelp.
// MinGW-w64 writes its line tables as DWARF, which Wine's DbgHelp reads (version 4, not 5)
// and Microsoft's does not: on Windows itself the frames have names but no source lines.
class TSymbolizer
{
public:
    TSymbolizer() : FLock(&DbgHelpLock)
    {
        SymSetOptions(SYMOPT_UNDNAME | SYMOPT_DEFERRED_LOADS | SYMOPT_LOAD_LINES | SYMOPT_FAIL_CRITICAL_ERRORS);
        FReady = SymInitializeW(FProcess, nullptr, TRUE);
    }
    ~TSymbolizer()
    {
        if (FReady)
            SymCleanup(FProcess);
    }
    TSymbolizer(const TSymbolizer &) = delete;
    TSymbolizer &operator=(const TSymbolizer &) = delete;

    QString Line(std::uintptr_t AReturnAddress) const
    {
        // A return address points after the call; look up the call itself.
        const DWORD64 address = AReturnAddress - 1;
        HMODULE module = nullptr;
        wchar_t modulePath[MAX_PATH] = {};
        QString moduleName = QStringLiteral("?");
        QByteArray name;
        DWORD64 routineStart = 0;
        if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                               reinterpret_cast<LPCWSTR>(address), &module)
            && GetModuleFileNameW(module, modulePath, MAX_PATH)) {
            const QString path = QString::fromWCharArray(modulePath);
            moduleName = QFileInfo(path).fileName();
            auto routines = FRoutines.find(module);
            if (routines == FRoutines.end())
                routines = FRoutines.emplace(module, std::make_unique<TModuleRoutines>(path)).first;
            const DWORD64 base = reinterpret_cast<DWORD64>(module);
            if (const TModuleRoutines::TRoutine *routine = routines->second->RoutineAt(DWORD(address - base))) {
                name = routine->Name;
                routineStart = base + routine->Rva;
            }
        }

        // The others (Windows' own DLLs): DbgHelp's symbols, from a PDB or the export table.
        alignas(SYMBOL_INFO) char buffer[sizeof(SYMBOL_INFO) + MAX_SYM_NAME] = {};
        auto *symbol = reinterpret_cast<SYMBOL_INFO *>(buffer);
        symbol->SizeOfStruct = sizeof(SYMBOL_INFO);
        symbol->MaxNameLen = MAX_SYM_NAME;
        DWORD64 displacement = 0;
        const bool known = name.isEmpty() && FReady && SymFromAddr(FProcess, address, &displacement, symbol);
        if (known && symbol->NameLen > 0) {
            name = QByteArray(symbol->Name, int(std::min<ULONG>(symbol->NameLen, MAX_SYM_NAME)));
            routineStart = symbol->Address;
        }
        // GCC's names are mangled by the Itanium C++ ABI.
        QString result = QStringLiteral("[%1] %2").arg(moduleName, name.isEmpty() ? QStringLiteral("?") : DemangleName(name.constData()));

        IMAGEHLP_LINE64 line{};
        line.SizeOfStruct = sizeof(line);
        DWORD lineDisplacement = 0;
        if (FReady && SymGetLineFromAddr64(FProcess, address, &lineDisplacement, &line) && line.FileName
            && line.LineNumber > 0) {
            const QString file = QFileInfo(QString::fromLocal8Bit(line.FileName).replace(u'\\', u'/')).fileName();
            const DWORD routineLine = RoutineLine(routineStart);
            if (routineLine > 0 && routineLine <= line.LineNumber)
                result += QStringLiteral(" (Line %1, \"%2\" + %3)")
                              .arg(line.LineNumber)
                              .arg(file)
                              .arg(line.LineNumber - routineLine);
            else
                result += QStringLiteral(" (Line %1, \"%2\")").arg(line.LineNumber).arg(file);
        }
        return result;
    }

private:
    // The line of a routine's first instruction (GCC gives it the line of the routine's name);
    // 0 when not known.
    DWORD RoutineLine(DWORD64 ARoutineAddress) const
    {
        IMAGEHLP_LINE64 line{};
        line.SizeOfStruct = sizeof(line);
        DWORD displacement = 0;
        if (!ARoutineAddress || !SymGetLineFromAddr64(FProcess, ARoutineAddress, &displacement, &line))
            return 0;
        return line.LineNumber;
    }

    QMutexLocker<QMutex> FLock;
    HANDLE FProcess = GetCurrentProcess();
    BOOL FReady = FALSE;
    mutable std::map<HMODULE, std::unique_ptr<TModuleRoutines>> FRoutines;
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
#if defined(_WIN32)
    if (AOn)
        InstallThrowHandler();
#endif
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
