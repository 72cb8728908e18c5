// The Pellomy client against the stand-in service over HTTPS, trusted through CA_FILE.

#include "PellomySim.h"
#include "TestCertificateAuthority.h"
#include "TestSupport.h"
#include "WizardVar.h"
#include "uLinkKinds.h"
#include "uPellomy_Api.h"
#include "uTextFile.h"

#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>

using namespace corvane;
using corvane::sim::PellomySim;
using corvane::sim::PJson;
using corvane::sim::TSimFailure;
using corvane::test::TempProgramFolder;
using corvane::test::TraceCapture;

namespace {

const char* const kUseInttId = "UTLZ_1000234";
const char* const kUserId = "keeper01";

TPellomyIdentity Identity() {
    return {"PTL_3", "CHNL_1", kUseInttId, kUserId};
}

PJson Departments(int n, const std::string& unit) {
    PJson list = PJson::array();
    for (int i = 1; i <= n; ++i)
        list.push_back({{"DVSN_CD", unit + std::to_string(100 + i)},
                        {"DVSN_NM", "영업" + std::to_string(i) + "팀"},
                        {"HGRN_DVSN_CD", unit + "100"},
                        {"FLDR_YN", "null"}});
    return list;
}

// Sets the test-only time-out override while it lives.
class ShortTimeouts {
public:
    explicit ShortTimeouts(const char* ms) { setenv("CORVANE_TEST_HTTP_TIMEOUT_MS", ms, 1); }
    ~ShortTimeouts() { unsetenv("CORVANE_TEST_HTTP_TIMEOUT_MS"); }
};

class PellomyApi : public ::testing::Test {
protected:
    void SetUp() override {
        pki = corvane::sim::MakeTestPki(home.path());
        sim.SetInstitution(kUseInttId, kUserId);
        sim.AddUser(
            PJson::parse(R"({"USER_ID":"keeper01","PWD":"s3cret&+=%","STTS":"1","BSNN_NO":"2208100000",
            "USER_DSNC":"A","USE_INTT_ID":"UTLZ_1000234","BSUN_REC":[
            {"BSUN_ID":"B100","MAIN_BLNG_YN":"N","BSNN_NO":"2208100001"},
            {"BSUN_ID":"B200","MAIN_BLNG_YN":"Y","BSNN_NO":"2208100002"}]})"));
        sim.AddCards(
            PJson::parse(R"([{"BANK_CD":"04","CARD_NO":"9410-1111-2222-3333","MMBR_KR_NM":"한지우"}])"));
        sim.AddResolutions(PJson::parse(R"([{"APV_NO":"30001","RMK":"거래처 식대"},{"APV_NO":"30002"}])"));
        sim.StartTls(pki.ServerCert, pki.ServerKey);
        WriteUrls(pki.CaFile);
    }

    void WriteUrls(const std::string& caFile) {
        WriteFileBytes(home.file("ini/PellomyURL.ini"),
                       "[PellomyURL]\r\nDEV_DEPT_URL=" + sim.DeptUrl("/dev") +
                           "\r\nDEV_URL=" + sim.ApiUrl("/dev") + "\r\nREAL_DEPT_URL=" + sim.DeptUrl("/real") +
                           "\r\nREAL_URL=" + sim.ApiUrl("/real") +
                           (caFile.empty() ? std::string() : "\r\nCA_FILE=" + caFile) + "\r\n");
    }

    TPellomyClient Client(TPellomyCaller caller = TPellomyCaller::LinkLibrary) {
        return TPellomyClient(ReadServiceAddresses(false, kPellomyLink).Pellomy, caller);
    }

    TempProgramFolder home;
    corvane::sim::TTestPki pki;
    PellomySim sim;
};

} // namespace

