// How a run's readings are kept. Each reading is written as a row of `readings` when it comes, in
// a commit of its own; every BLOCK_READINGS of them, and what is left at the run's end, are then
// packed into one row of `reading_blocks`. Reading a long run thus steps through a few thousand
// rows instead of millions, and a block is decoded with plain loads. A run may hold both (a run
// cut off before its end, a store from before blocks): RunReadings gives them in order.
#pragma once

#include <cstdint>
#include <string>

#include "Reading.h"
#include "Sql.h"

namespace qtx::store {

constexpr int64_t BLOCK_READINGS = 1024;

// A reading as the store keeps it: the columns of a `readings` row.
struct ReadingRow {
    int64_t seq = 0; // from 1, in arrival order
    int32_t measure = 0;
    int64_t elapsedMs = 0;
    int64_t utcMs = 0;
    uint16_t xRaw = 0;
    double xPf = 0.0;
    bool hasY = false; // y_raw and y_pf are NULL without channel Y
    uint16_t yRaw = 0;
    double yPf = 0.0;
    bool isResult = true; // false for a watch reading inside its window
    InterruptHit hit = InterruptHit::None;
};

ReadingRow RowOf(const Reading &reading, int64_t seq);
// The run's mode tells a watch reading and a detection from a normal result.
Reading ReadingOf(const ReadingRow &row, bool interruptMode);

// Inserts one row of `readings`.
class ReadingInsert {
public:
    explicit ReadingInsert(Db &db);
    bool Ok() const { return m_insert.Ok(); }
    bool Run(int64_t runId, const ReadingRow &row);

private:
    Statement m_insert;
};

// Packs the run's rows of `readings` into blocks of BLOCK_READINGS, and with `all` the rest into
// a last, shorter one; within the caller's transaction. False on a failure of `db`.
bool PackReadings(Db &db, int64_t runId, bool all);

// A run's readings in arrival order, from its blocks and its rows; read in the caller's snapshot.
// `withBlocks` false for a store from before blocks, read only, which has no such table.
class RunReadings {
public:
    RunReadings(Db &db, int64_t runId, bool withBlocks);
    // False at the end, or on a failure: then Error() is set.
    bool Next(ReadingRow &row);
    const std::string &Error() const { return m_error; }

private:
    bool NextBlock();
    bool Fail(const std::string &reason);

    Db &m_db;
    int64_t m_runId;
    Statement m_blocks;
    Statement m_rows;
    bool m_rowReady = false; // m_rows stands on a row not yet given
    bool m_rowsDone = false;
    bool m_blocksDone = false;
    const unsigned char *m_block = nullptr; // the current block, in m_blocks' row until its next step
    int64_t m_blockSeq = 0;
    int64_t m_blockCount = 0;
    int64_t m_blockAt = 0;
    std::string m_error;
};

} // namespace qtx::store
