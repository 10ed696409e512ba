#pragma once

#include <QString>

#include <stdexcept>

// A failure while writing a workbook; what() and Message() say what went wrong.
class TXrExportError : public std::runtime_error
{
public:
    explicit TXrExportError(const QString &AMessage) : std::runtime_error(AMessage.toStdString()), FMessage(AMessage) {}
    const QString &Message() const { return FMessage; }

private:
    QString FMessage;
};
