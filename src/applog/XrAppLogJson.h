#pragma once

#include <QByteArray>
#include <QtGlobal>

class TXrAppLogStore;

// One record as a JSON array of its 18 column values: the bookmark as a boolean, then each
// column's text, or null where the column has no value.
QByteArray AppLogRecordToJson(const TXrAppLogStore &AStore, qsizetype AIndex);
