#include "XrTrayController.h"

#include "ExceptionFm.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>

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

constexpr Qt::WindowStates SizeStates = Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen;
} // namespace

TXrTrayController::TXrTrayController(QWidget &AWindow, QAction *ARestore, QAction *AExit)
    : QObject(nullptr), FWindow(AWindow)
{
    const QIcon icon = ProgramIcon();
    FWindow.setWindowIcon(icon);

    FTrayPopupMenu = new QMenu(&FWindow);
    FTrayPopupMenu->setObjectName(QStringLiteral("TrayPopupMenu"));
    FTrayPopupMenu->addAction(ARestore);
    FTrayPopupMenu->addAction(AExit);

    FTrayIcon = new QSystemTrayIcon(icon, this);
    FTrayIcon->setObjectName(QStringLiteral("TrayIcon"));
    FTrayIcon->setToolTip(QStringLiteral("DeRavIzirud"));
    FTrayIcon->setContextMenu(FTrayPopupMenu);
    connect(FTrayIcon, &QSystemTrayIcon::activated, this,
            Guarded(&FWindow, [this](QSystemTrayIcon::ActivationReason AReason) {
                if (AReason == QSystemTrayIcon::Trigger || AReason == QSystemTrayIcon::DoubleClick)
                    TrayIconClick();
            }));
    // Always there, also while the window is shown.
    FTrayIcon->show();
}

void TXrTrayController::SetApplicationVisibility(bool AValue)
{
    if (AValue) {
        // A window hidden while minimized would come back minimized: the remembered state
        // replaces it.
        RestoreWindowState();
        FShownAgain.start();
        FWindow.show();
        FWindow.raise();
        FWindow.activateWindow();
    } else {
        FOldWindowState = FWindow.isMaximized() ? Qt::WindowMaximized : Qt::WindowNoState;
        // A hidden top-level window has no taskbar button.
        FWindow.hide();
    }
    FIsApplicationVisible = AValue;
}

void TXrTrayController::RestoreWindowState()
{
    FWindow.setWindowState((FWindow.windowState() & ~SizeStates) | FOldWindowState);
}

void TXrTrayController::TrayIconClick()
{
    SetApplicationVisibility(!FIsApplicationVisible);
}

void TXrTrayController::ApplicationEventsMinimize()
{
    // Without a notification area a hidden window could not be brought back: it stays
    // minimized the usual way.
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    SetApplicationVisibility(false);
}

void TXrTrayController::WindowStateChanged()
{
    if (!FWindow.isMinimized())
        return;
    // Hidden once the state change has been handled everywhere, not in the middle of it.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!FWindow.isMinimized() || !FWindow.isVisible())
                return;
            // A busy window manager may report the minimizing that hid the window only once
            // the window is shown again: that late report does not hide it again.
            if (FShownAgain.isValid() && FShownAgain.elapsed() < StaleMinimizeMs) {
                RestoreWindowState();
                return;
            }
            ApplicationEventsMinimize();
        },
        Qt::QueuedConnection);
}

void TXrTrayController::ShowBalloon(const QString &ATitle, const QString &AText)
{
    FTrayIcon->showMessage(ATitle, AText, QSystemTrayIcon::Critical);
}
