/*
 * Runs a write and its answering read as a small state machine that never sleeps itself. Each Step
 * does one transfer and sets the next wait, and TransferReport drives it by sleeping before every
 * Step until the state is no longer Pending.
 */
#include "Transfer.h"

namespace hid {

Transaction::Transaction(unsigned char *out, unsigned char *in, unsigned int delayBeforeWrite,
                         unsigned int delayBeforeRead)
    : m_out(out), m_in(in), m_delayBeforeWrite(delayBeforeWrite), m_delayBeforeRead(delayBeforeRead)
{
}

Transaction::State Transaction::Step(const HidFunctions &f, unsigned int &waitMs)
{
    // A finished transaction touches neither the board nor waitMs again.
    if (m_state != State::Pending)
        return m_state;
    if (!m_written) {
        if (IsTrue(f.writeData(m_out))) {
            m_written = true;
            waitMs = m_delayBeforeRead;
            return m_state;
        }
    } else {
        // Cleared before the read, so that if it fails the next Step writes again.
        m_written = false;
        if (IsTrue(f.readData(m_in))) {
            m_state = State::Succeeded;
            return m_state;
        }
    }
    // The attempt failed; the next one starts with its own wait before the write.
    if (++m_attempt >= TRANSFER_ATTEMPTS) {
        m_state = State::Failed;
        return m_state;
    }
    waitMs = m_delayBeforeWrite;
    return m_state;
}

bool TransferReport(const HidFunctions &f, Sleeper &sleeper, unsigned char *out, unsigned char *in,
                    unsigned int delayBeforeWrite, unsigned int delayBeforeRead)
{
    Transaction transaction(out, in, delayBeforeWrite, delayBeforeRead);
    unsigned int waitMs = transaction.FirstWaitMs();
    while (true) {
        sleeper.SleepMs(waitMs);
        const Transaction::State state = transaction.Step(f, waitMs);
        if (state != Transaction::State::Pending)
            return state == Transaction::State::Succeeded;
    }
}

} // namespace hid
