/*
 * Tests the log engine under the viewer: the byte queue that carries lines between threads, the
 * recursive spin lock, the CR LF and memory search helpers, the Windows-1251 code page and the two
 * reader threads. The tail reader reads a file from its end in blocks and queues its lines newest
 * first, posting wake-up events that carry progress and file size; the monitor follows what is
 * written later and ends each batch with BATCH_END_MARKER. Collector stands in for the window,
 * draining the shared channel on each wake-up, and Running ties a thread's lifetime to a scope.
 * All files live in one temporary folder kept for the whole run.
 */
#include "XrCodePage.h"
#include "XrFile.h"
#include "XrMemSearch.h"
#include "XrReadStringsFromEndThread.h"
#include "XrReaderEvents.h"
#include "XrSpinCriticalSection.h"
#include "XrStringQueue.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Joins lines with CR LF between them, plus one after the last when AFinalBreak: Crlf({"A", "B"},
// true) is "A\r\nB\r\n".
QByteArray Crlf(std::initializer_list<const char *> ALines, bool AFinalBreak)
{
    QByteArray out;
    bool first = true;
    for (const char *line : ALines) {
        if (!first)
            out += "\r\n";
        out += line;
        first = false;
    }
    if (AFinalBreak)
        out += "\r\n";
    return out;
}

// What the tail reader must queue for a region: its lines cut at CR LF, last line first.
QList<QByteArray> ExpectedNewestFirst(const QByteArray &AContent)
{
    QList<QByteArray> lines;
    qsizetype from = 0;
    for (;;) {
        // Only CR LF splits; a lone CR or LF stays inside its line. A final CR LF yields a
        // trailing empty line that reversal puts first, hence the leading "" in many expected
        // lists; empty content yields one empty line.
        const qsizetype at = AContent.indexOf("\r\n", from);
        if (at < 0) {
            lines.append(AContent.mid(from));
            break;
        }
        lines.append(AContent.mid(from, at - from));
        from = at + 2;
    }
    std::reverse(lines.begin(), lines.end());
    return lines;
}

// The default mode truncates; Append adds. A QVERIFY failing here returns from this helper only,
// but the failure is still recorded for the test.
void WriteFile(const QString &APath, const QByteArray &AContent, QIODevice::OpenMode AMode = QIODevice::WriteOnly)
{
    QFile file(APath);
    QVERIFY2(file.open(AMode), qPrintable(file.errorString()));
    QCOMPARE(file.write(AContent), AContent.size());
}

// Receives a reader's wake-ups the way the window does: drains the whole queue on each one.
class Collector : public QObject
{
public:
    // One wake-up as received; the tests expect WParam to be the bytes read so far and LParam the
    // file size.
    struct WakeUp {
        QEvent::Type Type;
        qint64 WParam;
        qint64 LParam;
        qsizetype LinesBefore; // lines taken before this wake-up was handled
    };

    std::shared_ptr<TXrStringChannel> Channel;
    QList<QByteArray> Lines;
    QList<WakeUp> WakeUps;
    // false leaves lines in the channel, as a busy window does, so the reader's queue fills.
    bool Drain = true;
    // Stays busy this long after each drain, as a consumer that prints what it took does.
    int BusyAfterDrainMs = 0;
    // Keeps only the first/last KeepEdge lines and counts the rest (for huge files).
    qsizetype KeepEdge = -1;
    // Counts every line taken, kept in Lines or not.
    qsizetype Count = 0;

    bool event(QEvent *AEvent) override
    {
        // Any other event goes to QObject, so timers and deferred deletes still work.
        if (AEvent->type() != WM_STRINGS_READY && AEvent->type() != WM_NEW_STRINGS_READY)
            return QObject::event(AEvent);
        XrTakeOver(AEvent);
        const auto &e = static_cast<const TXrStringsReadyEvent &>(*AEvent);
        // Recorded before draining, so LinesBefore tells how many lines preceded this wake-up.
        WakeUps.append({e.type(), e.WParam, e.LParam, Count});
        if (Drain) {
            DrainNow();
            if (BusyAfterDrainMs > 0)
                QThread::msleep(BusyAfterDrainMs);
        }
        return true;
    }

    void DrainNow()
    {
        if (!Channel)
            return;
        // Takes everything queued at this moment; lines pushed after the loop ends wait for the
        // next wake-up or DrainNow call.
        TXrQueueAccess queue(*Channel, true);
        while (!queue->IsEmpty()) {
            const QByteArray line = queue->Pop();
            ++Count;
            // A negative KeepEdge keeps every line; otherwise the first KeepEdge lines are kept
            // and after them only lines that are not empty, while Count still counts all. With
            // KeepEdge 0 only non-empty lines stay.
            if (KeepEdge < 0 || Lines.size() < KeepEdge || !line.isEmpty())
                Lines.append(line);
        }
    }
};

// Runs a tail reader over the file to its end, drained on every wake-up.
QList<QByteArray> ReadAll(const QString &APath, QList<Collector::WakeUp> *AWakeUps = nullptr,
                          std::size_t AMaxQueuedBytes = 0, int ABusyAfterDrainMs = 0)
{
    Collector collector;
    collector.BusyAfterDrainMs = ABusyAfterDrainMs;
    auto *reader = new TXrReadStringsFromEndThread;
    reader->SetFileName(APath);
    reader->SetFormToWakeUp(&collector);
    reader->SetMaxQueuedBytes(AMaxQueuedBytes);
    // The collector drains the very channel the reader fills.
    collector.Channel = reader->Channel();
    reader->start();
    // qWaitFor spins the event loop, so posted wake-ups reach the collector and are drained while
    // waiting; without that a reader waiting for room would never finish.
    const bool finished = QTest::qWaitFor([&] { return reader->isFinished(); }, 60000);
    // A stuck reader is told to stop so that wait() below returns.
    if (!finished)
        reader->Terminate();
    // QVERIFY2 returns from the function it is in; inside a lambda it records the failure while
    // ReadAll goes on to wait for and delete the reader, and it could not return from a function
    // that returns a list.
    [&] { QVERIFY2(finished, "the reader did not finish: it waits for a drain nobody was told about"); }();
    reader->wait();
    // Wake-ups posted after the last loop spin are delivered now, so the final lines are taken.
    QCoreApplication::sendPostedEvents(&collector);
    if (AWakeUps)
        *AWakeUps = collector.WakeUps;
    [&] { QVERIFY2(reader->ErrorText().isEmpty(), qPrintable(reader->ErrorText())); }();
    // ReadAll owns the reader and deletes it only after wait() has returned.
    delete reader;
    return collector.Lines;
}

