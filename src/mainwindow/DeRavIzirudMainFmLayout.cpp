// The window's layout: menu, file choice, grid with the call stack beside it, raw line
// below, status bar. Sizes are design sizes.

#include "DeRavIzirudMainFm.h"

#include "ExceptionFm.h"
#include "XrAppLogColumns.h"
#include "XrAppLogModel.h"
#include "XrGridView.h"
#include "XrWindowFont.h"
#include "XrMyLogsComboBox.h"
#include "XrReplLogColumns.h"
#include "XrReplLogModel.h"
#include "XrTimelinePane.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
constexpr int ClientWidth = 1170;
constexpr int ClientHeight = 691;
constexpr int MinimumWidth = 790;
constexpr int MinimumHeight = 580;
constexpr int TopPanelHeight = 29;
constexpr int StackPanelWidth = 395;
constexpr int OriginalRecordPanelHeight = 200;
constexpr int SplitterWidth = 4;
constexpr int StatusBarHeight = 20;
constexpr int RecordCountPanelWidth = 350;
constexpr int MyLogsComboBoxWidth = 264;
constexpr int FileNameEditWidth = 795;
constexpr int DropDownRows = 20;

QLabel *NewLabel(const QString &AName, const QString &AText, QWidget *AParent)
{
    auto *label = new QLabel(AText, AParent);
    label->setObjectName(AName);
    return label;
}

} // namespace

void TDeRavIzirudMainForm::BuildLayout()
{
    // Set before any child is created, so every widget built below inherits this font unless it
    // sets its own.
    setFont(WindowFont());
    resize(ClientWidth, ClientHeight);
    setMinimumSize(MinimumWidth, MinimumHeight);

    BuildMenu();
    BuildTopPanel();

    ContainerPanel = new QWidget(this);
    ContainerPanel->setObjectName(QStringLiteral("ContainerPanel"));
    auto *container = new QVBoxLayout(ContainerPanel);
    container->setContentsMargins(0, 0, 0, 0);
    container->setSpacing(0);
    container->addWidget(TopPanel);

    // A vertical splitter stacks its children: the grid and call stack on top, the raw record
    // panel below.
    HorizontalSplitter = new QSplitter(Qt::Vertical, ContainerPanel);
    HorizontalSplitter->setObjectName(QStringLiteral("HorizontalSplitter"));
    HorizontalSplitter->setHandleWidth(SplitterWidth);
    HorizontalSplitter->setOpaqueResize(true);
    HorizontalSplitter->setChildrenCollapsible(false);
    HorizontalSplitter->addWidget(BuildRecordsPanel());
    HorizontalSplitter->addWidget(OriginalRecordPanel());
    // On resize only the records panel grows or shrinks. The raw record panel keeps its height.
    HorizontalSplitter->setStretchFactor(0, 1);
    HorizontalSplitter->setStretchFactor(1, 0);
    // The design height is split 691 − 200 = 491 for the records and 200 for the raw line panel.
    HorizontalSplitter->setSizes({ClientHeight - OriginalRecordPanelHeight, OriginalRecordPanelHeight});
    container->addWidget(HorizontalSplitter, 1);
    setCentralWidget(ContainerPanel);

    ViewSubItem = MainMenuBar->addMenu(QStringLiteral("Вид"));
    ViewSubItem->setObjectName(QStringLiteral("ViewSubItem"));
    ViewSubItem->addAction(FTimelinePane->ToggleAction());

    BuildStatusBar();
}

void TDeRavIzirudMainForm::BuildMenu()
{
    // Every action handler except Exit is wrapped in Guarded. Exit connects straight to close.
    ExitAction = new QAction(QStringLiteral("Выход"), this);
    ExitAction->setObjectName(QStringLiteral("ExitAction"));
    connect(ExitAction, &QAction::triggered, this, &QWidget::close);
    RestoreAction = new QAction(QStringLiteral("Восстановить"), this);
    RestoreAction->setObjectName(QStringLiteral("RestoreAction"));
    connect(RestoreAction, &QAction::triggered, this, Guarded(this, [this] { RestoreActionExecute(); }));
    DeleteCurrentFileAction = new QAction(QStringLiteral("Удалить текущий файл"), this);
    DeleteCurrentFileAction->setObjectName(QStringLiteral("DeleteCurrentFileAction"));
    connect(DeleteCurrentFileAction, &QAction::triggered, this, Guarded(this, [this] { DeleteCurrentFileActionExecute(); }));
    ExportToExcelAction = new QAction(QStringLiteral("Экспорт в Excel"), this);
    ExportToExcelAction->setObjectName(QStringLiteral("ExportToExcelAction"));
    ExportToExcelAction->setToolTip(ExportToExcelAction->text());
    connect(ExportToExcelAction, &QAction::triggered, this, Guarded(this, [this] { ExportToExcelActionAccept(); }));

    MainMenuBar = new QMenuBar(this);
    MainMenuBar->setObjectName(QStringLiteral("MainMenuBar"));
    MainMenuBar->setWindowTitle(QStringLiteral("Меню"));
    // Overrides the window font set in BuildLayout, so the menu bar keeps the platform's menu
    // font.
    MainMenuBar->setFont(QApplication::font(MainMenuBar)); // the system menu font
    FileSubItem = MainMenuBar->addMenu(QStringLiteral("Файл"));
    FileSubItem->setObjectName(QStringLiteral("FileSubItem"));
    FileSubItem->addAction(DeleteCurrentFileAction);
    FileSubItem->addAction(ExitAction);
    // Export is a top-level menu bar item that runs on click, not an entry inside a submenu.
    MainMenuBar->addAction(ExportToExcelAction);
    setMenuBar(MainMenuBar);
}

