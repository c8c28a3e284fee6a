#include "FileNames.h"

#include <cstring>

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
    // The toolkit's own options, each with a value ("--display :1" or "--display=:1") except the
    // last. They are left for wx to hand to GTK; parsing them here with GTK itself would start
    // GTK before wx, which wx does not allow for.
    static const char *const WITH_VALUE[] = {"--display",   "--class",     "--name",      "--gdk-debug",
                                             "--gdk-no-debug", "--gtk-module", "--gtk-debug", "--gtk-no-debug"};
    const auto isOption = [](const char *argument, bool &takesNext) {
        takesNext = false;
        if (std::strcmp(argument, "--g-fatal-warnings") == 0)
            return true;
        for (const char *option : WITH_VALUE) {
            const size_t length = std::strlen(option);
            if (std::strncmp(argument, option, length) != 0)
                continue;
            if (argument[length] == '\0') {
                takesNext = true;
                return true;
            }
            if (argument[length] == '=')
                return true;
        }
        return false;
    };
    std::vector<std::string> arguments;
    int kept = argc > 0 ? 1 : 0;
    for (int i = kept; i < argc; ++i) {
        bool takesNext = false;
        if (!isOption(argv[i], takesNext)) {
            arguments.emplace_back(argv[i]);
            continue;
        }
        argv[kept++] = argv[i];
        if (takesNext && i + 1 < argc)
            argv[kept++] = argv[++i];
    }
    argc = kept;
    argv[argc] = nullptr;
    return arguments;
}
