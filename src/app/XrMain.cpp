// deravizirud: the viewer.

#include "DeRavIzirudMainFm.h"
#include "ExceptionFm.h"
#include "XrApplication.h"
#include "XrReaderThread.h"

int main(int argc, char *argv[])
{
    TDeRavIzirudApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("DeRavIzirud"));
    QApplication::setApplicationVersion(QStringLiteral(DERAVIZIRUD_VERSION));
    // From here on, unhandled errors of the UI thread and of the readers show the error report.
    InstallExceptionHooks();
    int result = 0;
    {
        TDeRavIzirudMainForm form(QApplication::arguments().mid(1));
        form.show();
        result = QApplication::exec();
        // The window asked its readers to stop when it closed; let them end before it goes.
        TXrReaderThread::TerminateAndWaitAll();
    }
    RemoveExceptionHooks();
    return result;
}
