#include "FileNames.h"

#include <gtk/gtk.h>

namespace {

// The length of the valid UTF-8 sequence at the start of `bytes`, or 0.
size_t ValidSequence(std::string_view bytes)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return 1;
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // the allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0; // overlong
        if (lead == 0xED)
            high = 0x9F; // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90; // overlong
        if (lead == 0xF4)
            high = 0x8F; // past U+10FFFF
    } else {
        return 0;
    }
    if (bytes.size() < length || byte(1) < low || byte(1) > high)
        return 0;
    for (size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF)
            return 0;
    return length;
}

} // namespace

std::string ShowableUtf8(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    while (!bytes.empty()) {
        const size_t length = ValidSequence(bytes);
        if (length == 0) {
            text += "\xEF\xBF\xBD";
            bytes.remove_prefix(1);
        } else {
            text.append(bytes.data(), length);
            bytes.remove_prefix(length);
        }
    }
    return text;
}

wxString ShowableText(std::string_view bytes)
{
    return wxString::FromUTF8(ShowableUtf8(bytes));
}

std::vector<std::string> TakeProgramArguments(int &argc, char **argv)
{
    // Parses and removes GTK's options without opening the display; wx's own start-up later
    // opens the display they name.
    gtk_parse_args(&argc, &argv);
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    argc = argc > 0 ? 1 : 0;
    return arguments;
}
