/*
 * Installs the process's error hooks and reports errors in a modal dialog built on the UI thread.
 * Errors raised on other threads, or in other event loops, are queued to the UI thread as
 * TXrErrorInfo values. While one report is on screen, a further error gets only a plain message
 * box, which the shared showing flag decides. The dialog shows an introduction and the message at
 * once. After it is shown, a posted event builds the detailed report (stacks, system, modules,
 * focused controls). Ctrl+C copies the whole report to the clipboard, and Send hands it to a mail
 * client through a mailto link.
 */
#include "ExceptionFm.h"
#include "XrErrorHook.h"
#include "XrEventTypes.h"

#include "XrLogFolders.h"
#include "XrReaderThread.h"
#include "XrSystemInfo.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFrame>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTextBlock>
#include <QTextLayout>
#include <QThread>
#include <QUrl>

#include <cstdio>
#include <typeinfo>

#include <cxxabi.h>

namespace {

// The text memo starts at x = 56, which leaves room for an icon of this size drawn at 56 − 15 − 32
// = 9.
constexpr int ERROR_ICON_SIZE = 32;

// Put ahead of the error message in the text memo; it ends with a blank line.
const QString INTRODUCTION =
    QStringLiteral("There was an error during the execution of this program.\r\n"
                   "The application might become unstable and even useless.\r\n"
                   "It's recommended that you save your work and close this application.\r\n\r\n");
const QString MAIL_SUBJECT = QStringLiteral("DeRavIzirud exception stack trace");
// The mail body used when the full report makes the link too long.
const QString REPORT_ON_CLIPBOARD =
    QStringLiteral("The error report is too long to be passed in this message and has been copied to the "
                   "clipboard: please paste it here.");

// The dialog being shown (none when no report is open) and the unit's other state; touched on
// the UI thread only.
TTExceptionForm *ExceptionForm = nullptr;
// Set while a report dialog is open, and by TerminateHandler for the rest of the process.
bool ExceptionShowingFlag = false;
// Makes repeated calls to InitializeHandler and UnInitializeHandler do nothing.
bool Installed = false;
// The thread that called InitializeHandler, reported as the main thread.
quint64 MainThreadId = 0;
// Restored by UnInitializeHandler and called by TerminateHandler before it aborts.
std::terminate_handler PreviousTerminate = nullptr;
// When set through SetModalRunner, it runs every dialog of this unit in place of exec().
TTExceptionForm::TModalRunner ModalRunner;

int RunModal(QDialog &ADialog)
{
    return ModalRunner ? ModalRunner(ADialog) : ADialog.exec();
}

bool OnUiThread()
{
    // False when no application object exists.
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

QString ApplicationTitle()
{
    return QGuiApplication::applicationDisplayName();
}

// Line breaks of any kind made CR LF.
QString WithCrLf(QString AText)
{
    // CR LF is folded first, so the pair does not turn into two breaks. Example: "a\r\nb\rc\n"
    // becomes "a\nb\nc\n", then "a\r\nb\r\nc\r\n".
    AText.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    AText.replace(u'\r', u'\n');
    AText.replace(QLatin1String("\n"), QLatin1String("\r\n"));
    return AText;
}

QString WithFinalFullStop(const QString &AText)
{
    // An empty text becomes ".".
    return AText.endsWith(u'.') ? AText : AText + u'.';
}

// The widgets show "\n"; the report's text uses CR LF.
QString ForDisplay(const QString &AText)
{
    // Only CR LF pairs are changed; a lone CR is left as it is.
    QString text = AText;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return text;
}

QString TimeText(const QDateTime &ATime)
{
    return QLocale::system().toString(ATime.date(), QLocale::ShortFormat) + u' ' +
           ATime.time().toString(QStringLiteral("hh:mm:ss"));
}

QString AddressText(std::uintptr_t AAddress)
{
    // Uppercase hexadecimal, zero-padded to at least 8 digits. Example: 0x4A3F gives "00004A3F".
    return QStringLiteral("%1").arg(quint64(AAddress), 8, 16, QLatin1Char('0')).toUpper();
}

void ReaderThreadErrorHook(TXrReaderThread &AThread)
{
    // Called with the worker's exception current. The description reads thread id, class name and
    // quoted object name, and the report is queued to the UI thread.
    TXrErrorInfo info = TXrErrorInfo::FromException(std::current_exception());
    info.ThreadDescription = QStringLiteral("%1 %2 \"%3\"")
                                 .arg(info.ThreadId)
                                 .arg(QLatin1String(AThread.metaObject()->className()), AThread.objectName());
    ReportThreadException(std::move(info));
}

// Writes the plain report to stderr before anything else, since the dialog may fail or never
// appear. The dialog is tried only on the UI thread of a widget application with no report open.
// The flag is never reset because the process ends here. If the previous handler returns, abort()
// still ends the process.
[[noreturn]] void TerminateHandler()
{
    TXrErrorInfo info;
    if (std::exception_ptr error = std::current_exception()) {
        info = TXrErrorInfo::FromException(error);
    } else {
        // std::terminate was called with no exception in flight, so the info is made up here with
        // the current stack.
        info.ClassName = QStringLiteral("std::terminate");
        info.Message = QStringLiteral("The program was ended without an error being raised");
        info.IsException = true;
        info.ThreadId = CurrentThreadId();
        info.Stack = CaptureStackTrace();
    }
    // Whatever happens next, the report is not lost.
    const QByteArray report = TTExceptionForm::PlainReport(info).toUtf8();
    std::fwrite(report.constData(), 1, std::size_t(report.size()), stderr);
    std::fflush(stderr);
    if (OnUiThread() && !ExceptionShowingFlag && qobject_cast<QApplication *>(QCoreApplication::instance())) {
        ExceptionShowingFlag = true;
        try {
            // Errors from the dialog are swallowed so that the process still reaches abort().
            TTExceptionForm::ShowException(info, false);
        } catch (...) {
        }
    }
    if (PreviousTerminate)
        PreviousTerminate();
    std::abort();
}

} // namespace

// The thread id and the stack of the last throw are filled even for a null exception pointer.
// Rethrowing inside try is how the exception's type is examined. A std::exception gives its class
// name and what() text. Any other type gives only its class name ("?" when unknown) and leaves
// IsException false.
TXrErrorInfo TXrErrorInfo::FromException(std::exception_ptr AError)
{
    TXrErrorInfo info;
    info.ThreadId = CurrentThreadId();
    info.Stack = LastThrowStackTrace();
    if (!AError)
        return info;
    try {
        std::rethrow_exception(AError);
    } catch (const std::exception &e) {
        info.IsException = true;
        info.ClassName = DemangleName(typeid(e).name());
        info.Message = QString::fromUtf8(e.what());
    } catch (...) {
        const std::type_info *type = abi::__cxa_current_exception_type();
        info.ClassName = type ? DemangleName(type->name()) : QStringLiteral("?");
    }
    return info;
}

// The controls are placed at fixed positions for a 483 × 283 window, which is then centred on the
// primary screen. FFullHeight keeps that full height before the details are folded away. The
// Details button stays disabled until CreateDetails has built the report.
TTExceptionForm::TTExceptionForm(QWidget *AParent)
    // Only the hints given: without CustomizeWindowHint the window manager is asked for its
    // default decorations, minimise and maximise boxes included.
    : QDialog(AParent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                           | Qt::WindowCloseButtonHint),
      TextMemo(new QPlainTextEdit(this)), OkBtn(new QPushButton(QStringLiteral("&OK"), this)),
      SendBtn(new QPushButton(QStringLiteral("&Send"), this)),
      DetailsBtn(new QPushButton(QStringLiteral("&Details"), this)), BevelDetails(new QFrame(this)),
      DetailsMemo(new QPlainTextEdit(this))
{
    setObjectName(QStringLiteral("ExceptionForm"));
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    setFont(font);
    setMinimumWidth(200);

    // Base takes the window colour, so both memos look like part of the dialog.
    QPalette dialogBackground = palette();
    dialogBackground.setColor(QPalette::Base, dialogBackground.color(QPalette::Window));

    TextMemo->setObjectName(QStringLiteral("TextMemo"));
    TextMemo->setReadOnly(true);
    TextMemo->setFrameShape(QFrame::NoFrame);
    TextMemo->setPalette(dialogBackground);
    TextMemo->setToolTip(QStringLiteral("Use Ctrl+C to copy the report to the clipboard"));
    TextMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    OkBtn->setObjectName(QStringLiteral("OkBtn"));
    OkBtn->setDefault(true);
    connect(OkBtn, &QPushButton::clicked, this, &QDialog::accept);
    SendBtn->setObjectName(QStringLiteral("SendBtn"));
    SendBtn->setToolTip(QStringLiteral("Send bug report using default mail client"));
    connect(SendBtn, &QPushButton::clicked, this, Guarded(this, [this] { SendBtnClick(); }));
    DetailsBtn->setObjectName(QStringLiteral("DetailsBtn"));
    DetailsBtn->setToolTip(QStringLiteral("Show or hide additional information"));
    DetailsBtn->setEnabled(false);
    connect(DetailsBtn, &QPushButton::clicked, this, Guarded(this, [this] { DetailsBtnClick(); }));

    BevelDetails->setObjectName(QStringLiteral("BevelDetails"));
    BevelDetails->setFrameShape(QFrame::HLine);
    BevelDetails->setFrameShadow(QFrame::Sunken);

    DetailsMemo->setObjectName(QStringLiteral("DetailsMemo"));
    QFont courier(QStringLiteral("Courier New"));
    courier.setStyleHint(QFont::TypeWriter);
    courier.setPixelSize(11);
    DetailsMemo->setFont(courier);
    DetailsMemo->setReadOnly(true);
    DetailsMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    DetailsMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    DetailsMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    DetailsMemo->setPalette(dialogBackground);

    // The dialog sees key presses before its controls.
    installEventFilter(this);
    // The filter covers only the children that exist now, which are all the controls made in the
    // initializer list.
    for (QWidget *child : findChildren<QWidget *>())
        child->installEventFilter(this);

    // These match resizeEvent's formulas at width 483: 483 − 56 − 95 = 332, 483 − 80 = 403, 483 −
    // 10 = 473 and 483 − 11 = 472.
    TextMemo->setGeometry(56, 8, 332, 105);
    OkBtn->setGeometry(403, 4, 75, 25);
    SendBtn->setGeometry(403, 32, 75, 25);
    DetailsBtn->setGeometry(403, 88, 75, 25);
    BevelDetails->setGeometry(3, 119, 473, 2);
    DetailsMemo->setGeometry(4, 129, 472, 147);
    resize(483, 283);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    FFullHeight = height();
    // Folds the details away, which sets the window's height to the separator's y, 119.
    SetDetailsVisible(false);
    setWindowTitle(QStringLiteral("%1 - application error").arg(ApplicationTitle()));
}

TTExceptionForm::~TTExceptionForm()
{
    // Clears the shared pointer so that ShowException does not reuse a deleted form.
    if (ExceptionForm == this)
        ExceptionForm = nullptr;
}

void TTExceptionForm::InitializeHandler()
{
    if (Installed)
        return;
    // Order: the flag and the main thread id first, then stack recording, the hooks, and the
    // terminate handler, whose previous handler is kept.
    Installed = true;
    MainThreadId = CurrentThreadId();
    SetThrowStackRecording(true);
    TXrReaderThread::SetUnhandledErrorHook(&ReaderThreadErrorHook);
    SetErrorHandler(&HandleException);
    PreviousTerminate = std::set_terminate(&TerminateHandler);
}

void TTExceptionForm::UnInitializeHandler()
{
    if (!Installed)
        return;
    // Undoes InitializeHandler in reverse order.
    std::set_terminate(PreviousTerminate);
    PreviousTerminate = nullptr;
    SetErrorHandler(nullptr);
    TXrReaderThread::SetUnhandledErrorHook(nullptr);
    SetThrowStackRecording(false);
    Installed = false;
}

bool TTExceptionForm::HandlerInstalled()
{
    return Installed;
}

void TTExceptionForm::SetModalRunner(TModalRunner ARunner)
{
    ModalRunner = std::move(ARunner);
}

bool TTExceptionForm::ExceptionShowing()
{
    return ExceptionShowingFlag;
}

void TTExceptionForm::ExceptionHandler(QObject *, const TXrErrorInfo &E)
{
    // Only the UI thread reads this flag, so the check and the set need no lock.
    if (ExceptionShowingFlag) {
        // A report is on the screen already (the error may come from it): no second one.
        ShowPlainMessage(E);
        return;
    }
    ExceptionShowingFlag = true;
    // The flag is reset on every way out of ShowException, a throw included.
    struct TReset {
        ~TReset() { ExceptionShowingFlag = false; }
    } reset;
    ShowException(E, false);
}

void TTExceptionForm::ExceptionThreadHandler(const TXrErrorInfo &E)
{
    if (ExceptionShowingFlag) {
        ShowPlainMessage(E);
        return;
    }
    ExceptionShowingFlag = true;
    struct TReset {
        ~TReset() { ExceptionShowingFlag = false; }
    } reset;
    ShowException(E, true);
}

// A std::exception shows its message with a full stop. Any other error shows "Exception <class
// name>.".
void TTExceptionForm::ShowPlainMessage(const TXrErrorInfo &E)
{
    const QString text = E.IsException ? WithFinalFullStop(E.Message)
                                       : QStringLiteral("Exception %1.").arg(E.ClassName);
    QMessageBox box(QMessageBox::Critical, ApplicationTitle(), WithCrLf(text), QMessageBox::Ok);
    box.setObjectName(QStringLiteral("ExceptionMessageBox"));
    RunModal(box);
}

void TTExceptionForm::ShowException(const TXrErrorInfo &E, bool AFromThread)
{
    // The form is deleted when this function returns, so each report starts from a fresh form.
    if (!ExceptionForm)
        ExceptionForm = new TTExceptionForm();
    struct TDestroy {
        ~TDestroy()
        {
            delete ExceptionForm;
            ExceptionForm = nullptr;
        }
    } destroy;
    TTExceptionForm &form = *ExceptionForm;
    form.FThreadID = AFromThread ? E.ThreadId : MainThreadId;
    // Taken before the dialog takes the focus; CreateReport lists this widget and its parents.
    form.FLastActiveControl = QApplication::focusWidget();
    form.FExceptionStack = E.Stack;

    // For a non-std error the class name serves as the message.
    const QString message = WithCrLf(WithFinalFullStop(E.IsException ? E.Message : E.ClassName));
    form.TextMemo->setPlainText(ForDisplay(INTRODUCTION + message));
    form.UpdateTextMemoScrollbars();
    // Only the opening blocks are written here; CreateReport adds the rest once the dialog is
    // shown. The exception address is the stack's first frame, given only for errors that did not
    // come from another thread.
    form.NextDetailBlock();
    form.AppendDetail(
        QStringLiteral("Exception log with detailed tech info. Generated on %1.\r\n"
                       "You may send it to the application vendor, helping him to understand what had happened.\r\n"
                       " Application title: %2\r\n"
                       " Application file: %3")
            .arg(TimeText(QDateTime::currentDateTime()), ApplicationTitle(), QCoreApplication::applicationFilePath()));
    form.NextDetailBlock();
    form.AppendDetail(QStringLiteral("Exception class: %1").arg(E.ClassName));
    if (E.IsException)
        form.AppendDetail(QStringLiteral("Exception message: %1").arg(message));
    if (AFromThread)
        form.AppendDetail(QStringLiteral("Thread: %1").arg(E.ThreadDescription));
    else if (!E.Stack.IsEmpty())
        form.AppendDetail(QStringLiteral("Exception address: %1").arg(AddressText(E.Stack.Frames.front())));
    form.NextDetailBlock();
    RunModal(form);
}

// A LF-separated text ending in LF, written to stderr by TerminateHandler.
QString TTExceptionForm::PlainReport(const TXrErrorInfo &E)
{
    QStringList lines;
    lines << QStringLiteral("%1 - application error").arg(ApplicationTitle());
    lines << QStringLiteral("Exception class: %1").arg(E.ClassName);
    if (E.IsException)
        lines << QStringLiteral("Exception message: %1").arg(WithFinalFullStop(E.Message));
    lines << QStringLiteral("Exception thread ID = %1").arg(E.ThreadId);
    if (!E.Stack.IsEmpty()) {
        lines << QStringLiteral("Exception stack");
        lines << StackTraceLines(E.Stack);
    }
    return lines.join(u'\n') + u'\n';
}

void TTExceptionForm::AppendDetail(const QString &AText)
{
    // The memo is reset from the whole list each time, so its text always equals FDetails joined
    // by line feeds.
    FDetails.append(ForDisplay(AText));
    DetailsMemo->setPlainText(FDetails.join(u'\n'));
}

void TTExceptionForm::NextDetailBlock()
{
    // A separator line of ReportMaxColumns() delimiter characters.
    AppendDetail(QString(ReportMaxColumns(), ReportNewBlockDelimiterChar()));
}

void TTExceptionForm::AppendStack(const QString &ATitle, const TXrStackTrace &AStack)
{
    const QStringList frames = StackTraceLines(AStack);
    // An empty stack adds nothing, not even a separator.
    if (frames.isEmpty())
        return;
    QStringList lines;
    lines << ATitle << QStringLiteral("Stack list, generated %1").arg(TimeText(AStack.Taken)) << frames;
    AppendDetail(lines.join(QLatin1String("\r\n")));
    NextDetailBlock();
}

void TTExceptionForm::CreateReport()
{
    // Each section is followed by a separator; a section with nothing to list is left out together
    // with its separator.
    AppendDetail(QStringLiteral("Main thread ID = %1\r\nException thread ID = %2").arg(MainThreadId).arg(FThreadID));
    NextDetailBlock();

    AppendStack(QStringLiteral("Exception stack"), FExceptionStack);
    AppendStack(QStringLiteral("Call stack for main thread"), CaptureStackTrace());
    // Other threads' stacks are not taken here: their block is left out.

    QStringList system;
    if (const auto version = CurrentSystemVersion())
        system << SystemLine(*version);
    if (const auto processor = CurrentProcessor())
        system << ProcessorLine(*processor);
    if (const auto memory = CurrentMemory())
        system << MemoryLine(memory->first, memory->second);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        // Screen size in device pixels.
        const QSize size = screen->geometry().size() * screen->devicePixelRatio();
        system << DisplayLine(size.width(), size.height(), screen->depth());
    }
    if (!system.isEmpty()) {
        AppendDetail(system.join(QLatin1String("\r\n")));
        NextDetailBlock();
    }

