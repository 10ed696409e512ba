#pragma once

#include <QEvent>

// Every event type the program posts, in one place so that no two share a number.

// Wake-ups that reader threads post to their consumer. Posted events keep their order.
inline const QEvent::Type WM_STRINGS_READY = QEvent::Type(QEvent::User + 1);
inline const QEvent::Type WM_NEW_STRINGS_READY = QEvent::Type(QEvent::User + 2);
inline const QEvent::Type WM_REPL_STRINGS_READY = QEvent::Type(QEvent::User + 3);
// A record-building worker has finished a block of records.
inline const QEvent::Type WM_RECORDS_BUILT = QEvent::Type(QEvent::User + 4);

// A loader goes on with a drain that yielded to the event loop.
inline const QEvent::Type ContinueDrainEvent = QEvent::Type(QEvent::User + 50);
inline const QEvent::Type ContinueReplDrainEvent = QEvent::Type(QEvent::User + 51);

// A grid model's worker has finished arranging the rows, or collecting a column's values.
inline const QEvent::Type GridJobDoneEvent = QEvent::Type(QEvent::User + 60);
inline const QEvent::Type GridDistinctDoneEvent = QEvent::Type(QEvent::User + 61);
// A find's worker has searched the rows of a view.
inline const QEvent::Type FindJobDoneEvent = QEvent::Type(QEvent::User + 62);

// The error report builds its details once it is shown.
inline const QEvent::Type UM_CREATEDETAILS = QEvent::Type(QEvent::User + 256);
