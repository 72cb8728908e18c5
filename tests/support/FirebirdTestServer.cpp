#include "FirebirdTestServer.h"

#include "uCodePage.h"
#include "uConnectionString.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <netinet/in.h>
#include <random>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvane::test {

TConnectionEndpoint FirebirdEndpoint(const std::string& databaseName) {
    const TFirebirdDatabaseInfo info = ParseFirebirdDatabaseName(databaseName);
    return EndpointOf(kFirebirdDbKind, info.Host, info.Port, info.Path, "", "");
}

namespace {

bool Listening(const std::string& host, int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, host.c_str(), &addr.sin_addr);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

std::string Quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        out += c;
        if (c == '\'')
            out += '\'';
    }
    return out + "'";
}

// Runs isql-fb on a script file; returns its output, throws when it fails.
void RunIsql(const std::string& scriptText) {
    std::random_device rd;
    auto file = std::filesystem::temp_directory_path() / ("corvane-isql-" + std::to_string(rd()) + ".sql");
    {
        std::ofstream out(file, std::ios::binary);
        out << scriptText;
    }
    std::string cmd = "isql-fb -q -b -ch NONE -i '" + file.string() + "' 2>&1";
    std::string output;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) {
        std::filesystem::remove(file);
        throw std::runtime_error("cannot run isql-fb");
    }
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        output.append(buf, n);
    int status = ::pclose(p);
    std::filesystem::remove(file);
    if (status != 0)
        throw std::runtime_error("isql-fb failed: " + output);
}

} // namespace

std::optional<FirebirdServer> FirebirdServer::Find() {
    const char* root = std::getenv("CORVANE_FB_ROOT");
    if (!root || !*root)
        return std::nullopt;
    std::ifstream in(std::string(root) + "/server.env");
    if (!in)
        return std::nullopt;
    std::map<std::string, std::string> values;
    std::string line;
    while (std::getline(in, line)) {
        auto eq = line.find('=');
        if (eq != std::string::npos)
            values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    FirebirdServer s{values["FB_HOST"], values["FB_PORT"], values["FB_PASSWORD"], values["FB_DBDIR"]};
    if (s.Host.empty() || s.Port.empty() || !Listening(s.Host, std::atoi(s.Port.c_str())))
        return std::nullopt;
    return s;
}

std::string FirebirdServer::DatabaseName(const std::string& name) const {
    return BuildFirebirdDatabaseName(Host, Port, DbDir + "/" + name + ".fdb");
}

std::string FirebirdServer::CreateDatabase(const std::string& name, const std::string& script,
                                           bool convertToAnsi) const {
    std::error_code ec;
    std::filesystem::remove(DbDir + "/" + name + ".fdb", ec);
    std::string dsn = DatabaseName(name);
    RunIsql("SET SQL DIALECT 3;\nCREATE DATABASE " + Quoted(dsn) + " USER 'SYSDBA' PASSWORD " +
            Quoted(Password) + " PAGE_SIZE 8192 DEFAULT CHARACTER SET NONE;\n" +
            (convertToAnsi ? Utf8ToAnsi(script) : script) + "\nCOMMIT;\n");
    return dsn;
}

void FirebirdServer::RunScript(const std::string& databaseName, const std::string& script,
                               bool convertToAnsi) const {
    RunIsql("CONNECT " + Quoted(databaseName) + " USER 'SYSDBA' PASSWORD " + Quoted(Password) + ";\n" +
            (convertToAnsi ? Utf8ToAnsi(script) : script) + "\nCOMMIT;\n");
}

} // namespace corvane::test
