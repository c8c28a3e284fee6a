// The run store read through the C interface: the list as `runs list --format jsonl` gives it, a
// run's results into the caller's arrays, its results file as `runs export` writes it.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <system_error>
#include <thread>

#include "Handles.h"
#include "Os.h"
#include "ProcessIdentity.h"
#include "RunExport.h"
#include "StoreSchema.h"
#include "TidyFormats.h"

using qtxcapi::Fail;

namespace {

template <size_t N> void Copy(char (&to)[N], const std::string &from)
{
    const size_t n = std::min(from.size(), N - 1);
    std::memcpy(to, from.data(), n);
    to[n] = '\0';
}

void ToInfo(const qtx::store::StoredRun &run, qtx4720_run_info &out)
{
    out = qtx4720_run_info{};
    out.id = run.id;
    Copy(out.uid, run.uid);
    Copy(out.started, qtx::IsoUtcMilliseconds(run.startedUtcMs));
    Copy(out.ended, run.endedUtcMs ? qtx::IsoUtcMilliseconds(*run.endedUtcMs) : std::string());
    Copy(out.end, run.endReason.value_or(std::string()));
    // A run without an end is still being written, or its writer is gone.
    Copy(out.state, run.endReason ? "ended" : qtx::store::UnendedState(run));
    Copy(out.front_end, run.frontEnd);
    Copy(out.mode, qtx::store::ModeText(run.interruptMode));
    out.channel_y = run.channelY ? 1 : 0;
    out.readings = run.readings;
    out.results = run.results;
    Copy(out.program_version, run.programVersion);
}

// The run, or the code and message when there is none.
int FindRun(qtx4720_store *store, long long id, qtx::store::StoredRun &out)
{
    const std::optional<qtx::store::StoredRun> run = store->queries.FindRun(id);
    if (run) {
        out = *run;
        return QTX4720_OK;
    }
    if (!store->queries.Error().empty())
        return Fail(store->error, QTX4720_ERROR_STORE, store->queries.Error());
    return Fail(store->error, QTX4720_ERROR_NO_RUN,
                "There is no run " + std::to_string(id) + " in " + store->queries.Path());
}

// Below this many results a read is quick enough on one thread.
constexpr size_t SHARED_FIRST_TOUCH_RESULTS = 1u << 20;

template <typename T> void TouchPages(T *column, size_t from, size_t to)
{
    if (!column)
        return;
    const size_t perPage = std::max<size_t>(1, 4096 / sizeof(T));
    for (size_t i = from; i < to; i += perPage)
        column[i] = T{};
}

// Writes one entry of every memory page of the columns' entries [from, to), each about to be
// written with a result. Fresh arrays (numpy's, say) get their pages from the kernel on the first
// write, which costs more than decoding the results on some machines; done here for the second
// half on a thread of its own, it runs beside the decoding of the first half.
void TouchColumns(const qtx4720_columns &c, size_t from, size_t to)
{
    TouchPages(c.x_pf, from, to);
    TouchPages(c.y_pf, from, to);
    TouchPages(c.x_raw, from, to);
    TouchPages(c.y_raw, from, to);
    TouchPages(c.elapsed_s, from, to);
    TouchPages(c.measure, from, to);
    TouchPages(c.time_ms, from, to);
    TouchPages(c.hit, from, to);
}

// The results of a run in arrival order, written straight into the caller's arrays.
bool ReadResults(qtx4720_store *store, const qtx::store::StoredRun &run, size_t count, const qtx4720_columns &c,
                 size_t &written)
{
    written = 0;
    if (count == 0)
        return true;
    const size_t expected = std::min<size_t>(count, run.results > 0 ? static_cast<size_t>(run.results) : 0);
    const size_t half = expected / 2;
    std::thread toucher;
    if (expected >= SHARED_FIRST_TOUCH_RESULTS) {
        try {
            toucher = std::thread(TouchColumns, std::cref(c), half, expected);
        } catch (const std::system_error &) {
            // No thread to spare: the decoding touches the pages itself.
        }
    }
    const bool read = store->queries.ForEachReading(run.id, [&](const qtx::store::StoredReading &stored) {
        if (stored.reading.kind == qtx::Reading::Kind::Watch)
            return true;
        // The second half is the toucher's until it is done.
        if (written == half && toucher.joinable())
            toucher.join();
        qtxcapi::WriteColumns(stored.reading, written++, c);
        return written < count;
    });
    if (toucher.joinable())
        toucher.join();
    return read || Fail(store->error, QTX4720_ERROR_STORE, store->queries.Error()) == 0;
}

} // namespace

