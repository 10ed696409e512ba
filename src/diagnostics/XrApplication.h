#pragma once

#include <QApplication>

// The viewer's application object. While the error hooks are installed (InstallExceptionHooks),
// an error that escapes the handling of any event of the UI thread is caught here and shown in
// the error report dialog, and the event loop goes on.
class TDeRavIzirudApplication final : public QApplication
{
    Q_OBJECT
public:
    TDeRavIzirudApplication(int &AArgc, char **AArgv);

    bool notify(QObject *AReceiver, QEvent *AEvent) override;
};
