/*
 * Runs every event of the UI thread and, while the hooks are installed, catches any error that
 * escapes and shows it.
 */
#include "XrApplication.h"

#include "ExceptionFm.h"

TDeRavIzirudApplication::TDeRavIzirudApplication(int &AArgc, char **AArgv) : QApplication(AArgc, AArgv)
{
}

bool TDeRavIzirudApplication::notify(QObject *AReceiver, QEvent *AEvent)
{
    if (!TTExceptionForm::HandlerInstalled())
        return QApplication::notify(AReceiver, AEvent);
    try {
        return QApplication::notify(AReceiver, AEvent);
    } catch (...) {
        HandleException(AReceiver);
    }
    // An event whose handling raised an error counts as not handled.
    return false;
}
