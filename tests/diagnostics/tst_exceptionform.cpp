// The error report dialog and the hooks that bring errors to it.

#include "tst_exceptionform.h"

#include "ExceptionFm.h"
#include "XrApplication.h"
#include "XrFile.h"
#include "XrMemoryMapFm.h"
#include "XrMemoryMapVisualizer.h"
#include "XrReaderThread.h"
#include "XrSystemInfo.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <QUrlQuery>
#include <QVBoxLayout>

#include <functional>
#include <stdexcept>

// A class of the program's own errors, as the report names it.
class EDiskFull : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

namespace {

// Seventy-eight dashes. Blocks treats only a line exactly equal to this as a block boundary, so a
// line that merely contains dashes stays inside its block.
const QString SEPARATOR(78, u'-');
// A user event type that only TThrower reacts to. Any other event sent to it falls through to
// QObject.
const QEvent::Type THROW_EVENT = QEvent::Type(QEvent::User + 77);

// The expected start of every report text, with CR LF endings. The tests compare a report's start
// against this, then the shown message, a blank line and a separator.
const QString INTRODUCTION =
    QStringLiteral("There was an error during the execution of this program.\r\n"
                   "The application might become unstable and even useless.\r\n"
                   "It's recommended that you save your work and close this application.\r\n\r\n");

// Raises, while handling an event of the UI thread, whatever its action throws.
class TThrower : public QObject
{
public:
    // Called synchronously from event(), not caught here. What it throws leaves event() and
    // sendEvent, and the error hooks installed in main then open a report or a box, which the
    // runner records in Seen.
    std::function<void()> Action;
    bool event(QEvent *AEvent) override
    {
        // Only the private event type runs the action. Everything else keeps QObject's handling.
        if (AEvent->type() == THROW_EVENT) {
            Action();
            return true;
        }
        return QObject::event(AEvent);
    }
};

// sendEvent delivers at once rather than posting, so every dialog the error opens has already been
// answered and recorded in Seen when this returns. Callers check Seen right after the call.
void RaiseThroughEventLoop(std::function<void()> AAction)
{
    TThrower thrower;
    thrower.Action = std::move(AAction);
    QEvent event(THROW_EVENT);
    QCoreApplication::sendEvent(&thrower, &event);
}

// Kept out of line so it shows as its own stack frame. reportBlocks expects the top frame to be
// this routine at "+ 2", because the throw sits two lines below the routine's opening line.
[[noreturn]] __attribute__((noinline)) void ThrowDiskFull()
{
    throw EDiskFull("Disk full");
}

// What a modal dialog showed; the runner answers every dialog at once instead of a user.
struct TSeen {
    // Which branch of AnswerDialogs recorded the dialog.
    QString Kind; // "report" or "box"
    // The dialog's window title, read before anything else.
    QString Title;
    // For a report, the message pane as displayed. For a box, the box's text.
    QString Text;
    // The whole report as GetReportAsText builds it, with CR LF endings. Left empty for a box.
    QString Report;
    // The details pane split at LF, so each entry is one report line. This makes SEPARATOR lines
    // match exactly.
    QStringList Details;
    // Whether ExceptionShowing was set while the runner ran. For a report this proves the flag is
    // up during display.
    bool Showing = false;
};

// Every dialog answered, in the order it opened. It is shared across tests, so cleanup empties it
// after each test function.
QList<TSeen> Seen;
// A one-shot hook that runs while a report form is open. AnswerDialogs clears it with
// std::exchange before calling it, so a dialog opened from inside the hook does not run it again.
std::function<void(TTExceptionForm &)> WhileOpen;

// Stands in for a modal exec and returns Accepted for every dialog without waiting for a user.
// Only report forms and message boxes are recorded; any other dialog is accepted silently.
int AnswerDialogs(QDialog &ADialog)
{
    TSeen seen;
    seen.Title = ADialog.windowTitle();
    seen.Showing = TTExceptionForm::ExceptionShowing();
    if (auto *form = qobject_cast<TTExceptionForm *>(&ADialog)) {
        form->show();
        // The report is built from an event posted when the dialog shows.
        QCoreApplication::sendPostedEvents(form);
        seen.Kind = QStringLiteral("report");
        // Read only after the posted build event has been handled, so the panes hold the finished
        // report.
        seen.Text = form->TextMemo->toPlainText();
        seen.Report = form->GetReportAsText();
        seen.Details = form->DetailsMemo->toPlainText().split(u'\n');
        Seen.append(seen);
        if (WhileOpen)
            std::exchange(WhileOpen, nullptr)(*form);
        // Hidden again before returning. The runner replaces exec, so nothing else would close the
        // form.
        form->hide();
    } else if (auto *box = qobject_cast<QMessageBox *>(&ADialog)) {
        seen.Kind = QStringLiteral("box");
        seen.Text = box->text();
        Seen.append(seen);
    }
    return QDialog::Accepted;
}

// The details split into blocks at the separator lines (the leading one gives an empty block).
QList<QStringList> Blocks(const QStringList &ADetails)
{
    // Starts with one empty block, so text before the first separator has a place to go. Example:
    // SEP, a, SEP, b, SEP gives [], [a], [b], [], so details that open and close with a separator
    // yield empty first and last blocks.
    QList<QStringList> blocks{{}};
    for (const QString &line : ADetails) {
        if (line == SEPARATOR)
            blocks.append(QStringList());
        else
            blocks.last().append(line);
    }
    return blocks;
}

// Returns the first block whose first line starts with the prefix, or an empty list. Callers then
// read value(n) as empty strings and fail their checks instead of indexing out of range.
QStringList BlockStarting(const QStringList &ADetails, const QString &AFirstLine)
{
    for (const QStringList &block : Blocks(ADetails))
        if (!block.isEmpty() && block.first().startsWith(AFirstLine))
            return block;
    return {};
}

// Kind chooses what Execute throws. 0 is a std::runtime_error thrown from ReaderFails, 1 is
// TXrFileError, and any other value is TXrReaderAssertion. readerThreadError expects only kind 0
// to produce a report.
class TFailingReader final : public TXrReaderThread
{
    Q_OBJECT
public:
    int Kind = 0;

protected:
    void Execute() override
    {
        // ReaderFails never returns, so kind 0 never reaches the throws below.
        if (Kind == 0)
            ReaderFails();
        if (Kind == 1)
            throw TXrFileError("the file cannot be read");
        throw TXrReaderAssertion("no file name");
    }
    // A separate out-of-line member, so the reader's stack opens with
    // TFailingReader::ReaderFails().
    [[noreturn]] __attribute__((noinline)) void ReaderFails() { throw std::runtime_error("the reader broke"); }
};

} // namespace

