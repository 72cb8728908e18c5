#pragma once

// Shared fixtures of the Marlo2 and batch link tests: fresh Marlo2 workplace databases on the
// Firebird test server, a program folder with the settings files, corvane-sim in-process, and
// helpers to run the module and read what it did.

#include "CorvaneSim.h"
#include "FirebirdTestServer.h"
#include "TestInstallation.h"
#include "TestSupport.h"
#include "uCorvane_Api.h"
#include "uDbConnection.h"
#include "uTbl_DB_Info.h"
#include "uTbl_Site_Info.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace corvane::test {

// The journal years of every test database; 2019 has no journal table.
inline constexpr int kYear = 2026;
inline constexpr int kPrevYear = 2025;
inline constexpr int kYearWithoutJournal = 2019;

// A fresh Marlo2 workplace database: a file copy of a template made once per test process (the
// schema with the journal tables of kYear and kPrevYear, optionally the demo seed). Removed again
// when the object goes.
class TMarlo2Database {
public:
    TMarlo2Database(const FirebirdServer& Server, bool WithSeed = false);
    ~TMarlo2Database();
    TMarlo2Database(const TMarlo2Database&) = delete;
    TMarlo2Database& operator=(const TMarlo2Database&) = delete;

    const std::string& Name() const { return name_; } // "host/port:path", the site's DB_NM is the path
    const std::string& Path() const { return path_; }

    // A connection of its own for staging rows and reading results; every statement commits.
    void Exec(const std::string& Sql, const TDbParams& Params = {});
    TDbRows Rows(const std::string& Sql, const TDbParams& Params = {});
    // First column of the first row ("" for none or null).
    std::string Value(const std::string& Sql, const TDbParams& Params = {});
    long long Count(const std::string& Table, const std::string& Where = "", const TDbParams& Params = {});
    // An isql script (DDL, EXECUTE BLOCK between SET TERM lines); UTF-8, stored as CP949.
    void Script(const std::string& Sql) { server_.RunScript(name_, Sql); }
    void Close() { conn_.Close(); }

private:
    TDbConnection& Conn();
    const FirebirdServer& server_;
    std::string name_;
    std::string path_;
    TDbConnection conn_{"Marlo2TestDb"};
};

// What happens to the run's statement that waits for the held transaction.
enum class TWaiterFault {
    Dropped,  // its attachment is deleted, as a server restart or a network fault would end it
    Conflict, // the holder commits, and the waiting update fails as a deadlock victim
};

// Ends a link run's transaction in the middle of a statement: a session of its own runs HoldSql
// in a transaction (taking a row or a key the run will need), then Run runs. When a statement of
// another attachment whose text contains WaitingText waits for that transaction, a second session
// deletes the waiting attachment through MON$ATTACHMENTS (Dropped), or the holder commits
// (Conflict). The held transaction is rolled back in the end otherwise (also when no statement
// ever waited, so that the run goes on). Returns whether a waiting statement was met.
bool RunAndDropTheWaitingAttachment(const FirebirdServer& Server, const TMarlo2Database& Db,
                                    const std::string& HoldSql, const std::string& WaitingText,
                                    const std::function<void()>& Run,
                                    TWaiterFault Fault = TWaiterFault::Dropped);

// s in single quotes for /bin/sh.
std::string ShellQuoted(const std::string& s);

// A row of TDbRows by column name ("" for null).
std::string Cell(const TDbRows& Rows, std::size_t Row, const std::string& Column);

// A link run's environment: a temporary program folder whose settings point at corvane-sim and at
// the given sites and connections.
class TLinkEnvironment {
public:
    TLinkEnvironment();
    ~TLinkEnvironment();

    sim::CorvaneSim Sim;
    static constexpr const char* SiteKey = "1248100998";
    static constexpr const char* CertKey = "CERT-M2-TEST";

    // Writes MarloSiteInfo.ini / MarloDBinfo.ini / ProjectKind.ini.
    void WriteSites(const std::vector<TSiteSpec>& Sites) { test::WriteSites(Folder(), Sites); }
    void WriteConnections(const std::vector<TConnectionSpec>& Connections) {
        test::WriteConnections(Folder(), Connections);
    }
    void WriteProjectKind(const std::string& Kind) { test::WriteProjectKind(Folder(), Kind); }
    std::string Folder() const { return home_.path(); }

    // The run log lines of the current buffer without their time stamps.
    static std::vector<std::string> RunLogMessages();
    // The requests the service received for an API id, decoded.
    std::vector<TJson> Requests(const std::string& ApiKey) const;

private:
    TempProgramFolder home_;
};

// A Firebird site record for a test database.
TSiteSpec FirebirdSite(const FirebirdServer& Server, const TMarlo2Database& Db,
                       const std::string& BizNm = "본사", const std::string& BizNo = "F0A1B2C3D4",
                       const std::string& WoplCd = "W01");

// The base of the Marlo2 module tests: a Firebird test database with one site in the settings.
class Marlo2Test : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Creates TMarlo2_Link through the library's registry and runs BaseInfoLink with LinkResult
    // set and an empty run log. Returns BaseInfoLink's result; LinkResult tells about the steps.
    bool RunMarlo2(const std::string& From = "", const std::string& To = "");

    // One received record array: REQ_DATA[0][RecordKey] of the only request for ApiKey.
    TJson SentRecords(const std::string& ApiKey, const std::string& RecordKey);

    std::optional<FirebirdServer> server_;
    std::unique_ptr<TLinkEnvironment> env_;
    std::unique_ptr<TMarlo2Database> db_;
    TSiteSpec site_;
};

} // namespace corvane::test
