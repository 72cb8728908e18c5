// The Firebird driver behind TDbConnection: SOCI firebird with charset NONE, so every text crosses
// as CP949 bytes. The ERP line on Firebird has no routines or identity values here.

#include "uCodePage.h"
#include "uSociStatement.h"

#include <cstdlib>
#include <soci/firebird/soci-firebird.h>

namespace corvane {
namespace {

class TFirebirdBackend final : public TSociBackend {
public:
    using TSociBackend::TSociBackend;

    TDbEngine Engine() const override { return TDbEngine::Firebird; }

    // Firebird never ends a transaction by itself while the attachment lives (a conflict fails the
    // statement only), and the driver starts no new one under an open handle.
    bool TransactionAlive() override { return InTransaction() && Session().is_connected(); }

    std::string CallProcedure(TDbConnection&, const std::string&, const std::vector<TDbValue>&,
                              const std::string&, int) override {
        throw EDbError("stored procedures are not called on a Firebird database");
    }

    long long InsertReturningIdentity(const std::string&, const TDbParams&) override {
        throw EDbError("no identity values on a Firebird database");
    }

protected:
    std::string ToWire(const std::string& utf8) const override { return Utf8ToAnsi(utf8); }
    // Every text a database with charset NONE hands back is CP949, also when its bytes happen to
    // form valid UTF-8 ("창" is C3 A2): it is always converted.
    std::string FromWire(const std::string& bytes) const override { return AnsiToUtf8(bytes); }

    // Driver messages are ASCII apart from the data values they quote (CP949) and file names the
    // client library may give as they were passed (UTF-8); the form that is valid UTF-8 is kept.
    std::string DriverMessage(const std::string& what) const override {
        return IsValidUtf8(what) ? what : AnsiToUtf8(what);
    }

    // SOCI's Firebird driver converts text to any column type but numbers only to number columns.
    bool IntegersAsText() const override { return true; }

    // Without an explicit transaction every statement commits on its own. SOCI's Firebird driver
    // starts a transaction for any statement and keeps it open, so it is ended here.
    void AfterStatement(bool ok) override {
        try {
            if (ok)
                Session().commit();
            else
                Session().rollback();
        } catch (const std::exception& e) {
            if (ok)
                Rethrow(e);
        }
    }

    // An implicit read transaction may be open.
    void BeforeBegin() override { Session().commit(); }
};

} // namespace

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
        return std::make_unique<TFirebirdBackend>(std::move(session));
    } catch (const std::exception& e) {
        restore();
        std::string what = e.what();
        throw EDbError(IsValidUtf8(what) ? what : AnsiToUtf8(what));
    }
}

} // namespace corvane
