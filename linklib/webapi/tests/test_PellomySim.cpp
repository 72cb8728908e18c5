// The stand-in Pellomy service: its member checks, answers, failures and TLS, over real HTTP.

#include "PellomySim.h"
#include "TestCertificateAuthority.h"
#include "TestSupport.h"

#include <csignal>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <httplib.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using corvane::sim::PellomySim;
using corvane::sim::PJson;
using corvane::sim::TSimFailure;

namespace {

const char* const kLoginOk = R"({"PTL_ID":"PTL_3","CHNL_ID":"CHNL_1","TRAN_NO":"user_lgn_proc_r001",
    "REQ_DATA":{"CHNL_ID":"CHNL_1","USER_ID":"keeper01","PWD":"s3cret&+"}})";
const char* const kCountOk = R"({"PTL_ID":"P","CHNL_ID":"C","TRAN_NO":"dvsn_list_r001","USE_INTT_ID":"U1",
    "MNGR_DSNC":"A","LNGG_DSNC":"DF","REQ_DATA":{"ACVT_YN":"Y"}})";
const char* const kPage2Ok = R"({"PTL_ID":"P","CHNL_ID":"C","TRAN_NO":"dvsn_list_r001","USE_INTT_ID":"U1",
    "REQ_DATA":{"ACVT_YN":"Y","PAGE_NO":"2","BSUN_CD":"B1"}})";
const char* const kCardOk = R"({"PTL_ID":"P","CHNL_ID":"C","TRAN_NO":"CARD_APPR_R001","USE_INTT_ID":"U1",
    "USER_ID":"keeper01","TRMS_DT":"20260307","TRMS_TKTM":"235959","REQ_DATA":{}})";
const char* const kResolOk = R"({"PTL_ID":"P","CHNL_ID":"C","TRAN_NO":"APPR_PROC_R001","USE_INTT_ID":"U1",
    "USER_ID":"keeper01","TRMS_DT":"20260307","TRMS_TKTM":"000000",
    "REQ_DATA":{"START_DT":"2026-02-01","END_DT":"2026-03-07","SLBU_KIND":"100"}})";

PJson Departments(int n, const std::string& unit) {
    PJson list = PJson::array();
    for (int i = 1; i <= n; ++i)
        list.push_back(
            {{"DVSN_CD", unit + "-" + std::to_string(i)}, {"DVSN_NM", "부서 " + std::to_string(i)}});
    return list;
}

class PellomySimTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim.SetInstitution("U1", "keeper01");
        sim.AddUser(PJson::parse(R"({"USER_ID":"keeper01","PWD":"s3cret&+","STTS":"1","BSNN_NO":"2208100000",
                                     "USER_DSNC":"A","USE_INTT_ID":"U1","BSUN_REC":[]})"));
        sim.AddDepartments("B1", Departments(13, "B1"));
        sim.AddDepartments("B2", Departments(2, "B2"));
        sim.AddCards(PJson::parse(R"([{"CARD_NO":"9410-1111-2222-3333","BANK_CD":"04"}])"));
        sim.AddResolutions(PJson::parse(R"([{"APV_NO":"30001"},{"APV_NO":"30002"}])"));
        sim.Start();
    }

    // Posts "JSONData=" + json to path and returns the parsed answer (url-decoded when asked).
    PJson Post(const std::string& path, const std::string& json, bool urlEncoded = false) {
        httplib::Client client("127.0.0.1", sim.Port());
        auto res = client.Post(path.c_str(), "JSONData=" + json, "application/x-www-form-urlencoded");
        EXPECT_TRUE(res);
        if (!res)
            return {};
        std::string body = res->body;
        if (urlEncoded) {
            std::string decoded;
            for (size_t i = 0; i < body.size(); ++i)
                if (body[i] == '+')
                    decoded += ' ';
                else if (body[i] == '%') {
                    decoded += static_cast<char>(std::stoi(body.substr(i + 1, 2), nullptr, 16));
                    i += 2;
                } else
                    decoded += body[i];
            body = decoded;
        }
        return PJson::parse(body);
    }

    PellomySim sim;
};

} // namespace

