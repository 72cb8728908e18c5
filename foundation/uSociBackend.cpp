// The SQL Server (SOCI odbc + FreeTDS) and Firebird (SOCI firebird) drivers behind TDbConnection.

#include "uCodePage.h"
#include "uDbBackend.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <soci/firebird/soci-firebird.h>
#include <soci/odbc/soci-odbc.h>
#include <soci/soci.h>

namespace corvane {
namespace {

std::string FormatDouble(double v) {
    // Shortest text that reads back as the same double: a decimal of up to 15 significant digits
    // comes back as written.
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    if (r.ec != std::errc())
        return std::to_string(v);
    return std::string(buf, r.ptr);
}

std::string FormatTm(const std::tm& t) {
    char buf[96];
    if (t.tm_hour == 0 && t.tm_min == 0 && t.tm_sec == 0)
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
    else
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1,
                      t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    return buf;
}

// True when the statement starts with SELECT or WITH (after blanks, comments and parentheses):
// only those are described for result columns.
bool ReturnsRows(std::string_view sql) {
    std::size_t i = 0;
    while (i < sql.size()) {
        char c = sql[i];
        if (std::isspace(static_cast<unsigned char>(c)) || c == '(') {
            ++i;
        } else if (sql.compare(i, 2, "--") == 0) {
            while (i < sql.size() && sql[i] != '\n')
                ++i;
        } else if (sql.compare(i, 2, "/*") == 0) {
            auto end = sql.find("*/", i + 2);
            i = end == std::string_view::npos ? sql.size() : end + 2;
        } else {
            break;
        }
    }
    std::string word;
    while (i < sql.size() && std::isalpha(static_cast<unsigned char>(sql[i])))
        word += static_cast<char>(std::toupper(static_cast<unsigned char>(sql[i++])));
    return word == "SELECT" || word == "WITH";
}

class TSociBackend : public TDbBackend {
public:
    TSociBackend(TDbEngine engine, std::unique_ptr<soci::session> session)
        : engine_(engine), session_(std::move(session)) {}

    ~TSociBackend() override {
        try {
            if (inTransaction_)
                session_->rollback();
        } catch (...) {
        }
        try {
            session_->close();
        } catch (...) {
        }
    }

    TDbEngine Engine() const override { return engine_; }

    bool Connected() override { return session_->is_connected(); }

    // Texts cross to Firebird as CP949 bytes (charset NONE); SQL Server speaks UTF-8 through FreeTDS.
    std::string ToWire(const std::string& utf8) const {
        return engine_ == TDbEngine::Firebird ? Utf8ToAnsi(utf8) : utf8;
    }
    // Every text a Firebird database with charset NONE hands back is CP949, also when its bytes
    // happen to form valid UTF-8 ("창" is C3 A2): it is always converted.
    std::string FromWire(const std::string& bytes) const {
        return engine_ == TDbEngine::Firebird ? AnsiToUtf8(bytes) : bytes;
    }

    // Driver messages are ASCII apart from the data values they quote (CP949) and file names the
    // client library may give as they were passed (UTF-8); the form that is valid UTF-8 is kept.
    [[noreturn]] void Rethrow(const std::exception& e) const {
        const std::string what = e.what();
        throw EDbError(engine_ == TDbEngine::Firebird && !IsValidUtf8(what) ? AnsiToUtf8(what) : what);
    }

    TDbRows Execute(const std::string& sql, const TDbParams& params) override {
        return Run(sql, params, false);
    }

    // singleText: the statement is a batch whose one result is a single text column (the output
    // parameter of a procedure call); it is read into a plain string, without describing the batch.
    TDbRows Run(const std::string& sql, const TDbParams& params, bool singleText) {
        TDbRows result;
        try {
            RunStatement(sql, params, result, singleText);
        } catch (const EDbError&) {
            AfterStatement(false);
            throw;
        } catch (const std::exception& e) {
            AfterStatement(false);
            Rethrow(e);
        }
        AfterStatement(true);
        return result;
    }

