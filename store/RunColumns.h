// The runs table's columns, listed once: the reader selects them all in this order into a
// StoredRun, the writer inserts those a run has when it begins. The schema's own text is in its
// migration steps, which are never edited; a test holds the two together.
#pragma once

#include <string>
#include <vector>

#include "Sql.h"
#include "StoredRun.h"

namespace qtx::store {

struct RunColumn {
    const char *name;
    bool atStart; // written by the row's insert; the others are set later or take their default
};

const std::vector<RunColumn> &RunColumns();

// "SELECT <every column> FROM runs ", for a WHERE or ORDER to follow.
std::string SelectRunsSql();
// The run read from a row of SelectRunsSql.
StoredRun RunFromRow(const Statement &row);

// "INSERT INTO runs (<the columns at start>) VALUES (...)" and its binds from `run`.
std::string InsertRunSql();
void BindRunStart(Statement &insert, const StoredRun &run);

} // namespace qtx::store