TEST_F(PellomyApi, EachMessageOverVerifiedTls) {
    auto client = Client();
    TJson login = client.Login(Identity(), kUserId, "s3cret&+=%");
    EXPECT_EQ(login["USE_INTT_ID"], kUseInttId);
    TJson cards = client.Cards(Identity());
    EXPECT_EQ(cards["REG_NCNT"], "1");
    EXPECT_EQ(cards["CARD_REC"][0]["MMBR_KR_NM"], "한지우");
    TJson resolutions = client.Resolutions(Identity(), "2026-02-01", "2026-03-02");
    EXPECT_EQ(resolutions["REC"][0]["RMK"], "거래처 식대");

    const auto received = sim.Received();
    ASSERT_EQ(received.size(), 3u);
    const char* paths[] = {"/real/dept", "/real/api", "/real/api"};
    for (size_t i = 0; i < received.size(); ++i) {
        EXPECT_EQ(received[i].path, paths[i]);
        EXPECT_EQ(received[i].problem, "") << received[i].tranNo;
        EXPECT_EQ(received[i].Header("Content-Type"), "application/x-www-form-urlencoded");
        EXPECT_EQ(received[i].Header("Content-Encoding"), "utf-8");
    }
    EXPECT_EQ(received[0].request["REQ_DATA"], PJson::parse(R"({"CHNL_ID":"CHNL_1","USER_ID":"keeper01",
                                                                  "PWD":"s3cret&+=%"})"));
    EXPECT_EQ(received[2].request["REQ_DATA"],
              PJson::parse(R"({"START_DT":"2026-02-01","END_DT":"2026-03-02","SLBU_KIND":"100"})"));
}

TEST_F(PellomyApi, KoreanTextAndFormCharactersTravelAsExactBytes) {
    auto client = Client();
    sim.AddUser(PJson::parse(R"({"USER_ID":"관리자+1","PWD":"a&b=c","STTS":"1"})"));
    client.Login({"PTL_3", "CHNL_1", "", ""}, "관리자+1", "a&b=c");
    const auto received = sim.Received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(
        received[0].body,
        "JSONData={\"PTL_ID\":\"PTL_3\",\"CHNL_ID\":\"CHNL_1\",\"TRAN_NO\":\"user_lgn_proc_r001\","
        "\"REQ_DATA\":{\"CHNL_ID\":\"CHNL_1\",\"USER_ID\":\"\xEA\xB4\x80\xEB\xA6\xAC\xEC\x9E\x90\\u002B1\","
        "\"PWD\":\"a\\u0026b\\u003Dc\"}}");
    EXPECT_EQ(received[0].request["REQ_DATA"]["USER_ID"], "관리자+1");
    EXPECT_EQ(received[0].resultCode, "0000");
}

TEST_F(PellomyApi, DepartmentPaging) {
    struct Case {
        int departments;
        std::vector<int> pages; // records the service hands out per page request
    } cases[] = {{0, {}}, {10, {10}}, {11, {10, 1}}, {20, {10, 10}}};
    for (const auto& c : cases) {
        PellomySim fresh;
        fresh.SetInstitution(kUseInttId, kUserId);
        fresh.AddDepartments("B100", Departments(c.departments, "D"));
        fresh.StartTls(pki.ServerCert, pki.ServerKey);
        TPellomyClient client({fresh.DeptUrl(), fresh.ApiUrl(), pki.CaFile}, TPellomyCaller::LinkLibrary);
        const auto records = client.Departments(Identity(), std::nullopt);
        ASSERT_EQ(records.size(), static_cast<size_t>(c.departments));
        for (int i = 0; i < c.departments; ++i)
            EXPECT_EQ(records[i]["DVSN_CD"], "D" + std::to_string(101 + i));

        const auto received = fresh.ReceivedFor("dvsn_list_r001");
        ASSERT_EQ(received.size(), 1 + c.pages.size()) << c.departments;
        EXPECT_EQ(received[0].request["MNGR_DSNC"], "A");
        EXPECT_EQ(received[0].request["LNGG_DSNC"], "DF");
        EXPECT_EQ(received[0].request["REQ_DATA"], PJson::parse(R"({"ACVT_YN":"Y"})"));
        for (size_t p = 1; p < received.size(); ++p) {
            EXPECT_EQ(received[p].problem, "");
            EXPECT_EQ(received[p].pageNo, static_cast<int>(p));
            EXPECT_FALSE(received[p].request.contains("MNGR_DSNC"));
            EXPECT_FALSE(received[p].request.contains("LNGG_DSNC"));
        }
    }
}

