#include "uCodePage.h"
#include "uCorvane_Api.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

struct EncodingCase {
    const char* name;
    std::string utf8;  // text as the program holds it
    std::string passA; // after the CP949 conversion and pass A
    std::string passB; // what the form value carries
};

class CorvaneEncoding : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(CorvaneEncoding, BothPassesByteForByte) {
    const auto& c = GetParam();
    std::string a = CorvaneEncodePassA(Utf8ToAnsi(c.utf8));
    EXPECT_EQ(a, c.passA);
    EXPECT_EQ(CorvaneEncodePassB(a), c.passB);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CorvaneEncoding,
    ::testing::Values(EncodingCase{"BlankStarPercent", "a b*c%", "a+b*c%25", "a+b%2Ac%2525"},
                      // 가 is B0 A1 and 한 is C7 D1 in CP949: each byte escaped by pass A, its % by pass B.
                      EncodingCase{"Korean", "가", "%B0%A1", "%25B0%25A1"},
                      EncodingCase{"KoreanWord", "한가", "%C7%D1%B0%A1", "%25C7%25D1%25B0%25A1"},
                      EncodingCase{"KeptCharacters", "!$'()*-.@_azAZ09", "!$'()*-.@_azAZ09",
                                   "!$'()%2A-.@_azAZ09"},
                      EncodingCase{"JsonPunctuation", "{\"K\":[1,2]}", "%7B%22K%22%3A%5B1%2C2%5D%7D",
                                   "%257B%2522K%2522%253A%255B1%252C2%255D%257D"},
                      EncodingCase{"PlusAmpersandEquals", "a+b&c=d", "a%2Bb%26c%3Dd", "a%252Bb%2526c%253Dd"},
                      EncodingCase{"TildeSlashHash", "~/#", "%7E%2F%23", "%257E%252F%2523"},
                      EncodingCase{"ControlCharacters", "\r\n\t", "%0D%0A%09", "%250D%250A%2509"},
                      // Leading and trailing blanks are "+" after pass A, so the trim changes nothing.
                      EncodingCase{"OuterBlanks", " x ", "+x+", "+x+"}, EncodingCase{"Empty", "", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CorvaneEncodingPassB, EscapesExactlyItsByteSet) {
    // Pass B alone, over every byte: # % * < > [ ], below 0x21 and above 0x80 are escaped.
    for (int b = 0; b < 256; ++b) {
        std::string in(1, static_cast<char>(b));
        std::string out = CorvaneEncodePassB(in);
        bool escaped =
            b < 0x21 || b > 0x80 || std::string("#%*<>[]").find(static_cast<char>(b)) != std::string::npos;
        if (escaped) {
            char expect[4];
            std::snprintf(expect, sizeof expect, "%%%02X", b);
            EXPECT_EQ(out, expect) << "byte " << b;
        } else {
            EXPECT_EQ(out, in) << "byte " << b;
        }
    }
}

TEST(CorvaneFormBody, IsJsonDataWithTheCompactRequestEncodedTwice) {
    TJson request = TJson::object();
    request["KEY"] = "dept_rel_c001";
    request["NM"] = "가 b";
    EXPECT_EQ(CompactJson(request), "{\"KEY\":\"dept_rel_c001\",\"NM\":\"가 b\"}");
    EXPECT_EQ(CorvaneFormBody(request), "JSONData=%257B%2522KEY%2522%253A%2522dept_rel_c001%2522%252C%2522NM%"
                                        "2522%253A%2522%25B0%25A1+b%2522%257D");
}

TEST(CorvaneEnvelope, HoldsTheFiveMembersAndOneRequestElement) {
    TJson r = NewCorvaneRequest("CERT", "dept_rel_c001", "1234567890");
    EXPECT_EQ(CompactJson(r),
              "{\"SECR_KEY\":\"CERT\",\"KEY\":\"dept_rel_c001\",\"DOMN\":\"CORVANE\",\"SORT\":\"\","
              "\"REQ_DATA\":[{\"REP_BIZ_REG_NO\":\"1234567890\"}]}");
}

struct CodeCase {
    std::string code;
    std::string message;
};

class ResultCodes : public ::testing::TestWithParam<CodeCase> {};

TEST_P(ResultCodes, MessageOfTheCode) {
    EXPECT_EQ(ResultCodeMessage(GetParam().code), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ResultCodes,
    ::testing::Values(CodeCase{"0000", "정상처리 되었습니다."},
                      CodeCase{"600", "처리중 오류가 발생하였습니다.잠시후 이용하시기 바랍니다."},
                      CodeCase{"601", "키값이 누락되었습니다."},
                      CodeCase{"603", "수신자료 포맷이 맞지 않습니다."},
                      CodeCase{"9001", "등록된 업체 정보가 없습니다."},
                      CodeCase{"9002", "관리자 정보가 일치하지 않습니다."},
                      CodeCase{"9003", "관리자 비밀번호가 일치하지 않습니다."},
                      // exact comparison: no trimming, no numeric reading
                      CodeCase{"0001", "알 수 없는 오류"}, CodeCase{"0", "알 수 없는 오류"},
                      CodeCase{"0600", "알 수 없는 오류"}, CodeCase{"601 ", "알 수 없는 오류"},
                      CodeCase{"", "알 수 없는 오류"}));

TEST(CorvaneResultCode, ReadsTextNumbersAndAbsence) {
    EXPECT_EQ(CorvaneResultCode(TJson::parse(R"({"RSLT_CD":"0000"})")), "0000");
    EXPECT_EQ(CorvaneResultCode(TJson::parse(R"({"RSLT_CD":601})")), "601");
    EXPECT_EQ(CorvaneResultCode(TJson::parse(R"({"RESP_DATA":[]})")), "");
    EXPECT_EQ(CorvaneResultCode(TJson()), "");
}

// The certification-key request is encoded once, unlike the module requests.
TEST(CorvaneCertFormBody, EscapesTheFormCharactersOnceAndLeavesTheRest) {
    EXPECT_EQ(CorvaneCertFormBody("  {\"A\":\"x+y&z=1 %*<>[]#!\"}\r\n"),
              "JSONData={\"A\":\"x%2By%26z%3D1%20%25%2A%3C%3E%5B%5D%23!\"}");
    EXPECT_EQ(CorvaneCertFormBody("\xB0\xA1"), "JSONData=%B0%A1");
}

} // namespace
