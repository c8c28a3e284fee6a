#include "NumberParse.h"

#include <cstdlib>
#include <limits>

#include "TextFormat.h"

namespace qtx {

int32_t ParseIntText(const std::string &text)
{
    const long value = strtol_l(text.c_str(), nullptr, 0, CLocale());
    // long is 64 bits here; the fields hold 32-bit values and saturate like a 32-bit strtol.
    if (value > std::numeric_limits<int32_t>::max()) {
        return std::numeric_limits<int32_t>::max();
    }
    if (value < std::numeric_limits<int32_t>::min()) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(value);
}

double ParseDoubleText(const std::string &text)
{
    return strtod_l(text.c_str(), nullptr, CLocale());
}

bool IntInRange(int32_t value, int minimum, int maximum)
{
    return value >= minimum && value <= maximum;
}

bool DoubleInRange(double value, double minimum, double maximum)
{
    // Written so that NaN fails both tests and is refused.
    return value >= minimum && value <= maximum;
}

std::string IntRangeViolation(const std::string &name, int minimum, int maximum)
{
    return FormatText("Violation: %s must be between %i and %i!", name.c_str(), minimum, maximum);
}

std::string DoubleRangeViolation(const std::string &name, double minimum, double maximum,
                                 const std::string &unit)
{
    return FormatText("Violation: %s must be between %.3f and %.3f %s!", name.c_str(), minimum,
                      maximum, unit.c_str());
}

} // namespace qtx
