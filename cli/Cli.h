// qtx4720-cli, the headless logger: the window's setup, runs and files without a window. The
// whole program is RunCli, so tests drive it in-process with their own board, clock and streams;
// main() only supplies the real ones. CliParts.h says which file holds what.
#pragma once

#include <csignal>
#include <ctime>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "AtomicFile.h"
#include "EngineClock.h"
#include "HidLibrary.h"
#include "Sleeper.h"

namespace qtxcli {

constexpr int EXIT_DONE = 0;
constexpr int EXIT_BAD_ARGUMENTS = 2;
constexpr int EXIT_NO_BOARD = 3;
constexpr int EXIT_BOARD_LOST = 4;
constexpr int EXIT_OUTPUT_FAILED = 5;
// The run and its output are complete, but the broker did not acknowledge every message (--publish).
constexpr int EXIT_UNSENT = 6;
// The run failed a --limit, or did not complete while limits were set. It replaces success and 6
// (the verdict on the sensor matters more than the broker's); the codes that say the run or its
// output went wrong (3, 4, 5, 130, 141, 143) stand over it, with the limits still told.
constexpr int EXIT_LIMITS_FAILED = 7;
// 128 + the signal, as shells report it.
constexpr int EXIT_SIGINT = 130;
constexpr int EXIT_SIGTERM = 143;
// The reader of standard output went away (`| head`): the run ends quietly, as SIGPIPE would end it.
constexpr int EXIT_BROKEN_PIPE = 141;

// What a run reaches outside the program through seams, so that tests replace it: the board
// library, the clock, waits, file calls, the local time and signals. The defaults are the real
// thing. The environment is read directly where its variable is used (the store's place from
// XDG_DATA_HOME and HOME, the broker password from QTX4720_MQTT_PASSWORD).
struct CliEnv {
    // The board library: `file` as --library gives it, or empty for libAtUsbHid.so by name.
    std::function<std::unique_ptr<hid::HidModule>(const std::string &file)> openLibrary;
    // Sets a variable for the board library to read when it is loaded.
    std::function<void(const std::string &name, const std::string &value)> setVariable;
    qtx::EngineClock *clock = nullptr;
    // Every wait: the engine's short pauses inside an exchange and the logger's own between steps.
    hid::Sleeper *sleeper = nullptr;
    qtx::FileCalls *fileCalls = nullptr;
    // The local date and time for the results file's head.
    std::function<std::tm()> localNow;
    // Set (to the signal's number) by the SIGINT and SIGTERM handlers; 0 while none came.
    const volatile std::sig_atomic_t *stopSignal = nullptr;
    // Standard error is a terminal: the progress line is shown there.
    bool progressTerminal = false;

    static CliEnv Real();
};

// Runs one command line (without the program name); writes results to `out` (or the -o file),
// messages, progress and the summary to `err`, and returns the exit code.
int RunCli(const std::vector<std::string> &args, std::ostream &out, std::ostream &err, const CliEnv &env);

// The flag the real signal handlers set, and installing them (SIGINT, SIGTERM; SIGPIPE ignored so
// that a closed pipe is EPIPE on a write, which ends the run between exchanges with what the
// other outputs hold kept).
volatile std::sig_atomic_t &StopSignalFlag();
void InstallSignalHandlers();

// Asks the kernel to wake the logger's sleeps on time instead of within its default 50 us of
// slack: four waits a reading, thousands of readings.
void UsePreciseTimers();

} // namespace qtxcli
