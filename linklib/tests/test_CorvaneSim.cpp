// The stand-in Corvane service: envelope checks, seeded answers, credentials, administration and
// the program.

#include "CorvaneSim.h"
#include "TestSupport.h"
#include "WizardVar.h"
#include "uCodePage.h"
#include "uCorvane_Api.h"
#include "uTextFile.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <httplib.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Declared here so posix_spawn can hand the spawned program the test's own environment.
extern char** environ;

using namespace corvane;
using corvane::sim::CorvaneSim;
using corvane::sim::TSimFailure;

namespace {

// The registration number and certification key of the single company that every fixture test
// registers; NewCorvaneRequest puts the key into SECR_KEY, and UnknownSecretKey shows that any
// other value answers 9001.
const char* const kSiteKey = "1234567890";
const char* const kCertKey = "CK-7F3A9D21";

class SimFixture : public ::testing::Test {
protected:
    // The password holds a space and Korean text, so the certification test checks that both
    // survive encoding. CorvaneUrl is read only after Start, so the endpoint points at the running
    // server.
    void SetUp() override {
        sim.AddCompany(kSiteKey, "admin", "p@ss 워드", kCertKey);
        sim.Start();
        service.Url = sim.CorvaneUrl();
    }

    TServiceEndpoint service;

    // Goes through the client library's PostCorvaneAPI, as the program does, and returns only the
    // result code so tests can compare strings such as "0000".
    std::string Post(const TJson& request) {
        TJson response;
        PostCorvaneAPI(service, request, response);
        return CorvaneResultCode(response);
    }

    // The configuration program's certification request: no SORT, empty SECR_KEY, the form value
    // encoded once (by the HTTP client only).
    TJson PostCertRequest(const std::string& site, const std::string& id, const std::string& pw) {
        TJson r = TJson::object();
        r["SECR_KEY"] = "";
        r["KEY"] = "secr_key_c001";
        r["DOMN"] = "CORVANE";
        TJson d = TJson::object();
        d["REP_BIZ_REG_NO"] = site;
        d["PROD_CD"] = "CMS001";
        d["MST_ID"] = id;
        d["MST_PW"] = pw;
        r["REQ_DATA"] = TJson::array({d});
        // The body is built by hand: compact JSON, converted to the ANSI code page, then passed
        // once through CorvaneEncodePassB. httplib sends the body exactly as given.
        httplib::Client client("127.0.0.1", sim.Port());
        auto res = client.Post("/corvane/api", "JSONData=" + CorvaneEncodePassB(Utf8ToAnsi(CompactJson(r))),
                               "application/x-www-form-urlencoded");
        // A missing answer or a non-200 status throws, so the test fails instead of parsing an
        // empty body.
        if (!res || res->status != 200)
            throw std::runtime_error("no answer");
        // The answer comes back in the ANSI code page and is converted to UTF-8 before parsing.
        return TJson::parse(AnsiToUtf8(res->body));
    }

    CorvaneSim sim;
};

// A case name, an edit applied to a valid user_rel_c001 request, and the result code the service
// must answer.
struct EnvelopeCase {
    const char* name;
    std::function<void(TJson&)> change;
    const char* code;
};

class SimEnvelope : public SimFixture, public ::testing::WithParamInterface<EnvelopeCase> {};

// Beyond the client's code, the service's log must hold exactly one entry with the same code, so
// rejected requests are recorded too.
TEST_P(SimEnvelope, AnswersTheResultCode) {
    TJson r = NewCorvaneRequest(kCertKey, "user_rel_c001", kSiteKey);
    r["REQ_DATA"][0]["USER_REC"] = TJson::array({TJson{{"EMP_NO", "E1"}}});
    GetParam().change(r);
    EXPECT_EQ(Post(r), GetParam().code);
    auto got = sim.AllReceived();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].resultCode, GetParam().code);
}

