#pragma once

// One logged-in connection: SQL batches, RPC requests (sp_executesql, the prepared-statement
// procedures and the ERP's routines) and transaction manager requests, run on the embedded engine
// with the SQL Server behaviour the links rely on where SQLite differs: the session's SET NOCOUNT,
// @@ROWCOUNT, @@TRANCOUNT, XACT_STATE(), SCOPE_IDENTITY(), nested transactions, procedure arguments
// by name or position with OUTPUT, and SQL Server's error numbers.

#include "TdsTypes.h"
#include "TdsWire.h"
#include "uDbConnection.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace corvane::tds {

// One line that says what a request asks for (for the request trace): "batch <text>",
// "rpc <procedure> <statement text>", "tm <request>".
std::string DescribeRequest(TPacketType type, std::string_view data);

// The kind of a request, for the request counts: "batch", "rpc <procedure>" ("rpc sp_prepexec",
// "rpc proc_Get_NextSeq"), "tm <request>" ("tm begin", "tm commit", "tm rollback").
std::string RequestKind(TPacketType type, std::string_view data);

// Thrown out of a request the client cancelled (attention) between two statements.
struct ECancelledRequest {};
// Thrown out of a request whose connection is to drop without an answer (a fault on command).
struct EDropConnection {};

// Faults on command, shared by every connection of a server: the next statement whose text holds
// Match fails as SQL Server's deadlock victim (1205, its transaction rolled back), drops its
// connection, or never answers until the client cancels. Ordered with
//   EXEC tdssim_fault @kind = 'deadlock' | 'drop' | 'hang', @match = '<text>'
// and cleared with EXEC tdssim_fault @kind = 'clear'.
class TTdsFaults {
public:
    enum class TKind { Deadlock, Drop, Hang };
    void Add(TKind kind, std::string match);
    void Clear();
    // The fault ordered for this statement, taken (each order holds once).
    std::optional<TKind> Take(const std::string& statement);

private:
    std::mutex mutex_;
    std::vector<std::pair<TKind, std::string>> orders_;
};

class TTdsSession {
public:
    // dbFile: the SQLite file of the database; dbName: its name on the wire.
    TTdsSession(const std::string& dbFile, std::string dbName, std::string serverName,
                std::shared_ptr<TTdsFaults> faults = std::make_shared<TTdsFaults>());
    ~TTdsSession();

    void SqlBatch(std::string_view data, TTokenWriter& out);
    void Rpc(std::string_view data, TTokenWriter& out);
    void TransactionManager(std::string_view data, TTokenWriter& out);
    // Asked between statements: true when the client cancelled the request.
    // The T-SQL statements run so far: each statement of a batch or of a statement text
    // (sp_executesql, the prepared-statement procedures) and each routine called by RPC.
    long long Statements() const { return statements_; }
    void SetCancelCheck(std::function<bool()> cancelled) { cancelled_ = std::move(cancelled); }
    // From another thread when the client cancels: stops the statement that runs now.
    void Interrupt() { conn_.Interrupt(); }

    struct TVariable {
        std::optional<TTdsType> Type;
        TDbValue Value;
    };
    using TScope = std::map<std::string, TVariable>; // upper-case names without '@'

    // One argument of a procedure call (RPC parameter or EXEC argument).
    struct TArg {
        std::string Name; // "@x" or empty
        TDbValue Value;
        bool Output = false;
        std::optional<TTdsType> Type;
        std::string Variable; // EXEC in a batch: the variable that receives an output value
        int Ordinal = 0;
    };

    // A statement failed with SQL Server's number; the request goes on or ends as severity says.
    struct TSqlError {
        int Number;
        int Severity;
        std::string Message;
    };

private:
    enum class TLevel { Batch, InProc };

    void RunText(const std::string& text, TScope& scope, TLevel level, TTokenWriter& out);
    void RunStatement(const std::string& stmt, TScope& scope, TLevel level, TTokenWriter& out);
    void RunQuery(const std::string& stmt, TScope& scope, TLevel level, TTokenWriter& out);
    void WriteResult(const TDbRows& rows, TTokenWriter& out, bool describeOnly);
    void StatementDone(TLevel level, std::uint16_t command, std::optional<long long> count,
                       TTokenWriter& out);
    void FlushDone(TTokenWriter& out, bool more);
    void Declare(const std::string& rest, TScope& scope);
    void Assign(const std::string& name, const std::string& expression, TScope& scope);
    TDbValue Evaluate(const std::string& expression, TScope& scope);
    void SetStatement(const std::string& stmt, TScope& scope, TLevel level, TTokenWriter& out);
    void Exec(const std::string& rest, TScope& scope, TLevel level, TTokenWriter& out);
    void Transaction(const std::string& stmt, TTokenWriter& out);
    void RaisError(const std::string& rest, TScope& scope, TTokenWriter& out);

    // RPC and EXEC share these.
    std::vector<TArg> CallProcedure(const std::string& name, std::vector<TArg> args, TLevel level,
                                    TTokenWriter& out, int& returnStatus);
    std::vector<TArg> ExecuteSql(const std::string& text, const std::string& declarations,
                                 std::vector<TArg> args, TTokenWriter& out);
    void Describe(const std::string& text, const std::string& declarations, TTokenWriter& out);
    void WriteReturnValue(const TArg& arg, TTokenWriter& out);

    // Runs one statement on the engine with the scope's variables and the session's values; an
    // engine error becomes SQL Server's.
    TDbRows Run(const std::string& sql, TScope& scope);
    TDbParams ParamsOf(const std::string& sql, TScope& scope);
    std::string WithSessionValues(const std::string& sql, TScope& scope);
    TSqlError FromEngineError(const std::string& message);
    void WriteError(const TSqlError& e, TTokenWriter& out);

    void BeginTransaction(TTokenWriter& out);
    void EndTransaction(bool commit, TTokenWriter& out);
    void NoteTransactionEnded(TTokenWriter& out);
    std::string Descriptor() const;

    void Fault(const std::string& stmt, TTokenWriter& out);

    TDbConnection conn_;
    std::shared_ptr<TTdsFaults> faults_;
    std::string dbName_;
    std::string server_;
    std::function<bool()> cancelled_;
    bool noCount_ = false;
    long long rowCount_ = 0;
    std::optional<long long> identity_;
    int tranCount_ = 0;
    std::uint64_t transactionId_ = 0;
    struct TPrepared {
        std::string Declarations;
        std::string Text;
    };
    std::map<int, TPrepared> prepared_;
    int nextHandle_ = 1;
    struct TPendingDone {
        std::uint8_t Token;
        std::uint16_t Status;
        std::uint16_t Command;
        long long Count;
    };
    std::optional<TPendingDone> pendingDone_;
    bool requestFailed_ = false;
    int lastError_ = 0; // @@ERROR: the number of the error of the statement before
    long long statements_ = 0;
};

} // namespace corvane::tds
