/*
 * Describes the columns of the runs table once and derives the SELECT, the INSERT, the binding and
 * the reading from that one list. Each entry pairs a column name with functions that move its
 * value between a statement and a StoredRun. Positions are counted while walking the list and not
 * stored, so the text from SelectRunsSql belongs with RunFromRow, and that from InsertRunSql with
 * BindRunStart. A column added to the list takes part in all of them.
 */
#include "RunColumns.h"

#include <functional>

namespace qtx::store {

namespace {

// Kept calls Put with whatever type the member has, and the overload chosen here decides how it is
// stored. A member of a new type needs a Put and a Take of its own.
void Put(Statement &s, int at, const std::string &value) { s.Bind(at, value); }
void Put(Statement &s, int at, int64_t value) { s.Bind(at, value); }
void Put(Statement &s, int at, bool value) { s.Bind(at, static_cast<int64_t>(value ? 1 : 0)); }
void Put(Statement &s, int at, uint16_t value) { s.Bind(at, static_cast<int64_t>(value)); }

void Take(const Statement &s, int at, std::string &value) { value = s.Text(at); }
void Take(const Statement &s, int at, int64_t &value) { value = s.Int(at); }
void Take(const Statement &s, int at, bool &value) { value = s.Int(at) != 0; }
// Only the low 16 bits are kept: a stored 65537 would be read as 1.
void Take(const Statement &s, int at, uint16_t &value) { value = static_cast<uint16_t>(s.Int(at)); }
void Take(const Statement &s, int at, std::optional<int64_t> &value) { value = s.OptionalInt(at); }
// Keeps NULL apart from an empty text, which EndWord relies on to see that a run has no end
// reason.
void Take(const Statement &s, int at, std::optional<std::string> &value)
{
    value = s.IsNull(at) ? std::nullopt : std::optional<std::string>(s.Text(at));
}

// Whether `bind` is empty decides if the column is in the INSERT; the flag inside `column` is not
// consulted here, so the two must be kept in agreement.
struct Column {
    RunColumn column;
    std::function<void(Statement &, int, const StoredRun &)> bind; // empty: not written at start
    std::function<void(const Statement &, int, StoredRun &)> read;
};

// A column written at start and read back: `field` gives the StoredRun's member, const or not.
template <typename Field> Column Kept(const char *name, Field field)
{
    return {{name, true},
            [field](Statement &s, int at, const StoredRun &run) { Put(s, at, field(run)); },
            [field](const Statement &s, int at, StoredRun &run) { Take(s, at, field(run)); }};
}

// A column the insert leaves to its default or to a later update: only read.
template <typename Field> Column Later(const char *name, Field field)
{
    return {{name, false}, nullptr, [field](const Statement &s, int at, StoredRun &run) { Take(s, at, field(run)); }};
}

// The `auto &` parameter accepts a const or a writable run. The reference return type is needed
// too: with a copy, Take would fill a temporary and not the run's member.
#define QTX_FIELD(member) [](auto &run) -> auto & { return run.member; }

// The order here sets both the SELECT positions and the INSERT parameter numbers. The list is
// built on the first call and then kept, so references to it stay valid.
const std::vector<Column> &Columns()
{
    static const std::vector<Column> columns = {
        Later("id", QTX_FIELD(id)),
        Kept("uid", QTX_FIELD(uid)),
        Kept("started_utc_ms", QTX_FIELD(startedUtcMs)),
        Later("ended_utc_ms", QTX_FIELD(endedUtcMs)),
        Later("end_reason", QTX_FIELD(endReason)),
        Kept("front_end", QTX_FIELD(frontEnd)),
        Kept("program_version", QTX_FIELD(programVersion)),
        {{"mode", true},
         [](Statement &s, int at, const StoredRun &run) { s.Bind(at, std::string(ModeText(run.interruptMode))); },
         [](const Statement &s, int at, StoredRun &run) { run.interruptMode = IsInterruptModeText(s.Text(at)); }},
        Kept("channel_y", QTX_FIELD(channelY)),
        Later("readings", QTX_FIELD(readings)),
        Later("results", QTX_FIELD(results)),
        Kept("setup_channel_y_active", QTX_FIELD(file.channelYActive)),
        Kept("setup_auto_calibration", QTX_FIELD(file.autoCalibration)),
        Kept("setup_auto_capacitance", QTX_FIELD(file.autoCapacitance)),
        Kept("calib_const_x", QTX_FIELD(file.calibConstX)),
        Kept("calib_const_y", QTX_FIELD(file.calibConstY)),
        Kept("mode_text_x", QTX_FIELD(file.modeTextX)),
        Kept("mode_text_y", QTX_FIELD(file.modeTextY)),
        Kept("pos_cap_x_active", QTX_FIELD(file.posCapXActive)),
        Kept("pos_cap_x_text", QTX_FIELD(file.posCapXText)),
        Kept("neg_cap_x_active", QTX_FIELD(file.negCapXActive)),
        Kept("neg_cap_x_text", QTX_FIELD(file.negCapXText)),
        Kept("pos_cap_y_active", QTX_FIELD(file.posCapYActive)),
        Kept("pos_cap_y_text", QTX_FIELD(file.posCapYText)),
        Kept("neg_cap_y_active", QTX_FIELD(file.negCapYActive)),
        Kept("neg_cap_y_text", QTX_FIELD(file.negCapYText)),
        Kept("interrupt_mode_checked", QTX_FIELD(file.interruptModeChecked)),
        Kept("lower_limit_x_text", QTX_FIELD(file.lowerLimitXText)),
        Kept("upper_limit_x_text", QTX_FIELD(file.upperLimitXText)),
        Kept("lower_limit_y_text", QTX_FIELD(file.lowerLimitYText)),
        Kept("upper_limit_y_text", QTX_FIELD(file.upperLimitYText)),
        Kept("measure_config", QTX_FIELD(file.measureConfig)),
        Kept("measure_timing", QTX_FIELD(file.measureTiming)),
        Kept("interrupt_time", QTX_FIELD(file.interruptTime)),
        Kept("writer_host", QTX_FIELD(writerHost)),
        Kept("writer_pid", QTX_FIELD(writerPid)),
        Kept("writer_started", QTX_FIELD(writerStarted)),
        Later("interruption_noticed", QTX_FIELD(interruptionNoticed)),
    };
    return columns;
}

#undef QTX_FIELD

} // namespace

const std::vector<RunColumn> &RunColumns()
{
    static const std::vector<RunColumn> list = [] {
        std::vector<RunColumn> out;
        for (const Column &c : Columns())
            out.push_back(c.column);
        return out;
    }();
    return list;
}

// The first column is recognised by its address, so the loop has to go by reference; a copy would
// never match and the list would begin with a comma. The trailing space lets a caller append a
// WHERE or ORDER BY directly.
std::string SelectRunsSql()
{
    std::string sql = "SELECT ";
    for (const Column &c : Columns())
        sql += std::string(&c == &Columns().front() ? "" : ", ") + c.column.name;
    return sql + " FROM runs ";
}

// Result columns count from 0 and include those the INSERT leaves out. The statement must select
// exactly the list SelectRunsSql writes, in that order.
StoredRun RunFromRow(const Statement &row)
{
    StoredRun run;
    int at = 0;
    for (const Column &c : Columns())
        c.read(row, at++, run);
    return run;
}

// Numbers count only the columns that are bound: id is skipped, so uid is ?1 and started_utc_ms
// ?2; the two end columns are skipped as well, so front_end is ?3.
std::string InsertRunSql()
{
    std::string names;
    std::string values;
    int at = 0;
    for (const Column &c : Columns()) {
        if (!c.bind)
            continue;
        names += (at == 0 ? "" : ", ") + std::string(c.column.name);
        values += (at == 0 ? "?" : ", ?") + std::to_string(at + 1);
        ++at;
    }
    return "INSERT INTO runs (" + names + ") VALUES (" + values + ")";
}

// Applies the same filter as InsertRunSql, so the numbers match. Parameters count from 1, hence
// the increment before the call. It only binds; running the statement is left to the caller.
void BindRunStart(Statement &insert, const StoredRun &run)
{
    int at = 0;
    for (const Column &c : Columns())
        if (c.bind)
            c.bind(insert, ++at, run);
}

} // namespace qtx::store
