/*
 * Stores a run's readings column by column and answers questions about index ranges from them. A
 * reading enters through Append and AppendRow, which set its time offset, wall-clock code,
 * capacitance form and flags in that order, because each step reads what the earlier ones stored.
 * The flags column also gives the number of readings, so it is filled after the values. A block
 * that fills up is summarised and its summary carried up the levels, unless summaries are deferred
 * until BuildSummaries. Statistics and PfExtremes both go through ForRange, which mixes those
 * summaries with single readings at the ends.
 */
#include "ReadingSeries.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

namespace qtx {

namespace {

// These numbers index m_summaries and the arrays in SummariseBlocks. Each channel's counts must
// stay directly after its pF, since Statistics reaches them as pf + 1.
constexpr int PF_X = 0;
constexpr int COUNTS_X = 1;
constexpr int PF_Y = 2;
constexpr int COUNTS_Y = 3;
constexpr double NOT_AVAILABLE = std::numeric_limits<double>::quiet_NaN();

int PfQuantity(PlotChannel channel) { return channel == PlotChannel::X ? PF_X : PF_Y; }

template <typename V> size_t Capacity(const V &v) { return v.capacity() * sizeof(typename V::value_type); }

} // namespace

void ReadingSeries::Reserve(size_t readings)
{
    m_offsetMs.reserve(readings);
    // The table form needs no room per reading here, as its values are held per raw value.
    if (m_values == Values::Milli) {
        m_milliX.reserve(readings);
        m_milliY.reserve(readings);
    } else if (m_values == Values::Doubles) {
        m_pfX.reserve(readings);
        m_pfY.reserve(readings);
    }
    m_rawX.reserve(readings);
    m_rawY.reserve(readings);
    m_measure.reserve(readings);
    m_kind.reserve(readings);
    // One more than the quotient, for a block that is only partly filled: 300 readings need 300 /
    // 128 + 1 = 3 bases.
    m_blockBaseMs.reserve(readings / BLOCK + 1);
    m_blockBaseUtcMs.reserve(readings / BLOCK + 1);
}

namespace {

// The thousandths of a pF when the value is exactly such a decimal (as a file's "0.002" reads).
bool AsMilli(double value, int32_t &milli)
{
    // Rounding absorbs the small error of the multiplication; whether the value really was a
    // thousandth is settled by dividing back below.
    const double scaled = std::round(value * 1000.0);
    // Written as a negated comparison so that NaN is refused as well. The limit lies below
    // INT32_MAX, which keeps the cast in range.
    if (!(std::fabs(scaled) < 2e9))
        return false;
    milli = static_cast<int32_t>(scaled);
    // The same division that Pf does when reading, so a value accepted here reads back equal to
    // what was given.
    return milli / 1000.0 == value;
}

// Plain == would call two NaNs different and force the series out of its table for no reason.
bool SameValue(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

} // namespace

void RawValueTable::Set(uint16_t raw, double pf)
{
    // The first value creates page 0, which m_page's zero entries refer to. It is not written
    // afterwards, because a page number of 0 below means "not made yet".
    if (m_values.empty())
        m_values.assign(PAGE, NOT_AVAILABLE);
    uint16_t &page = m_page[raw >> 8];
    if (page == 0) {
        // The new page goes at the end, so its number is the count of pages so far. With all 256
        // pages made the last number is 256, which is why m_page holds 16 bits.
        page = static_cast<uint16_t>(m_values.size() / PAGE);
        m_values.resize(m_values.size() + PAGE, NOT_AVAILABLE);
    }
    // The high byte picks the page and the low byte the place in it: raw 0x0234 as the first value
    // gets page 1, place 0x34, so index 256 + 52 = 308.
    m_values[size_t{page} * PAGE + (raw & (PAGE - 1))] = pf;
}

// A row fits when each channel it has either meets a free slot or finds the same capacitance there
// already. A channel the row lacks is not looked at, since its stored value is a filler.
bool ReadingSeries::FitsTable(const Row &row) const
{
    const bool hasX = (row.kind & NO_X) == 0;
    const bool hasY = (row.kind & HAS_Y) != 0;
    return (!hasX || std::isnan(m_table[0].At(row.rawX)) || SameValue(m_table[0].At(row.rawX), row.pfX)) &&
           (!hasY || std::isnan(m_table[1].At(row.rawY)) || SameValue(m_table[1].At(row.rawY), row.pfY));
}

// Tests each value held in the tables instead of each reading, so the cost depends on the raw
// values seen and not on the length of the series.
bool ReadingSeries::TableAllMilli() const
{
    int32_t milli = 0;
    for (const RawValueTable &table : m_table)
        for (double value : table.Values())
            if (!std::isnan(value) && !AsMilli(value, milli))
                return false;
    return true;
}

// Expects TableAllMilli to have been true. The tables are released at the end, so nothing can be
// read from them afterwards.
void ReadingSeries::ToMilli()
{
    m_milliX.reserve(m_kind.capacity());
    m_milliY.reserve(m_kind.capacity());
    int32_t milli = 0;
    // Size() counts m_kind, which does not yet include the row being appended although its raw
    // values are already in place. PutValues adds that row's values itself after the conversion.
    for (size_t i = 0; i < Size(); ++i) {
        // A missing channel reads as NaN and is stored as 0 to keep the columns aligned with the
        // index; the flags in m_kind still make Pf return NaN for it.
        m_milliX.push_back(AsMilli(Pf(PlotChannel::X, i), milli) ? milli : 0);
        m_milliY.push_back(AsMilli(Pf(PlotChannel::Y, i), milli) ? milli : 0);
    }
    // Switched after the loop, because Pf chooses where to read by m_values and must still find
    // the table while converting.
    m_values = Values::Milli;
    m_table[0] = RawValueTable();
    m_table[1] = RawValueTable();
}

// Works from the table as well as from thousandths, since it reads through Pf. As in ToMilli, the
// form is switched only when all the old values are copied.
void ReadingSeries::ToDoubles()
{
    m_pfX.reserve(m_kind.capacity());
    m_pfY.reserve(m_kind.capacity());
    for (size_t i = 0; i < Size(); ++i) {
        m_pfX.push_back(Pf(PlotChannel::X, i));
        m_pfY.push_back(Pf(PlotChannel::Y, i));
    }
    m_values = Values::Doubles;
    m_table[0] = RawValueTable();
    m_table[1] = RawValueTable();
    // Swapping with an empty temporary releases the memory, where clear() would keep the capacity.
    LargeVector<int32_t>().swap(m_milliX);
    LargeVector<int32_t>().swap(m_milliY);
}

// The row's capacitances in the current form, moving to a roomier one when they do not fit.
void ReadingSeries::PutValues(const Row &row)
{
    // The form moves one way, from table to thousandths to doubles, or from table straight to
    // doubles. A row that fits the table adds nothing per reading.
    if (m_values == Values::Table) {
        if (FitsTable(row)) {
            if ((row.kind & NO_X) == 0)
                m_table[0].Set(row.rawX, row.pfX);
            if ((row.kind & HAS_Y) != 0)
                m_table[1].Set(row.rawY, row.pfY);
            return;
        }
    }
    // Thousandths are worked out only past the table: they cost two divisions a row.
    int32_t milliX = 0;
    int32_t milliY = 0;
    // A channel the row lacks counts as fitting and leaves its 0, so a run without Y can still use
    // thousandths.
    const bool milliFits = ((row.kind & NO_X) != 0 || AsMilli(row.pfX, milliX)) &&
                           ((row.kind & HAS_Y) == 0 || AsMilli(row.pfY, milliY));
    // Thousandths need both this row and everything already in the tables to be such decimals. For
    // example, raw 500 held with 1.25 and now given with 1.251 moves to thousandths, while 1.2505
    // moves to doubles.
    if (m_values == Values::Table) {
        if (milliFits && TableAllMilli())
            ToMilli();
        else
            ToDoubles();
    }
    if (m_values == Values::Milli && !milliFits)
        ToDoubles();
    if (m_values == Values::Milli) {
        m_milliX.push_back(milliX);
        m_milliY.push_back(milliY);
    } else {
        m_pfX.push_back(row.pfX);
        m_pfY.push_back(row.pfY);
    }
}

// Both refusals come before the first column is touched, so a refused row leaves the series as it
// was. After them each column must grow by exactly one entry, or the indexes no longer match.
bool ReadingSeries::AppendRow(const Row &row)
{
    const size_t index = Size();
    // Equal times are accepted; a time that goes back would break the searches and the unsigned
    // offsets.
    if (index > 0 && row.ms < m_lastMs)
        return false;
    // Unsigned: the times are in order, so the difference is never negative, but it can pass
    // what a signed 64-bit number holds when a file gives times far apart.
    const auto sinceBlock = [&] { return static_cast<uint64_t>(row.ms) - static_cast<uint64_t>(m_blockBaseMs.back()); };
    // The first row of a block is exempt because it becomes the base itself. For the others the
    // offset must fit 32 bits, 4294967295 ms or about 49.7 days.
    if (index % BLOCK != 0 && sinceBlock() > std::numeric_limits<uint32_t>::max())
        return false;
    if (index % BLOCK == 0) {
        m_blockBaseMs.push_back(row.ms);
        m_blockBaseUtcMs.push_back(row.utcMs);
    }
    m_lastMs = row.ms;
    // Gives 0 for the first row of a block, whose base was stored just above. UtcCode needs this
    // offset in place.
    m_offsetMs.push_back(static_cast<uint32_t>(sinceBlock()));
    const uint8_t utcCode = UtcCode(index, row.utcMs);
    // The raw values first: the table form reads them.
    m_rawX.push_back(row.rawX);
    m_rawY.push_back(row.rawY);
    PutValues(row);
    // Compared with the last number before the new one is added. Once a number goes down the flag
    // stays false until the series is cleared.
    m_measuresInOrder = m_measuresInOrder && (m_measure.empty() || row.measure >= m_measure.back());
    m_measure.push_back(row.measure);
    // The incoming wall-clock bits are dropped: AppendAll passes flags from another series, where
    // the code was told from a different anchor.
    m_kind.push_back(static_cast<uint8_t>((row.kind & ~UTC_BITS) | utcCode << UTC_SHIFT));
    m_hasY = m_hasY || (row.kind & HAS_Y) != 0;
    if ((row.kind & 0x3) == static_cast<int>(Reading::Kind::Detection))
        m_detections.push_back(index);
    // Reading 127 completes block 0. This has to follow the flags, which the summary reads to
    // learn which channels are present.
    if ((index + 1) % BLOCK == 0)
        SummariseBlock(index / BLOCK);
    return true;
}

namespace {

// Wall-clock times come from files and the store as any 64-bit number: the sums and differences
// wrap alike on the way in and out, so every time comes back exactly.
int64_t WrappingAdd(int64_t a, int64_t b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

int64_t WrappingSub(int64_t a, int64_t b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}

} // namespace

void ReadingSeries::UtcAnchor(size_t index, size_t &anchor, int64_t &anchorUtcMs) const
{
    // Rounds down to the block's first reading, so index 300 gives 256.
    anchor = index / BLOCK * BLOCK;
    anchorUtcMs = m_blockBaseUtcMs[index / BLOCK];
    // Without a listed time at or before index the block's first reading is the anchor. This also
    // keeps the search below from stepping back past the start of the list.
    if (m_utcSteps.empty() || m_utcSteps.front().first > index)
        return;
    // Pairing index with INT64_MAX finds the place after any entry of that index, so one step back
    // is the last entry at or before it.
    const auto step = std::upper_bound(m_utcSteps.begin(), m_utcSteps.end(), std::make_pair(index, INT64_MAX)) - 1;
    // A listed time from an earlier block is ignored, because this block's own base is nearer.
    // UtcCode makes the same choice when storing, and the two must agree for times to come back
    // exactly.
    if (step->first >= anchor) {
        anchor = step->first;
        anchorUtcMs = step->second;
    }
}

uint8_t ReadingSeries::UtcCode(size_t index, int64_t utcMs)
{
    // The newest reading: its anchor is the last listed one if that is in its block.
    size_t anchor = index / BLOCK * BLOCK;
    int64_t anchorUtcMs = m_blockBaseUtcMs[index / BLOCK];
    if (!m_utcSteps.empty() && m_utcSteps.back().first >= anchor) {
        anchor = m_utcSteps.back().first;
        anchorUtcMs = m_utcSteps.back().second;
    }
    // Both offsets count from the same block base, so their difference is the time between anchor
    // and reading.
    const int64_t expected = WrappingAdd(anchorUtcMs, m_offsetMs[index] - m_offsetMs[anchor]);
    const int64_t delta = WrappingSub(utcMs, expected);
    // With an anchor of 5000 at offset 100, a reading at offset 350 is expected at 5250. If 5251
    // is given, delta is 1 and the code is 2.
    if (delta >= -1 && delta <= 1)
        return static_cast<uint8_t>(delta + 1);
    // Indexes arrive rising, so adding at the end keeps the list sorted for the binary searches.
    // The entry becomes the anchor of the later readings in its block.
    m_utcSteps.emplace_back(index, utcMs);
    return UTC_LISTED;
}

int64_t ReadingSeries::UtcMs(size_t index) const
{
    const int code = (m_kind[index] & UTC_BITS) >> UTC_SHIFT;
    // Pairing index with INT64_MIN lands on the entry of that index itself, which UtcCode added
    // when it gave this code.
    if (code == UTC_LISTED)
        return std::lower_bound(m_utcSteps.begin(), m_utcSteps.end(), std::make_pair(index, INT64_MIN))->second;
    size_t anchor = 0;
    int64_t anchorUtcMs = 0;
    UtcAnchor(index, anchor, anchorUtcMs);
    // Reverses UtcCode: anchor 5000, offsets 350 and 100 and code 2 give 5000 + 250 + 2 - 1 =
    // 5251.
    return WrappingAdd(anchorUtcMs, int64_t{m_offsetMs[index]} - m_offsetMs[anchor] + code - 1);
}

void ReadingSeries::MarkLastAsDetection(InterruptHit hit)
{
    if (Empty())
        return;
    uint8_t &kind = m_kind.back();
    // A reading that is already a detection is in the list, and adding it again would duplicate
    // its index.
    if ((kind & 0x3) != static_cast<int>(Reading::Kind::Detection))
        m_detections.push_back(Size() - 1);
    // Replaces kind and hit but keeps the channel flags and the wall-clock code. Summaries depend
    // on the values and channel flags alone, so a finished block needs no new one.
    kind = static_cast<uint8_t>((kind & (NO_X | HAS_Y | UTC_BITS)) | static_cast<int>(Reading::Kind::Detection) |
                                static_cast<int>(hit) << 2);
}

bool ReadingSeries::Append(const Reading &reading)
{
    // A detection on Y alone has no X value (NaN).
    const bool noX = std::isnan(reading.pfX);
    const uint8_t kind = static_cast<uint8_t>(static_cast<int>(reading.kind) | static_cast<int>(reading.hit) << 2 |
                                              (noX ? NO_X : 0) | (reading.hasY ? HAS_Y : 0));
    // Seconds are rounded to the nearest millisecond, so 1.2346 s is stored as 1235. Missing
    // channels go in as 0 and are told apart by their flags.
    return AppendRow({std::llround(reading.elapsedS * 1000.0), reading.utcMs, noX ? 0.0 : reading.pfX,
                      reading.hasY ? reading.pfY : 0.0, reading.rawX, reading.hasY ? reading.rawY : uint16_t{0},
                      reading.measure, kind});
}

// The parts of a file read side by side, joined by copying whole columns: both without
// summaries yet and with agreeing tables of values. False (nothing changed) when that does not
// apply or a time does not fit after these.
bool ReadingSeries::AppendColumns(const ReadingSeries &other)
{
    // Deferred summaries are required because copying whole columns makes none; BuildSummaries has
    // to follow.
    if (!m_deferred || !other.m_deferred || m_values != Values::Table || other.m_values != Values::Table ||
        other.Empty() || (!Empty() && other.ElapsedMs(0) < m_lastMs))
        return false;
    // One raw value with two capacitances anywhere in the tables refuses the join, before anything
    // is changed.
    for (int c = 0; c < 2; ++c)
        for (size_t r = 0; r < 0x10000; ++r) {
            const uint16_t raw = static_cast<uint16_t>(r);
            if (!std::isnan(m_table[c].At(raw)) && !std::isnan(other.m_table[c].At(raw)) &&
                !SameValue(m_table[c].At(raw), other.m_table[c].At(raw)))
                return false;
        }
    const size_t first = Size();
    // The 0 is not used: when these readings end on a block boundary, the first pass of the loop
    // sets the base.
    int64_t base = first % BLOCK == 0 ? 0 : m_blockBaseMs.back();
    // A trial run of the new block layout, so that an offset too large for 32 bits is found while
    // nothing has changed. Behind 100 readings, the other's readings 28 and 156 start blocks, at
    // indexes 128 and 256.
    for (size_t i = 0; i < other.Size(); ++i) {
        const int64_t ms = other.ElapsedMs(i);
        if ((first + i) % BLOCK == 0)
            base = ms;
        else if (ms - base > std::numeric_limits<uint32_t>::max())
            return false;
    }
    for (int c = 0; c < 2; ++c)
        for (size_t r = 0; r < 0x10000; ++r) {
            const uint16_t raw = static_cast<uint16_t>(r);
            if (std::isnan(m_table[c].At(raw)) && !std::isnan(other.m_table[c].At(raw)))
                m_table[c].Set(raw, other.m_table[c].At(raw));
        }
    // The wall-clock codes are told afresh: the blocks fall differently here.
    std::vector<uint8_t> utcCodes(other.Size());
    for (size_t i = 0; i < other.Size(); ++i) {
        const int64_t ms = other.ElapsedMs(i);
        const int64_t utcMs = other.UtcMs(i);
        if ((first + i) % BLOCK == 0) {
            m_blockBaseMs.push_back(ms);
            m_blockBaseUtcMs.push_back(utcMs);
        }
        m_offsetMs.push_back(static_cast<uint32_t>(ms - m_blockBaseMs.back()));
        // Reads the offset and block base pushed just above, so the columns must grow together,
        // one reading at a time. The code waits in utcCodes until the flags are copied.
        utcCodes[i] = UtcCode(first + i, utcMs);
    }
    // Has to come before the measure column is joined, while back() is still the last number of
    // the earlier part.
    m_measuresInOrder = m_measuresInOrder && other.m_measuresInOrder &&
                        (m_measure.empty() || other.m_measure.front() >= m_measure.back());
    m_rawX.insert(m_rawX.end(), other.m_rawX.begin(), other.m_rawX.end());
    m_rawY.insert(m_rawY.end(), other.m_rawY.begin(), other.m_rawY.end());
    m_measure.insert(m_measure.end(), other.m_measure.begin(), other.m_measure.end());
    for (size_t i = 0; i < other.Size(); ++i)
        m_kind.push_back(static_cast<uint8_t>((other.m_kind[i] & ~UTC_BITS) | utcCodes[i] << UTC_SHIFT));
    // The other series counts from 0, so its indexes move up by the readings already here.
    for (size_t detection : other.m_detections)
        m_detections.push_back(first + detection);
    m_hasY = m_hasY || other.m_hasY;
    m_lastMs = other.m_lastMs;
    return true;
}

// Row by row from the columns, without making a Reading of each: this joins the parts of a file.
size_t ReadingSeries::AppendAll(const ReadingSeries &other)
{
    // Room for both is made first, so the columns need not grow repeatedly during either way of
    // joining.
    Reserve(Size() + other.Size());
    if (AppendColumns(other))
        return other.Size();
    for (size_t i = 0; i < other.Size(); ++i) {
        const uint8_t kind = other.m_kind[i];
        const Row row{other.ElapsedMs(i),
                      other.UtcMs(i),
                      (kind & NO_X) ? 0.0 : other.Pf(PlotChannel::X, i),
                      (kind & HAS_Y) ? other.Pf(PlotChannel::Y, i) : 0.0,
                      other.m_rawX[i],
                      other.m_rawY[i],
                      other.m_measure[i],
                      kind};
        // The rows before i stay in the series; i is also how many were taken.
        if (!AppendRow(row))
            return i;
    }
    return other.Size();
}

void ReadingSeries::ShrinkToFit()
{
    for (auto &levels : m_summaries)
        for (auto &level : levels)
            level.shrink_to_fit();
    // The flags column has one entry per reading and speaks for the other columns. With 100
    // readings a capacity up to 105 is left alone, since shrinking may copy every column.
    if (m_kind.capacity() <= m_kind.size() + m_kind.size() / 20)
        return;
    for (auto *v : {&m_blockBaseMs, &m_blockBaseUtcMs})
        v->shrink_to_fit();
    for (auto *v : {&m_milliX, &m_milliY, &m_measure})
        v->shrink_to_fit();
    for (auto *v : {&m_pfX, &m_pfY})
        v->shrink_to_fit();
    for (auto *v : {&m_rawX, &m_rawY})
        v->shrink_to_fit();
    m_offsetMs.shrink_to_fit();
    m_utcSteps.shrink_to_fit();
    m_kind.shrink_to_fit();
    for (auto &levels : m_summaries)
        for (auto &level : levels)
            level.shrink_to_fit();
    m_detections.shrink_to_fit();
}

// The summaries of blocks [from, to) of all four quantities, appended to out[q]: each block's
// values gathered in one visit, then summarised in two passes without a division each.
void ReadingSeries::SummariseBlocks(size_t from, size_t to, std::vector<qtx::Statistics> *out) const
{
    double values[4][BLOCK];
    for (int q = 0; q < 4; ++q)
        out[q].reserve(out[q].size() + (to - from));
    for (size_t b = from; b < to; ++b) {
        size_t count[4] = {};
        for (size_t i = b * BLOCK; i < (b + 1) * BLOCK; ++i) {
            const double x = Pf(PlotChannel::X, i);
            const double y = Pf(PlotChannel::Y, i);
            const size_t hasX = std::isnan(x) ? 0 : 1;
            // The value is written in any case, but the count moves on only if it is present. A
            // NaN is thus overwritten by the next value or left beyond the count, without a
            // branch.
            values[PF_X][count[PF_X]] = x;
            count[PF_X] += hasX;
            values[COUNTS_X][count[COUNTS_X]] = m_rawX[i];
            count[COUNTS_X] += hasX;
            values[PF_Y][count[PF_Y]] = y;
            count[PF_Y] += std::isnan(y) ? 0 : 1;
            values[COUNTS_Y][count[COUNTS_Y]] = m_rawY[i];
            // Presence must be judged as in Value, by the pF for X counts and by the flag for Y
            // counts, or a range would give different results by summaries than one by one.
            count[COUNTS_Y] += ReadingHasY(i) ? 1 : 0;
        }
        for (int q = 0; q < 4; ++q)
            out[q].push_back(qtx::Statistics::Of(values[q], count[q]));
    }
}

// A whole block's summary, then up the levels while a group of FANOUT is complete.
void ReadingSeries::AddSummary(int quantity, const qtx::Statistics &block)
{
    auto &levels = m_summaries[quantity];
    if (levels.empty())
        levels.emplace_back();
    levels[0].push_back(block);
    // Block 64 makes level 0 hold 64 entries, which adds the eighth entry to level 1, which in
    // turn adds one to level 2. There the size is 1 and the loop ends.
    for (size_t l = 0; levels[l].size() % FANOUT == 0; ++l) {
        qtx::Statistics group;
        for (size_t k = levels[l].size() - FANOUT; k < levels[l].size(); ++k)
            group.Merge(levels[l][k]);
        // A level is created just before its first entry, so the loop test does not meet an empty
        // one, whose size 0 would pass as a multiple of FANOUT.
        if (levels.size() == l + 1)
            levels.emplace_back();
        levels[l + 1].push_back(group);
    }
}

void ReadingSeries::SummariseBlock(size_t block)
{
    if (m_deferred)
        return;
    std::vector<qtx::Statistics> summaries[4];
    SummariseBlocks(block, block + 1, summaries);
    for (int q = 0; q < 4; ++q)
        AddSummary(q, summaries[q].front());
}

void ReadingSeries::BuildSummaries()
{
    // From here on AppendRow summarises each block as it fills. Old summaries are cleared so that
    // none is counted twice.
    m_deferred = false;
    for (auto &levels : m_summaries)
        levels.clear();
    const size_t blocks = Size() / BLOCK;
    // The blocks' own summaries on two threads (the bulk of the work), the levels after.
    std::vector<qtx::Statistics> firstBlocks[4];
    std::vector<qtx::Statistics> secondBlocks[4];
    // A thread costs more than summarising a short file.
    const size_t half = blocks >= 1024 ? blocks / 2 : blocks;
    std::thread second;
    // Starts from 1024 blocks, which is 131072 readings. Both threads just read the columns and
    // write to vectors of their own, so they need no lock.
    if (half < blocks)
        second = std::thread([&] { SummariseBlocks(half, blocks, secondBlocks); });
    SummariseBlocks(0, half, firstBlocks);
    // The second half may be read only after the join.
    if (second.joinable())
        second.join();
    // First half before second: a summary's position in level 0 is its block number, and ForRange
    // looks it up that way.
    for (int q = 0; q < 4; ++q) {
        for (const auto *part : {&firstBlocks[q], &secondBlocks[q]})
            for (const qtx::Statistics &block : *part)
                AddSummary(q, block);
    }
}

Reading ReadingSeries::At(size_t index) const
{
    Reading reading;
    reading.elapsedS = ElapsedS(index);
    reading.utcMs = UtcMs(index);
    reading.measure = m_measure[index];
    reading.pfX = Pf(PlotChannel::X, index);
    reading.rawX = m_rawX[index];
    reading.hasY = ReadingHasY(index);
    // Without Y, pfY and rawY keep the 0 of a new Reading, while a missing X shows as NaN in pfX.
    if (reading.hasY) {
        reading.pfY = Pf(PlotChannel::Y, index);
        reading.rawY = m_rawY[index];
    }
    reading.kind = static_cast<Reading::Kind>(m_kind[index] & 0x3);
    reading.hit = static_cast<InterruptHit>((m_kind[index] & HIT_BITS) >> 2);
    return reading;
}

size_t ReadingSeries::FirstAtOrAfterMs(int64_t ms, size_t from) const
{
    if (from >= Size())
        return Size();
    // The last block starting at or before ms holds the answer, or the answer is its end.
    const auto first = m_blockBaseMs.begin() + static_cast<std::ptrdiff_t>(from / BLOCK);
    size_t block = static_cast<size_t>(std::upper_bound(first, m_blockBaseMs.end(), ms) - m_blockBaseMs.begin());
    // If ms lies before the base of from's own block, this steps to the block before it, or stays
    // at 0; the start below is then still from, and from is returned.
    block = block > 0 ? block - 1 : 0;
    size_t i = std::max(from, block * BLOCK);
    const size_t end = std::min(Size(), (block + 1) * BLOCK);
    while (i < end && ElapsedMs(i) < ms)
        ++i;
    return i;
}

// NaN stands for a channel the reading does not have, which lets ForRange skip it for counts as
// well as for pF.
double ReadingSeries::Value(int quantity, size_t i) const
{
    switch (quantity) {
    case PF_X:
        return Pf(PlotChannel::X, i);
    case COUNTS_X:
        return std::isnan(Pf(PlotChannel::X, i)) ? NOT_AVAILABLE : m_rawX[i];
    case PF_Y:
        return Pf(PlotChannel::Y, i);
    default:
        return ReadingHasY(i) ? m_rawY[i] : NOT_AVAILABLE;
    }
}

// Calls visit(value) for single readings and visit(summary) for whole groups covering
// [begin, end) of quantity q.
template <typename Visit> void ReadingSeries::ForRange(int q, IndexRange range, Visit visit) const
{
    const auto single = [&](size_t i) {
        const double v = Value(q, i);
        if (!std::isnan(v))
            visit(v);
    };
    const std::vector<std::vector<qtx::Statistics>> &levels = m_summaries[q];
    // Counts the blocks that have a summary. It is 0 for a series deferred from the start, which
    // sends the whole range through single readings.
    const size_t whole = levels.empty() ? 0 : levels[0].size();
    // The start is rounded up and the end down to whole blocks. For readings 100 to 999 that gives
    // blocks 1 to 6, with 100 to 127 and 896 to 999 visited singly.
    size_t firstBlock = (range.begin + BLOCK - 1) / BLOCK;
    size_t lastBlock = std::min(range.end / BLOCK, whole);
    if (firstBlock >= lastBlock) {
        for (size_t i = range.begin; i < range.end; ++i)
            single(i);
        return;
    }
    for (size_t i = range.begin; i < firstBlock * BLOCK; ++i)
        single(i);
    size_t b = firstBlock;
    while (b < lastBlock) {
        size_t level = 0;
        size_t span = 1;
        // Climbs while a larger group starts exactly at b and ends within the range. For blocks 6
        // to 23 it takes 6 and 7 alone, then the groups 8 to 15 and 16 to 23.
        while (level + 1 < levels.size() && b % (span * FANOUT) == 0 && b + span * FANOUT <= lastBlock) {
            ++level;
            span *= FANOUT;
        }
        // The entry exists, because the group ends at or before lastBlock, which is no more than
        // the number of summarised blocks.
        visit(levels[level][b / span]);
        b += span;
    }
    for (size_t i = lastBlock * BLOCK; i < range.end; ++i)
        single(i);
}

ChannelStatistics ReadingSeries::Statistics(PlotChannel channel, IndexRange range) const
{
    ChannelStatistics stats;
    // An end past the last reading is cut back; a begin past it leaves nothing to visit.
    range.end = std::min(range.end, Size());
    const int pf = PfQuantity(channel);
    // The two overloads let ForRange hand over single values and summaries alike: the first are
    // added, the second merged.
    struct Into {
        qtx::Statistics &stats;
        void operator()(double v) const { stats.Add(v); }
        void operator()(const qtx::Statistics &s) const { stats.Merge(s); }
    };
    ForRange(pf, range, Into{stats.pf});
    ForRange(pf + 1, range, Into{stats.counts});
    return stats;
}

void ReadingSeries::PfExtremes(PlotChannel channel, IndexRange range, double &low, double &high) const
{
    low = NOT_AVAILABLE;
    high = NOT_AVAILABLE;
    range.end = std::min(range.end, Size());
    struct Extremes {
        double &low;
        double &high;
        void Take(double l, double h) const
        {
            // NaN means nothing taken yet, so the first value replaces it. Comparing with NaN in
            // std::min would not do that reliably.
            low = std::isnan(low) ? l : std::min(low, l);
            high = std::isnan(high) ? h : std::max(high, h);
        }
        void operator()(double v) const { Take(v, v); }
        void operator()(const qtx::Statistics &s) const
        {
            // A block in which the channel has no value has an empty summary, and its minimum and
            // maximum must not count as readings.
            if (s.Count() > 0)
                Take(s.Min(), s.Max());
        }
    };
    ForRange(PfQuantity(channel), range, Extremes{low, high});
}

size_t ReadingSeries::BytesHeld() const
{
    // Counts reserved room, not just what is filled. The series object itself, with its page
    // indexes, is not included.
    size_t bytes = m_table[0].Bytes() + m_table[1].Bytes() + Capacity(m_blockBaseMs) + Capacity(m_blockBaseUtcMs) +
                   Capacity(m_offsetMs) + Capacity(m_utcSteps) + Capacity(m_milliX) +
                   Capacity(m_milliY) + Capacity(m_pfX) + Capacity(m_pfY) + Capacity(m_rawX) + Capacity(m_rawY) +
                   Capacity(m_measure) + Capacity(m_kind) + Capacity(m_detections);
    for (const auto &levels : m_summaries)
        for (const auto &level : levels)
            bytes += Capacity(level);
    return bytes;
}

} // namespace qtx