    const QStringList modules = ModuleListLines(CurrentModules());
    if (!modules.isEmpty()) {
        AppendDetail(modules.join(QLatin1String("\r\n")));
        NextDetailBlock();
    }

    if (FLastActiveControl) {
        QStringList lines{QStringLiteral("Active Controls hierarchy:")};
        // The hierarchy is listed from the focused widget up to its top-level window, one line per
        // widget.
        for (QWidget *control = FLastActiveControl; control; control = control->parentWidget())
            lines << QStringLiteral("%1 \"%2\"").arg(QLatin1String(control->metaObject()->className()),
                                                     control->objectName());
        AppendDetail(lines.join(QLatin1String("\r\n")));
        NextDetailBlock();
    }
}

QString TTExceptionForm::GetReportAsText() const
{
    QString text = WithCrLf(TextMemo->toPlainText());
    // The text memo always ends with CR LF, then a blank line follows, then the details, each
    // converted to CR LF.
    if (!text.endsWith(QLatin1String("\r\n")))
        text += QLatin1String("\r\n");
    text += QLatin1String("\r\n");
    const QString details = DetailsMemo->toPlainText();
    if (!details.isEmpty())
        text += WithCrLf(details) + QLatin1String("\r\n");
    return text;
}

void TTExceptionForm::CopyReportToClipboard()
{
    QGuiApplication::clipboard()->setText(GetReportAsText());
}

