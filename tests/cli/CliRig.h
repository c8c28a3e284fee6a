// RunCli in-process against a simulated board linked into the test, on a virtual clock that the
// sleeps move on: a run of minutes takes milliseconds and nothing really waits.
#pragma once

#include <csignal>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "AtUsbHid.h"
#include "Cli.h"
#include "RecordingSleeper.h"
#include "SimBoard.h"
#include "SimLink.h"
#include "VirtualClock.h"

// A still board: no noise, X at 1.0 pF and Y at -0.5 pF unless a test sets them.
inline qtxsim::Scenario StillScenario()
{
    qtxsim::Scenario s;
    s.noise = qtxsim::Noise{};
    s.x = qtxsim::Signal{};
    s.x.base = 1.0;
    s.y = qtxsim::Signal{};
    s.y.base = -0.5;
    s.faults = qtxsim::Faults{};
    s.pluggedAtStart = true;
    return s;
}

// One board at a time is the active one: building a rig takes that place and destroying any rig
// empties it, so with two rigs alive run the one built last.
class CliRig {
public:
    explicit CliRig(const qtxsim::Scenario &scenario = StillScenario())
        : m_board(scenario, [this] { return m_clock.Seconds(); })
    {
        qtxsim::SetActiveBoard(&m_board);
        // Time moves before the test's hook runs, so a hook that reads the clock sees the moment
        // after the sleep.
        m_sleeper.OnSleep([this](unsigned ms) {
            m_clock.AdvanceMs(ms);
            if (m_onSleep)
                m_onSleep();
        });
        m_env.openLibrary = [this](const std::string &file) -> std::unique_ptr<hid::HidModule> {
            m_openedLibrary = file;
            // A copy, so that a test can tell a variable set before the library was opened from
            // one set later.
            m_variablesAtOpen = m_variables;
            if (m_libraryMissing)
                return nullptr;
            return std::make_unique<LinkedBoardModule>();
        };
        m_env.setVariable = [this](const std::string &name, const std::string &value) { m_variables[name] = value; };
        m_env.clock = &m_clock;
        m_env.sleeper = &m_sleeper;
        m_env.fileCalls = &qtx::PosixFileCalls();
        m_env.localNow = [] {
            std::tm t{};
            // Years count from 1900 and months from 0: 110 and 8 make 22 September 2010, here at
            // 14:05.
            t.tm_year = 110;
            t.tm_mon = 8;
            t.tm_mday = 22;
            t.tm_hour = 14;
            t.tm_min = 5;
            return t;
        };
        m_env.stopSignal = &m_stop;
    }
    ~CliRig() { qtxsim::SetActiveBoard(nullptr); }

    int Run(const std::vector<std::string> &args)
    {
        // Out and Err hold the last run alone, while the board's reports, the clock and m_stop
        // carry over into the next Run.
        m_out.str("");
        m_err.str("");
        return qtxcli::RunCli(args, m_out, m_err, m_env);
    }

    std::string Out() const { return m_out.str(); }
    std::string Err() const { return m_err.str(); }
    // Measurement reports the board received (commands 17 to 20).
    size_t MeasureReports() const
    {
        size_t count = 0;
        for (const qtxsim::Report &r : m_board.OutReports())
            count += r[0] == 0 && r[1] >= 17 && r[1] <= 20;
        return count;
    }

    // Declared before the board, whose time function reads it, so it is built first and destroyed
    // after the board.
    VirtualClock m_clock;
    RecordingSleeper m_sleeper;
    qtxsim::SimBoard m_board;
    qtxcli::CliEnv m_env;
    // A test stores a signal number here, from m_onSleep, where a real run would be interrupted.
    volatile std::sig_atomic_t m_stop = 0;
    std::function<void()> m_onSleep;
    bool m_libraryMissing = false;
    std::string m_openedLibrary = "(not opened)";
    std::map<std::string, std::string> m_variables;
    std::map<std::string, std::string> m_variablesAtOpen;
    std::ostringstream m_out;
    std::ostringstream m_err;
};
