// Pass/fail limits on a run's summary (--limit CHANNEL-STAT=LOW:HIGH, --junit FILE): parsed
// before anything is loaded, judged once the run has ended, told on standard error and, for CI
// servers and test-rig dashboards, written as JUnit XML.
//
// The statistics are those of the summary on standard error, in its units: count (readings),
// and mean, std (sample standard deviation), min, max and p2p in pF. Either end may be left open
// ("x-std=:0.005"); both ends are inclusive.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "TidyFormats.h"

namespace qtxcli {

enum class LimitStat { Count, Mean, Std, Min, Max, P2p };

struct Limit {
    char channel = 'x'; // 'x' or 'y'
    LimitStat stat = LimitStat::Mean;
    std::optional<double> low;
    std::optional<double> high;
    // The ends as typed (after the check), shown back in messages and the JUnit file.
    std::string lowText;
    std::string highText;

    // "x-mean"
    std::string Name() const;
    // "2.2 to 2.4 pF", "at most 0.005 pF", "at least 10"
    std::string RangeText() const;
};

// One --limit value; false with `why` (the whole message, without the program's name) when it
// is malformed, names an unknown channel or statistic, has no end, or its low end is above its
// high end.
bool ParseLimit(const std::string &text, Limit &limit, std::string &why);

struct LimitVerdict {
    Limit limit;
    // The run's value; NaN when the run has none (no readings, or a std of one reading).
    double measured = 0;
    bool passed = false;
    // "x-mean 2.512000 pF, limits 2.2 to 2.4 pF[: the run did not complete (...)]"
    std::string text;
};

// Every limit judged against the run's summary. `incomplete` is empty for a run that ended as it
// was meant to, otherwise why it did not; such a run passes no limit, whatever its values.
std::vector<LimitVerdict> JudgeLimits(const std::vector<Limit> &limits, const qtx::RunSummary &summary,
                                      const std::string &incomplete);

// The JUnit XML of the verdicts: one test suite `suiteName`, one test case per limit with its
// measured value and its ends as properties, and a <failure> for each failed one.
std::string JUnitXml(const std::vector<LimitVerdict> &verdicts, const std::string &suiteName);

// Text for XML element content and attribute values: & < > " ' escaped; control characters XML
// 1.0 cannot hold and bytes that are not UTF-8 replaced, so the file always parses.
std::string XmlEscaped(const std::string &text);

} // namespace qtxcli
