// HttpPost against local HTTP and HTTPS servers over real connections.

#include "TestCertificateAuthority.h"
#include "TestSupport.h"
#include "uHttpTransport.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <httplib.h>
#include <memory>
#include <thread>

using namespace corvane;
using corvane::test::TempProgramFolder;

namespace {

// Runs a cpp-httplib server on a free loopback port while it lives; counts the requests it saw.
class LocalServer {
public:
    explicit LocalServer(std::unique_ptr<httplib::Server> server) : server_(std::move(server)) {
        server_->Post("/api", [this](const httplib::Request& req, httplib::Response& res) {
            ++requests;
            last = req;
            res.status = status;
            res.set_content(answer, "text/plain");
        });
        // The header at once, then one byte every trickleMs, for an hour.
        server_->Post("/trickle", [this](const httplib::Request&, httplib::Response& res) {
            ++requests;
            res.set_content_provider(3600000, "text/plain", [this](size_t, size_t, httplib::DataSink& sink) {
                for (int left = trickleMs; left > 0; left -= 10) {
                    if (stopping)
                        return false;
                    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(left, 10)));
                }
                return sink.write("x", 1);
            });
        });
        port_ = server_->bind_to_any_port("127.0.0.1");
        loop_ = std::thread([this] { server_->listen_after_bind(); });
        while (!server_->is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~LocalServer() {
        stopping = true;
        server_->stop();
        loop_.join();
    }
    std::string Url(const char* scheme, const char* path = "/api") const {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_) + path;
    }

    std::string answer = "ok";
    int status = 200;
    std::atomic<int> requests{0};
    httplib::Request last;
    int trickleMs = 1000;
    std::atomic<bool> stopping{false};

private:
    std::unique_ptr<httplib::Server> server_;
    int port_ = 0;
    std::thread loop_;
};

