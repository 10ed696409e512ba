/*
 * Declares the Qt Test slots for the memory map: a cleanup run after each test, then caption,
 * visualizer, parsing, rejection and window tests, the data-driven ones each paired with a _data
 * slot.
 */
#pragma once

#include <QObject>

class TestMemoryMap : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void captionsAndColours();
    void getVisualizer_data();
    void getVisualizer();
    void parse_data();
    void parse();
    void realReport();
    void rejected_data();
    void rejected();
    void window();
    void windowsAreIndependent();
    void ownedWindowsGoWithTheirOwner();
};
