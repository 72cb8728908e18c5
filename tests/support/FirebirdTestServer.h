#pragma once

#include "uConnectionEndpoint.h"

#include <optional>
#include <string>

namespace corvane::test {

// The Firebird endpoint of a database name "host/port:path", as a site record would describe it.
TConnectionEndpoint FirebirdEndpoint(const std::string& databaseName);

// The private Firebird server the test suite starts (scripts/firebird-test-server.sh, CTest fixture
// "firebird", cmake/FirebirdTestServer.cmake). Read from $CORVANE_FB_ROOT/server.env.
struct FirebirdServer {
    std::string Host; // 127.0.0.1
    std::string Port;
    std::string Password; // SYSDBA's password: the default of ReadFirebirdLogin()
    std::string DbDir;    // where test databases go (the server's user owns them)

    // Reads the settings; nullopt when CORVANE_FB_ROOT is unset or the server is not running.
    static std::optional<FirebirdServer> Find();

    // Creates a fresh database <DbDir>/<name>.fdb (charset NONE, dialect 3; an old file of that
    // name is dropped first) and runs the script on it with isql-fb (SET TERM works; end it with
    // COMMIT where needed). The script is UTF-8 and reaches the database as CP949 bytes unless
    // convertToAnsi is false. Returns the database name "host/port:path" (FirebirdEndpoint). Throws
    // std::runtime_error with isql's output on failure.
    std::string CreateDatabase(const std::string& name, const std::string& script = "",
                               bool convertToAnsi = true) const;
    // Runs a script on an existing database (named "host/port:path"). Throws as above.
    void RunScript(const std::string& databaseName, const std::string& script,
                   bool convertToAnsi = true) const;
    // "host/port:path" of a file in DbDir.
    std::string DatabaseName(const std::string& name) const;
};

} // namespace corvane::test

// Skips the current test when no Firebird test server runs (tests run outside CTest); inside CTest
// the fixture always provides one.
#define CORVANE_REQUIRE_FIREBIRD(var)                                                                        \
    auto var##_found = ::corvane::test::FirebirdServer::Find();                                              \
    if (!var##_found)                                                                                        \
        GTEST_SKIP() << "no Firebird test server (run scripts/firebird-test-server.sh start and set "        \
                        "CORVANE_FB_ROOT)";                                                                  \
    const ::corvane::test::FirebirdServer& var = *var##_found
