#pragma once

#include <QString>

#include <stdexcept>

// An operating-system failure of a user action. Its text is "System Error.  Code: N." (two
// blanks after the first full stop), a line break and the system's message for the code.
class TXrOSError : public std::runtime_error
{
public:
    explicit TXrOSError(int ACode);

    int Code() const { return FCode; }
    QString Text() const { return QString::fromUtf8(what()); }

    // The system's own text for ACode (errno here, GetLastError() on Windows).
    static QString SystemErrorMessage(int ACode);
    static QString FormatText(int ACode);

private:
    int FCode;
};

// Deletes the file APath; throws TXrOSError with the system's code when that fails.
void XrDeleteFile(const QString &APath);
