// The notification area: the tray controller (XrTrayController.h) with the window's restore
// and exit actions, the balloons for records that arrive while the window is hidden, and
// the window's state changes handed to it.

#include "DeRavIzirudMainFm.h"

#include "ExceptionFm.h"

#include <QEvent>

void TDeRavIzirudMainForm::BuildTray()
{
    FTray = std::make_unique<TXrTrayController>(*this, RestoreAction, ExitAction);
    connect(this, &TDeRavIzirudMainForm::NewRecordBalloon, FTray.get(),
            Guarded(this, [this](const QString &ATitle, const QString &AText) { ShowBalloon(ATitle, AText); }));
}

void TDeRavIzirudMainForm::RestoreActionExecute()
{
    SetApplicationVisibility(true);
}

void TDeRavIzirudMainForm::changeEvent(QEvent *AEvent)
{
    QMainWindow::changeEvent(AEvent);
    if (AEvent->type() == QEvent::WindowStateChange && FTray)
        FTray->WindowStateChanged();
}
