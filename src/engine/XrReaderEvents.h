#pragma once

#include <QEvent>

#include <cstdint>
#include <memory>

#include "XrEventTypes.h"
#include "XrHandOver.h"

// Closes each batch of appended lines in the growth monitor's queue.
inline constexpr char BATCH_END_MARKER[] = "{E61D468D-4D4B-4420-BFF5-0F76AFC120D0}";

class TXrWakeUpFlag;

// A reader thread's wake-up, posted with XrPostEvent(): the receiver calls XrTakeOver() on it
// before reading its parameters.
class TXrStringsReadyEvent final : public QEvent
{
public:
    TXrStringsReadyEvent(QEvent::Type AType, std::int64_t AWParam, std::int64_t ALParam,
                         std::shared_ptr<TXrWakeUpFlag> AFlag = {})
        : QEvent(AType), WParam(AWParam), LParam(ALParam), FFlag(std::move(AFlag))
    {
    }
    ~TXrStringsReadyEvent() override;

    const std::int64_t WParam;
    const std::int64_t LParam;

private:
    std::shared_ptr<TXrWakeUpFlag> FFlag;
};