// A reader thread over a file whose wake-ups go to a collector; stopped when it goes.
template<typename Thread>
struct Running {
    Collector Received;
    // Created with the struct and deleted by its destructor.
    Thread *Reader = new Thread;

    explicit Running(const QString &APath, qint64 AKnownSize = -1)
    {
        Reader->SetFileName(APath);
        Reader->SetFormToWakeUp(&Received);
        // A known size, when given, must be set before Start.
        if (AKnownSize >= 0)
            Reader->SetKnownSize(AKnownSize);
        Received.Channel = Reader->Channel();
    }
    ~Running()
    {
        // The thread is stopped and waited for in the destructor body, before Received is
        // destroyed, so it never posts to a collector that is gone.
        Reader->Terminate();
        Reader->wait();
        delete Reader;
    }
    Running(const Running &) = delete;
    Running &operator=(const Running &) = delete;
    void Start() { Reader->start(); }
    // A monitor batch is complete once its end marker has been taken.
    bool BatchEnded() const { return Received.Lines.contains(BATCH_END_MARKER); }
};
using Monitoring = Running<TXrMonitorStringsOnEndThread>;

} // namespace

class TestEngine : public QObject
{
    Q_OBJECT

private slots:
    void queueKeepsOrderAndEmptyItems();
    void queueSurvivesManyChunks();
    void lockIsRecursiveAndTryEnterFailsForOthers();
    void lastEolPos_data();
    void lastEolPos();
    void memSearch_data();
    void memSearch();
    void codePageDecodesWindows1251();

    void tailReaderQueuesNewestFirst_data();
    void tailReaderQueuesNewestFirst();
    void tailReaderMatchesRandomFiles();
    void tailReaderWakesEarlyAndReportsProgress();
    void tailReaderMissingFileEndsSilently();
    void tailReaderStopsMidFile();
    void tailReaderEndsOnlyWhenDrained();
    void tailReaderReadsPastTwoGigabytes();
    void tailReaderFlowControlNeverStalls_data();
    void tailReaderFlowControlNeverStalls();
    void fileOpenRefusesWhatIsNotALog_data();
    void fileOpenRefusesWhatIsNotALog();
    void tailReaderOnFifoEndsAtOnce();

    void monitorQueuesBatchNewestFirstWithMarker();
    void monitorPicksUpFileCreatedLater();
    void monitorReadsShortenedFileFromStart_data();
    void monitorReadsShortenedFileFromStart();
    void monitorReadsRenamedFileToItsEnd();
    void monitorFollowsWriterThatNeverPauses();
    void monitorSeesReplacedFile();
    void monitorStopsWhileWriterKeepsWriting();
    void readerAndMonitorShareOneSize();

private:
    // One temporary folder for the whole test object: files of earlier tests or rows may still be
    // there, which is why some tests remove a path before creating it.
    QTemporaryDir FDir;
    QString Path(const QString &AName) const { return FDir.filePath(AName); }
};

void TestEngine::queueKeepsOrderAndEmptyItems()
{
    TXrStringQueue queue;
    // PushJoined stores its pieces as one item; an empty item counts and pops as empty.
    queue.Push("first");
    queue.Push("");
    queue.PushJoined({"th", "", "ird"});
    QCOMPARE(queue.Count(), std::size_t(3));
    QVERIFY(queue.AtLeast(3));
    QVERIFY(!queue.AtLeast(4));
    QCOMPARE(queue.Peek(), QByteArrayView("first"));
    QCOMPARE(queue.Pop(), QByteArray("first"));
    QCOMPARE(queue.Pop(), QByteArray(""));
    QCOMPARE(queue.Pop(), QByteArray("third"));
    QVERIFY(queue.IsEmpty());
    // An emptied queue counts no bytes.
    QCOMPARE(queue.ByteCount(), std::size_t(0));
}

void TestEngine::queueSurvivesManyChunks()
{
    // Lines of many sizes, some larger than a chunk, pushed and popped interleaved.
    TXrStringQueue queue;
    // A fixed seed makes every run push the same lines.
    QRandomGenerator rng(7);
    QList<QByteArray> expected;
    qsizetype next = 0;
    for (int i = 0; i < 3000; ++i) {
        // Every 500th line is 600 KiB; the others are 0 to 2999 bytes long.
        const int size = i % 500 == 0 ? 600 * 1024 : int(rng.bounded(3000));
        QByteArray line(size, char('a' + i % 26));
        expected.append(line);
        queue.Push(line);
        // One pop for every three pushes, so the queue keeps growing across many chunks before the
        // final drain.
        if (i % 3 == 0) {
            const QByteArrayView popped = queue.PopView();
            // The view is compared at once, before the next push.
            QCOMPARE(popped, QByteArrayView(expected[next++]));
        }
    }
    while (!queue.IsEmpty())
        QCOMPARE(queue.Pop(), expected[next++]);
    // Every line pushed came out once and in order.
    QCOMPARE(next, expected.size());
    queue.Push("left behind");
    // Clear must empty a queue that still holds an item.
    queue.Clear();
    QVERIFY(queue.IsEmpty());
}

