// The HTTP transport speaks TLS 1.2 or later only, also where the machine's OpenSSL settings allow
// TLS 1.0 (a relaxed policy is common on servers beside old ERPs). This test runs under such a
// policy: main starts the test process again with OPENSSL_CONF naming a configuration that allows
// TLS 1.0 at security level 0, for the stand-in server and for every client in the process.

#include "TestCertificateAuthority.h"
#include "TestSupport.h"
#include "uHttpTransport.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <httplib.h>
#include <memory>
#include <openssl/ssl.h>
#include <thread>
#include <unistd.h>

using namespace corvane;
using corvane::test::TempProgramFolder;

namespace {

const char* const kRelaxedPolicy = "openssl_conf = openssl_init\n"
                                   "[openssl_init]\n"
                                   "ssl_conf = ssl_section\n"
                                   "[ssl_section]\n"
                                   "system_default = system_default_section\n"
                                   "[system_default_section]\n"
                                   "MinProtocol = TLSv1\n"
                                   "CipherString = DEFAULT@SECLEVEL=0\n";

// An HTTPS server on loopback that speaks TLS versions from..to only.
class OldTlsServer {
public:
    OldTlsServer(const sim::TTestPki& pki, int from, int to)
        : server_(pki.ServerCert.c_str(), pki.ServerKey.c_str()) {
        SSL_CTX* ctx = server_.ssl_context();
        SSL_CTX_set_security_level(ctx, 0);
        SSL_CTX_set_cipher_list(ctx, "DEFAULT@SECLEVEL=0");
        SSL_CTX_set_min_proto_version(ctx, from);
        SSL_CTX_set_max_proto_version(ctx, to);
        server_.Post("/api", [this](const httplib::Request&, httplib::Response& res) {
            ++requests;
            res.set_content("ok", "text/plain");
        });
        server_.Get("/", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("ok", "text/plain");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        loop_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~OldTlsServer() {
        server_.stop();
        loop_.join();
    }
    int Port() const { return port_; }
    std::string Url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/api"; }
    std::atomic<int> requests{0};

private:
    httplib::SSLServer server_;
    int port_ = 0;
    std::thread loop_;
};

TEST(TlsFloor, AServerThatSpeaksOnlyTls10IsRefusedUnderARelaxedPolicy) {
    TempProgramFolder home;
    const auto pki = sim::MakeTestPki(home.path());
    {
        OldTlsServer server(pki, TLS1_VERSION, TLS1_VERSION);
        // The policy in force does allow TLS 1.0: a client that sets no floor of its own gets through.
        httplib::SSLClient plain("127.0.0.1", server.Port());
        plain.enable_server_certificate_verification(false);
        auto res = plain.Get("/");
        ASSERT_TRUE(res) << "the relaxed policy is not in force; the test would prove nothing";
        EXPECT_EQ(res->body, "ok");

        THttpPost post;
        post.Url = server.Url();
        post.Body = "JSONData={\"SECR_KEY\":\"CK-TLS10-SECRET\"}";
        post.CaFile = pki.CaFile;
        post.ServiceName = "Corvane API";
        try {
            HttpPost(post);
            ADD_FAILURE() << "a TLS 1.0 connection was accepted";
        } catch (const EHttpError& e) {
            EXPECT_NE(std::string(e.what()).find("Corvane API 서버와 보안 연결을 맺을 수 없습니다"),
                      std::string::npos)
                << e.what();
        }
        EXPECT_EQ(server.requests, 0) << "the request went out over TLS 1.0";
        THttpPost target = post;
        EXPECT_THROW(HttpConnectOnly(target), EHttpError);
    }
    {
        // TLS 1.1 alike; TLS 1.2 on the same certificate is fine.
        OldTlsServer server(pki, TLS1_1_VERSION, TLS1_1_VERSION);
        THttpPost post;
        post.Url = server.Url();
        post.CaFile = pki.CaFile;
        EXPECT_THROW(HttpPost(post), EHttpError);
    }
    {
        OldTlsServer server(pki, TLS1_VERSION, TLS1_2_VERSION);
        THttpPost post;
        post.Url = server.Url();
        post.CaFile = pki.CaFile;
        EXPECT_EQ(HttpPost(post), "ok");
        EXPECT_EQ(server.requests, 1);
    }
}

} // namespace

int main(int argc, char** argv) {
    // OpenSSL reads its configuration once, as the libraries load: the policy must be in the
    // environment when the process starts.
    const char* marker = std::getenv("CORVANE_TLS_FLOOR_POLICY");
    if (!marker) {
        char name[] = "/tmp/corvane-tls10-policy-XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0 || write(fd, kRelaxedPolicy, std::strlen(kRelaxedPolicy)) < 0)
            return 2;
        close(fd);
        setenv("OPENSSL_CONF", name, 1);
        setenv("CORVANE_TLS_FLOOR_POLICY", name, 1);
        execv("/proc/self/exe", argv);
        return 2;
    }
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    unlink(marker);
    return status;
}
