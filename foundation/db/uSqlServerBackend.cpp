// The SQL Server driver behind TDbConnection: SOCI odbc over FreeTDS. Texts cross as UTF-8 (the
// client charset), ODBC runs in autocommit mode outside a transaction, and the ERP's stored
// procedures are called in one batch that returns the output parameter.

#include "uSociStatement.h"

#include <algorithm>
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

// A braced value of a connection string of BuildFreeTdsOdbcString (';KEY={value}', '}' doubled):
// where the element begins and ends, and the value; nullopt when the string has no such key.
struct TOdbcElement {
    std::size_t Begin = 0, End = 0;
    std::string Value;
};
std::optional<TOdbcElement> BracedElement(const std::string& odbc, const std::string& key) {
    const std::string opening = ";" + key + "={";
    const auto at = odbc.find(opening);
    if (at == std::string::npos)
        return std::nullopt;
    TOdbcElement element;
    element.Begin = at + 1;
    std::size_t i = at + opening.size();
    for (; i < odbc.size(); ++i) {
        if (odbc[i] == '}') {
            if (i + 1 < odbc.size() && odbc[i + 1] == '}') {
                element.Value += '}';
                ++i;
                continue;
            }
            break;
        }
        element.Value += odbc[i];
    }
    element.End = std::min(i + 1, odbc.size());
    return element;
}

// FreeTDS before 1.5 (Debian 12 has 1.3) takes no CA file from a connection string, and with Server=
// it reads no freetds.conf either; only a server section of a freetds.conf, named by Servername=,
// gives a connection its "ca file" and "check certificate hostname". So for the connect of a
// string that names a CA file (ServerCertificate, the 1.5 keyword), this writes a freetds.conf of
// its own with such a section (the host of Server=, the CA file, the host name check) in a new
// folder under TMPDIR or /tmp (mode 0700), points FREETDSCONF at it and names the section instead of
// the server. When the connect is done the variable is set back and the folder removed. Connects
// with a CA file run one at a time, since the variable is the process's; the others read no file.
class TFreeTdsVerification {
public:
    explicit TFreeTdsVerification(std::string& odbc) {
        const auto ca = BracedElement(odbc, "ServerCertificate");
        const auto server = BracedElement(odbc, "Server");
        if (!ca || !server || ca->Value.empty())
            return;
        for (const std::string* text : {&ca->Value, &server->Value})
            for (char c : *text)
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                    throw EDbError(
                        "CA 파일이나 서버 주소에 쓸 수 없는 문자가 있습니다 (SqlServer.ini CA_FILE)");
        lock_ = std::unique_lock<std::mutex>(Mutex());
        const char* tmp = std::getenv("TMPDIR");
        std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/corvane-freetds-XXXXXX";
        if (!::mkdtemp(folder.data()))
            throw EDbError("cannot create a folder for the FreeTDS settings under " + folder);
        folder_ = folder;
        const std::string file = folder_ + "/freetds.conf";
        // A server "host\INSTANCE" names a named instance, as with Server=.
        const auto backslash = server->Value.find('\\');
        std::ofstream out(file, std::ios::trunc);
        out << "[" << kSection << "]\n\thost = " << server->Value.substr(0, backslash) << "\n";
        if (backslash != std::string::npos)
            out << "\tinstance = " << server->Value.substr(backslash + 1) << "\n";
        out << "\tca file = " << ca->Value << "\n\tcheck certificate hostname = yes\n";
        if (!out.flush())
            throw EDbError("cannot write " + file);
        if (const char* before = std::getenv("FREETDSCONF"))
            original_ = before;
        ::setenv("FREETDSCONF", file.c_str(), 1);
        active_ = true;
        odbc.replace(server->Begin, server->End - server->Begin,
                     std::string("Servername={") + kSection + "}");
    }
    ~TFreeTdsVerification() {
        if (active_) {
            if (original_)
                ::setenv("FREETDSCONF", original_->c_str(), 1);
            else
                ::unsetenv("FREETDSCONF");
        }
        if (!folder_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(folder_, ignored);
        }
    }
    TFreeTdsVerification(const TFreeTdsVerification&) = delete;
    TFreeTdsVerification& operator=(const TFreeTdsVerification&) = delete;

private:
    static constexpr const char* kSection = "corvane-verified-erp";
    static std::mutex& Mutex() {
        static std::mutex mutex;
        return mutex;
    }
    std::unique_lock<std::mutex> lock_;
    std::string folder_;
    std::optional<std::string> original_;
    bool active_ = false;
};

