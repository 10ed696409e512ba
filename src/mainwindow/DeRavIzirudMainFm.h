#pragma once

#include "XrAppLogStore.h"
#include "XrGridIndexes.h"
#include "XrIniFile.h"
#include "XrLogFolders.h"
#include "XrMyLogsComboBox.h"
#include "XrReadReplStringsThread.h"
#include "XrXlsxExport.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QMainWindow>
#include <QTimer>
#include <QElapsedTimer>
#include <QPointer>
#include <QStringList>

#include <exception>
#include <memory>

class QAction;
class QComboBox;
class QKeyEvent;
class QLabel;
class QListWidget;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QProgressBar;
class QSplitter;
class QStackedWidget;
class QStatusBar;
class QSystemTrayIcon;
class QToolButton;
class IVisualizer;
class QStyleOptionViewItem;
class TXrAppLogLoader;
class TXrReplLogLoader;
class TXrFilterPanel;
class TXrAppLogModel;
class TXrGridView;
class TXrReadStringsFromEndThread;
class TXrMonitorStringsOnEndThread;
class TXrLogDiscovery;
class TXrReplLogModel;
class TXrStringsReadyEvent;
class TXrTimelinePane;

// The main window: file choice at the top, the grid of the loaded log with the call stack
// beside it and the raw line below, the status bar with the record count and the load
// progress. It starts and stops the readers of the chosen log and takes their lines
// into the grid. The handlers are grouped by feature in DeRavIzirudMainFm*.cpp.
class TDeRavIzirudMainForm : public QMainWindow
{
    Q_OBJECT
public:
    // ACommandLine: the program's arguments without the program name.
    explicit TDeRavIzirudMainForm(QStringList ACommandLine = {}, QWidget *AParent = nullptr);
    ~TDeRavIzirudMainForm() override;

    // Parameter values that the additional information of a record gives for a routine of
    // its call stack; attached to the matching stack lines.
    class TStackAdditionalInfo
    {
    public:
        using TOwner = std::vector<std::unique_ptr<TStackAdditionalInfo>>;
        // Appends the new object to AOwner, which frees it.
        static TStackAdditionalInfo *Create(TOwner &AOwner, const QString &AParams, const QString &ARoutineName);

        QString FRoutineName; // as the additional information writes it: the text before "("
        QString FParams;      // the rest of that line, from "(" on
    };

    // Detail panes of the focused record (DeRavIzirudMainFmDetails.cpp).
    // Fills the stack list from a raw stack text; no parameter values are attached.
    void FillStack(const QString &RawStack);
    // Attaches the lines of the additional information to the stack lines naming their routine.
    void ExpandStackByAdditionalInfo();
    // The raw-line pane is enabled while it has text, its "<Нет данных>" shows while it has none.
    void UpdateOriginalRecodStatus();
    // Hands a stack line to the development environment; nothing happens when none is running.
    static void SendCommand(const QString &ACommand);
    const TStackAdditionalInfo::TOwner &StackAdditionalInfos() const { return FStackAdditionalInfos; }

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

    TXrAppLogModel *AppLogModel() const { return FAppLogModel; }
    TXrReplLogModel *ReplLogModel() const { return FReplLogModel; }
    // The timeline strip above the grids and its toggle in the menu "Вид".
    TXrTimelinePane *TimelinePane() const { return FTimelinePane; }
    // The data index of the focused record of the active view, NoDataIndex when none.
    TXrDataIndex FocusedDataIndex() const;
    qsizetype LastInsertedRecordIndex() const;
    bool NeedShowBalloon() const { return FNeedShowBalloon; }

    // The four log folders and the listing of their logs (DeRavIzirudMainFmFileChoice.cpp).
    const TXrLogFolders &LogFolders() const { return FLogFolders; }
    TXrLogDiscovery *LogDiscovery() const { return FLogDiscovery; }
    // The settings file as read at creation, with what the last save put in it.
    const TXrIniFile &AppIniFileStorage() const { return FAppIniFileStorage; }

    // Notification area (DeRavIzirudMainFmTray.cpp). Shows (true) the window with its taskbar
    // button, or hides it (false) so that only the notification-area icon remains.
    void SetApplicationVisibility(bool AValue);
    bool IsApplicationVisible() const { return FIsApplicationVisible; }
    Qt::WindowStates OldWindowState() const { return FOldWindowState; }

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
    QWidget *TopPanel = nullptr;
    QComboBox *FileNameEdit = nullptr;
    QToolButton *FileNameEditButton = nullptr;
    QLabel *MyLogsLabel = nullptr;
    TXrMyLogsComboBox *MyLogsComboBox = nullptr;
    QWidget *ContainerPanel = nullptr;
    QSplitter *HorizontalSplitter = nullptr;
    QWidget *RecordsPanel = nullptr;
    QLabel *LogLabel = nullptr;
    QStackedWidget *Log = nullptr;
    TXrGridView *LogTableView = nullptr;
    TXrGridView *ReplLogTableView = nullptr;
    QSplitter *VerticalSplitter = nullptr;
    QWidget *StackPanel = nullptr;
    QLabel *StackLabel = nullptr;
    QListWidget *StackListBox = nullptr;
    QLabel *StackNoDataStaticText = nullptr;
    QWidget *AdditionalInfoPanel = nullptr;
    QLabel *AdditionalInfoLabel = nullptr;
    QPlainTextEdit *AdditionalInfoMemo = nullptr;
    QWidget *OriginalRecordPanel = nullptr;
    QLabel *OriginalRecordLabel = nullptr;
    QPlainTextEdit *OriginalRecordMemo = nullptr;
    QLabel *OriginalRecordNoDataStaticText = nullptr;
    QStatusBar *StatusBar = nullptr;
    QLabel *StatusBarPanel0 = nullptr;
    // What went wrong with the file shown: refused, or changed while it was read.
    QLabel *StatusBarMessage = nullptr;
    QProgressBar *ProgressBar = nullptr;
    TXrFilterPanel *FilterPanel = nullptr;
    QSystemTrayIcon *TrayIcon = nullptr;
    QMenu *TrayPopupMenu = nullptr;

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

