// Master data, card and approval pushes of the Orvanta link, end to end: staged rows in the
// embedded ERP, a link run through the frame, what the stand-in service received and what the
// database holds afterwards.

#include "OrvantaTestEnv.h"
#include "WizardVar.h"
#include "uEmbeddedEngine.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;
using corvane::sim::TSimFailure;
using Plain = nlohmann::json;

namespace {

// Records compared regardless of their order and of the order of their keys.
std::vector<std::string> Canonical(const sim::Json& records) {
    // Records go in as compact JSON strings; sorting the strings afterwards makes two lists equal
    // whenever they hold the same records, duplicates counted.
    std::vector<std::string> out;
    // Anything that is not an array yields an empty list, so it compares equal to an expected
    // "[]".
    if (records.is_array())
        for (const auto& r : records)
            out.push_back(Plain::parse(r.dump()).dump());
    // Each record is re-dumped through nlohmann::json, whose objects keep their keys sorted, so
    // the key order of the sent message does not matter; sorting the strings then removes the
    // record order.
    std::sort(out.begin(), out.end());
    return out;
}

// Parses the expected text with the service's JSON type first, so both sides of a comparison pass
// through the same re-dump.
std::vector<std::string> Canonical(const char* expectedJson) {
    return Canonical(sim::Json::parse(expectedJson));
}

// Staged rows of every push, chosen to show each rule once.
const char* const kStagedRows = R"SQL(
INSERT INTO LK_BA_SITE (BIZ_NO, USE_YN, SITE_NM, DEL_YN, CEO_NM, BSCD, INTP, REG_NO, TRMS_STS, LINK_CD) VALUES
 ('S1', 'Y', 'ABCDEFGHIJABCDEFGHIJABCDEFGHIJ가나다라마바사아자차가나다라마바사아자차가나다라마바사아자차', 'N', '김대표', '제조', '부품', '1111111111', 'ES', '6000'),
 ('S2', 'N', '휴면 사업장', 'N', NULL, '도소매', NULL, '2222222222', 'EG', '6000'),
 ('S3', 'Y', '폐업 사업장', 'Y', '박대표', '서비스', '용역', '3333333333', 'ES', '6000'),
 ('S4', 'Y', '이미 보낸 사업장', 'N', '', '', '', '', 'EE', '6000'),
 ('S5', 'Y', '다른 연동 사업장', 'N', '', '', '', '', 'ES', '7000');
INSERT INTO LK_BA_DEPT (DEPT_CD, USE_YN, DEPT_NM, DEPT_CD_UP, GRP_YN, DISP_SEQ, DEL_YN, DEPT_USE_CD, BIZ_NO, TRMS_STS, LINK_CD) VALUES
 ('D1', 'Y', '재무팀', 'D0', 'N', 3, 'N', '110', '1000', 'ES', '6000'),
 ('D1', 'Y', '재무팀', 'D0', 'N', 3, 'N', '110', '1000', 'EG', '6000'),
 ('D2', 'N', '미사용 부서', '', 'N', 4, 'N', '120', '1000', 'ES', '6000'),
 ('D3', 'Y', '삭제 부서', '', 'Y', 5, 'Y', '130', '1000', 'ES', '6000'),
 ('D4', 'Y', '순서 없는 부서', '', 'N', NULL, 'N', '140', '1000', 'ES', '6000'),
 ('D5', 'Y', '받은 부서', '', 'N', 6, 'N', '150', '1000', 'SS', '6000');
INSERT INTO LK_BA_BIZSECTION (BIZSECTION_CD, USE_YN, BIZSECTION_NM, BIZSECTION_CD_UP, GRP_YN, DISP_SEQ, DEL_YN, BIZSECTION_USE_CD, BIZ_NO, TRMS_STS, LINK_CD) VALUES
 ('B1', 'Y', '0123456789가나다라마바사아자차0123456789가나다라마바사아자차0123456789가나다라마바사아자차0123456789가나다라마바사아자차0123456789가나다라마바사아자차0123456789가나다라마바사아자차', '', 'Y', 1, 'N', '10', '1000', 'ES', '6000'),
 ('B2', 'Y', '순서 없는 부문', 'B1', 'N', NULL, 'N', '20', '1000', 'ES', '6000'),
 ('B3', 'N', '미사용 부문', 'B1', 'N', 2, 'N', '30', '1000', 'ES', '6000');
INSERT INTO LK_BA_EMP_INFO (EMP_NO, EMP_DISP_NO, BIZ_NO, EMP_NM, DEPT_CD, MOBL_NO, EMAIL, DEL_YN, TRMS_STS, LINK_CD) VALUES
 ('E1', '0001', '1000', '홍길동', 'D1', '010-1111-2222', 'hong@example.co.kr', 'N', 'ES', '6000'),
 ('E2', '0002', '1000', '퇴사자', 'D2', NULL, NULL, 'Y', 'EG', '6000');
INSERT INTO LK_SL_ACC_CD (ACC_CD, ACC_NM, DEL_YN, BASE_YEAR, TRMS_STS, LINK_CD) VALUES
 ('81100', '복리후생비', 'N', '2026', 'ES', '6000'),
 ('81100', '복리후생비', 'N', '2027', 'ES', '6000'),
 ('81100', '복리후생비', 'N', '2026', 'SS', '6000'),
 ('81200', '여비교통비', 'N', NULL, 'ES', '6000'),
 ('81700', '세금과공과', 'Y', '2027', 'EG', '6000');
INSERT INTO LK_BA_ARAP_CD (ARAP_CD, USE_YN, ARAP_GB, ARAP_NM, DEL_YN, TRMS_STS, LINK_CD) VALUES
 ('2110', 'N', '2', '일반경비 지급', 'N', 'ES', '6000'),
 ('2190', 'Y', '2', '폐지 코드', 'Y', 'ES', '6000');
INSERT INTO CATS_TMP_CARDINFO (CardNo, Class, CorpBizNo, TrAcq, SettBankCode) VALUES
 ('C1', '1', '1208123456', 'KB', '004'), ('C2', '1', '1208123456', 'IBK', '003'),
 ('C3', '1', '1208123456', 'BCV', '003'), ('C4', '1', '1208123456', 'BCV', '03'),
 ('C5', '1', '1208123456', 'BCV', '011');
INSERT INTO LK_CATS_TMP_CARDINFO (CardNo, Class, CorpName, CorpBizNo, KorName, Validity, SettBankCode, TrAcq, UserName, DEL_YN, TRMS_STS, LINK_CD) VALUES
 ('C1', '1', '시험상사', '1208123456', '홍길동', '202912', '004', 'KB', '홍길동', NULL, 'ES', '6000'),
 ('C2', '1', '시험상사', '1208123456', '김기업', '202912', '003', 'IBK', '김기업', 'N', 'ES', '6000'),
 ('C3', '1', '시험상사', '1208123456', '이비씨', '202912', '003', 'BCV', '이비씨', 'N', 'ES', '6000'),
 ('C4', '1', '시험상사', '1208123456', '박비씨', '202912', '03', 'BCV', '박비씨', 'N', 'ES', '6000'),
 ('C5', '1', '시험상사', '1208123456', '최비씨', '202912', '011', 'BCV', '최비씨', 'Y', 'EG', '6000');
INSERT INTO CATS_TMP_APPROVAL (SEQ, COMPANYID, CLASS, CARDNO, APPRNO, TRANSDATE, TRANSTIME, CURRCODE, APPRTOT, ABROAD, MERCHNAME, MASTER, APPRAMT, VAT, TIPS, TRACQ, CVTRANS_YN) VALUES
 (11, '1208123456', '1', 'C1', 'A011', '20261201', '120000', 'KRW', 11000, 'N', '시험식당', '주인', 10000, 1000, 0, 'KB', NULL),
 (12, '1208123456', '1', 'C2', 'A012', '20261201', '130000', 'KRW', 22000, 'N', '기업식당', NULL, 20000, 2000, 0, 'IBK', 'N'),
 (13, '1208123456', '1', 'C3', 'A013', '20261201', '140000', 'KRW', 33000, 'N', '비씨식당', NULL, 30000, 3000, 0, 'BCV', 'N'),
 (14, '1208123456', '1', 'C5', 'A014', '20261202', '150000', 'KRW', 44000, 'N', '들녘식당', NULL, 40000, 4000, 0, 'BCV', 'N'),
 (15, '1208123456', '1', 'C1', 'A015', '20261203', '160000', 'KRW', 55000, 'N', '보낸식당', NULL, 50000, 5000, 0, 'KB', 'Y');
)SQL";

