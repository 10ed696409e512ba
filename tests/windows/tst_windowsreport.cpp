// The error report's facts that come from Windows itself: the stacks of throws and of callers
// (the unwind tables, the modules' symbol tables, DbgHelp) and the module list.

#include "XrStackTrace.h"
#include "XrSystemInfo.h"

#include <QDir>
#include <QtTest>

#include <algorithm>
#include <stdexcept>
#include <thread>
#include <vector>

#include <windows.h>

using namespace Qt::StringLiterals;

namespace {

// Wine's DbgHelp reads the DWARF line tables MinGW-w64 writes; Microsoft's reads PDB files
// only, so on Windows itself the frames have names but no source lines.
bool UnderWine()
{
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

[[gnu::noinline]] TXrStackTrace CapturedHere()
{
    TXrStackTrace stack = CaptureStackTrace();
    asm volatile(""); // not a tail call: this routine stays on the stack
    return stack;
}

[[gnu::noinline]] void ThrowHere()
{
    throw std::runtime_error("thrown here");
}

[[gnu::noinline]] void ThrowInRuntime()
{
    std::vector<int> values;
    (void)values.at(3); // std::out_of_range, thrown inside libstdc++-6.dll
    asm volatile("");
}

// Throws, and rethrows what it caught: with `throw;` or with std::rethrow_exception.
[[gnu::noinline]] void ThrowAndRethrow(bool AByPointer)
{
    try {
        ThrowHere();
    } catch (...) {
        if (AByPointer)
            std::rethrow_exception(std::current_exception());
        throw;
    }
}

} // namespace

class TestWindowsReport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void stackOfCaller();
    void throwStacks_data();
    void throwStacks();
    void throwStackIsPerThread();
    void loadedModules();
};

void TestWindowsReport::initTestCase()
{
    SetThrowStackRecording(true);
}

void TestWindowsReport::stackOfCaller()
{
    const QStringList lines = StackTraceLines(CapturedHere());
    QVERIFY2(lines.size() > 2, qPrintable(lines.join(u'\n')));
    QString pattern = u"^\\[tst_windowsreport\\.exe\\] \\(anonymous namespace\\)::CapturedHere\\(\\)"_s;
    if (UnderWine())
        pattern += u" \\(Line \\d+, \"tst_windowsreport\\.cpp\" \\+ \\d+\\)$"_s;
    QVERIFY2(lines[0].contains(QRegularExpression(pattern)), qPrintable(lines.join(u'\n')));
    QVERIFY2(lines[1].startsWith(u"[tst_windowsreport.exe] TestWindowsReport::stackOfCaller()"_s), qPrintable(lines.join(u'\n')));
    // Into Qt's test runner, a DLL of its own.
    QVERIFY2(lines.join(u'\n').contains(u"[Qt6Test.dll] "_s), qPrintable(lines.join(u'\n')));
}

void TestWindowsReport::throwStacks_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("top");
    QTest::addColumn<QString>("thrower");
    const QString ours = u"[tst_windowsreport.exe] (anonymous namespace)::ThrowHere()"_s;
    QTest::newRow("the program's throw") << 0 << ours << ours;
    QTest::newRow("a throw inside the C++ runtime's DLL")
        << 1 << u"[libstdc++-6.dll] "_s << u"[tst_windowsreport.exe] (anonymous namespace)::ThrowInRuntime()"_s;
    QTest::newRow("throw; keeps the first throw's stack") << 2 << ours << ours;
    QTest::newRow("std::rethrow_exception keeps it too") << 3 << ours << ours;
}

void TestWindowsReport::throwStacks()
{
    QFETCH(int, kind);
    QFETCH(QString, top);
    QFETCH(QString, thrower);
    QStringList lines;
    try {
        if (kind == 0)
            ThrowHere();
        else if (kind == 1)
            ThrowInRuntime();
        else
            ThrowAndRethrow(kind == 3);
    } catch (const std::exception &) {
        lines = StackTraceLines(LastThrowStackTrace());
    }
    const QString all = lines.join(u'\n');
    QVERIFY2(lines.value(0).startsWith(top), qPrintable(all));
    const auto thrown = std::find_if(lines.cbegin(), lines.cend(), [&](const QString &ALine) { return ALine.startsWith(thrower); });
    const qsizetype at = thrown == lines.cend() ? -1 : qsizetype(thrown - lines.cbegin());
    QVERIFY2(at >= 0, qPrintable(all));
    if (UnderWine())
        QVERIFY2(lines[at].contains(QRegularExpression(u" \\(Line \\d+, \"tst_windowsreport\\.cpp\" \\+ \\d+\\)$"_s)),
                 qPrintable(all));
    // The throw was made below this test routine.
    QVERIFY2(all.contains(u"TestWindowsReport::throwStacks()"_s), qPrintable(all));
    // No frame of the throwing machinery (the unwinder, RaiseException) comes first.
    QVERIFY2(!lines[0].startsWith(u"[libgcc_s_seh-1.dll]"_s) && !lines[0].startsWith(u"[KERNELBASE.dll]"_s, Qt::CaseInsensitive),
             qPrintable(all));
}

void TestWindowsReport::throwStackIsPerThread()
{
    try {
        ThrowHere();
    } catch (const std::exception &) {
    }
    QStringList other;
    std::thread([&] {
        try {
            ThrowInRuntime();
        } catch (const std::exception &) {
            other = StackTraceLines(LastThrowStackTrace());
        }
    }).join();
    QVERIFY2(other.value(0).startsWith(u"[libstdc++-6.dll] "_s), qPrintable(other.join(u'\n')));
    // The other thread's throw leaves this thread's latest one as it was.
    const QStringList mine = StackTraceLines(LastThrowStackTrace());
    QVERIFY2(mine.value(0).startsWith(u"[tst_windowsreport.exe] (anonymous namespace)::ThrowHere()"_s),
             qPrintable(mine.join(u'\n')));
}

void TestWindowsReport::loadedModules()
{
    const std::vector<TXrModuleInfo> modules = CurrentModules();
    QVERIFY(modules.size() > 3);
    // The program first, as the loader lists it.
    QCOMPARE(QDir::fromNativeSeparators(modules[0].Path), QCoreApplication::applicationFilePath());
    // Qt's DLL with the version of its version resource.
    const auto core = std::find_if(modules.begin(), modules.end(),
                                   [](const TXrModuleInfo &AModule) { return AModule.Path.endsWith(u"\\Qt6Core.dll"_s); });
    QVERIFY(core != modules.end());
    QCOMPARE(core->NumericVersion, QStringLiteral(QT_VERSION_STR ".0"));
    QVERIFY(core->LoadAddress != 0);
    QVERIFY(core->VersionText.startsWith(QStringLiteral(QT_VERSION_STR)));
}

QTEST_GUILESS_MAIN(TestWindowsReport)
#include "tst_windowsreport.moc"