    // Shown (true) or hidden to the notification area (false).
    bool FIsApplicationVisible = false;

private:
    // Detail panes (DeRavIzirudMainFmDetails.cpp).
    void SetUpDetailPanes();
    void LogTableViewFocusedRecordChanged(TXrGridView *Sender, const QModelIndex &APrevFocusedRecord,
                                          const QModelIndex &AFocusedRecord);
    void ReplLogTableViewFocusedRecordChanged(TXrGridView *Sender, const QModelIndex &APrevFocusedRecord,
                                              const QModelIndex &AFocusedRecord);
    void AdditionalInfoMemoEnter();
    // Returns whether the key is used up.
    bool StackListBoxKeyDown(const QKeyEvent &AKey);
    void StackListBoxDblClick();
    TStackAdditionalInfo::TOwner FStackAdditionalInfos;
    // The text of OriginalRecordMemo as it was set or edited (the widget's own plain text
    // alters some characters).
    QString FOriginalRecordText;
    bool FSettingOriginalRecord = false;
    void SetOriginalRecordText(const QString &AText);
    // The detail panes as with no record: the stack list and the raw line empty with their
    // no-data texts, the additional information hidden.
    void ClearDetailPanes();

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
    QWidget *BuildStackPanel();
    QWidget *BuildOriginalRecordPanel();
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
    TXrLogFolders FLogFolders;
    TXrLogDiscovery *FLogDiscovery = nullptr;
    // FileNameEdit was typed in since its value was last confirmed.
    bool FFileNameEditModified = false;
    // The value confirmed in the event being handled: one confirmation loads once, however
    // many of the edit's signals report it.
    QString FValidatedText;
    bool FValidating = false;

    // Settings (DeRavIzirudMainFmSettings.cpp): restored at the first showing, saved when a
    // close is accepted (or, failing that, when the window goes).
    void FormStorageRestore();
    void FormStorageRestorePlacement();
    void FormStorageSave();
    void FormStorageSavePlacement();
    TXrIniFile FAppIniFileStorage;
    bool FFormStorageRestored = false;
    bool FFormStorageSaved = false;

    // The menu actions (DeRavIzirudMainFmDelete.cpp, DeRavIzirudMainFmExport.cpp,
    // DeRavIzirudMainFmTray.cpp).
    void DeleteCurrentFileActionExecute();
    void ExportToExcelActionAccept();
    void RestoreActionExecute();

    // Notification area and deleting the current file (DeRavIzirudMainFmTray.cpp,
    // DeRavIzirudMainFmDelete.cpp).
    void BuildTray();
    void TrayIconClick();
    void ApplicationEventsMinimize();
    void ShowBalloon(const QString &ATitle, const QString &AText);
    void DeleteFileAndRestartOnTerminate(QObject *ASender, const QString &AFileName);
    // An error of a user action: the program's error report when it is installed, else a
    // message box with the error's text.
    void ReportError(std::exception_ptr AError);

    QStringList FCommandLine;
    TXrAppLogStore FAppLogStore;
    TXrAppLogModel *FAppLogModel = nullptr;
    TXrReplLogModel *FReplLogModel = nullptr;
    TXrTimelinePane *FTimelinePane = nullptr;
    TXrAppLogLoader *FLoader = nullptr;
    TXrReplLogLoader *FReplLoader = nullptr;
    bool FNeedShowBalloon = false;
    bool FFirstTimeShow = false;
    // Records of the initial load reach the grid at most every AppendedRowsIntervalMs:
    // the views do work proportional to all rows for every insertion.
    QElapsedTimer FAppendedShown;
    QTimer FShowAppendedTimer;
    // Whether the newest record (or none) was focused when the growth drain began.
    bool FFollowNewest = false;
    Qt::WindowStates FOldWindowState = Qt::WindowNoState;
    // Since the window was last shown from the notification area: a minimized state reported
    // within StaleMinimizeMs of that belongs to the minimizing that hid it.
    QElapsedTimer FShownAgain;
    static constexpr int StaleMinimizeMs = 700;
};
