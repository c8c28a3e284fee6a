#include "Statistics.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qtx {

namespace {
constexpr double NOT_AVAILABLE = std::numeric_limits<double>::quiet_NaN();
}

void Statistics::Add(double value)
{
    ++m_count;
    if (m_count == 1) {
        m_mean = value;
        m_m2 = 0.0;
        m_min = value;
        m_max = value;
        return;
    }
    const double delta = value - m_mean;
    m_mean += delta / static_cast<double>(m_count);
    m_m2 += delta * (value - m_mean);
    m_min = std::min(m_min, value);
    m_max = std::max(m_max, value);
}

Statistics Statistics::Of(const double *values, size_t count)
{
    Statistics stats;
    if (count == 0)
        return stats;
    double sum = 0.0;
    double low = values[0];
    double high = values[0];
    for (size_t i = 0; i < count; ++i) {
        sum += values[i];
        low = std::min(low, values[i]);
        high = std::max(high, values[i]);
    }
    const double mean = sum / static_cast<double>(count);
    // The deviations' own sum corrects the rounding of the mean (the corrected two-pass form).
    double deviations = 0.0;
    double squares = 0.0;
    for (size_t i = 0; i < count; ++i) {
        const double d = values[i] - mean;
        deviations += d;
        squares += d * d;
    }
    stats.m_count = static_cast<int64_t>(count);
    stats.m_mean = mean;
    stats.m_m2 = std::max(0.0, squares - deviations * deviations / static_cast<double>(count));
    stats.m_min = low;
    stats.m_max = high;
    return stats;
}

void Statistics::Merge(const Statistics &other)
{
    if (other.m_count == 0)
        return;
    if (m_count == 0) {
        *this = other;
        return;
    }
    const double n1 = static_cast<double>(m_count);
    const double n2 = static_cast<double>(other.m_count);
    const double n = n1 + n2;
    const double delta = other.m_mean - m_mean;
    m_mean += delta * n2 / n;
    m_m2 += other.m_m2 + delta * delta * n1 * n2 / n;
    m_count += other.m_count;
    m_min = std::min(m_min, other.m_min);
    m_max = std::max(m_max, other.m_max);
}

double Statistics::Mean() const { return m_count > 0 ? m_mean : NOT_AVAILABLE; }

double Statistics::Variance() const
{
    return m_count > 1 ? m_m2 / static_cast<double>(m_count - 1) : NOT_AVAILABLE;
}

double Statistics::StdDev() const { return std::sqrt(Variance()); }

double Statistics::Min() const { return m_count > 0 ? m_min : NOT_AVAILABLE; }

double Statistics::Max() const { return m_count > 0 ? m_max : NOT_AVAILABLE; }

double Statistics::PeakToPeak() const { return m_count > 0 ? m_max - m_min : NOT_AVAILABLE; }

double NoiseFreeBits(double peakToPeakCounts)
{
    if (!(peakToPeakCounts >= 0.0))
        return NOT_AVAILABLE;
    if (peakToPeakCounts == 0.0)
        return std::numeric_limits<double>::infinity();
    return std::log2(FULL_RANGE_COUNTS / peakToPeakCounts);
}

namespace {

// j of a tile are visited for every m before the next tile, so the tile's sums and those m and
// 2m ahead (for m = 2^k, the same 2^k ahead serve two octaves) come from cache: memory is read
// about once per octave above the tile's size instead of up to three times per octave.
constexpr size_t ALLAN_TILE = 8192;

// Sum over j in [from, to) of (s[j + 2m] - 2 s[j + m] + s[j])^2: m times the difference of
// adjacent averages, squared. Eight independent sums in named variables (an array would live on
// the stack), no branch, contiguous reads: it vectorises and no add waits for the one before.
double SquaredSecondDifferences(const double *s, size_t m, size_t from, size_t to)
{
    const auto squared = [s, m](size_t j) {
        const double d = s[j + 2 * m] - 2.0 * s[j + m] + s[j];
        return d * d;
    };
    double a0 = 0.0, a1 = 0.0, a2 = 0.0, a3 = 0.0, a4 = 0.0, a5 = 0.0, a6 = 0.0, a7 = 0.0;
    size_t j = from;
    for (; j + 8 <= to; j += 8) {
        a0 += squared(j);
        a1 += squared(j + 1);
        a2 += squared(j + 2);
        a3 += squared(j + 3);
        a4 += squared(j + 4);
        a5 += squared(j + 5);
        a6 += squared(j + 6);
        a7 += squared(j + 7);
    }
    for (; j < to; ++j)
        a0 += squared(j);
    return ((a0 + a1) + (a2 + a3)) + ((a4 + a5) + (a6 + a7));
}

} // namespace

std::vector<AllanPoint> OverlappingAllanDeviation(const std::vector<double> &values, double tau0)
{
    if (values.size() < 2)
        return {};
    // The first value is taken off first: the deviation does not depend on an offset, and sums
    // of values near 2048 counts would lose the small differences that matter.
    LargeVector<double> sums;
    sums.reserve(values.size() + 1);
    sums.push_back(0.0);
    for (double value : values)
        sums.push_back(sums.back() + (value - values[0]));
    return OverlappingAllanDeviationOfSums(sums, tau0);
}

std::vector<AllanPoint> OverlappingAllanDeviationOfSums(const LargeVector<double> &sums, double tau0)
{
    std::vector<AllanPoint> points;
    const size_t n = sums.empty() ? 0 : sums.size() - 1;
    if (n < 2 || !(tau0 > 0.0))
        return points;
    std::vector<size_t> octaves;
    for (size_t m = 1; 2 * m <= n; m *= 2)
        octaves.push_back(m);
    std::vector<double> totals(octaves.size(), 0.0);
    const size_t mostTerms = n - 1; // those of m = 1
    for (size_t from = 0; from < mostTerms; from += ALLAN_TILE) {
        for (size_t o = 0; o < octaves.size(); ++o) {
            const size_t terms = n - 2 * octaves[o] + 1;
            if (from < terms)
                totals[o] += SquaredSecondDifferences(sums.data(), octaves[o], from, std::min(from + ALLAN_TILE, terms));
        }
    }
    for (size_t o = 0; o < octaves.size(); ++o) {
        // The differences were of sums of m values: divided by m^2 once here, not per term.
        const double m = static_cast<double>(octaves[o]);
        const size_t terms = n - 2 * octaves[o] + 1;
        points.push_back({m * tau0, std::sqrt(totals[o] / (m * m) / (2.0 * static_cast<double>(terms))), terms});
    }
    return points;
}

} // namespace qtx