    void RunStatement(const std::string& sql, const TDbParams& params, TDbRows& result, bool singleText) {
        // Every placeholder becomes a positional one, in order, so that a name used twice is
        // bound twice and nothing depends on SOCI's own name matching.
        auto refs = FindSqlParams(sql);
        std::string text;
        std::size_t last = 0;
        std::deque<std::string> texts;
        std::deque<long long> integers;
        std::deque<soci::indicator> indicators;
        soci::row row;
        soci::statement st(*session_);
        std::string single;
        soci::indicator singleIndicator = soci::i_null;
        bool rows = !singleText && ReturnsRows(sql);
        if (rows)
            st.exchange(soci::into(row));
        if (singleText)
            st.exchange(soci::into(single, singleIndicator));
        int n = 0;
        for (const auto& ref : refs) {
            text += sql.substr(last, ref.Offset - last);
            text += ":p" + std::to_string(++n);
            last = ref.Offset + ref.Length;
            const TDbValue& v = ParamValue(params, ref.Name);
            // SOCI's Firebird driver converts text to any column type but numbers only to
            // number columns, so Firebird gets every value as text.
            TDbValue::Kind kind = v.kind();
            if (kind == TDbValue::Kind::Integer && engine_ == TDbEngine::Firebird)
                kind = TDbValue::Kind::Text;
            switch (kind) {
            case TDbValue::Kind::Integer:
                integers.push_back(v.Integer());
                indicators.push_back(soci::i_ok);
                st.exchange(soci::use(integers.back(), indicators.back()));
                break;
            case TDbValue::Kind::Null:
                texts.emplace_back();
                indicators.push_back(soci::i_null);
                st.exchange(soci::use(texts.back(), indicators.back()));
                break;
            default:
                texts.push_back(ToWire(v.AsText()));
                indicators.push_back(soci::i_ok);
                st.exchange(soci::use(texts.back(), indicators.back()));
                break;
            }
        }
        text += sql.substr(last);
        st.alloc();
        st.prepare(ToWire(text));
        st.define_and_bind();
        bool got = st.execute(true);
        if (singleText) {
            result.Columns.push_back("RTN_MSG");
            if (got)
                result.Rows.push_back({singleIndicator == soci::i_null
                                           ? std::nullopt
                                           : std::optional<std::string>(FromWire(single))});
            return;
        }
        if (!rows) {
            result.RowsAffected = st.get_affected_rows();
            return;
        }
        for (std::size_t i = 0; i < row.size(); ++i)
            result.Columns.push_back(FromWire(row.get_properties(i).get_name()));
        while (got) {
            std::vector<std::optional<std::string>> values;
            values.reserve(row.size());
            for (std::size_t i = 0; i < row.size(); ++i)
                values.push_back(Cell(row, i));
            result.Rows.push_back(std::move(values));
            got = st.fetch();
        }
    }

    std::optional<std::string> Cell(const soci::row& row, std::size_t i) const {
        if (row.get_indicator(i) == soci::i_null)
            return std::nullopt;
        switch (row.get_properties(i).get_data_type()) {
        case soci::dt_string:
        case soci::dt_xml:
            return FromWire(row.get<std::string>(i));
        case soci::dt_double:
            return FormatDouble(row.get<double>(i));
        case soci::dt_integer:
            return std::to_string(row.get<int>(i));
        case soci::dt_long_long:
            return std::to_string(row.get<long long>(i));
        case soci::dt_unsigned_long_long:
            return std::to_string(row.get<unsigned long long>(i));
        case soci::dt_date:
            return FormatTm(row.get<std::tm>(i));
        case soci::dt_blob:
            break;
        }
        throw EDbError("column " + row.get_properties(i).get_name() + ": binary data cannot be read as text");
    }

    // Without an explicit transaction every statement commits on its own. SOCI's Firebird driver
    // starts a transaction for any statement and keeps it open, so it is ended here; ODBC is in
    // autocommit mode already.
    void AfterStatement(bool ok) {
        if (inTransaction_ || engine_ != TDbEngine::Firebird)
            return;
        try {
            if (ok)
                session_->commit();
            else
                session_->rollback();
        } catch (const std::exception& e) {
            if (ok)
                Rethrow(e);
        }
    }

    void Begin() override {
        if (inTransaction_)
            throw EDbError("a transaction is already active");
        try {
            if (engine_ == TDbEngine::Firebird)
                session_->commit(); // an implicit read transaction may be open
            session_->begin();
        } catch (const std::exception& e) {
            Rethrow(e);
        }
        inTransaction_ = true;
    }

    // A commit that fails leaves the transaction open on the server (and the ODBC session in
    // manual-commit mode): it stays ours, so the caller's rollback ends it and turns autocommit
    // back on. Otherwise later statements would run inside it and never be committed.
    void Commit() override {
        if (!inTransaction_)
            throw EDbError("no transaction is active");
        try {
            session_->commit();
        } catch (const std::exception& e) {
            Rethrow(e);
        }
        inTransaction_ = false;
    }

