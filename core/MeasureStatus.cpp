/*
 * Builds the status line texts for the start and stop of a measurement from the mode and the
 * counts.
 */
#include "MeasureStatus.h"

#include "TextFormat.h"

namespace qtx {

std::string StartStatusText(bool interruptMode)
{
    const std::string head = "Status: Measurement started (Setup data loaded / ";
    if (interruptMode) {
        return head + INTERRUPT_MODE_NAME + ")";
    }
    return head + NORMAL_MODE_NAME + ") Measure No. ";
}

std::string StopStatusText(bool interruptBoxChecked, int32_t measureCount, int32_t measureTarget)
{
    if (interruptBoxChecked) {
        return "Status: Measurement stopped in interrupt mode!";
    }
    // With a target of 10, stopping at 5 gives the plain text and stopping at 10 adds "Count: 10".
    if (measureCount < measureTarget) {
        return "Status: Measurement stopped";
    }
    return FormatText("Status: Measurement stopped with Count: %i", measureCount);
}

} // namespace qtx
