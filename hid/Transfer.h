// The write-then-read transaction through which every answered command goes.
#pragma once

#include "HidLibrary.h"
#include "Protocol.h"
#include "Sleeper.h"

namespace hid {

constexpr int TRANSFER_ATTEMPTS = 7;

// Up to seven attempts of: wait delayBeforeWrite, write `out`, wait delayBeforeRead, read into
// `in`. A failed read repeats the whole attempt, write included. The transaction only acts;
// waiting is the caller's: a blocking caller sleeps, the engine turns each wait into a due time.
class Transaction {
public:
    enum class State { Pending, Succeeded, Failed };

    Transaction() = default;
    Transaction(unsigned char *out, unsigned char *in, unsigned int delayBeforeWrite,
                unsigned int delayBeforeRead);

    // The wait before the first action.
    unsigned int FirstWaitMs() const { return m_delayBeforeWrite; }
    // Performs the next action, a write or a read. While the result is Pending, waitMs tells how
    // long to wait before the next call.
    State Step(const HidFunctions &functions, unsigned int &waitMs);

private:
    unsigned char *m_out = nullptr;
    unsigned char *m_in = nullptr;
    unsigned int m_delayBeforeWrite = 0;
    unsigned int m_delayBeforeRead = 0;
    int m_attempt = 0;
    bool m_written = false;
    State m_state = State::Pending;
};

// The whole transaction, sleeping through its waits. True when an answer was read.
bool TransferReport(const HidFunctions &functions, Sleeper &sleeper, unsigned char *out,
                    unsigned char *in, unsigned int delayBeforeWrite, unsigned int delayBeforeRead);

} // namespace hid