    void Rollback() override {
        if (!inTransaction_)
            throw EDbError("no transaction is active");
        inTransaction_ = false;
        try {
            session_->rollback();
        } catch (const std::exception& e) {
            Rethrow(e);
        }
    }

    bool InTransaction() const override { return inTransaction_; }

    // Firebird never ends a transaction by itself while the attachment lives (a conflict fails
    // the statement only), and the driver starts no new one under an open handle. SQL Server
    // rolls a deadlock victim's transaction back and goes on without it; the query starts no
    // implicit transaction since it reads no table.
    bool TransactionAlive() override {
        if (!inTransaction_)
            return false;
        if (engine_ == TDbEngine::Firebird)
            return session_->is_connected();
        TDbRows rows = Run("SELECT @@TRANCOUNT AS TRAN_COUNT, XACT_STATE() AS XACT_STATE", {}, false);
        if (rows.Rows.size() != 1 || rows.Rows[0].size() != 2 || !rows.Rows[0][0] || !rows.Rows[0][1])
            return false;
        return std::stoll(*rows.Rows[0][0]) > 0 && std::stoll(*rows.Rows[0][1]) == 1;
    }

    std::string CallProcedure(TDbConnection&, const std::string& name, const std::vector<TDbValue>& inputs,
                              const std::string& outputType, int outputPosition) override {
        if (engine_ != TDbEngine::SqlServer)
            throw EDbError("stored procedures are not called on a Firebird database");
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
        TDbRows rows = Run(batch, params, true);
        if (rows.Rows.empty() || rows.Rows.front().empty())
            return {};
        return rows.Rows.front().front().value_or("");
    }

    long long LastIdentity() override {
        const char* sql =
            engine_ == TDbEngine::SqlServer ? "SELECT CAST(@@IDENTITY AS bigint) AS ID" : nullptr;
        if (!sql)
            throw EDbError("no identity values on a Firebird database");
        TDbRows rows = Execute(sql, {});
        if (rows.Rows.empty() || !rows.Rows.front().front())
            return 0;
        return std::stoll(*rows.Rows.front().front());
    }

private:
    TDbEngine engine_;
    std::unique_ptr<soci::session> session_;
    bool inTransaction_ = false;
};

} // namespace

std::unique_ptr<TDbBackend> OpenSqlServerBackend(const std::string& odbcConnectionString) {
    try {
        auto session = std::make_unique<soci::session>(soci::odbc, odbcConnectionString);
        return std::make_unique<TSociBackend>(TDbEngine::SqlServer, std::move(session));
    } catch (const std::exception& e) {
        throw EDbError(e.what());
    }
}

std::unique_ptr<TDbBackend> OpenFirebirdBackend(const std::string& databaseName, const std::string& user,
                                                const std::string& password, int /*connectTimeoutSeconds*/) {
    // SOCI's Firebird connection text takes values in double quotes without any escape. A password
    // holding a double quote travels through ISC_PASSWORD instead, which the client library reads
    // when the connection text has none.
    auto quoted = [](const std::string& what, const std::string& v) {
        if (v.find('"') != std::string::npos)
            throw EDbError("Firebird " + what + " must not contain '\"'");
        return "\"" + v + "\"";
    };
    const bool passwordByEnvironment = password.find('"') != std::string::npos;
    std::string connect =
        "service=" + quoted("database name", Utf8ToAnsi(databaseName)) +
        " user=" + quoted("user name", user) +
        (passwordByEnvironment ? std::string() : " password=" + quoted("password", password)) +
        // NUMERIC and DECIMAL columns come back as exact decimal text instead of double.
        " charset=NONE decimals_as_strings=1";
    std::optional<std::string> previous;
    if (passwordByEnvironment) {
        if (const char* p = std::getenv("ISC_PASSWORD"))
            previous = p;
        ::setenv("ISC_PASSWORD", password.c_str(), 1);
    }
    auto restore = [&] {
        if (!passwordByEnvironment)
            return;
        if (previous)
            ::setenv("ISC_PASSWORD", previous->c_str(), 1);
        else
            ::unsetenv("ISC_PASSWORD");
    };
    try {
        auto session = std::make_unique<soci::session>(soci::firebird, connect);
        restore();
        return std::make_unique<TSociBackend>(TDbEngine::Firebird, std::move(session));
    } catch (const std::exception& e) {
        restore();
        std::string what = e.what();
        throw EDbError(IsValidUtf8(what) ? what : AnsiToUtf8(what));
    }
}

} // namespace corvane
