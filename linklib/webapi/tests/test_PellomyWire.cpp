// The Pellomy wire format without a network: request roots, the form body, the answer decoding,
// the paging plan and the login checks.

#include "TestSupport.h"
#include "uClock.h"
#include "uLinkKinds.h"
#include "uPellomy_Api.h"

#include <gtest/gtest.h>
#include <limits>

using namespace corvane;

namespace {

TPellomyIdentity Identity() {
    return {"PTL_3", "CHNL_1", "UTLZ_1000234", "keeper01"};
}

std::vector<std::string> Keys(const TJson& obj) {
    std::vector<std::string> keys;
    for (const auto& [k, v] : obj.items())
        keys.push_back(k);
    return keys;
}

} // namespace

TEST(PellomyWire, RequestRootsCarryTheMembersOfTheirMessage) {
    test::FixedClock clock(MakeLocalTime(2026, 3, 7, 9, 5, 2));
    using V = std::vector<std::string>;
    EXPECT_EQ(Keys(NewPellomyRequest(TPellomyMessage::UserLogin, Identity())),
              (V{"PTL_ID", "CHNL_ID", "TRAN_NO", "REQ_DATA"}));
    EXPECT_EQ(Keys(NewPellomyRequest(TPellomyMessage::DeptList, Identity())),
              (V{"PTL_ID", "CHNL_ID", "TRAN_NO", "USE_INTT_ID", "REQ_DATA"}));
    const TJson card = NewPellomyRequest(TPellomyMessage::CardList, Identity());
    EXPECT_EQ(Keys(card), (V{"PTL_ID", "CHNL_ID", "TRAN_NO", "USE_INTT_ID", "USER_ID", "TRMS_DT", "TRMS_TKTM",
                             "REQ_DATA"}));
    EXPECT_EQ(card["TRAN_NO"], "CARD_APPR_R001");
    EXPECT_EQ(card["USER_ID"], "keeper01");
    EXPECT_EQ(card["TRMS_DT"], "20260307");
    EXPECT_EQ(card["TRMS_TKTM"], "090502");
    EXPECT_EQ(card["REQ_DATA"], TJson::object());
    EXPECT_EQ(NewPellomyRequest(TPellomyMessage::ResolutionList, Identity())["TRAN_NO"], "APPR_PROC_R001");
}

TEST(PellomyWire, SuccessCodesAndPrefixesPerMessage) {
    EXPECT_STREQ(PellomyMessageInfo(TPellomyMessage::UserLogin).SuccessCode, "0000");
    EXPECT_STREQ(PellomyMessageInfo(TPellomyMessage::DeptList).SuccessCode, "0000");
    EXPECT_STREQ(PellomyMessageInfo(TPellomyMessage::CardList).SuccessCode, "0000");
    EXPECT_STREQ(PellomyMessageInfo(TPellomyMessage::ResolutionList).SuccessCode, "0000000");
    EXPECT_TRUE(PellomyMessageInfo(TPellomyMessage::DeptList).OnDeptEndpoint);
    EXPECT_FALSE(PellomyMessageInfo(TPellomyMessage::CardList).OnDeptEndpoint);
}

TEST(PellomyWire, FormBodyIsJsonDataWithRawUtf8AndEscapedFormCharacters) {
    TJson r = TJson::object();
    r["DVSN_NM"] = "경영지원 & 재무+회계 100%=완료";
    r["n"] = 1.5e+20;
    r["q"] = "따옴표 \" 와 \\ 역슬래시";
    r["a&b"] = "";
    EXPECT_EQ(PellomyFormBody(r),
              "JSONData={\"DVSN_NM\":\"경영지원 \\u0026 재무\\u002B회계 100\\u0025\\u003D완료\","
              "\"n\":1.5e+20,\"q\":\"따옴표 \\\" 와 \\\\ 역슬래시\",\"a\\u0026b\":\"\"}");
    // Every JSON parser reads the original text back.
    const std::string body = PellomyFormBody(r);
    EXPECT_EQ(TJson::parse(body.substr(9)), r);
}

TEST(PellomyWire, AnswerDecoding) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"abc", "abc"},   {"a+b", "a b"},    {"%7B%22A%22%3A%22%EA%B0%80%22%7D", "{\"A\":\"가\"}"},
        {"%7b%2c", "{,"}, {"100%%", "100%"}, {"%%41", "%41"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PellomyUrlDecode(c.in), c.out) << c.in;
    for (const char* bad : {"%", "%4", "ab%4", "%G1", "%4x", "%%%"})
        EXPECT_THROW(PellomyUrlDecode(bad), EPellomyError) << bad;
}

TEST(PellomyWire, AnswerParsing) {
    const TJson plain = ParsePellomyAnswer("{\"RSLT_CD\":\"0000\",\"RSLT_MSG\":\"정상 처리\"}");
    EXPECT_EQ(plain["RSLT_MSG"], "정상 처리");
    // A literal plus sign inside a JSON string becomes a blank.
    EXPECT_EQ(ParsePellomyAnswer("{\"RSLT_MSG\":\"a+b\"}")["RSLT_MSG"], "a b");
    EXPECT_EQ(ParsePellomyAnswer("%7B%22RSLT_MSG%22%3A%22%EC%84%B1%EA%B3%B5+%EB%81%9D%22%7D")["RSLT_MSG"],
              "성공 끝");
    for (const std::string& bad :
         {std::string("\xB0\xA1"), std::string("{\"A\":\"\xC0\xAF\"}"), std::string("  "),
          std::string("{\"A\":"), std::string("[1,2]"), std::string("\"text\"")})
        EXPECT_THROW(ParsePellomyAnswer(bad), EPellomyError) << bad;
}