// One push API: ApiKey selects the received messages, RecordKey is the member of REQ_DATA[0] that
// holds the record array, and Expected is that array as text.
struct PushCase {
    const char* ApiKey;
    const char* RecordKey;
    const char* Expected; // the records, as JSON
};

// Expected records follow from kStagedRows. Rows in EE or SS and rows with LINK_CD 7000 are
// absent: S4, S5, D5 and the SS account row. DEL_YN 'Y' makes PROC_GB "D" everywhere, and for
// departments, bizsections and staged sites alike USE_YN 'N' also gives "D" except for S2, which
// stays "C". Account and fund codes send USE_YN 'N' (2110) as "C". A NULL DISP_SEQ becomes "" for
// a department but "0" for a bizsection. NULL texts become "". S1's name loses its last ten
// syllables while B1's long name goes whole. Cards C2, C3 and C4 are withheld, so approvals 12 and
// 13 on C2 and C3 are too.
const PushCase kPushCases[] = {
    {"site_rel_c001", "BIZ_REC", R"([
 {"PROC_GB":"C","BIZ_NO":"S1","USE_YN":"Y","SITE_NM":"ABCDEFGHIJABCDEFGHIJABCDEFGHIJ가나다라마바사아자차가나다라마바사아자차","CEO_NM":"김대표","BSCD":"제조","INTP":"부품","BIZ_REG_NO":"1111111111","PRT_ORD":"0"},
 {"PROC_GB":"C","BIZ_NO":"S2","USE_YN":"N","SITE_NM":"휴면 사업장","CEO_NM":"","BSCD":"도소매","INTP":"","BIZ_REG_NO":"2222222222","PRT_ORD":"0"},
 {"PROC_GB":"D","BIZ_NO":"S3","USE_YN":"Y","SITE_NM":"폐업 사업장","CEO_NM":"박대표","BSCD":"서비스","INTP":"용역","BIZ_REG_NO":"3333333333","PRT_ORD":"0"}])"},
    {"dept_rel_c001", "DEPT_REC", R"([
 {"PROC_GB":"C","DEPT_CD":"D1","USE_YN":"Y","DEPT_NM":"재무팀","UP_DEPT_CD":"D0","GRP_YN":"N","DISP_DEPT_CD":"110","BIZ_NO":"1000","PRT_ORD":"3"},
 {"PROC_GB":"C","DEPT_CD":"D1","USE_YN":"Y","DEPT_NM":"재무팀","UP_DEPT_CD":"D0","GRP_YN":"N","DISP_DEPT_CD":"110","BIZ_NO":"1000","PRT_ORD":"3"},
 {"PROC_GB":"D","DEPT_CD":"D2","USE_YN":"N","DEPT_NM":"미사용 부서","UP_DEPT_CD":"","GRP_YN":"N","DISP_DEPT_CD":"120","BIZ_NO":"1000","PRT_ORD":"4"},
 {"PROC_GB":"D","DEPT_CD":"D3","USE_YN":"Y","DEPT_NM":"삭제 부서","UP_DEPT_CD":"","GRP_YN":"Y","DISP_DEPT_CD":"130","BIZ_NO":"1000","PRT_ORD":"5"},
 {"PROC_GB":"C","DEPT_CD":"D4","USE_YN":"Y","DEPT_NM":"순서 없는 부서","UP_DEPT_CD":"","GRP_YN":"N","DISP_DEPT_CD":"140","BIZ_NO":"1000","PRT_ORD":""}])"},
    {"bizunit_rel_c001", "BIZUNIT_REC", R"([
 {"PROC_GB":"C","BIZUNIT_CD":"B1","USE_YN":"Y","BIZUNIT_NM":"0123456789가나다라마바사아자차0123456789가나다라마바사아자차0123456789가나다라마바사아자차0123456789가나다라마바사아자차0123456789가나다라마바사아자차","UP_BIZUNIT_CD":"","GRP_YN":"Y","DISP_BIZUNIT_CD":"10","BIZ_NO":"1000","PRT_ORD":"1"},
 {"PROC_GB":"C","BIZUNIT_CD":"B2","USE_YN":"Y","BIZUNIT_NM":"순서 없는 부문","UP_BIZUNIT_CD":"B1","GRP_YN":"N","DISP_BIZUNIT_CD":"20","BIZ_NO":"1000","PRT_ORD":"0"},
 {"PROC_GB":"D","BIZUNIT_CD":"B3","USE_YN":"N","BIZUNIT_NM":"미사용 부문","UP_BIZUNIT_CD":"B1","GRP_YN":"N","DISP_BIZUNIT_CD":"30","BIZ_NO":"1000","PRT_ORD":"2"}])"},
    {"user_rel_c001", "USER_REC", R"([
 {"PROC_GB":"C","EMP_NO":"E1","EMP_DISP_NO":"0001","BIZ_NO":"1000","EMP_NM":"홍길동","DEPT_CD":"D1","MOBL_NO":"010-1111-2222","EMAIL":"hong@example.co.kr","USE_YN":"Y"},
 {"PROC_GB":"D","EMP_NO":"E2","EMP_DISP_NO":"0002","BIZ_NO":"1000","EMP_NM":"퇴사자","DEPT_CD":"D2","MOBL_NO":"","EMAIL":"","USE_YN":"Y"}])"},
    {"tranKind_rel_c001", "ACC_REC", R"([
 {"PROC_GB":"C","ACC_CD":"81100","ACC_NM":"복리후생비","BIZ_NO":"","PRT_ORD":"0"},
 {"PROC_GB":"C","ACC_CD":"81100","ACC_NM":"복리후생비","BIZ_NO":"","PRT_ORD":"0"},
 {"PROC_GB":"C","ACC_CD":"81200","ACC_NM":"여비교통비","BIZ_NO":"","PRT_ORD":"0"},
 {"PROC_GB":"D","ACC_CD":"81700","ACC_NM":"세금과공과","BIZ_NO":"","PRT_ORD":"0"}])"},
    {"arap_rel_c001", "ARAP_REC", R"([
 {"PROC_GB":"C","ARAP_GB":"2","ARAP_CD":"2110","ARAP_NM":"일반경비 지급","BIZ_NO":"","PRT_ORD":"0"},
 {"PROC_GB":"D","ARAP_GB":"2","ARAP_CD":"2190","ARAP_NM":"폐지 코드","BIZ_NO":"","PRT_ORD":"0"}])"},
    {"card_info_c001", "CARD_REC", R"([
 {"CARDNO":"C1","COMPANYID":"1208123456","CLASS1":"1","CORPNAME":"시험상사","CARDBRAND":"","LOCALBRAND":"","CARDTYPE1":"","CARDTYPE2":"","CARDTYPE3":"","CARDTYPE4":"","COOPCODE":"","COOPNAME":"","KORNAME":"홍길동","ENGNAME":"","VALIDITY":"202912","MEMBZIPCODE":"","MEMBADDR1":"","MEMBADDR2":"","SETTDAY":"","SETTBANKCODE":"004","SETTACCTNO":"","MEMBTEL":"","NOTICETYPE":"","ISSUEDATE":"","TMNTDATE":"","PAUSEDATE":"","BEFORECARD":"","TRACQ":"KB","USERNAME":"홍길동","CR_DT":""},
 {"CARDNO":"C5","COMPANYID":"1208123456","CLASS1":"1","CORPNAME":"시험상사","CARDBRAND":"","LOCALBRAND":"","CARDTYPE1":"","CARDTYPE2":"","CARDTYPE3":"","CARDTYPE4":"","COOPCODE":"","COOPNAME":"","KORNAME":"최비씨","ENGNAME":"","VALIDITY":"202912","MEMBZIPCODE":"","MEMBADDR1":"","MEMBADDR2":"","SETTDAY":"","SETTBANKCODE":"011","SETTACCTNO":"","MEMBTEL":"","NOTICETYPE":"","ISSUEDATE":"","TMNTDATE":"","PAUSEDATE":"","BEFORECARD":"","TRACQ":"BCV","USERNAME":"최비씨","CR_DT":""}])"},
    {"card_approval_c001", "CARD_REC", R"([
 {"SEQ":"11","COMPANYID":"1208123456","CLASS1":"1","CARDNO":"C1","APPRNO":"A011","APPRDATE":"20261201","APPRTIME":"120000","CURRCODE":"KRW","APPRTOT":"11000","ABROAD":"N","MERCHBIZNO":"","MERCHNO":"","MERCHNAME":"시험식당","MASTER":"주인","MERCHTEL":"","MERCHZIPCODE":"","MERCHADDR1":"","MERCHADDR2":"","MCCNAME":"","MCCCODE":"","APPRAMT":"10000","VAT":"1000","TIPS":"0","TRACQ":"KB","CR_DT":""},
 {"SEQ":"14","COMPANYID":"1208123456","CLASS1":"1","CARDNO":"C5","APPRNO":"A014","APPRDATE":"20261202","APPRTIME":"150000","CURRCODE":"KRW","APPRTOT":"44000","ABROAD":"N","MERCHBIZNO":"","MERCHNO":"","MERCHNAME":"들녘식당","MASTER":"","MERCHTEL":"","MERCHZIPCODE":"","MERCHADDR1":"","MERCHADDR2":"","MCCNAME":"","MCCCODE":"","APPRAMT":"40000","VAT":"4000","TIPS":"0","TRACQ":"BCV","CR_DT":""}])"},
};

