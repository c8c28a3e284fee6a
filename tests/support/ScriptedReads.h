// Scripted answers for the frame's report reads, for readings the sensor model cannot produce on
// its own (three readings 9 counts apart, one channel disagreeing, sums beyond 16 bits) and for
// reads that fail in a pattern. Every read still goes to the simulated board first, so it keeps
// its queue and its trace; the script then decides what the frame sees.
#pragma once

#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "FrameHarness.h"

class ScriptedReads {
public:
    // Next answers, oldest first: a report replaces the board's answer, no report makes the
    // read fail. Past the end of the script the board's own answers are seen.
    static std::deque<std::optional<qtxsim::Report>> &Script()
    {
        static std::deque<std::optional<qtxsim::Report>> script;
        return script;
    }

    // Answers with channel X and Y readings in bytes 0-1 and 2-3.
    static void Add(uint16_t x, uint16_t y = 0x0800)
    {
        Script().push_back(qtxsim::Report{static_cast<uint8_t>(x >> 8), static_cast<uint8_t>(x),
                                          static_cast<uint8_t>(y >> 8), static_cast<uint8_t>(y)});
    }
    static void AddFailure() { Script().push_back(std::nullopt); }

    // Makes the harness's frame load the board library with the scripted read; call before
    // Create() or Connect(). The script starts empty.
    static void Install(FrameHarness &h)
    {
        Script().clear();
        CurrentSeams().loadLibrary = [&h](const std::string &name) -> std::unique_ptr<hid::HidModule> {
            h.m_loadedNames.push_back(name);
            return std::make_unique<Module>();
        };
    }

private:
    // A failed read leaves the caller's buffer as it was, as the board library does.
    static int ReadData(unsigned char *report)
    {
        qtxsim::Report answer{};
        const int answered = ::readData(answer.data());
        std::optional<qtxsim::Report> next = answer;
        if (!Script().empty()) {
            next = Script().front();
            Script().pop_front();
        } else if (!answered) {
            next.reset();
        }
        if (!next)
            return 0;
        std::memcpy(report, next->data(), next->size());
        return 1;
    }

    class Module : public LinkedBoardModule {
    public:
        void *Symbol(const char *name) override
        {
            if (std::string(name) == "readData")
                return reinterpret_cast<void *>(&ScriptedReads::ReadData);
            return LinkedBoardModule::Symbol(name);
        }
    };
};