void TestEngine::lockIsRecursiveAndTryEnterFailsForOthers()
{
    TSpinCriticalSection lock;
    lock.Enter();
    // Entered twice by this thread, the lock must be left twice before another thread's TryEnter
    // can succeed.
    lock.Enter(); // the owner enters again without blocking
    std::atomic<int> othersGot{-1};
    std::thread([&] { othersGot = lock.TryEnter() ? 1 : 0; }).join();
    QCOMPARE(othersGot.load(), 0);
    lock.Leave();
    std::thread([&] { othersGot = lock.TryEnter() ? 1 : 0; }).join();
    QCOMPARE(othersGot.load(), 0); // still held once
    lock.Leave();
    // Free now, so another thread gets it, and leaves it again so the lock ends free.
    std::thread([&] {
        othersGot = lock.TryEnter() ? 1 : 0;
        if (othersGot)
            lock.Leave();
    }).join();
    QCOMPARE(othersGot.load(), 1);
}

void TestEngine::lastEolPos_data()
{
    QTest::addColumn<QByteArray>("text");
    // Expected is the index of the LF of the last CR LF pair, or 0 when there is none: in
    // "a\r\nb\r\nc" that LF is at 5, in "x\r\r\n" at 3; "\nabc" also gives 0.
    QTest::addColumn<qsizetype>("expected");
    QTest::newRow("none") << QByteArray("abc") << qsizetype(0);
    QTest::newRow("empty") << QByteArray() << qsizetype(0);
    QTest::newRow("only crlf") << QByteArray("\r\n") << qsizetype(1);
    QTest::newRow("last wins") << QByteArray("a\r\nb\r\nc") << qsizetype(5);
    QTest::newRow("lone lf ignored") << QByteArray("a\r\nb\nc") << qsizetype(2);
    QTest::newRow("lone cr ignored") << QByteArray("a\r\nb\rc\r") << qsizetype(2);
    QTest::newRow("lf first") << QByteArray("\nabc") << qsizetype(0);
    QTest::newRow("cr cr lf") << QByteArray("x\r\r\n") << qsizetype(3);
}

void TestEngine::lastEolPos()
{
    QFETCH(QByteArray, text);
    QFETCH(qsizetype, expected);
    QCOMPARE(TXrReadStringsFromEndThread::LastEOLPos(text), expected);
}

// glibc's searches and the portable ones Windows builds use give the same, expected answers.
void TestEngine::memSearch_data()
{
    QTest::addColumn<QByteArray>("haystack");
    QTest::addColumn<char>("byte");
    QTest::addColumn<qsizetype>("lastByte"); // -1: not there
    QTest::addColumn<QByteArray>("needle");
    QTest::addColumn<qsizetype>("firstNeedle");
    // Each row gives the last index of the byte and the first index of the needle, -1 when absent;
    // an empty needle is found at 0, a needle longer than the haystack nowhere.
    QTest::newRow("empty") << QByteArray() << '\n' << qsizetype(-1) << QByteArray(" <- ") << qsizetype(-1);
    QTest::newRow("empty needle") << QByteArray("ab") << 'a' << qsizetype(0) << QByteArray() << qsizetype(0);
    QTest::newRow("at the ends") << QByteArray(" <- x\n") << '\n' << qsizetype(5) << QByteArray(" <- ")
                                 << qsizetype(0);
    QTest::newRow("last of several") << QByteArray("a\nb\nc") << '\n' << qsizetype(3) << QByteArray("b\nc")
                                     << qsizetype(2);
    QTest::newRow("partial match first") << QByteArray("a <-  <- b") << 'a' << qsizetype(0) << QByteArray(" <- b")
                                         << qsizetype(5);
    QTest::newRow("repeats before the match") << QByteArray("aaaab") << 'b' << qsizetype(4) << QByteArray("aab")
                                              << qsizetype(2);
    QTest::newRow("needle longer") << QByteArray(" <-") << '-' << qsizetype(2) << QByteArray(" <- ") << qsizetype(-1);
    // An explicit length keeps the NUL bytes.
    QTest::newRow("nul and high bytes") << QByteArray("\xff\0\xff\0x", 5) << '\xff' << qsizetype(2)
                                        << QByteArray("\0x", 2) << qsizetype(3);
    QTest::newRow("not there") << QByteArray("abc") << 'd' << qsizetype(-1) << QByteArray("abd") << qsizetype(-1);
}

void TestEngine::memSearch()
{
    QFETCH(QByteArray, haystack);
    QFETCH(char, byte);
    QFETCH(qsizetype, lastByte);
    QFETCH(QByteArray, needle);
    QFETCH(qsizetype, firstNeedle);
    const char *data = haystack.constData();
    const auto size = std::size_t(haystack.size());
    // Turns a null result into -1 and a hit into its offset from the haystack's start.
    auto offset = [&](const void *AHit) { return AHit ? static_cast<const char *>(AHit) - data : qsizetype(-1); };
    // Both variants of each search must give the same expected offset.
    QCOMPARE(offset(MemRChr(data, byte, size)), lastByte);
    QCOMPARE(offset(PortableMemRChr(data, byte, size)), lastByte);
    QCOMPARE(offset(MemMem(data, size, needle.constData(), std::size_t(needle.size()))), firstNeedle);
    QCOMPARE(offset(PortableMemMem(data, size, needle.constData(), std::size_t(needle.size()))), firstNeedle);
}

