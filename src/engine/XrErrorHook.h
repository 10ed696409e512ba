#pragma once

#include <QObject>

#include <utility>

// Where the libraries without a window send an error raised by work they do for the event loop
// (a posted event's handling, a callback): it must never unwind through the framework. The
// program's error report installs its handler at start (InstallExceptionHooks); without one,
// a critical message names the error and the event loop goes on.
using TXrErrorHandler = void (*)(QObject *ASender);
// Replaces the handler (nullptr: the critical message); returns the one before.
TXrErrorHandler SetErrorHandler(TXrErrorHandler AHandler);
// Hands the error being handled to the handler; call inside a catch handler.
void HandleError(QObject *ASender);

// Runs AAction; an error it raises goes to HandleError(ASender) instead of leaving.
template<typename Action>
void RunHandlingErrors(QObject *ASender, Action &&AAction)
{
    try {
        std::forward<Action>(AAction)();
    } catch (...) {
        HandleError(ASender);
    }
}
