/*
 * Moves readings between three forms: the program's Reading, a table row, and a fixed-size binary
 * record inside a block. PackReadings reads consecutive rows, encodes them into one blob, stores
 * it and deletes the rows it came from. RunReadings goes the other way, merging the decoded blocks
 * and the remaining rows by seq so that callers see one sequence. Encode and Decode have to agree
 * byte for byte, and RowFrom depends on the column order of SELECT_ROWS.
 */
#include "ReadingBlocks.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "StoredRun.h"

namespace qtx::store {

namespace {

// One reading in a block, little-endian whatever the machine:
//   measure i32 | elapsed_ms i64 | utc_ms i64 | x_raw u16 | x_pf f64 | y_raw u16 | y_pf f64 | flags u8
// flags: bit 0 channel Y, bit 1 a result, bits 2-3 the hit (HIT_CODES). Its seq is the block's
// first_seq plus its place. Never change a released layout: add a table.
constexpr size_t RECORD_BYTES = 41;
// The index in this array is the code stored in a block, so reordering it would change the meaning
// of blocks already written.
const InterruptHit HIT_CODES[4] = {InterruptHit::None, InterruptHit::X, InterruptHit::Y, InterruptHit::XY};

// PackReadings moves ?2 forward from pass to pass; RunReadings leaves it at 1. RowFrom reads the
// columns by position, so a change to this list must be made there too.
const char *const SELECT_ROWS = R"(SELECT seq, measure, elapsed_ms, utc_ms, x_raw, x_pf, y_raw, y_pf, is_result, hit
    FROM readings WHERE run_id = ?1 AND seq >= ?2 ORDER BY seq)";

// Appends the low `bytes` bytes, lowest first: 0x1234 in 2 bytes becomes 34 12.
void Put(std::string &out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xff);
}

uint64_t Get(const unsigned char *in, int bytes)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // The layout's own order: one load (ten million readings are decoded for a long run).
    uint64_t value = 0;
    // The fields of a 41-byte record are not aligned, which memcpy does not mind. A field shorter
    // than 8 bytes fills the low end of `value`; the high end stays zero from the initialisation.
    std::memcpy(&value, in, static_cast<size_t>(bytes));
    return value;
#else
    uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | in[i];
    return value;
#endif
}

// Copies the representation instead of converting the number, so Double gives back exactly the
// same value.
uint64_t Bits(double value)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

double Double(uint64_t bits)
{
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The order and widths of these appends fix the offsets Decode reads at: 0, 4, 12, 20, 22, 30, 32
// and 40.
void Encode(std::string &out, const ReadingRow &row)
{
    unsigned hit = 0;
    for (unsigned code = 0; code < 4; ++code)
        if (HIT_CODES[code] == row.hit)
            hit = code;
    Put(out, static_cast<uint32_t>(row.measure), 4);
    Put(out, static_cast<uint64_t>(row.elapsedMs), 8);
    Put(out, static_cast<uint64_t>(row.utcMs), 8);
    Put(out, row.xRaw, 2);
    Put(out, Bits(row.xPf), 8);
    Put(out, row.yRaw, 2);
    Put(out, Bits(row.yPf), 8);
    // With channel Y, a result and hit code 3 the byte is 1 + 2 + 12 = 15.
    Put(out, (row.hasY ? 1u : 0u) | (row.isResult ? 2u : 0u) | (hit << 2), 1);
}

void Decode(const unsigned char *in, int64_t seq, ReadingRow &row)
{
    row.seq = seq;
    // Going through uint32_t and then int32_t restores the sign: FFFFFFFF comes back as -1, not as
    // 4294967295.
    row.measure = static_cast<int32_t>(static_cast<uint32_t>(Get(in, 4)));
    row.elapsedMs = static_cast<int64_t>(Get(in + 4, 8));
    row.utcMs = static_cast<int64_t>(Get(in + 12, 8));
    row.xRaw = static_cast<uint16_t>(Get(in + 20, 2));
    row.xPf = Double(Get(in + 22, 8));
    row.yRaw = static_cast<uint16_t>(Get(in + 30, 2));
    row.yPf = Double(Get(in + 32, 8));
    const unsigned flags = in[40];
    row.hasY = (flags & 1u) != 0;
    row.isResult = (flags & 2u) != 0;
    row.hit = HIT_CODES[(flags >> 2) & 3u];
}

// A NULL y_raw is what marks a reading without channel Y; both Y values are then zero, as RowOf
// also leaves them.
void RowFrom(const Statement &s, ReadingRow &row)
{
    row.seq = s.Int(0);
    row.measure = static_cast<int32_t>(s.Int(1));
    row.elapsedMs = s.Int(2);
    row.utcMs = s.Int(3);
    row.xRaw = static_cast<uint16_t>(s.Int(4));
    row.xPf = s.Real(5);
    row.hasY = !s.IsNull(6);
    row.yRaw = row.hasY ? static_cast<uint16_t>(s.Int(6)) : 0;
    row.yPf = row.hasY ? s.Real(7) : 0.0;
    row.isResult = s.Int(8) != 0;
    row.hit = s.IsNull(9) ? InterruptHit::None : HitFromText(s.Text(9));
}

// The rows are deleted only once the block is inserted. Both statements have to share the caller's
// transaction, or a failure between them would leave the same readings in a block and as rows.
bool WriteBlock(Db &db, int64_t runId, int64_t firstSeq, int64_t count, const std::string &data)
{
    Statement insert(db, "INSERT INTO reading_blocks (run_id, first_seq, count, data) VALUES (?1, ?2, ?3, ?4)");
    Statement remove(db, "DELETE FROM readings WHERE run_id = ?1 AND seq >= ?2 AND seq < ?3");
    return insert.Bind(1, runId).Bind(2, firstSeq).Bind(3, count).BindBlob(4, data.data(), data.size()).Run() &&
           remove.Bind(1, runId).Bind(2, firstSeq).Bind(3, firstSeq + count).Run();
}

} // namespace