void TestEngine::codePageDecodesWindows1251()
{
    // Checked against fixed byte strings both ways; an undefined byte decodes to the code point
    // with the same number.
    const TXrCodePage &cp = TXrCodePage::Windows1251();
    QCOMPARE(cp.Decode(QByteArray("\xcf\xf0\xe8\xb8\xec \x85 \xb9")), QStringLiteral("Приём … №"));
    QCOMPARE(cp.Decode(QByteArray("\x98")), QString(QChar(0x98))); // undefined: same code
    QCOMPARE(cp.Encode(u"Передача"), QByteArray("\xcf\xe5\xf0\xe5\xe4\xe0\xf7\xe0"));
    QVERIFY(!cp.IsAnyNewline(0x85)); // "…" here, not NEXT LINE
    // Vertical tab counts as a newline.
    QVERIFY(cp.IsAnyNewline(0x0B));
    QVERIFY(cp.NewlinesAreAscii());
}

void TestEngine::tailReaderQueuesNewestFirst_data()
{
    QTest::addColumn<QByteArray>("content");
    // Boundary rows are built from the reader's own block size.
    const auto block = int(TXrReadStringsFromEndThread::BlockSize);
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("three lines with final break") << Crlf({"A", "B", "C"}, true);
    QTest::newRow("no final break") << Crlf({"A", "B"}, false);
    QTest::newRow("begins with crlf") << QByteArray("\r\nA\r\nB");
    QTest::newRow("lone cr and lf stay in lines") << QByteArray("a\rb\r\nc\nd\r\n\n\r");
    // 1 + (BlockSize - 2) + 2 bytes, one more than a block, so the leading "Z" lies alone in the
    // earlier block.
    QTest::newRow("one block and one byte") << (QByteArray("Z") + QByteArray(block - 2, 'x') + "\r\n");
    // A line of 120000 bytes between two short ones must come out whole.
    QTest::newRow("line of 120000 bytes") << (QByteArray("head\r\n") + QByteArray(120000, 'L') + "\r\ntail");
    // CR is the last byte of the earlier block, LF the first byte of the later one.
    QTest::newRow("crlf split across blocks")
        << (QByteArray(1000, 'p') + "\r\n" + QByteArray(block - 1, 'q') + "\r" + "\n" + QByteArray(block - 1, 'r'));
    // 700 + 2 bytes, then exactly one block: the CR LF ends where the last block begins.
    QTest::newRow("crlf ending exactly at a block start")
        << (QByteArray(700, 'p') + "\r\n" + QByteArray(block, 'q'));
}

void TestEngine::tailReaderQueuesNewestFirst()
{
    QFETCH(QByteArray, content);
    const QString path = Path(QStringLiteral("tail.log"));
    WriteFile(path, content);
    QList<Collector::WakeUp> wakeUps;
    const QList<QByteArray> lines = ReadAll(path, &wakeUps);
    // The lines must match the CR LF split of the file, newest first.
    QCOMPARE(lines, ExpectedNewestFirst(content));
    QVERIFY(!wakeUps.isEmpty());
    // The last wake-up reports the whole file read.
    QCOMPARE(wakeUps.last().WParam, content.size());
    QCOMPARE(wakeUps.last().LParam, content.size());
}

void TestEngine::tailReaderMatchesRandomFiles()
{
    // Random mixes of short and block-spanning lines, lone CRs and LFs, CR LF pairs at every
    // kind of block boundary.
    QRandomGenerator rng(20121010);
    const QString path = Path(QStringLiteral("random.log"));
    for (int round = 0; round < 25; ++round) {
        QByteArray content;
        const int target = int(rng.bounded(1, 400000));
        while (content.size() < target) {
            // 70% a run of one letter up to 199 bytes, 5% a line of 60000 to 129999 bytes, 10% a
            // lone CR, 7% a lone LF, 8% nothing; every piece is then followed by CR LF, so the
            // last group makes an empty line.
            const quint32 kind = rng.bounded(100);
            if (kind < 70)
                content += QByteArray(int(rng.bounded(200)), char('a' + rng.bounded(26)));
            else if (kind < 75)
                content += QByteArray(int(rng.bounded(60000, 130000)), 'W');
            else if (kind < 85)
                content += '\r';
            else if (kind < 92)
                content += '\n';
            content += "\r\n";
        }
        // Chopping 0 to 2 bytes lets the file end after a CR LF, after a lone CR or inside a line.
        content.chop(int(rng.bounded(3)));
        WriteFile(path, content);
        QCOMPARE(ReadAll(path), ExpectedNewestFirst(content));
    }
}

void TestEngine::tailReaderWakesEarlyAndReportsProgress()
{
    // Many short lines across several blocks: the window is woken before the end.
    QByteArray content;
    // At least 300000 bytes of short numbered lines.
    for (int i = 0; content.size() < 300000; ++i)
        content += "line " + QByteArray::number(i) + "\r\n";
    const QString path = Path(QStringLiteral("progress.log"));
    WriteFile(path, content);
    QList<Collector::WakeUp> wakeUps;
    const QList<QByteArray> lines = ReadAll(path, &wakeUps);
    // One line per CR LF plus the empty one after the final break.
    QCOMPARE(lines.size(), content.count("\r\n") + 1);
    QVERIFY2(wakeUps.size() >= 2, "expected an early wake-up before the final one");
    // The first wake-up comes before the end of the file.
    QVERIFY(wakeUps.first().WParam < content.size());
    for (qsizetype i = 0; i < wakeUps.size(); ++i) {
        // The tail reader sends only WM_STRINGS_READY; the file size stays fixed in LParam and
        // progress never goes back.
        QCOMPARE(wakeUps[i].Type, WM_STRINGS_READY);
        QCOMPARE(wakeUps[i].LParam, content.size());
        if (i)
            QVERIFY(wakeUps[i].WParam >= wakeUps[i - 1].WParam);
    }
    QCOMPARE(wakeUps.last().WParam, content.size());
}

void TestEngine::tailReaderMissingFileEndsSilently()
{
    QList<Collector::WakeUp> wakeUps;
    QVERIFY(ReadAll(Path(QStringLiteral("does-not-exist.log")), &wakeUps).isEmpty());
    QVERIFY(wakeUps.isEmpty());
}

