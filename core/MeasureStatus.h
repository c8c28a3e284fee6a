// Texts of the Measure page's status line and the start/stop messages.
#pragma once

#include <cstdint>
#include <string>

namespace qtx {

constexpr const char *NORMAL_MODE_NAME = "Normal mode";
constexpr const char *INTERRUPT_MODE_NAME = "Interrupt mode";

constexpr const char *STATUS_NO_SETUP = "Failure: Measurement could not start - no Setup data!";
constexpr const char *STATUS_STILL_RUNNING =
    "Failure: Measurement is still running could not start another!";
constexpr const char *STATUS_AVERAGE_ABOVE_NUMBER =
    "Failure: Number of Measurements have to be bigger or equal Average!";
constexpr const char *STATUS_NO_AGREEMENT = "Failure: Measurement stopped - readings did not agree";
constexpr const char *STATUS_RESET = "Status: Reset performed";

// Message boxes of the interrupt start, caption "Message".
constexpr const char *MESSAGE_CAPTION = "Message";
constexpr const char *LIMIT_ORDER_X = "Channel X: Lower Limit is bigger than Upper Limit!";
constexpr const char *LIMIT_ORDER_Y = "Channel Y: Lower Limit is bigger than Upper Limit!";

// "Status: Measurement started (Setup data loaded / <mode>) Measure No. " for a normal series
// (ending in that blank), "... / <mode>)" for interrupt mode.
std::string StartStatusText(bool interruptMode);

// The first rule that applies: interrupt box checked; count below target; otherwise the count.
std::string StopStatusText(bool interruptBoxChecked, int32_t measureCount, int32_t measureTarget);

} // namespace qtx
