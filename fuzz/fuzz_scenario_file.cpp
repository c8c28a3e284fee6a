// The simulated board's scenario reader on arbitrary text, then the board it describes run for a
// few hundred calls on a stepped clock: no crash, no undefined behaviour, an error that names the
// line and leaves the scenario as it was, and readings inside the converter's range.
#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "Protocol.h"
#include "Scenario.h"
#include "SimBoard.h"

namespace {

// The board's commands for both channels, as the program sends them; the first and the last two
// are answered with values of the converter.
const qtxsim::Report COMMANDS[] = {
    {0x00, qtx::AUTO_CALIBRATION_XY, 0, 0, 0, 0, 0, 0},
    {0x00, qtx::AUTO_CAPACITANCE_XY, 0x00, 0, 0, 0, 0, 0}, // differential
    {0x00, qtx::AUTO_CAPACITANCE_XY, 0x03, 0, 0, 0, 0, 0}, // single-ended
    {0x00, qtx::MEASURE_NORMAL_XY, 0, 0, 0, 0, 0, 0},
    {0x00, qtx::MEASURE_INTERRUPT_XY, 0, 0, 0, 0, 0, 0},
};
constexpr int COMMAND_COUNT = sizeof COMMANDS / sizeof COMMANDS[0];

bool AnsweredWithCounts(int command) { return command == 0 || command >= 3; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    // A replay names a file to read: keep the fuzzer away from the files of the machine.
    if (text.find("replay") != std::string::npos)
        return 0;
    qtxsim::Scenario scenario;
    scenario.seed = 1;
    std::string error;
    if (!qtxsim::ParseScenario(text, scenario, error)) {
        FUZZ_CHECK(error.rfind("line ", 0) == 0);
        FUZZ_CHECK(scenario.seed == 1 && scenario.plugEvents.empty());
        return 0;
    }
    for (size_t i = 1; i < scenario.plugEvents.size(); ++i)
        FUZZ_CHECK(scenario.plugEvents[i - 1].time <= scenario.plugEvents[i].time);

    double now = 0.0;
    qtxsim::SimBoard board(scenario, [&now] { return now; });
    for (int call = 0; call < 300; ++call) {
        now += 0.5;
        if (!board.IsOpen())
            board.Find(qtxsim::SimBoard::VENDOR_ID, qtxsim::SimBoard::PRODUCT_ID);
        const int command = call % COMMAND_COUNT;
        const bool sent = board.Write(COMMANDS[command].data());
        qtxsim::Report in{};
        if (board.Read(in.data()) && sent && AnsweredWithCounts(command)) {
            FUZZ_CHECK((in[0] << 8 | in[1]) <= qtxsim::SimBoard::MAX_COUNTS);
            FUZZ_CHECK((in[2] << 8 | in[3]) <= qtxsim::SimBoard::MAX_COUNTS);
        }
    }
    return 0;
}
