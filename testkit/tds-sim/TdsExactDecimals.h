#pragma once

// The decimal columns of the embedded engine with every digit. SQLite stores a numeric column's
// value as a binary double (15 to 17 significant digits); SQL Server keeps decimal(p,s) exactly. The
// stand-in therefore declares its decimal columns that a double cannot hold (a scale above 0, or
// more than 18 digits) as "numeric_text(p,s) COLLATE tsql_decimal": text affinity, so that a value
// is stored as the exact text it was given, and the engine's collation tsql_decimal, so that
// comparisons, ORDER BY, MIN/MAX, DISTINCT and keys go by the numbers. Arithmetic and SUM on them
// still read the texts as doubles.

#include "uDbConnection.h"

#include <string>

namespace corvane::tds {

// The CREATE TABLE text with its decimal column types rewritten as above; unchanged when it has
// none to rewrite.
std::string WithExactDecimalColumns(const std::string& createTable);

// Rewrites the tables of the connection's database whose decimal columns are not kept exactly yet,
// and turns their values into exact decimal texts of the column's scale. Safe to run from several
// sessions at once; cheap when there is nothing to do. Throws EDbError.
void KeepDecimalsExact(TDbConnection& conn);

} // namespace corvane::tds