// Runs after every test function and resets all shared state. It empties Seen, drops a leftover
// hook, reinstalls AnswerDialogs as the modal runner, and removes the mail handler and the support
// address that sendByMail sets.
void TestExceptionForm::cleanup()
{
    Seen.clear();
    WhileOpen = nullptr;
    TTExceptionForm::SetModalRunner(&AnswerDialogs);
    QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
    qunsetenv("DERAVIZIRUD_SUPPORT_ADDRESS");
}

void TestExceptionForm::processorLine_data()
{
    QTest::addColumn<QByteArray>("cpuinfo");
    QTest::addColumn<QString>("line");
    QTest::newRow("every mark, in order")
        << QByteArray("processor\t: 0\nvendor_id\t: AuthenticAMD\nmodel name\t: AMD Phenom(tm) II X4\n"
                      "cpu MHz\t\t: 3411.6\nfdiv_bug\t: yes\nflags\t\t: nx lm 3dnow 3dnowext xop sse4a sse4_2 "
                      "sse4_1 ssse3 pni sse2 sse mmx mmxext fpu\n\nprocessor\t: 1\nvendor_id\t: Other\n")
        << QStringLiteral("Processor: AuthenticAMD, AMD Phenom(tm) II X4, 3412 MHz [FDIV Bug] MMXex MMX SSE SSE2 SSE3 "
                          "SSSE3 SSE41 SSE42 SSE4A SSE5 3DNow!ex 3DNow! 64 bits DEP");
    QTest::newRow("a usual processor")
        << QByteArray("vendor_id : GenuineIntel\nmodel name : Intel(R) Xeon(R) CPU\ncpu MHz : 2199.998\n"
                      "flags : fpu mmx sse sse2 ssse3 sse4_1 sse4_2 lm nx avx2\n")
        << QStringLiteral("Processor: GenuineIntel, Intel(R) Xeon(R) CPU, 2200 MHz MMX SSE SSE2 SSSE3 SSE41 SSE42 "
                          "64 bits DEP");
    QTest::newRow("no marks") << QByteArray("vendor_id : V\nmodel name : N\nfdiv_bug : no\n")
                              << QStringLiteral("Processor: V, N, 0 MHz");
}

// Parses the raw text, then formats it, so each row tests both steps together.
void TestExceptionForm::processorLine()
{
    QFETCH(QByteArray, cpuinfo);
    QFETCH(QString, line);
    QCOMPARE(ProcessorLine(ParseCpuInfo(cpuinfo)), line);
}

// The build number is printed in uppercase hex, so 171 shows as AB, and only the major and minor
// version appear. Memory is in MiB and truncated: 3 GiB + 1 MiB − 1 byte free is 3072.999 MiB and
// prints as 3072.
void TestExceptionForm::systemMemoryDisplayLines()
{
    TXrSystemVersion version{QStringLiteral("Debian GNU/Linux 12 (bookworm)"), QStringLiteral("Linux"), 6, 1, 171,
                             QStringLiteral("#1 SMP PREEMPT_DYNAMIC")};
    QCOMPARE(SystemLine(version), QStringLiteral("System   : Debian GNU/Linux 12 (bookworm) Linux, Version: 6.1, "
                                                 "Build: AB, \"#1 SMP PREEMPT_DYNAMIC\""));
    QCOMPARE(MemoryLine(8ull * 1024 * 1024 * 1024, 3ull * 1024 * 1024 * 1024 + 1024 * 1024 - 1),
             QStringLiteral("Memory: 8192; free 3072"));
    QCOMPARE(DisplayLine(1280, 800, 24), QStringLiteral("Display  : 1280x800 pixels, 24 bpp"));
}

