// PostCorvaneAPI against the stand-in service over real HTTP.

#include "CorvaneSim.h"
#include "TestCertificateAuthority.h"
#include "TestSupport.h"
#include "WizardVar.h"
#include "uCorvane_Api.h"
#include "uLink_Module.h"
#include "uTextFile.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <httplib.h>
#include <thread>

using namespace corvane;
using corvane::sim::CorvaneSim;
using corvane::sim::TSimFailure;
using corvane::test::TempProgramFolder;
using corvane::test::TraceCapture;

namespace {

const char* const kSiteKey = "1234567890";
const char* const kCertKey = "CK-7F3A9D21";

// Sets the test-only time-out override while it lives.
class ShortTimeouts {
public:
    explicit ShortTimeouts(const char* ms) { setenv("CORVANE_TEST_HTTP_TIMEOUT_MS", ms, 1); }
    ~ShortTimeouts() { unsetenv("CORVANE_TEST_HTTP_TIMEOUT_MS"); }
};

class CorvaneApi : public ::testing::Test {
protected:
    void SetUp() override {
        sim.AddCompany(kSiteKey, "admin", "pw", kCertKey);
        sim.Start();
        service.Url = sim.CorvaneUrl();
    }
    void TearDown() override { sim.Stop(); }

    TServiceEndpoint service;

    TJson DeptRequest() {
        TJson r = NewCorvaneRequest(kCertKey, "dept_rel_c001", kSiteKey);
        TJson dept = TJson::object();
        dept["DEPT_CD"] = "D01";
        dept["DEPT_NM"] = "영업 1팀 (본사) 50%*";
        dept["BIGO"] = "a+b&c=d \"q\" \\ #<>[]~";
        r["REQ_DATA"][0]["DEPT_REC"] = TJson::array({dept});
        return r;
    }

    CorvaneSim sim;
};

TEST_F(CorvaneApi, RequestArrivesIntactAndTheAnswerIsParsed) {
    TJson request = DeptRequest();
    TJson response;
    PostCorvaneAPI(service, request, response);
    EXPECT_EQ(CorvaneResultCode(response), "0000");

    auto got = sim.ReceivedFor("dept_rel_c001");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].request, request);
    EXPECT_TRUE(got[0].encodedTwice);
    EXPECT_EQ(got[0].contentType, "application/x-www-form-urlencoded");
    // The wire form, byte for byte: the Korean bytes travel as %25XX, the star as %2A, the percent as %2525.
    EXPECT_EQ(got[0].body, CorvaneFormBody(request));
    EXPECT_NE(got[0].body.find("%25BF%25B5%25BE%25F7+1%25C6%25C0"), std::string::npos)
        << got[0].body; // 영업 1팀
    EXPECT_NE(got[0].body.find("50%2525%2A"), std::string::npos);
    EXPECT_EQ(got[0].resultCode, "0000");
}

TEST_F(CorvaneApi, ListAnswerCarriesTheSeededKoreanRecords) {
    TJson rec = TJson::object();
    rec["APPR_SEQ_NO"] = "A1";
    rec["RESOLLIST_SEQ_NO"] = "1";
    rec["BIGO"] = "출장비 정산";
    sim.AddResolutions("resollist_cash_l001", "B100", TJson::array({rec}));

    TJson request = NewCorvaneRequest(kCertKey, "resollist_cash_l001", kSiteKey);
    request["REQ_DATA"][0]["BIZ_NO"] = "B100";
    TJson response = PostCorvaneChecked(service, request, "Orvanta 경비 지출결의내역 연동중 오류발생(");
    ASSERT_TRUE(response["RESP_DATA"].is_array());
    EXPECT_EQ(response["RESP_DATA"][0]["RESOL_REC"], TJson::array({rec}));

    request["REQ_DATA"][0]["BIZ_NO"] = "OTHER";
    response = PostCorvaneChecked(service, request, "x(");
    EXPECT_EQ(response["RESP_DATA"][0]["RESOL_REC"], TJson::array());
}

TEST_F(CorvaneApi, TracesTheExchangeWithTheKeyMasked) {
    TraceCapture trace;
    TJson response;
    PostCorvaneAPI(service, DeptRequest(), response);
    std::vector<std::string> lines;
    for (auto line : trace.lines())
        lines.push_back(line.substr(0, line.find_last_not_of('\n') + 1));
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines.front(), "TTCorvane_Link.PostCorvaneAPI 시작");
    EXPECT_EQ(lines.back(), "TTCorvane_Link.PostCorvaneAPI 종료");
    EXPECT_TRUE(trace.contains("호출 JSON:\r\n{\"SECR_KEY\":\"****\",\"KEY\":\"dept_rel_c001\""));
    EXPECT_TRUE(trace.contains("\"DEPT_NM\":\"영업 1팀 (본사) 50%*\"")) << "non-ASCII is written as is";
    EXPECT_TRUE(trace.contains("VarCORVANE_API_URL\r\n" + sim.CorvaneUrl()));
    EXPECT_TRUE(trace.contains("응답 JSON:\r\n{\"RSLT_CD\":\"0000\""));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), sim.CorvaneUrl()), 1);
    EXPECT_FALSE(trace.contains(kCertKey));
}

