// A run's readings held compactly for plots of ten million readings and more, with per-block
// summaries so the statistics of any index range and the lowest and highest value of a pixel
// column come from a few merges instead of a visit of every reading.
//
// Per reading: the time since Start as a 32-bit millisecond offset from its block's 64-bit
// base, both raw values as 16 bits, the measure number and the kind (13 bytes). The kind's byte
// also holds the reading's own wall-clock time, as -1, 0 or +1 ms from what the time since
// Start gives after the block's first reading (the two clocks are read one after the other);
// a time that differs more (a clock step, a clock set by hand) is kept whole in a short list,
// and the readings after it in the block follow it. Then the
// capacitances, kept exactly in the least room that holds them: within a run the capacitance is
// a function of the raw value (the engine converts one to the other), so a table of the pF of
// each raw value seen, per channel, holds them all (up to 1 MB per series, nothing per reading). A
// series where one raw value comes with two capacitances keeps them as 32-bit thousandths of a
// pF when all are such decimals (files write three), else as doubles; no value ever changes on
// its way in.
// Per block of BLOCK readings, and again per FANOUT blocks of the level below (levels of 128,
// 1024, 8192, ... readings): for each channel a Statistics of its pF and one of its counts
// (count, mean and sum of squared deviations by Welford, minimum, maximum, 40 bytes), which
// merge by Chan's parallel form. Summaries add about 1.4 bytes per reading; see BytesHeld().
#pragma once

#include <cstddef>
#include <climits>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "LargeVector.h"
#include "Reading.h"
#include "Statistics.h"

namespace qtx {

enum class PlotChannel { X, Y };

// Statistics of one channel in pF and in counts (raw values), and the noise-free resolution.
struct ChannelStatistics {
    Statistics pf;
    Statistics counts;

    double NoiseFreeBits() const { return qtx::NoiseFreeBits(counts.PeakToPeak()); }
};

// Readings [begin, end) by index.
struct IndexRange {
    size_t begin = 0;
    size_t end = 0;

    size_t Size() const { return end - begin; }
    bool Empty() const { return end == begin; }
};

// The pF of each raw value seen, in pages of 256 raw values made as values arrive: a short
// series holds a few kilobytes, not the whole 16-bit range. NaN for a raw value not seen.
class RawValueTable {
public:
    double At(uint16_t raw) const
    {
        return m_values.empty() ? __builtin_nan("") : m_values[size_t{m_page[raw >> 8]} * PAGE + (raw & (PAGE - 1))];
    }
    void Set(uint16_t raw, double pf);
    // Every value held, NaN for raw values not seen, in no particular order.
    const std::vector<double> &Values() const { return m_values; }
    size_t Bytes() const { return m_values.capacity() * sizeof(double); }

private:
    static constexpr size_t PAGE = 256;
    // Page 0, made with the first value, stays all NaN: every raw value of a page not yet made
    // reads it.
    std::vector<double> m_values;
    uint16_t m_page[0x10000 / PAGE] = {};
};

class ReadingSeries {
public:
    static constexpr size_t BLOCK = 128;
    static constexpr size_t FANOUT = 8;

    void Clear() { *this = ReadingSeries(); }
    void Reserve(size_t readings);
    // Readings come in the order of their times. False (and nothing kept) for a time before the
    // last one or more than 49 days after the first of its block: the 32-bit offset ends there.
    bool Append(const Reading &reading);
    // The readings of `other` behind these (the parts a parser read side by side); how many
    // were taken before one was refused.
    size_t AppendAll(const ReadingSeries &other);
    // Gives back spare capacity once a file is read whole (when more than 5 % is spare).
    void ShrinkToFit();
    // A parser may append without summaries and build them at the end on two threads; until
    // then Statistics and PfExtremes visit every reading.
    void DeferSummaries() { m_deferred = true; }
    void BuildSummaries();

    size_t Size() const { return m_kind.size(); }
    bool Empty() const { return m_kind.empty(); }
    bool HasY() const { return m_hasY; }
    // The reading as the engine gave it (times to the millisecond, values as float).
    Reading At(size_t index) const;
    int64_t ElapsedMs(size_t index) const { return m_blockBaseMs[index / BLOCK] + m_offsetMs[index]; }
    double ElapsedS(size_t index) const { return static_cast<double>(ElapsedMs(index)) / 1000.0; }
    // The reading's own wall-clock time, ms since 1970-01-01 UTC, as it was given.
    int64_t UtcMs(size_t index) const;
    int32_t Measure(size_t index) const { return m_measure[index]; }
    // NaN where channel Y was not measured.
    double Pf(PlotChannel channel, size_t index) const
    {
        const bool x = channel == PlotChannel::X;
        if ((m_kind[index] & (x ? NO_X : HAS_Y)) != (x ? 0 : HAS_Y))
            return NOT_A_VALUE;
        switch (m_values) {
        case Values::Table:
            return m_table[x ? 0 : 1].At(x ? m_rawX[index] : m_rawY[index]);
        case Values::Milli:
            return (x ? m_milliX : m_milliY)[index] / 1000.0;
        case Values::Doubles:
            break;
        }
        return (x ? m_pfX : m_pfY)[index];
    }
    uint16_t Raw(PlotChannel channel, size_t index) const
    {
        return channel == PlotChannel::X ? m_rawX[index] : m_rawY[index];
    }
    bool ReadingHasY(size_t index) const { return (m_kind[index] & HAS_Y) != 0; }
    const std::vector<size_t> &Detections() const { return m_detections; }
    // Makes the last reading the detection that ended an interrupt watch (a file's format may
    // tell that only once it has been read whole).
    void MarkLastAsDetection(InterruptHit hit);
    // Measure numbers that never go down: the measure-number axis may search them.
    bool MeasuresInOrder() const { return m_measuresInOrder; }

