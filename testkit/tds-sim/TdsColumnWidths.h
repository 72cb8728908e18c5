#pragma once

// The widths of the text columns, as SQL Server holds them: a value longer than its char, varchar,
// nchar or nvarchar column fails its statement with error 2628 instead of being kept whole, as the
// embedded engine would keep it.

#include "TdsTypes.h"
#include "uDbConnection.h"

#include <optional>
#include <string>

namespace corvane::tds {

// Gives every table of the session's database a check, for the session, on the widths of its text
// columns at INSERT and UPDATE (temporary triggers: the database file itself is not changed). Called
// at login and after each CREATE of the session; a table another session creates later is not
// checked in this one.
void CheckColumnWidths(TDbConnection& conn);

// The error for a failure of those checks (nullopt for any other engine message): 2628, severity
// 16, naming the table and the column.
std::optional<std::string> ColumnWidthError(const std::string& engineMessage, const std::string& dbName);

} // namespace corvane::tds
