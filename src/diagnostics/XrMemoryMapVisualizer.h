#pragma once

#include "DeRavIzirudInterfaces.h"

#include <QPointer>
#include <QWidget>

#include <stdexcept>
#include <string>

// A text that should hold an integer does not: "'%s' is not a valid integer value".
class EConvertError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// An integer of the memory report that is no chunk status or no chunk number.
class ERangeError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Reads a memory report (the information text of an "EMemoryReport" record): characters 1 to
// 65536 are one status digit per chunk, the rest is the module list, entries separated by ";",
// each the module's name, a colon and its chunk numbers separated by ",". The name ends at the
// entry's last colon, so it may hold colons itself. Chunks the text does not reach stay Free;
// a chunk listed in several entries gets the name of the last one.
// Throws EConvertError for a status or chunk number that is not an integer, ERangeError for a
// digit 7 to 9 or a chunk number outside 0 to 65535; nothing is changed then.
void ParseMemoryReport(const QString &AText, TMemoryMapEx &AMemoryMap, TModules &AModules);

// Shows a memory report as a map window; every call opens a further window.
class TXrMemoryMapVisualizer final : public IVisualizer
{
public:
    // The windows opened belong to AOwner (see TMemoryMapForm), when it is given and still there.
    explicit TXrMemoryMapVisualizer(QWidget *AOwner = nullptr) : FOwner(AOwner) {}

    // Parses AText and opens a TMemoryMapForm with copies of the map and the module table.
    // A malformed text throws (see ParseMemoryReport) and opens nothing.
    void Show(const QString &AText) override;

private:
    QPointer<QWidget> FOwner;
};