// Transfer states after the run, by table: "key|TRMS_STS|LINK_CD" in key order.
struct StateCase {
    // Query whose rows are joined per row and compared in order, so each query carries an ORDER
    // BY.
    const char* Sql;
    // One joined line per row, e.g. {"S1","EE","6000"} becomes "S1|EE|6000".
    std::vector<std::string> Expected;
};

// Turns every row into one '|'-joined text, keeping the row order of the query.
std::vector<std::string> Joined(const TDbRows& rows) {
    std::vector<std::string> out;
    for (const auto& r : Texts(rows)) {
        std::string line;
        for (const auto& v : r)
            line += (line.empty() ? "" : "|") + v;
        out.push_back(line);
    }
    return out;
}

// Starts from an environment with no seeded rows, so the only staged rows are the ones each test
// inserts.
class OrvantaPushTest : public ::testing::Test {
protected:
    // TOrvantaSeed::None keeps the tables empty, which is why a run without staged rows sends no
    // push message.
    OrvantaEnv env{testkit::TOrvantaSeed::None};
};

// Stages every push's rows, runs once, then checks each message's envelope and records and the
// transfer state of every staged row.
TEST_F(OrvantaPushTest, EveryPushSendsItsRowObjectsAndMarksExactlyTheSentRows) {
    // The rows must be written before Run, since a push only reads rows that are pending when its
    // step starts.
    RunEmbeddedScript(env.DbFile, kStagedRows);
    EXPECT_TRUE(env.Run());

    // Each API is expected to get exactly one message carrying one REQ_DATA element, even where
    // that element holds several records.
    for (const auto& c : kPushCases) {
        SCOPED_TRACE(c.ApiKey);
        auto requests = env.Requests(c.ApiKey);
        ASSERT_EQ(requests.size(), 1u);
        // The envelope carries the certificate key and the fixed domain and sort values that the
        // test environment writes.
        EXPECT_EQ(requests[0]["SECR_KEY"], kCertKey);
        EXPECT_EQ(requests[0]["DOMN"], "CORVANE");
        EXPECT_EQ(requests[0]["SORT"], "");
        ASSERT_EQ(requests[0]["REQ_DATA"].size(), 1u);
        // REP_BIZ_REG_NO carries the site key, not the BIZ_NO of the staged rows.
        EXPECT_EQ(requests[0]["REQ_DATA"][0]["REP_BIZ_REG_NO"], kSiteKey);
        // Compared through Canonical on both sides, so neither the record order nor the key order
        // in the sent JSON has to match.
        EXPECT_EQ(Canonical(requests[0]["REQ_DATA"][0][c.RecordKey]), Canonical(c.Expected));
    }

    // Every sent row becomes EE, the EG rows as well as the ES ones. The rows left out stay as
    // they were: S5 keeps ES under LINK_CD 7000, D5 and the 2026 account row in SS keep SS, and S4
    // was EE already.
    const StateCase states[] = {
        {"SELECT BIZ_NO, TRMS_STS, LINK_CD FROM LK_BA_SITE ORDER BY BIZ_NO",
         {"S1|EE|6000", "S2|EE|6000", "S3|EE|6000", "S4|EE|6000", "S5|ES|7000"}},
        {"SELECT DEPT_CD, TRMS_STS, LINK_CD FROM LK_BA_DEPT ORDER BY DEPT_CD, rowid",
         {"D1|EE|6000", "D1|EE|6000", "D2|EE|6000", "D3|EE|6000", "D4|EE|6000", "D5|SS|6000"}},
        {"SELECT BIZSECTION_CD, TRMS_STS, LINK_CD FROM LK_BA_BIZSECTION ORDER BY 1",
         {"B1|EE|6000", "B2|EE|6000", "B3|EE|6000"}},
        {"SELECT EMP_NO, TRMS_STS, LINK_CD FROM LK_BA_EMP_INFO ORDER BY 1", {"E1|EE|6000", "E2|EE|6000"}},
        {"SELECT ACC_CD, ifnull(BASE_YEAR, '-'), TRMS_STS FROM LK_SL_ACC_CD ORDER BY rowid",
         {"81100|2026|EE", "81100|2027|EE", "81100|2026|SS", "81200|-|EE", "81700|2027|EE"}},
        {"SELECT ARAP_CD, TRMS_STS, LINK_CD FROM LK_BA_ARAP_CD ORDER BY 1", {"2110|EE|6000", "2190|EE|6000"}},
        // Filtered cards are neither sent nor marked.
        {"SELECT CardNo, TRMS_STS, LINK_CD FROM LK_CATS_TMP_CARDINFO ORDER BY 1",
         {"C1|EE|6000", "C2|ES|6000", "C3|ES|6000", "C4|ES|6000", "C5|EE|6000"}},
        {"SELECT SEQ, ifnull(CVTRANS_YN, '-') FROM CATS_TMP_APPROVAL ORDER BY 1",
         {"11|Y", "12|N", "13|N", "14|Y", "15|Y"}},
    };
    // SCOPED_TRACE names the failing query in the test output.
    for (const auto& s : states) {
        SCOPED_TRACE(s.Sql);
        EXPECT_EQ(Joined(env.Sql(s.Sql)), s.Expected);
    }
    // Apart from the record contents, the run log must read exactly as a clean run of the site.
    EXPECT_EQ(env.RunLog(), SiteRunLog(kSiteName));
}

