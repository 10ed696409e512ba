#pragma once

#include "XrFinder.h"
#include "XrGoToTimeDialog.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <memory>

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QStackedWidget;
class TXrAppLogModel;
class TXrFindBar;
class TXrGridModel;
class TXrGridView;
class TXrIniFile;
class TXrReplLogModel;

// Finding in the main window: the find bar above the grid (Ctrl+F), stepping through the hits
// of the grid shown (Enter, F3, Shift+Enter, Shift+F3), the matches highlighted in the cells
// in sight and in the detail panes while the bar is open, and going to a moment (Ctrl+G).
// It searches the view shown, as it is filtered and sorted, and follows it as it changes.
class TXrWindowFind final : public QObject
{
    Q_OBJECT
public:
    // The parts of the window it works with; they outlive it.
    struct TParts {
        QWidget *Window = nullptr;
        QStackedWidget *Log = nullptr; // shows one of the two views
        TXrGridView *AppView = nullptr;
        TXrGridView *ReplView = nullptr;
        TXrAppLogModel *AppModel = nullptr;
        TXrReplLogModel *ReplModel = nullptr;
        QListWidget *StackList = nullptr;
        QPlainTextEdit *AdditionalInfo = nullptr;
        QPlainTextEdit *OriginalRecord = nullptr;
        QLabel *StatusMessage = nullptr;
    };
    // Places the bar, hidden, above the grid.
    explicit TXrWindowFind(const TParts &AParts);
    ~TXrWindowFind() override;

    TXrFindBar *Bar() const { return FBar; }
    const TXrFinder &Finder() const { return FFinder; }
    // Whether AWidget belongs to the bar (its Esc closes the bar, not the window).
    bool OwnsWidget(const QWidget *AWidget) const;

    void OpenBar();
    void CloseBar();
    // Focuses the next (previous) hit after (before) the focused row of the view shown.
    void FindNext(bool AForward);
    // Opens the go-to-time dialog; GoToMoment is what it does.
    void OpenGoToTime();
    bool GoToMoment(qint64 AMoment);
    TXrGoToTimeDialog *GoToTimeDialog() const { return FGoToTime; }

    // The bar's state (letter case, expression, scope) in the window's settings section.
    void Restore(const TXrIniFile &AIni, const QString &ASection);
    void Save(TXrIniFile &AIni, const QString &ASection) const;

    // Texts of the status bar after a step.
    static QString WrappedForwardText();
    static QString WrappedBackwardText();
    static QString NoHitsText();

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    class TView;
    TXrGridView *ActiveView() const;
    TXrGridModel *ActiveModel() const;
    TView *ActiveFindView() const;
    // The column of the view searched, -1 for all.
    int ScopeColumn() const;
    void ApplyPattern();
    void ViewChanged();
    void ShowCount();
    void HighlightPanes();
    void RepaintViews();
    // Hands the delegates of the grids and the stack list the matches to show, or takes them back.
    void SetHighlighting(bool AOn);
    bool HandleKey(const QKeyEvent &AKey);
    // The column shown by a detail pane's text in the view shown.
    bool PaneShown(int AColumn) const;

    TParts FParts;
    TXrFindBar *FBar = nullptr;
    TXrFinder FFinder;
    std::unique_ptr<TView> FAppFindView;
    std::unique_ptr<TView> FReplFindView;
    QTimer FProgressTimer;
    QPointer<TXrGoToTimeDialog> FGoToTime;
    int FFocusedColumn = -1;
};
