#pragma once

#include "XrTimeline.h"

#include <memory>

class TXrAppLogStore;
class TXrAppLogSnapshot;

// The timeline's view of application log records: the date and time columns, and whether the
// exception column has text. Read from the stored bytes (dates and times are digits in every
// code page), nothing decoded, nothing allocated per record.
std::shared_ptr<const TXrTimelineRecords> AppLogTimelineRecords(std::shared_ptr<const TXrAppLogSnapshot> ASnapshot);
// The live store, on its own thread; the store must outlive the result.
std::unique_ptr<const TXrTimelineRecords> AppLogTimelineRecords(const TXrAppLogStore &AStore);
