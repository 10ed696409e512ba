#pragma once

#include "XrStackTrace.h"

#include <QDialog>
#include <QPointer>

#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

class QFrame;
class QPlainTextEdit;
class QPushButton;

// An error as the report shows it, taken on the thread that raised it.
struct TXrErrorInfo {
    QString ClassName;
    QString Message;          // what() of a std::exception
    bool IsException = false; // derived from std::exception; other thrown objects are not
    quint64 ThreadId = 0;     // the operating system's ID of the raising thread
    QString ThreadDescription; // set for errors of worker threads
    TXrStackTrace Stack;      // recorded when the error was thrown; may be empty

    // Call on the thread that caught AError, inside or right after its catch handler.
    static TXrErrorInfo FromException(std::exception_ptr AError);
};

// The report dialog for the program's own unhandled errors: a short message and, on request,
// a technical report (stacks, system, processor, memory, display, modules, the focused
// control's chain) to copy (Ctrl+C) or to send through the default mail client.
class TTExceptionForm : public QDialog
{
    Q_OBJECT
public:
    explicit TTExceptionForm(QWidget *AParent = nullptr);
    ~TTExceptionForm() override;

    // At start: errors of the UI thread (through TDeRavIzirudApplication::notify), of reader
    // threads (handed over to the UI thread), those the libraries catch in their event
    // handling (SetErrorHandler) and std::terminate go to the dialog.
    static void InitializeHandler();
    // At exit: removes what InitializeHandler installed.
    static void UnInitializeHandler();
    static bool HandlerInstalled();

    // An unhandled error of the UI thread.
    static void ExceptionHandler(QObject *ASender, const TXrErrorInfo &E);
    // An error of a worker thread, called on the UI thread.
    static void ExceptionThreadHandler(const TXrErrorInfo &E);
    // Fills and shows the dialog modally, then destroys it.
    static void ShowException(const TXrErrorInfo &E, bool AFromThread);
    // True from the moment a report starts until it closes.
    static bool ExceptionShowing();
    // The plain message box for errors that get no report.
    static void ShowPlainMessage(const TXrErrorInfo &E);
    // The report text without a dialog, for the terminate handler's output.
    static QString PlainReport(const TXrErrorInfo &E);

    // Runs a modal dialog (the report or the plain box) and returns its result; exec() unless
    // replaced (tests inspect the dialog instead of waiting for a user).
    using TModalRunner = std::function<int(QDialog &ADialog)>;
    static void SetModalRunner(TModalRunner ARunner);

    QString GetReportAsText() const;
    void CopyReportToClipboard();
    void SetDetailsVisible(bool AValue);
    bool DetailsVisible() const { return FDetailsVisible; }

    QPlainTextEdit *TextMemo;
    QPushButton *OkBtn;
    QPushButton *SendBtn;
    QPushButton *DetailsBtn;
    QFrame *BevelDetails;
    QPlainTextEdit *DetailsMemo;

    // The link SendBtn hands to the mail client: the support address, the subject, and the
    // report as body; a report too long for a link goes to the clipboard and the body says so.
    QUrl MailLink(bool *AReportOnClipboard);

protected:
    virtual int ReportMaxColumns() const { return 78; }
    virtual QChar ReportNewBlockDelimiterChar() const { return u'-'; }
    virtual void AfterCreateDetails();
    virtual void BeforeCreateDetails();
    virtual void CreateDetails();
    void CreateReport();
    void NextDetailBlock();
    void UpdateTextMemoScrollbars();

    bool event(QEvent *AEvent) override;
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;
    void paintEvent(QPaintEvent *AEvent) override;
    void resizeEvent(QResizeEvent *AEvent) override;
    void showEvent(QShowEvent *AEvent) override;

private:
    void DetailsBtnClick();
    void SendBtnClick();
    void AppendDetail(const QString &AText);
    void AppendStack(const QString &ATitle, const TXrStackTrace &AStack);

    bool FDetailsVisible = false;
    quint64 FThreadID = 0;
    QPointer<QWidget> FLastActiveControl;
    int FNonDetailsHeight = 0;
    int FFullHeight = 0;
    TXrStackTrace FExceptionStack;
    QStringList FDetails;
};

// Installs and removes the error hooks: the spelling the program's entry uses.
void InstallExceptionHooks();
void RemoveExceptionHooks();

// Shows the error being handled as an unhandled error of the UI thread (the report dialog, or
// the plain message box for objects that are not std::exception or while a report is open).
// Call it inside a catch handler (on another thread the error is handed to the UI thread).
void HandleException(QObject *ASender = nullptr);

// The one guard between the framework and the program's code: runs AAction, and an error it
// raises goes to HandleException(ASender) instead of leaving. Every slot, callback and
// overridden event handler that may fail does its work through it (a slot through Guarded):
// an exception must never unwind through the framework's code between a signal or an event
// and TDeRavIzirudApplication::notify, which is not written to let exceptions pass (its
// cleanups are skipped and its state is left half-changed). notify's own catch is only the
// last resort for what a guard missed.
template<typename Action>
void RunGuarded(QObject *ASender, Action &&AAction)
{
    try {
        std::forward<Action>(AAction)();
    } catch (...) {
        HandleException(ASender);
    }
}

// AHandler as a slot for QObject::connect, run through RunGuarded with the signal's arguments.
template<typename Handler>
auto Guarded(QObject *ASender, Handler AHandler)
{
    return [ASender, AHandler = std::move(AHandler)](auto &&...AArgs)
               -> std::enable_if_t<std::is_invocable_v<const Handler &, decltype(AArgs)...>> {
        RunGuarded(ASender, [&] { AHandler(std::forward<decltype(AArgs)>(AArgs)...); });
    };
}

// Hands an error of a worker thread to the UI thread, where it is shown like any unhandled
// error. Safe to call from any thread, also when no application object exists (then nothing
// happens). AInfo must have been taken on the raising thread.
void ReportThreadException(TXrErrorInfo AInfo);

// The longest mailto: link handed to the mail client; longer reports go by the clipboard.
inline constexpr int MAIL_LINK_MAX_LENGTH = 2000;