void TTExceptionForm::SetDetailsVisible(bool AValue)
{
    // Heights are kept as client heights: the frame's size is known only once the window is
    // on the screen, and Qt's size limits apply to the client area anyway.
    QString caption = DetailsBtn->text();
    // The arrows are stripped so the caption toggles cleanly. Example: "&Details" becomes
    // "&Details >>", and then "<< &Details".
    caption.remove(u'<').remove(u'>');
    caption = caption.trimmed();
    if (AValue) {
        DetailsBtn->setText(QStringLiteral("<< ") + caption);
        const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
        // The frame height is 0 until the window is on the screen.
        const int frame = std::max(0, frameGeometry().height() - height());
        setMaximumHeight(screen ? screen->geometry().height() - frame : QWIDGETSIZE_MAX);
        // With a separator at 119, the minimum is 219.
        setMinimumHeight(FNonDetailsHeight + 100);
        resize(width(), FFullHeight);
        // The details memo fills the height down to 3 px above the bottom edge.
        DetailsMemo->setGeometry(DetailsMemo->x(), DetailsMemo->y(), DetailsMemo->width(),
                                 FFullHeight - DetailsMemo->y() - 3);
    } else {
        // Keeps the height the user gave the full view, so reopening the details restores it.
        FFullHeight = height();
        DetailsBtn->setText(caption + QStringLiteral(" >>"));
        // Taken once, from the separator's position.
        if (FNonDetailsHeight == 0)
            FNonDetailsHeight = BevelDetails->y();
        // The minimum is lowered first, so the shrink is not held back by the 219-pixel minimum of
        // the details view. The window is then fixed at that height.
        setMinimumHeight(0);
        resize(width(), FNonDetailsHeight);
        setMinimumHeight(FNonDetailsHeight);
        setMaximumHeight(FNonDetailsHeight);
    }
    FDetailsVisible = AValue;
    DetailsMemo->setEnabled(AValue);
}