// The wire stays CP949: a character it cannot hold goes out as '?', the row counts as sent, and the
// run log names the table, the key and the column of every value altered that way.
TEST_F(OrvantaPushTest, AValueCp949CannotHoldIsNamedInTheRunLog) {
    if (env.ThroughTdsSim())
        GTEST_SKIP() << "a varchar column of a Korean collation cannot hold such a character on SQL Server: "
                        "the server itself sends '?'";
    // D7 holds an emoji in its name and a letter from another script in DEPT_USE_CD; D8 is plain
    // and must go through unaltered.
    RunEmbeddedScript(env.DbFile, R"SQL(
INSERT INTO LK_BA_DEPT (DEPT_CD, USE_YN, DEPT_NM, DEPT_CD_UP, GRP_YN, DISP_SEQ, DEL_YN, DEPT_USE_CD, BIZ_NO, TRMS_STS, LINK_CD) VALUES
 ('D7', 'Y', '재무팀🙂', '', 'N', 1, 'N', '1ก0', '1000', 'ES', '6000'),
 ('D8', 'Y', '인사팀', '', 'N', 2, 'N', '180', '1000', 'ES', '6000');
)SQL");
    EXPECT_TRUE(env.Run());
    // LastRecords reads DEPT_REC of the latest dept_rel_c001 message, in the order sent.
    auto records = env.LastRecords("dept_rel_c001", "DEPT_REC");
    // Both departments go in one message, the altered one included.
    ASSERT_EQ(records.size(), 2u);
    // Each character CP949 lacks turns into one '?', while the rest of the text keeps its place.
    EXPECT_EQ(records[0]["DEPT_NM"], "재무팀?");
    EXPECT_EQ(records[0]["DISP_DEPT_CD"], "1?0");
    EXPECT_EQ(records[1]["DEPT_NM"], "인사팀");
    // Two EE rows: the row with replaced characters is still marked as sent.
    EXPECT_EQ(env.Count("SELECT COUNT(*) FROM LK_BA_DEPT WHERE TRMS_STS = 'EE'"), 2);

    // The two warning lines go right before the department success line, one per altered column,
    // in column order.
    auto expected = SiteRunLog(kSiteName);
    const auto dept =
        std::find(expected.begin(), expected.end(), std::string(kSiteName) + " : 부서 연동 성공");
    // Fails early if the standard log has no department success line to insert before.
    ASSERT_NE(dept, expected.end());
    // vector::insert places the lines before the found iterator, so they come right ahead of the
    // success line.
    expected.insert(dept,
                    {"LK_BA_DEPT DEPT_CD=D7 DEPT_NM : CP949로 보낼 수 없는 문자를 '?'로 바꾸어 보냄",
                     "LK_BA_DEPT DEPT_CD=D7 DEPT_USE_CD : CP949로 보낼 수 없는 문자를 '?'로 바꾸어 보냄"});
    EXPECT_EQ(env.RunLog(), expected);
}

