// Answers a simulated board's calls from a recorded trace: the recorded results of finds and
// writes in order, and after each the recorded reads. Finds and writes must match the recording;
// the first that does not ends the replay, and the board answers from its model from then on.
#pragma once

#include "Trace.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qtxsim {

class Replay {
public:
    Replay(std::string path, std::vector<atusbhid::TraceCall> calls);

    bool Active() const { return m_active; }
    // Each returns false, after one line on standard error, when the call is not the recorded one.
    bool Find(unsigned vendorId, unsigned productId, bool &found);
    bool Write(const uint8_t *report, bool &sent);
    // The next recorded read before the next find or write; none left: nothing is stored.
    void Read(uint8_t *report, bool &stored);
    // The recorded answer of a length query, the last one seen, or `fallback`.
    int Length(const char *function, int fallback);

private:
    size_t NextMatched() const;
    bool Match(const atusbhid::TraceCall &called, long &result);

    std::string m_path;
    std::vector<atusbhid::TraceCall> m_calls;
    size_t m_next = 0; // first recorded call not used yet
    bool m_active = true;
    std::map<std::string, int> m_lengths;
};

} // namespace qtxsim