void TTExceptionForm::DetailsBtnClick()
{
    SetDetailsVisible(!FDetailsVisible);
}

void TTExceptionForm::UpdateTextMemoScrollbars()
{
    // The lines are counted by laying the text out here, at the width it has without a scroll
    // bar: the memo's own layout may not have been done yet (it is done lazily, and until the
    // dialog is shown at a width that is not the memo's).
    const QTextDocument *document = TextMemo->document();
    const qreal width = std::max<qreal>(1, TextMemo->contentsRect().width() - 2 * document->documentMargin());
    int lines = 0;
    // An empty block still takes one line. The total is compared with the memo's height, using the
    // height of "Wg" as the height of a line.
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        QTextLayout layout(block.text(), TextMemo->font());
        QTextOption option = document->defaultTextOption();
        layout.setTextOption(option);
        layout.beginLayout();
        int count = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            ++count;
        }
        layout.endLayout();
        lines += std::max(1, count);
    }
    const bool needed = lines * TextMemo->fontMetrics().boundingRect(QStringLiteral("Wg")).height() >
                        TextMemo->contentsRect().height();
    TextMemo->setVerticalScrollBarPolicy(needed ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

void TTExceptionForm::BeforeCreateDetails()
{
    // Send stays off until the full report exists, so a mail never carries a partial one.
    SendBtn->setEnabled(false);
}

void TTExceptionForm::AfterCreateDetails()
{
    SendBtn->setEnabled(true);
}

void TTExceptionForm::CreateDetails()
{
    // The guard restores the cursor and updates and enables OK and Details even if CreateReport
    // throws. Send is re-enabled only when the report was completed.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    DetailsMemo->setUpdatesEnabled(false);
    struct TFinally {
        TTExceptionForm &Form;
        ~TFinally()
        {
            Form.DetailsMemo->setUpdatesEnabled(true);
            Form.OkBtn->setEnabled(true);
            Form.DetailsBtn->setEnabled(true);
            Form.OkBtn->setFocus();
            QApplication::restoreOverrideCursor();
        }
    } finally{*this};
    CreateReport();
    DetailsMemo->moveCursor(QTextCursor::Start);
    DetailsMemo->ensureCursorVisible();
    AfterCreateDetails();
}

void TTExceptionForm::showEvent(QShowEvent *AEvent)
{
    QDialog::showEvent(AEvent);
    BeforeCreateDetails();
    QApplication::beep();
    // The short message is on the screen before the report is built.
    if (OnUiThread() && thread() == QCoreApplication::instance()->thread())
        QCoreApplication::postEvent(this, new QEvent(UM_CREATEDETAILS));
    else
        CreateDetails();
}

bool TTExceptionForm::event(QEvent *AEvent)
{
    if (AEvent->type() == UM_CREATEDETAILS) {
        // Forces the short message onto the screen before the slow report is built.
        repaint();
        RunGuarded(this, [this] { CreateDetails(); });
        return true;
    }
    return QDialog::event(AEvent);
}

bool TTExceptionForm::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AEvent->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(AEvent);
        // Any press with Control held copies the whole report, and the press is consumed so that
        // no memo's own copy runs.
        if (key->key() == Qt::Key_C && (key->modifiers() & Qt::ControlModifier)) {
            CopyReportToClipboard();
            QApplication::beep();
            return true;
        }
    }
    return QDialog::eventFilter(AWatched, AEvent);
}