TEST_F(CorvaneApi, RefusedResultCodeRaisesTheStepText) {
    sim.SetFailure("dept_rel_c001", TSimFailure::Result("600"));
    try {
        PostCorvaneChecked(service, DeptRequest(), "Orvanta 부서 연동중 오류발생(");
        FAIL() << "no error";
    } catch (const ELinkStepError& e) {
        EXPECT_STREQ(
            e.what(),
            "Orvanta 부서 연동중 오류발생(처리중 오류가 발생하였습니다.잠시후 이용하시기 바랍니다. [600])");
    }
    sim.SetFailure("dept_rel_c001", TSimFailure::Result("0001"));
    EXPECT_THROW(
        {
            try {
                PostCorvaneChecked(service, DeptRequest(), "P(");
            } catch (const ELinkStepError& e) {
                EXPECT_STREQ(e.what(), "P(알 수 없는 오류 [0001])");
                throw;
            }
        },
        ELinkStepError);
}

TEST_F(CorvaneApi, EmptySecretKeyIsSentAndRefusedWith601) {
    TJson request = NewCorvaneRequest("", "dept_rel_c001", kSiteKey);
    request["REQ_DATA"][0]["DEPT_REC"] = TJson::array();
    try {
        PostCorvaneChecked(service, request, "Orvanta 부서 연동중 오류발생(");
        FAIL() << "no error";
    } catch (const ELinkStepError& e) {
        EXPECT_STREQ(e.what(), "Orvanta 부서 연동중 오류발생(키값이 누락되었습니다. [601])");
    }
}

struct FailureCase {
    const char* name;
    TSimFailure failure;
    const char* errorFragment;
};

