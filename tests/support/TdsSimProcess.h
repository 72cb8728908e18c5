#pragma once

#include "uConnectionEndpoint.h"

#include <map>
#include <string>
#include <sys/types.h>

namespace corvane::test {

// How a tds-sim process encrypts. By default it has a certificate for 127.0.0.1 and localhost from
// a test authority made in the data folder (MakeTestPki: "tls/ca.pem" is the CA file that verifies
// it; a second server over the same folder uses the same authority) and encrypts as the client
// asks, like a SQL Server with a certificate of its own.
struct TdsSimTls {
    // --encryption: "off" (as the client asks), "required" or "not-supported" (no TLS at all).
    std::string Encryption = "off";
    // Which certificate of the test authority's folder the server shows.
    enum class TCertificate { Server, OtherHost, Untrusted } Certificate = TCertificate::Server;
};

// A tds-sim process (build/bin/tds-sim) on 127.0.0.1 with a free port, serving the SQLite files of
// a data folder as databases; stopped with SIGTERM when the object goes.
class TdsSimProcess {
public:
    // logins: NAME -> PASSWORD; traceFile: where the server notes each pre-login, login and
    // request (none when empty). Throws std::runtime_error when the server does not come up.
    TdsSimProcess(const std::string& dataDir, const std::map<std::string, std::string>& logins,
                  const std::string& traceFile = "", const TdsSimTls& tls = {});
    ~TdsSimProcess();
    TdsSimProcess(const TdsSimProcess&) = delete;
    TdsSimProcess& operator=(const TdsSimProcess&) = delete;

    int Port() const { return port_; }
    // The test authority's certificate, which verifies the server's "Server" certificate.
    const std::string& CaFile() const { return caFile_; }
    // The endpoint of a database of this server, as an installation's settings give it (address
    // 127.0.0.1 and the port): OpenSession opens it through SOCI odbc, unixODBC and FreeTDS with no
    // test switch.
    TConnectionEndpoint Endpoint(const std::string& user, const std::string& password,
                                 const std::string& database) const;
    // Runs FreeTDS's db-lib client bsqldb against a database of this server with script on its
    // input and returns what it printed (a language batch per "go"; each statement's count or
    // "@@rowcount not available" as the server's DONE tokens tell it).
    std::string Bsqldb(const std::string& script, const std::string& user, const std::string& password,
                       const std::string& database, const std::string& workFolder) const;
    // Sends SIGTERM and waits; the exit status (-1 when it did not end by itself within 10 s).
    int Stop();

private:
    pid_t pid_ = -1;
    int port_ = 0;
    std::string caFile_;
};

// True when the tests run with CORVANE_TEST_ERP=tds-sim: a test installation then serves its SQL
// Server databases through a TdsSimProcess over its folder and writes their real connection
// (127.0.0.1, the port, the database, the login) into its settings.
bool ErpThroughTdsSim();

// How a test installation's settings name the SQL Server database file NAME.db of its folder: with
// server (a TdsSimProcess over that folder) 127.0.0.1, the server's port and NAME; without one the
// embedded engine's "sqlite", no port and the file name.
struct TErpAddress {
    std::string Ip, Port, DbName;
};
TErpAddress ErpAddressOf(const TdsSimProcess* server, const std::string& dbFileName);

} // namespace corvane::test
