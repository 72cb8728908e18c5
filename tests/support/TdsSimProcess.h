#pragma once

#include <map>
#include <string>
#include <sys/types.h>

namespace corvane::test {

// A tds-sim process (build/bin/tds-sim) on 127.0.0.1 with a free port, serving the SQLite files of
// a data folder as databases; stopped with SIGTERM when the object goes.
class TdsSimProcess {
public:
    // logins: NAME -> PASSWORD; traceFile: where the server notes each request (none when empty).
    // Throws std::runtime_error when the server does not come up.
    TdsSimProcess(const std::string& dataDir, const std::map<std::string, std::string>& logins,
                  const std::string& traceFile = "");
    ~TdsSimProcess();
    TdsSimProcess(const TdsSimProcess&) = delete;
    TdsSimProcess& operator=(const TdsSimProcess&) = delete;

    int Port() const { return port_; }
    // The ERP connection description of a database of this server, as an installation's settings
    // give it (address 127.0.0.1 and the port): the production code opens it through SOCI odbc,
    // unixODBC and FreeTDS with no test switch.
    std::string ConnectionString(const std::string& user, const std::string& password,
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
};

} // namespace corvane::test
