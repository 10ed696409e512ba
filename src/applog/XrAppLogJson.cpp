/*
 * Writes one record as a JSON array: the bookmark as a boolean, then each column's text or null,
 * 18 values in all.
 */
#include "XrAppLogJson.h"

#include "XrAppLogStore.h"
#include "XrJson.h"

QByteArray AppLogRecordToJson(const TXrAppLogStore &AStore, qsizetype AIndex)
{
    QByteArray out;
    out.reserve(AStore.Line(AIndex).size() * 3 + 64);
    out.append('[');
    out.append(AStore.Bookmarked(AIndex) ? "true" : "false");
    for (int column = OriginalRecordColumn; column < AppLogColumnCount; ++column) {
        out.append(',');
        const QString text = AStore.Text(AIndex, column);
        // A null text means no value and becomes null; an empty but non-null text becomes an empty
        // string.
        if (text.isNull())
            out.append("null");
        else
            AppendJsonString(out, text);
    }
    out.append(']');
    return out;
}