extern "C" {

int qtx4720_store_open(const char *path, qtx4720_store **out)
{
    std::string &error = qtxcapi::ThreadError();
    if (!out)
        return Fail(error, QTX4720_ERROR_ARGUMENT, "store: a place for the handle is needed");
    *out = nullptr;
    auto store = std::unique_ptr<qtx4720_store>(new (std::nothrow) qtx4720_store);
    if (!store)
        return Fail(error, QTX4720_ERROR_MEMORY, "out of memory");
    const std::string file = path ? path : qtx::store::DefaultStorePath();
    // Opening a FIFO to read would wait for a writer that never comes.
    struct stat status {};
    if (qtx::os::Stat(file.c_str(), &status) == 0 && !S_ISREG(status.st_mode))
        return Fail(error, QTX4720_ERROR_STORE, qtx::store::StoreFailureText(file, "not a regular file"));
    if (!store->queries.Open(file, qtx::store::Access::ReadOnly))
        return Fail(error, QTX4720_ERROR_STORE, store->queries.Error());
    error.clear();
    *out = store.release();
    return QTX4720_OK;
}

void qtx4720_store_close(qtx4720_store *store)
{
    delete store;
}

const char *qtx4720_store_error(const qtx4720_store *store)
{
    return store ? store->error.c_str() : qtxcapi::ThreadError().c_str();
}

int qtx4720_store_runs(qtx4720_store *store, qtx4720_run_info *out, size_t size, size_t *total)
{
    if (!store)
        return Fail(qtxcapi::ThreadError(), QTX4720_ERROR_ARGUMENT, "store: NULL");
    if (size > 0 && !out)
        return Fail(store->error, QTX4720_ERROR_ARGUMENT, "out: NULL with room for runs");
    std::vector<qtx::store::StoredRun> runs;
    if (!store->queries.ListRuns(runs))
        return Fail(store->error, QTX4720_ERROR_STORE, store->queries.Error());
    for (size_t i = 0; i < runs.size() && i < size; ++i)
        ToInfo(runs[i], out[i]);
    if (total)
        *total = runs.size();
    store->error.clear();
    return QTX4720_OK;
}

int qtx4720_store_run_info(qtx4720_store *store, long long id, qtx4720_run_info *out)
{
    if (!store)
        return Fail(qtxcapi::ThreadError(), QTX4720_ERROR_ARGUMENT, "store: NULL");
    if (!out)
        return Fail(store->error, QTX4720_ERROR_ARGUMENT, "out: NULL");
    qtx::store::StoredRun run;
    if (const int code = FindRun(store, id, run))
        return code;
    ToInfo(run, *out);
    store->error.clear();
    return QTX4720_OK;
}

int qtx4720_store_read(qtx4720_store *store, long long id, size_t count, const qtx4720_columns *columns, size_t *read)
{
    if (!store)
        return Fail(qtxcapi::ThreadError(), QTX4720_ERROR_ARGUMENT, "store: NULL");
    if (!columns)
        return Fail(store->error, QTX4720_ERROR_ARGUMENT, "columns: NULL");
    if (read)
        *read = 0;
    qtx::store::StoredRun run;
    if (const int code = FindRun(store, id, run))
        return code;
    size_t written = 0;
    const bool ok = ReadResults(store, run, count, *columns, written);
    if (read)
        *read = written;
    if (!ok)
        return QTX4720_ERROR_STORE;
    store->error.clear();
    return QTX4720_OK;
}

int qtx4720_store_results_file(qtx4720_store *store, long long id, char **text, size_t *length)
{
    if (!store)
        return Fail(qtxcapi::ThreadError(), QTX4720_ERROR_ARGUMENT, "store: NULL");
    qtx::store::StoredRun run;
    if (const int code = FindRun(store, id, run))
        return code;
    std::string file;
    std::string error;
    if (!qtx::store::ExportRun(store->queries, id, qtx::OutputFormat::Qtx, file, error))
        return Fail(store->error, QTX4720_ERROR_STORE, error);
    store->error.clear();
    return qtxcapi::HandOut(file, text, length);
}

} // extern "C"
