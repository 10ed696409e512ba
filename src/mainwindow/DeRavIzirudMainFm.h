#pragma once

#include "XrAppLogStore.h"
#include "XrDetailPanes.h"
#include "XrFormStorage.h"
#include "XrGridIndexes.h"
#include "XrLogFolders.h"
#include "XrMyLogsComboBox.h"
#include "XrReadReplStringsThread.h"
#include "XrTrayController.h"
#include "XrXlsxExport.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <exception>
#include <memory>

class QAction;
class QComboBox;
class QKeyEvent;
class QLabel;
class QMenu;
class QMenuBar;
class QProgressBar;
class QSplitter;
class QStackedWidget;
class QStatusBar;
class QToolButton;
class IVisualizer;
class QStyleOptionViewItem;
class TXrAppLogLoader;
class TXrAppLogModel;
class TXrFilterPanel;
class TXrGridView;
class TXrReadStringsFromEndThread;
class TXrMonitorStringsOnEndThread;
class TXrLogDiscovery;
class TXrReplLogLoader;
class TXrReplLogModel;
class TXrWindowFind;
class TXrTimelinePane;

// The main window: file choice at the top, the grid of the loaded log with the call stack
// beside it and the raw line below, the status bar with the record count and the load
// progress. It is a composition: the record store, the models and the loaders of both log
// kinds, the detail panes (XrDetailPanes.h), the form storage (XrFormStorage.h) and the
// tray controller (XrTrayController.h) own their state; the window builds the layout,
// wires them together and keeps the named handlers, grouped by feature in
// DeRavIzirudMainFm*.cpp.
//
// A new feature plugs in the same way: its widget or object in a file of its own, a member
// here (declared where its lifetime belongs, see the members at the end), its place in the
// layout in BuildLayout (DeRavIzirudMainFmLayout.cpp), its menu actions in BuildMenu, its
// kept settings in BindFormStorage (DeRavIzirudMainFmSettings.cpp), and the signals it
// follows (focused record, file loaded, records taken) connected in the constructor.
class TDeRavIzirudMainForm : public QMainWindow
{
    Q_OBJECT
public:
    // ACommandLine: the program's arguments without the program name.
    explicit TDeRavIzirudMainForm(QStringList ACommandLine = {}, QWidget *AParent = nullptr);
    ~TDeRavIzirudMainForm() override;

    // Parameter values attached to stack lines (the detail panes own them).
    using TStackAdditionalInfo = TXrStackPanel::TStackAdditionalInfo;

    // Detail panes of the focused record (XrDetailPanes.h).
    TXrStackPanel *StackPanel() const { return FDetailPanes.StackPanel(); }
    TXrOriginalRecordPanel *OriginalRecordPanel() const { return FDetailPanes.OriginalRecordPanel(); }
    void FillStack(const QString &RawStack) { StackPanel()->FillStack(RawStack); }
    void ExpandStackByAdditionalInfo() { StackPanel()->ExpandStackByAdditionalInfo(); }
    void UpdateOriginalRecodStatus() { OriginalRecordPanel()->UpdateOriginalRecodStatus(); }
    static void SendCommand(const QString &ACommand) { TXrStackPanel::SendCommand(ACommand); }
    const TStackAdditionalInfo::TOwner &StackAdditionalInfos() const { return StackPanel()->StackAdditionalInfos(); }

    // Loads the file named in FileNameEdit: the single entry for every choice of a file.
    void LoadFile();
    // Each forgets one reader and asks it to stop, without waiting for it.
    void FreeParser();
    void FreeMonitor();
    void FreeReplParser();

    // The readers of the loaded file; null when there is none (or it has finished).
    TXrReadStringsFromEndThread *LogParser() const;
    TXrMonitorStringsOnEndThread *LogMonitor() const;
    TXrReadReplStringsThread *ReplLogParser() const;

    TXrAppLogModel *AppLogModel() const { return FAppLogModel.get(); }
    TXrReplLogModel *ReplLogModel() const { return FReplLogModel.get(); }
    // Finding in the grid shown: the find bar and going to a moment (XrWindowFind.cpp).
    TXrWindowFind *Find() const { return FFind.get(); }
    // The timeline strip above the grids and its toggle in the menu "Вид".
    TXrTimelinePane *TimelinePane() const { return FTimelinePane.get(); }
    // The data index of the focused record of the active view, NoDataIndex when none.
    TXrDataIndex FocusedDataIndex() const;
    qsizetype LastInsertedRecordIndex() const;
    bool NeedShowBalloon() const { return FNeedShowBalloon; }

    // The four log folders and the listing of their logs (DeRavIzirudMainFmFileChoice.cpp).
    const TXrLogFolders &LogFolders() const { return FLogFolders; }
    TXrLogDiscovery *LogDiscovery() const { return FLogDiscovery; }
    // The settings file as read at creation, with what the last save put in it.
    const TXrIniFile &AppIniFileStorage() const { return FFormStorage.AppIniFileStorage(); }