void TTExceptionForm::paintEvent(QPaintEvent *AEvent)
{
    QDialog::paintEvent(AEvent);
    // The system's icon size, whatever the style would choose: the layout leaves room for 32 px.
    const QIcon icon = style()->standardIcon(QStyle::SP_MessageBoxCritical, nullptr, this);
    QPainter painter(this);
    // Drawn at x = 56 − 15 − 32 = 9, level with the text memo's top.
    painter.drawPixmap(TextMemo->x() - 15 - ERROR_ICON_SIZE, TextMemo->y(), icon.pixmap(ERROR_ICON_SIZE, ERROR_ICON_SIZE));
}

void TTExceptionForm::resizeEvent(QResizeEvent *AEvent)
{
    QDialog::resizeEvent(AEvent);
    // The design's anchors: the text stretches with the width, the buttons keep to the right,
    // the separator stretches, and the details stretch both ways.
    const int w = width();
    // The constants keep the margins of the 483-pixel design: the text leaves 95 px for the
    // buttons, and the buttons sit 80 px from the right. When the details are hidden, only their
    // width is changed.
    TextMemo->setGeometry(56, 8, std::max(0, w - 56 - 95), 105);
    OkBtn->move(w - 80, 4);
    SendBtn->move(w - 80, 32);
    DetailsBtn->move(w - 80, 88);
    BevelDetails->setGeometry(3, 119, std::max(0, w - 10), 2);
    if (FDetailsVisible)
        DetailsMemo->setGeometry(4, 129, std::max(0, w - 11), std::max(0, height() - 129 - 3));
    else
        DetailsMemo->resize(std::max(0, w - 11), DetailsMemo->height());
    // A new width can change how many lines the message wraps to.
    UpdateTextMemoScrollbars();
}

