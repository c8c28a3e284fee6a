// A thin hold on the SQLite C API: a connection and a prepared statement that finalise
// themselves, values bound by position (never spliced into the SQL text), and the reason of a
// failure as SQLite words it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace qtx::store {

class Db {
public:
    Db() = default;
    ~Db();
    Db(const Db &) = delete;
    Db &operator=(const Db &) = delete;
    Db(Db &&other) noexcept;
    Db &operator=(Db &&other) noexcept;

    // flags: SQLITE_OPEN_* ; false with Error() set when the file cannot be opened.
    bool Open(const std::string &path, int flags);
    void Close();
    bool IsOpen() const { return m_db != nullptr; }
    sqlite3 *Handle() const { return m_db; }

    // Runs statements without parameters (schema, pragmas, BEGIN/COMMIT).
    bool Exec(const std::string &sql);
    // The reason of the last failure on this connection ("database is locked").
    std::string Error() const;
    int ErrorCode() const;
    // Rows the last statement changed.
    int Changes() const;

private:
    sqlite3 *m_db = nullptr;
    std::string m_openError;
};

class Statement {
public:
    Statement(Db &db, const char *sql);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    bool Ok() const { return m_stmt != nullptr; }
    // Positions count from 1.
    Statement &Bind(int position, int64_t value);
    Statement &Bind(int position, double value);
    Statement &Bind(int position, const std::string &value);
    Statement &BindNull(int position);
    // Copied at once: `data` may go after the call.
    Statement &BindBlob(int position, const void *data, size_t size);
    template <typename T> Statement &Bind(int position, const std::optional<T> &value)
    {
        return value ? Bind(position, *value) : BindNull(position);
    }

    // True while a row is there; Done() tells a clean end from a failure.
    bool Step();
    bool Done() const { return m_done; }
    // Steps once and resets, for statements that return no rows; true when it worked.
    bool Run();
    void Reset();

    bool IsNull(int column) const;
    int64_t Int(int column) const;
    double Real(int column) const;
    std::string Text(int column) const;
    std::optional<int64_t> OptionalInt(int column) const;
    // Valid until the next Step or Reset; `size` 0 for an empty blob or NULL.
    const unsigned char *Blob(int column, size_t &size) const;

private:
    sqlite3_stmt *m_stmt = nullptr;
    bool m_done = false;
};

} // namespace qtx::store
