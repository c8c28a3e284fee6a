// The tidy table of a run for analysis tools, as CSV and as JSON lines: one row (one object) per
// reading with the fields time,elapsed_s,measure,x_raw,x_pf,y_raw,y_pf, and the run's summary.
// The headless logger and the plot window's data export both write through these, so the two
// files agree. Lines end in "\n"; numbers always use "." whatever the process locale.
//
// time: ISO 8601 UTC with milliseconds ("2026-12-16T06:27:08.123Z"); elapsed_s: seconds since
// Start, three decimals; measure: the measure number as a plain integer (0 in interrupt mode);
// raw values as decimal integers (2049, not 0x0801: analysis tools read decimal); capacitances
// with three decimals as in the results log. Without channel Y its cells are empty in CSV and
// null in JSON.
#pragma once

#include <cstdint>
#include <string>

#include "Reading.h"
#include "ReadingSeries.h"
#include "Statistics.h"

namespace qtx {

// "2026-12-16T06:27:08.123Z" from milliseconds since 1970-01-01 UTC.
std::string IsoUtcMilliseconds(int64_t utcMs);

// The tidy CSV's header line, and its columns.
inline constexpr const char *TIDY_CSV_COLUMNS = "time,elapsed_s,measure,x_raw,x_pf,y_raw,y_pf";
// TIDY_CSV_COLUMNS and "\n"
std::string TidyCsvHeader();
std::string TidyCsvRow(const Reading &reading);
// The plot's data export: the header and a row for every reading of the series.
std::string TidyCsvText(const ReadingSeries &readings);
// {"time":"…","elapsed_s":1.250,"measure":1,"x_raw":2049,"x_pf":0.002,"y_raw":null,"y_pf":null}
std::string TidyJsonLine(const Reading &reading);

// Capacitance statistics of a run per channel, in pF, from the readings the caller writes.
struct RunSummary {
    Statistics x;
    Statistics y;
    bool hasY = false;

    void Add(const Reading &reading);
};

// The last JSON line: {"summary":{"x":{"count":…,"mean_pf":…,"std_dev_pf":…,"min_pf":…,
// "max_pf":…,"p2p_pf":…},"y":{…}}}, "y" only with channel Y; six decimals; a value that does not
// exist (no readings; standard deviation of one) is null.
std::string TidyJsonSummary(const RunSummary &summary);
// The same as text, one line per channel, for standard error:
// "Channel X: count 3, mean 0.001333 pF, std dev 0.001155 pF, min 0.000000 pF, max 0.002000 pF,
// peak-to-peak 0.002000 pF"; a value that does not exist reads "n/a".
std::string SummaryText(const RunSummary &summary);

} // namespace qtx
