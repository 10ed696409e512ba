#pragma once

#include <QString>

// deravizirud-cli export FILE OUT.xlsx: loads FILE as the viewer does and writes the
// workbook of the viewer's export (with the pivot table for a replication log).
// Returns the exit status: 0 written, 1 error (message on stderr).
int RunExport(const QString &ALogPath, const QString &AWorkbookPath);