void TestEngine::tailReaderStopsMidFile()
{
    QByteArray content;
    // 40 MiB of 152-byte lines, about 276000 of them.
    content.reserve(40 << 20);
    while (content.size() < (40 << 20))
        content += QByteArray(150, 'x') + "\r\n";
    const QString path = Path(QStringLiteral("big.log"));
    WriteFile(path, content);

    Collector collector;
    collector.Drain = false; // the window is busy: the reader fills its queue
    auto *reader = new TXrReadStringsFromEndThread;
    reader->SetFileName(path);
    reader->SetFormToWakeUp(&collector);
    // With nobody draining, a 1 MiB limit makes the reader hold partway through the file.
    reader->SetMaxQueuedBytes(1 << 20);
    collector.Channel = reader->Channel();
    reader->start();
    // The first wake-up shows the reader is running inside the file.
    QTRY_VERIFY_WITH_TIMEOUT(!collector.WakeUps.isEmpty(), 20000);
    reader->Terminate();
    QVERIFY(reader->wait(5000)); // a liveness bound; it stops at the next line or wait
    QVERIFY(reader->ErrorText().isEmpty());
    // Some lines are still queued, but far from all.
    const qsizetype queued = qsizetype(collector.Channel->QueuedCountHint());
    QVERIFY(queued > 0);
    QVERIFY(queued < content.count("\r\n"));
    delete reader;
}

void TestEngine::tailReaderEndsOnlyWhenDrained()
{
    const QString path = Path(QStringLiteral("small.log"));
    WriteFile(path, Crlf({"A", "B", "C"}, true));
    Collector collector;
    collector.Drain = false;
    auto *reader = new TXrReadStringsFromEndThread;
    reader->SetFileName(path);
    reader->SetFormToWakeUp(&collector);
    collector.Channel = reader->Channel();
    reader->start();
    // Exactly one wake-up arrives while nothing is taken.
    QTRY_COMPARE_WITH_TIMEOUT(collector.WakeUps.size(), 1, 10000);
    // 700 ms on, the reader must still be waiting for its lines to be taken.
    QTest::qWait(700);
    QVERIFY(!reader->isFinished()); // still waiting for the window to take its lines
    // Once drained, the thread must end.
    collector.DrainNow();
    QVERIFY(reader->wait(5000));
    // Newest first, with the empty line after the final CR LF.
    QCOMPARE(collector.Lines, (QList<QByteArray>{"", "C", "B", "A"}));
    delete reader;
}

void TestEngine::tailReaderReadsPastTwoGigabytes()
{
#ifdef Q_OS_WIN
    QSKIP("sparse files are set up with POSIX calls here");
#else
    // A sparse 3 GiB file: real lines at the start, past the 2 GiB mark and at the end,
    // holes in between cut into 64 MiB lines of zero bytes.
    const QString path = Path(QStringLiteral("sparse.log"));
    // 3 << 30 is computed in qint64; as int it would overflow.
    const qint64 size = qint64(3) << 30;
    {
        const QByteArray native = QFile::encodeName(path);
        const int fd = ::open(native.constData(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
        QVERIFY(fd >= 0);
        // ftruncate sets the size without writing data, so the file stays sparse where the
        // filesystem supports holes.
        QVERIFY(::ftruncate(fd, size) == 0);
        auto put = [&](qint64 at, const QByteArray &bytes) {
            QCOMPARE(::pwrite(fd, bytes.constData(), size_t(bytes.size()), off_t(at)), ssize_t(bytes.size()));
        };
        // A CR LF every 64 MiB from 64 MiB on, so the holes read as zero-byte lines no longer than
        // 64 MiB.
        for (qint64 at = qint64(64) << 20; at < size; at += qint64(64) << 20)
            put(at, "\r\n");
        put(0, "first line\r\n");
        // 2 GiB + 100 lies past the largest signed 32-bit offset.
        put((qint64(2) << 30) + 100, "\r\npast two gigabytes\r\n");
        // "\r\nlast line\r\n" is 13 bytes, so it ends exactly at the end of the file.
        put(size - 13, "\r\nlast line\r\n");
        ::close(fd);
    }
    Collector collector;
    collector.KeepEdge = 0; // keep only lines that are not empty
    auto *reader = new TXrReadStringsFromEndThread;
    reader->SetFileName(path);
    reader->SetFormToWakeUp(&collector);
    collector.Channel = reader->Channel();
    reader->start();
    // Up to 300 s for the whole 3 GiB; the wait spins the event loop, so wake-ups are drained
    // meanwhile.
    QTRY_VERIFY_WITH_TIMEOUT(reader->isFinished(), 300000);
    QCoreApplication::sendPostedEvents(&collector);
    QVERIFY2(reader->ErrorText().isEmpty(), qPrintable(reader->ErrorText()));
    delete reader;

    QList<QByteArray> texts;
    // Lines from holes start with a zero byte and are dropped, as are empty ones.
    for (const QByteArray &line : collector.Lines)
        if (!line.isEmpty() && line.front() != '\0')
            texts.append(line);
    QCOMPARE(texts, (QList<QByteArray>{"last line", "past two gigabytes", "first line"}));
    // Progress and size both reach 3 GiB, beyond the 32-bit range.
    QCOMPARE(collector.WakeUps.last().WParam, size);
    QCOMPARE(collector.WakeUps.last().LParam, size);
    // Removed at once rather than left in the shared folder.
    QFile::remove(path);
#endif
}

void TestEngine::tailReaderFlowControlNeverStalls_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("maxQueuedBytes");
    QTest::addColumn<int>("busyAfterDrainMs");

    // A line over the byte limit fills the queue with fewer lines than wake the consumer.
    QTest::newRow("huge line, then a short one") << (QByteArray(3 << 20, 'h') + "\r\nshort") << (1 << 20) << 0;
    // 3 MiB lines against a 1 MiB limit, with the huge line first or last.
    QTest::newRow("short line, then a huge one") << ("short\r\n" + QByteArray(3 << 20, 'h')) << (1 << 20) << 0;
    // A consumer busy after each drain (it prints what it took): the reader fills the queue
    // after the drain and before the consumer is ready for the next wake-up.
    QByteArray many;
    for (int i = 0; many.size() < (6 << 20); ++i)
        many += "record " + QByteArray::number(i) + QByteArray(100, '.') + "\r\n";
    // About 6 MiB of records near 110 bytes each, a 64 KiB limit and a consumer that sleeps 5 ms
    // after each drain.
    QTest::newRow("slow consumer") << many << (64 << 10) << 5;
}

void TestEngine::tailReaderFlowControlNeverStalls()
{
    QFETCH(QByteArray, content);
    QFETCH(int, maxQueuedBytes);
    QFETCH(int, busyAfterDrainMs);
    const QString path = Path(QStringLiteral("flow.log"));
    WriteFile(path, content);
    // ReadAll fails the test when the reader does not finish within 60 s, which is how a stall
    // shows.
    const QList<QByteArray> lines = ReadAll(path, nullptr, std::size_t(maxQueuedBytes), busyAfterDrainMs);
    QCOMPARE(lines.size(), content.count("\r\n") + 1);
    QVERIFY(lines == ExpectedNewestFirst(content));
}

void TestEngine::fileOpenRefusesWhatIsNotALog_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    // Each row names what to create and a word the refusal must contain, compared without regard
    // to case.
    QTest::newRow("FIFO") << u"fifo"_qs << u"pipe"_qs;
    QTest::newRow("folder") << u"folder"_qs << u"folder"_qs;
    QTest::newRow("device") << u"device"_qs << u"device"_qs;
    QTest::newRow("symlink loop") << u"loop"_qs << u"symbolic links"_qs;
}