ReadingRow RowOf(const Reading &reading, int64_t seq)
{
    ReadingRow row;
    row.seq = seq;
    row.measure = reading.measure;
    // Rounds to the nearest millisecond: 1.2346 s is kept as 1235, where a plain cast would give
    // 1234. Finer parts of the time do not survive storage.
    row.elapsedMs = static_cast<int64_t>(std::llround(reading.elapsedS * 1000.0));
    row.utcMs = reading.utcMs;
    row.xRaw = reading.rawX;
    row.xPf = reading.pfX;
    row.hasY = reading.hasY;
    row.yRaw = reading.hasY ? reading.rawY : 0;
    row.yPf = reading.hasY ? reading.pfY : 0.0;
    row.isResult = reading.IsResult();
    // Only a detection keeps its hit, so a hit left in another kind of reading does not reach the
    // store.
    row.hit = reading.kind == Reading::Kind::Detection ? reading.hit : InterruptHit::None;
    return row;
}

Reading ReadingOf(const ReadingRow &row, bool interruptMode)
{
    Reading reading;
    reading.measure = row.measure;
    reading.elapsedS = static_cast<double>(row.elapsedMs) / 1000.0;
    reading.utcMs = row.utcMs;
    reading.rawX = row.xRaw;
    reading.pfX = row.xPf;
    reading.hasY = row.hasY;
    if (row.hasY) {
        reading.rawY = row.yRaw;
        reading.pfY = row.yPf;
    }
    // The row has no column for the kind. Outside interrupt mode each reading is a normal result
    // whatever isResult says; in that mode isResult separates a detection from a watch reading. A
    // wrong `interruptMode` therefore gives wrong kinds without an error.
    reading.kind = !interruptMode ? Reading::Kind::Result
                   : row.isResult ? Reading::Kind::Detection
                                  : Reading::Kind::Watch;
    reading.hit = row.isResult && interruptMode ? row.hit : InterruptHit::None;
    return reading;
}

ReadingInsert::ReadingInsert(Db &db)
    : m_insert(db, R"(INSERT INTO readings (run_id, seq, measure, elapsed_ms, utc_ms, x_raw, x_pf, y_raw, y_pf,
        is_result, hit) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11))")
{
}

bool ReadingInsert::Run(int64_t runId, const ReadingRow &row)
{
    Statement &s = m_insert;
    s.Bind(1, runId).Bind(2, row.seq).Bind(3, static_cast<int64_t>(row.measure)).Bind(4, row.elapsedMs);
    s.Bind(5, row.utcMs).Bind(6, static_cast<int64_t>(row.xRaw)).Bind(7, row.xPf);
    if (row.hasY)
        s.Bind(8, static_cast<int64_t>(row.yRaw)).Bind(9, row.yPf);
    const char *hit = HitText(row.hit);
    s.Bind(10, static_cast<int64_t>(row.isResult ? 1 : 0));
    if (hit)
        s.Bind(11, std::string(hit));
    return s.Run();
}

