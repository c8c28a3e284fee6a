#include "StoredRunLoad.h"

#include <algorithm>

#include "RunQueries.h"

namespace qtx {

namespace {

const int64_t MAX_RESERVED = int64_t{1} << 24;

} // namespace

ReadResult LoadStoredRun(const std::string &storePath, int64_t runId, ReadProgress &progress)
{
    ReadResult result;
    const std::string name = "run " + std::to_string(runId);
    store::RunQueries queries;
    if (!queries.Open(storePath)) {
        result.message = queries.Error();
        return result;
    }
    const std::optional<store::StoredRun> run = queries.FindRun(runId);
    if (!run) {
        result.message = queries.Error().empty() ? "Run store " + storePath + ": there is no " + name : queries.Error();
        return result;
    }
    progress.total = static_cast<uint64_t>(run->readings);
    auto series = std::make_shared<RunSeries>();
    series->name = name;
    // The count is the store's word, not a promise: a damaged or still-growing run may hold
    // fewer or more, so room for it is taken only up to a bound and grows past it.
    series->readings.Reserve(static_cast<size_t>(std::clamp<int64_t>(run->readings, 0, MAX_RESERVED)));
    std::string problem;
    const bool read = queries.ForEachReading(runId, [&](const store::StoredReading &stored) {
        if (!series->readings.Append(stored.reading)) {
            problem = name + ", reading " + std::to_string(stored.seq) +
                      ": expected times in order, none before the reading above";
            return false;
        }
        if ((++progress.done & 4095) == 0 && progress.cancel)
            return false;
        return true;
    });
    if (progress.cancel) {
        result.cancelled = true;
        return result;
    }
    if (!read || !problem.empty()) {
        result.message = problem.empty() ? queries.Error() : problem;
        return result;
    }
    if (series->readings.Empty()) {
        result.message = name + ": holds no readings";
        return result;
    }
    series->readings.ShrinkToFit();
    result.series = std::move(series);
    result.ok = true;
    return result;
}

} // namespace qtx