    // First index from `from` on whose time is >= ms (Size() if none): by the blocks' bases first,
    // then inside one block, so a search touches few cache lines of a long series.
    size_t FirstAtOrAfterMs(int64_t ms, size_t from = 0) const;

    // Exact statistics of [begin, end): whole blocks by their summaries, the ends one by one.
    ChannelStatistics Statistics(PlotChannel channel, IndexRange range) const;
    // Lowest and highest pF of [begin, end) (NaN when the channel has no value there).
    void PfExtremes(PlotChannel channel, IndexRange range, double &low, double &high) const;

    // Memory held for the readings and their summaries, by capacity.
    size_t BytesHeld() const;

private:
    void SummariseBlock(size_t block);
    void SummariseBlocks(size_t from, size_t to, std::vector<qtx::Statistics> *out) const;
    void AddSummary(int quantity, const qtx::Statistics &block);
    double Value(int quantity, size_t index) const;
    template <typename Visit> void ForRange(int quantity, IndexRange range, Visit visit) const;

    // The columns on huge pages: ten million readings fill some 130 MB of fresh memory.
    LargeVector<int64_t> m_blockBaseMs;
    LargeVector<int64_t> m_blockBaseUtcMs;
    LargeVector<uint32_t> m_offsetMs;
    // The wall-clock times that are not within a millisecond of their anchor's: (index, UTC ms),
    // by index.
    std::vector<std::pair<size_t, int64_t>> m_utcSteps;
    static constexpr double NOT_A_VALUE = __builtin_nan("");
    static constexpr uint8_t HIT_BITS = 0x0C;
    // The wall-clock code: 0, 1, 2 for -1, 0, +1 ms; UTC_LISTED for a time in m_utcSteps.
    static constexpr int UTC_SHIFT = 4;
    static constexpr uint8_t UTC_BITS = 0x30;
    static constexpr uint8_t UTC_LISTED = 3;
    static constexpr uint8_t NO_X = 0x40;
    static constexpr uint8_t HAS_Y = 0x80;
    // One reading as the columns take it.
    struct Row {
        int64_t ms;
        int64_t utcMs;
        double pfX;
        double pfY;
        uint16_t rawX;
        uint16_t rawY;
        int32_t measure;
        uint8_t kind;
    };
    bool AppendRow(const Row &row);
    // The code of reading `index` (its time since Start already in place), listing it if need be.
    uint8_t UtcCode(size_t index, int64_t utcMs);
    // The reading a time of this block is told from: the block's first or its last listed one.
    void UtcAnchor(size_t index, size_t &anchor, int64_t &anchorUtcMs) const;
    bool AppendColumns(const ReadingSeries &other);
    void PutValues(const Row &row);
    bool FitsTable(const Row &row) const;
    bool TableAllMilli() const;
    void ToMilli();
    void ToDoubles();

    enum class Values { Table, Milli, Doubles };
    Values m_values = Values::Table;
    RawValueTable m_table[2];
    LargeVector<int32_t> m_milliX;
    LargeVector<int32_t> m_milliY;
    LargeVector<double> m_pfX;
    LargeVector<double> m_pfY;
    // Reading::Kind in the low bits, InterruptHit in bits 2..3, the wall-clock code in 4..5,
    // NO_X, HAS_Y.
    LargeVector<uint8_t> m_kind;
    LargeVector<uint16_t> m_rawX;
    LargeVector<uint16_t> m_rawY;
    LargeVector<int32_t> m_measure;
    std::vector<size_t> m_detections;
    // m_summaries[q][l]: summaries of quantity q (pF X, counts X, pF Y, counts Y) at level l, one
    // per whole group of BLOCK * FANOUT^l readings; a block still filling has none yet.
    std::vector<std::vector<qtx::Statistics>> m_summaries[4];
    bool m_hasY = false;
    bool m_measuresInOrder = true;
    bool m_deferred = false;
    int64_t m_lastMs = 0;
};

// A run read from a file or the run store, by the name it is shown under.
struct RunSeries {
    std::string name; // the file's name or "run <ID>"
    ReadingSeries readings;
};

} // namespace qtx
