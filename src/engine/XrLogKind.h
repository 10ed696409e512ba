#pragma once

#include <QString>

// A replication log is recognised by its path (folder names included), case-sensitively.
inline bool IsReplLog(const QString &APath)
{
    return APath.contains(u"_Передача_данных_на_") || APath.contains(u"_Приём_данных_от_");
}