// Lines come out sorted by base address, with 0x400000 first. Addresses are lowercase hex, padded
// to eight digits, and an optional size is shown in angle brackets. The file and product versions
// are joined by " - ", and the description gets its own line indented eleven spaces. An empty
// description adds no line, and a module without versions gets a placeholder.
void TestExceptionForm::moduleListLines()
{
    std::vector<TXrModuleInfo> modules(3);
    modules[0] = {0x7f0000001000, QStringLiteral("/usr/lib/libQt6Core.so.6"), std::nullopt, QStringLiteral("6.4.2.0"),
                  QStringLiteral("6.4.2"), QString()};
    modules[1] = {0x400000, QStringLiteral("/opt/deravizirud"), 0x10000, QStringLiteral("0.1.0.1"),
                  QStringLiteral("0.1.0.1"), QStringLiteral("DeRavIzirud")};
    modules[2] = {0x7f0000000000, QStringLiteral("/lib/ld.so"), std::nullopt, QString(), QString(), QString()};
    QCOMPARE(ModuleListLines(modules), (QStringList{
                                           QStringLiteral("List of loaded modules:"),
                                           QStringLiteral("[00400000] /opt/deravizirud"),
                                           QStringLiteral("<00010000> 0.1.0.1 - 0.1.0.1"),
                                           QStringLiteral("           DeRavIzirud"),
                                           QStringLiteral("[7f0000000000] /lib/ld.so"),
                                           QStringLiteral("           (no module version info)"),
                                           QStringLiteral("[7f0000001000] /usr/lib/libQt6Core.so.6"),
                                           QStringLiteral("           6.4.2.0 - 6.4.2"),
                                       }));
    // An empty module list gives no lines at all, not even the heading.
    QVERIFY(ModuleListLines({}).isEmpty());
}

// Expected displayed message: a full stop is added unless the message already ends with one, LF
// and CR alone each become CR LF, and an empty message shows as a lone full stop.
void TestExceptionForm::uiErrorShowsReport_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("full stop added") << QStringLiteral("Disk full") << QStringLiteral("Disk full.");
    QTest::newRow("full stop kept") << QStringLiteral("Done.") << QStringLiteral("Done.");
    QTest::newRow("line breaks made CR LF") << QStringLiteral("one\ntwo\rthree") << QStringLiteral("one\r\ntwo\r\nthree.");
    QTest::newRow("empty message") << QString() << QStringLiteral(".");
}

void TestExceptionForm::uiErrorShowsReport()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    // The lambda captures the row's message by reference. This is fine because
    // RaiseThroughEventLoop runs it before returning.
    RaiseThroughEventLoop([&] { throw EDiskFull(message.toStdString()); });
    QCOMPARE(Seen.size(), 1);
    const TSeen &report = Seen.first();
    QCOMPARE(report.Kind, QStringLiteral("report"));
    // Sampled inside the runner, so the flag is set while the report shows and cleared once it
    // closes.
    QVERIFY(report.Showing);
    QVERIFY(!TTExceptionForm::ExceptionShowing());
    QCOMPARE(report.Title, QGuiApplication::applicationDisplayName() + QStringLiteral(" - application error"));
    QVERIFY(report.Report.startsWith(INTRODUCTION + shown + QStringLiteral("\r\n\r\n") + SEPARATOR + QStringLiteral("\r\n")));

    // Layout of the details: separator, header of three lines, separator, then exception class and
    // message.
    const QStringList &d = report.Details;
    QCOMPARE(d.value(0), SEPARATOR);
    QVERIFY(d.value(1).startsWith(QStringLiteral("Exception log with detailed tech info. Generated on ")));
    QVERIFY(d.value(1).endsWith(u'.'));
    QCOMPARE(d.value(2), QStringLiteral("You may send it to the application vendor, helping him to understand what had happened."));
    QCOMPARE(d.value(3), QStringLiteral(" Application title: ") + QGuiApplication::applicationDisplayName());
    QCOMPARE(d.value(4), QStringLiteral(" Application file: ") + QCoreApplication::applicationFilePath());
    QCOMPARE(d.value(5), SEPARATOR);
    QCOMPARE(d.value(6), QStringLiteral("Exception class: EDiskFull"));
    // Details are split at LF, so entry 7 holds only the message's first line. The full multi-line
    // message is checked in the report text below.
    QCOMPARE(d.value(7), QStringLiteral("Exception message: ") + QString(shown).replace(QLatin1String("\r\n"), QLatin1String("\n")).split(u'\n').first());
    QVERIFY(report.Report.contains(QStringLiteral("Exception message: ") + shown + QStringLiteral("\r\n")));
    // The address is uppercase hex of at least eight digits, on its own CR LF line.
    QVERIFY(report.Report.contains(QRegularExpression(QStringLiteral("\r\nException address: [0-9A-F]{8,}\r\n"))));
    // Every line of the report ends with CR LF, and the report ends with a separator.
    QVERIFY(!report.Report.contains(QRegularExpression(QStringLiteral("[^\r]\n"))));
    QVERIFY(report.Report.endsWith(SEPARATOR + QStringLiteral("\r\n")));
}