// Names that fill their column go out whole: through a SQL Server driver their UTF-8 is half as long
// again as the column's CP949 bytes, and the key of a row is marked as read.
TEST_F(OrvantaPushTest, NamesThatFillTheirColumnGoOutWhole) {
    // The syllables alternate so the text cannot pass as one character repeated, and a length cut
    // anywhere would show in the comparison.
    std::string fifty; // DEPT_NM varchar(100): 50 syllables, 100 bytes of CP949, 150 of UTF-8
    for (int i = 0; i < 50; ++i)
        fifty += i % 2 ? "팀" : "영";
    // Twenty ASCII characters fill DEPT_CD exactly, so any byte lost on the way would show.
    const std::string twenty(20, 'K'); // DEPT_CD varchar(20), full
    // Named parameters bind the texts, keeping the UTF-8 bytes out of the SQL text.
    env.Exec("INSERT INTO LK_BA_DEPT (DEPT_CD, USE_YN, DEPT_NM, DEPT_CD_UP, GRP_YN, DISP_SEQ, DEL_YN, "
             "DEPT_USE_CD, BIZ_NO, TRMS_STS, LINK_CD) VALUES (:cd, 'Y', :nm, '', 'N', 1, 'N', '100', '1000', "
             "'ES', '6000')",
             {{"cd", twenty}, {"nm", fifty}});
    EXPECT_TRUE(env.Run());
    const auto records = env.LastRecords("dept_rel_c001", "DEPT_REC");
    ASSERT_EQ(records.size(), 1u);
    // The whole name arrives, although its 150 UTF-8 bytes exceed the column's 100 bytes of CP949.
    EXPECT_EQ(records[0]["DEPT_NM"], fifty);
    EXPECT_EQ(records[0]["DEPT_CD"], twenty);
    // The row whose key fills its column is still found again and marked EE.
    EXPECT_EQ(env.Count("SELECT COUNT(*) FROM LK_BA_DEPT WHERE TRMS_STS = 'EE'"), 1);
}

