// What every run file parser must hold for any input: a read either gives a series with readings
// whose times never go back, or one message that names the file and no series; never both,
// never a crash or a hang. Each fuzzer puts its format's head in front of inputs that lack it,
// so the bytes reach that parser's lines and not only the format's detection.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

#include "Capacitance.h"
#include "FuzzCheck.h"
#include "RunFileParse.h"

inline int FuzzRunFileParse(const uint8_t *data, size_t size, const std::string &head)
{
    std::string text(reinterpret_cast<const char *>(data), size);
    if (text.compare(0, head.size(), head) != 0)
        text.insert(0, head);
    // The first byte picks a finished file or the .part of an interrupted run.
    const std::string name = size > 0 && (data[0] & 1) ? "run.csv.part" : "run.csv";
    qtx::ReadProgress progress;
    const qtx::ReadResult result = qtx::ParseRunText(name, text, progress);
    FUZZ_CHECK(result.ok == (result.series != nullptr));
    FUZZ_CHECK(!result.cancelled);
    if (!result.ok) {
        FUZZ_CHECK(result.message.compare(0, name.size(), name) == 0);
        return 0;
    }
    const qtx::ReadingSeries &readings = result.series->readings;
    FUZZ_CHECK(!readings.Empty());
    for (size_t i = 1; i < readings.Size(); ++i)
        FUZZ_CHECK(readings.ElapsedMs(i) >= readings.ElapsedMs(i - 1));
    // No capacitance a board cannot give gets in.
    for (size_t i = 0; i < readings.Size(); ++i)
        for (qtx::PlotChannel channel : {qtx::PlotChannel::X, qtx::PlotChannel::Y})
            FUZZ_CHECK(std::isnan(readings.Pf(channel, i)) || std::fabs(readings.Pf(channel, i)) <= qtx::MAX_ABS_PF);
    // A detection is a reading of the readings.
    for (size_t detection : readings.Detections())
        FUZZ_CHECK(detection < readings.Size());
    const qtx::ChannelStatistics stats = readings.Statistics(qtx::PlotChannel::X, {0, readings.Size()});
    FUZZ_CHECK(stats.pf.Count() <= static_cast<int64_t>(readings.Size()));
    return 0;
}