// Blocks between the opening and closing separators, in a fixed order, for an error raised through
// the UI event loop.
void TestExceptionForm::reportBlocks()
{
    RaiseThroughEventLoop([] { ThrowDiskFull(); });
    QCOMPARE(Seen.size(), 1);
    const QStringList &d = Seen.first().Details;
    QList<QStringList> blocks = Blocks(d);
    QVERIFY(blocks.first().isEmpty()); // the details open with a separator
    QVERIFY(blocks.last().isEmpty());  // and close with one
    // Drops the empty blocks before the first and after the last separator.
    blocks = blocks.mid(1, blocks.size() - 2);
    // No focused control here, so no control chain.
    const QStringList starts{QStringLiteral("Exception log with"), QStringLiteral("Exception class: EDiskFull"),
                             QStringLiteral("Main thread ID"),     QStringLiteral("Exception stack"),
                             QStringLiteral("Call stack for main thread"), QStringLiteral("System   : "),
                             QStringLiteral("List of loaded modules:")};
    QCOMPARE(blocks.size(), starts.size());
    for (int i = 0; i < starts.size(); ++i)
        QVERIFY2(blocks[i].value(0).startsWith(starts[i]), qPrintable(blocks[i].value(0)));

    // Both thread lines name the UI thread for an error of the UI thread.
    const QStringList ids = BlockStarting(d, QStringLiteral("Main thread ID"));
    // Exactly two lines: the main thread, then the thread that threw. For a UI-thread error they
    // carry the same ID.
    QCOMPARE(ids.size(), 2);
    const QString mainId = ids[0].section(QStringLiteral(" = "), 1);
    QVERIFY(mainId.toULongLong() > 0);
    QCOMPARE(ids[1], QStringLiteral("Exception thread ID = ") + mainId);

    // The error's stack starts where it was thrown: module, routine, line and distance from
    // the routine's first line, and no addresses.
    const QStringList stack = BlockStarting(d, QStringLiteral("Exception stack"));
    // Entry 0 is the heading and entry 1 is the "Stack list" line, so frames start at entry 2.
    QVERIFY(stack.value(1).startsWith(QStringLiteral("Stack list, generated ")));
    const QString top = stack.value(2);
    QVERIFY2(top.contains(QRegularExpression(
                 QStringLiteral("^\\[tst_diagnostics\\] .*ThrowDiskFull\\(\\) \\(Line \\d+, \"tst_exceptionform.cpp\" \\+ 2\\)$"))),
             qPrintable(top));
    // Some frame must come from the Qt core library's QCoreApplication, which shows the throw
    // passed through sendEvent.
    QVERIFY(std::any_of(stack.begin(), stack.end(), [](const QString &ALine) {
        return ALine.startsWith(QStringLiteral("[libQt6Core.so.6")) && ALine.contains(QStringLiteral("] QCoreApplication::"));
    }));
    // The main thread's stack is taken while the report is being built, so it runs through
    // CreateReport.
    const QStringList mainStack = BlockStarting(d, QStringLiteral("Call stack for main thread"));
    QVERIFY(mainStack.size() > 3);
    QVERIFY(mainStack.join(u'\n').contains(QStringLiteral("TTExceptionForm::CreateReport()")));
    // Frames are written without raw addresses: no "0x" and no hex word of eight or more digits,
    // skipping the two heading lines.
    for (const QStringList *frames : {&stack, &mainStack})
        for (const QString &line : frames->mid(2))
            QVERIFY2(!line.contains(QRegularExpression(QStringLiteral("0x[0-9a-fA-F]|\\b[0-9a-fA-F]{8,}\\b"))),
                     qPrintable(line));

    // Exactly four lines: system, processor, memory and display. The same helpers tested above
    // build them from live values.
    const QStringList system = BlockStarting(d, QStringLiteral("System   : "));
    QCOMPARE(system.size(), 4);
    QVERIFY(system[0].contains(QRegularExpression(QStringLiteral(", Version: \\d+\\.\\d+, Build: [0-9A-F]+, \".*\"$"))));
    QVERIFY(system[1].contains(QRegularExpression(QStringLiteral("^Processor: .*, .*, \\d+ MHz"))));
    QVERIFY(system[2].contains(QRegularExpression(QStringLiteral("^Memory: [1-9]\\d*; free \\d+$"))));
    const QScreen *screen = QGuiApplication::primaryScreen();
    QCOMPARE(system[3], QStringLiteral("Display  : %1x%2 pixels, %3 bpp")
                            .arg(screen->geometry().width())
                            .arg(screen->geometry().height())
                            .arg(screen->depth()));

    // The first module line is the test executable itself. Its bracketed address is copied from
    // the line, so only the path is really compared.
    const QStringList modules = BlockStarting(d, QStringLiteral("List of loaded modules:"));
    QVERIFY(modules.size() > 4);
    QCOMPARE(modules[1], QStringLiteral("[%1] %2").arg(modules[1].mid(1, modules[1].indexOf(u']') - 1),
                                                      QCoreApplication::applicationFilePath()));
    // The Qt core entry carries its file version ending in ".0" and its product version on the
    // line after it.
    QVERIFY(modules.join(u'\n').contains(QRegularExpression(
        QStringLiteral("\\] [^\n]*libQt6Core\\.so\\.6\n {11}6\\.\\d+\\.\\d+\\.0 - 6\\.\\d+\\.\\d+\n"))));
}

