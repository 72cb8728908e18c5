#pragma once

#include "uConnectionEndpoint.h"

#include <map>
#include <memory>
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
    // request (none when empty); countFile: where it counts the requests by kind, their sum (the
    // clients' round trips), the logins and the statements it ran (tds-sim --count-file; written
    // whole when a connection ends and at the stop). Throws std::runtime_error when the server does
    // not come up.
    TdsSimProcess(const std::string& dataDir, const std::map<std::string, std::string>& logins,
                  const std::string& traceFile = "", const TdsSimTls& tls = {},
                  const std::string& countFile = "");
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
    // The name of the database a file of the data folder is (its path in the folder, or its full
    // path, without ".db"). A file in a subfolder names no database: the server refuses it at login.
    std::string DatabaseOf(const std::string& file) const;
    // Orders a fault through the command tds-sim takes from any connection (EXEC tdssim_fault):
    // kind "deadlock", "drop" or "hang" for the next statement whose text holds match, or "clear".
    // It logs in with the first of the logins, to database.
    void OrderFault(const std::string& kind, const std::string& match, const std::string& database) const;
    // Sends SIGTERM and waits; the exit status (-1 when it did not end by itself within 10 s).
    int Stop();

private:
    pid_t pid_ = -1;
    int port_ = 0;
    std::string dataDir_;
    std::string caFile_;
    std::pair<std::string, std::string> login_;
};

// True when the tests run with CORVANE_TEST_ERP=tds-sim: a test installation then serves its SQL
// Server databases through a TdsSimProcess over its folder and writes their real connection
// (127.0.0.1, the port, the database, the login) into its settings.
bool ErpThroughTdsSim();

// A TdsSimProcess over dataDir with the logins when ErpThroughTdsSim(), else none.
std::unique_ptr<TdsSimProcess> TdsSimWhenAsked(const std::string& dataDir,
                                               const std::map<std::string, std::string>& logins);

// Where an installation's settings find a database: its address, port and database name.
struct TDatabaseAddress {
    std::string Ip;
    std::string Port;
    std::string DbName;
};

// The address a test installation writes for a SQL Server database file of its folder (a name in the
// folder or its full path): with no server the embedded engine ("sqlite", no port, the file as
// given); with the server over that folder, 127.0.0.1, its port and the file's database there.
TDatabaseAddress DatabaseAddress(const TdsSimProcess* server, const std::string& file);

} // namespace corvane::test