TEST_F(PellomyApi, DepartmentCountsThatDoNotMatchTheRecords) {
    sim.AddDepartments("B100", Departments(12, "D"));
    sim.AddDepartments("B200", Departments(3, "E"));
    auto client = Client();

    // More announced than there are: page 2 holds 2 of its 10, so the list cannot be whole and the
    // fetch fails there, naming the page.
    sim.SetReportedCount("dvsn_list_r001", "45");
    try {
        client.Departments(Identity(), "B100");
        ADD_FAILURE() << "a short page was taken as the whole list";
    } catch (const EPellomyError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Orvanta 부서 연동중 오류발생(부서목록 page 2에 10건이어야 하나 2건뿐입니다 (전체 45건))");
    }
    auto received = sim.ReceivedFor("dvsn_list_r001");
    ASSERT_EQ(received.size(), 3u); // count, pages 1 and 2
    EXPECT_EQ(received[2].request["REQ_DATA"],
              PJson::parse(R"({"ACVT_YN":"Y","PAGE_NO":"2","BSUN_CD":"B100"})"));

    // Fewer announced: nothing past the count is taken.
    sim.ClearReceived();
    sim.SetReportedCount("dvsn_list_r001", "11");
    auto records = client.Departments(Identity(), "");
    ASSERT_EQ(records.size(), 11u);
    EXPECT_EQ(records[10]["DVSN_CD"], "D111");
    EXPECT_EQ(sim.ReceivedFor("dvsn_list_r001").size(), 3u);

    // A count beyond any memory: the requests end at the first page short of its records.
    sim.ClearReceived();
    sim.SetReportedCount("dvsn_list_r001", "9223372036854775807");
    EXPECT_THROW(client.Departments(Identity(), "B100"), EPellomyError);
    EXPECT_EQ(sim.ReceivedFor("dvsn_list_r001").size(), 3u); // count, pages 1 and 2

    // An empty page in the middle of a list whose count is right: not the end of the list.
    sim.ClearReceived();
    sim.SetReportedCount("dvsn_list_r001", std::nullopt);
    sim.SetFailure("dvsn_list_r001#page2",
                   TSimFailure::Raw(R"({"RSLT_CD":"0000","RESP_DATA":[{"INQ_TOTL_NCNT":"25","REC":[]}]})"));
    sim.AddDepartments("B300", Departments(25, "M"));
    EXPECT_THROW(client.Departments(Identity(), "B300"), EPellomyError);
    sim.ClearFailures();

    sim.SetReportedCount("dvsn_list_r001", "12개");
    EXPECT_THROW(client.Departments(Identity(), std::nullopt), EPellomyError);
}

