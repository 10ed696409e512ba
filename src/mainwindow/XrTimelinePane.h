#pragma once

#include "XrGridFilter.h"
#include "XrTimeline.h"

#include <QObject>
#include <QPointer>

#include <memory>

class QAction;
class QSplitter;
class QStackedWidget;
class TXrAppLogModel;
class TXrAppLogStore;
class TXrGridModel;
class TXrGridView;
class TXrIniFile;
class TXrReplLogModel;
class TXrTimelineKeeper;
class TXrTimelineStrip;

// The timeline strip above the grids: its own pane of a splitter, with the grid below it. It
// shows the timeline of the view the grid shows (application log or replication log): the
// records the view displays, filtered when the view is, counted anew on a worker thread when
// the view's filter changes and brought up to date as the view takes records. A click on a
// bar focuses the newest displayed record of that interval; a drag across bars sets a time
// range condition on the view's filter. Its toggle is the action "Шкала времени".
class TXrTimelinePane final : public QObject
{
    Q_OBJECT
public:
    TXrTimelinePane(TXrAppLogStore &AStore, TXrAppLogModel *AAppModel, TXrGridView *AAppView,
                    TXrReplLogModel *AReplModel, TXrGridView *AReplView, QStackedWidget *AViews, QObject *AParent);
    ~TXrTimelinePane() override;

    // The splitter with the strip above a panel that holds AViews; the caller places it.
    QSplitter *Splitter() const { return FSplitter; }
    TXrTimelineStrip *Strip() const { return FStrip; }
    QAction *ToggleAction() const { return FToggleAction; }
    // The timeline of the view shown.
    const TXrTimeline &Timeline() const;

    // Whether the strip is shown, from and to the settings file.
    void Restore(const TXrIniFile &AIni, const QString &ASection);
    void Save(TXrIniFile &AIni, const QString &ASection) const;

    static constexpr int StripHeight = 80;

private:
    struct TSide;
    TSide &Active() const;
    void Rebuild(TSide &ASide);
    void RowsInserted(TSide &ASide, int AFirst, int ALast);
    void Rearranged(TSide &ASide);
    void ShowFocused();
    void BarClicked(TXrLogTime AFrom, TXrLogTime ATo);
    void RangeSelected(TXrLogTime AFrom, TXrLogTime ATo);

    QStackedWidget *FViews;
    QSplitter *FSplitter = nullptr;
    TXrTimelineStrip *FStrip = nullptr;
    QAction *FToggleAction = nullptr;
    std::unique_ptr<TSide> FApp, FRepl;
};