// Runs with nothing staged and checks that only the pulls reach the service.
TEST_F(OrvantaPushTest, NothingPendingSendsNoMessageAndStillSucceeds) {
    EXPECT_TRUE(env.Run());
    std::vector<std::string> keys;
    for (const auto& r : env.Sim.AllReceived())
        keys.push_back(r.key);
    // Only the two pulls ask the service; every push step is a success without a message.
    EXPECT_EQ(keys, (std::vector<std::string>{"resollist_card_l001", "resollist_cash_l001"}));
    // Empty push steps still log as successes, so the log equals a normal run's.
    EXPECT_EQ(env.RunLog(), SiteRunLog(kSiteName));
}

// A card step whose message the service refuses fails alone: its rows stay pending, the run log
// shows its failure line, every other step goes through, and the next run sends the rows again.
// The master data pushes and a silent service are shared cases of both lines
// (linklib/tests/test_StagingLines.cpp).
struct RefusalCase {
    // Suffix of the step's run log line, appended to the site name.
    const char* Step;
    const char* ApiKey;
    const char* StateSql; // the state of the step's rows
    const char* Pending;  // ... while pending
    const char* Sent;     // ... once sent
    // Kind of refusal: TSimFailure::Broken() for the card push, an answer with a result code for
    // the approval push.
    TSimFailure How;
    // Text that must appear in the trace of the failing run.
    const char* TracedError;
};

