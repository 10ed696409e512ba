// The diagnostics suites run under the viewer's own application object with the error hooks
// installed, as the viewer does.

#include "ExceptionFm.h"
#include "XrApplication.h"
#include "tst_exceptionform.h"
#include "tst_memorymap.h"

#include <QTest>

int main(int argc, char *argv[])
{
    TDeRavIzirudApplication app(argc, argv);
    InstallExceptionHooks();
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
