// A sleep seam that never sleeps: it records each request and can advance a virtual clock.
#pragma once

#include <functional>
#include <vector>

#include "Sleeper.h"

class RecordingSleeper : public hid::Sleeper {
public:
    void SleepMs(unsigned int ms) override
    {
        m_requests.push_back(ms);
        m_totalMs += ms;
        if (m_onSleep)
            m_onSleep(ms);
    }
    unsigned long TotalMs() const { return m_totalMs; }
    const std::vector<unsigned int> &Requests() const { return m_requests; }
    void Clear()
    {
        m_requests.clear();
        m_totalMs = 0;
    }
    // Called on every sleep, e.g. to advance a simulated board's clock.
    void OnSleep(std::function<void(unsigned int)> hook) { m_onSleep = std::move(hook); }

private:
    std::vector<unsigned int> m_requests;
    unsigned long m_totalMs = 0;
    std::function<void(unsigned int)> m_onSleep;
};
