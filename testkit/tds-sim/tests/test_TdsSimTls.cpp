// The encryption of a SQL Server connection, through the real client stack (SOCI odbc, unixODBC,
// FreeTDS) against tds-sim with TLS inside the pre-login: encrypted by default, the certificate and
// host name verified with a CA file, the explicit opt-out for a legacy server, and no login at all
// for a server that cannot encrypt. The server's trace says what each pre-login agreed on and
// whether a login arrived, encrypted or in the clear.

#include "TdsSimProcess.h"
#include "TestSupport.h"
#include "uConnectionString.h"
#include "uDbConnection.h"
#include "uEmbeddedEngine.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace corvane {
namespace {

class TdsSimTls : public ::testing::Test {
protected:
    void SetUp() override { RunEmbeddedScript(folder_.file("Wrenfield.db"), "CREATE TABLE T (N int);"); }

    // A server of the kind given; its trace starts empty.
    void StartServer(const test::TdsSimTls& tls) {
        server_.reset();
        std::filesystem::remove(Trace());
        server_ = std::make_unique<test::TdsSimProcess>(
            folder_.path(), std::map<std::string, std::string>{{"linkuser", "Tern!42"}}, Trace(), tls);
    }

    void WriteSqlServerIni(const std::string& lines) {
        std::ofstream(folder_.file("ini/SqlServer.ini"), std::ios::binary) << "[SqlServer]\r\n" << lines;
    }

    // Opens the ERP connection as the programs do; "" when it opened, otherwise the error.
    std::string Connect() {
        TDbConnection conn("ADOConnectionC1");
        try {
            conn.OpenErp(BuildErpConnectionString("Tern!42", "linkuser", "Wrenfield", "127.0.0.1",
                                                  std::to_string(server_->Port())));
            conn.Execute("SELECT COUNT(*) AS N FROM T");
            return "";
        } catch (const EDbError& e) {
            return std::string("failed: ") + e.what();
        }
    }

    std::string Trace() const { return folder_.file("tds.log"); }
    std::string TraceText() const {
        std::stringstream s;
        s << std::ifstream(Trace()).rdbuf();
        return s.str();
    }

    test::TempProgramFolder folder_;
    std::unique_ptr<test::TdsSimProcess> server_;
};

TEST_F(TdsSimTls, TheDefaultConnectionEncryptsLoginAndData) {
    StartServer({});
    EXPECT_EQ(Connect(), "");
    const std::string trace = TraceText();
    // The client asked for encryption of everything, and the login came under TLS.
    EXPECT_NE(trace.find("prelogin client on server on"), std::string::npos) << trace;
    EXPECT_NE(trace.find("login linkuser encrypted"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("in the clear"), std::string::npos) << trace;
}

TEST_F(TdsSimTls, AServerWithoutEncryptionGetsNoLogin) {
    StartServer({"not-supported"});
    const std::string error = Connect();
    EXPECT_NE(error.find("failed:"), std::string::npos);
    EXPECT_NE(error.find("ENCRYPTION"), std::string::npos) << error; // names the setting
    const std::string trace = TraceText();
    EXPECT_NE(trace.find("prelogin client on server not-supported"), std::string::npos) << trace;
    EXPECT_EQ(trace.find(" login "), std::string::npos) << trace;
}

TEST_F(TdsSimTls, TheExplicitOptOutReachesALegacyServerInTheClear) {
    WriteSqlServerIni("ENCRYPTION=off\r\n");
    StartServer({"not-supported"});
    EXPECT_EQ(Connect(), "");
    const std::string trace = TraceText();
    EXPECT_NE(trace.find("prelogin client not-supported server not-supported"), std::string::npos) << trace;
    EXPECT_NE(trace.find("login linkuser in the clear"), std::string::npos) << trace;
}

TEST_F(TdsSimTls, ACaFileVerifiesTheCertificateAndTheHostName) {
    using TCertificate = test::TdsSimTls::TCertificate;
    struct Case {
        const char* Name;
        TCertificate Certificate;
        bool WithCaFile;
        bool Connects;
    } cases[] = {
        {"signed for 127.0.0.1, verified", TCertificate::Server, true, true},
        {"from an authority nobody trusts", TCertificate::Untrusted, true, false},
        {"signed for another host", TCertificate::OtherHost, true, false},
        // Without a CA file the connection is encrypted but takes any certificate.
        {"from an authority nobody trusts, not verified", TCertificate::Untrusted, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        StartServer({"off", c.Certificate});
        WriteSqlServerIni(c.WithCaFile ? "CA_FILE=tls/ca.pem\r\n" : "");
        const std::string error = Connect();
        const std::string trace = TraceText();
        if (c.Connects) {
            EXPECT_EQ(error, "");
            EXPECT_NE(trace.find("login linkuser encrypted"), std::string::npos) << trace;
        } else {
            EXPECT_NE(error.find("failed:"), std::string::npos);
            EXPECT_EQ(trace.find(" login "), std::string::npos) << trace;
        }
    }
    // The driver's settings file of a verified connect is the connect's alone.
    EXPECT_EQ(std::getenv("FREETDSCONF"), nullptr);
}

TEST_F(TdsSimTls, AServerThatRequiresEncryptionRefusesTheOptOut) {
    WriteSqlServerIni("ENCRYPTION=off\r\n");
    StartServer({"required"});
    EXPECT_NE(Connect().find("failed:"), std::string::npos);
    EXPECT_EQ(TraceText().find(" login "), std::string::npos) << TraceText();
    WriteSqlServerIni("ENCRYPTION=require\r\n");
    EXPECT_EQ(Connect(), "");
}

} // namespace
} // namespace corvane
