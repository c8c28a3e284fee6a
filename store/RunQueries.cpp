#include "RunQueries.h"

#include "ProcessIdentity.h"

namespace qtx::store {

namespace {

const char *const RUN_COLUMNS = R"(SELECT id, uid, started_utc_ms, ended_utc_ms, end_reason, front_end,
    program_version, mode, channel_y, readings, results, setup_channel_y_active, setup_auto_calibration,
    setup_auto_capacitance, calib_const_x, calib_const_y, mode_text_x, mode_text_y, pos_cap_x_active,
    pos_cap_x_text, neg_cap_x_active, neg_cap_x_text, pos_cap_y_active, pos_cap_y_text, neg_cap_y_active,
    neg_cap_y_text, interrupt_mode_checked, lower_limit_x_text, upper_limit_x_text, lower_limit_y_text,
    upper_limit_y_text, measure_config, measure_timing, interrupt_time, writer_host, writer_pid,
    writer_started, interruption_noticed FROM runs )";

StoredRun RunFromRow(const Statement &s)
{
    StoredRun run;
    int c = 0;
    run.id = s.Int(c++);
    run.uid = s.Text(c++);
    run.startedUtcMs = s.Int(c++);
    run.endedUtcMs = s.OptionalInt(c++);
    if (!s.IsNull(c))
        run.endReason = s.Text(c);
    ++c;
    run.frontEnd = s.Text(c++);
    run.programVersion = s.Text(c++);
    run.interruptMode = s.Text(c++) == "interrupt";
    run.channelY = s.Int(c++) != 0;
    run.readings = s.Int(c++);
    run.results = s.Int(c++);
    ResultsFileData &f = run.file;
    f.channelYActive = s.Int(c++) != 0;
    f.autoCalibration = s.Int(c++) != 0;
    f.autoCapacitance = s.Int(c++) != 0;
    f.calibConstX = static_cast<uint16_t>(s.Int(c++));
    f.calibConstY = static_cast<uint16_t>(s.Int(c++));
    f.modeTextX = s.Text(c++);
    f.modeTextY = s.Text(c++);
    f.posCapXActive = s.Int(c++) != 0;
    f.posCapXText = s.Text(c++);
    f.negCapXActive = s.Int(c++) != 0;
    f.negCapXText = s.Text(c++);
    f.posCapYActive = s.Int(c++) != 0;
    f.posCapYText = s.Text(c++);
    f.negCapYActive = s.Int(c++) != 0;
    f.negCapYText = s.Text(c++);
    f.interruptModeChecked = s.Int(c++) != 0;
    f.lowerLimitXText = s.Text(c++);
    f.upperLimitXText = s.Text(c++);
    f.lowerLimitYText = s.Text(c++);
    f.upperLimitYText = s.Text(c++);
    f.measureConfig = static_cast<uint16_t>(s.Int(c++));
    f.measureTiming = static_cast<uint16_t>(s.Int(c++));
    f.interruptTime = static_cast<uint16_t>(s.Int(c++));
    run.writerHost = s.Text(c++);
    run.writerPid = s.Int(c++);
    run.writerStarted = s.Int(c++);
    run.interruptionNoticed = s.Int(c++) != 0;
    return run;
}

InterruptHit HitFromText(const std::string &text)
{
    if (text == "x")
        return InterruptHit::X;
    if (text == "y")
        return InterruptHit::Y;
    if (text == "xy")
        return InterruptHit::XY;
    return InterruptHit::None;
}

} // namespace

bool RunQueries::Fail(const std::string &reason)
{
    m_error = StoreFailureText(m_path, reason);
    return false;
}

bool RunQueries::Open(const std::string &path, Access access)
{
    m_path = path;
    m_error.clear();
    const OpenResult opened = OpenStore(m_db, path, access);
    if (access == Access::ReadOnly && opened.missing && (opened.ok || !m_db.IsOpen())) {
        m_db.Close();
        m_empty = true;
        return true;
    }
    m_empty = false;
    if (!opened.ok) {
        m_db.Close();
        return Fail(opened.reason);
    }
    return true;
}

bool RunQueries::ReadRuns(const char *sql, int64_t parameter, std::vector<StoredRun> &runs)
{
    runs.clear();
    if (m_empty)
        return true;
    Statement s(m_db, (std::string(RUN_COLUMNS) + sql).c_str());
    if (!s.Ok())
        return Fail(m_db.Error());
    if (parameter != 0)
        s.Bind(1, parameter);
    while (s.Step())
        runs.push_back(RunFromRow(s));
    return s.Done() || Fail(m_db.Error());
}

bool RunQueries::ListRuns(std::vector<StoredRun> &runs, size_t limit)
{
    const int64_t all = limit == 0 ? -1 : static_cast<int64_t>(limit);
    return ReadRuns("ORDER BY started_utc_ms DESC, id DESC LIMIT ?1", all, runs);
}

