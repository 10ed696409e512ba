// The window's lifecycle: creation, first showing, closing, the window-level keys.

#include "DeRavIzirudMainFm.h"

#include "ExceptionFm.h"
#include "XrAppLogColumns.h"
#include "XrAppLogLoader.h"
#include "XrReplLogLoader.h"
#include "XrAppLogModel.h"
#include "XrCommandLine.h"
#include "XrGridView.h"
#include "XrTimelinePane.h"
#include "XrReaderEvents.h"
#include "XrReaderThread.h"
#include "XrReplLogModel.h"
#include "XrUrlScheme.h"
#include "XrWindowFind.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

namespace {
const QString Caption = QStringLiteral("DeRavIzirud");
} // namespace

TDeRavIzirudMainForm::TDeRavIzirudMainForm(QStringList ACommandLine, QWidget *AParent)
    : QMainWindow(AParent), FCommandLine(std::move(ACommandLine)), FFormStorage(GetSettingsFileName()),
      FAppLogModel(std::make_unique<TXrAppLogModel>(FAppLogStore)), FReplLogModel(std::make_unique<TXrReplLogModel>()),
      FLoader(std::make_unique<TXrAppLogLoader>(FAppLogStore)),
      FReplLoader(std::make_unique<TXrReplLogLoader>(
          [this](std::deque<TXrReplRecord> &ARecords) { FReplLogModel->Append(ARecords); })),
      FDetailPanes(this)
{
    setObjectName(QStringLiteral("DeRavIzirudMainForm"));
    setWindowTitle(Caption);
    // The program lives as long as this window: it ends when this window closes (see
    // closeEvent), not when some other window happens to be the last visible one to close (a
    // memory map, the error report while this window is hidden in the notification area).
    QGuiApplication::setQuitOnLastWindowClosed(false);
    TXrDeployment::SetSettingsFile(FFormStorage.AppIniFileStorage().FileName());

    TXrAppLogLoader *loader = FLoader.get();
    loader->SetSliceMs(DrainSliceMs);
    connect(loader, &TXrAppLogLoader::NewStringsReady, this, Guarded(this, [this] { HandleNewStringsReadyMessage(); }));
    connect(loader, &TXrAppLogLoader::Progress, this,
            Guarded(this, [this](qint64 ADone, qint64 ATotal) { ShowProgress(ADone, ATotal); }));
    connect(loader, &TXrAppLogLoader::RecordsAppended, this, Guarded(this, [this] { InitialRecordsAppended(); }));
    connect(loader, &TXrAppLogLoader::RecordsInserted, this,
            Guarded(this, [this](qsizetype AFirst, qsizetype ACount) { NewRecordsInserted(AFirst, ACount); }));
    connect(loader, &TXrAppLogLoader::InitialDrained, this, Guarded(this, [this] { ShowAppendedRecords(); }));
    FShowAppendedTimer.setSingleShot(true);
    connect(&FShowAppendedTimer, &QTimer::timeout, this, Guarded(this, [this] { ShowAppendedRecords(); }));
    connect(loader, &TXrAppLogLoader::ScanComplete, this, Guarded(this, [this, loader] { HideProgressOnScanComplete(loader); }));
    TXrReplLogLoader *replLoader = FReplLoader.get();
    replLoader->SetSliceMs(DrainSliceMs);
    connect(replLoader, &TXrReplLogLoader::Progress, this,
            Guarded(this, [this](qint64 ADone, qint64 ATotal) { ShowProgress(ADone, ATotal); }));
    connect(replLoader, &TXrReplLogLoader::RecordsTaken, this, Guarded(this, [this] { ReplRecordsTaken(); }));
    connect(replLoader, &TXrReplLogLoader::ScanComplete, this,
            Guarded(this, [this, replLoader] { HideProgressOnScanComplete(replLoader); }));

    BuildLayout();
    SetUpGrid();
    BuildTray();
    BindFormStorage();
    FormCreate();
    FFind = std::make_unique<TXrWindowFind>(TXrWindowFind::TParts{
        this, Log, LogTableView, ReplLogTableView, FAppLogModel.get(), FReplLogModel.get(),
        StackPanel()->StackListBox(), StackPanel()->AdditionalInfoMemo(), OriginalRecordPanel()->OriginalRecordMemo(),
        StatusBarMessage});
    // Key preview: the window sees typed keys before the focused control does.
    qApp->installEventFilter(this);
}