void TestEngine::fileOpenRefusesWhatIsNotALog()
{
#ifdef Q_OS_WIN
    QSKIP("FIFOs, devices and link loops are set up with POSIX calls here");
#else
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QString path;
    if (kind == u"fifo") {
        path = Path(QStringLiteral("pipe.log"));
        // mkfifo fails on an existing path, so a pipe left in the shared folder is removed first.
        QFile::remove(path);
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == u"folder") {
        path = Path(QStringLiteral("folder.log"));
        QVERIFY(QDir().mkpath(path));
    } else if (kind == u"device") {
        // /dev/zero is a character device.
        path = QStringLiteral("/dev/zero");
    } else {
        path = Path(QStringLiteral("loop-a.log"));
        const QString other = Path(QStringLiteral("loop-b.log"));
        QFile::remove(path);
        QFile::remove(other);
        // QFile::link(target, link): path points to other and other to path, a loop.
        QVERIFY(QFile::link(other, path));
        QVERIFY(QFile::link(path, other));
    }
    // Refused at once (a FIFO without a writer would hold a blocking open forever), with a
    // reason a user understands.
    QString error;
    // CanReadOrMissing must refuse with a message, and Open must throw TXrFileError and leave the
    // file closed.
    QVERIFY(!TXrFile::CanReadOrMissing(path, &error));
    QVERIFY2(error.contains(reason, Qt::CaseInsensitive), qPrintable(error));
    TXrFile file;
    QVERIFY_THROWS_EXCEPTION(TXrFileError, file.Open(path));
    QVERIFY(!file.IsOpen());
#endif
}

void TestEngine::tailReaderOnFifoEndsAtOnce()
{
#ifdef Q_OS_WIN
    QSKIP("FIFOs are set up with POSIX calls here");
#else
    const QString path = Path(QStringLiteral("reader-pipe.log"));
    QFile::remove(path);
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    // No writer ever opens this FIFO.
    Running<TXrReadStringsFromEndThread> reading(path);
    reading.Start();
    // The thread must end within 5 s and report an error text.
    QVERIFY2(reading.Reader->wait(5000), "the reader hangs on a FIFO");
    QVERIFY(!reading.Reader->ErrorText().isEmpty());
    // A missing file or a link to nothing is not refused: the log may appear later.
    QVERIFY(TXrFile::CanReadOrMissing(Path(QStringLiteral("not-yet.log"))));
    const QString dangling = Path(QStringLiteral("dangling.log"));
    QFile::remove(dangling);
    // A link to a file that does not exist.
    QVERIFY(QFile::link(Path(QStringLiteral("nowhere.log")), dangling));
    QVERIFY(TXrFile::CanReadOrMissing(dangling));
#endif
}

void TestEngine::monitorQueuesBatchNewestFirstWithMarker()
{
    const QString path = Path(QStringLiteral("grow.log"));
    WriteFile(path, Crlf({"old 1", "old 2"}, true));
    Monitoring monitoring(path);
    Collector &collector = monitoring.Received;
    monitoring.Start();
    QTest::qWait(700); // the monitor has measured the file
    // Three lines appended after the monitor has measured the file.
    WriteFile(path, Crlf({"new 1", "new 2", "new 3"}, true), QIODevice::Append);
    QTRY_VERIFY_WITH_TIMEOUT(monitoring.BatchEnded(), 20000);
    // The new lines only, newest first, the empty line from the final CR LF leading and the marker
    // ending the batch.
    QCOMPARE(collector.Lines, (QList<QByteArray>{"", "new 3", "new 2", "new 1", BATCH_END_MARKER}));
    // The monitor wakes with WM_NEW_STRINGS_READY, unlike the tail reader.
    QCOMPARE(collector.WakeUps.first().Type, WM_NEW_STRINGS_READY);

    // A line without its CR LF yet becomes a record; its rest comes as another one.
    collector.Lines.clear();
    WriteFile(path, "half", QIODevice::Append);
    QTRY_VERIFY_WITH_TIMEOUT(monitoring.BatchEnded(), 20000);
    QCOMPARE(collector.Lines, (QList<QByteArray>{"half", BATCH_END_MARKER}));
    collector.Lines.clear();
    WriteFile(path, " and rest\r\n", QIODevice::Append);
    QTRY_VERIFY_WITH_TIMEOUT(monitoring.BatchEnded(), 20000);
    // The rest comes as a record of its own, not joined to "half".
    QCOMPARE(collector.Lines, (QList<QByteArray>{"", " and rest", BATCH_END_MARKER}));

}

