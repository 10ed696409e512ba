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
    : QMainWindow(AParent), FCommandLine(std::move(ACommandLine))
{
    setObjectName(QStringLiteral("DeRavIzirudMainForm"));
    setWindowTitle(Caption);
    // The program lives as long as this window: it ends when this window closes (see
    // closeEvent), not when some other window happens to be the last visible one to close (a
    // memory map, the error report while this window is hidden in the notification area).
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // The settings store reads its file once, before anything is built from it.
    FAppIniFileStorage.Load(GetSettingsFileName());
    TXrDeployment::SetSettingsFile(FAppIniFileStorage.FileName());

    FAppLogModel = new TXrAppLogModel(FAppLogStore, this);
    FReplLogModel = new TXrReplLogModel(this);
    FLoader = new TXrAppLogLoader(FAppLogStore, this);
    FLoader->SetSliceMs(DrainSliceMs);
    connect(FLoader, &TXrAppLogLoader::NewStringsReady, this, Guarded(this, [this] { HandleNewStringsReadyMessage(); }));
    connect(FLoader, &TXrAppLogLoader::Progress, this,
            Guarded(this, [this](qint64 ADone, qint64 ATotal) { ShowProgress(ADone, ATotal); }));
    connect(FLoader, &TXrAppLogLoader::RecordsAppended, this, Guarded(this, [this] { InitialRecordsAppended(); }));
    connect(FLoader, &TXrAppLogLoader::RecordsInserted, this,
            Guarded(this, [this](qsizetype AFirst, qsizetype ACount) { NewRecordsInserted(AFirst, ACount); }));
    connect(FLoader, &TXrAppLogLoader::InitialDrained, this, Guarded(this, [this] { ShowAppendedRecords(); }));
    FShowAppendedTimer.setSingleShot(true);
    connect(&FShowAppendedTimer, &QTimer::timeout, this, Guarded(this, [this] { ShowAppendedRecords(); }));
    connect(FLoader, &TXrAppLogLoader::ScanComplete, this, Guarded(this, [this] { HideProgressOnScanComplete(FLoader); }));
    FReplLoader = new TXrReplLogLoader([this](std::deque<TXrReplRecord> &ARecords) { FReplLogModel->Append(ARecords); },
                                       this);
    FReplLoader->SetSliceMs(DrainSliceMs);
    connect(FReplLoader, &TXrReplLogLoader::Progress, this,
            Guarded(this, [this](qint64 ADone, qint64 ATotal) { ShowProgress(ADone, ATotal); }));
    connect(FReplLoader, &TXrReplLogLoader::RecordsTaken, this, Guarded(this, [this] { ReplRecordsTaken(); }));
    connect(FReplLoader, &TXrReplLogLoader::ScanComplete, this,
            Guarded(this, [this] { HideProgressOnScanComplete(FReplLoader); }));

    BuildLayout();
    SetUpGrid();
    BuildTray();
    FormCreate();
    // Key preview: the window sees typed keys before the focused control does.
    qApp->installEventFilter(this);
}

TDeRavIzirudMainForm::~TDeRavIzirudMainForm()
{
    if (!FFormStorageSaved)
        FormStorageSave();
    qApp->removeEventFilter(this);
    // The path box loses the focus while the children go, after this object has stopped
    // being a window: nothing of it may be called back then.
    FileNameEdit->lineEdit()->disconnect(this);
    FreeParser();
    FreeMonitor();
    FreeReplParser();
    // Readers post to this window until they have ended, forgotten ones included.
    TXrReaderThread::TerminateAndWaitAll();
    // The models and the loaders refer to the store, a member that goes before the children.
    delete FLoader;
    delete FReplLoader;
    delete FTimelinePane;
    LogTableView->setModel(nullptr);
    ReplLogTableView->setModel(nullptr);
    delete FAppLogModel;
    delete FReplLogModel;
}

void TDeRavIzirudMainForm::FormCreate()
{
    // The no-data overlays of the detail panes look like the grid's own no-data text.
    QPalette palette = StackNoDataStaticText->palette();
    palette.setColor(QPalette::WindowText, LogTableView->GridLineColor());
    StackNoDataStaticText->setPalette(palette);
    OriginalRecordNoDataStaticText->setPalette(palette);
    FLogFolders = FillLogFolders();
    ConnectFileChoice();
    RegisterCustomURLProtocol(QCoreApplication::applicationFilePath()); // errors are swallowed
    AddVersionToCaption();
    ExploreAvialableLogFiles();
    LogInfos(); // the column mapping, built once
    FIsApplicationVisible = true;
    // The stack list's drawing and keys, the raw line's highlighting, the focus handler.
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
    FormStorageRestore();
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
    RunGuarded(this, [this] {
        if (!FFormStorageSaved)
            FormStorageSave();
    });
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
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier
            && !IsInPlaceEditor(static_cast<QWidget *>(AWatched))) {
            FormKeyPress(ESC);
            return true;
        }
    }
    return QMainWindow::eventFilter(AWatched, AEvent);
}
