#pragma once

#include "uTSqlTranslation.h"

#include <memory>
#include <string>

namespace corvane {

// The embedded engine: a SQLite database file standing in for a SQL Server ERP (or the Fenwold
// link server) in the demo, the tests and the benchmarks. An ERP connection description whose
// server address is the word "sqlite" opens it (TDbConnection::OpenErp); Initial Catalog names the
// file, relative paths from ExeFolder(). The file must exist.
// Its T-SQL translation: uTSqlTranslation.h. Stored procedures are not SQL here:
// TDbConnection::CallProcedure runs their C++ stand-ins (uErpRoutines.h).

// Full path of an embedded database named by DB_NM: relative names from ExeFolder().
std::string EmbeddedDatabasePath(const std::string& dbName);

// Creates the database file when it does not exist and runs a script of SQLite statements on it
// as they are (no translation): schemas and seed data of testkit/ and of tests. Throws EDbError.
void RunEmbeddedScript(const std::string& dbFile, const std::string& sqlScript);

class TDbBackend;
// Internal: opens the embedded engine for TDbConnection. A statement that runs longer than
// statementTimeoutSeconds (0: no limit) is interrupted with EDbError, as SQL Server cancels it.
// Throws EDbError.
// sqlServerConversions: CAST as SQL Server converts (see uTSqlTranslation.h).
std::unique_ptr<TDbBackend> OpenEmbeddedBackend(const std::string& dbFile, int statementTimeoutSeconds = 0,
                                                bool sqlServerConversions = false);

} // namespace corvane