// Each pass of the outer loop packs one block. With 2500 consecutive rows, the first two passes
// write blocks starting at 1 and 1025, and 452 rows are left: without `all` they stay rows, with
// `all` they become a third block and the next pass finds nothing and ends.
bool PackReadings(Db &db, int64_t runId, bool all)
{
    // A block holds consecutive readings: a gap in seq (never written so) starts a new one.
    Statement rows(db, SELECT_ROWS);
    int64_t from = 1;
    for (;;) {
        // A block's worth at a time, and the statement done before its rows are deleted.
        std::string chunk;
        int64_t chunkFirst = 0;
        int64_t chunkCount = 0;
        rows.Reset();
        rows.Bind(1, runId).Bind(2, from);
        ReadingRow row;
        bool gap = false;
        while (chunkCount < BLOCK_READINGS && rows.Step()) {
            RowFrom(rows, row);
            // With seqs 1, 2, 4 the third row is expected to be 3, so the block closes with two
            // readings. Row 4 is not lost: the next pass starts at seq 3 and reads it again. A
            // block closed by a gap is written even without `all`.
            if (chunkCount > 0 && row.seq != chunkFirst + chunkCount) {
                gap = true;
                break;
            }
            if (chunkCount == 0)
                chunkFirst = row.seq;
            Encode(chunk, row);
            ++chunkCount;
        }
        // A short chunk without a gap means Step returned false, and only Done tells the end of
        // the rows from a database error. Without this test an error would pass for the end of the
        // run.
        const bool failed = !gap && chunkCount < BLOCK_READINGS && !rows.Done();
        rows.Reset();
        if (failed)
            return false;
        if (chunkCount == 0)
            return true;
        if (chunkCount < BLOCK_READINGS && !gap && !all)
            return true; // the rest waits for more readings or the run's end
        if (!WriteBlock(db, runId, chunkFirst, chunkCount, chunk))
            return false;
        from = chunkFirst + chunkCount;
    }
}

// Without blocks, a query that yields no row takes the place of the block query, so Next needs no
// separate path for such stores.
RunReadings::RunReadings(Db &db, int64_t runId, bool withBlocks)
    : m_db(db), m_runId(runId),
      m_blocks(db, withBlocks ? "SELECT first_seq, count, data FROM reading_blocks WHERE run_id = ?1 ORDER BY first_seq"
                              : "SELECT 0, 0, x'' WHERE 0"),
      m_rows(db, SELECT_ROWS)
{
    m_blocks.Bind(1, runId);
    m_rows.Bind(1, runId).Bind(2, int64_t{1});
    if (!m_blocks.Ok() || !m_rows.Ok())
        Fail(db.Error());
}

// Keeps the first reason and marks both sources as used up, so nothing more is read after a
// failure. It returns false so that callers can return its result directly.
bool RunReadings::Fail(const std::string &reason)
{
    if (m_error.empty())
        m_error = reason;
    m_blocksDone = m_rowsDone = true;
    m_blockAt = m_blockCount;
    return false;
}

// Returns true on reaching the end of the blocks as well as on loading one; m_blocksDone tells the
// two apart. Callers look at m_error to know whether a false was a failure.
bool RunReadings::NextBlock()
{
    if (m_blocksDone)
        return false;
    if (!m_blocks.Step()) {
        m_blocksDone = true;
        return m_blocks.Done() || Fail(m_db.Error());
    }
    size_t size = 0;
    const unsigned char *data = m_blocks.Blob(2, size);
    m_blockSeq = m_blocks.Int(0);
    m_blockCount = m_blocks.Int(1);
    m_blockAt = 0;
    // Whatever the file says: a count that does not fit its data, or seqs past the largest
    // number, is a damaged block and never a reading.
    const bool fits = m_blockCount >= 0 && size % RECORD_BYTES == 0 &&
                      size / RECORD_BYTES == static_cast<uint64_t>(m_blockCount) && m_blockSeq >= 1 &&
                      m_blockSeq <= INT64_MAX - m_blockCount;
    if (!fits)
        return Fail("run " + std::to_string(m_runId) + ": a block of its readings starting at reading " +
                    std::to_string(m_blockSeq) + " is damaged");
    m_block = data;
    return true;
}

// Merges two ordered sources, holding at most one undelivered row and a position in the current
// block. After a failure each further call returns false.
bool RunReadings::Next(ReadingRow &row)
{
    if (!m_error.empty())
        return false;
    // A loop and not a single step, because a block with a count of 0 passes the check and has to
    // be skipped.
    while (m_blockAt >= m_blockCount && !m_blocksDone)
        if (!NextBlock() && !m_error.empty())
            return false;
    if (!m_rowReady && !m_rowsDone) {
        m_rowReady = m_rows.Step();
        if (!m_rowReady) {
            m_rowsDone = true;
            if (!m_rows.Done())
                return Fail(m_db.Error());
        }
    }
    const bool haveBlock = m_blockAt < m_blockCount;
    // The lower seq goes first: with the block at 5 and the row at 3, the row is given and the
    // block stays where it is. On equal seqs the block's reading goes first.
    if (m_rowReady && (!haveBlock || m_rows.Int(0) < m_blockSeq + m_blockAt)) {
        RowFrom(m_rows, row);
        m_rowReady = false;
        return true;
    }
    if (!haveBlock)
        return false;
    // m_block points into the row m_blocks stands on, so that statement must not step until the
    // block's last reading is decoded.
    Decode(m_block + m_blockAt * RECORD_BYTES, m_blockSeq + m_blockAt, row);
    ++m_blockAt;
    return true;
}

} // namespace qtx::store
