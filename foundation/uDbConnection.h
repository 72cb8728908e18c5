#pragma once

#include "uAmount.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace corvane {

// A database error: the driver's message in UTF-8 (Firebird's CP949 texts are converted).
// Every query and connection operation reports failures with it.
class EDbError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One value bound to a named parameter or passed to an ERP routine: text, whole number,
// four-decimal amount or null. Implicit from the usual C++ types so that calls read naturally:
//   conn.CallProcedure("proc_ProcessActLink", {"1", sltrKey});
class TDbValue {
public:
    enum class Kind { Null, Text, Integer, Amount };

    TDbValue() = default; // null
    TDbValue(std::nullopt_t) {}
    TDbValue(std::string text) : kind_(Kind::Text), text_(std::move(text)) {}
    TDbValue(const char* text) : kind_(Kind::Text), text_(text ? text : "") {}
    TDbValue(int value) : kind_(Kind::Integer), integer_(value) {}
    TDbValue(long value) : kind_(Kind::Integer), integer_(value) {}
    TDbValue(long long value) : kind_(Kind::Integer), integer_(value) {}
    TDbValue(TAmount value) : kind_(Kind::Amount), amount_(value) {}
    static TDbValue Null() { return {}; }

    Kind kind() const { return kind_; }
    bool IsNull() const { return kind_ == Kind::Null; }
    const std::string& Text() const { return text_; }
    long long Integer() const { return integer_; }
    TAmount Amount() const { return amount_; }
    // The value as text: "" for null, decimal digits for numbers, amounts as TAmount::ToString.
    std::string AsText() const;
    // The value as a SQL literal for traces: NULL, 12, 12.5 or 'it''s'.
    std::string AsSqlLiteral() const;

private:
    Kind kind_ = Kind::Null;
    std::string text_;
    long long integer_ = 0;
    TAmount amount_;
};

// Named parameters of a statement, in binding order; names without the leading ':'.
using TDbParams = std::vector<std::pair<std::string, TDbValue>>;

// What a statement returned: column names as the engine reports them (Firebird: upper case) and
// every row read into memory, each value as text or null. Numbers come as plain decimal text,
// amounts exactly on the Firebird path (SQL Server and SQLite numeric columns: the shortest text
// of the engine's value, exact up to 15 significant digits; cast to varchar in SQL for more),
// dates and times as "yyyy-MM-dd HH:mm:ss" ("yyyy-MM-dd" when the time is midnight).
// What the embedded engine knows of a result column: the type its table declares ("" for an
// expression) and the storage classes its values had. The SQL Server stand-in (tds-sim) types its
// columns on the wire from it.
struct TDbColumnType {
    std::string Declared;
    bool HasInteger = false;
    bool HasReal = false;
    bool HasText = false;
    bool HasBlob = false;
};

struct TDbRows {
    std::vector<std::string> Columns;
    std::vector<std::vector<std::optional<std::string>>> Rows;
    long long RowsAffected = -1;                 // statements that change rows: how many; selects: -1
    std::vector<TDbColumnType> ColumnTypes = {}; // the embedded engine only, one per column
};

enum class TDbEngine {
    None,      // not connected
    SqlServer, // SOCI odbc + FreeTDS
    Embedded,  // the SQLite stand-in for a SQL Server ERP (server address "sqlite")
    Firebird,  // SOCI firebird, charset NONE, texts CP949 on the wire
};

class TDbBackend; // engine driver, internal to the foundation

// One row as a statement reads it, for ExecuteEach: the column names and the values of the row.
// Both live only during the call.
using TDbRowHandler = std::function<void(const std::vector<std::string>& columns,
                                         const std::vector<std::optional<std::string>>& row)>;

// One database connection (one session). The data module owns three of them. Not thread-safe.
// Statements outside an explicit transaction commit on their own (autocommit) on every engine.
class TDbConnection {
public:
    explicit TDbConnection(std::string name); // name appears in traces, e.g. "ADOConnectionC1"
    ~TDbConnection();
    TDbConnection(const TDbConnection&) = delete;
    TDbConnection& operator=(const TDbConnection&) = delete;

    const std::string& Name() const { return name_; }

    // Opens the ERP described by an OLE DB connection string (see uConnectionString.h): a SQL
    // Server through FreeTDS, or the embedded engine when the server address is "sqlite" (the
    // database file is Initial Catalog, relative to ExeFolder()). Closes an open connection first.
    // Throws EDbError with the driver's message on failure.
    void OpenErp(const std::string& oleDbConnectionString);
    // Opens a Firebird database "host/port:path" with charset NONE and dialect 3.
    void OpenFirebird(const std::string& databaseName, const std::string& user, const std::string& password);
    // Rolls back an uncommitted transaction and closes; a closed connection is left alone.
    void Close();
    bool Connected() const;
    TDbEngine Engine() const;

    // Login time-out of SQL Server connections in seconds (default 10), also the Firebird
    // connect time-out. Takes effect at the next open.
    void SetLoginTimeout(int seconds) { loginTimeout_ = seconds; }
    int LoginTimeout() const { return loginTimeout_; }
    // Seconds one statement of a SQL Server connection (and of the embedded engine) may run before
    // it is cancelled with an EDbError; 0: no limit. Default 30, like the command time-out of the
    // original driver. Takes effect at the next open. Firebird 3 has no statement time-out.
    void SetStatementTimeout(int seconds) { statementTimeout_ = seconds; }
    int StatementTimeout() const { return statementTimeout_; }
    // Embedded engine: CAST converts as SQL Server does (text that is no number fails instead of
    // reading as 0; decimals stay exact). The SQL Server stand-in tds-sim turns it on. Takes
    // effect at the next open.
    void SetSqlServerConversions(bool on) { sqlServerConversions_ = on; }
    // Firebird: how long a statement waits for a row another transaction holds before it fails
    // ("lock time-out on wait transaction"), in seconds (default 10; 0: it fails at once).
    // Transactions are read committed, record version. Takes effect at the next open.
    void SetLockTimeout(int seconds) { lockTimeout_ = seconds; }
    int LockTimeout() const { return lockTimeout_; }

