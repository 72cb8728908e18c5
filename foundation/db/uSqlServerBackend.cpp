// The SQL Server driver behind TDbConnection: SOCI odbc over FreeTDS. Texts cross as UTF-8 (the
// client charset), ODBC runs in autocommit mode outside a transaction, and the ERP's stored
// procedures are called in one batch that returns the output parameter.

#include "uSociStatement.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <soci/odbc/soci-odbc.h>
#include <unistd.h>

namespace corvane {
namespace {

// The value of ServerCertificate in a connection string of BuildFreeTdsOdbcString (in braces, '}'
// doubled); empty when it names none.
std::string ServerCertificateOf(const std::string& odbc) {
    const std::string key = ";ServerCertificate={";
    const auto at = odbc.find(key);
    if (at == std::string::npos)
        return {};
    std::string value;
    for (std::size_t i = at + key.size(); i < odbc.size(); ++i) {
        if (odbc[i] == '}') {
            if (i + 1 < odbc.size() && odbc[i + 1] == '}') {
                value += '}';
                ++i;
                continue;
            }
            break;
        }
        value += odbc[i];
    }
    return value;
}

// FreeTDS before 1.5 (Debian 12 has 1.3) takes no CA file from the connection string: only a
// freetds.conf ("ca file", with "check certificate hostname") gives one, and the driver looks
// first for the file that FREETDSCONF names. A connection whose string names a CA file therefore
// makes that variable name a freetds.conf of this process's own (mode 0600 in a folder of its own
// under TMPDIR or /tmp) that says just that; a connection without one sets the variable back as it
// was. The files go when the process ends. The driver reads the variable while it connects, so
// SQL Server connections open one at a time: the lock returned is held until the connect is done.
class TFreeTdsTrust {
public:
    [[nodiscard]] std::unique_lock<std::mutex> Use(const std::string& caFile) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (caFile == current_)
            return lock;
        if (caFile.empty()) {
            if (original_)
                ::setenv("FREETDSCONF", original_->c_str(), 1);
            else
                ::unsetenv("FREETDSCONF");
            current_.clear();
            return lock;
        }
        for (char c : caFile)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                throw EDbError("CA 파일 이름에 쓸 수 없는 문자가 있습니다 (SqlServer.ini CA_FILE)");
        if (folder_.empty()) {
            const char* tmp = std::getenv("TMPDIR");
            std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/corvane-freetds-XXXXXX";
            if (!::mkdtemp(pattern.data()))
                throw EDbError("cannot create a folder for the FreeTDS settings under " + pattern);
            folder_ = pattern;
            const char* before = std::getenv("FREETDSCONF");
            if (before)
                original_ = before;
        }
        const std::string file = folder_ + "/freetds.conf";
        const std::string temporary = file + ".new";
        {
            std::ofstream out(temporary, std::ios::trunc);
            out << "[global]\n\tca file = " << caFile << "\n\tcheck certificate hostname = yes\n";
            if (!out.flush())
                throw EDbError("cannot write " + temporary);
        }
        std::filesystem::permissions(temporary, std::filesystem::perms::owner_read |
                                                    std::filesystem::perms::owner_write);
        std::filesystem::rename(temporary, file);
        ::setenv("FREETDSCONF", file.c_str(), 1);
        current_ = caFile;
        return lock;
    }
    ~TFreeTdsTrust() {
        if (!folder_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(folder_, ignored);
        }
    }

private:
    std::mutex mutex_;
    std::string folder_, current_;
    std::optional<std::string> original_;
};

class TSqlServerBackend final : public TSociBackend {
public:
    TSqlServerBackend(std::unique_ptr<soci::session> session, int statementTimeout)
        : TSociBackend(std::move(session)), statementTimeout_(statementTimeout) {}

    TDbEngine Engine() const override { return TDbEngine::SqlServer; }

    // SQL Server rolls a deadlock victim's transaction back and goes on without it; the query
    // starts no implicit transaction since it reads no table.
    bool TransactionAlive() override {
        if (!InTransaction())
            return false;
        TDbRows rows = Run("SELECT @@TRANCOUNT AS TRAN_COUNT, XACT_STATE() AS XACT_STATE", {}, false);
        if (rows.Rows.size() != 1 || rows.Rows[0].size() != 2 || !rows.Rows[0][0] || !rows.Rows[0][1])
            return false;
        return std::stoll(*rows.Rows[0][0]) > 0 && std::stoll(*rows.Rows[0][1]) == 1;
    }