// Missing or empty SECR_KEY, KEY or REP_BIZ_REG_NO, and a list request without BIZ_NO, answer 601.
// A SECR_KEY that does not match the registration number answers 9001. An unknown KEY, a DOMN that
// is not upper-case CORVANE, a missing SORT, a REQ_DATA that is not a one-element array, or a
// record array that is missing or belongs to another API answers 603.
INSTANTIATE_TEST_SUITE_P(
    Table, SimEnvelope,
    ::testing::Values(
        EnvelopeCase{"Valid", [](TJson&) {}, "0000"},
        EnvelopeCase{"EmptySecretKey", [](TJson& r) { r["SECR_KEY"] = ""; }, "601"},
        EnvelopeCase{"MissingSecretKey", [](TJson& r) { r.erase("SECR_KEY"); }, "601"},
        EnvelopeCase{"UnknownSecretKey", [](TJson& r) { r["SECR_KEY"] = "CK-OTHER"; }, "9001"},
        EnvelopeCase{"KeyOfAnotherCompany", [](TJson& r) { r["REQ_DATA"][0]["REP_BIZ_REG_NO"] = "999"; },
                     "9001"},
        EnvelopeCase{"MissingKey", [](TJson& r) { r.erase("KEY"); }, "601"},
        EnvelopeCase{"UnknownApi", [](TJson& r) { r["KEY"] = "dept_rel_c999"; }, "603"},
        EnvelopeCase{"WrongDomain", [](TJson& r) { r["DOMN"] = "corvane"; }, "603"},
        EnvelopeCase{"MissingSort", [](TJson& r) { r.erase("SORT"); }, "603"},
        EnvelopeCase{"TwoRequestElements", [](TJson& r) { r["REQ_DATA"].push_back(r["REQ_DATA"][0]); },
                     "603"},
        EnvelopeCase{"NoRequestElement", [](TJson& r) { r["REQ_DATA"] = TJson::array(); }, "603"},
        EnvelopeCase{"RequestDataNotArray", [](TJson& r) { r["REQ_DATA"] = r["REQ_DATA"][0]; }, "603"},
        EnvelopeCase{"MissingRegistrationNumber", [](TJson& r) { r["REQ_DATA"][0].erase("REP_BIZ_REG_NO"); },
                     "601"},
        EnvelopeCase{"MissingRecordArray", [](TJson& r) { r["REQ_DATA"][0].erase("USER_REC"); }, "603"},
        EnvelopeCase{"RecordArrayOfAnotherApi", [](TJson& r) { r["KEY"] = "dept_rel_c001"; }, "603"},
        EnvelopeCase{"ListWithoutBizNo", [](TJson& r) { r["KEY"] = "resollist_card_l001"; }, "601"}),
    [](const auto& info) { return std::string(info.param.name); });

// Unlike the certification request, a dept_rel_c001 body encoded only once is refused with 603,
// yet it is still logged, with encodedTwice false.
TEST_F(SimFixture, RejectsAFormValueEncodedOnlyOnce) {
    TJson r = NewCorvaneRequest(kCertKey, "dept_rel_c001", kSiteKey);
    r["REQ_DATA"][0]["DEPT_REC"] = TJson::array();
    httplib::Client client("127.0.0.1", sim.Port());
    auto res = client.Post("/corvane/api", "JSONData=" + CorvaneEncodePassB(Utf8ToAnsi(CompactJson(r))),
                           "application/x-www-form-urlencoded");
    ASSERT_TRUE(res);
    EXPECT_EQ(TJson::parse(AnsiToUtf8(res->body))["RSLT_CD"], "603");
    auto got = sim.ReceivedFor("dept_rel_c001");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_FALSE(got[0].encodedTwice);

    // A broken percent escape and a form without a JSONData field still get a JSON answer carrying
    // 603.
    res = client.Post("/corvane/api", "JSONData=%ZZ", "application/x-www-form-urlencoded");
    ASSERT_TRUE(res);
    EXPECT_EQ(TJson::parse(AnsiToUtf8(res->body))["RSLT_CD"], "603");
    res = client.Post("/corvane/api", "other=1", "application/x-www-form-urlencoded");
    ASSERT_TRUE(res);
    EXPECT_EQ(TJson::parse(AnsiToUtf8(res->body))["RSLT_CD"], "603");
}

// The credential checks answer 9001 for an unknown registration number, 9002 for an unknown ID and
// 9003 for a wrong password. All four attempts are logged, and the first arrives with its password
// decoded exactly as sent.
TEST_F(SimFixture, IssuesTheCertificationKeyForKnownCredentials) {
    auto ok = PostCertRequest(kSiteKey, "admin", "p@ss 워드");
    EXPECT_EQ(ok["RSLT_CD"], "0000");
    EXPECT_EQ(ok["RESP_DATA"][0]["CERT_KEY"], kCertKey);
    EXPECT_EQ(PostCertRequest("000", "admin", "p@ss 워드")["RSLT_CD"], "9001");
    EXPECT_EQ(PostCertRequest(kSiteKey, "root", "p@ss 워드")["RSLT_CD"], "9002");
    EXPECT_EQ(PostCertRequest(kSiteKey, "admin", "p@ss")["RSLT_CD"], "9003");
    auto got = sim.ReceivedFor("secr_key_c001");
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].request["REQ_DATA"][0]["MST_PW"], "p@ss 워드");
}

