// deravizirud: the viewer.

#include "DeRavIzirudMainFm.h"
#include "XrReaderThread.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("DeRavIzirud"));
    QApplication::setApplicationVersion(QStringLiteral(DERAVIZIRUD_VERSION));
    int result = 0;
    {
        TDeRavIzirudMainForm form(QApplication::arguments().mid(1));
        form.show();
        result = QApplication::exec();
        // The window asked its readers to stop when it closed; let them end before it goes.
        TXrReaderThread::TerminateAndWaitAll();
    }
    return result;
}
