#include "TdsSimProcess.h"

#include "TestCertificateAuthority.h"
#include "TestSupport.h"
#include "uConnectionString.h"
#include "uDbConnection.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace corvane::test {

TdsSimProcess::TdsSimProcess(const std::string& dataDir, const std::map<std::string, std::string>& logins,
                             const std::string& traceFile, const TdsSimTls& tls, const std::string& countFile)
    : dataDir_(dataDir) {
    if (!logins.empty())
        login_ = *logins.begin();
    const std::string portFile = dataDir + "/tds-sim.port";
    std::filesystem::remove(portFile);
    const std::string exe = BinFolder() + "tds-sim";
    std::vector<std::string> args = {exe,      "--listen",   "127.0.0.1:0", "--port-file",
                                     portFile, "--data-dir", dataDir};
    for (const auto& [name, password] : logins) {
        args.push_back("--login");
        args.push_back(name + ":" + password);
    }
    if (!traceFile.empty()) {
        args.push_back("--trace");
        args.push_back(traceFile);
    }
    if (!countFile.empty()) {
        args.push_back("--count-file");
        args.push_back(countFile);
    }
    // The first server over a folder makes its test authority; another one over the same folder
    // shows that authority's certificates too, so that one CA file verifies both.
    const sim::TTestPki existing = sim::TestPkiFiles(dataDir + "/tls");
    std::filesystem::create_directories(dataDir + "/tls");
    const sim::TTestPki pki =
        std::filesystem::exists(existing.UntrustedKey) ? existing : sim::MakeTestPki(dataDir + "/tls");
    caFile_ = pki.CaFile;
    using TCertificate = TdsSimTls::TCertificate;
    const bool other = tls.Certificate == TCertificate::OtherHost;
    const bool untrusted = tls.Certificate == TCertificate::Untrusted;
    args.insert(args.end(), {"--tls-cert",
                             other       ? pki.OtherHostCert
                             : untrusted ? pki.UntrustedCert
                                         : pki.ServerCert,
                             "--tls-key",
                             other       ? pki.OtherHostKey
                             : untrusted ? pki.UntrustedKey
                                         : pki.ServerKey,
                             "--encryption", tls.Encryption});
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const int rc = posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error("cannot start " + exe);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream in(portFile);
        if (in >> port_ && port_ > 0)
            return;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("tds-sim ended at start");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Stop();
    throw std::runtime_error("tds-sim wrote no port within 10 s");
}

TConnectionEndpoint TdsSimProcess::Endpoint(const std::string& user, const std::string& password,
                                            const std::string& database) const {
    return EndpointOf(kMsSqlDbKind, "127.0.0.1", std::to_string(port_), database, user, password);
}

std::string TdsSimProcess::Bsqldb(const std::string& script, const std::string& user,
                                  const std::string& password, const std::string& database,
                                  const std::string& workFolder) const {
    const std::string in = workFolder + "/bsqldb.in", out = workFolder + "/bsqldb.out";
    std::ofstream(in) << script;
    const std::string command = "TDSVER=7.4 timeout 20 bsqldb -S 127.0.0.1:" + std::to_string(port_) +
                                " -U '" + user + "' -P '" + password + "' -D '" + database + "' < '" + in +
                                "' > '" + out + "' 2>&1";
    // What the client printed is the answer; its exit status adds nothing.
    [[maybe_unused]] const int status = std::system(command.c_str());
    std::stringstream text;
    text << std::ifstream(out).rdbuf();
    return text.str();
}

std::string TdsSimProcess::DatabaseOf(const std::string& file) const {
    std::string name = file;
    const std::string folder = dataDir_.ends_with('/') ? dataDir_ : dataDir_ + "/";
    if (name.starts_with(folder))
        name.erase(0, folder.size());
    if (name.ends_with(".db"))
        name.resize(name.size() - 3);
    return name;
}

void TdsSimProcess::OrderFault(const std::string& kind, const std::string& match,
                               const std::string& database) const {
    TDbConnection admin("tds-sim fault");
    OpenSession(admin, Endpoint(login_.first, login_.second, database));
    admin.Execute("EXEC tdssim_fault @kind = :kind, @match = :match", {{"kind", kind}, {"match", match}});
    admin.Close();
}

TdsSimProcess::~TdsSimProcess() {
    Stop();
}

int TdsSimProcess::Stop() {
    if (pid_ <= 0)
        return -1;
    kill(pid_, SIGTERM);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return -1;
}

bool ErpThroughTdsSim() {
    const char* erp = std::getenv("CORVANE_TEST_ERP");
    return erp && std::string(erp) == "tds-sim";
}

std::unique_ptr<TdsSimProcess> TdsSimWhenAsked(const std::string& dataDir,
                                               const std::map<std::string, std::string>& logins) {
    return ErpThroughTdsSim() ? std::make_unique<TdsSimProcess>(dataDir, logins) : nullptr;
}

TDatabaseAddress DatabaseAddress(const TdsSimProcess* server, const std::string& file) {
    if (!server)
        return {"sqlite", "", file};
    return {"127.0.0.1", std::to_string(server->Port()), server->DatabaseOf(file)};
}

} // namespace corvane::test
