// A run handle's accessors: every one takes the run's lock, so another thread may read a run
// while the board fills it.
#include <cmath>
#include <limits>

#include "Handles.h"
#include "ResultsFile.h"
#include "Statistics.h"

namespace qtxcapi {

// Fills entry `i` of each column the caller supplied; a null column is skipped, so a caller pays
// only for what it wants. It takes no lock and cannot check array lengths: the callers bound `i`
// by the caller's count.
void WriteColumns(const qtx::Reading &reading, size_t i, const qtx4720_columns &c)
{
    if (c.x_pf)
        c.x_pf[i] = reading.pfX;
    // Without channel Y this column holds NaN while y_raw holds 0, so a missing value is to be
    // recognised here.
    if (c.y_pf)
        c.y_pf[i] = reading.hasY ? reading.pfY : std::numeric_limits<double>::quiet_NaN();
    if (c.x_raw)
        c.x_raw[i] = reading.rawX;
    if (c.y_raw)
        c.y_raw[i] = reading.hasY ? reading.rawY : 0;
    if (c.elapsed_s)
        c.elapsed_s[i] = reading.elapsedS;
    if (c.measure)
        c.measure[i] = reading.measure;
    if (c.time_ms)
        c.time_ms[i] = reading.utcMs;
    if (c.hit)
        c.hit[i] = static_cast<int32_t>(reading.hit);
}

} // namespace qtxcapi

extern "C" {

size_t qtx4720_run_count(const qtx4720_run *run)
{
    if (!run)
        return 0;
    // The lock is needed even for a size, because the vector may be growing on another thread.
    std::lock_guard<std::mutex> lock(run->data->mutex);
    return run->data->results.size();
}

size_t qtx4720_run_readings_total(const qtx4720_run *run)
{
    if (!run)
        return 0;
    std::lock_guard<std::mutex> lock(run->data->mutex);
    return run->data->total;
}

int qtx4720_run_last(const qtx4720_run *run, qtx4720_reading *out)
{
    if (!run || !out)
        return 0;
    std::lock_guard<std::mutex> lock(run->data->mutex);
    // Until a reading has been counted `last` holds nothing real, so the call returns 0 and leaves
    // `*out` untouched.
    if (run->data->total == 0)
        return 0;
    qtxcapi::ToC(run->data->last, *out);
    return 1;
}

size_t qtx4720_run_results(const qtx4720_run *run, size_t first, size_t count, qtx4720_reading *out)
{
    if (!run || !out)
        return 0;
    std::lock_guard<std::mutex> lock(run->data->mutex);
    const std::vector<qtx::Reading> &results = run->data->results;
    size_t copied = 0;
    // Stops at the end of the results or at `count`, whichever comes first: with 10 results,
    // `first` 8 and `count` 5, entries 8 and 9 go to out[0] and out[1] and 2 is returned. A
    // `first` past the end copies nothing.
    for (size_t i = first; i < results.size() && copied < count; ++i, ++copied)
        qtxcapi::ToC(results[i], out[copied]);
    return copied;
}

size_t qtx4720_run_columns(const qtx4720_run *run, size_t first, size_t count, const qtx4720_columns *columns)
{
    if (!run || !columns)
        return 0;
    std::lock_guard<std::mutex> lock(run->data->mutex);
    const std::vector<qtx::Reading> &results = run->data->results;
    size_t copied = 0;
    // The columns are filled from entry 0 whatever `first` is, so `copied` and not `i` is the
    // index passed on.
    for (size_t i = first; i < results.size() && copied < count; ++i, ++copied)
        qtxcapi::WriteColumns(results[i], copied, *columns);
    return copied;
}

const char *qtx4720_run_end(const qtx4720_run *run)
{
    if (!run)
        return "";
    std::lock_guard<std::mutex> lock(run->data->mutex);
    return run->data->end;
}

long long qtx4720_run_id(const qtx4720_run *run)
{
    if (!run)
        return 0;
    std::lock_guard<std::mutex> lock(run->data->mutex);
    return run->data->storeId;
}

const char *qtx4720_run_store_failure(const qtx4720_run *run)
{
    if (!run)
        return "";
    std::lock_guard<std::mutex> lock(run->data->mutex);
    return run->data->storeFailure.c_str();
}

int qtx4720_run_results_file(const qtx4720_run *run, char **text, size_t *length)
{
    if (!run)
        return QTX4720_ERROR_ARGUMENT;
    // Built under the lock but handed out after it, so the allocation and copy in HandOut do not
    // hold up the thread filling the run.
    std::string file;
    {
        std::lock_guard<std::mutex> lock(run->data->mutex);
        // The tail is added to the copy only, so a file taken during a run is closed after the
        // lines so far and the run can go on adding lines.
        file = run->data->head + run->data->csv + qtx::RESULTS_FILE_TAIL;
    }
    return qtxcapi::HandOut(file, text, length);
}

void qtx4720_run_free(qtx4720_run *run)
{
    // Frees the handle and its share of the data; the data itself lives on while the board still
    // holds a share. Deleting a null handle does nothing.
    delete run;
}

void qtx4720_statistics(const double *values, size_t count, qtx4720_stats *out)
{
    if (!out)
        return;
    // Null `values` gives the statistics of no values, whatever `count` says.
    const qtx::Statistics s = values ? qtx::Statistics::Of(values, count) : qtx::Statistics();
    out->count = s.Count();
    out->mean = s.Mean();
    out->std = s.StdDev();
    out->min = s.Min();
    out->max = s.Max();
    out->p2p = s.PeakToPeak();
}

} // extern "C"