void TestEngine::monitorPicksUpFileCreatedLater()
{
    const QString path = Path(QStringLiteral("later.log"));
    // No file yet; an old one from the shared folder is removed.
    QFile::remove(path);
    Monitoring monitoring(path);
    Collector &collector = monitoring.Received;
    monitoring.Start();
    // 600 ms with no file brings nothing.
    QTest::qWait(600);
    QVERIFY(collector.Lines.isEmpty());
    WriteFile(path, Crlf({"one", "two"}, true));
    QTRY_VERIFY_WITH_TIMEOUT(monitoring.BatchEnded(), 20000);
    // The whole new file counts as new.
    QCOMPARE(collector.Lines, (QList<QByteArray>{"", "two", "one", BATCH_END_MARKER}));
}

void TestEngine::monitorReadsShortenedFileFromStart_data()
{
    QTest::addColumn<QByteArray>("rewritten");
    QTest::addColumn<int>("settleMs"); // how long the cut file stays as it is before more is written
    QTest::addColumn<QByteArray>("appended");

    // 200 lines appended after the cut to zero.
    QByteArray twoHundred;
    for (int i = 1; i <= 200; ++i)
        twoHundred += "appended " + QByteArray::number(i) + "\r\n";
    QTest::newRow("cut to zero, then written") << QByteArray() << 1500 << twoHundred;
    QTest::newRow("cut to a shorter text") << QByteArray("short\r\n") << 1500 << QByteArray();
    // Cut and at once written longer than before, between two polls: the size alone says
    // "grown", the bytes before the old length tell otherwise.
    QTest::newRow("cut and at once written longer")
        << QByteArray("0123456789 the new first line is longer\r\n") << 0 << QByteArray("second\r\n");
}

void TestEngine::monitorReadsShortenedFileFromStart()
{
    QFETCH(QByteArray, rewritten);
    QFETCH(int, settleMs);
    QFETCH(QByteArray, appended);
    const QString path = Path(QStringLiteral("cut.log"));
    const QByteArray original = Crlf({"0123456789", "abcdefghij"}, true); // 24 bytes
    WriteFile(path, original);
    Monitoring monitoring(path);
    Collector &collector = monitoring.Received;
    monitoring.Start();
    QTest::qWait(700); // the monitor has measured the file
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.resize(0)); // cut in place, as `: > LOG` does
        QCOMPARE(file.write(rewritten), rewritten.size());
    }
    // With 0 the appended lines follow the cut at once.
    QTest::qWait(settleMs);
    if (!appended.isEmpty())
        WriteFile(path, appended, QIODevice::Append);
    const QByteArray content = rewritten + appended;

    // Every line of the file as it is now arrives, newest first, and nothing of the old file.
    QList<QByteArray> received;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            received.clear();
            for (const QByteArray &line : collector.Lines)
                if (!line.isEmpty() && line != BATCH_END_MARKER)
                    received.prepend(line);
            // Done once there are as many lines as the new content has CR LF pairs.
            return received.size() >= content.count("\r\n");
        }(),
        20000);
    QTest::qWait(1500); // nothing more comes
    received.clear();
    for (const QByteArray &line : collector.Lines)
        if (!line.isEmpty() && line != BATCH_END_MARKER)
            received.prepend(line);
    QList<QByteArray> expected = ExpectedNewestFirst(content);
    // Empty lines are dropped here as in received.
    expected.removeAll(QByteArray());
    std::reverse(expected.begin(), expected.end());
    QCOMPARE(received, expected);
    // The last thing taken is a marker, so the final batch is complete.
    QCOMPARE(collector.Lines.last(), QByteArray(BATCH_END_MARKER));
}

void TestEngine::monitorReadsRenamedFileToItsEnd()
{
#ifdef Q_OS_WIN
    QSKIP("the monitor's open file shares reading and writing only: Windows lets nobody rename or delete it");
#endif
    // Rotation by rename: lines appended just before the log is renamed away and a new empty
    // log takes its name are read from the old file before the new one is followed.
    const QString path = Path(QStringLiteral("rotated.log"));
    WriteFile(path, Crlf({"before"}, true));
    Monitoring monitoring(path);
    Collector &collector = monitoring.Received;
    monitoring.Start();
    QTest::qWait(700);
    QByteArray twenty;
    for (int i = 1; i <= 20; ++i)
        twenty += "old " + QByteArray::number(i) + "\r\n";
    WriteFile(path, twenty, QIODevice::Append);
    // A rotated file from an earlier run would make the rename fail.
    QFile::remove(path + QStringLiteral(".1"));
    QVERIFY(QFile::rename(path, path + QStringLiteral(".1")));
    // A new empty log takes the old name.
    WriteFile(path, QByteArray());
    // 1500 ms lets the monitor notice the swap before new lines arrive.
    QTest::qWait(1500);
    WriteFile(path, Crlf({"new 1", "new 2", "new 3", "new 4", "new 5"}, true), QIODevice::Append);
    // Two batches: the old file's last lines, then the new file's.
    QTRY_COMPARE_WITH_TIMEOUT(collector.Lines.count(BATCH_END_MARKER), 2, 20000);
    QList<QByteArray> expected = ExpectedNewestFirst(twenty);
    expected.append(BATCH_END_MARKER);
    expected += ExpectedNewestFirst(Crlf({"new 1", "new 2", "new 3", "new 4", "new 5"}, true));
    expected.append(BATCH_END_MARKER);
    QCOMPARE(collector.Lines, expected);
}