// A receipt line is matched on the pair APPR_SEQ_NO and RESOLLIST_SEQ_NO, within the list of its
// own kind. For example, C1/2 is removed from the cash list while C1/1 stays, and A2 leaves the
// card list while A1 stays.
TEST_F(SimFixture, ReceiptRemovesConfirmedResolutionsOnly) {
    auto line = [](const char* appr, const char* seq) {
        return TJson{{"APPR_SEQ_NO", appr}, {"RESOLLIST_SEQ_NO", seq}};
    };
    sim.AddResolutions("resollist_card_l001", "B1", TJson::array({line("A1", "1"), line("A2", "1")}));
    sim.AddResolutions("resollist_cash_l001", "B1", TJson::array({line("C1", "1"), line("C1", "2")}));

    TJson receipt = NewCorvaneRequest(kCertKey, "resollist_rcv_c001", kSiteKey);
    receipt["REQ_DATA"][0]["RCV_REC"] = TJson::array({line("A2", "1"), line("C1", "2")});
    EXPECT_EQ(Post(receipt), "0000");

    EXPECT_EQ(sim.PendingResolutions("resollist_card_l001", "B1"), TJson::array({line("A1", "1")}));
    EXPECT_EQ(sim.PendingResolutions("resollist_cash_l001", "B1"), TJson::array({line("C1", "1")}));
}

TEST_F(SimFixture, FailureAppliesToItsApiForTheGivenNumberOfRequests) {
    // With times set to 1, the failure answers 600 once, only for dept_rel_c001. The earlier user
    // request gets 0000, and the second dept request is normal again.
    TSimFailure f = TSimFailure::Result("600");
    f.times = 1;
    sim.SetFailure("dept_rel_c001", f);
    TJson dept = NewCorvaneRequest(kCertKey, "dept_rel_c001", kSiteKey);
    dept["REQ_DATA"][0]["DEPT_REC"] = TJson::array();
    TJson user = NewCorvaneRequest(kCertKey, "user_rel_c001", kSiteKey);
    user["REQ_DATA"][0]["USER_REC"] = TJson::array();
    EXPECT_EQ(Post(user), "0000");
    EXPECT_EQ(Post(dept), "600");
    EXPECT_EQ(Post(dept), "0000");

    // The "*" key makes user_rel_c001 fail as well, until ClearFailures removes it.
    sim.SetFailure("*", TSimFailure::Result("9001"));
    EXPECT_EQ(Post(user), "9001");
    sim.ClearFailures();
    EXPECT_EQ(Post(user), "0000");
}

TEST_F(SimFixture, StopCutsADelayedAnswerShort) {
    // The answer to dept_rel_c001 is held back for five minutes. The client posts from its own
    // thread because Post blocks until the connection ends.
    sim.SetFailure("dept_rel_c001", TSimFailure::Delayed(std::chrono::minutes(5)));
    std::thread client([&] {
        httplib::Client c("127.0.0.1", sim.Port());
        TJson r = NewCorvaneRequest(kCertKey, "dept_rel_c001", kSiteKey);
        c.Post("/corvane/api", CorvaneFormBody(r), "application/x-www-form-urlencoded");
    });
    // Waits at most about two seconds (200 × 10 ms) until the request is logged, so Stop runs
    // while the answer is being held back.
    for (int i = 0; i < 200 && sim.AllReceived().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    auto start = std::chrono::steady_clock::now();
    sim.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    // Joined only after Stop, because the client thread returns only once the server drops the
    // held connection.
    client.join();
}

TEST_F(SimFixture, AdministrationOverHttp) {
    httplib::Client admin("127.0.0.1", sim.Port());
    // /_sim/seed takes resolution lines keyed first by API key, then by BIZ_NO.
    auto seed =
        admin.Post("/_sim/seed",
                   R"({"resolutions":{"resollist_card_l001":{"B7":[{"APPR_SEQ_NO":"S1","BIGO":"식대"}]}}})",
                   "application/json");
    ASSERT_TRUE(seed);
    EXPECT_EQ(seed->status, 200);
    auto fail = admin.Post("/_sim/failure", R"({"key":"user_rel_c001","kind":"result","code":"603"})",
                           "application/json");
    ASSERT_TRUE(fail);
    EXPECT_EQ(fail->status, 200);
    // A failure kind the service does not know is refused with HTTP 400.
    EXPECT_EQ(admin.Post("/_sim/failure", R"({"key":"x","kind":"nonsense"})", "application/json")->status,
              400);

    TJson list = NewCorvaneRequest(kCertKey, "resollist_card_l001", kSiteKey);
    list["REQ_DATA"][0]["BIZ_NO"] = "B7";
    TJson response;
    PostCorvaneAPI(service, list, response);
    EXPECT_EQ(response["RESP_DATA"][0]["RESOL_REC"][0]["BIGO"], "식대");
    TJson user = NewCorvaneRequest(kCertKey, "user_rel_c001", kSiteKey);
    user["REQ_DATA"][0]["USER_REC"] = TJson::array({TJson{{"EMP_NM", "홍길동"}}});
    EXPECT_EQ(Post(user), "603");

    // GET /_sim/received filtered by key returns entries holding the parsed request and its
    // result_code.
    auto received = admin.Get("/_sim/received?key=user_rel_c001");
    ASSERT_TRUE(received);
    TJson r = TJson::parse(received->body);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0]["request"]["REQ_DATA"][0]["USER_REC"][0]["EMP_NM"], "홍길동");
    EXPECT_EQ(r[0]["result_code"], "603");
    // Unfiltered, the log holds the list request and the user request; the administration calls
    // are not part of it.
    EXPECT_EQ(TJson::parse(admin.Get("/_sim/received")->body).size(), 2u);
    EXPECT_EQ(TJson::parse(admin.Get("/_sim/pending?key=resollist_card_l001&biz_no=B7")->body).size(), 1u);

    // DELETE on /_sim/failure removes the seeded failure, and DELETE on /_sim/received empties the
    // log.
    admin.Delete("/_sim/failure");
    EXPECT_EQ(Post(user), "0000");
    admin.Delete("/_sim/received");
    EXPECT_TRUE(sim.AllReceived().empty());
}