// The driver's text of a decimal ("-0.5000", "12.0000") as the program writes numbers: no
// trailing zeros after the point, no point without a fraction, a zero before it ("-0.5", "12").
std::string PlainDecimalText(std::string text) {
    const bool negative = !text.empty() && text[0] == '-';
    if (negative || (!text.empty() && text[0] == '+'))
        text.erase(0, 1);
    if (const auto point = text.find('.'); point != std::string::npos) {
        text.erase(text.find_last_not_of('0') + 1);
        if (text.back() == '.')
            text.pop_back();
    }
    text.erase(0, std::min(text.find_first_not_of('0'), text.size()));
    if (text.empty() || text[0] == '.')
        text.insert(0, "0");
    return negative && text != "0" ? "-" + text : text;
}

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

    // The batch hides the routine's own row counts (SET NOCOUNT ON), so that the output parameter's
    // row is its first result, and turns them back on at its end: a SET in a batch that the driver
    // sends as it stands lasts for the session, and every later statement would then report no
    // count of changed rows.
    std::string CallProcedure(TDbConnection&, const std::string& name, const std::vector<TDbValue>& inputs,
                              const std::string& outputType, int outputPosition,
                              const std::vector<std::string>& argumentNames) override {
        if (!IsPlainIdentifier(name))
            throw EDbError("invalid procedure name: " + name);
        for (char c : outputType)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '(' && c != ')' && c != ',' && c != ' ')
                throw EDbError("invalid output type: " + outputType);
        const bool named = !argumentNames.empty();
        if (named && argumentNames.size() != inputs.size() + 1)
            throw EDbError(name + ": " + std::to_string(argumentNames.size()) + " argument names for " +
                           std::to_string(inputs.size() + 1) + " arguments");
        // An empty name passes its argument by position; T-SQL takes those before any named one.
        bool seenName = false;
        for (const auto& n : argumentNames) {
            if (n.empty()) {
                if (seenName)
                    throw EDbError(name + ": an argument by position after one by name");
                continue;
            }
            seenName = true;
            if (n.size() < 2 || n[0] != '@' || !IsPlainIdentifier(n.substr(1)) ||
                n.find('.') != std::string::npos)
                throw EDbError("invalid parameter name: " + n);
        }
        TDbParams params;
        std::vector<std::string> args;
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            std::string p = "in" + std::to_string(i + 1);
            params.emplace_back(p, inputs[i]);
            args.push_back((named && !argumentNames[i].empty() ? argumentNames[i] + " = :" : ":") + p);
        }
        std::size_t pos =
            named || outputPosition < 0 || static_cast<std::size_t>(outputPosition) > args.size()
                ? args.size()
                : static_cast<std::size_t>(outputPosition);
        args.insert(args.begin() + static_cast<std::ptrdiff_t>(pos),
                    (named && !argumentNames.back().empty() ? argumentNames.back() + " = " : std::string()) +
                        "@rtnmsg OUTPUT");
        std::string list;
        for (const auto& a : args)
            list += (list.empty() ? " " : ", ") + a;
        std::string batch = "SET NOCOUNT ON; DECLARE @rtnmsg " + outputType + "; EXEC " + name + list +
                            "; SELECT CAST(@rtnmsg AS nvarchar(4000)) AS RTN_MSG; SET NOCOUNT OFF";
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
    // @@ROWCOUNT, read first, is the insert's: the answer is null unless it added one row. The
    // insert's count is hidden so that the identity is the batch's first result, and shown again
    // at its end (see CallProcedure).
    long long InsertReturningIdentity(const std::string& insertSql, const TDbParams& params) override {
        TDbRows rows =
            Run("SET NOCOUNT ON; " + insertSql +
                    "; SELECT CAST(CASE WHEN @@ROWCOUNT = 1 THEN CAST(SCOPE_IDENTITY() AS bigint) END "
                    "AS nvarchar(40)) AS ID; SET NOCOUNT OFF",
                params, true);
        if (rows.Rows.empty() || rows.Rows.front().empty() || !rows.Rows.front().front() ||
            rows.Rows.front().front()->empty())
            throw EDbError("the insert did not add one row, so it has no identity value");
        return std::stoll(*rows.Rows.front().front());
    }

    // decimal, numeric and money: SOCI's row would read them as double, which keeps 15 to 17
    // significant digits; an amount of numeric(19,4) has up to 19.
    std::vector<bool> ExactDecimalColumns(soci::statement& st, const soci::row& row) override {
        std::vector<bool> exact(row.size(), false);
        SQLHSTMT handle = OdbcStatement(st);
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (row.get_properties(i).get_data_type() != soci::dt_double)
                continue;
            SQLSMALLINT type = 0, digits = 0, nullable = 0, nameLength = 0;
            SQLULEN size = 0;
            if (SQL_SUCCEEDED(SQLDescribeCol(handle, static_cast<SQLUSMALLINT>(i + 1), nullptr, 0,
                                             &nameLength, &type, &size, &digits, &nullable)))
                exact[i] = type == SQL_DECIMAL || type == SQL_NUMERIC;
        }
        return exact;
    }

    // The driver converts the decimal to text itself, every digit kept (38 digits, sign and point
    // at most).
    std::optional<std::string> ExactDecimal(soci::statement& st, std::size_t column) override {
        char text[64] = {};
        SQLLEN length = 0;
        const SQLRETURN rc = SQLGetData(OdbcStatement(st), static_cast<SQLUSMALLINT>(column + 1), SQL_C_CHAR,
                                        text, sizeof text, &length);
        if (!SQL_SUCCEEDED(rc))
            throw EDbError("column " + std::to_string(column + 1) + ": the decimal cannot be read as text");
        if (length == SQL_NULL_DATA)
            return std::nullopt;
        return PlainDecimalText(text);
    }

    // FreeTDS gives a char or varchar column the width the server declares in its own bytes, and
    // SOCI sizes its buffer by it; the UTF-8 the driver converts to is longer (a Hangul syllable
    // takes two bytes of CP949 and three of UTF-8, an nvarchar character up to four), so a full
    // value arrives cut, even in the middle of a character. The driver keeps its place in the value,
    // as between the pieces of SQLGetData: the rest is read from there.
    std::vector<std::size_t> TextLimits(soci::statement& st, std::size_t columns) override {
        std::vector<std::size_t> limits(columns, 0);
        SQLHSTMT handle = OdbcStatement(st);
        for (std::size_t i = 0; i < columns; ++i) {
            SQLSMALLINT type = 0, digits = 0, nullable = 0, nameLength = 0;
            SQLULEN size = 0;
            if (!SQL_SUCCEEDED(SQLDescribeCol(handle, static_cast<SQLUSMALLINT>(i + 1), nullptr, 0,
                                              &nameLength, &type, &size, &digits, &nullable)))
                continue;
            // Only texts: the driver hands other types over whole, and would hand them over again.
            // SOCI's buffer for a column of no width or of 8000 and more is large enough as it is.
            const bool text =
                type == SQL_CHAR || type == SQL_VARCHAR || type == SQL_WCHAR || type == SQL_WVARCHAR;
            if (text && size > 0 && size < 8000)
                limits[i] = static_cast<std::size_t>(size);
        }
        return limits;
    }

    std::string RestOfText(soci::statement& st, std::size_t column) override {
        std::string rest;
        char piece[4096];
        for (;;) {
            SQLLEN length = 0;
            const SQLRETURN rc = SQLGetData(OdbcStatement(st), static_cast<SQLUSMALLINT>(column + 1),
                                            SQL_C_CHAR, piece, sizeof piece, &length);
            if (rc == SQL_NO_DATA || (SQL_SUCCEEDED(rc) && length == SQL_NULL_DATA))
                break;
            if (!SQL_SUCCEEDED(rc))
                throw EDbError("column " + std::to_string(column + 1) +
                               ": the rest of the text cannot be read");
            const bool more = rc == SQL_SUCCESS_WITH_INFO &&
                              (length == SQL_NO_TOTAL || length >= static_cast<SQLLEN>(sizeof piece));
            rest.append(piece, more ? sizeof piece - 1 : static_cast<std::size_t>(length));
            if (!more)
                break;
        }
        return rest;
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
    std::string odbc = odbcConnectionString;
    const TFreeTdsVerification verification(odbc);
    try {
        auto session = std::make_unique<soci::session>(soci::odbc, odbc);
        return std::make_unique<TSqlServerBackend>(std::move(session), statementTimeoutSeconds);
    } catch (const std::exception& e) {
        // FreeTDS gives one message for a server that cannot encrypt and for a certificate it does
        // not accept, "Unable to connect to data source" (08001), where a closed port or a refused
        // login has messages of their own: say what the connection insisted on.
        std::string message = e.what();
        if (odbc.find(";Encryption=require") != std::string::npos &&
            message.find("Unable to connect to data source") != std::string::npos)
            message +=
                " (SQL Server 연결은 암호화합니다: 서버가 암호화하지 않거나, SqlServer.ini CA_FILE이 있을 때 "
                "서버 인증서나 호스트 이름을 확인할 수 없으면 로그인을 보내지 않습니다. 암호화할 수 없는 "
                "옛 서버만 SqlServer.ini ENCRYPTION=off로 평문 연결합니다)";
        throw EDbError(message);
    }
}

} // namespace corvane