// Builds a window, a panel and a line edit with object names, focuses the edit, then raises an
// error. The report lists the chain from the focused widget up to its window, with the class and
// the quoted object name.
void TestExceptionForm::activeControls()
{
    QWidget window;
    window.setObjectName(QStringLiteral("SomeForm"));
    auto *panel = new QWidget(&window);
    panel->setObjectName(QStringLiteral("FilterPanel"));
    auto *edit = new QLineEdit(panel);
    edit->setObjectName(QStringLiteral("FileNameEdit"));
    (new QVBoxLayout(panel))->addWidget(edit);
    window.show();
    QApplication::setActiveWindow(&window);
    edit->setFocus();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QCOMPARE(QApplication::focusWidget(), edit);

    RaiseThroughEventLoop([] { throw std::runtime_error("from the path box"); });
    QCOMPARE(Seen.size(), 1);
    const QStringList block = BlockStarting(Seen.first().Details, QStringLiteral("Active Controls hierarchy:"));
    QCOMPARE(block, (QStringList{QStringLiteral("Active Controls hierarchy:"), QStringLiteral("QLineEdit \"FileNameEdit\""),
                                 QStringLiteral("QWidget \"FilterPanel\""), QStringLiteral("QWidget \"SomeForm\"")}));
    // The control chain is the last block, just before the empty one after the closing separator.
    QCOMPARE(Blocks(Seen.first().Details).at(Blocks(Seen.first().Details).size() - 2), block);
}

// While the first report is open, a second error is raised from inside the hook. Because
// ExceptionShowing is set, it goes to a plain box titled with the display name instead of a second
// report.
void TestExceptionForm::nestedErrorGoesToMessageBox()
{
    WhileOpen = [](TTExceptionForm &) {
        QVERIFY(TTExceptionForm::ExceptionShowing());
        RaiseThroughEventLoop([] { throw std::runtime_error("second error\nwhile the first is shown"); });
    };
    RaiseThroughEventLoop([] { throw std::runtime_error("first error"); });
    QCOMPARE(Seen.size(), 2);
    QCOMPARE(Seen[0].Kind, QStringLiteral("report"));
    QCOMPARE(Seen[1].Kind, QStringLiteral("box"));
    // The box applies the same formatting as the report: CR LF line breaks and an added full stop.
    QCOMPARE(Seen[1].Text, QStringLiteral("second error\r\nwhile the first is shown."));
    QCOMPARE(Seen[1].Title, QGuiApplication::applicationDisplayName());
    QVERIFY(!TTExceptionForm::ExceptionShowing());

    // Once the first report is closed, the next error gets a report again.
    RaiseThroughEventLoop([] { throw std::runtime_error("third error"); });
    QCOMPARE(Seen.size(), 3);
    QCOMPARE(Seen[2].Kind, QStringLiteral("report"));
}

// A thrown object that is not a std::exception, here an int, gets no report. It gets a box naming
// its type.
void TestExceptionForm::otherObjectsGoToMessageBox()
{
    RaiseThroughEventLoop([] { throw 42; });
    QCOMPARE(Seen.size(), 1);
    QCOMPARE(Seen[0].Kind, QStringLiteral("box"));
    QCOMPARE(Seen[0].Text, QStringLiteral("Exception int."));
}

// Worked sizes. Collapsed is 483×119 with a fixed height. Expanded is 283 high, 219 minimum, and
// at most the screen height minus the frame. The memo starts at (4,129) and is 483−11 = 472 wide
// and 283−129−3 = 151 high. After a 600×400 resize it is 589×268, and OK sits at x = 520, five
// pixels from the right edge. Collapsing and expanding again restores the 400 height.
void TestExceptionForm::detailsToggle()
{
    const int screenHeight = QGuiApplication::primaryScreen()->geometry().height();
    WhileOpen = [screenHeight](TTExceptionForm &AForm) {
        // Collapsed to the area above the separator line, not resizable vertically.
        QCOMPARE(AForm.height(), 119);
        QCOMPARE(AForm.width(), 483);
        QCOMPARE(AForm.minimumHeight(), 119);
        QCOMPARE(AForm.maximumHeight(), 119);
        QCOMPARE(AForm.minimumWidth(), 200);
        QCOMPARE(AForm.DetailsBtn->text(), QStringLiteral("&Details >>"));
        QVERIFY(!AForm.DetailsVisible());
        QVERIFY(!AForm.DetailsMemo->isEnabled());
        QVERIFY(AForm.DetailsBtn->isEnabled()); // enabled once the report is built
        QVERIFY(AForm.SendBtn->isEnabled());
        QCOMPARE(AForm.focusWidget(), AForm.OkBtn);

        QTest::mouseClick(AForm.DetailsBtn, Qt::LeftButton);
        QCOMPARE(AForm.DetailsBtn->text(), QStringLiteral("<< &Details"));
        QVERIFY(AForm.DetailsVisible());
        QVERIFY(AForm.DetailsMemo->isEnabled());
        QCOMPARE(AForm.height(), 283);
        QCOMPARE(AForm.minimumHeight(), 219);
        // The screen height for the whole window, frame included.
        QCOMPARE(AForm.maximumHeight(), screenHeight - (AForm.frameGeometry().height() - AForm.height()));
        QCOMPARE(AForm.DetailsMemo->geometry(), QRect(4, 129, 472, 283 - 129 - 3));

        // Resized by the user, collapsed and expanded again: the size comes back.
        AForm.resize(600, 400);
        QCOMPARE(AForm.DetailsMemo->geometry(), QRect(4, 129, 600 - 11, 400 - 129 - 3));
        QCOMPARE(AForm.OkBtn->geometry(), QRect(600 - 80, 4, 75, 25));
        QTest::mouseClick(AForm.DetailsBtn, Qt::LeftButton);
        QCOMPARE(AForm.DetailsBtn->text(), QStringLiteral("&Details >>"));
        QCOMPARE(AForm.height(), 119);
        QCOMPARE(AForm.maximumHeight(), 119);
        QTest::mouseClick(AForm.DetailsBtn, Qt::LeftButton);
        QCOMPARE(AForm.height(), 400);
        QCOMPARE(AForm.DetailsBtn->text(), QStringLiteral("<< &Details"));
    };
    RaiseThroughEventLoop([] { throw std::runtime_error("toggle"); });
    QCOMPARE(Seen.size(), 1);
}

