/*
 * Turns a --limit text into a Limit, judges it against the summary of an ended run and writes the
 * verdicts as JUnit XML. ParseLimit runs while the options are checked and keeps both the numbers,
 * for comparing, and the ends as typed, for messages. JudgeLimits later takes the statistic
 * through Measured and gives one verdict per limit with its finished sentence, which JUnitXml
 * repeats without judging again. NaN stands for a value that the run does not have.
 */
#include "Limits.h"

#include <cmath>

#include "NumberParse.h"
#include "TextFormat.h"

namespace qtxcli {

namespace {

struct StatName {
    const char *name;
    LimitStat stat;
};
// ParseLimit reads the names through this table and StatText prints them through it. A new
// statistic needs a row here, a case in Measured, and its name in STAT_LIST and in the --limit
// help text.
constexpr StatName STATS[] = {{"count", LimitStat::Count}, {"mean", LimitStat::Mean}, {"std", LimitStat::Std},
                              {"min", LimitStat::Min},     {"max", LimitStat::Max},   {"p2p", LimitStat::P2p}};
constexpr const char *STAT_LIST = "count, mean, std, min, max or p2p";

const char *StatText(LimitStat stat)
{
    for (const StatName &s : STATS)
        if (s.stat == stat)
            return s.name;
    return "?";
}

// The leading space belongs to the unit, so callers append it directly and a count gets nothing.
const char *Unit(LimitStat stat) { return stat == LimitStat::Count ? "" : " pF"; }

double Measured(const qtx::Statistics &stats, LimitStat stat)
{
    switch (stat) {
    case LimitStat::Count:
        return static_cast<double>(stats.Count());
    case LimitStat::Mean:
        return stats.Mean();
    case LimitStat::Std:
        return stats.StdDev();
    case LimitStat::Min:
        return stats.Min();
    case LimitStat::Max:
        return stats.Max();
    case LimitStat::P2p:
        return stats.PeakToPeak();
    }
    // For a value outside the enum: NaN is not finite, so JudgeLimits fails the limit.
    return NAN;
}

// The measured value as the summary shows it.
std::string MeasuredText(const Limit &limit, double value)
{
    if (!std::isfinite(value))
        return "n/a";
    if (limit.stat == LimitStat::Count)
        return qtx::FormatText("%.0f", value);
    // Rounded for display only: JudgeLimits compares the unrounded value, so 2.4000001 is shown as
    // 2.400000 pF and still fails a high end of 2.4.
    return qtx::FormatText("%.6f", value) + Unit(limit.stat);
}

// One end: empty for an open one, else a number read whole (nothing after it).
bool ParseEnd(const std::string &given, const std::string &text, std::optional<double> &end, std::string &why)
{
    // An open end leaves `end` as it was, which is why ParseLimit resets both ends before it calls
    // this.
    if (text.empty())
        return true;
    double value = 0;
    if (qtx::ParseWholeDecimal(text, value) != qtx::WholeParse::Ok) {
        why = "--limit " + given + ": \"" + text + "\" is not a number: digits with an optional point, such as -0.5";
        return false;
    }
    end = value;
    return true;
}

} // namespace

std::string Limit::Name() const { return std::string(1, channel) + "-" + StatText(stat); }

std::string Limit::RangeText() const
{
    if (low && high)
        return lowText + " to " + highText + Unit(stat);
    if (low)
        return "at least " + lowText + Unit(stat);
    // Relies on ParseLimit having refused a limit with neither end, so a high end is what remains
    // here.
    return "at most " + highText + Unit(stat);
}

// Checks the form, then the channel, the statistic and the ends, and stops at the first error.
// `limit` may be partly filled when this returns false, so the caller has to drop it.
bool ParseLimit(const std::string &text, Limit &limit, std::string &why)
{
    const std::string form = "give CHANNEL-STAT=LOW:HIGH, such as x-mean=2.2:2.4 or x-std=:0.005";
    const size_t equals = text.find('=');
    // The colon is looked for after the equals sign. In "x-mean=2.2:2.4" equals is 6 and colon is
    // 10, so the low text is the 3 characters from 7, "2.2", and the high text starts at 11,
    // "2.4".
    const size_t colon = equals == std::string::npos ? std::string::npos : text.find(':', equals + 1);
    if (equals == std::string::npos || colon == std::string::npos ||
        text.find(':', colon + 1) != std::string::npos) {
        why = "--limit " + text + ": " + form;
        return false;
    }
    const std::string name = text.substr(0, equals);
    const size_t dash = name.find('-');
    const std::string channel = name.substr(0, dash);
    // Without a dash, substr(0, npos) has taken the whole name as the channel, so "x=1:2" would
    // pass the channel test alone; the dash has to be tested as well.
    if (dash == std::string::npos || (channel != "x" && channel != "y")) {
        why = "--limit " + text + ": the channel is x or y; " + form;
        return false;
    }
    const std::string stat = name.substr(dash + 1);
    bool known = false;
    for (const StatName &s : STATS)
        if (stat == s.name) {
            limit.stat = s.stat;
            known = true;
        }
    if (!known) {
        why = "--limit " + text + ": the statistic is " + STAT_LIST;
        return false;
    }
    limit.channel = channel[0];
    limit.lowText = text.substr(equals + 1, colon - equals - 1);
    limit.highText = text.substr(colon + 1);
    limit.low.reset();
    limit.high.reset();
    if (!ParseEnd(text, limit.lowText, limit.low, why) || !ParseEnd(text, limit.highText, limit.high, why))
        return false;
    if (!limit.low && !limit.high) {
        why = "--limit " + text + ": give a low end, a high end or both";
        return false;
    }
    // Equal ends pass: "x-count=10:10" asks for exactly ten readings.
    if (limit.low && limit.high && *limit.low > *limit.high) {
        why = "--limit " + text + ": the low end is above the high end";
        return false;
    }
    return true;
}

std::vector<LimitVerdict> JudgeLimits(const std::vector<Limit> &limits, const qtx::RunSummary &summary,
                                      const std::string &incomplete)
{
    std::vector<LimitVerdict> verdicts;
    for (const Limit &limit : limits) {
        LimitVerdict v;
        v.limit = limit;
        // A channel the run did not measure has no values: its count is 0, the rest n/a.
        const bool hasChannel = limit.channel == 'x' || summary.hasY;
        // The count of 0 is a real number and can pass: in a complete run without channel Y,
        // "y-count=:5" holds, while "y-mean=:5" gets NaN and fails.
        v.measured = hasChannel ? Measured(limit.channel == 'x' ? summary.x : summary.y, limit.stat)
                                : (limit.stat == LimitStat::Count ? 0.0 : NAN);
        // NaN compares false both ways, so a value that does not exist passes nothing.
        const bool inside = std::isfinite(v.measured) && (!limit.low || v.measured >= *limit.low) &&
                            (!limit.high || v.measured <= *limit.high);
        // Both are needed: 2.3 within 2.2 to 2.4 still fails when the run was cut short, and 2.512
        // fails in a complete one.
        v.passed = inside && incomplete.empty();
        v.text = limit.Name() + " " + MeasuredText(limit, v.measured) + ", " +
                 (limit.low && limit.high ? "limits " : "limit ") + limit.RangeText();
        if (!incomplete.empty())
            v.text += ": the run did not complete (" + incomplete + ")";
        else if (!std::isfinite(v.measured))
            v.text += ": the run has no such value";
        verdicts.push_back(std::move(v));
    }
    return verdicts;
}

std::string XmlEscaped(const std::string &text)
{
    // Repaired before escaping, because the loop looks at single bytes and passes those of
    // multi-byte characters through unchanged.
    const std::string valid = qtx::ShowableUtf8(text);
    std::string escaped;
    escaped.reserve(valid.size());
    for (const char c : valid) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        case '\'':
            escaped += "&apos;";
            break;
        case '\t':
        case '\n':
        case '\r':
            // Kept as references: an attribute value would otherwise read them as spaces.
            escaped += qtx::FormatText("&#%d;", c);
            break;
        default:
            // XML 1.0 has no other control characters, not even as references.
            if (static_cast<unsigned char>(c) < 0x20)
                escaped += "\xEF\xBF\xBD";
            else
                escaped += c;
        }
    }
    return escaped;
}