void TDeRavIzirudMainForm::BuildTopPanel()
{
    TopPanel = new QWidget(this);
    TopPanel->setObjectName(QStringLiteral("TopPanel"));
    TopPanel->setFixedHeight(TopPanelHeight);
    auto *row = new QHBoxLayout(TopPanel);
    row->setContentsMargins(4, 3, 4, 3);
    row->setSpacing(0);

    FileNameEdit = new QComboBox(TopPanel);
    FileNameEdit->setObjectName(QStringLiteral("FileNameEdit"));
    FileNameEdit->setEditable(true);
    // The box never adds typed text itself. AddToRecentFiles rebuilds the list and moves the
    // loaded path to the top.
    FileNameEdit->setInsertPolicy(QComboBox::NoInsert);
    // The same MaxRecentFiles limit is passed to AddRecentPath, so the list and its capacity stay
    // in step.
    FileNameEdit->setMaxCount(MaxRecentFiles);
    FileNameEdit->setMaxVisibleItems(DropDownRows);
    FileNameEdit->setMinimumWidth(200);
    FileNameEdit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    FileNameEdit->resize(FileNameEditWidth, FileNameEdit->height());
    FileNameEdit->setCompleter(nullptr); // the list does not open while typing
    // Enter and choosing a recent entry both confirm the path. Enter can arrive through both
    // signals, and FileNameEditPropertiesValidate loads a repeated value only once.
    connect(FileNameEdit->lineEdit(), &QLineEdit::returnPressed, this,
            Guarded(this, [this] { FileNameEditPropertiesValidate(); }));
    connect(FileNameEdit, &QComboBox::activated, this, Guarded(this, [this] { FileNameEditPropertiesValidate(); }));
    row->addWidget(FileNameEdit, 1);

    FileNameEditButton = new QToolButton(TopPanel);
    FileNameEditButton->setObjectName(QStringLiteral("FileNameEditButton"));
    FileNameEditButton->setText(QStringLiteral("…"));
    // Clicking the button leaves the focus in the path box, so the box does not finish editing
    // just because the dialog opens.
    FileNameEditButton->setFocusPolicy(Qt::NoFocus);
    connect(FileNameEditButton, &QToolButton::clicked, this, Guarded(this, [this] { FileNameEditPropertiesButtonClick(); }));
    row->addWidget(FileNameEditButton);
    row->addSpacing(8);

    MyLogsLabel = NewLabel(QStringLiteral("MyLogsLabel"), QStringLiteral("Мои логи:"), TopPanel);
    row->addWidget(MyLogsLabel);
    row->addSpacing(4);
    MyLogsComboBox = new TXrMyLogsComboBox(TopPanel);
    MyLogsComboBox->setObjectName(QStringLiteral("MyLogsComboBox"));
    MyLogsComboBox->setFixedWidth(MyLogsComboBoxWidth);
    MyLogsComboBox->setMaxVisibleItems(DropDownRows);
    // Item 0 is the placeholder. AddFoundLogs inserts found logs from position 1, and
    // MyLogsComboBoxPropertiesChange loads only for an index above 0.
    MyLogsComboBox->addItem(QStringLiteral("--- Особый ---"));
    // The delegate gets FLogFolders, the same folder list that each entry's FolderRole index
    // points into.
    MyLogsComboBox->setItemDelegate(new TXrMyLogsComboBoxDelegate(FLogFolders, MyLogsComboBox));
    row->addWidget(MyLogsComboBox);
}

