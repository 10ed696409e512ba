// The diagnostics suites share one application object, the one the viewer runs with.

#include "tst_memorymap.h"

#include <QApplication>
#include <QTest>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    int status = 0;
    {
        TestMemoryMap memoryMap;
        status |= QTest::qExec(&memoryMap, argc, argv);
    }
    return status;
}
