#include "FileNames.h"

#include <cstring>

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