// Two steps, two ways of refusing: the second expects the service's result code in brackets at the
// end of the traced message.
const RefusalCase kRefusals[] = {
    {" : 법인카드 연동", "card_info_c001", "SELECT TRMS_STS FROM LK_CATS_TMP_CARDINFO", "ES", "EE",
     TSimFailure::Broken(), "TTOrvanta_Link.LinkCardForOVT"},
    {" : 법인카드 승인내역 연동", "card_approval_c001", "SELECT CVTRANS_YN FROM CATS_TMP_APPROVAL", "N", "Y",
     TSimFailure::Result("9002"),
     "Orvanta 법인카드 승인내역 연동중 오류발생(관리자 정보가 일치하지 않습니다. [9002])"},
};

// Uses the default environment, whose staged department and site rows (one each) must still go out
// while the card step fails.
TEST(OrvantaPushRefusal, ARefusedMessageLeavesEveryRowOfItsStepPending) {
    for (const auto& c : kRefusals) {
        SCOPED_TRACE(std::string(c.ApiKey) + " " + c.TracedError);
        OrvantaEnv env;
        // Only the step's own API fails; every other API answers normally.
        env.Sim.SetFailure(c.ApiKey, c.How);
        {
            // The capture lives only within this block, so it sees the failing run and not the
            // rerun below.
            TraceCapture trace;
            // The run reports failure because one of its steps failed.
            EXPECT_FALSE(env.Run("", "", true));
            EXPECT_TRUE(trace.contains(c.TracedError));
        }
        // The log matches the standard one with only this step's line showing a failure.
        EXPECT_EQ(env.RunLog(), SiteRunLog(kSiteName, {c.Step}));
        // The failed step's line is followed by its cause.
        const auto causes = env.Causes();
        // Exactly one cause line: the failed step's.
        ASSERT_EQ(causes.size(), 1u);
        // rfind with position 0 is a prefix test: the cause line starts with the site name, the
        // step and the cause marker.
        EXPECT_EQ(causes[0].rfind(kSiteName + std::string(c.Step) + " 실패 원인 : ", 0), 0u) << causes[0];
        // The state column still shows the pending value for the step's rows.
        EXPECT_EQ(env.Value(c.StateSql), c.Pending);
        // The department and site pushes in the same run went through regardless.
        EXPECT_EQ(env.Count("SELECT COUNT(*) FROM LK_BA_DEPT WHERE TRMS_STS = 'EE'"), 1);
        EXPECT_EQ(env.Count("SELECT COUNT(*) FROM LK_BA_SITE WHERE TRMS_STS = 'EE'"), 1);

        // Without the failure the next run sends the same rows and marks them.
        env.Sim.ClearFailures();
        EXPECT_TRUE(env.Run());
        EXPECT_EQ(env.Value(c.StateSql), c.Sent);
    }
}

// Stages 150 unsent approvals and expects them spread over runs of at most 100 each.
TEST(OrvantaApprovals, OneRunSendsAtMostOneHundredApprovalsTheNextRunTheRest) {
    OrvantaEnv env;
    // Clears the seeded approvals so only the 150 below are pending.
    env.Exec("DELETE FROM CATS_TMP_APPROVAL");
    RunEmbeddedScript(
        env.DbFile,
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 150) "
        "INSERT INTO CATS_TMP_APPROVAL (SEQ, CLASS, CARDNO, APPRNO, TRANSDATE, APPRTOT, TRACQ, CVTRANS_YN) "
        "SELECT 1000 + i, '1', '1111222233334444', 'AP' || i, '20261201', 1000 * i, 'KB', "
        "CASE WHEN i % 3 = 0 THEN NULL ELSE 'N' END FROM n;");

    // Sent per run: the first 100, then the remaining 50, then nothing.
    const std::size_t expected[] = {100, 50, 0};
    for (std::size_t run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        EXPECT_TRUE(env.Run("", "", true));
        const auto requests = env.Requests("card_approval_c001");
        // With nothing pending the third run sends no message, so the count stays at the two
        // earlier ones.
        if (expected[run] == 0) {
            EXPECT_EQ(requests.size(), 2u); // nothing left: no third message
            continue;
        }
        // Requests accumulate across runs, one message per run that had approvals to send.
        ASSERT_EQ(requests.size(), run + 1);
        const auto& sent = requests.back()["REQ_DATA"][0]["CARD_REC"];
        ASSERT_EQ(sent.size(), expected[run]);
        // Exactly the approvals that went out carry the sent flag.
        std::size_t flagged = 0;
        // Each SEQ that went out must now carry CVTRANS_YN 'Y'; NULL and 'N' both counted as
        // unsent before.
        for (const auto& a : sent)
            flagged +=
                env.Count("SELECT COUNT(*) FROM CATS_TMP_APPROVAL WHERE SEQ = :seq AND CVTRANS_YN = 'Y'",
                          {{"seq", a["SEQ"].get<std::string>()}});
        EXPECT_EQ(flagged, expected[run]);
        // 100 flagged after the first run, all 150 after the second.
        EXPECT_EQ(env.Count("SELECT COUNT(*) FROM CATS_TMP_APPROVAL WHERE CVTRANS_YN = 'Y'"),
                  run == 0 ? 100 : 150);
    }
}

