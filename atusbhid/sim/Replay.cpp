/*
 * Plays back a recorded trace through one cursor, m_next, that only moves forward. Finds and
 * writes are checkpoints that must equal the next recorded one, while reads and length queries are
 * answered from the stretch between the cursor and that checkpoint. The first mismatch clears
 * m_active, which the caller can see through Active().
 */
#include "Replay.h"

#include <algorithm>
#include <cstdio>

namespace qtxsim {

namespace {

constexpr size_t REPORT_LENGTH = 8;

// The calls the replay holds the program to; the rest (reads, queries, closes) may come in any
// number, since the program's idle ticks and read attempts depend on timing.
bool IsMatched(const atusbhid::TraceCall &call)
{
    return call.function == "findHidDevice" || call.function == "writeData";
}

// Cuts the time up to the first space and the result from the last " -> ", leaving function and
// arguments for the message.
std::string Shown(const atusbhid::TraceCall &call)
{
    // The call without time and result, as it appears in the recording.
    std::string text = atusbhid::FormatTraceLine(call);
    text = text.substr(text.find(' ') + 1);
    return text.substr(0, text.rfind(" -> "));
}

} // namespace

Replay::Replay(std::string path, std::vector<atusbhid::TraceCall> calls)
    : m_path(std::move(path)), m_calls(std::move(calls))
{
}

// Gives the index of the next find or write at or after the cursor, or m_calls.size() when none is
// left, so callers can use it directly as a loop end.
size_t Replay::NextMatched() const
{
    for (size_t i = m_next; i < m_calls.size(); ++i)
        if (IsMatched(m_calls[i]))
            return i;
    return m_calls.size();
}

bool Replay::Match(const atusbhid::TraceCall &called, long &result)
{
    const size_t index = NextMatched();
    if (index < m_calls.size() && m_calls[index].function == called.function &&
        m_calls[index].args == called.args) {
        result = m_calls[index].result;
        // Jumps over recorded reads and queries that the program did not ask for; they are not
        // served later.
        m_next = index + 1;
        return true;
    }
    m_active = false;
    if (index < m_calls.size()) {
        std::fprintf(stderr, "AtUsbHid (simulated): replay %s:%d: recorded \"%s\", called \"%s\"; answering as the demo board from here\n",
                     m_path.c_str(), m_calls[index].line, Shown(m_calls[index]).c_str(), Shown(called).c_str());
    } else {
        const int last = m_calls.empty() ? 0 : m_calls.back().line;
        std::fprintf(stderr, "AtUsbHid (simulated): replay %s:%d: the recording ends here, called \"%s\"; answering as the demo board from here\n",
                     m_path.c_str(), last, Shown(called).c_str());
    }
    std::fflush(stderr);
    return false;
}

bool Replay::Find(unsigned vendorId, unsigned productId, bool &found)
{
    atusbhid::TraceCall called;
    called.function = "findHidDevice";
    called.args = {vendorId, productId};
    long result = 0;
    if (!Match(called, result))
        return false;
    found = result != 0;
    return true;
}

bool Replay::Write(const uint8_t *report, bool &sent)
{
    atusbhid::TraceCall called;
    called.function = "writeData";
    called.args = atusbhid::ReportArgs(report, REPORT_LENGTH);
    long result = 0;
    if (!Match(called, result))
        return false;
    sent = result != 0;
    return true;
}

void Replay::Read(uint8_t *report, bool &stored)
{
    stored = false;
    // A read never crosses the next find or write. With the cursor at 4, a readData at 6 and a
    // writeData at 9, this read takes 6 and moves the cursor to 7; once no read is left before 9,
    // nothing is stored and the cursor stays.
    const size_t end = NextMatched();
    for (size_t i = m_next; i < end; ++i) {
        const atusbhid::TraceCall &call = m_calls[i];
        if (call.function != "readData")
            continue;
        m_next = i + 1;
        stored = call.result != 0;
        if (stored)
            std::copy(call.args.begin(), call.args.end(), report);
        return;
    }
}

int Replay::Length(const char *function, int fallback)
{
    const size_t end = NextMatched();
    for (size_t i = m_next; i < end; ++i) {
        if (m_calls[i].function == function) {
            // The cursor is not moved, so a query uses up no reads. The answer is kept because
            // later calls may move the cursor past this entry.
            m_lengths[function] = static_cast<int>(m_calls[i].result);
            break;
        }
    }
    auto known = m_lengths.find(function);
    return known != m_lengths.end() ? known->second : fallback;
}

} // namespace qtxsim