    std::string CallProcedure(TDbConnection&, const std::string& name, const std::vector<TDbValue>& inputs,
                              const std::string& outputType, int outputPosition) override {
        if (!IsPlainIdentifier(name))
            throw EDbError("invalid procedure name: " + name);
        for (char c : outputType)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '(' && c != ')' && c != ',' && c != ' ')
                throw EDbError("invalid output type: " + outputType);
        TDbParams params;
        std::vector<std::string> args;
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            std::string p = "in" + std::to_string(i + 1);
            params.emplace_back(p, inputs[i]);
            args.push_back(":" + p);
        }
        std::size_t pos = outputPosition < 0 || static_cast<std::size_t>(outputPosition) > args.size()
                              ? args.size()
                              : static_cast<std::size_t>(outputPosition);
        args.insert(args.begin() + static_cast<std::ptrdiff_t>(pos), "@rtnmsg OUTPUT");
        std::string list;
        for (const auto& a : args)
            list += (list.empty() ? " " : ", ") + a;
        std::string batch = "SET NOCOUNT ON; DECLARE @rtnmsg " + outputType + "; EXEC " + name + list +
                            "; SELECT CAST(@rtnmsg AS nvarchar(4000)) AS RTN_MSG";
        return ProcedureOutputOf(Run(batch, params, true), name);
    }

    std::string SavepointSql(const std::string& name) const override { return "SAVE TRANSACTION " + name; }
    std::string RollbackToSavepointSql(const std::string& name) const override {
        return "ROLLBACK TRANSACTION " + name;
    }
    // SQL Server keeps savepoints until the transaction ends.
    std::string ReleaseSavepointSql(const std::string&) const override { return {}; }

    // The connection's own query time-out (Timeout in the connection string) is the login time-out;
    // a statement attribute overrides it for that statement.
    void StatementAllocated(soci::statement& st) override {
        if (statementTimeout_ <= 0)
            return;
        SQLHSTMT handle = OdbcStatement(st);
        SQLRETURN rc =
            SQLSetStmtAttr(handle, SQL_ATTR_QUERY_TIMEOUT,
                           reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(statementTimeout_)), 0);
        if (!SQL_SUCCEEDED(rc))
            throw EDbError("cannot set the statement time-out");
    }

    // SCOPE_IDENTITY() in the insert's own batch: @@IDENTITY would answer a trigger's insert into
    // another table, and a separate statement could run after another insert of the session.
    // @@ROWCOUNT, read first, is the insert's: the answer is null unless it added one row.
    long long InsertReturningIdentity(const std::string& insertSql, const TDbParams& params) override {
        TDbRows rows =
            Run("SET NOCOUNT ON; " + insertSql +
                    "; SELECT CAST(CASE WHEN @@ROWCOUNT = 1 THEN CAST(SCOPE_IDENTITY() AS bigint) END "
                    "AS nvarchar(40)) AS ID",
                params, true);
        if (rows.Rows.empty() || rows.Rows.front().empty() || !rows.Rows.front().front() ||
            rows.Rows.front().front()->empty())
            throw EDbError("the insert did not add one row, so it has no identity value");
        return std::stoll(*rows.Rows.front().front());
    }

private:
    // The sanitizer's type check of this downcast would need SOCI's type information, which the
    // library does not export.
    __attribute__((no_sanitize("vptr"))) static SQLHSTMT OdbcStatement(soci::statement& st) {
        return static_cast<soci::odbc_statement_backend*>(st.get_backend())->hstmt_;
    }

    int statementTimeout_;
};

} // namespace

std::unique_ptr<TDbBackend> OpenSqlServerBackend(const std::string& odbcConnectionString,
                                                 int statementTimeoutSeconds) {
    static TFreeTdsTrust trust;
    const auto connecting = trust.Use(ServerCertificateOf(odbcConnectionString));
    try {
        auto session = std::make_unique<soci::session>(soci::odbc, odbcConnectionString);
        return std::make_unique<TSqlServerBackend>(std::move(session), statementTimeoutSeconds);
    } catch (const std::exception& e) {
        throw EDbError(e.what());
    }
}

} // namespace corvane