TDeRavIzirudMainForm::~TDeRavIzirudMainForm()
{
    // Unless an accepted close saved them: saved while every part is there.
    FFormStorage.Save();
    qApp->removeEventFilter(this);
    // The path box loses the focus while the children go, after this object has stopped
    // being a window: nothing of it may be called back then.
    FileNameEdit->lineEdit()->disconnect(this);
    FormClose();
    // The readers post to the loaders until they have ended, forgotten ones included. The
    // members go after this, each before what it uses (see their declaration).
    TXrReaderThread::TerminateAndWaitAll();
}

void TDeRavIzirudMainForm::FormCreate()
{
    // The no-data overlays of the detail panes look like the grid's own no-data text.
    FDetailPanes.SetNoDataColor(LogTableView->GridLineColor());
    FLogFolders = FillLogFolders();
    ConnectFileChoice();
    RegisterCustomURLProtocol(QCoreApplication::applicationFilePath()); // errors are swallowed
    AddVersionToCaption();
    ExploreAvialableLogFiles();
    LogInfos(); // the column mapping, built once
    FTray->SetApplicationVisibleState(true);
    // The focus of either grid fills the detail panes.
    SetUpDetailPanes();
}

void TDeRavIzirudMainForm::AddVersionToCaption()
{
    const QString version = QStringLiteral(DERAVIZIRUD_VERSION);
    if (!version.isEmpty())
        setWindowTitle(windowTitle() + QStringLiteral(" (") + version + QLatin1Char(')'));
}

void TDeRavIzirudMainForm::showEvent(QShowEvent *AEvent)
{
    QMainWindow::showEvent(AEvent);
    RunGuarded(this, [this] { FormShow(); });
}

void TDeRavIzirudMainForm::FormShow()
{
    if (FFirstTimeShow)
        return;
    FFirstTimeShow = true;
    FFormStorage.Restore();
    ParseCommandLine();
    LoadFile();
    // Qt paints every widget through a back buffer already and repaints only what a resize
    // exposes, so resizing does not flicker; the status bar always lies at the bottom.
}

void TDeRavIzirudMainForm::ParseCommandLine()
{
    // The first argument (a path or a link of the viewer's scheme) names the file to show;
    // it replaces the remembered one.
    const QString path = FileFromCommandLine(FCommandLine);
    if (!path.isEmpty())
        FileNameEdit->setEditText(path);
}

void TDeRavIzirudMainForm::closeEvent(QCloseEvent *AEvent)
{
    // Settings that cannot be saved do not keep the window open.
    RunGuarded(this, [this] { FFormStorage.Save(); });
    // Text typed into the path box and not confirmed is dropped: the focus leaving the box as
    // the window goes must not start a reader.
    FFileNameEditModified = false;
    RunGuarded(this, [this] { FormClose(); });
    QMainWindow::closeEvent(AEvent);
    if (!AEvent->isAccepted())
        return;
    // Closing this window ends the program, also from the notification area, and every
    // window it opened (the memory maps) closes with it.
    for (QWidget *window : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (window->isWindow() && window->isVisible())
            window->close();
    QCoreApplication::quit();
}

void TDeRavIzirudMainForm::FormClose()
{
    FreeParser();
    FreeMonitor();
    FreeReplParser();
}

void TDeRavIzirudMainForm::FormKeyPress(int AKey)
{
    if (AKey == ESC)
        close();
}

namespace {
// A cell's in-place editor (or a widget inside one): it lies within the viewport of an item
// view without being the viewport. Its Esc cancels the edit, not the window.
bool IsInPlaceEditor(const QWidget *AWidget)
{
    for (const QWidget *widget = AWidget; widget && !widget->isWindow(); widget = widget->parentWidget()) {
        const QWidget *parent = widget->parentWidget();
        const auto *view = parent ? qobject_cast<const QAbstractItemView *>(parent->parentWidget()) : nullptr;
        if (view && parent == view->viewport())
            return true;
    }
    return false;
}
} // namespace

bool TDeRavIzirudMainForm::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AEvent->type() == QEvent::KeyPress && AWatched->isWidgetType()
        && static_cast<QWidget *>(AWatched)->window() == this) {
        const auto *key = static_cast<QKeyEvent *>(AEvent);
        // Esc in an in-place editor cancels the edit, in the find bar it closes the bar.
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier
            && !IsInPlaceEditor(static_cast<QWidget *>(AWatched))
            && !(FFind && FFind->OwnsWidget(static_cast<QWidget *>(AWatched)))) {
            FormKeyPress(ESC);
            return true;
        }
    }
    return QMainWindow::eventFilter(AWatched, AEvent);
}
