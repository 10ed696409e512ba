// The notification area: the icon with its menu, hiding the window there when it is
// minimized, showing it again, and the balloons for records that arrive while it is hidden.

#include "DeRavIzirudMainFm.h"

#include "ExceptionFm.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

// The icons live in this static library: their resource is registered by hand.
static void InitIconResource()
{
    Q_INIT_RESOURCE(DeRavIzirud);
}

namespace {
QIcon ProgramIcon()
{
    InitIconResource();
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/DeRavIzirud-%1.png").arg(size), QSize(size, size));
    return icon;
}
} // namespace

void TDeRavIzirudMainForm::BuildTray()
{
    const QIcon icon = ProgramIcon();
    setWindowIcon(icon);

    TrayPopupMenu = new QMenu(this);
    TrayPopupMenu->setObjectName(QStringLiteral("TrayPopupMenu"));
    TrayPopupMenu->addAction(RestoreAction);
    TrayPopupMenu->addAction(ExitAction);

    TrayIcon = new QSystemTrayIcon(icon, this);
    TrayIcon->setObjectName(QStringLiteral("TrayIcon"));
    TrayIcon->setToolTip(QStringLiteral("DeRavIzirud"));
    TrayIcon->setContextMenu(TrayPopupMenu);
    connect(TrayIcon, &QSystemTrayIcon::activated, this,
            Guarded(this, [this](QSystemTrayIcon::ActivationReason AReason) {
                if (AReason == QSystemTrayIcon::Trigger || AReason == QSystemTrayIcon::DoubleClick)
                    TrayIconClick();
            }));
    connect(this, &TDeRavIzirudMainForm::NewRecordBalloon, this,
            Guarded(this, [this](const QString &ATitle, const QString &AText) { ShowBalloon(ATitle, AText); }));
    // Always there, also while the window is shown.
    TrayIcon->show();
}

void TDeRavIzirudMainForm::SetApplicationVisibility(bool AValue)
{
    if (AValue) {
        // A window hidden while minimized would come back minimized: the remembered state
        // replaces it.
        setWindowState((windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen))
                       | FOldWindowState);
        FShownAgain.start();
        show();
        raise();
        activateWindow();
    } else {
        FOldWindowState = isMaximized() ? Qt::WindowMaximized : Qt::WindowNoState;
        // A hidden top-level window has no taskbar button.
        hide();
    }
    FIsApplicationVisible = AValue;
}

void TDeRavIzirudMainForm::TrayIconClick()
{
    SetApplicationVisibility(!FIsApplicationVisible);
}

void TDeRavIzirudMainForm::ApplicationEventsMinimize()
{
    // Without a notification area a hidden window could not be brought back: it stays
    // minimized the usual way.
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    SetApplicationVisibility(false);
}

void TDeRavIzirudMainForm::RestoreActionExecute()
{
    SetApplicationVisibility(true);
}

void TDeRavIzirudMainForm::changeEvent(QEvent *AEvent)
{
    QMainWindow::changeEvent(AEvent);
    if (AEvent->type() != QEvent::WindowStateChange || !isMinimized())
        return;
    // Hidden once the state change has been handled everywhere, not in the middle of it.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!isMinimized() || !isVisible())
                return;
            // A busy window manager may report the minimizing that hid the window only once
            // the window is shown again: that late report does not hide it again.
            if (FShownAgain.isValid() && FShownAgain.elapsed() < StaleMinimizeMs) {
                setWindowState((windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen))
                               | FOldWindowState);
                return;
            }
            ApplicationEventsMinimize();
        },
        Qt::QueuedConnection);
}

void TDeRavIzirudMainForm::ShowBalloon(const QString &ATitle, const QString &AText)
{
    TrayIcon->showMessage(ATitle, AText, QSystemTrayIcon::Critical);
}
