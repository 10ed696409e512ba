#include "XrApplication.h"

#include "ExceptionFm.h"

TDeRavIzirudApplication::TDeRavIzirudApplication(int &AArgc, char **AArgv) : QApplication(AArgc, AArgv)
{
}

bool TDeRavIzirudApplication::notify(QObject *AReceiver, QEvent *AEvent)
{
    if (!TTExceptionForm::HandlerInstalled())
        return QApplication::notify(AReceiver, AEvent);
    TXrErrorInfo error;
    try {
        return QApplication::notify(AReceiver, AEvent);
    } catch (...) {
        error = TXrErrorInfo::FromException(std::current_exception());
    }
    // Shown outside the handler, once the error object is gone.
    if (error.IsException)
        TTExceptionForm::ExceptionHandler(AReceiver, error);
    else
        TTExceptionForm::ShowPlainMessage(error);
    return false;
}