TEST_F(PellomySimTest, MemberChecksPerMessageAndRequest) {
    auto with = [](const char* base, const std::function<void(PJson&)>& change) {
        PJson j = PJson::parse(base);
        change(j);
        return j.dump();
    };
    struct Case {
        const char* name;
        std::string path, json, code;
    } cases[] = {
        {"login", "/dept", kLoginOk, "0000"},
        {"count", "/dept", kCountOk, "0000"},
        {"page", "/dev/dept", kPage2Ok, "0000"},
        {"cards", "/api", kCardOk, "0000"},
        {"resolutions", "/real/api", kResolOk, "0000000"},
        {"login at the api endpoint", "/api", kLoginOk, "9999"},
        {"cards at the dept endpoint", "/dept", kCardOk, "9999"},
        {"login with USE_INTT_ID", "/dept", with(kLoginOk, [](PJson& j) { j["USE_INTT_ID"] = "U1"; }),
         "9999"},
        {"login with another CHNL_ID in REQ_DATA", "/dept",
         with(kLoginOk, [](PJson& j) { j["REQ_DATA"]["CHNL_ID"] = "X"; }), "9999"},
        {"count without MNGR_DSNC", "/dept", with(kCountOk, [](PJson& j) { j.erase("MNGR_DSNC"); }), "9999"},
        {"page with LNGG_DSNC", "/dept", with(kPage2Ok, [](PJson& j) { j["LNGG_DSNC"] = "DF"; }), "9999"},
        {"page 0", "/dept", with(kPage2Ok, [](PJson& j) { j["REQ_DATA"]["PAGE_NO"] = "0"; }), "9999"},
        {"page as a number", "/dept", with(kPage2Ok, [](PJson& j) { j["REQ_DATA"]["PAGE_NO"] = 2; }), "9999"},
        {"cards without TRMS_TKTM", "/api", with(kCardOk, [](PJson& j) { j.erase("TRMS_TKTM"); }), "9999"},
        {"cards with a short TRMS_DT", "/api", with(kCardOk, [](PJson& j) { j["TRMS_DT"] = "2026037"; }),
         "9999"},
        {"cards with REQ_DATA members", "/api", with(kCardOk, [](PJson& j) { j["REQ_DATA"]["X"] = "1"; }),
         "9999"},
        {"resolutions without SLBU_KIND", "/api",
         with(kResolOk, [](PJson& j) { j["REQ_DATA"].erase("SLBU_KIND"); }), "9999"},
        {"another institution", "/api", with(kCardOk, [](PJson& j) { j["USE_INTT_ID"] = "U2"; }), "9100"},
        {"wrong password", "/dept", with(kLoginOk, [](PJson& j) { j["REQ_DATA"]["PWD"] = "x"; }), "1002"},
        {"no JSON", "/dept", "{\"TRAN_NO\":", "9999"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Post(c.path, c.json)["RSLT_CD"], c.code) << c.name;

    auto received = sim.Received();
    ASSERT_EQ(received.size(), std::size(cases));
    EXPECT_EQ(received[2].path, "/dev/dept");
    EXPECT_EQ(received[2].pageNo, 2);
    EXPECT_EQ(received[0].Header("content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(received[0].body, std::string("JSONData=") + kLoginOk);
    EXPECT_EQ(received[0].request["REQ_DATA"]["PWD"], "s3cret&+");
    EXPECT_TRUE(received[0].problem.empty());
    EXPECT_FALSE(received[5].problem.empty());
}

TEST_F(PellomySimTest, AnswersFromTheSeededState) {
    PJson login = Post("/dept", kLoginOk);
    EXPECT_EQ(login["RESP_DATA"][0]["BSNN_NO"], "2208100000");
    EXPECT_FALSE(login["RESP_DATA"][0].contains("PWD"));

    PJson count = Post("/dept", kCountOk)["RESP_DATA"][0];
    EXPECT_EQ(count["INQ_TOTL_NCNT"], "15"); // every unit without BSUN_CD
    PJson page2 = Post("/dept", kPage2Ok)["RESP_DATA"][0];
    EXPECT_EQ(page2["INQ_TOTL_NCNT"], "13");
    ASSERT_EQ(page2["REC"].size(), 3u);
    EXPECT_EQ(page2["REC"][0]["DVSN_CD"], "B1-11");

    sim.SetReportedCount("dvsn_list_r001", "40");
    EXPECT_EQ(Post("/dept", kCountOk)["RESP_DATA"][0]["INQ_TOTL_NCNT"], "40");
    PJson cards = Post("/api", kCardOk)["RESP_DATA"][0];
    EXPECT_EQ(cards["REG_NCNT"], "1");
    EXPECT_EQ(cards["CARD_REC"][0]["CARD_NO"], "9410-1111-2222-3333");
    EXPECT_EQ(Post("/api", kResolOk)["RESP_DATA"][0]["REC"].size(), 2u);

    sim.SetAnswerEncoding(PellomySim::AnswerEncoding::UrlEncoded);
    httplib::Client client("127.0.0.1", sim.Port());
    auto raw = client.Post("/dept", std::string("JSONData=") + kLoginOk, "application/x-www-form-urlencoded");
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->body.rfind("%7B%22RSLT_CD%22%3A%220000%22", 0), 0u) << raw->body;
    EXPECT_EQ(Post("/dept", kLoginOk, true)["RESP_DATA"][0]["BSNN_NO"], "2208100000");
}

TEST_F(PellomySimTest, FailuresPerMessageAndPage) {
    sim.SetFailure("dvsn_list_r001#page2", TSimFailure::Result("8001", "조회 오류"));
    sim.SetFailure("CARD_APPR_R001", TSimFailure::Status500());
    EXPECT_EQ(Post("/dept", kCountOk)["RSLT_CD"], "0000");
    EXPECT_EQ(Post("/dept", kPage2Ok)["RSLT_MSG"], "조회 오류");
    httplib::Client client("127.0.0.1", sim.Port());
    auto res = client.Post("/api", std::string("JSONData=") + kCardOk, "application/x-www-form-urlencoded");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 500);

    TSimFailure once = TSimFailure::MalformedEscape();
    once.times = 1;
    sim.SetFailure("APPR_PROC_R001", once);
    res = client.Post("/api", std::string("JSONData=") + kResolOk, "application/x-www-form-urlencoded");
    ASSERT_TRUE(res);
    EXPECT_NE(res->body.find("%G1"), std::string::npos);
    EXPECT_EQ(Post("/api", kResolOk)["RSLT_CD"], "0000000");
}

TEST(PellomySimTls, ServesWithTheTestCertificates) {
    corvane::test::TempProgramFolder folder(false);
    auto pki = corvane::sim::MakeTestPki(folder.path());
    PellomySim sim;
    sim.StartTls(pki.ServerCert, pki.ServerKey);
    EXPECT_EQ(sim.BaseUrl().rfind("https://127.0.0.1:", 0), 0u);

    auto get = [&](const std::string& caFile, const std::string& host) {
        httplib::SSLClient client(host, sim.Port());
        client.enable_server_certificate_verification(true);
        client.set_ca_cert_path(caFile.c_str());
        auto res = client.Get("/_sim/health");
        return res && res->status == 200;
    };
    EXPECT_TRUE(get(pki.CaFile, "127.0.0.1"));
    EXPECT_TRUE(get(pki.CaFile, "localhost"));
    EXPECT_FALSE(get(pki.UntrustedCert, "127.0.0.1"));
    sim.Stop();

    // The other-host certificate is signed by the trusted authority but names another host.
    PellomySim other;
    other.StartTls(pki.OtherHostCert, pki.OtherHostKey);
    httplib::SSLClient client("127.0.0.1", other.Port());
    client.enable_server_certificate_verification(true);
    client.set_ca_cert_path(pki.CaFile.c_str());
    EXPECT_FALSE(client.Get("/_sim/health"));
}

TEST(PellomySimProgram, PrintsItsSettingsServesHttpsAndStopsOnSigterm) {
    corvane::test::TempProgramFolder folder(false);
    const std::string exe = corvane::test::BinFolder() + "pellomy-sim";
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> args{exe, "--tls-dir", folder.path() + "tls"};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);

    FILE* stream = fdopen(out[0], "r");
    char line[512];
    std::string dept, caFile;
    for (int i = 0; i < 4 && fgets(line, sizeof line, stream); ++i) {
        std::string l(line);
        l.erase(l.find_last_not_of("\r\n") + 1);
        if (l.rfind("PELLOMY_DEPT_URL=", 0) == 0)
            dept = l.substr(17);
        if (l.rfind("CA_FILE=", 0) == 0)
            caFile = l.substr(8);
    }
    EXPECT_EQ(dept.rfind("https://127.0.0.1:", 0), 0u) << dept;
    EXPECT_EQ(caFile, folder.path() + "tls/ca.pem");
    if (dept.size() > 18) {
        httplib::SSLClient client("127.0.0.1", std::stoi(dept.substr(18)));
        client.enable_server_certificate_verification(true);
        client.set_ca_cert_path(caFile.c_str());
        auto res = client.Get("/_sim/health");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
    }
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    fclose(stream);
}
