#pragma once

#include <QEvent>

#include <cstdint>
#include <memory>

// Wake-ups that reader threads post to the window. Posted events keep their order.
inline const QEvent::Type WM_STRINGS_READY = QEvent::Type(QEvent::User + 1);
inline const QEvent::Type WM_NEW_STRINGS_READY = QEvent::Type(QEvent::User + 2);
inline const QEvent::Type WM_REPL_STRINGS_READY = QEvent::Type(QEvent::User + 3);

// Closes each batch of appended lines in the growth monitor's queue.
inline constexpr char BATCH_END_MARKER[] = "{E61D468D-4D4B-4420-BFF5-0F76AFC120D0}";

class TXrWakeUpFlag;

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