QUrl TTExceptionForm::MailLink(bool *AReportOnClipboard)
{
    // The support address is percent-encoded with "@" kept as it is.
    const QByteArray head = "mailto:" + QUrl::toPercentEncoding(TXrDeployment::Current().SupportAddress, "@") +
                            "?subject=" + QUrl::toPercentEncoding(MAIL_SUBJECT);
    // Three bodies are tried in turn: the full report, then the clipboard note with the short
    // message, then the note alone. The flag is set once the full report is too long for
    // MAIL_LINK_MAX_LENGTH.
    QByteArray link = head + "&body=" + QUrl::toPercentEncoding(GetReportAsText());
    *AReportOnClipboard = link.size() > MAIL_LINK_MAX_LENGTH;
    if (*AReportOnClipboard) {
        link = head + "&body=" +
               QUrl::toPercentEncoding(REPORT_ON_CLIPBOARD + QLatin1String("\r\n\r\n") +
                                       WithCrLf(TextMemo->toPlainText()));
        if (link.size() > MAIL_LINK_MAX_LENGTH)
            link = head + "&body=" + QUrl::toPercentEncoding(REPORT_ON_CLIPBOARD);
    }
    return QUrl::fromEncoded(link, QUrl::StrictMode);
}

void TTExceptionForm::SendBtnClick()
{
    // Connected through the guard: with this report open, an error goes to the plain message box.
    bool reportOnClipboard = false;
    const QUrl link = MailLink(&reportOnClipboard);
    // The clipboard gets the report before the mail client opens, so it is there to paste.
    if (reportOnClipboard)
        CopyReportToClipboard();
    if (!QDesktopServices::openUrl(link))
        throw std::runtime_error("The report could not be handed to a mail client");
}