std::optional<StoredRun> RunQueries::FindRun(int64_t id)
{
    std::vector<StoredRun> runs;
    if (!ReadRuns("WHERE id = ?1", id, runs) || runs.empty())
        return std::nullopt;
    return runs.front();
}

bool RunQueries::ForEachReading(int64_t runId, const std::function<bool(const StoredReading &)> &each)
{
    if (m_empty)
        return true;
    const std::optional<StoredRun> run = FindRun(runId);
    if (!run)
        return false;
    Statement s(m_db, R"(SELECT seq, measure, elapsed_ms, utc_ms, x_raw, x_pf, y_raw, y_pf, is_result, hit
        FROM readings WHERE run_id = ?1 ORDER BY seq)");
    s.Bind(1, runId);
    while (s.Step()) {
        StoredReading r;
        r.seq = s.Int(0);
        Reading &reading = r.reading;
        reading.measure = static_cast<int32_t>(s.Int(1));
        reading.elapsedS = static_cast<double>(s.Int(2)) / 1000.0;
        reading.utcMs = s.Int(3);
        reading.rawX = static_cast<uint16_t>(s.Int(4));
        reading.pfX = s.Real(5);
        reading.hasY = !s.IsNull(6);
        if (reading.hasY) {
            reading.rawY = static_cast<uint16_t>(s.Int(6));
            reading.pfY = s.Real(7);
        }
        const bool isResult = s.Int(8) != 0;
        reading.kind = !run->interruptMode ? Reading::Kind::Result
                       : isResult          ? Reading::Kind::Detection
                                           : Reading::Kind::Watch;
        reading.hit = isResult && run->interruptMode ? HitFromText(s.Text(9)) : InterruptHit::None;
        if (!each(r))
            return true;
    }
    return s.Done() || Fail(m_db.Error());
}

bool RunQueries::InterruptedRuns(std::vector<StoredRun> &runs)
{
    std::vector<StoredRun> open;
    if (!ReadRuns("WHERE end_reason IS NULL AND interruption_noticed = 0 AND id > ?1 ORDER BY started_utc_ms", -1,
                  open))
        return false;
    runs.clear();
    for (StoredRun &run : open)
        if (!WriterAlive(run))
            runs.push_back(std::move(run));
    return true;
}

bool RunQueries::MarkNoticed(const std::vector<int64_t> &ids)
{
    if (!m_db.Exec("BEGIN IMMEDIATE"))
        return Fail(m_db.Error());
    Statement s(m_db, "UPDATE runs SET interruption_noticed = 1 WHERE id = ?1");
    for (int64_t id : ids) {
        if (!s.Bind(1, id).Run()) {
            const std::string reason = m_db.Error();
            m_db.Exec("ROLLBACK");
            return Fail(reason);
        }
    }
    return m_db.Exec("COMMIT") || Fail(m_db.Error());
}

RunQueries::DeleteResult RunQueries::DeleteRun(int64_t id)
{
    if (!m_db.Exec("BEGIN IMMEDIATE")) {
        Fail(m_db.Error());
        return DeleteResult::Failed;
    }
    // Checked in the same transaction as the delete: no writer can begin or end in between.
    std::vector<StoredRun> found;
    if (!ReadRuns("WHERE id = ?1", id, found)) {
        m_db.Exec("ROLLBACK");
        return DeleteResult::Failed;
    }
    DeleteResult refused = DeleteResult::Deleted;
    if (found.empty()) {
        Fail("there is no run " + std::to_string(id));
        refused = DeleteResult::NoSuchRun;
    } else if (!found[0].endReason && WriterAlive(found[0])) {
        const StoredRun &run = found[0];
        Fail("run " + std::to_string(id) + " is still being written by " +
             (run.frontEnd == "window" ? "qtx4720" : "qtx4720-cli") + " on " + run.writerHost + " (pid " +
             std::to_string(run.writerPid) + "); it was not deleted");
        refused = DeleteResult::StillRunning;
    }
    if (refused != DeleteResult::Deleted) {
        m_db.Exec("ROLLBACK");
        return refused;
    }
    Statement readings(m_db, "DELETE FROM readings WHERE run_id = ?1");
    Statement run(m_db, "DELETE FROM runs WHERE id = ?1");
    if (!readings.Bind(1, id).Run() || !run.Bind(1, id).Run() || !m_db.Exec("COMMIT")) {
        Fail(m_db.Error());
        m_db.Exec("ROLLBACK");
        return DeleteResult::Failed;
    }
    return DeleteResult::Deleted;
}

bool RunQueries::BeginSnapshot()
{
    if (m_empty)
        return true;
    // A read transaction's snapshot begins with its first read.
    if (!m_db.Exec("BEGIN") || !m_db.Exec("SELECT count(*) FROM sqlite_master"))
        return Fail(m_db.Error());
    return true;
}

void RunQueries::EndSnapshot()
{
    if (!m_empty)
        m_db.Exec("COMMIT");
}

} // namespace qtx::store