// Four approvals: one before the range, one on each bound, one after.
TEST(OrvantaApprovals, TheDateRangeLimitsApprovalsOnlyWhenBothDatesAreGiven) {
    OrvantaEnv env;
    env.Exec("DELETE FROM CATS_TMP_APPROVAL");
    env.Exec("INSERT INTO CATS_TMP_APPROVAL (SEQ, CLASS, CARDNO, APPRNO, TRANSDATE, TRACQ) VALUES "
             "(1, '1', '1111222233334444', 'A1', '20261130', 'KB'), (2, '1', '1111222233334444', 'A2', "
             "'20261201', 'KB'), "
             "(3, '1', '1111222233334444', 'A3', '20261215', 'KB'), (4, '1', '1111222233334444', 'A4', "
             "'20261216', 'KB')");
    // Lambda that collects the SEQs of the latest approval message, sorted.
    auto sentSeqs = [&] {
        std::vector<std::string> seqs;
        for (const auto& a : env.LastRecords("card_approval_c001", "CARD_REC"))
            seqs.push_back(a["SEQ"].get<std::string>());
        std::sort(seqs.begin(), seqs.end());
        return seqs;
    };
    // Both bounds are inclusive: approvals 2 and 3 go, 1 and 4 stay.
    EXPECT_TRUE(env.Run("20261201", "20261215"));
    EXPECT_EQ(sentSeqs(), (std::vector<std::string>{"2", "3"}));
    // With one date empty no range applies, so the two approvals still unsent, 1 and 4, go out.
    EXPECT_TRUE(env.Run("20261201", ""));
    EXPECT_EQ(sentSeqs(), (std::vector<std::string>{"1", "4"}));
}

// The runner hands over the texts of its date fields in the system short date format; the
// approvals' TRANSDATE is eight digits. The range must select the same approvals either way.
TEST(OrvantaApprovals, TheDateRangeOfTheRunnersDateFieldsSelectsTheSameApprovals) {
    // Three approvals; the one before the range must stay unsent.
    OrvantaEnv env;
    env.Exec("DELETE FROM CATS_TMP_APPROVAL");
    env.Exec("INSERT INTO CATS_TMP_APPROVAL (SEQ, CLASS, CARDNO, APPRNO, TRANSDATE, TRACQ) VALUES "
             "(1, '1', '1111222233334444', 'A1', '20261130', 'KB'), (2, '1', '1111222233334444', 'A2', "
             "'20261201', 'KB'), (3, '1', '1111222233334444', 'A3', '20261215', 'KB')");
    // Dates with dashes must select like eight-digit ones: approvals 2 and 3.
    EXPECT_TRUE(env.Run("2026-12-01", "2026-12-15"));
    std::vector<std::string> seqs;
    for (const auto& a : env.LastRecords("card_approval_c001", "CARD_REC"))
        seqs.push_back(a["SEQ"].get<std::string>());
    std::sort(seqs.begin(), seqs.end());
    EXPECT_EQ(seqs, (std::vector<std::string>{"2", "3"}));
    // Only the two sent approvals are flagged; approval 1 stays unsent.
    EXPECT_EQ(env.Count("SELECT COUNT(*) FROM CATS_TMP_APPROVAL WHERE CVTRANS_YN = 'Y'"), 2);
}

// The card table holds one row per card file received, so a card can have several rows: each
// approval still goes out once, and one row of the card that passes the card filter is enough.
TEST(OrvantaApprovals, AnApprovalOfACardWithSeveralCardRowsIsSentOnce) {
    // Cards with two rows each: C1's rows are alike, C2's differ, and only C2's second row matches
    // C1's acquirer and bank code.
    OrvantaEnv env;
    env.Exec("DELETE FROM CATS_TMP_APPROVAL");
    env.Exec("DELETE FROM CATS_TMP_CARDINFO");
    // Clearing both tables first leaves only these card rows to match against.
    env.Exec("INSERT INTO CATS_TMP_CARDINFO (CardNo, Class, SendDate, TrAcq, SettBankCode) VALUES "
             "('C1', '1', '20261101', 'KB', '004'), ('C1', '1', '20261201', 'KB', '004'), "
             "('C2', '1', '20261101', 'IBK', '003'), ('C2', '1', '20261201', 'KB', '004')");
    env.Exec("INSERT INTO CATS_TMP_APPROVAL (SEQ, CLASS, CARDNO, APPRNO, TRANSDATE, TRACQ) VALUES "
             "(1, '1', 'C1', 'A1', '20261203', 'KB'), (2, '1', 'C2', 'A2', '20261203', 'KB')");
    // A join over several card rows could repeat an approval; each SEQ must appear once.
    EXPECT_TRUE(env.Run());
    std::vector<std::string> seqs;
    for (const auto& a : env.LastRecords("card_approval_c001", "CARD_REC"))
        seqs.push_back(a["SEQ"].get<std::string>());
    std::sort(seqs.begin(), seqs.end());
    // Approval 2 goes as well, carried by C2's second row.
    EXPECT_EQ(seqs, (std::vector<std::string>{"1", "2"}));
}

} // namespace
