// The field readers against libc on arbitrary text: ParseIntText is strtol base 0 clamped to
// 32 bits, ParseDoubleText is strtod in the "C" locale (the process never leaves it here).
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "FuzzCheck.h"
#include "NumberParse.h"

namespace {

int32_t ReferenceInt(const char *text)
{
    const long value = std::strtol(text, nullptr, 0);
    if (value > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

bool SameDouble(double a, double b)
{
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    // Bit for bit: 0.0 and -0.0 must not be confused.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The text controls hand over everything up to the first NUL.
    const std::string text(reinterpret_cast<const char *>(data), size);
    FUZZ_CHECK(qtx::ParseIntText(text) == ReferenceInt(text.c_str()));
    FUZZ_CHECK(SameDouble(qtx::ParseDoubleText(text), std::strtod(text.c_str(), nullptr)));
    return 0;
}
