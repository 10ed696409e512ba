#pragma once

#include <QByteArray>
#include <QStringView>

// Appends AText to AOut as a JSON string literal (UTF-8, quotes, escapes).
void AppendJsonString(QByteArray &AOut, QStringView AText);
