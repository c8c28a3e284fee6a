// Names and ranges of every typed value the tool checks; the frame reads the text, these decide.
#pragma once

#include <cstdint>
#include <string>

namespace qtx {

struct IntCheck {
    const char *name;
    int minimum;
    int maximum;
};

struct DoubleCheck {
    const char *name;
    double minimum;
    double maximum;
    const char *unit;
};

// Setup page (message box).
constexpr IntCheck CHECK_CALIB_X{"CalibX", 0, 4095};
constexpr IntCheck CHECK_CALIB_Y{"CalibY", 0, 4095};
// 11.34 pF = 63 steps of 0.18 pF, the most a register row holds.
constexpr DoubleCheck CHECK_POS_CAP_X{"Positive Capacitance Channel X", 0.0, 11.34, "pF"};
constexpr DoubleCheck CHECK_NEG_CAP_X{"Negative Capacitance Channel X", 0.0, 11.34, "pF"};
constexpr DoubleCheck CHECK_POS_CAP_Y{"Positive Capacitance Channel Y", 0.0, 11.34, "pF"};
constexpr DoubleCheck CHECK_NEG_CAP_Y{"Negative Capacitance Channel Y", 0.0, 11.34, "pF"};

// Measure page (status line), in the order Start makes them.
constexpr IntCheck CHECK_NUM_MEASUREMENTS{"Number of Measurements", 1, 4095};
constexpr IntCheck CHECK_AVERAGE{"Average", 1, 15};
constexpr IntCheck CHECK_STARTUP_TIME{"StartUp Time", 0, 255};
constexpr IntCheck CHECK_MEASURE_INTERVAL{"Time Intervall", 0, 255};
// Interrupt Time in ms: the range the board takes; a watch starts with the shortest.
constexpr int INTERRUPT_TIME_MIN_MS = 600;
constexpr int INTERRUPT_TIME_MAX_MS = 1000;
constexpr int INTERRUPT_TIME_DEFAULT_MS = INTERRUPT_TIME_MIN_MS;
constexpr IntCheck CHECK_INTERRUPT_TIME{"Interrupt Time", INTERRUPT_TIME_MIN_MS, INTERRUPT_TIME_MAX_MS};
constexpr DoubleCheck CHECK_LOW_LIMIT_Y{"Y Low Limits", -4.0, 4.0, "pF"};
constexpr DoubleCheck CHECK_HIGH_LIMIT_Y{"Y High Limits", -4.0, 4.0, "pF"};
// Channel X limits: -4..4 pF with channel Y active, else -2..2 pF.
DoubleCheck LowLimitXCheck(bool channelYActive);
DoubleCheck HighLimitXCheck(bool channelYActive);

bool Passes(const IntCheck &check, int32_t value);
bool Passes(const DoubleCheck &check, double value);
std::string ViolationText(const IntCheck &check);
std::string ViolationText(const DoubleCheck &check);

} // namespace qtx
