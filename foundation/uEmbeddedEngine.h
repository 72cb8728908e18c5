#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace corvane {

// The embedded engine: a SQLite database file standing in for a SQL Server ERP (or the Fenwold
// link server) in the demo, the tests and the benchmarks. An ERP connection description whose
// server address is the word "sqlite" opens it (TDbConnection::OpenErp); Initial Catalog names the
// file, relative paths from ExeFolder(). The file must exist.
//
// The link modules send T-SQL; the engine's driver translates the few constructs they use, and
// nothing else, before SQLite sees a statement:
//   getdate()                     -> the function getdate(), which follows corvane::Now() (uClock.h)
//                                    as "yyyy-MM-dd HH:mm:ss"
//   isnull(a, b) / isNull / ISNULL -> ifnull(a, b)
//   IIF(c, a, b)                  -> unchanged: SQLite's own iif()
//   dbo.<name>                    -> <name> (the schema prefix of a function or table is dropped)
//   SELECT TOP n ... / SELECT DISTINCT TOP n ...
//                                 -> SELECT ... LIMIT n (appended at the end of that select)
//   dbo.FN_GETDATE2STR8(d)        -> FN_GETDATE2STR8(d): the date as "YYYYMMDD"
//   dbo.FN_GETDATE2STRTIME6(d)    -> FN_GETDATE2STRTIME6(d): the time of day as "HHMMSS"
//   LEN(x) -> length(x); LEFT(x, n) -> the first n characters; N'...' -> '...';
//   WITH (NOLOCK) -> dropped
//   '+' between two string literals or a literal and a column is NOT translated: write || or
//   concatenate in C++. T-SQL control flow (IF, DECLARE, BEGIN ... END) is not SQL here either.
// String literals, quoted identifiers and comments are never touched. Stored procedures are not
// SQL here: TDbConnection::CallProcedure runs their C++ stand-ins (uErpRoutines.h).

// The translation above (exposed for tests and traces).
std::string TranslateTSqlForEmbedded(std::string_view tsql);

// Full path of an embedded database named by DB_NM: relative names from ExeFolder().
std::string EmbeddedDatabasePath(const std::string& dbName);

// Creates the database file when it does not exist and runs a script of SQLite statements on it
// as they are (no translation): schemas and seed data of testkit/ and of tests. Throws EDbError.
void RunEmbeddedScript(const std::string& dbFile, const std::string& sqlScript);

class TDbBackend;
// Internal: opens the embedded engine for TDbConnection. Throws EDbError.
std::unique_ptr<TDbBackend> OpenEmbeddedBackend(const std::string& dbFile);

} // namespace corvane