TEST_F(PellomyApi, FailuresOfACallFailTheFetch) {
    sim.AddDepartments("B100", Departments(25, "D"));
    // Well above what a busy machine takes to answer, well below the 3 s of the late answer.
    ShortTimeouts timeouts("1500");
    struct Case {
        const char* key;
        TSimFailure failure;
        std::string text; // "" when only the type counts
    } cases[] = {
        {"dvsn_list_r001#page2", TSimFailure::Result("8001", "조회 오류"),
         "Orvanta 부서 연동중 오류발생(조회 오류 [8001])"},
        {"dvsn_list_r001#count", TSimFailure::Result("8002", "권한 없음"),
         "Orvanta 부서 연동중 오류발생(권한 없음 [8002])"},
        {"dvsn_list_r001#page3", TSimFailure::Status500(), ""},
        {"dvsn_list_r001#page1", TSimFailure::Broken(), ""},
        {"dvsn_list_r001#page2", TSimFailure::Empty(), ""},
        {"dvsn_list_r001#page2", TSimFailure::MalformedEscape(), ""},
        {"dvsn_list_r001#page1", TSimFailure::Delayed(std::chrono::milliseconds(3000)), ""},
        {"dvsn_list_r001#page2", TSimFailure::Raw("{\"RSLT_CD\":\"0000\"}"), ""},
        {"dvsn_list_r001#page2",
         TSimFailure::Raw("{\"RSLT_CD\":\"0000\",\"RESP_DATA\":[{\"REC\":[\"\xB0\xA1\"]}]}"), ""},
        // 80 000 levels of arrays (160 KB) are refused while they are read; nothing walks them.
        {"dvsn_list_r001#page2",
         TSimFailure::Raw("{\"RSLT_CD\":\"0000\",\"RESP_DATA\":" + std::string(80000, '[') +
                          std::string(80000, ']') + "}"),
         ""},
        // Never silent for the read time-out, far too slow to be an answer.
        {"dvsn_list_r001#page1", TSimFailure::Trickling(std::chrono::milliseconds(100)), ""},
        // The service's text reaches the run log and the screen without its line breaks and escape
        // sequences.
        {"dvsn_list_r001#page1", TSimFailure::Result("8003", "조회\r\n  [정상] 가짜\x1b[2K"),
         "Orvanta 부서 연동중 오류발생(조회    [정상] 가짜 [2K [8003])"},
    };
    auto client = Client();
    for (const auto& c : cases) {
        sim.ClearFailures();
        sim.SetFailure(c.key, c.failure);
        try {
            client.Departments(Identity(), std::nullopt);
            ADD_FAILURE() << c.key << " did not fail";
        } catch (const EPellomyError& e) {
            if (!c.text.empty()) {
                EXPECT_EQ(std::string(e.what()), c.text);
            }
        }
    }
}

TEST_F(PellomyApi, ResultCodesPerMessage) {
    auto client = Client();
    sim.SetFailure("APPR_PROC_R001", TSimFailure::Result("0000", "처리완료"));
    try {
        client.Resolutions(Identity(), "2026-02-01", "2026-03-02");
        ADD_FAILURE() << "0000 was taken as the success of APPR_PROC_R001";
    } catch (const EPellomyResultError& e) {
        EXPECT_EQ(std::string(e.what()), "Orvanta 법인카드 결의내역 연동중 오류발생(처리완료 [0000])");
        EXPECT_EQ(e.Code, "0000");
    }
    sim.SetFailure("CARD_APPR_R001", TSimFailure::Result("0000000", "x"));
    EXPECT_THROW(client.Cards(Identity()), EPellomyResultError);

    // The configuration program's wording has no prefix.
    auto config = Client(TPellomyCaller::ConfigProgram);
    try {
        config.Login(Identity(), kUserId, "wrong");
        ADD_FAILURE() << "a wrong password was accepted";
    } catch (const EPellomyResultError& e) {
        EXPECT_EQ(std::string(e.what()), "비밀번호가 일치하지 않습니다 [1002]");
    }
}

// The login carries the password: an http address is refused before anything is sent, by the
// link run and the configuration program alike.
TEST_F(PellomyApi, AnHttpAddressIsRefusedAndNothingIsSent) {
    PellomySim plain;
    plain.SetInstitution(kUseInttId, kUserId);
    plain.Start();
    TPellomyEndpoints endpoints{plain.DeptUrl("/real"), plain.ApiUrl("/real"), ""};
    ASSERT_EQ(endpoints.DeptURL.rfind("http://", 0), 0u);
    for (auto caller : {TPellomyCaller::LinkLibrary, TPellomyCaller::ConfigProgram}) {
        TPellomyClient client(endpoints, caller);
        try {
            client.Login(Identity(), kUserId, "s3cret&+=%");
            ADD_FAILURE() << "an http address was used";
        } catch (const EPellomyError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Pellomy API 주소가 https 주소가 아닙니다: " + endpoints.DeptURL);
        }
        EXPECT_THROW(client.Cards(Identity()), EPellomyError);
    }
    EXPECT_TRUE(plain.Received().empty());
    plain.Stop();
}