    // Notification area (XrTrayController.h). Shows (true) the window with its taskbar
    // button, or hides it (false) so that only the notification-area icon remains.
    TXrTrayController &Tray() const { return *FTray; }
    void SetApplicationVisibility(bool AValue) { FTray->SetApplicationVisibility(AValue); }
    bool IsApplicationVisible() const { return FTray->IsApplicationVisible(); }
    Qt::WindowStates OldWindowState() const { return FTray->OldWindowState(); }

    // Writes the active grid to a workbook at APath (DeRavIzirudMainFmExport.cpp): every
    // record, the visible columns in display order (a replication log: all its columns, with
    // the pivot table and chart), as they are when it is called. Shows progress and can be
    // cancelled; the window goes on taking records (and may load another file) meanwhile.
    TXrExportResult ExportActiveView(const QString &APath);
    // The file name the export writes for a name chosen in the save dialog.
    static QString CompleteExportFileName(const QString &AChosen);
    // Opens a written workbook with the desktop's program for workbooks.
    static bool OpenWorkbook(const QString &APath);

    // Grid behaviour (DeRavIzirudMainFmGrid.cpp): the visualizer of the focused record of
    // LogTableView, none when it has no special one.
    std::shared_ptr<IVisualizer> GetVisualizer();
    // The hint of a time cell of the replication view (DeRavIzirudMainFmRepl.cpp).
    QString replTimeColumnGetCellHint(const QModelIndex &ARecord) const;

    // Components.
    QMenuBar *MainMenuBar = nullptr;
    QMenu *FileSubItem = nullptr;
    QAction *ExitAction = nullptr;
    QAction *RestoreAction = nullptr;
    QAction *DeleteCurrentFileAction = nullptr;
    QAction *ExportToExcelAction = nullptr;
    QMenu *ViewSubItem = nullptr;
    QComboBox *FileNameEdit = nullptr;
    QToolButton *FileNameEditButton = nullptr;
    TXrMyLogsComboBox *MyLogsComboBox = nullptr;
    QSplitter *HorizontalSplitter = nullptr;
    QStackedWidget *Log = nullptr;
    TXrGridView *LogTableView = nullptr;
    TXrGridView *ReplLogTableView = nullptr;
    QSplitter *VerticalSplitter = nullptr;
    QLabel *StatusBarPanel0 = nullptr;
    QProgressBar *ProgressBar = nullptr;
    TXrFilterPanel *FilterPanel = nullptr;

    static constexpr int ESC = 27;
    // Longest stretch of records a drain takes before it lets the event loop run.
    static constexpr int DrainSliceMs = 10;
    static constexpr int AppendedRowsIntervalMs = 200;
    static constexpr int MaxRecentFiles = 20;

signals:
    // A record of a growth batch arrived while the window is hidden: the tray raises a
    // balloon with the record's exception as title and its message as text.
    void NewRecordBalloon(const QString &ATitle, const QString &AText);

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;
    void showEvent(QShowEvent *AEvent) override;
    void closeEvent(QCloseEvent *AEvent) override;
    void changeEvent(QEvent *AEvent) override;

private:
    // Components only the window itself reaches.
    QWidget *TopPanel = nullptr;
    QLabel *MyLogsLabel = nullptr;
    QWidget *ContainerPanel = nullptr;
    QWidget *RecordsPanel = nullptr;
    QLabel *LogLabel = nullptr;
    QStatusBar *StatusBar = nullptr;
    // What went wrong with the file shown: refused, or changed while it was read.
    QLabel *StatusBarMessage = nullptr;

    // Detail panes (DeRavIzirudMainFmDetails.cpp): the focus of either grid fills them.
    void SetUpDetailPanes();
    void LogTableViewFocusedRecordChanged(TXrGridView *Sender, const QModelIndex &APrevFocusedRecord,
                                          const QModelIndex &AFocusedRecord);
    void ReplLogTableViewFocusedRecordChanged(TXrGridView *Sender, const QModelIndex &APrevFocusedRecord,
                                              const QModelIndex &AFocusedRecord);
    void ClearDetailPanes() { FDetailPanes.Clear(); }

