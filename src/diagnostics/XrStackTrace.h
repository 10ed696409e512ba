#pragma once

#include <QDateTime>
#include <QStringList>

#include <cstdint>
#include <vector>

// Return addresses of a thread's stack, innermost first, and when they were taken.
struct TXrStackTrace {
    std::vector<std::uintptr_t> Frames;
    QDateTime Taken;
    bool IsEmpty() const { return Frames.empty(); }
};

// The calling thread's stack, starting with the caller of this function.
TXrStackTrace CaptureStackTrace();

// While recording is on, every C++ throw (of this program and of the libraries it loads) notes
// the throwing thread's stack; LastThrowStackTrace then gives the one of the calling thread's
// latest throw, which is the error being handled inside a catch handler. A rethrow keeps it.
void SetThrowStackRecording(bool AOn);
bool ThrowStackRecording();
TXrStackTrace LastThrowStackTrace();

// One line per frame: the module, the routine and, where debugging information knows it, the
// source line and its distance from the routine's first line, such as
//   [deravizirud] TFoo::Bar(int) (Line 42, "XrFoo.cpp" + 7)
// No addresses: they differ from run to run.
QStringList StackTraceLines(const TXrStackTrace &AStack);

// A type or routine name as the source spells it ("std::runtime_error" for "St13runtime_error").
QString DemangleName(const char *AName);

// The operating system's ID of the calling thread.
quint64 CurrentThreadId();
