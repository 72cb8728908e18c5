// The Firebird driver behind TDbConnection: SOCI firebird with charset NONE, so every text crosses
// as CP949 bytes. The ERP line on Firebird has no routines or identity values here.
//
// Two things SOCI's driver does not offer are done here with the client library itself: every
// transaction is read committed (record version) and waits at most the lock time-out for a row
// another attachment holds, and the attach gives up after the connect time-out.

#include "uCodePage.h"
#include "uSociStatement.h"

#include <algorithm>
#include <cstdlib>
#include <soci/firebird/soci-firebird.h>
#include <vector>

namespace corvane {
namespace {

// The client library's message for a status vector, lines joined.
std::string StatusText(const ISC_STATUS* status) {
    std::string text;
    char line[512];
    const ISC_STATUS* next = status;
    while (fb_interpret(line, sizeof line, &next) > 0)
        text += (text.empty() ? "" : "\n") + std::string(line);
    return IsValidUtf8(text) ? text : AnsiToUtf8(text);
}

// A whole number in a parameter block: its length, then its bytes, least significant first.
void PutNumber(std::vector<char>& block, char item, int value) {
    block.push_back(item);
    block.push_back(4);
    for (int i = 0; i < 4; ++i)
        block.push_back(static_cast<char>((static_cast<unsigned>(value) >> (8 * i)) & 0xFF));
}

void PutText(std::vector<char>& block, char item, const std::string& value) {
    if (value.size() > 255)
        throw EDbError("Firebird connection value too long");
    block.push_back(item);
    block.push_back(static_cast<char>(value.size()));
    block.insert(block.end(), value.begin(), value.end());
}

// Read committed, record version: a reader sees what others committed and never waits; a writer
// waits for a row another transaction holds at most lockTimeoutSeconds (0: not at all), then fails
// with "lock time-out on wait transaction" instead of hanging the run.
std::vector<char> TransactionParameters(int lockTimeoutSeconds) {
    std::vector<char> tpb{isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed, isc_tpb_rec_version};
    if (lockTimeoutSeconds > 0) {
        tpb.push_back(isc_tpb_wait);
        PutNumber(tpb, isc_tpb_lock_timeout, lockTimeoutSeconds);
    } else {
        tpb.push_back(isc_tpb_nowait);
    }
    return tpb;
}

// A server that accepts the connection but never answers holds an attach for the client's
// ConnectionTimeout (180 s by default). SOCI passes no time-out, so the server is asked first by an
// attachment of our own with the time-out in its parameter block; it answers, or the connect
// fails within the time-out.
void ProbeAttach(const std::string& databaseName, const std::string& user, const std::string& password,
                 int connectTimeoutSeconds) {
    std::vector<char> dpb{isc_dpb_version1};
    PutText(dpb, isc_dpb_user_name, user);
    if (!password.empty())
        PutText(dpb, isc_dpb_password, password);
    PutText(dpb, isc_dpb_lc_ctype, "NONE");
    PutNumber(dpb, isc_dpb_connect_timeout, std::max(1, connectTimeoutSeconds));
    ISC_STATUS_ARRAY status{};
    isc_db_handle db = 0;
    const std::string name = Utf8ToAnsi(databaseName);
    if (isc_attach_database(status, 0, name.c_str(), &db, static_cast<short>(dpb.size()), dpb.data()))
        throw EDbError(StatusText(status));
    isc_detach_database(status, &db);
}

// SOCI's driver keeps its transaction handle private and exports none of its functions. The
// handle's member pointer is taken through an explicit instantiation, which is exempt from access
// checks: the one standard way to name it without copying the driver's layout.
using TTransactionMember = isc_tr_handle soci::firebird_session_backend::*;
TTransactionMember DriverTransactionMember();
template <TTransactionMember Member> struct TDriverTransaction {
    friend TTransactionMember DriverTransactionMember() { return Member; }
};
template struct TDriverTransaction<&soci::firebird_session_backend::trhp_>;

class TFirebirdBackend final : public TSociBackend {
    // The sanitizer's type check of this downcast would need SOCI's type information, which the
    // library does not export.
    __attribute__((no_sanitize("vptr"))) static void
    DriverHandles(soci::session& session, isc_db_handle*& database, isc_tr_handle*& transaction) {
        auto* driver = static_cast<soci::firebird_session_backend*>(session.get_backend());
        database = &driver->dbhp_;
        transaction = &(driver->*DriverTransactionMember());
    }

public:
    TFirebirdBackend(std::unique_ptr<soci::session> session, int lockTimeoutSeconds)
        : TSociBackend(std::move(session)), lockTimeoutSeconds_(lockTimeoutSeconds),
          tpb_(TransactionParameters(lockTimeoutSeconds)) {
        // SOCI begins its transactions with an empty parameter block (snapshot, waiting for ever)
        // whenever its handle is empty; a transaction of ours is put into that handle before SOCI
        // needs one.
        DriverHandles(Session(), database_, transaction_);
        Session().commit();
    }

    TDbEngine Engine() const override { return TDbEngine::Firebird; }

    // Firebird never ends a transaction by itself while the attachment lives (a conflict fails the
    // statement only), and the driver starts no new one under an open handle.
    bool TransactionAlive() override { return InTransaction() && Session().is_connected(); }

    std::string CallProcedure(TDbConnection&, const std::string&, const std::vector<TDbValue>&,
                              const std::string&, int, const std::vector<std::string>&) override {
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
        std::string text = IsValidUtf8(what) ? what : AnsiToUtf8(what);
        // A row another attachment holds: Firebird reports the end of the wait as a deadlock or an
        // update conflict, which reads like a fault of the link; the trace says what happened.
        for (const char* conflict :
             {"lock time-out on wait transaction", "update conflicts with concurrent update", "deadlock"})
            if (text.find(conflict) != std::string::npos)
                return "다른 사용자가 잡고 있는 자료를 잠금 대기시간(" + std::to_string(lockTimeoutSeconds_) +
                       "초) 안에 얻지 못했습니다: " + text;
        return text;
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

    void BeforeStatement() override { OpenTransaction(); }

    // An implicit read transaction may be open.
    void BeforeBegin() override {
        Session().commit();
        OpenTransaction();
    }

private:
    void OpenTransaction() {
        if (*transaction_ != 0)
            return;
        ISC_STATUS_ARRAY status{};
        if (isc_start_transaction(status, transaction_, 1, database_,
                                  static_cast<unsigned short>(tpb_.size()), tpb_.data()))
            throw EDbError(StatusText(status));
    }

    int lockTimeoutSeconds_;
    std::vector<char> tpb_;
    isc_db_handle* database_ = nullptr;
    isc_tr_handle* transaction_ = nullptr;
};

} // namespace

std::unique_ptr<TDbBackend> OpenFirebirdBackend(const std::string& databaseName, const std::string& user,
                                                const std::string& password, int connectTimeoutSeconds,
                                                int lockTimeoutSeconds) {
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
        ProbeAttach(databaseName, user, password, connectTimeoutSeconds);
        auto session = std::make_unique<soci::session>(soci::firebird, connect);
        restore();
        return std::make_unique<TFirebirdBackend>(std::move(session), lockTimeoutSeconds);
    } catch (const std::exception& e) {
        restore();
        std::string what = e.what();
        throw EDbError(IsValidUtf8(what) ? what : AnsiToUtf8(what));
    }
}

} // namespace corvane
