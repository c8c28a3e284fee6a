/*
 * Formats numbers through FormatText, which hands its arguments to the C-locale formatter in Os,
 * and makes arbitrary bytes showable as UTF-8.
 */
#include "TextFormat.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "Os.h"

namespace qtx {

std::string FormatText(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = os::FormatInCLocale(format, args);
    va_end(args);
    return text;
}

std::string FormatRegister16(uint16_t value) { return FormatText("%#.4x", value); }

std::string FormatRaw(uint16_t value) { return FormatText("0x%04x", value); }

std::string FormatPf(double value) { return FormatText("%.3f", value); }

std::string FormatMeasureNumber(int32_t value) { return FormatText("%04d", value); }

std::string FormatDuration(int64_t ms)
{
    // Part seconds are cut off and hours do not wrap at 24: 3725999 ms is 3725 s, shown as
    // 01:02:05.
    const int64_t s = ms > 0 ? ms / 1000 : 0;
    return FormatText("%02lld:%02lld:%02lld", static_cast<long long>(s / 3600), static_cast<long long>(s / 60 % 60),
                      static_cast<long long>(s % 60));
}

std::string ShowableUtf8(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        const auto byte = [&bytes](size_t at) { return static_cast<unsigned char>(bytes[at]); };
        const unsigned char lead = byte(i);
        // The length of the sequence and the range of its second byte (no overlong forms, no
        // surrogates, nothing past U+10FFFF).
        size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead < 0x80)
            length = 1;
        else if (lead >= 0xC2 && lead <= 0xDF)
            length = 2;
        else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            // After E0 a second byte below A0 would be an overlong form; after ED one above 9F
            // would be a surrogate.
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            // After F0 a second byte below 90 would be overlong; after F4 one above 8F would pass
            // U+10FFFF.
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        }
        // Length 0 marks a byte that cannot start a sequence; the second test stops a sequence cut
        // off by the end.
        bool valid = length > 0 && i + length <= bytes.size();
        for (size_t k = 1; valid && k < length; ++k) {
            const unsigned char c = byte(i + k);
            valid = k == 1 ? c >= low && c <= high : c >= 0x80 && c <= 0xBF;
        }
        if (valid) {
            text.append(bytes.substr(i, length));
            i += length;
        } else {
            // Only one byte is skipped, so a valid character right after a bad lead survives. The
            // cut-off pair E2 82 gives two replacement characters.
            text += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return text;
}

} // namespace qtx