    // Grid behaviour (DeRavIzirudMainFmGrid.cpp).
    void SetUpGrid();
    void LogTableViewDataControllerFilterChanged();
    void LogTableViewCustomDrawCell(QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const;
    // Returns whether the key is used up.
    bool FormShortCut(const QKeyEvent &AKey);
    void LogTableViewDblClick();
    // The replication view (DeRavIzirudMainFmRepl.cpp).
    void SetUpReplView();

    // Lifecycle (DeRavIzirudMainFm.cpp).
    void FormCreate();
    void FormShow();
    void FormClose();
    void FormKeyPress(int AKey);
    void AddVersionToCaption();
    void ParseCommandLine();

    // Layout (DeRavIzirudMainFmLayout.cpp).
    void BuildLayout();
    void BuildMenu();
    void BuildTopPanel();
    QWidget *BuildRecordsPanel();
    void BuildStatusBar();
    void BuildGridViews();

    // Loading (DeRavIzirudMainFmLoading.cpp).
    void CreateNewParserThreads(const QString &APath, bool AReplLog);
    // Growth has been announced: decides whether the focus follows the new records.
    void HandleNewStringsReadyMessage();
    void ReplRecordsTaken();
    void HideProgressOnScanComplete(QObject *ASender);
    void ShowProgress(qint64 ADone, qint64 ATotal);
    void InitialRecordsAppended();
    void ShowAppendedRecords();
    void NewRecordsInserted(qsizetype AFirst, qsizetype ACount);
    void FocusDataIndex(TXrDataIndex AIndex);
    void FocusFirstRecordIfNone();
    void UpdateRecordCountInfo();
    void AddToRecentFiles(const QString &APath);
    TXrGridView *ActiveView() const;

    // File choice (DeRavIzirudMainFmFileChoice.cpp).
    void ConnectFileChoice();
    void ExploreAvialableLogFiles();
    void AddFoundLogs(const QList<TXrLogEntry> &AEntries);
    void FileNameEditPropertiesButtonClick();
    void FileNameEditPropertiesValidate();
    void MyLogsComboBoxPropertiesChange();
    // The recent files of FileNameEdit, the most recent first, and their restoring: no
    // recent files leaves this computer's main runtime log.
    QStringList RecentFiles() const;
    void RestoreRecentFiles(const QStringList &AFiles);
    TXrLogFolders FLogFolders;
    TXrLogDiscovery *FLogDiscovery = nullptr;
    // FileNameEdit was typed in since its value was last confirmed.
    bool FFileNameEditModified = false;
    // The value confirmed in the event being handled: one confirmation loads once, however
    // many of the edit's signals report it.
    QString FValidatedText;
    bool FValidating = false;

    // Settings (DeRavIzirudMainFmSettings.cpp): what FFormStorage keeps, restored at the
    // first showing, saved when a close is accepted (or, failing that, when the window goes).
    void BindFormStorage();
    void FormStorageRestorePlacement();
    void FormStorageSavePlacement();

    // The menu actions (DeRavIzirudMainFmDelete.cpp, DeRavIzirudMainFmExport.cpp,
    // DeRavIzirudMainFmTray.cpp).
    void DeleteCurrentFileActionExecute();
    void ExportToExcelActionAccept();
    void RestoreActionExecute();

    // Notification area (DeRavIzirudMainFmTray.cpp) and deleting the current file
    // (DeRavIzirudMainFmDelete.cpp).
    void BuildTray();
    void TrayIconClick() { FTray->TrayIconClick(); }
    void ApplicationEventsMinimize() { FTray->ApplicationEventsMinimize(); }
    void ShowBalloon(const QString &ATitle, const QString &AText) { FTray->ShowBalloon(ATitle, AText); }
    void DeleteFileAndRestartOnTerminate(QObject *ASender, const QString &AFileName);
    // An error of a user action: the program's error report when it is installed, else a
    // message box with the error's text.
    void ReportError(std::exception_ptr AError);

    bool FNeedShowBalloon = false;
    bool FFirstTimeShow = false;
    // Records of the initial load reach the grid at most every AppendedRowsIntervalMs:
    // the views do work proportional to all rows for every insertion.
    QElapsedTimer FAppendedShown;
    QTimer FShowAppendedTimer;
    // Whether the newest record (or none) was focused when the growth drain began.
    bool FFollowNewest = false;
    QStringList FCommandLine;

    // The parts, in the order they are made; they go in reverse, each before what it uses.
    // The widgets, children of the window, go after all of them: a view whose model has gone
    // shows none.
    // The settings file, read before anything is built from it.
    TXrFormStorage FFormStorage;
    // The records of an application log; the model and the loader below read and fill it.
    TXrAppLogStore FAppLogStore;
    std::unique_ptr<TXrAppLogModel> FAppLogModel;
    std::unique_ptr<TXrReplLogModel> FReplLogModel;
    // Counts the store's and the models' records on workers of its own.
    std::unique_ptr<TXrTimelinePane> FTimelinePane;
    // Searches the store and the models on workers of its own.
    std::unique_ptr<TXrWindowFind> FFind;
    // The loaders fill the store and the replication model. Their readers post to them
    // until they have ended, so the destructor waits for the readers first.
    std::unique_ptr<TXrAppLogLoader> FLoader;
    std::unique_ptr<TXrReplLogLoader> FReplLoader;
    // Refers to the panes the layout owns.
    TXrDetailPanes FDetailPanes;
    std::unique_ptr<TXrTrayController> FTray;
};
