// The trace reader on arbitrary text: no crash, an error that names the line, every call read
// written back as a line that reads as the same call, and the recording replayed by the
// simulated board call for call gives the recorded results of finds, writes and reads.
#include <cmath>
#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "Scenario.h"
#include "SimBoard.h"
#include "Trace.h"

namespace {

bool SameCall(const atusbhid::TraceCall &a, const atusbhid::TraceCall &b)
{
    // Times are written with three decimals.
    return a.function == b.function && a.args == b.args && a.hasResult == b.hasResult && a.result == b.result &&
           std::fabs(a.ms - b.ms) <= 0.0005 + 1e-12 * std::fabs(a.ms);
}

void Replay(const std::vector<atusbhid::TraceCall> &calls)
{
    qtxsim::Scenario scenario;
    scenario.replayPath = "fuzz.trace";
    scenario.replay = calls;
    qtxsim::SimBoard board(scenario, [] { return 0.0; });
    for (const atusbhid::TraceCall &call : calls) {
        FUZZ_CHECK(board.IsReplaying());
        if (call.function == "findHidDevice") {
            FUZZ_CHECK(board.Find(unsigned(call.args[0]), unsigned(call.args[1])) == (call.result != 0));
        } else if (call.function == "writeData") {
            qtxsim::Report out{};
            for (size_t i = 0; i < out.size(); ++i)
                out[i] = static_cast<uint8_t>(call.args[i]);
            FUZZ_CHECK(board.Write(out.data()) == (call.result != 0));
        } else if (call.function == "readData") {
            qtxsim::Report in{};
            FUZZ_CHECK(board.Read(in.data()) == (call.result != 0));
            for (size_t i = 0; i < call.args.size(); ++i)
                FUZZ_CHECK(in[i] == call.args[i]);
        } else if (call.function == "closeDevice") {
            board.Close();
        } else if (call.function == "getInputReportLength") {
            board.InputReportLength();
        }
    }
    FUZZ_CHECK(calls.empty() || board.IsReplaying());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    std::vector<atusbhid::TraceCall> calls(1);
    std::string error;
    if (!atusbhid::ParseTrace(text, calls, error)) {
        FUZZ_CHECK(error.rfind("line ", 0) == 0);
        FUZZ_CHECK(calls.size() == 1 && calls[0].function.empty());
        return 0;
    }
    for (const atusbhid::TraceCall &call : calls) {
        FUZZ_CHECK(call.line >= 1);
        atusbhid::TraceCall again;
        bool isCall = false;
        std::string problem;
        const std::string line = atusbhid::FormatTraceLine(call);
        if (!atusbhid::ParseTraceLine(line, again, isCall, problem))
            std::fprintf(stderr, "\"%s\": %s\n", line.c_str(), problem.c_str());
        FUZZ_CHECK(isCall && problem.empty());
        FUZZ_CHECK(SameCall(call, again));
    }
    Replay(calls);
    return 0;
}
