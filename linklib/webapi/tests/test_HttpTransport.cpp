// HttpPost against local HTTP and HTTPS servers over real connections.

#include "TestCertificateAuthority.h"
#include "TestSupport.h"
#include "uHttpTransport.h"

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
        port_ = server_->bind_to_any_port("127.0.0.1");
        loop_ = std::thread([this] { server_->listen_after_bind(); });
        while (!server_->is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~LocalServer() {
        server_->stop();
        loop_.join();
    }
    std::string Url(const char* scheme) const {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_) + "/api";
    }

    std::string answer = "ok";
    int status = 200;
    std::atomic<int> requests{0};
    httplib::Request last;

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
    EXPECT_EQ(server.requests, 0);
}

} // namespace