// The program: prints its address when ready, serves the seed, ends cleanly on SIGTERM.
TEST(SimProgram, ServesTheSeedFileAndStopsOnSigterm) {
    corvane::test::TempProgramFolder home;
    const std::string seed = home.file("seed.json");
    // The seed file registers one company and a standing failure for arap_rel_c001.
    WriteFileBytes(
        seed, R"({"companies":[{"REP_BIZ_REG_NO":"1234567890","ID":"admin","PASS":"pw","CERT_KEY":"CK-1"}],
        "failures":{"arap_rel_c001":{"kind":"result","code":"600"}}})");
    const std::string exe = corvane::test::BinFolder() + "corvane-sim";
    int out[2];
    // The child's stdout is duplicated onto the pipe's write end, and the child closes its copy of
    // the read end.
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> args{exe, "--port", "0", "--seed", seed};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end, so fgets sees end of file if the child exits without
    // printing.
    close(out[1]);

    FILE* stream = fdopen(out[0], "r");
    char line[512];
    std::string first, second;
    if (fgets(line, sizeof line, stream))
        first = line;
    if (fgets(line, sizeof line, stream))
        second = line;
    // The program prints two lines when ready: a listening message, then CORVANE_URL= followed by
    // the address.
    ASSERT_EQ(first.rfind("corvane-sim listening on http://127.0.0.1:", 0), 0u) << first;
    ASSERT_EQ(second.rfind("CORVANE_URL=http://127.0.0.1:", 0), 0u) << second;
    TServiceEndpoint service;
    // "CORVANE_URL=" is 12 characters long. The length, last non-newline index minus 11, keeps
    // everything up to that index and drops a trailing CR or LF.
    service.Url = second.substr(12, second.find_last_not_of("\r\n") - 11);

    TJson arap = NewCorvaneRequest("CK-1", "arap_rel_c001", "1234567890");
    arap["REQ_DATA"][0]["ARAP_REC"] = TJson::array();
    TJson response;
    PostCorvaneAPI(service, arap, response);
    // The seeded failure answers 600 for arap_rel_c001, while dept_rel_c001 still answers 0000, so
    // the failure is limited to its key.
    EXPECT_EQ(CorvaneResultCode(response), "600");
    TJson dept = NewCorvaneRequest("CK-1", "dept_rel_c001", "1234567890");
    dept["REQ_DATA"][0]["DEPT_REC"] = TJson::array();
    PostCorvaneAPI(service, dept, response);
    EXPECT_EQ(CorvaneResultCode(response), "0000");

    // SIGTERM must end the program normally, with exit status 0.
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    fclose(stream);
}

TEST(SimProgram, HelpDescribesTheOptions) {
    const std::string cmd = corvane::test::BinFolder() + "corvane-sim --help";
    // --help must exit with status 0 and mention every option and the /_sim/received path.
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string text;
    char buf[256];
    while (fgets(buf, sizeof buf, p))
        text += buf;
    EXPECT_EQ(pclose(p), 0);
    for (const char* option : {"--port", "--seed", "--help", "/_sim/received"})
        EXPECT_NE(text.find(option), std::string::npos) << option;
}

} // namespace