TEST(PellomyWire, FieldsReadNullInAnyCaseAsEmpty) {
    const TJson r = TJson::parse(R"({"A":"NULL","B":"null","C":"Null ","D":7,"E":null,"F":"값","G":{}})");
    EXPECT_EQ(PellomyField(r, "A"), "");
    EXPECT_EQ(PellomyField(r, "B"), "");
    EXPECT_EQ(PellomyField(r, "C"), "Null ");
    EXPECT_EQ(PellomyField(r, "D"), "7");
    EXPECT_EQ(PellomyField(r, "E"), "");
    EXPECT_EQ(PellomyField(r, "F"), "값");
    EXPECT_EQ(PellomyField(r, "G"), "");
    EXPECT_EQ(PellomyField(r, "missing"), "");
    EXPECT_EQ(PellomyResultCode(TJson::parse(R"({"RSLT_CD":"0000000"})")), "0000000");
    EXPECT_EQ(PellomyResultCode(TJson::parse(R"({"RSLT_CD":0})")), "0");
}

TEST(PellomyWire, PageSizes) {
    struct Case {
        long long total;
        long long pages;
        std::vector<int> firstSizes; // pages 1, 2, ... of the first pages
        int lastSize;
    };
    const long long most = std::numeric_limits<long long>::max();
    const Case cases[] = {
        {0, 0, {0}, 0},
        {-3, 0, {0}, 0},
        {1, 1, {1, 0}, 1},
        {10, 1, {10, 0}, 10},
        {11, 2, {10, 1, 0}, 1},
        {20, 2, {10, 10, 0}, 10},
        {25, 3, {10, 10, 5}, 5},
        // The service's count sizes nothing: a count beyond any memory is worked out page by page.
        {most, most / 10 + 1, {10, 10}, static_cast<int>(most % 10)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.total);
        EXPECT_EQ(PellomyPageCount(c.total), c.pages);
        for (size_t p = 0; p < c.firstSizes.size(); ++p)
            EXPECT_EQ(PellomyPageSize(c.total, static_cast<long long>(p) + 1), c.firstSizes[p]);
        EXPECT_EQ(PellomyPageSize(c.total, c.pages), c.lastSize);
        EXPECT_EQ(PellomyPageSize(c.total, 0), 0);
        EXPECT_EQ(PellomyPageSize(c.total, c.pages + 1), 0);
    }
}

namespace {

TJson LoginPayload(const char* stts, const char* bsnnNo, const char* userDsnc) {
    TJson p = TJson::object();
    p["STTS"] = stts;
    p["BSNN_NO"] = bsnnNo;
    p["USER_DSNC"] = userDsnc;
    p["USE_INTT_ID"] = "UTLZ_1000234";
    p["BSUN_REC"] = TJson::parse(R"([{"BSUN_ID":"B100","MAIN_BLNG_YN":"N","BSNN_NO":"2208100001"},
                                     {"BSUN_ID":"B200","MAIN_BLNG_YN":"Y","BSNN_NO":"2208100002"},
                                     {"BSUN_ID":"B300","MAIN_BLNG_YN":"N","BSNN_NO":"2208100003"}])");
    return p;
}

} // namespace

TEST(PellomyWire, LoginChecksEachFailureReplacingTheOneBefore) {
    struct Case {
        const char *stts, *bsnnNo, *dsnc, *failure;
    } cases[] = {
        {"1", "2208100000", "A", ""},
        {"0", "2208100000", "A", "승인된 사용자가 아닙니다.\r\n확인후 인증하세요"},
        {"1", "2208199999", "A", "사업자번호가 일치하지 않습니다.\r\n확인후 인증하세요"},
        {"0", "2208100000", "B", "관리자정보가 아닙니다.\r\n확인후 인증하세요"},
        {"0", "2208199999", "A", "사업자번호가 일치하지 않습니다.\r\n확인후 인증하세요"},
    };
    for (const auto& c : cases) {
        auto r = CheckPellomyLogin(LoginPayload(c.stts, c.bsnnNo, c.dsnc), "2208100000", kPellomyLink);
        EXPECT_EQ(r.CheckFailure, c.failure) << c.stts << c.bsnnNo << c.dsnc;
        EXPECT_EQ(r.UseInttId, *c.failure ? "" : "UTLZ_1000234");
        // The business-unit list and the main business number come in both cases.
        EXPECT_EQ(r.BsunIds, "B100;B200;B300");
        EXPECT_EQ(r.BsnnNo, "2208100002");
    }
}

TEST(PellomyWire, LoginBusinessUnitsByLinkKind) {
    TJson p = LoginPayload("1", "2208100000", "A");
    auto quelda = CheckPellomyLogin(p, "2208100000", kQueldaLink);
    EXPECT_EQ(quelda.BsunIds, "");
    EXPECT_EQ(quelda.BsnnNo, "2208100000");
    EXPECT_EQ(quelda.UseInttId, "UTLZ_1000234");

    // Several main units: the last one counts; an empty id keeps its place in the list.
    p["BSUN_REC"] = TJson::parse(R"([{"BSUN_ID":"","MAIN_BLNG_YN":"Y","BSNN_NO":"1"},
                                     {"BSUN_ID":"B2","MAIN_BLNG_YN":"Y","BSNN_NO":"2"}])");
    auto pellomy = CheckPellomyLogin(p, "2208100000", kPellomyLink);
    EXPECT_EQ(pellomy.BsunIds, ";B2");
    EXPECT_EQ(pellomy.BsnnNo, "2");
    p.erase("BSUN_REC");
    pellomy = CheckPellomyLogin(p, "2208100000", kPellomyLink);
    EXPECT_EQ(pellomy.BsunIds, "");
    EXPECT_EQ(pellomy.BsnnNo, "");
}