void HandleException(QObject *ASender)
{
    TXrErrorInfo error = TXrErrorInfo::FromException(std::current_exception());
    // Errors from another thread's event loop are queued to the UI thread, which owns the dialog.
    if (!OnUiThread()) {
        // An event loop of another thread: the dialog belongs to the UI thread.
        error.ThreadDescription = QStringLiteral("%1 \"%2\"").arg(error.ThreadId).arg(QThread::currentThread()->objectName());
        ReportThreadException(std::move(error));
        return;
    }
    // A std::exception gets the full report, and any other error the plain message box.
    if (error.IsException)
        TTExceptionForm::ExceptionHandler(ASender, error);
    else
        TTExceptionForm::ShowPlainMessage(error);
}

void InstallExceptionHooks()
{
    TTExceptionForm::InitializeHandler();
}

void RemoveExceptionHooks()
{
    TTExceptionForm::UnInitializeHandler();
}

void ReportThreadException(TXrErrorInfo AInfo)
{
    QCoreApplication *application = QCoreApplication::instance();
    // With no application object the report is dropped.
    if (!application)
        return;
    // A queued call on the application object runs the handler in the application's thread, with
    // the info moved into the lambda.
    QMetaObject::invokeMethod(
        application, [info = std::move(AInfo)] { TTExceptionForm::ExceptionThreadHandler(info); },
        Qt::QueuedConnection);
}
