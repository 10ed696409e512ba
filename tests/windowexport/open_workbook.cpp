// Opens the workbook named on the command line the way the window does after an export.
#include "DeRavIzirudMainFm.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc != 2)
        return 2;
    return TDeRavIzirudMainForm::OpenWorkbook(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
