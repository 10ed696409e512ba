#pragma once

// The notification area of a window: the program's icon with its menu, hiding the window
// there when it is minimized and showing it again, and the balloons.

#include <QElapsedTimer>
#include <QObject>

class QAction;
class QMenu;
class QSystemTrayIcon;
class QWidget;

class TXrTrayController final : public QObject
{
    Q_OBJECT
public:
    // The icon goes to AWindow too; its menu offers ARestore and AExit. The icon shows at
    // once and stays while the window is shown.
    TXrTrayController(QWidget &AWindow, QAction *ARestore, QAction *AExit);

    // Shows (true) the window with its taskbar button, or hides it (false) so that only the
    // icon remains.
    void SetApplicationVisibility(bool AValue);
    bool IsApplicationVisible() const { return FIsApplicationVisible; }
    // Records whether the window counts as shown, without showing or hiding it (the window
    // is shown by other means at its start).
    void SetApplicationVisibleState(bool AValue) { FIsApplicationVisible = AValue; }
    // The window's state (maximized or not) when it was last hidden here.
    Qt::WindowStates OldWindowState() const { return FOldWindowState; }

    // A click on the icon: the window hides or comes back.
    void TrayIconClick();
    // The window was minimized: it hides here, when there is a notification area.
    void ApplicationEventsMinimize();
    // Call on every change of the window's state: a minimized window hides here once the
    // change has been handled everywhere.
    void WindowStateChanged();
    // A balloon with the error icon.
    void ShowBalloon(const QString &ATitle, const QString &AText);

    QSystemTrayIcon *TrayIcon() const { return FTrayIcon; }
    QMenu *TrayPopupMenu() const { return FTrayPopupMenu; }

private:
    void RestoreWindowState();

    QWidget &FWindow;
    // A child of the window; it goes with the window's children, after this object.
    QMenu *FTrayPopupMenu = nullptr;
    QSystemTrayIcon *FTrayIcon = nullptr; // a child of this object
    // Shown (true) or hidden to the notification area (false).
    bool FIsApplicationVisible = false;
    Qt::WindowStates FOldWindowState = Qt::WindowNoState;
    // Since the window was last shown from the notification area: a minimized state reported
    // within StaleMinimizeMs of that belongs to the minimizing that hid it.
    QElapsedTimer FShownAgain;
    static constexpr int StaleMinimizeMs = 700;
};
