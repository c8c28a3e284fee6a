// Where the run store lives, its schema and how a connection to it is opened: the schema's
// version is PRAGMA user_version, older stores are brought forward one step at a time, a store
// of a newer version or a file that is not a run store is refused and left as it is.
#pragma once

#include <string>

#include "Sql.h"

namespace qtx::store {

// The version this program writes; a store with a higher user_version is refused.
constexpr int SCHEMA_VERSION = 3;
// How long a writer waits for another one before a write counts as failed.
constexpr int BUSY_TIMEOUT_MS = 5000;

// $XDG_DATA_HOME/qtx4720/runs.sqlite, or ~/.local/share/qtx4720/runs.sqlite when the variable is
// unset, empty or not absolute.
std::string DefaultStorePath();

enum class Access {
    Write,    // creates the file and its directory when missing, migrates an older schema
    ReadOnly, // changes nothing and leaves no file behind; a missing file is an error the caller may
              // treat as "no runs"
};

struct OpenResult {
    bool ok = false;
    bool missing = false; // ReadOnly: the file does not exist
    std::string reason;   // why the store cannot be used, as the user should read it
    std::string path;     // the file opened, links resolved (its write-ahead log is beside it)
};

// Opens `path` on `db` with WAL, the busy timeout and synchronous=FULL; the writer of runs
// replaces FULL by its own sync after each commit (StoreWriter::Durability). A path that is not
// a regular file is refused before any open; one opened for writing is first checked for the
// damage a write would build on, at a cost that does not grow with the store.
OpenResult OpenStore(Db &db, const std::string &path, Access access);

// The statements of migration step `from` (a store of user_version `from` to `from` + 1); tests
// build older stores with them.
const char *MigrationStep(int from);

// "Run store <path>: <reason>", the one line or box a failure gets.
std::string StoreFailureText(const std::string &path, const std::string &reason);

} // namespace qtx::store
