#pragma once

// Internal to the foundation: the engine drivers behind TDbConnection.

#include "uDbConnection.h"

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace corvane {

class TDbBackend {
public:
    virtual ~TDbBackend() = default;
    virtual TDbEngine Engine() const = 0;
    virtual bool Connected() = 0;
    // One statement; rows read whole. Parameters are matched by name (see FindSqlParams).
    virtual TDbRows Execute(const std::string& sql, const TDbParams& params) = 0;
    // The rows of one statement, each handed over as it is read and then dropped.
    virtual void ExecuteEach(const std::string& sql, const TDbParams& params, const TDbRowHandler& onRow) = 0;
    virtual void Begin() = 0;
    virtual void Commit() = 0;
    virtual void Rollback() = 0;
    virtual bool InTransaction() const = 0;
    // From another thread: stops the statement that runs now with an EDbError (see TDbConnection).
    virtual void Interrupt() {}
    // The transaction begun by Begin is still open on the server (see TDbConnection).
    virtual bool TransactionAlive() = 0;
    virtual std::string CallProcedure(TDbConnection& owner, const std::string& name,
                                      const std::vector<TDbValue>& inputs, const std::string& outputType,
                                      int outputPosition, const std::vector<std::string>& argumentNames) = 0;
    // One INSERT (checked by the caller) and the identity of the row it added (see TDbConnection).
    virtual long long InsertReturningIdentity(const std::string& insertSql, const TDbParams& params) = 0;
    // The engine's savepoint statements. An empty release statement: the engine keeps savepoints
    // until the transaction ends.
    virtual std::string SavepointSql(const std::string& name) const { return "SAVEPOINT " + name; }
    virtual std::string RollbackToSavepointSql(const std::string& name) const {
        return "ROLLBACK TO SAVEPOINT " + name;
    }
    virtual std::string ReleaseSavepointSql(const std::string& name) const {
        return "RELEASE SAVEPOINT " + name;
    }
};

// One ":name" placeholder in a SQL text.
struct TSqlParamRef {
    std::size_t Offset; // of the ':'
    std::size_t Length; // ':' and the name
    std::string Name;
};
// The placeholders of a statement, outside string literals, quoted identifiers ("x", [x]) and
// comments. "::" and a ':' after a letter or digit (as in times inside identifiers) are no
// placeholder.
std::vector<TSqlParamRef> FindSqlParams(std::string_view sql);

// The value bound to a placeholder; throws EDbError when the statement names one that was not set.
const TDbValue& ParamValue(const TDbParams& params, const std::string& name);

// The values of a statement's parameters by name, found without a walk over all of them: a
// marking statement binds a thousand values.
class TParamLookup {
public:
    explicit TParamLookup(const TDbParams& params);
    // As ParamValue.
    const TDbValue& operator()(const std::string& name) const;

private:
    std::unordered_map<std::string, const TDbValue*> byName_; // upper-case names
};

// The statement with every placeholder replaced by its value as a SQL literal (for traces).
std::string SqlWithValues(const std::string& sql, const TDbParams& params);

// A name the SQL may carry as an identifier: letters, digits, '_' and '.', not empty.
bool IsPlainIdentifier(std::string_view name);

// The output parameter of a procedure batch (the RTN_MSG column of its one row); null reads as "".
// A batch that gave no row did not reach its last statement: EDbError naming the procedure, since
// an empty message would read as success.
std::string ProcedureOutputOf(const TDbRows& rows, const std::string& procedure);

// statementTimeoutSeconds: set on every statement (SQL_ATTR_QUERY_TIMEOUT); 0: none.
std::unique_ptr<TDbBackend> OpenSqlServerBackend(const std::string& odbcConnectionString,
                                                 int statementTimeoutSeconds);
std::unique_ptr<TDbBackend> OpenFirebirdBackend(const std::string& databaseName, const std::string& user,
                                                const std::string& password, int connectTimeoutSeconds,
                                                int lockTimeoutSeconds);

} // namespace corvane
