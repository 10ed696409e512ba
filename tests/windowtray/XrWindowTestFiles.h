#pragma once

// Small helpers of the window tests: log files written as the runtime writes them, and
// waiting for the window's loads.

#include "DeRavIzirudMainFm.h"
#include "XrAppLogColumns.h"
#include "XrAppLogModel.h"

#include <QComboBox>
#include <QFile>
#include <QProgressBar>
#include <QStringList>
#include <QtTest>

namespace XrWindowTest {
constexpr int Patience = 20000; // ms: a liveness bound, not a speed requirement

// Writes (or appends) ALines, each ended by CR LF.
inline bool WriteLines(const QString &APath, const QStringList &ALines, bool AAppend = false)
{
    QFile file(APath);
    if (!file.open(AAppend ? QIODevice::Append : QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray bytes;
    for (const QString &line : ALines)
        bytes += line.toUtf8() + "\r\n";
    return file.write(bytes) == bytes.size();
}

// A line of the 14 tab-separated fields with the given exception, message and information.
inline QString LogLine(const QString &AMessage, const QString &AException = {}, const QString &AInfo = {})
{
    return QStringList{QStringLiteral("10.10.2012"), QStringLiteral("08:00:27.418"), QStringLiteral("Main(5100)"),
                       QStringLiteral("D1"), QStringLiteral("user"), AInfo, AException, AMessage,
                       QStringLiteral("xr.exe"), QStringLiteral("7.10"), QString(), QStringLiteral("c#k"),
                       QStringLiteral("DOM\\user"), QStringLiteral("False")}
        .join(QLatin1Char('\t'));
}

inline void Open(TDeRavIzirudMainForm &AForm, const QString &APath)
{
    AForm.FileNameEdit->setEditText(APath);
    AForm.LoadFile();
}

// The original lines of the application grid, in row order.
inline QStringList Records(const TDeRavIzirudMainForm &AForm)
{
    QStringList result;
    for (int row = 0; row < AForm.AppLogModel()->rowCount(); ++row)
        result << AForm.AppLogModel()->index(row, OriginalRecordColumn).data().toString();
    return result;
}

inline bool LoadFinished(const TDeRavIzirudMainForm &AForm)
{
    return AForm.LogParser() == nullptr && !AForm.ProgressBar->isVisible();
}
} // namespace XrWindowTest
