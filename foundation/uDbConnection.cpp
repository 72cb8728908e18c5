/*
 * Implements TDbConnection as a front over one engine driver, chosen when a session opens, along
 * with the parameter and value helpers that the drivers and traces share. OpenErp and OpenFirebird
 * close any open session before choosing the SQL Server, embedded or Firebird backend. Every
 * statement call then goes through Require, so a closed connection throws EDbError naming the
 * connection. Failures are traced with that name and rethrown unchanged. The time-out and
 * conversion fields are read only when a backend is opened. FindSqlParams locates ":name"
 * references outside literals, bracketed names and comments, and names are matched regardless of
 * letter case.
 */
#include "uDbConnection.h"

#include "WizardVar.h"
#include "uConnectionString.h"
#include "uDbBackend.h"
#include "uEmbeddedEngine.h"

#include <algorithm>
#include <cctype>

namespace corvane {
namespace {

bool IsNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

std::string TDbValue::AsText() const {
    switch (kind_) {
    case Kind::Null:
        return {};
    case Kind::Text:
        return text_;
    case Kind::Integer:
        return std::to_string(integer_);
    case Kind::Amount:
        return amount_.ToString();
    }
    return {};
}

std::string TDbValue::AsSqlLiteral() const {
    if (kind_ == Kind::Null)
        return "NULL";
    // Integers and amounts go out unquoted as AsText gives them. Only text gets quotes, with each
    // single quote doubled.
    if (kind_ != Kind::Text)
        return AsText();
    std::string out = "'";
    for (char c : text_) {
        out += c;
        if (c == '\'')
            out += '\'';
    }
    return out + "'";
}

// Walks the text once, jumping over anything in which a colon is not a parameter marker. It
// returns each reference's offset at the ':' and its length including the ':', so callers can
// splice values in.
std::vector<TSqlParamRef> FindSqlParams(std::string_view sql) {
    std::vector<TSqlParamRef> refs;
    std::size_t i = 0;
    while (i < sql.size()) {
        char c = sql[i];
        if (c == '\'' || c == '"') {
            std::size_t j = i + 1;
            // Stops at a lone closing quote and steps over doubled ones as pairs. An unterminated
            // literal swallows the rest of the text.
            while (j < sql.size() && !(sql[j] == c && (j + 1 >= sql.size() || sql[j + 1] != c)))
                j += (sql[j] == c) ? 2 : 1;
            i = j + 1;
        } else if (c == '[') {
            // A bracketed name such as [a:b] is skipped up to ']', so a colon inside it is never a
            // parameter.
            auto e = sql.find(']', i);
            i = e == std::string_view::npos ? sql.size() : e + 1;
        } else if (sql.compare(i, 2, "--") == 0) {
            auto e = sql.find('\n', i);
            // A line comment ends before its newline, and the newline is then scanned normally.
            i = e == std::string_view::npos ? sql.size() : e;
        } else if (sql.compare(i, 2, "/*") == 0) {
            auto e = sql.find("*/", i + 2);
            i = e == std::string_view::npos ? sql.size() : e + 2;
        } else if (c == ':' && i + 1 < sql.size() &&
                   (std::isalpha(static_cast<unsigned char>(sql[i + 1])) || sql[i + 1] == '_') &&
                   (i == 0 || (!IsNameChar(sql[i - 1]) && sql[i - 1] != ':'))) {
            std::size_t j = i + 1;
            while (j < sql.size() && IsNameChar(sql[j]))
                ++j;
            refs.push_back({i, j - i, std::string(sql.substr(i + 1, j - i - 1))});
            i = j;
        } else {
            ++i;
        }
    }
    return refs;
}

// A linear search in which the first name that matches regardless of case wins. A reference with
// no value throws.
const TDbValue& ParamValue(const TDbParams& params, const std::string& name) {
    for (const auto& p : params)
        if (EqualsNoCase(p.first, name))
            return p.second;
    throw EDbError("no value for the parameter :" + name);
}

namespace {

std::string UpperName(std::string name) {
    for (char& c : name)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

} // namespace

// Holds pointers into params, so params must outlive the lookup. Names are upper-cased for both
// storing and finding, and emplace keeps the first of a repeated name.
TParamLookup::TParamLookup(const TDbParams& params) {
    byName_.reserve(params.size());
    for (const auto& p : params)
        byName_.emplace(UpperName(p.first), &p.second); // the first of a repeated name, as ParamValue
}

const TDbValue& TParamLookup::operator()(const std::string& name) const {
    auto it = byName_.find(UpperName(name));
    if (it == byName_.end())
        throw EDbError("no value for the parameter :" + name);
    return *it->second;
}

// Each reference becomes the literal of the first matching parameter, and one without a value
// stays as ":name". For example, "SELECT :a, ':a'" with a=5 becomes "SELECT 5, ':a'".
std::string SqlWithValues(const std::string& sql, const TDbParams& params) {
    auto refs = FindSqlParams(sql);
    if (refs.empty())
        return sql;
    std::string out;
    std::size_t last = 0;
    for (const auto& r : refs) {
        out += sql.substr(last, r.Offset - last);
        auto it = std::find_if(params.begin(), params.end(),
                               [&](const auto& p) { return EqualsNoCase(p.first, r.Name); });
        out += it == params.end() ? sql.substr(r.Offset, r.Length) : it->second.AsSqlLiteral();
        last = r.Offset + r.Length;
    }
    return out + sql.substr(last);
}

// Allows '.' so that owner-qualified names such as dbo.proc pass. CheckSavepointName narrows this
// further.
bool IsPlainIdentifier(std::string_view name) {
    return !name.empty() &&
           std::all_of(name.begin(), name.end(), [](char c) { return IsNameChar(c) || c == '.'; });
}

std::string ProcedureOutputOf(const TDbRows& rows, const std::string& procedure) {
    // Takes the first column of the first row, and a null there reads as "". Throws when there is
    // no row or no column.
    if (rows.Rows.empty() || rows.Rows.front().empty())
        throw EDbError(procedure + ": the procedure call returned no RTN_MSG");
    return rows.Rows.front().front().value_or("");
}

TDbConnection::TDbConnection(std::string name) : name_(std::move(name)) {}

// Closing on destruction rolls back a transaction the owner left open.
TDbConnection::~TDbConnection() {
    Close();
}

void TDbConnection::OpenErp(const std::string& oleDbConnectionString) {
    // Closes first, so a string that fails to parse leaves the connection closed rather than still
    // on the old session. Parse errors become EDbError, so callers catch one type.
    Close();
    TErpConnectionInfo info;
    try {
        info = ParseErpConnectionString(oleDbConnectionString);
    } catch (const std::invalid_argument& e) {
        throw EDbError(e.what());
    }
    if (info.IsEmbedded())
        backend_ = OpenEmbeddedBackend(EmbeddedDatabasePath(info.Database), statementTimeout_,
                                       sqlServerConversions_);
    else
        backend_ = OpenSqlServerBackend(BuildFreeTdsOdbcString(info, loginTimeout_), statementTimeout_);
}

void TDbConnection::OpenFirebird(const std::string& databaseName, const std::string& user,
                                 const std::string& password) {
    Close();
    backend_ = OpenFirebirdBackend(databaseName, user, password, loginTimeout_, lockTimeout_);
}

void TDbConnection::Close() {
    if (!backend_)
        return;
    // Errors from the rollback are swallowed, so the backend is released whatever the session
    // answers.
    try {
        if (backend_->InTransaction())
            backend_->Rollback();
    } catch (...) {
        // Closing discards the session anyway; its transaction dies with it.
    }
    backend_.reset();
}

bool TDbConnection::Connected() const {
    try {
        // A backend that throws while being asked counts as not connected, which keeps this usable
        // in cleanup paths.
        return backend_ && backend_->Connected();
    } catch (...) {
        return false;
    }
}

TDbEngine TDbConnection::Engine() const {
    return backend_ ? backend_->Engine() : TDbEngine::None;
}

namespace {
// Every statement and transaction call passes through here, so a closed connection fails with
// "<name>: not connected" rather than dereferencing null.
TDbBackend& Require(const std::unique_ptr<TDbBackend>& b, const std::string& name) {
    if (!b)
        throw EDbError(name + ": not connected");
    return *b;
}

void CheckSavepointName(const std::string& name) {
    // Rejects '.' as well as non-identifier characters before the backend builds its statement
    // from the name. "sp_1" passes, while "a.b" and "x;y" throw.
    if (!IsPlainIdentifier(name) || name.find('.') != std::string::npos)
        throw EDbError("invalid savepoint name: " + name);
}
} // namespace

void TDbConnection::StartTransaction() {
    Require(backend_, name_).Begin();
}

void TDbConnection::Commit() {
    Require(backend_, name_).Commit();
}

void TDbConnection::Rollback() {
    Require(backend_, name_).Rollback();
}

bool TDbConnection::InTransaction() const {
    return backend_ && backend_->InTransaction();
}

bool TDbConnection::TransactionAlive() {
    try {
        return backend_ && backend_->TransactionAlive();
    } catch (...) {
        return false; // a session that cannot answer holds no transaction any more
    }
}

void TDbConnection::Savepoint(const std::string& name) {
    CheckSavepointName(name);
    Execute(Require(backend_, name_).SavepointSql(name));
}

void TDbConnection::RollbackToSavepoint(const std::string& name) {
    CheckSavepointName(name);
    Execute(Require(backend_, name_).RollbackToSavepointSql(name));
}

void TDbConnection::ReleaseSavepoint(const std::string& name) {
    CheckSavepointName(name);
    const std::string sql = Require(backend_, name_).ReleaseSavepointSql(name);
    // An empty text from the backend means its engine has no release step, so nothing is run.
    if (!sql.empty())
        Execute(sql);
}

TDbRows TDbConnection::Execute(const std::string& sql, const TDbParams& params) {
    // Only traced in development mode: a statement of a thousand values costs its text otherwise.
    if (DevMode)
        TraceLog(SqlWithValues(sql, params));
    try {
        // Require sits inside the try, so a "not connected" error is traced with the connection
        // name too.
        return Require(backend_, name_).Execute(sql, params);
    } catch (const EDbError& e) {
        TraceLog(name_ + " SQL 오류: " + e.what());
        throw;
    }
}

void TDbConnection::ExecuteEach(const std::string& sql, const TDbParams& params, const TDbRowHandler& onRow) {
    if (DevMode)
        TraceLog(SqlWithValues(sql, params));
    try {
        Require(backend_, name_).ExecuteEach(sql, params, onRow);
    } catch (const EDbError& e) {
        TraceLog(name_ + " SQL 오류: " + e.what());
        throw;
    }
}

std::string TDbConnection::CallProcedure(const std::string& name, const std::vector<TDbValue>& inputs,
                                         const std::string& outputType, int outputPosition,
                                         const std::vector<std::string>& argumentNames) {
    // This EXEC text only serves as the trace: it lists the inputs positionally and ignores the
    // output and argument names, while the backend builds what actually runs. For example, inputs
    // {"1", 5} for p trace as "EXEC p '1', 5". Unlike Execute, this trace is not limited to
    // development mode.
    std::string call = "EXEC " + name;
    for (std::size_t i = 0; i < inputs.size(); ++i)
        call += (i ? ", " : " ") + inputs[i].AsSqlLiteral();
    TraceLog(call);
    try {
        std::string out = Require(backend_, name_)
                              .CallProcedure(*this, name, inputs, outputType, outputPosition, argumentNames);
        TraceLog(name + " RTN_MSG: " + out);
        return out;
    } catch (const EDbError& e) {
        TraceLog(name_ + " SQL 오류: " + e.what());
        throw;
    }
}

void TDbConnection::Interrupt() {
    // Does nothing on a closed connection.
    if (backend_)
        backend_->Interrupt();
}

long long TDbConnection::InsertReturningIdentity(const std::string& insertSql, const TDbParams& params) {
    TraceLog(SqlWithValues(insertSql, params));
    try {
        // One statement of its own: the identity belongs to this insert alone.
        std::string head =
            insertSql.substr(std::min(insertSql.size(), insertSql.find_first_not_of(" \t\r\n")), 7);
        std::transform(head.begin(), head.end(), head.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        if (head != "INSERT " || insertSql.find(';') != std::string::npos)
            throw EDbError("not one INSERT statement: " + insertSql.substr(0, 60));
        return Require(backend_, name_).InsertReturningIdentity(insertSql, params);
    } catch (const EDbError& e) {
        TraceLog(name_ + " SQL 오류: " + e.what());
        throw;
    }
}

} // namespace corvane
