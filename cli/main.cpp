// qtx4720-cli: the real streams, board library, clock and signals around RunCli (CliParts.h says
// which file holds what).
#include <iostream>
#include <string>
#include <vector>

#include "Cli.h"
#include "Os.h"

int main(int argc, char **argv)
{
    qtx::os::UseBinaryStandardOutput();
    qtxcli::InstallSignalHandlers();
    qtxcli::UsePreciseTimers();
    const std::vector<std::string> args = qtx::os::CommandLineArguments(argc, argv);
    return qtxcli::RunCli(args, std::cout, std::cerr, qtxcli::CliEnv::Real());
}
