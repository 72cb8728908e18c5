#pragma once

// The T-SQL translation of the embedded engine. The link modules send T-SQL; the engine's driver
// translates the few constructs they use, and nothing else, before SQLite sees a statement:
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
// With SQL Server's conversions (TTSqlOptions, the SQL Server stand-in tds-sim turns them on):
//   CAST(x AS int|integer|bigint|smallint|tinyint)
//                                 -> CAST(tsql_to_int(x, 4) AS INTEGER) (the type's width in
//                                    bytes): text that is no whole number fails with SQL Server's
//                                    conversion message instead of reading as 0, a number beyond
//                                    the type with its overflow message
//   CAST(x AS decimal(p,s)|numeric(p,s))
//                                 -> tsql_to_decimal(x, p, s): the exact decimal text rounded to s
//                                    places (SQLite would make it a binary double); a text that is
//                                    no number or needs more than p digits fails as on SQL Server
//   a number literal of more than 15 significant digits with a decimal point (more than 18
//   without)                      -> the same as a text literal ('1234567890123.4567'): a double
//                                    would keep only 15 to 17 of them; the decimal columns of
//                                    tds-sim hold it as it is, arithmetic reads it as a number
// Always (SQLite has no TRY_CAST):
//   TRY_CAST(x AS <whole number type>) -> CAST(tsql_try_to_int(x, 4) AS INTEGER)
//   TRY_CAST(x AS decimal(p,s))        -> tsql_try_to_decimal(x, p, s)
//   TRY_CAST(x AS <other type>)        -> CAST(x AS <other type>)
//                                 as the CASTs above, with null where the conversion fails
// String literals, quoted identifiers and comments are never touched. Stored procedures are not
// SQL here: TDbConnection::CallProcedure runs their C++ stand-ins (uErpRoutines.h).

#include <string>
#include <string_view>
#include <vector>

namespace corvane {

struct TTSqlOptions {
    bool SqlServerConversions = false;
};

// The translation above (exposed for tests and traces).
std::string TranslateTSqlForEmbedded(std::string_view tsql, const TTSqlOptions& options = {});
// The same, with every named parameter (":name", "@name", "$name") outside literals, quoted
// identifiers and comments written as a plain "?"; names receives the name of each "?" of the
// result in order, without its prefix (a name used twice is there twice; a "?" that was in the text
// already has an empty name). SQLite looks up a parameter by walking through all parameters of
// the statement, once for a name and again when it writes the code, so that a statement of a
// thousand named values cost it millions of comparisons; a plain "?" it takes as the next one.
std::string TranslateTSqlForEmbedded(std::string_view tsql, std::vector<std::string>& names,
                                     const TTSqlOptions& options = {});

} // namespace corvane
