// What every run reader must hold for any input: a read either gives a series with readings
// whose times never go back, or one message that names the file and no series; never both,
// never a crash or a hang. Each fuzzer puts its format's head in front of inputs that lack it,
// so the bytes reach that reader's lines and not only the format's detection.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

#include "Capacitance.h"
#include "FuzzCheck.h"
#include "RunReaders.h"

inline int FuzzRunReader(const uint8_t *data, size_t size, const std::string &head)
{
    std::string text(reinterpret_cast<const char *>(data), size);
    if (text.compare(0, head.size(), head) != 0)
        text.insert(0, head);
    // The first byte picks a finished file or the .part of an interrupted run.
    const std::string name = size > 0 && (data[0] & 1) ? "run.csv.part" : "run.csv";
    qtx::ReadProgress progress;
    const qtx::ReadResult result = qtx::ReadRunText(name, text, progress);
    FUZZ_CHECK(result.ok == (result.series != nullptr));
    FUZZ_CHECK(!result.cancelled);
    if (!result.ok) {
        FUZZ_CHECK(result.message.compare(0, name.size(), name) == 0);
        return 0;
    }
    const qtx::SeriesStore &store = result.series->store;
    FUZZ_CHECK(!store.Empty());
    for (size_t i = 1; i < store.Size(); ++i)
        FUZZ_CHECK(store.ElapsedMs(i) >= store.ElapsedMs(i - 1));
    // No capacitance a board cannot give gets in.
    for (size_t i = 0; i < store.Size(); ++i)
        for (qtx::PlotChannel channel : {qtx::PlotChannel::X, qtx::PlotChannel::Y})
            FUZZ_CHECK(std::isnan(store.Pf(channel, i)) || std::fabs(store.Pf(channel, i)) <= qtx::MAX_ABS_PF);
    // A detection is a reading of the store.
    for (size_t detection : store.Detections())
        FUZZ_CHECK(detection < store.Size());
    const qtx::ChannelStatistics stats = store.Statistics(qtx::PlotChannel::X, {0, store.Size()});
    FUZZ_CHECK(stats.pf.Count() <= static_cast<int64_t>(store.Size()));
    return 0;
}