    // Transactions. StartTransaction throws when one is active; Commit and Rollback throw when
    // none is. The link module skeleton checks Connected() and InTransaction() first.
    void StartTransaction();
    void Commit();
    void Rollback();
    bool InTransaction() const;
    // Asks the server whether the transaction StartTransaction began is still open on a live
    // session. InTransaction() is this connection's own record and misses a transaction the
    // server ended by itself: SQL Server rolls back the whole transaction of a deadlock victim
    // and runs the statements after it outside any transaction, SQLite does the same after
    // RAISE(ROLLBACK) in a trigger, and a dropped connection takes its transaction along. False
    // in those cases and when no transaction was begun; never throws.
    //   SQL Server: @@TRANCOUNT > 0 and XACT_STATE() = 1 (a doomed transaction can only roll back)
    //   embedded:   sqlite3_get_autocommit() == 0 and no commit or rollback since the begin
    //   Firebird:   the transaction is still open and the attachment answers
    bool TransactionAlive();
    // The one call that may come from another thread while a statement runs: stops that statement,
    // which then fails with EDbError ("interrupted"). The embedded engine only (the SQL Server
    // stand-in cancels a statement its client gave up on); elsewhere nothing happens.
    void Interrupt();
    // Savepoints inside the active transaction (name: letters, digits, '_'), e.g. to withdraw
    // the rows of one failed resolution while the step goes on.
    void Savepoint(const std::string& name);
    void RollbackToSavepoint(const std::string& name);
    void ReleaseSavepoint(const std::string& name);

    // Runs one statement with named parameters (":name" in the text) and reads all rows.
    // Traces the statement with its values before it runs, and the error text when it fails.
    TDbRows Execute(const std::string& sql, const TDbParams& params = {});
    // Runs a statement that returns rows and hands every row to onRow as it is read, without
    // keeping them: a large result costs one row of memory. Traces like Execute.
    void ExecuteEach(const std::string& sql, const TDbParams& params, const TDbRowHandler& onRow);

    // Calls an ERP routine (stored procedure) and returns its one output parameter as text
    // ("" when null). inputs are the input values in order; the output parameter of SQL type
    // outputType is placed at outputPosition of the argument list (-1: after the inputs).
    //   Orvanta:  CallProcedure("proc_ProcessActLink", {"1", sltrKey})         -> @rtnmsg ("" = success)
    //             CallProcedure("proc_Get_NextSeq", {"BA_ITEM_MAST", "ITEMKEY"}, "decimal(15,0)", 0)
    //             CallProcedure("dbo.proc_UniqueKey", {15}, "varchar(15)", -1, {"", "@qGUID"})
    // argumentNames: empty, the arguments go by position; otherwise the routine's parameter names of
    // the inputs in order and then of the output. A named argument goes by name ("@qGUID = @rtnmsg
    // OUTPUT"), wherever the routine declares that parameter; an empty name goes by position, and
    // those come first ("EXEC dbo.proc_UniqueKey @P1, @qGUID = @rtnmsg OUTPUT").
    // SQL Server: one T-SQL batch "DECLARE @rtnmsg <type>; EXEC <name> <bound inputs>, @rtnmsg
    // OUTPUT; SELECT @rtnmsg AS RTN_MSG". Embedded engine: the registered stand-in (uErpRoutines.h).
    // An error raised by the routine is an EDbError. Firebird has no routines here (EDbError).
    std::string CallProcedure(const std::string& name, const std::vector<TDbValue>& inputs,
                              const std::string& outputType = "varchar(100)", int outputPosition = -1,
                              const std::vector<std::string>& argumentNames = {});

    // Runs one INSERT that adds one row and returns the identity value that row got, read in the
    // same run as the insert, so that no other insert of the session (a trigger's, another
    // statement's) can come between. SQL Server: one batch "SET NOCOUNT ON; <insert>; SELECT
    // SCOPE_IDENTITY()"; embedded: last_insert_rowid() right after the insert's step. Traced like
    // Execute. An insert that adds no row, a text that is not an INSERT, and Firebird raise EDbError.
    long long InsertReturningIdentity(const std::string& insertSql, const TDbParams& params = {});

    // Internal: the engine driver (the embedded routines run their SQL through it).
    TDbBackend* Backend() const { return backend_.get(); }

private:
    std::string name_;
    std::unique_ptr<TDbBackend> backend_;
    int loginTimeout_ = 10;
    bool sqlServerConversions_ = false;
    int statementTimeout_ = 30;
    int lockTimeout_ = 10;
};

// The transaction object of a connection (FIBTransaction of the data module): a view on the
// connection's transaction state, so that Start/Commit/Rollback read like the Firebird components.
class TDbTransaction {
public:
    explicit TDbTransaction(TDbConnection& connection) : connection_(connection) {}
    void StartTransaction() { connection_.StartTransaction(); }
    void Commit() { connection_.Commit(); }
    void Rollback() { connection_.Rollback(); }
    bool Active() const { return connection_.InTransaction(); }
    TDbConnection& Connection() const { return connection_; }

private:
    TDbConnection& connection_;
};

} // namespace corvane
