/*
 * Wraps SQLite connections and prepared statements so that their destructors release them.
 * Failures come back as false and not as exceptions; the reason is then asked of the Db, which
 * answers from the live handle or, when opening failed, from the text saved at that moment. A
 * Statement goes through bind, Step and column reads, or through bind and Run, which leaves it
 * ready for new values.
 */
#include "Sql.h"

#include <sqlite3.h>
#include <utility>

namespace qtx::store {

Db::~Db()
{
    Close();
}

// The source is left with a null handle, so its destructor does not close the connection that has
// moved here.
Db::Db(Db &&other) noexcept : m_db(std::exchange(other.m_db, nullptr)), m_openError(std::move(other.m_openError)) {}

Db &Db::operator=(Db &&other) noexcept
{
    if (this != &other) {
        Close();
        m_db = std::exchange(other.m_db, nullptr);
        m_openError = std::move(other.m_openError);
    }
    return *this;
}

bool Db::Open(const std::string &path, int flags)
{
    Close();
    const int rc = sqlite3_open_v2(path.c_str(), &m_db, flags, nullptr);
    if (rc == SQLITE_OK)
        return true;
    // SQLite mostly hands back a handle even when opening fails. It holds the detailed message, so
    // that is copied first, and it must still be closed.
    m_openError = m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc);
    sqlite3_close(m_db);
    m_db = nullptr;
    return false;
}

void Db::Close()
{
    // With statements still alive, the v2 call puts off the real close until the last of them is
    // finalised.
    if (m_db)
        sqlite3_close_v2(m_db);
    m_db = nullptr;
}

bool Db::Exec(const std::string &sql)
{
    return m_db && sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

std::string Db::Error() const
{
    return m_db ? sqlite3_errmsg(m_db) : m_openError;
}

int Db::ErrorCode() const
{
    // This is the extended code; a caller masks it to get the plain one: SQLITE_BUSY_SNAPSHOT,
    // 517, & 0xff gives 5, SQLITE_BUSY.
    return m_db ? sqlite3_extended_errcode(m_db) : SQLITE_CANTOPEN;
}

int Db::Changes() const
{
    return m_db ? sqlite3_changes(m_db) : 0;
}

Statement::Statement(Db &db, const char *sql)
{
    // A closed connection or SQL that does not compile leaves a null statement: Ok() is false, and
    // Step() and Run() fail.
    if (db.Handle() && sqlite3_prepare_v2(db.Handle(), sql, -1, &m_stmt, nullptr) != SQLITE_OK)
        m_stmt = nullptr;
}

Statement::~Statement()
{
    sqlite3_finalize(m_stmt);
}

Statement &Statement::Bind(int position, int64_t value)
{
    sqlite3_bind_int64(m_stmt, position, value);
    return *this;
}

Statement &Statement::Bind(int position, double value)
{
    sqlite3_bind_double(m_stmt, position, value);
    return *this;
}

Statement &Statement::Bind(int position, const std::string &value)
{
    sqlite3_bind_text(m_stmt, position, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    return *this;
}

Statement &Statement::BindBlob(int position, const void *data, size_t size)
{
    sqlite3_bind_blob64(m_stmt, position, data, size, SQLITE_TRANSIENT);
    return *this;
}

Statement &Statement::BindNull(int position)
{
    sqlite3_bind_null(m_stmt, position);
    return *this;
}

bool Statement::Step()
{
    m_done = false;
    if (!m_stmt)
        return false;
    const int rc = sqlite3_step(m_stmt);
    m_done = rc == SQLITE_DONE;
    return rc == SQLITE_ROW;
}

bool Statement::Run()
{
    Step();
    // Only a finished statement counts as success; one that yields a row gives false.
    const bool ok = m_done;
    Reset();
    return ok;
}

void Statement::Reset()
{
    if (m_stmt) {
        sqlite3_reset(m_stmt);
        // Parameters go back to NULL, so a statement used in a loop needs its values bound again
        // each time, as MarkNoticed does.
        sqlite3_clear_bindings(m_stmt);
    }
}

bool Statement::IsNull(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

int64_t Statement::Int(int column) const
{
    // NULL reads as 0 here; OptionalInt keeps the two apart.
    return sqlite3_column_int64(m_stmt, column);
}

double Statement::Real(int column) const
{
    return sqlite3_column_double(m_stmt, column);
}

std::string Statement::Text(int column) const
{
    const unsigned char *text = sqlite3_column_text(m_stmt, column);
    // The byte count is asked for after the text, since fetching the text may convert the value
    // and change its length.
    return text ? std::string(reinterpret_cast<const char *>(text), sqlite3_column_bytes(m_stmt, column)) : std::string();
}

std::optional<int64_t> Statement::OptionalInt(int column) const
{
    if (IsNull(column))
        return std::nullopt;
    return Int(column);
}

const unsigned char *Statement::Blob(int column, size_t &size) const
{
    const void *data = sqlite3_column_blob(m_stmt, column);
    size = data ? static_cast<size_t>(sqlite3_column_bytes(m_stmt, column)) : 0;
    return static_cast<const unsigned char *>(data);
}

} // namespace qtx::store