TEST_F(PellomyApi, UrlEncodedAnswersAreRead) {
    sim.SetAnswerEncoding(PellomySim::AnswerEncoding::UrlEncoded);
    sim.AddDepartments("B100", Departments(11, "D"));
    auto client = Client();
    EXPECT_EQ(client.Login(Identity(), kUserId, "s3cret&+=%")["BSUN_REC"][1]["BSUN_ID"], "B200");
    auto records = client.Departments(Identity(), std::nullopt);
    ASSERT_EQ(records.size(), 11u);
    EXPECT_EQ(records[0]["DVSN_NM"], "영업1팀");
    EXPECT_EQ(client.Resolutions(Identity(), "", "")["REC"][0]["RMK"], "거래처 식대");
}

TEST_F(PellomyApi, UntrustedOrMisnamedCertificatesSendNothing) {
    struct Case {
        const char* name;
        std::string cert, key, caFile;
    } cases[] = {
        {"no CA_FILE", pki.ServerCert, pki.ServerKey, ""},
        {"another authority", pki.UntrustedCert, pki.UntrustedKey, pki.CaFile},
        {"another host name", pki.OtherHostCert, pki.OtherHostKey, pki.CaFile},
        {"CA_FILE missing", pki.ServerCert, pki.ServerKey, home.file("missing.pem")},
    };
    for (const auto& c : cases) {
        PellomySim other;
        other.AddUser(PJson::parse(R"({"USER_ID":"keeper01","PWD":"pw"})"));
        other.StartTls(c.cert, c.key);
        TPellomyClient client({other.DeptUrl(), other.ApiUrl(), c.caFile}, TPellomyCaller::LinkLibrary);
        EXPECT_THROW(client.Login(Identity(), kUserId, "pw"), EPellomyError) << c.name;
        EXPECT_TRUE(other.Received().empty()) << c.name;
    }
}

TEST_F(PellomyApi, DevelopmentModeUsesTheDevEndpoints) {
    for (bool dev : {true, false}) {
        const TServiceAddresses addresses = ReadServiceAddresses(dev, kQueldaLink);
        EXPECT_EQ(addresses.Pellomy.DeptURL, sim.DeptUrl(dev ? "/dev" : "/real"));
        EXPECT_EQ(addresses.Pellomy.ApiURL, sim.ApiUrl(dev ? "/dev" : "/real"));
        EXPECT_EQ(addresses.Pellomy.CaFile, pki.CaFile);
        EXPECT_EQ(addresses.Corvane.Url, ""); // the other service's file is not read
        TPellomyClient client(addresses.Pellomy, TPellomyCaller::LinkLibrary);
        client.Login(Identity(), kUserId, "s3cret&+=%");
        client.Cards(Identity());
    }
    const auto received = sim.Received();
    ASSERT_EQ(received.size(), 4u);
    EXPECT_EQ(received[0].path, "/dev/dept");
    EXPECT_EQ(received[1].path, "/dev/api");
    EXPECT_EQ(received[2].path, "/real/dept");
    EXPECT_EQ(received[3].path, "/real/api");

    // A relative CA_FILE is taken from the programs' folder.
    WriteUrls("ca.pem");
    EXPECT_EQ(ReadServiceAddresses(false, kPellomyLink).Pellomy.CaFile, home.file("ca.pem"));
}