QWidget *TDeRavIzirudMainForm::BuildRecordsPanel()
{
    RecordsPanel = new QWidget(this);
    RecordsPanel->setObjectName(QStringLiteral("RecordsPanel"));
    auto *layout = new QVBoxLayout(RecordsPanel);
    layout->setContentsMargins(0, 0, 0, 0);

    // A horizontal splitter places its children side by side: the grid area on the left, the call
    // stack on the right.
    VerticalSplitter = new QSplitter(Qt::Horizontal, RecordsPanel);
    VerticalSplitter->setObjectName(QStringLiteral("VerticalSplitter"));
    VerticalSplitter->setHandleWidth(SplitterWidth);
    VerticalSplitter->setOpaqueResize(true);
    VerticalSplitter->setChildrenCollapsible(false);

    auto *gridArea = new QWidget(VerticalSplitter);
    auto *gridLayout = new QVBoxLayout(gridArea);
    gridLayout->setContentsMargins(4, 4, 0, 0);
    gridLayout->setSpacing(3);
    LogLabel = NewLabel(QStringLiteral("LogLabel"), QStringLiteral("Лог:"), gridArea);
    gridLayout->addWidget(LogLabel);
    Log = new QStackedWidget(gridArea);
    Log->setObjectName(QStringLiteral("Log"));
    // Must run before the timeline pane is created, because the pane takes both grid views and
    // their models.
    BuildGridViews();
    // The timeline strip above the grid, in a pane of its own.
    FTimelinePane = std::make_unique<TXrTimelinePane>(FAppLogStore, FAppLogModel.get(), LogTableView,
                                                      FReplLogModel.get(), ReplLogTableView, Log, nullptr);
    gridLayout->addWidget(FTimelinePane->Splitter(), 1);

    VerticalSplitter->addWidget(gridArea);
    VerticalSplitter->addWidget(StackPanel());
    // Only the grid area absorbs width changes. The call stack panel keeps its width.
    VerticalSplitter->setStretchFactor(0, 1);
    VerticalSplitter->setStretchFactor(1, 0);
    // The design width is split 1170 − 395 = 775 for the grid area and 395 for the call stack.
    VerticalSplitter->setSizes({ClientWidth - StackPanelWidth, StackPanelWidth});
    layout->addWidget(VerticalSplitter);
    return RecordsPanel;
}

void TDeRavIzirudMainForm::BuildGridViews()
{
    LogTableView = new TXrGridView(Log);
    LogTableView->setObjectName(QStringLiteral("LogTableView"));
    LogTableView->setModel(FAppLogModel.get());
    std::vector<TXrGridColumn> appColumns;
    // One grid column per entry of the application column table, with its name, width, visibility
    // and whether the user may change it.
    for (int i = 0; i < AppLogColumnCount; ++i) {
        const TAppLogColumnInfo &info = AppLogColumnInfo(i);
        appColumns.push_back({QString::fromUtf16(info.Name), info.Width, info.Visible, info.Customizable});
    }
    LogTableView->SetColumns(std::move(appColumns));
    Log->addWidget(LogTableView);

    ReplLogTableView = new TXrGridView(Log);
    ReplLogTableView->setObjectName(QStringLiteral("ReplLogTableView"));
    ReplLogTableView->setModel(FReplLogModel.get());
    std::vector<TXrGridColumn> replColumns;
    for (int i = 0; i < ReplLogColumnCount; ++i) {
        const TXrReplColumnInfo &info = ReplLogColumnInfo(i);
        replColumns.push_back({QString::fromUtf16(info.Name), info.Width, info.Visible, info.Customizable});
    }
    ReplLogTableView->SetColumns(std::move(replColumns));
    Log->addWidget(ReplLogTableView);
    // The application log view starts out shown. LoadFile switches to the replication view when
    // the path names a replication log.
    Log->setCurrentWidget(LogTableView);
}

void TDeRavIzirudMainForm::BuildStatusBar()
{
    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setFixedHeight(StatusBarHeight);
    // The fixed width leaves room for the record count text that UpdateRecordCountInfo writes,
    // including the filtered form.
    StatusBarPanel0 = NewLabel(QStringLiteral("StatusBarPanel0"), QString(), StatusBar);
    StatusBarPanel0->setFixedWidth(RecordCountPanelWidth);
    StatusBar->addWidget(StatusBarPanel0);
    ProgressBar = new QProgressBar(StatusBar);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setTextVisible(false);
    // ShowProgress scales to this maximum: 50 of 200 bytes gives 50 × 65536 / 200 = 16384.
    ProgressBar->setRange(0, 0x10000);
    // Stays hidden until a reader reports progress. HideProgressOnScanComplete hides it again when
    // that reader ends.
    ProgressBar->hide();
    StatusBar->addWidget(ProgressBar, 1);
    // A permanent widget sits at the right end of the bar. It holds open errors and incomplete
    // read notes, and CreateNewParserThreads clears it for each new file.
    StatusBarMessage = NewLabel(QStringLiteral("StatusBarMessage"), QString(), StatusBar);
    StatusBar->addPermanentWidget(StatusBarMessage);
    setStatusBar(StatusBar);
}
