/*
 * Chooses channel X's limit range by whether channel Y is active, and passes a check's own bounds
 * to both the range test and the violation text, so the two cannot disagree.
 */
#include "ValueChecks.h"

#include "NumberParse.h"

namespace qtx {

DoubleCheck LowLimitXCheck(bool channelYActive)
{
    return channelYActive ? DoubleCheck{"X Low Limits", -4.0, 4.0, "pF"}
                          : DoubleCheck{"X Low Limits", -2.0, 2.0, "pF"};
}

DoubleCheck HighLimitXCheck(bool channelYActive)
{
    // Same bounds as the low limit. Nothing here compares the low limit with the high one.
    return channelYActive ? DoubleCheck{"X High Limits", -4.0, 4.0, "pF"}
                          : DoubleCheck{"X High Limits", -2.0, 2.0, "pF"};
}

bool Passes(const IntCheck &check, int32_t value)
{
    return IntInRange(value, check.minimum, check.maximum);
}

bool Passes(const DoubleCheck &check, double value)
{
    return DoubleInRange(value, check.minimum, check.maximum);
}

std::string ViolationText(const IntCheck &check)
{
    return IntRangeViolation(check.name, check.minimum, check.maximum);
}

std::string ViolationText(const DoubleCheck &check)
{
    return DoubleRangeViolation(check.name, check.minimum, check.maximum, check.unit);
}

} // namespace qtx
