// The diagnostics suites run under the viewer's own application object with the error hooks
// installed, as the viewer does.

#include "ExceptionFm.h"
#include "XrApplication.h"
#include "tst_exceptionform.h"
#include "tst_memorymap.h"

#include <QPlainTextEdit>
#include <QTest>

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace {
[[noreturn]] __attribute__((noinline)) void ThrowEscaping()
{
    throw std::runtime_error("escaped");
}

[[noreturn]] __attribute__((noinline)) void EscapeThroughNoexcept() noexcept
{
    ThrowEscaping();
}

// Run as a child by the terminate test: an error that cannot be handled ends the program
// after its report has been written and shown.
int TerminateProbe()
{
    TTExceptionForm::SetModalRunner([](QDialog &ADialog) {
        if (auto *form = qobject_cast<TTExceptionForm *>(&ADialog))
            std::printf("report shown: %s\n", qPrintable(form->TextMemo->toPlainText().section(u'\n', -1)));
        std::fflush(stdout);
        return 0;
    });
    EscapeThroughNoexcept();
}
} // namespace

int main(int argc, char *argv[])
{
    TDeRavIzirudApplication app(argc, argv);
    InstallExceptionHooks();
    if (argc > 1 && std::strcmp(argv[1], "--terminate-probe") == 0)
        return TerminateProbe();
    int status = 0;
    {
        TestMemoryMap memoryMap;
        status |= QTest::qExec(&memoryMap, argc, argv);
        TestExceptionForm exceptionForm;
        status |= QTest::qExec(&exceptionForm, argc, argv);
    }
    RemoveExceptionHooks();
    return status;
}