TEST_F(PellomyApi, TracesNameEachCallAndNeverThePassword) {
    sim.AddDepartments("B100", Departments(3, "D"));
    TraceCapture trace;
    Client().Login(Identity(), kUserId, "s3cret&+=%");
    Client().Departments(Identity(), std::nullopt);
    Client(TPellomyCaller::ConfigProgram).Login(Identity(), kUserId, "s3cret&+=%");
    const std::string all = trace.joined();
    EXPECT_EQ(all.find("s3cret"), std::string::npos) << all;
    for (const std::string& line :
         {std::string("user_lgn_proc_r001(사용자로그인처리)발신:\r\n{\"PTL_ID\":\"PTL_3\""),
          "user_lgn_proc_r001:\r\n" + sim.DeptUrl("/real"),
          std::string("user_lgn_proc_r001(사용자로그인처리)응답:\r\n{"),
          std::string("dvsn_list_r001(부서목록조회)발신:\r\n"),
          std::string("dvsn_list_r001(부서목록조회)발신(page 1):\r\n"),
          std::string("dvsn_list_r001(부서목록조회)응답(page 1):\r\n"),
          "VarPELLOMY_API_URL:\r\n" + sim.DeptUrl("/real")})
        EXPECT_NE(all.find(line), std::string::npos) << line;
}

TEST_F(PellomyApi, LoginOfTheConfigurationProgram) {
    sim.AddUser(PJson::parse(R"({"USER_ID":"clerk07","PWD":"pw7","STTS":"0","BSNN_NO":"2208100000",
        "USER_DSNC":"B","USE_INTT_ID":"UTLZ_1000234","BSUN_REC":[
        {"BSUN_ID":"B100","MAIN_BLNG_YN":"N","BSNN_NO":"2208100001"},
        {"BSUN_ID":"B200","MAIN_BLNG_YN":"Y","BSNN_NO":"2208100002"},
        {"BSUN_ID":"B300","MAIN_BLNG_YN":"N","BSNN_NO":"2208100003"}]})"));
    auto client = Client(TPellomyCaller::ConfigProgram);
    const TPellomyIdentity panel{"PTL_3", "CHNL_1", "", ""};

    auto ok = RequestPellomyLogin(client, panel, kUserId, "s3cret&+=%", "2208100000", "PELLOMY_LINK");
    EXPECT_EQ(ok.CheckFailure, "");
    EXPECT_EQ(ok.UseInttId, kUseInttId);
    EXPECT_EQ(ok.BsunIds, "B100;B200");
    EXPECT_EQ(ok.BsnnNo, "2208100002");
    auto quelda = RequestPellomyLogin(client, panel, kUserId, "s3cret&+=%", "2208100000", "QUELDA_LINK");
    EXPECT_EQ(quelda.BsunIds, "");
    EXPECT_EQ(quelda.BsnnNo, "2208100000");
    auto wrongSite = RequestPellomyLogin(client, panel, kUserId, "s3cret&+=%", "2208199999", "PELLOMY_LINK");
    EXPECT_EQ(wrongSite.CheckFailure, "사업자번호가 일치하지 않습니다.\r\n확인후 인증하세요");
    EXPECT_EQ(wrongSite.UseInttId, "");

    // Not approved and no administrator, with a matching business number: only the last text shows.
    auto clerk = RequestPellomyLogin(client, panel, "clerk07", "pw7", "2208100000", "PELLOMY_LINK");
    EXPECT_EQ(clerk.CheckFailure, "관리자정보가 아닙니다.\r\n확인후 인증하세요");
    EXPECT_EQ(clerk.UseInttId, "");
    EXPECT_EQ(clerk.BsunIds, "B100;B200;B300");
    EXPECT_EQ(clerk.BsnnNo, "2208100002");

    const auto received = sim.ReceivedFor("user_lgn_proc_r001");
    ASSERT_EQ(received.size(), 4u);
    for (const auto& r : received)
        EXPECT_EQ(r.problem, "");
    EXPECT_THROW(RequestPellomyLogin(client, panel, "nobody", "x", "2208100000", "PELLOMY_LINK"),
                 EPellomyResultError);
}
