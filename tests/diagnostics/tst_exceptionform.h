/*
 * Declares the Qt Test slots for the error report suite. QTest::qExec runs private slots in
 * declaration order, fills rows for a slot from its _data companion, and calls cleanup after every
 * test function.
 */
#pragma once

#include <QObject>

class TestExceptionForm : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void processorLine_data();
    void processorLine();
    void systemMemoryDisplayLines();
    void moduleListLines();
    void uiErrorShowsReport_data();
    void uiErrorShowsReport();
    void reportBlocks();
    void activeControls();
    void nestedErrorGoesToMessageBox();
    void otherObjectsGoToMessageBox();
    void detailsToggle();
    void ctrlCCopiesReport_data();
    void ctrlCCopiesReport();
    void messageScrollBar_data();
    void messageScrollBar();
    void errorIcon();
    void sendByMail();
    void failedMailHandOff();
    void memoryMapErrorReachesReport();
    void readerThreadError_data();
    void readerThreadError();
    void libraryThrowsAreRecorded();
    void terminateShowsReport();
};
