#include "FileNames.h"

#include "Os.h"

std::vector<std::string> TakeProgramArguments(int &argc, char **argv)
{
    // wxMSW takes no options of its own from the command line, so every argument is the
    // program's. argv has them in the code page, which loses the characters it lacks; they are
    // read again from the wide command line, in UTF-8 as file names are kept on Windows.
    std::vector<std::string> arguments = qtx::os::CommandLineArguments(argc, argv);
    argc = argc > 0 ? 1 : 0;
    argv[argc] = nullptr;
    return arguments;
}
