// The handles behind qtx4720.h and the error convention they share. Internal to capi/.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "BoardLibrary.h"
#include "Engine.h"
#include "MeasureForm.h"
#include "Reading.h"
#include "RunQueries.h"
#include "RunRecorder.h"
#include "SetupFile.h"
#include "StoreWriter.h"
#include "qtx4720.h"

namespace qtxcapi {

// A run's collected data. The board fills it while the run goes on; the caller's handle and the
// board share it, so either may let go first.
struct RunData {
    mutable std::mutex mutex;
    std::vector<qtx::Reading> results;
    qtx::Reading last;
    size_t total = 0;
    std::string head; // the results file up to its results head line
    std::string csv;  // the run's result lines
    const char *end = "";
    int64_t storeId = 0;
    std::string storeFailure;
};

// Sets `out` to the failure text and returns `code`.
int Fail(std::string &out, int code, const std::string &message);
// The calling thread's failure without a handle.
std::string &ThreadError();

// A reading as the C interface gives it.
void ToC(const qtx::Reading &reading, qtx4720_reading &out);

// A result into entry `i` of the caller's arrays.
void WriteColumns(const qtx::Reading &reading, size_t i, const qtx4720_columns &columns);

// `text` as a malloc'd NUL-terminated copy for a `char **` result.
int HandOut(const std::string &text, char **out, size_t *length);

} // namespace qtxcapi

struct qtx4720_run {
    std::shared_ptr<qtxcapi::RunData> data;
};

struct qtx4720_store {
    qtx::store::RunQueries queries;
    std::string error;
};

struct qtx4720_board : qtx::EngineListener {
    qtx::BoardLibrary library;
    std::unique_ptr<qtx::Engine> engine;
    std::string error;

    // The Setup page as it shows after the last setup (determined rows written back).
    qtx::SetupFileData page;
    bool determined = false;
    std::optional<qtx::SetupEnd> setupEnd;

    // The run started last.
    std::atomic<bool> running{false};
    std::atomic<bool> stopAsked{false};
    bool active = false;
    std::shared_ptr<qtxcapi::RunData> run;
    std::unique_ptr<qtx::RunRecorder> store; // the run store's recorder while a run is recorded
    std::vector<qtx::Reading> pending;
    std::optional<qtx::RunEnd> runEnd;
    std::string pendingLines; // the result lines of the readings in `pending`
    int64_t resumeAtMs = 0;
    int64_t deadlineMs = INT64_MAX;

    void OnCapacitanceStage() override;
    void OnSetupEnded(qtx::SetupEnd end) override { setupEnd = end; }
    void OnReading(const qtx::Reading &reading, const std::string &, const std::string &resultLine) override
    {
        pending.push_back(reading);
        pendingLines += resultLine;
    }
    void OnRunEnded(qtx::RunEnd end) override { runEnd = end; }
};