std::string ErrorOf(const THttpPost& post) {
    try {
        HttpPost(post);
    } catch (const EHttpError& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(HttpTransport, SendsBodyContentTypeAndHeadersAndReturnsTheAnswer) {
    LocalServer server(std::make_unique<httplib::Server>());
    server.answer = std::string("answer \0 with a NUL", 19);
    THttpPost post;
    post.Url = server.Url("http");
    post.Body = std::string("\x1f\x8b binary \0 body", 15);
    post.ContentType = "application/json; charset=utf-8";
    post.Headers = {"Accept: application/json", "X-Trace-Id: 42"};
    EXPECT_EQ(HttpPost(post), server.answer);
    EXPECT_EQ(server.last.body, post.Body);
    EXPECT_EQ(server.last.get_header_value("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(server.last.get_header_value("Accept"), "application/json");
    EXPECT_EQ(server.last.get_header_value("X-Trace-Id"), "42");
    EXPECT_FALSE(server.last.has_header("Expect"));
}

TEST(HttpTransport, ErrorStatusIsAnErrorNamingTheService) {
    LocalServer server(std::make_unique<httplib::Server>());
    server.status = 404;
    THttpPost post;
    post.Url = server.Url("http");
    post.ServiceName = "Pellomy API";
    EXPECT_EQ(ErrorOf(post), "Pellomy API 가 오류 상태를 응답했습니다 (HTTP 404)");
}

// An answer up to the cap arrives whole; one byte more ends the exchange with a clear error.
TEST(HttpTransport, AnswerOverTheCapIsRefused) {
    LocalServer server(std::make_unique<httplib::Server>());
    server.answer = std::string(100000, 'x');
    THttpPost post;
    post.Url = server.Url("http");
    post.ServiceName = "Corvane API";
    post.MaxAnswerBytes = server.answer.size();
    EXPECT_EQ(HttpPost(post).size(), server.answer.size());
    post.MaxAnswerBytes = server.answer.size() - 1;
    EXPECT_EQ(ErrorOf(post), "Corvane API 응답이 너무 큽니다");
}

// A service that sends its header and then a byte now and then is never silent; the low-speed
// limit ends it after the read time-out, and a service just fast enough for that limit is ended by
// the request's deadline.
TEST(HttpTransport, ATricklingAnswerEndsAtTheLowSpeedLimitOrTheDeadline) {
    struct Case {
        const char* name;
        int trickleMs;
        long readMs, totalMs;
        const char* error;
    };
    const Case cases[] = {
        {"one byte a second", 1000, 2000, 600000, "2초 동안 초당 256바이트 미만"},
        {"above the low-speed limit", 1, 2000, 3000, "요청 전체 제한 3초"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LocalServer server(std::make_unique<httplib::Server>());
        server.trickleMs = c.trickleMs;
        THttpPost post;
        post.Url = server.Url("http", "/trickle");
        post.ServiceName = "Corvane API";
        post.Timeouts.ReadMs = c.readMs;
        post.Timeouts.TotalMs = c.totalMs;
        const auto start = std::chrono::steady_clock::now();
        const std::string error = ErrorOf(post);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_NE(error.find("Corvane API 응답 시간이 초과되었습니다"), std::string::npos) << error;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_LT(elapsed, std::chrono::seconds(15));
    }
}

// The deadline grows with the body, one second for every MinUploadBytesPerSecond bytes, in one
// piece or in parts alike.
TEST(HttpTransport, TheDeadlineGrowsWithTheBody) {
    THttpPost post;
    post.Timeouts.TotalMs = 600000;
    post.Timeouts.MinUploadBytesPerSecond = 16384;
    EXPECT_EQ(RequestDeadlineMs(post), 600000);
    post.Body = std::string(16384 * 10, 'x');
    EXPECT_EQ(RequestDeadlineMs(post), 610000);
    post.Body.clear();
    post.BodyParts = {std::string(16384 * 100, 'x'), std::string(8192, 'y')};
    EXPECT_EQ(RequestDeadlineMs(post), 700500);
    EXPECT_EQ(HttpTimeouts().TotalMs, 600000);
    EXPECT_EQ(HttpTimeouts().LowSpeedBytesPerSecond, 256);
}

TEST(HttpUrl, HostAndLoopback) {
    struct Case {
        const char* url;
        const char* host;
        bool loopback;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8080/corvane/api", "127.0.0.1", true},
        {"http://127.12.0.9/api", "127.12.0.9", true},
        {"http://LocalHost/api", "localhost", true},
        {"http://[::1]:81/api", "::1", true},
        {"http://user:pw@127.0.0.1/api", "127.0.0.1", true},
        {"http://erp-gw.hanbit.example:8080/api", "erp-gw.hanbit.example", false},
        {"http://127.0.0.1.evil.example/api", "127.0.0.1.evil.example", false},
        {"http://128.0.0.1/api", "128.0.0.1", false},
        {"http://127.0.0.256/api", "127.0.0.256", false},
        {"http://10.1.2.3?x=127.0.0.1", "10.1.2.3", false},
        {"no address", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(UrlHost(c.url), c.host);
        EXPECT_EQ(IsLoopbackHost(UrlHost(c.url)), c.loopback);
    }
    EXPECT_TRUE(IsHttpsUrl("HTTPS://x"));
    EXPECT_FALSE(IsHttpsUrl("http://x"));
}

class HttpTransportTls : public ::testing::Test {
protected:
    std::unique_ptr<httplib::Server> Tls(const std::string& cert, const std::string& key) {
        auto server = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
        EXPECT_TRUE(server->is_valid());
        return server;
    }

    TempProgramFolder home;
    corvane::sim::TTestPki certs = corvane::sim::MakeTestPki(home.path());
};

// Without the extra CA file the test authority is unknown and the server never sees the request;
// with it the same server is trusted.
TEST_F(HttpTransportTls, ExtraCaFileMakesTheServerTrusted) {
    LocalServer server(Tls(certs.ServerCert, certs.ServerKey));
    THttpPost post;
    post.Url = server.Url("https");
    post.ServiceName = "Corvane API";
    EXPECT_NE(ErrorOf(post).find("Corvane API 서버의 인증서를 확인할 수 없습니다"), std::string::npos)
        << ErrorOf(post);
    EXPECT_EQ(server.requests, 0);

    post.CaFile = certs.CaFile;
    EXPECT_EQ(HttpPost(post), "ok");
    EXPECT_EQ(server.requests, 1);
}

// The extra file adds trust in its authority only: a certificate it did not sign stays refused,
// and an unreadable file is an error of its own, never a reason to skip the check.
TEST_F(HttpTransportTls, ExtraCaFileTrustsNothingElse) {
    LocalServer server(Tls(certs.UntrustedCert, certs.UntrustedKey));
    THttpPost post;
    post.Url = server.Url("https");
    post.ServiceName = "Corvane API";
    post.CaFile = certs.CaFile;
    EXPECT_NE(ErrorOf(post).find("인증서를 확인할 수 없습니다"), std::string::npos) << ErrorOf(post);
    post.CaFile = home.file("missing-ca.pem");
    EXPECT_EQ(ErrorOf(post), "Corvane API 서버의 인증서를 확인할 수 없습니다 (CA 파일을 읽을 수 없습니다: " +
                                 post.CaFile + ")");
    // A folder is named as such, in the transport's own error.
    post.CaFile = home.path();
    EXPECT_EQ(ErrorOf(post), "Corvane API 서버의 인증서를 확인할 수 없습니다 (CA 파일이 아니라 폴더입니다: " +
                                 post.CaFile + ")");
    EXPECT_EQ(server.requests, 0);
}

} // namespace
