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

std::vector<AllanPoint> OverlappingAllanDeviation(const std::vector<double> &values, double tau0)
{
    std::vector<AllanPoint> points;
    const size_t n = values.size();
    if (n < 2 || !(tau0 > 0.0))
        return points;
    // Running sums ("phase") turn every average of m values into one difference. The first value
    // is taken off first: the deviation does not depend on an offset, and sums of values near
    // 2048 counts would lose the small differences that matter.
    std::vector<double> sums(n + 1, 0.0);
    for (size_t i = 0; i < n; ++i)
        sums[i + 1] = sums[i] + (values[i] - values[0]);
    for (size_t m = 1; 2 * m <= n; m *= 2) {
        const size_t terms = n - 2 * m + 1;
        double total = 0.0;
        for (size_t j = 0; j < terms; ++j) {
            // Mean of the next m values minus mean of these m values.
            const double difference = (sums[j + 2 * m] - 2.0 * sums[j + m] + sums[j]) / static_cast<double>(m);
            total += difference * difference;
        }
        points.push_back({static_cast<double>(m) * tau0, std::sqrt(total / (2.0 * static_cast<double>(terms))), terms});
    }
    return points;
}

} // namespace qtx
