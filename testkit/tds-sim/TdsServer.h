#pragma once

// The server loop of tds-sim: a listening socket on 127.0.0.1, one thread per connection, and per
// connection pre-login (with TLS when both sides agree on it), login and the requests handed to its
// session.

#include "TdsTls.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvane::tds {

class TTdsFaults;

struct TTdsServerOptions {
    std::string Host = "127.0.0.1";
    int Port = 0;        // 0: a free port
    std::string DataDir; // database NAME is the SQLite file DataDir/NAME.db
    // Login name -> password; empty: every login is accepted.
    std::map<std::string, std::string> Logins;
    std::string ServerName = "TDSSIM";
    // When set: one line per request received (its kind and what it asks for), appended, and one
    // line per pre-login and per login (whether the login came encrypted).
    std::string TraceFile;
    // When set: the requests received by kind ("batch", "rpc sp_prepexec", "tm commit", ...), their
    // sum ("requests": the client's round trips), the logins and the T-SQL statements run, over all
    // connections; the file is written whole each time a connection ends and at the stop.
    std::string CountFile;
    // TLS inside the pre-login: the certificate and key (PEM files) and what the server offers.
    // Off and Required need the certificate.
    std::string TlsCertificateFile, TlsKeyFile;
    TServerEncryption Encryption = TServerEncryption::NotSupported;
};

class TTdsServer {
public:
    explicit TTdsServer(TTdsServerOptions options);
    ~TTdsServer();
    TTdsServer(const TTdsServer&) = delete;
    TTdsServer& operator=(const TTdsServer&) = delete;

    // Listens and starts accepting; returns the port. Throws std::runtime_error.
    int Start();
    // Closes the listening socket and every connection, and waits for their threads.
    void Stop();
    int Port() const { return port_; }

private:
    void AcceptLoop();
    void Serve(int fd);
    void Trace(const std::string& line);
    void Count(const std::string& kind, long long n = 1);
    void WriteCounts();

    TTdsServerOptions options_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptThread_;
    std::mutex mutex_;
    std::vector<int> connections_;
    std::vector<std::thread> threads_;
    std::mutex traceMutex_;
    std::mutex countMutex_;
    std::map<std::string, long long> counts_;
    std::shared_ptr<TTdsFaults> faults_;
    std::unique_ptr<TTlsServerContext> tls_;
};

} // namespace corvane::tds
