// Running statistics of a series of readings, the noise-free resolution and the overlapping
// Allan deviation: what an engineer looks at first when judging a capacitance sensor's noise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "LargeVector.h"

namespace qtx {

// Count, mean, variance, minimum and maximum in O(1) per value by Welford's method, so a long
// run neither slows down nor loses precision to a large sum of squares. Two of them merge
// (Chan et al.), which lets a caller combine parts of a run without revisiting the values.
//
// The variance is the sample variance (divided by n - 1). With no values, Mean, Min, Max and
// PeakToPeak are NaN; with fewer than two values, Variance and StdDev are NaN: there is nothing
// to report, and NaN cannot be mistaken for a measured 0.
class Statistics {
public:
    void Add(double value);
    // The statistics of `count` values at once, by two passes (the mean, then the deviations
    // from it): what Add gives, without a division per value.
    static Statistics Of(const double *values, size_t count);
    void Merge(const Statistics &other);
    void Clear() { *this = Statistics(); }

    int64_t Count() const { return m_count; }
    double Mean() const;
    double Variance() const;
    double StdDev() const;
    double Min() const;
    double Max() const;
    double PeakToPeak() const;

private:
    int64_t m_count = 0;
    double m_mean = 0.0;
    double m_m2 = 0.0; // sum of squared deviations from the running mean
    double m_min = 0.0;
    double m_max = 0.0;
};

// Full range of the converter in counts.
constexpr double FULL_RANGE_COUNTS = 4096.0;

// Noise-free resolution in bits: log2(4096 / peak-to-peak in counts). A peak-to-peak of 0 (every
// reading the same) gives +infinity: the noise is below one count and the front end shows it as
// such; NaN (no readings) and negative values give NaN.
double NoiseFreeBits(double peakToPeakCounts);

struct AllanPoint {
    double tau;       // averaging time m * tau0, seconds
    double deviation; // overlapping Allan deviation, in the unit of the values
    size_t terms;     // squared differences averaged: N - 2m + 1
};

// Overlapping Allan deviation of values sampled every tau0 seconds, at m = 1, 2, 4, ... while
// 2m <= N (the largest m with at least one difference of two adjacent averages). Fewer than two
// values or tau0 <= 0 give an empty list.
std::vector<AllanPoint> OverlappingAllanDeviation(const std::vector<double> &values, double tau0);
// The same from running sums of the N values less any one offset: sums[0] = 0 and
// sums[i + 1] = sums[i] + (value i - offset). A caller holding the values in a form of its own
// fills these directly instead of copying the values first.
std::vector<AllanPoint> OverlappingAllanDeviationOfSums(const LargeVector<double> &sums, double tau0);

} // namespace qtx