// Rows put focus on each of the three widgets, plus Ctrl+Shift+C. Every row expects the whole
// report on the clipboard.
void TestExceptionForm::ctrlCCopiesReport_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::newRow("on the OK button") << QStringLiteral("OkBtn") << Qt::KeyboardModifiers(Qt::ControlModifier);
    QTest::newRow("in the message") << QStringLiteral("TextMemo") << Qt::KeyboardModifiers(Qt::ControlModifier);
    QTest::newRow("in the details") << QStringLiteral("DetailsMemo") << Qt::KeyboardModifiers(Qt::ControlModifier);
    QTest::newRow("with Shift too") << QStringLiteral("OkBtn")
                                    << Qt::KeyboardModifiers(Qt::ControlModifier | Qt::ShiftModifier);
}

// The clipboard is primed with "before", so a key press that copies nothing fails the comparison.
// The details are made visible first, since the collapsed details pane is disabled.
void TestExceptionForm::ctrlCCopiesReport()
{
    QFETCH(QString, focus);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QString copied;
    QString expected;
    WhileOpen = [&](TTExceptionForm &AForm) {
        AForm.SetDetailsVisible(true);
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        auto *target = AForm.findChild<QWidget *>(focus);
        QVERIFY(target);
        QTest::keyClick(target, Qt::Key_C, modifiers);
        copied = QGuiApplication::clipboard()->text();
        expected = AForm.GetReportAsText();
    };
    RaiseThroughEventLoop([] { throw std::runtime_error("copy me"); });
    QCOMPARE(copied, expected);
    QVERIFY(copied.startsWith(INTRODUCTION + QStringLiteral("copy me.\r\n\r\n") + SEPARATOR + QStringLiteral("\r\n")));
    QVERIFY(copied.contains(QStringLiteral("\r\nList of loaded modules:\r\n")));
}

// The long row is 90 characters, turned into "w w w …" by replacing each "ww" pair, so it wraps
// across lines yet still fits. Twelve separate lines are expected to overflow.
void TestExceptionForm::messageScrollBar_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("scrollBar");
    QTest::newRow("short") << u"short"_qs << false;
    QTest::newRow("one long line that wraps") << QString(30, u'w').repeated(3).replace(u"ww"_qs, u"w "_qs) << false;
    QStringList many;
    for (int i = 0; i < 12; ++i)
        many << u"line %1"_qs.arg(i);
    QTest::newRow("more lines than fit") << many.join(u'\n') << true;
}

// The message has a scroll bar exactly when it does not fit, as the dialog opens.
void TestExceptionForm::messageScrollBar()
{
    QFETCH(QString, message);
    QFETCH(bool, scrollBar);
    // Starts as the opposite of the expected value, so the test fails if the hook never runs.
    bool shown = !scrollBar;
    Qt::WindowFlags flags;
    WhileOpen = [&](TTExceptionForm &AForm) {
        shown = AForm.TextMemo->verticalScrollBar()->isVisible();
        flags = AForm.windowFlags();
    };
    RaiseThroughEventLoop([message] { throw std::runtime_error(message.toStdString()); });
    QCOMPARE(shown, scrollBar);
    // The title bar offers the system menu and the close box only.
    QVERIFY(flags & Qt::CustomizeWindowHint);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(flags & Qt::WindowSystemMenuHint);
    QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowContextHelpButtonHint)));
}

