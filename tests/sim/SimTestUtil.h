// A simulated board on a clock the test moves, and small report helpers.
#pragma once

#include "SimBoard.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "Os.h"

namespace simtest {

using qtxsim::Channel;
using qtxsim::Report;
using qtxsim::Scenario;
using qtxsim::SimBoard;

// X 2.30 pF and Y -0.75 pF, steady and without noise, so every reading is exact:
// single-ended X reads 3198 (0x0C7E), Y reads 1673 (0x0689).
inline Scenario QuietScenario()
{
    Scenario scenario = qtxsim::DemoScenario();
    scenario.x.drift = 0.0;
    scenario.y.drift = 0.0;
    scenario.noise = qtxsim::Noise();
    return scenario;
}

struct Bench {
    explicit Bench(const Scenario &scenario = QuietScenario()) : board(scenario, [this] { return now; }) {}
    Bench(const Bench &) = delete;

    double now = 0.0;
    SimBoard board;
};

// Unused parameter bytes are 0xFF, as the program sends them.
inline Report Out(uint16_t code, std::vector<uint8_t> parameters = {})
{
    Report report;
    report.fill(0xFF);
    report[0] = static_cast<uint8_t>(code >> 8);
    report[1] = static_cast<uint8_t>(code & 0xFF);
    for (size_t i = 0; i < parameters.size() && i < 6; ++i)
        report[2 + i] = parameters[i];
    return report;
}

inline uint16_t WordAt(const Report &report, size_t index)
{
    return static_cast<uint16_t>(report[index] << 8 | report[index + 1]);
}

// Write, then read the answer if there is one.
inline std::optional<Report> Transact(SimBoard &board, const Report &out)
{
    if (!board.Write(out.data()))
        return std::nullopt;
    Report in{};
    if (!board.Read(in.data()))
        return std::nullopt;
    return in;
}

// Raw X of one measurement, or -1 when there was no answer.
inline int MeasureX(SimBoard &board)
{
    auto in = Transact(board, Out(0x11, {0x10, 0x01, 0, 0, 0, 0}));
    return in ? WordAt(*in, 0) : -1;
}

inline std::string TempPath(const std::string &name)
{
    return (std::filesystem::temp_directory_path() /
            ("qtx_sim_" + std::to_string(qtx::os::ThisProcessId()) + "_" + name)).string();
}

inline std::vector<std::string> ReadLines(const std::string &path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace simtest
