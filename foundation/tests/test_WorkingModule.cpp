#include "TestSupport.h"
#include "WizardVar.h"
#include "Working_Module.h"
#include "uCodePage.h"
#include "uConnectionString.h"
#include "uDbBackend.h"

#include <arpa/inet.h>
#include <chrono>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace corvane;
using corvane::test::TraceCapture;

namespace {

struct PadCase {
    std::string s;
    int len;
    bool left;
    std::string pad, expected;
};

TEST(PadText, Cases) {
    const PadCase cases[] = {
        {"7", 4, true, "0", "0007"},        {"12345", 4, true, "0", "1234"},
        {"1234", 4, true, "0", "1234"},     {"7", 3, false, " ", "7  "},
        {"", 2, true, "0", "00"},           {"가", 3, true, "0", "00가"}, // characters, not bytes
        {"가나다라", 2, true, "0", "가나"}, {"7", 4, true, "", "7"},      // nothing to pad with
        {"7", 4, true, "ab", "bab7"}, // a longer pad text is cut on its own side
        {"7", 4, false, "ab", "7aba"},      {"7", -1, true, "0", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TWizardDataModule::PadText(c.s, c.len, c.left, c.pad), c.expected) << c.s << " " << c.len;
}

TEST(CutAnsiBytes, NeverSplitsATwoByteCharacter) {
    const std::string ga = Utf8ToAnsi("가"), na = Utf8ToAnsi("나");
    ASSERT_EQ(ga.size(), 2u);
    struct Case {
        int len;
        std::string s, expected;
    } cases[] = {
        {5, ga + na + "ab", ga + na + "a"}, // 6 bytes cut to 5
        {5, "ab" + ga + na, "ab" + ga},     // byte 5 would be the lead byte of the second syllable
        {3, ga + na, ga},
        {4, ga + na, ga + na},
        {10, ga + "x", ga + "x"},
        {0, "abc", ""},
        {-3, "abc", ""},
        {1, ga, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TWizardDataModule::CutAnsiBytes(c.len, c.s), c.expected) << c.len;

    std::string long300(300, 'x');
    EXPECT_EQ(TWizardDataModule::CutAnsiBytes(400, long300).size(), 255u);
    std::string korean;
    for (int i = 0; i < 150; ++i)
        korean += ga;
    EXPECT_EQ(TWizardDataModule::CutAnsiBytes(400, korean).size(), 254u); // 255 would split a syllable
    EXPECT_EQ(TWizardDataModule::CutTextToAnsiBytes(5, "ab가나"), "ab가");
}

TEST(WizardDataModule, NewGuidKey) {
    TWizardDataModule dm;
    std::string a = dm.NewGuidKey(12), b = dm.NewGuidKey(12);
    EXPECT_EQ(a.size(), 12u);
    EXPECT_EQ(a[0], 'F');
    EXPECT_NE(a, b);
}

// A local port with nothing behind it.
int ClosedPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// A server that accepts connections and never says a word.
class SilentServer {
public:
    SilentServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd_, 8); // the kernel completes the handshakes; nobody reads
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
    }
    ~SilentServer() { ::close(fd_); }
    int port() const { return port_; }

private:
    int fd_;
    int port_;
};

class SqlServerConnect : public ::testing::Test {};

TEST_F(SqlServerConnect, ClosedPortFailsAtOnceWithTheTraceLine) {
    TraceCapture trace;
    TWizardDataModule dm;
    // The password holds every character that broke the classic connection string.
    const TConnectionEndpoint erp =
        EndpointOf(kMsSqlDbKind, "127.0.0.1", std::to_string(ClosedPort()), "ORVANTA", "sa", "p;w=\"x'{}");
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(dm.ConnectErpDatabase(erp));
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_LT(elapsed, std::chrono::seconds(5));
    EXPECT_FALSE(dm.ADOConnectionC1.Connected());
    bool found = false;
    for (const auto& line : trace.lines()) {
        if (line.rfind("적용대상자료 DB연결중 ", 0) == 0 &&
            line.size() > std::string("적용대상자료 DB연결중 ").size())
            found = true;
        EXPECT_EQ(line.find("p;w="), std::string::npos) << "password traced: " << line;
    }
    EXPECT_TRUE(found) << trace.joined();
}

// What a procedure batch gave back: its RTN_MSG row, or nothing when the batch stopped before it.
TEST(ProcedureOutput, ABatchWithoutItsRtnMsgRowIsAnError) {
    TDbRows message{{"RTN_MSG"}, {{std::string("거래처 코드 없음")}}, -1};
    EXPECT_EQ(ProcedureOutputOf(message, "proc_ProcessActLink"), "거래처 코드 없음");
    TDbRows success{{"RTN_MSG"}, {{std::nullopt}}, -1};
    EXPECT_EQ(ProcedureOutputOf(success, "proc_ProcessActLink"), "");
    for (const TDbRows& none : {TDbRows{{"RTN_MSG"}, {}, -1}, TDbRows{{}, {{}}, -1}}) {
        try {
            ProcedureOutputOf(none, "proc_ProcessActLink");
            ADD_FAILURE() << "a missing RTN_MSG counted as success";
        } catch (const EDbError& e) {
            EXPECT_NE(std::string(e.what()).find("proc_ProcessActLink"), std::string::npos) << e.what();
        }
    }
}

TEST_F(SqlServerConnect, SilentServerFailsWithinTheLoginTimeout) {
    SilentServer server;
    TWizardDataModule dm;
    dm.ADOConnectionC1.SetLoginTimeout(2);
    const TConnectionEndpoint erp =
        EndpointOf(kMsSqlDbKind, "127.0.0.1", std::to_string(server.port()), "ORVANTA", "sa", "pw");
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(dm.ConnectErpDatabase(erp));
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_LT(elapsed, std::chrono::seconds(10));
}

} // namespace