// Samples the background at (5,60). The icon square spans x from 9 to 40 and y from 8 to 39. At
// least a quarter of its 1024 pixels, 256, must differ from the background. Row 20 left of x = 9
// and column 20 above y = 8 must be pure background, which pins the icon's left and top edges.
void TestExceptionForm::errorIcon()
{
    QImage image;
    WhileOpen = [&](TTExceptionForm &AForm) { image = AForm.grab().toImage(); };
    RaiseThroughEventLoop([] { throw std::runtime_error("icon"); });
    QVERIFY(!image.isNull());
    const QColor background = image.pixelColor(5, 60);
    const int size = 32;
    // The icon: left of the text (which starts at x = 56), top level with it (y = 8).
    int marked = 0;
    for (int y = 8; y < 8 + size; ++y)
        for (int x = 56 - 15 - size; x < 56 - 15; ++x)
            marked += image.pixelColor(x, y) != background;
    QVERIFY(marked > size * size / 4);
    for (int x = 0; x < 56 - 15 - size; ++x)
        QCOMPARE(image.pixelColor(x, 20), background);
    for (int y = 0; y < 8; ++y)
        QCOMPARE(image.pixelColor(20, y), background);
}

namespace {
// Registered as the mailto handler through setUrlHandler with the slot name "open". It records
// each link instead of opening a mail client.
class TMailClient : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> Links;
public slots:
    void open(const QUrl &AUrl) { Links.append(AUrl); }
};
} // namespace

// The address comes from the environment variable. The full report is too long for a link, so the
// body carries only a notice and the message, while the report goes to the clipboard. Afterwards
// the details are replaced with a short text, and MailLink puts it in the body with onClipboard
// false; the comparison shows that edits to the details reach GetReportAsText.
void TestExceptionForm::sendByMail()
{
    TMailClient client;
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &client, "open");
    qputenv("DERAVIZIRUD_SUPPORT_ADDRESS", "viewer-support@example.org");
    QString report;
    QUrl shortLink;
    WhileOpen = [&](TTExceptionForm &AForm) {
        report = AForm.GetReportAsText();
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        QTest::mouseClick(AForm.SendBtn, Qt::LeftButton);
        // A report short enough travels in the link itself.
        AForm.DetailsMemo->setPlainText(QStringLiteral("short & sweet + 100%"));
        bool onClipboard = true;
        shortLink = AForm.MailLink(&onClipboard);
        QVERIFY(!onClipboard);
        QCOMPARE(QUrlQuery(shortLink).queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded),
                 AForm.GetReportAsText());
    };
    RaiseThroughEventLoop([] { throw std::runtime_error("send me"); });
    // A second entry in Seen would be the failure box that failedMailHandOff expects.
    QCOMPARE(Seen.size(), 1); // no error box: the hand-off worked
    QCOMPARE(client.Links.size(), 1);
    const QUrl link = client.Links.first();
    QCOMPARE(link.scheme(), QStringLiteral("mailto"));
    QCOMPARE(link.path(), QStringLiteral("viewer-support@example.org"));
    const QUrlQuery query(link);
    QCOMPARE(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
             QStringLiteral("DeRavIzirud exception stack trace"));
    // The full report is far too long for a link: it is on the clipboard and the body says so.
    QVERIFY(link.toEncoded().size() <= MAIL_LINK_MAX_LENGTH);
    QCOMPARE(QGuiApplication::clipboard()->text(), report);
    const QString body = query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded);
    QVERIFY(body.startsWith(QStringLiteral("The error report is too long to be passed in this message and has been "
                                           "copied to the clipboard: please paste it here.\r\n\r\n")));
    QVERIFY(body.endsWith(QStringLiteral("send me.")));
    QCOMPARE(shortLink.path(), QStringLiteral("viewer-support@example.org"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
}

// Without a handler the hand-off fails. Its notice is recorded as a second dialog, a box, after
// the report.
void TestExceptionForm::failedMailHandOff()
{
    // No mail client at all (the offscreen platform opens no links): the failure is shown in
    // the plain message box, since a report is open.
    WhileOpen = [](TTExceptionForm &AForm) { QTest::mouseClick(AForm.SendBtn, Qt::LeftButton); };
    RaiseThroughEventLoop([] { throw std::runtime_error("send me"); });
    QCOMPARE(Seen.size(), 2);
    QCOMPARE(Seen[1].Kind, QStringLiteral("box"));
    QCOMPARE(Seen[1].Text, QStringLiteral("The report could not be handed to a mail client."));
}

// MEMORY_MAP_CHUNK_COUNT zeros with a 'k' at index 300 make Show throw EConvertError. The message
// pane shows the introduction without its final two CR LF pairs (the last four characters), with
// LF endings, then a blank line and the message. No memory map form is left among the top-level
// widgets.
void TestExceptionForm::memoryMapErrorReachesReport()
{
    QString text(MEMORY_MAP_CHUNK_COUNT, u'0');
    text[300] = u'k';
    RaiseThroughEventLoop([&] { GetVisualizer(QStringLiteral("EMemoryReport"))->Show(text); });
    QCOMPARE(Seen.size(), 1);
    QCOMPARE(Seen[0].Kind, QStringLiteral("report"));
    QCOMPARE(Seen[0].Text, INTRODUCTION.left(INTRODUCTION.size() - 4).replace(QLatin1String("\r\n"), QLatin1String("\n")) +
                               QStringLiteral("\n\n'k' is not a valid integer value."));
    QVERIFY(Seen[0].Details.contains(QStringLiteral("Exception class: EConvertError")));
    for (QWidget *w : QApplication::topLevelWidgets())
        QVERIFY(!qobject_cast<TMemoryMapForm *>(w));
}

// Every kind records an error text on the reader, but only the unexpected runtime error reaches a
// report.
void TestExceptionForm::readerThreadError_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("reported");
    QTest::newRow("unexpected error") << 0 << true;
    QTest::newRow("file cannot be read") << 1 << false;
    QTest::newRow("started without its file") << 2 << false;
}

