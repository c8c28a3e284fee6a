#include "StoredRunReader.h"

#include <algorithm>

#include "RunReader.h"

namespace qtx {

namespace {

const int64_t MAX_RESERVED = int64_t{1} << 24;

} // namespace

ReadResult ReadStoredRun(const std::string &storePath, int64_t runId, ReadProgress &progress)
{
    ReadResult result;
    const std::string name = "run " + std::to_string(runId);
    store::RunReader reader;
    if (!reader.Open(storePath)) {
        result.message = reader.Error();
        return result;
    }
    const std::optional<store::StoredRun> run = reader.FindRun(runId);
    if (!run) {
        result.message = reader.Error().empty() ? "Run store " + storePath + ": there is no " + name : reader.Error();
        return result;
    }
    progress.total = static_cast<uint64_t>(run->readings);
    auto series = std::make_shared<PlotSeries>();
    series->name = name;
    // The count is the store's word, not a promise: a damaged or still-growing run may hold
    // fewer or more, so room for it is taken only up to a bound and grows past it.
    series->store.Reserve(static_cast<size_t>(std::clamp<int64_t>(run->readings, 0, MAX_RESERVED)));
    std::string problem;
    const bool read = reader.ForEachReading(runId, [&](const store::StoredReading &stored) {
        if (!series->store.Append(stored.reading)) {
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
        result.message = problem.empty() ? reader.Error() : problem;
        return result;
    }
    if (series->store.Empty()) {
        result.message = name + ": holds no readings";
        return result;
    }
    series->store.ShrinkToFit();
    result.series = std::move(series);
    result.ok = true;
    return result;
}

} // namespace qtx
