#pragma once

#include "XrLogFolders.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

// Lists this computer's logs in the four log folders. The local folders (2 and 3) are
// listed at once; each share (0 and 1) is listed on a thread of its own, because listing a
// share that cannot be reached can wait in the system for a long time. What a share yields
// within the time limit arrives with FolderExplored; a share that answers later is forgotten,
// and so is one that answers after this object is gone. Finished follows the last share (or
// the time limit).
class TXrLogDiscovery final : public QObject
{
    Q_OBJECT
public:
    using TExplorer = std::function<QList<TXrLogEntry>(const QString &AFolder, int AFolderIndex,
                                                       const QString &AComputerName)>;
    static constexpr int DefaultTimeLimitMs = 5000;

    explicit TXrLogDiscovery(QObject *AParent = nullptr, TExplorer AExplorer = ExploreLogFolder,
                             int ATimeLimitMs = DefaultTimeLimitMs);
    ~TXrLogDiscovery() override;

    // Returns the entries of the local folders and starts listing the shares. Once only.
    QList<TXrLogEntry> Start(const TXrLogFolders &AFolders, const QString &AComputerName);
    bool IsFinished() const { return FPending == 0; }
    // Listing threads still running in this process, forgotten ones included.
    static int RunningThreads();

    static constexpr int ShareCount = 2;

signals:
    void FolderExplored(int AFolderIndex, const QList<TXrLogEntry> &AEntries);
    void Finished();

private:
    struct TJob;
    void Arrived(int AFolderIndex, const QList<TXrLogEntry> &AEntries);
    void TimeLimitReached();
    void ForgetJobs();

    TExplorer FExplorer;
    int FTimeLimitMs;
    int FPending = 0;
    QTimer FTimeLimit;
    std::vector<std::shared_ptr<TJob>> FJobs;
};