// The thread runs to the end first. Nothing is shown on its thread, and the error arrives as a
// posted event, so sendPostedEvents delivers it. The report names a thread ID different from the
// main one, gives a Thread line with the class and object name, and has no address line. Its stack
// starts at ReaderFails and passes through TXrReaderThread::run().
void TestExceptionForm::readerThreadError()
{
    QFETCH(int, kind);
    QFETCH(bool, reported);
    TFailingReader reader;
    reader.Kind = kind;
    reader.setObjectName(QStringLiteral("FailingReader"));
    reader.start();
    QVERIFY(reader.wait());
    QVERIFY(!reader.ErrorText().isEmpty());
    QVERIFY(Seen.isEmpty()); // nothing is shown on the reader's thread
    // The error was posted to the UI thread before the reader ended.
    QCoreApplication::sendPostedEvents();
    if (!reported) {
        QVERIFY(Seen.isEmpty());
        return;
    }
    QCOMPARE(Seen.size(), 1);
    const TSeen &report = Seen.first();
    QCOMPARE(report.Kind, QStringLiteral("report"));
    QVERIFY(report.Text.endsWith(QStringLiteral("the reader broke.")));
    const QStringList ids = BlockStarting(report.Details, QStringLiteral("Main thread ID"));
    const QString mainId = ids.value(0).section(QStringLiteral(" = "), 1);
    const QString threadId = ids.value(1).section(QStringLiteral(" = "), 1);
    QVERIFY(threadId.toULongLong() > 0);
    QVERIFY(threadId != mainId);
    QVERIFY(report.Details.contains(QStringLiteral("Thread: %1 TFailingReader \"FailingReader\"").arg(threadId)));
    QVERIFY(!report.Report.contains(QStringLiteral("Exception address")));
    const QStringList stack = BlockStarting(report.Details, QStringLiteral("Exception stack"));
    QVERIFY2(stack.value(2).contains(QStringLiteral("TFailingReader::ReaderFails()")), qPrintable(stack.join(u'\n')));
    QVERIFY(stack.join(u'\n').contains(QStringLiteral("TXrReaderThread::run()")));
}

// at(3) on an empty vector throws std::out_of_range inside libstdc++. The top frame is the runtime
// library, and this test function appears further down the stack.
void TestExceptionForm::libraryThrowsAreRecorded()
{
    // A throw inside a shared library (here the C++ runtime's own) is recorded too.
    RaiseThroughEventLoop([] {
        std::vector<int> values;
        (void)values.at(3);
    });
    QCOMPARE(Seen.size(), 1);
    QVERIFY(Seen[0].Details.contains(QStringLiteral("Exception class: std::out_of_range")));
    const QStringList stack = BlockStarting(Seen[0].Details, QStringLiteral("Exception stack"));
    QVERIFY2(stack.value(2).startsWith(QStringLiteral("[libstdc++.so.6")), qPrintable(stack.join(u'\n')));
    QVERIFY2(stack.join(u'\n').contains(QRegularExpression(QStringLiteral(
                 "\\[tst_diagnostics\\] TestExceptionForm::libraryThrowsAreRecorded\\(\\) \\(Line \\d+, \"tst_exceptionform.cpp\" \\+ \\d+\\)"))),
             qPrintable(stack.join(u'\n')));
}

// Runs this same executable as a child with --terminate-probe. There the error escapes a noexcept
// function, which ends the process with a crash exit. The probe's runner prints the message pane's
// last line to standard output, and the report reaches standard error with LF endings and both
// routines on the stack. The wait allows two minutes.
void TestExceptionForm::terminateShowsReport()
{
    // An error that escapes where it cannot be handled ends the program; its report is written
    // to the error output first, then shown.
    QProcess probe;
    probe.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--terminate-probe")});
    QVERIFY(probe.waitForFinished(120000));
    QCOMPARE(probe.exitStatus(), QProcess::CrashExit);
    const QString output = QString::fromUtf8(probe.readAllStandardOutput());
    const QString errors = QString::fromUtf8(probe.readAllStandardError());
    QCOMPARE(output, QStringLiteral("report shown: escaped.\n"));
    QVERIFY2(errors.contains(QStringLiteral("Exception class: std::runtime_error\nException message: escaped.\n")),
             qPrintable(errors));
    QVERIFY2(errors.contains(QStringLiteral("Exception stack\n[tst_diagnostics] ")), qPrintable(errors));
    QVERIFY2(errors.contains(QStringLiteral("] (anonymous namespace)::ThrowEscaping() (Line ")), qPrintable(errors));
    QVERIFY(errors.contains(QStringLiteral("] (anonymous namespace)::EscapeThroughNoexcept() (Line ")));
}

#include "tst_exceptionform.moc"