void TestEngine::monitorFollowsWriterThatNeverPauses()
{
    // A writer that never leaves the size alone for the stability wait, and writes each line
    // in two pieces: lines still arrive while it writes, and none is cut in two.
    const QString path = Path(QStringLiteral("steady.log"));
    WriteFile(path, "start\r\n");
    Monitoring monitoring(path);
    Collector &collector = monitoring.Received;
    monitoring.Start();
    QTest::qWait(700);
    std::atomic<bool> writing{true};
    // written holds the number of the last line completed with its CR LF.
    std::atomic<int> written{0};
    std::thread writer([&] {
        QFile file(path);
        if (!file.open(QIODevice::Append))
            return;
        for (int i = 1; writing; ++i) {
            // Each line goes out in two writes 40 ms apart, with 60 ms before the next line, so
            // the size keeps changing.
            file.write("line " + QByteArray::number(i) + " with some text");
            file.flush();
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
            file.write("\r\n");
            file.flush();
            written = i;
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
        }
    });
    // Some line must arrive within 6 s while the writer is still running.
    const bool arrivedWhileWriting = QTest::qWaitFor([&] { return monitoring.BatchEnded(); }, 6000);
    // The writer is joined before asserting: QVERIFY2 returns on failure, and destroying a
    // joinable std::thread calls std::terminate.
    writing = false;
    writer.join();
    QVERIFY2(arrivedWhileWriting, "no line arrived while the writer kept writing");
    // Waits until the last completed line has arrived.
    QTRY_VERIFY_WITH_TIMEOUT(collector.Lines.contains("line " + QByteArray::number(written) + " with some text"), 20000);
    QSet<QByteArray> seen;
    for (const QByteArray &line : collector.Lines) {
        if (line.isEmpty() || line == BATCH_END_MARKER)
            continue;
        // Only whole lines, each seen once.
        QVERIFY2(line.startsWith("line ") && line.endsWith(" with some text"), line.constData());
        QVERIFY2(!seen.contains(line), line.constData());
        seen.insert(line);
    }
    // Every completed line arrived exactly once.
    QCOMPARE(seen.size(), written.load());
}

void TestEngine::monitorSeesReplacedFile()
{
#ifdef Q_OS_WIN
    QSKIP("the monitor's open file shares reading and writing only: Windows lets nobody rename or delete it");
#endif
    // A log deleted and written anew under the same name: all of the new file is new.
    const QString path = Path(QStringLiteral("replaced.log"));
    WriteFile(path, Crlf({"a long first line of the old file", "and another"}, true));
    Monitoring monitoring(path);
    Collector &collector = monitoring.Received;
    monitoring.Start();
    QTest::qWait(700);
    // The log is deleted while the monitor has it measured.
    QVERIFY(QFile::remove(path));
    // 1200 ms lets the monitor notice the file is gone.
    QTest::qWait(1200);
    WriteFile(path, Crlf({"n1", "n2"}, true));
    QTRY_VERIFY_WITH_TIMEOUT(monitoring.BatchEnded(), 20000);
    // Only the new file's lines arrive.
    QCOMPARE(collector.Lines, (QList<QByteArray>{"", "n2", "n1", BATCH_END_MARKER}));
}

void TestEngine::monitorStopsWhileWriterKeepsWriting()
{
    const QString path = Path(QStringLiteral("busy.log"));
    WriteFile(path, "start\r\n");
    std::atomic<bool> writing{true};
    // Appends a line every 100 ms until told to stop.
    std::thread writer([&] {
        QFile file(path);
        if (!file.open(QIODevice::Append))
            return;
        while (writing) {
            file.write("more\r\n");
            file.flush();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    Monitoring monitoring(path);
    monitoring.Start();
    QTest::qWait(1500); // the monitor sits in its stability wait: the size never settles
    // Terminate must end the thread within 3 s although the size never settles.
    monitoring.Reader->Terminate();
    const bool stopped = monitoring.Reader->wait(3000);
    // The writer is stopped and joined before asserting, for the same std::thread reason as above.
    writing = false;
    writer.join();
    QVERIFY2(stopped, "the monitor did not stop while the writer kept writing");
}

void TestEngine::readerAndMonitorShareOneSize()
{
    // Lines written while the two threads start are read once: by the monitor.
    const QString path = Path(QStringLiteral("handover.log"));
    WriteFile(path, Crlf({"before 1", "before 2"}, true));
    // Measured after the first two lines and before "during" is appended.
    const qint64 knownSize = QFileInfo(path).size();
    WriteFile(path, Crlf({"during"}, true), QIODevice::Append);

    // Both threads get the same size: the tail reader reads what lies before it, the monitor what
    // comes after.
    Running<TXrReadStringsFromEndThread> reading(path, knownSize);
    Monitoring monitoring(path, knownSize);
    reading.Start();
    monitoring.Start();
    QTRY_VERIFY_WITH_TIMEOUT(reading.Reader->isFinished(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(monitoring.BatchEnded(), 20000);
    // The lines before the known size, read once, by the tail reader.
    QCOMPARE(reading.Received.Lines, (QList<QByteArray>{"", "before 2", "before 1"}));
    // The line written after it, read once, by the monitor.
    QCOMPARE(monitoring.Received.Lines, (QList<QByteArray>{"", "during", BATCH_END_MARKER}));
}

// Runs with a QCoreApplication; its event loop still delivers the posted wake-ups to the
// collectors.
QTEST_GUILESS_MAIN(TestEngine)
#include "tst_engine.moc"