class CorvaneApiFailures : public CorvaneApi, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(CorvaneApiFailures, RaisesAClearErrorAndLeavesNoResponse) {
    ShortTimeouts timeouts("1000");
    sim.SetFailure("dept_rel_c001", GetParam().failure);
    TraceCapture trace;
    TJson response = TJson::parse(R"({"stale":true})");
    auto start = std::chrono::steady_clock::now();
    try {
        PostCorvaneAPI(service, DeptRequest(), response);
        FAIL() << "no error";
    } catch (const ECorvaneApiError& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().errorFragment), std::string::npos) << e.what();
    }
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(response.is_null());
    EXPECT_FALSE(trace.contains("TTCorvane_Link.PostCorvaneAPI 종료"));
    // The delayed answer comes after 5 s; the 1 s read time-out must end the call before it. A
    // trickling answer ends at the low-speed check, which libcurl makes once a second: about 4 s.
    EXPECT_LT(elapsed, std::chrono::milliseconds(4900));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, CorvaneApiFailures,
    ::testing::Values(FailureCase{"SilentService", TSimFailure::Delayed(std::chrono::seconds(5)),
                                  "시간이 초과"},
                      FailureCase{"Http500", TSimFailure::Status500(), "HTTP 500"},
                      FailureCase{"EmptyBody", TSimFailure::Empty(), "비어 있습니다"},
                      FailureCase{"BlankBody", TSimFailure::Raw(" \r\n "), "비어 있습니다"},
                      FailureCase{"BrokenJson", TSimFailure::Broken(), "JSON 형식이 아닙니다"},
                      FailureCase{"HtmlPage", TSimFailure::Raw("<html>오류</html>"), "JSON 형식이 아닙니다"},
                      FailureCase{"JsonArray", TSimFailure::Raw("[1,2]"), "JSON 객체가 아닙니다"},
                      // 80 000 levels (160 KB): refused while read, never walked.
                      FailureCase{"NestedAnswer",
                                  TSimFailure::Raw("{\"RSLT_CD\":" + std::string(80000, '[') +
                                                   std::string(80000, ']') + "}"),
                                  "JSON 형식이 아닙니다"},
                      // A byte every 300 ms is never silent for the read time-out; the low-speed
                      // limit ends it.
                      FailureCase{"TricklingAnswer", TSimFailure::Trickling(std::chrono::milliseconds(300)),
                                  "시간이 초과"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CorvaneApi, RefusedConnectionFailsAtOnce) {
    sim.Stop(); // the port is closed now
    TJson response;
    auto start = std::chrono::steady_clock::now();
    try {
        PostCorvaneAPI(service, DeptRequest(), response);
        FAIL() << "no error";
    } catch (const ECorvaneApiError& e) {
        EXPECT_NE(std::string(e.what()).find("연결할 수 없습니다"), std::string::npos) << e.what();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(response.is_null());
}

TEST_F(CorvaneApi, UnusableUrlsFail) {
    TJson response;
    for (const char* url : {"", "ftp://127.0.0.1/x", "file:///etc/passwd", "not a url"}) {
        service.Url = url;
        EXPECT_THROW(PostCorvaneAPI(service, DeptRequest(), response), ECorvaneApiError) << url;
    }
}

TEST_F(CorvaneApi, LenientAnswerWithCommentsAndBlanksIsRead) {
    sim.SetFailure("dept_rel_c001",
                   TSimFailure::Raw(" /* 안내 */ {\"RSLT_CD\":\"0000\",\"MSG\":\"완료\"}\r\n"));
    TJson response;
    PostCorvaneAPI(service, DeptRequest(), response);
    EXPECT_EQ(response["MSG"], "완료");
}

TEST_F(CorvaneApi, RedirectIsNotFollowed) {
    // A service that answers 302 is an HTTP error status, not a hop to another server.
    sim.Stop();
    CorvaneSim target;
    target.AddCompany(kSiteKey, "admin", "pw", kCertKey);
    target.Start();
    httplib::Server redirect;
    int port = redirect.bind_to_any_port("127.0.0.1");
    redirect.Post("/corvane/api", [&](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(target.CorvaneUrl());
    });
    std::thread t([&] { redirect.listen_after_bind(); });
    service.Url = "http://127.0.0.1:" + std::to_string(port) + "/corvane/api";
    TJson response;
    try {
        PostCorvaneAPI(service, DeptRequest(), response);
        ADD_FAILURE() << "no error";
    } catch (const ECorvaneApiError& e) {
        EXPECT_NE(std::string(e.what()).find("HTTP 302"), std::string::npos) << e.what();
    }
    redirect.stop();
    t.join();
    EXPECT_TRUE(target.AllReceived().empty());
}

// An https endpoint is spoken to with the certificate checked: a server whose certificate no
// trusted authority signed never sees the request.
TEST(CorvaneApiTls, UntrustedCertificateIsRefused) {
    TempProgramFolder home;
    const std::string key = home.file("key.pem"), cert = home.file("cert.pem");
    const std::string make =
        "openssl req -x509 -newkey rsa:2048 -nodes -keyout " + key + " -out " + cert +
        " -days 1 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 >/dev/null 2>&1";
    ASSERT_EQ(std::system(make.c_str()), 0);
    httplib::SSLServer server(cert.c_str(), key.c_str());
    ASSERT_TRUE(server.is_valid());
    std::atomic<bool> reached{false};
    server.Post("/corvane/api", [&](const httplib::Request&, httplib::Response& res) {
        reached = true;
        res.set_content("{\"RSLT_CD\":\"0000\"}", "application/json");
    });
    int port = server.bind_to_any_port("127.0.0.1");
    std::thread loop([&] { server.listen_after_bind(); });
    while (!server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    TServiceEndpoint service;
    service.Url = "https://127.0.0.1:" + std::to_string(port) + "/corvane/api";
    TJson response;
    try {
        PostCorvaneAPI(service, NewCorvaneRequest(kCertKey, "dept_rel_c001", kSiteKey), response);
        ADD_FAILURE() << "no error";
    } catch (const ECorvaneApiError& e) {
        EXPECT_NE(std::string(e.what()).find("인증서"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(reached);
    server.stop();
    loop.join();
}

// The CA_FILE of "ini/CorvaneURL.ini" names an extra trusted authority: a service whose certificate
// it signed is reached, with the certificate still checked.
TEST(CorvaneApiTls, CaFileSettingTrustsItsAuthority) {
    TempProgramFolder home;
    const sim::TTestPki certs = sim::MakeTestPki(home.path());
    httplib::SSLServer server(certs.ServerCert.c_str(), certs.ServerKey.c_str());
    ASSERT_TRUE(server.is_valid());
    int reached = 0;
    server.Post("/corvane/api", [&](const httplib::Request&, httplib::Response& res) {
        ++reached;
        res.set_content("{\"RSLT_CD\":\"0000\"}", "application/json");
    });
    int port = server.bind_to_any_port("127.0.0.1");
    std::thread loop([&] { server.listen_after_bind(); });
    while (!server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    TServiceEndpoint service;
    service.Url = "https://127.0.0.1:" + std::to_string(port) + "/corvane/api";
    const TJson request = NewCorvaneRequest(kCertKey, "dept_rel_c001", kSiteKey);
    TJson response;

    EXPECT_THROW(PostCorvaneAPI(service, request, response), ECorvaneApiError);
    EXPECT_EQ(reached, 0);
    SaveAnsiLines(home.file("ini/CorvaneURL.ini"), {"[CorvaneURL]", "CA_FILE=ca.pem", ""});
    service.CaFile = ReadServiceAddresses(false, kCorvaneLink).Corvane.CaFile;
    PostCorvaneAPI(service, request, response);
    EXPECT_EQ(CorvaneResultCode(response), "0000");
    EXPECT_EQ(reached, 1);
    server.stop();
    loop.join();
}

} // namespace