std::string JUnitXml(const std::vector<LimitVerdict> &verdicts, const std::string &suiteName)
{
    size_t failures = 0;
    for (const LimitVerdict &v : verdicts)
        failures += !v.passed;
    // There is one suite, so the same counts go on <testsuites> and <testsuite>. A missed limit
    // counts as a failure; errors and skipped are fixed at 0.
    const std::string counts =
        qtx::FormatText(" tests=\"%zu\" failures=\"%zu\" errors=\"0\"", verdicts.size(), failures);
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"" + XmlEscaped(suiteName) +
                      "\"" + counts + ">\n  <testsuite name=\"" + XmlEscaped(suiteName) + "\"" + counts +
                      " skipped=\"0\">\n";
    for (const LimitVerdict &v : verdicts) {
        const Limit &l = v.limit;
        xml += "    <testcase classname=\"" + XmlEscaped(suiteName) + "\" name=\"" + XmlEscaped(l.Name()) + "\">\n";
        xml += "      <properties>\n";
        const std::string measured =
            std::isfinite(v.measured) ? qtx::FormatText(l.stat == LimitStat::Count ? "%.0f" : "%.6f", v.measured)
                                      : "n/a";
        xml += "        <property name=\"measured\" value=\"" + XmlEscaped(measured) + "\"/>\n";
        if (l.low)
            xml += "        <property name=\"low\" value=\"" + XmlEscaped(l.lowText) + "\"/>\n";
        if (l.high)
            xml += "        <property name=\"high\" value=\"" + XmlEscaped(l.highText) + "\"/>\n";
        xml += std::string("        <property name=\"unit\" value=\"") +
               (l.stat == LimitStat::Count ? "readings" : "pF") + "\"/>\n";
        xml += "      </properties>\n";
        if (!v.passed)
            xml += "      <failure type=\"limit\" message=\"" + XmlEscaped(v.text) + "\">" + XmlEscaped(v.text) +
                   "</failure>\n";
        // Written for passed cases too, so the file also holds the measured value and range text
        // of limits that held.
        xml += "      <system-out>" + XmlEscaped(v.text) + "</system-out>\n";
        xml += "    </testcase>\n";
    }
    return xml + "  </testsuite>\n</testsuites>\n";
}

} // namespace qtxcli
