// The six master data pushes of the Marlo2 link against a real Firebird workplace database and
// corvane-sim: what goes out, what gets marked 'EE' and what stays pending.

#include "Marlo2Fixture.h"
#include "WizardVar.h"
#include "uRowMarking.h"

#include <algorithm>

namespace corvane::test {
namespace {

struct PushCase {
    const char* Name;
    std::vector<std::string> Stage; // rows staged before the run (decoys included)
    const char* ApiKey;
    const char* RecordKey;
    TJson Expected; // the records, in any order
    const char* Table;
    long long Marked;       // rows 'EE' afterwards
    long long LeftAlone;    // rows that must keep their state (other link code, not pending)
    const char* RunLogText; // the step's success line after the site name
};

void PrintTo(const PushCase& c, std::ostream* os) {
    *os << c.Name;
}

TJson Sorted(TJson a) {
    std::sort(a.begin(), a.end(), [](const TJson& x, const TJson& y) { return x.dump() < y.dump(); });
    return a;
}

std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

const std::string kLongSectionName = Repeat("가나다라마바사아자차", 12); // 120 characters
const std::string kLongSiteName = Repeat("ABCDEFGHIJ", 6);               // 60 characters

std::vector<PushCase> Cases() {
    return {
        {"Site",
         {"INSERT INTO LK_BA_SITE (BIZ_NO, USE_YN, SITE_NM, DEL_YN, CEO_NM, BSCD, INTP, REG_NO, TRMS_STS, "
          "LINK_CD, "
          "CORVANE_LINK_KEY) VALUES ('W01', 'N', '" +
              kLongSiteName +
              "', 'N', '김대표', '도소매', '사무용품', '1248100998', 'ES', '6000', 'F0A1B2C3D4')",
          "INSERT INTO LK_BA_SITE (BIZ_NO, USE_YN, SITE_NM, DEL_YN, TRMS_STS, LINK_CD, CORVANE_LINK_KEY) "
          "VALUES ('W02', 'Y', '한바다지점', 'Y', 'EG', '6000', 'F5E6F7A8B9')",
          // the same link key under another link code is not this link's row
          "INSERT INTO LK_BA_SITE (BIZ_NO, USE_YN, SITE_NM, DEL_YN, TRMS_STS, LINK_CD, CORVANE_LINK_KEY) "
          "VALUES ('W01', 'Y', '본사', 'N', 'ES', '7000', 'F0A1B2C3D4')"},
         "site_rel_c001",
         "BIZ_REC",
         TJson::array({{{"PROC_GB", "C"},
                        {"BIZ_NO", "F0A1B2C3D4"},
                        {"USE_YN", "N"},
                        {"SITE_NM", kLongSiteName.substr(0, 50)},
                        {"CEO_NM", "김대표"},
                        {"BSCD", "도소매"},
                        {"INTP", "사무용품"},
                        {"BIZ_REG_NO", "1248100998"},
                        {"PRT_ORD", "0"}},
                       {{"PROC_GB", "D"},
                        {"BIZ_NO", "F5E6F7A8B9"},
                        {"USE_YN", "Y"},
                        {"SITE_NM", "한바다지점"},
                        {"CEO_NM", ""},
                        {"BSCD", ""},
                        {"INTP", ""},
                        {"BIZ_REG_NO", ""},
                        {"PRT_ORD", "0"}}}),
         "LK_BA_SITE",
         2,
         1,
         " : 사업장 연동 성공"},
        {"Dept",
         {"INSERT INTO LK_BA_DEPT (DEPT_CD, USE_YN, DEPT_NM, DEPT_CD_UP, GRP_YN, DISP_SEQ, DEL_YN, "
          "DEPT_USE_CD, BIZ_NO, "
          "TRMS_STS, LINK_CD) VALUES ('D1', 'Y', '총무부', 'D0', 'N', 3, 'N', 'U1', 'F0A1B2C3D4', 'ES', "
          "'6000')",
          "INSERT INTO LK_BA_DEPT (DEPT_CD, USE_YN, DEPT_NM, DEL_YN, BIZ_NO, TRMS_STS, LINK_CD) "
          "VALUES ('D2', 'N', '폐지부', 'N', 'F0A1B2C3D4', 'EG', '6000')",
          "INSERT INTO LK_BA_DEPT (DEPT_CD, USE_YN, DEPT_NM, DEL_YN, TRMS_STS, LINK_CD) "
          "VALUES ('D3', 'Y', '삭제부', 'Y', 'ES', '6000')",
          "INSERT INTO LK_BA_DEPT (DEPT_CD, USE_YN, DEPT_NM, DEL_YN, TRMS_STS, LINK_CD) "
          "VALUES ('D1', 'Y', '총무부', 'N', 'SE', '7000')",
          "INSERT INTO LK_BA_DEPT (DEPT_CD, USE_YN, DEPT_NM, DEL_YN, TRMS_STS, LINK_CD) "
          "VALUES ('D9', 'Y', '받은부서', 'N', 'SS', '6000')"},
         "dept_rel_c001",
         "DEPT_REC",
         TJson::array({{{"PROC_GB", "C"},
                        {"DEPT_CD", "D1"},
                        {"USE_YN", "Y"},
                        {"DEPT_NM", "총무부"},
                        {"UP_DEPT_CD", "D0"},
                        {"GRP_YN", "N"},
                        {"DISP_DEPT_CD", "U1"},
                        {"BIZ_NO", "F0A1B2C3D4"},
                        {"PRT_ORD", "3"}},
                       {{"PROC_GB", "D"},
                        {"DEPT_CD", "D2"},
                        {"USE_YN", "N"},
                        {"DEPT_NM", "폐지부"},
                        {"UP_DEPT_CD", ""},
                        {"GRP_YN", ""},
                        {"DISP_DEPT_CD", ""},
                        {"BIZ_NO", "F0A1B2C3D4"},
                        {"PRT_ORD", ""}},
                       {{"PROC_GB", "D"},
                        {"DEPT_CD", "D3"},
                        {"USE_YN", "Y"},
                        {"DEPT_NM", "삭제부"},
                        {"UP_DEPT_CD", ""},
                        {"GRP_YN", ""},
                        {"DISP_DEPT_CD", ""},
                        {"BIZ_NO", ""},
                        {"PRT_ORD", ""}}}),
         "LK_BA_DEPT",
         3,
         2,
         " : 부서 연동 성공"},
        {"Bizsection",
         {"INSERT INTO LK_BA_BIZSECTION (BIZSECTION_CD, USE_YN, BIZSECTION_NM, BIZSECTION_CD_UP, GRP_YN, "
          "DISP_SEQ, "
          "DEL_YN, BIZSECTION_USE_CD, BIZ_NO, TRMS_STS, LINK_CD) VALUES ('P1', 'Y', '" +
              kLongSectionName + "', 'P0', 'Y', NULL, 'N', 'NEW', 'F0A1B2C3D4', 'ES', '6000')",
          "INSERT INTO LK_BA_BIZSECTION (BIZSECTION_CD, USE_YN, BIZSECTION_NM, DISP_SEQ, DEL_YN, TRMS_STS, "
          "LINK_CD) "
          "VALUES ('P2', 'N', '중단부문', 7, 'N', 'EG', '6000')"},
         "bizunit_rel_c001",
         "BIZUNIT_REC",
         TJson::array({{{"PROC_GB", "C"},
                        {"BIZUNIT_CD", "P1"},
                        {"USE_YN", "Y"},
                        {"BIZUNIT_NM", kLongSectionName},
                        {"UP_BIZUNIT_CD", "P0"},
                        {"GRP_YN", "Y"},
                        {"DISP_BIZUNIT_CD", "NEW"},
                        {"BIZ_NO", "F0A1B2C3D4"},
                        {"PRT_ORD", ""}},
                       {{"PROC_GB", "D"},
                        {"BIZUNIT_CD", "P2"},
                        {"USE_YN", "N"},
                        {"BIZUNIT_NM", "중단부문"},
                        {"UP_BIZUNIT_CD", ""},
                        {"GRP_YN", ""},
                        {"DISP_BIZUNIT_CD", ""},
                        {"BIZ_NO", ""},
                        {"PRT_ORD", "7"}}}),
         "LK_BA_BIZSECTION",
         2,
         0,
         " : 사업부문 연동 성공"},
        {"Emp",
         {"INSERT INTO LK_BA_EMP_INFO (EMP_NO, EMP_DISP_NO, BIZ_NO, EMP_NM, DEPT_CD, MOBL_NO, EMAIL, DEL_YN, "
          "TRMS_STS, "
          "LINK_CD) VALUES ('E1', '2019001', 'F0A1B2C3D4', '홍길동', 'D1', '010-1', 'h@x.kr', 'N', 'ES', "
          "'6000')",
          "INSERT INTO LK_BA_EMP_INFO (EMP_NO, EMP_NM, DEL_YN, TRMS_STS, LINK_CD) "
          "VALUES ('E2', '퇴사자', 'Y', 'ES', '6000')",
          "INSERT INTO LK_BA_EMP_INFO (EMP_NO, EMP_NM, DEL_YN, TRMS_STS, LINK_CD) "
          "VALUES ('E3', '보낸사원', 'N', 'EE', '6000')"},
         "user_rel_c001",
         "USER_REC",
         TJson::array({{{"PROC_GB", "C"},
                        {"EMP_NO", "E1"},
                        {"EMP_DISP_NO", "2019001"},
                        {"BIZ_NO", "F0A1B2C3D4"},
                        {"EMP_NM", "홍길동"},
                        {"DEPT_CD", "D1"},
                        {"MOBL_NO", "010-1"},
                        {"EMAIL", "h@x.kr"},
                        {"USE_YN", "Y"}},
                       {{"PROC_GB", "D"},
                        {"EMP_NO", "E2"},
                        {"EMP_DISP_NO", ""},
                        {"BIZ_NO", ""},
                        {"EMP_NM", "퇴사자"},
                        {"DEPT_CD", ""},
                        {"MOBL_NO", ""},
                        {"EMAIL", ""},
                        {"USE_YN", "Y"}}}),
         "LK_BA_EMP_INFO",
         3, // E3 was 'EE' already
         0,
         " : 사원 연동 성공"},
        {"AccCd",
         {"INSERT INTO LK_SL_ACC_CD (ACC_CD, ACC_NM, DEL_YN, BASE_YEAR, TRMS_STS, LINK_CD) "
          "VALUES ('81100', '복리후생비', 'N', '2025', 'ES', '6000')",
          "INSERT INTO LK_SL_ACC_CD (ACC_CD, ACC_NM, DEL_YN, BASE_YEAR, TRMS_STS, LINK_CD) "
          "VALUES ('81100', '복리후생비', 'N', '2026', 'EG', '6000')",
          "INSERT INTO LK_SL_ACC_CD (ACC_CD, ACC_NM, DEL_YN, BASE_YEAR, TRMS_STS, LINK_CD) "
          "VALUES ('81900', '잡비', 'Y', '2026', 'ES', '6000')"},
         "tranKind_rel_c001",
         "ACC_REC",
         TJson::array(
             {{{"PROC_GB", "C"},
               {"ACC_CD", "81100"},
               {"ACC_NM", "복리후생비"},
               {"BIZ_NO", ""},
               {"PRT_ORD", "0"}},
              {{"PROC_GB", "C"},
               {"ACC_CD", "81100"},
               {"ACC_NM", "복리후생비"},
               {"BIZ_NO", ""},
               {"PRT_ORD", "0"}},
              {{"PROC_GB", "D"}, {"ACC_CD", "81900"}, {"ACC_NM", "잡비"}, {"BIZ_NO", ""}, {"PRT_ORD", "0"}}}),
         "LK_SL_ACC_CD",
         3,
         0,
         " : 계정과목 연동 성공"},
        {"Arap",
         {"INSERT INTO LK_BA_ARAP_CD (ARAP_CD, ARAP_NM, ARAP_GB, DEL_YN, OLD_KEY, TRMS_STS, LINK_CD) "
          "VALUES ('U01', '식대', '2', 'N', 'A100', 'ES', '6000')",
          "INSERT INTO LK_BA_ARAP_CD (ARAP_CD, ARAP_NM, ARAP_GB, DEL_YN, TRMS_STS, LINK_CD) "
          "VALUES ('U09', '폐기용도', '2', 'Y', 'ES', '6000')"},
         "arap_rel_c001",
         "ARAP_REC",
         TJson::array({{{"PROC_GB", "C"},
                        {"ARAP_GB", "2"},
                        {"ARAP_CD", "U01"},
                        {"ARAP_NM", "식대"},
                        {"BIZ_NO", ""},
                        {"PRT_ORD", "0"},
                        {"ORG_ARAP_CD", "A100"}},
                       {{"PROC_GB", "D"},
                        {"ARAP_GB", "2"},
                        {"ARAP_CD", "U09"},
                        {"ARAP_NM", "폐기용도"},
                        {"BIZ_NO", ""},
                        {"PRT_ORD", "0"},
                        {"ORG_ARAP_CD", ""}}}),
         "LK_BA_ARAP_CD",
         2,
         0,
         " : 사용용도 연동 성공"},
    };
}

class Marlo2PushTest : public Marlo2Test, public ::testing::WithParamInterface<PushCase> {};

TEST_P(Marlo2PushTest, SendsPendingRowsAndMarksThemThroughTheirMarkKey) {
    const PushCase& c = GetParam();
    long long before = 0;
    for (const auto& sql : c.Stage)
        db_->Exec(sql);
    before = db_->Count(c.Table);

    EXPECT_TRUE(RunMarlo2());
    EXPECT_TRUE(LinkResult);

    EXPECT_EQ(Sorted(SentRecords(c.ApiKey, c.RecordKey)), Sorted(c.Expected));
    auto request = env_->Requests(c.ApiKey).at(0);
    EXPECT_EQ(request["SECR_KEY"], TLinkEnvironment::CertKey);
    EXPECT_EQ(request["REQ_DATA"][0]["REP_BIZ_REG_NO"], TLinkEnvironment::SiteKey);

    EXPECT_EQ(db_->Count(c.Table), before);
    EXPECT_EQ(db_->Count(c.Table, "TRMS_STS = 'EE'"), c.Marked);
    EXPECT_EQ(db_->Count(c.Table, "LINK_CD = '6000' AND TRMS_STS IN ('ES', 'EG')"), 0);
    EXPECT_EQ(db_->Count(c.Table, "TRMS_STS NOT IN ('EE', 'ES', 'EG') OR LINK_CD <> '6000'"), c.LeftAlone);

    auto log = TLinkEnvironment::RunLogMessages();
    EXPECT_NE(std::find(log.begin(), log.end(), site_.BIZ_NM + c.RunLogText), log.end());

    // Marked rows are never sent again.
    env_->Sim.ClearReceived();
    EXPECT_TRUE(RunMarlo2());
    EXPECT_TRUE(env_->Requests(c.ApiKey).empty());
}

INSTANTIATE_TEST_SUITE_P(Pushes, Marlo2PushTest, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.Name); });

// The site name goes out cut to 50 characters. The workplace database holds CP949 bytes, so a cut
// in bytes there would split a Korean character and send a broken one.
TEST_F(Marlo2Test, ASiteNameIsCutToFiftyCharactersWithoutSplittingOne) {
    const std::string longName = "A" + Repeat("가", 59);
    db_->Exec("INSERT INTO LK_BA_SITE (BIZ_NO, USE_YN, SITE_NM, DEL_YN, TRMS_STS, LINK_CD, CORVANE_LINK_KEY)"
              " VALUES ('W01', 'Y', :nm, 'N', 'ES', '6000', 'F0A1B2C3D4')",
              {{"nm", longName}});

    EXPECT_TRUE(RunMarlo2());
    EXPECT_EQ(SentRecords("site_rel_c001", "BIZ_REC").at(0)["SITE_NM"], "A" + Repeat("가", 49));
    EXPECT_EQ(db_->Count("LK_BA_SITE", "TRMS_STS = 'EE'"), 1);
}

TEST_F(Marlo2Test, ARunWithNothingPendingSendsOnlyTheTwoListRequestsAndLogsEveryStepAsSuccess) {
    EXPECT_TRUE(RunMarlo2("2026-03-01", "2026-03-31"));
    EXPECT_TRUE(LinkResult);
    const std::vector<std::string> expected{"본사 : 사업장 연동 성공",
                                            "본사 : 부서 연동 성공",
                                            "본사 : 사업부문 연동 성공",
                                            "본사 : 사원 연동 성공",
                                            "본사 : 계정과목 연동 성공",
                                            "본사 : 사용용도 연동 성공",
                                            "본사 : 법인카드 결의내역 연동 성공",
                                            "본사 : 경비 지출결의내역 연동 성공",
                                            "본사 : 경비 지급내역 연동 성공"};
    EXPECT_EQ(TLinkEnvironment::RunLogMessages(), expected);

    std::vector<std::string> keys;
    for (const auto& r : env_->Sim.AllReceived())
        keys.push_back(r.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"resollist_card_l001", "resollist_cash_l001"}));
    // The pulls ask for the site's link key.
    EXPECT_EQ(env_->Requests("resollist_card_l001")[0]["REQ_DATA"][0]["BIZ_NO"], "F0A1B2C3D4");
}

TEST_F(Marlo2Test, AMarkingFailureRollsTheWholeStepBack) {
    // Marking a row that cannot be updated (a check on the table refuses 'EE') fails the push.
    db_->Exec("INSERT INTO LK_BA_EMP_INFO (EMP_NO, EMP_NM, DEL_YN, TRMS_STS, LINK_CD) VALUES ('E1', 'A', "
              "'N', 'ES', '6000')");
    db_->Script("ALTER TABLE LK_BA_EMP_INFO ADD CONSTRAINT CK_NOT_SENT CHECK (TRMS_STS <> 'EE');");
    TraceCapture trace;

    EXPECT_TRUE(RunMarlo2());
    EXPECT_FALSE(LinkResult);
    auto log = TLinkEnvironment::RunLogMessages();
    EXPECT_EQ(log.at(3), "본사 : 사원 연동 실패");
    EXPECT_TRUE(trace.contains("Marlo2.0 Corvane 연동여부 설정 실패: "));
    EXPECT_TRUE(trace.contains("Marlo2.0 Corvane 연동상태 업데이트 실패"));
    EXPECT_EQ(db_->Count("LK_BA_EMP_INFO", "TRMS_STS = 'ES'"), 1);
}

TEST_F(Marlo2Test, ALargePushIsMarkedInBatchesWithTheSameEffect) {
    // More rows than one marking statement takes, plus rows of other states under the same keys.
    const int n = static_cast<int>(kMarkBatchSize) * 2 + 17;
    db_->Script("SET TERM ^;\nEXECUTE BLOCK AS DECLARE i INTEGER = 0; BEGIN WHILE (i < " + std::to_string(n) +
                ") DO BEGIN INSERT INTO LK_BA_DEPT (DEPT_CD, USE_YN, DEPT_NM, DEL_YN, TRMS_STS, LINK_CD) "
                "VALUES ('D' || :i, 'Y', '부서' || :i, 'N', IIF(MOD(:i, 2) = 0, 'ES', 'EG'), '6000'); "
                "i = i + 1; END END^\nSET TERM ;^");
    db_->Exec("INSERT INTO LK_BA_DEPT (DEPT_CD, USE_YN, DEPT_NM, DEL_YN, TRMS_STS, LINK_CD) "
              "VALUES ('D5', 'Y', 'x', 'N', 'ES', '7000')");
    db_->Exec("INSERT INTO LK_BA_DEPT (DEPT_CD, USE_YN, DEPT_NM, DEL_YN, TRMS_STS, LINK_CD) "
              "VALUES ('D6', 'Y', 'x', 'N', 'SS', '6000')");

    EXPECT_TRUE(RunMarlo2());
    EXPECT_TRUE(LinkResult);
    EXPECT_EQ(SentRecords("dept_rel_c001", "DEPT_REC").size(), static_cast<std::size_t>(n));
    EXPECT_EQ(db_->Count("LK_BA_DEPT", "TRMS_STS = 'EE'"), n);
    EXPECT_EQ(db_->Count("LK_BA_DEPT", "DEPT_CD = 'D5' AND TRMS_STS = 'ES'"), 1);
    EXPECT_EQ(db_->Count("LK_BA_DEPT", "DEPT_CD = 'D6' AND TRMS_STS = 'SS'"), 1);
}

// Departments as staged, and how each is read back: DEPT_CD|DEPT_NM|TRMS_STS in order.
std::vector<std::string> DeptStates(TMarlo2Database& db) {
    std::vector<std::string> out;
    const TDbRows rows =
        db.Rows("SELECT DEPT_CD, DEPT_NM, TRMS_STS FROM LK_BA_DEPT ORDER BY DEPT_CD, DEPT_NM");
    for (std::size_t i = 0; i < rows.Rows.size(); ++i)
        out.push_back(Cell(rows, i, "DEPT_CD") + "|" + Cell(rows, i, "DEPT_NM") + "|" +
                      Cell(rows, i, "TRMS_STS"));
    return out;
}

void StageDepartments(TMarlo2Database& db) {
    db.Exec("INSERT INTO LK_BA_DEPT (DEPT_CD, USE_YN, DEPT_NM, DEL_YN, TRMS_STS, LINK_CD) "
            "SELECT 'D' || n, 'Y', nm, 'N', st, '6000' FROM (SELECT 1 AS n, '재무팀' AS nm, 'ES' AS st FROM "
            "RDB$DATABASE UNION ALL SELECT 2, '인사팀', 'ES' FROM RDB$DATABASE UNION ALL SELECT 3, '영업팀', "
            "'EG' FROM "
            "RDB$DATABASE UNION ALL SELECT 4, '구매팀', 'ES' FROM RDB$DATABASE UNION ALL SELECT 5, '총무팀', "
            "'ES' "
            "FROM RDB$DATABASE)");
}

// Other ERP users work on the staging table while the message is on its way: only the rows that
// still hold what was sent become 'EE', and the next run sends the rest.
TEST_F(Marlo2Test, RowsStagedAgainDuringThePushStayPendingAndOnlyWhatWasSentIsMarked) {
    StageDepartments(*db_);
    env_->Sim.SetRequestHook([&](const std::string& apiKey) {
        if (apiKey != "dept_rel_c001")
            return;
        db_->Exec("UPDATE LK_BA_DEPT SET DEPT_NM = '재정팀', TRMS_STS = 'ES' WHERE DEPT_CD = 'D1'");
        // a new version staged beside the one on its way
        db_->Exec("INSERT INTO LK_BA_DEPT (DEPT_CD, USE_YN, DEPT_NM, DEL_YN, TRMS_STS, LINK_CD) "
                  "VALUES ('D2', 'Y', '인사기획팀', 'N', 'ES', '6000')");
        db_->Exec("UPDATE LK_BA_DEPT SET TRMS_STS = 'SS' WHERE DEPT_CD = 'D3'");
        // the same content staged once more
        db_->Exec("INSERT INTO LK_BA_DEPT (DEPT_CD, USE_YN, DEPT_NM, DEL_YN, TRMS_STS, LINK_CD) "
                  "VALUES ('D4', 'Y', '구매팀', 'N', 'EG', '6000')");
    });
    EXPECT_TRUE(RunMarlo2());
    EXPECT_TRUE(LinkResult);
    env_->Sim.SetRequestHook({});
    EXPECT_EQ(SentRecords("dept_rel_c001", "DEPT_REC").size(), 5u);
    EXPECT_EQ(DeptStates(*db_),
              (std::vector<std::string>{"D1|재정팀|ES", "D2|인사기획팀|ES", "D2|인사팀|EE", "D3|영업팀|SS",
                                        "D4|구매팀|EE", "D4|구매팀|EE", "D5|총무팀|EE"}));

    env_->Sim.ClearReceived();
    EXPECT_TRUE(RunMarlo2());
    std::vector<std::string> names;
    for (const auto& r : SentRecords("dept_rel_c001", "DEPT_REC"))
        names.push_back(r["DEPT_NM"].get<std::string>());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"인사기획팀", "재정팀"}));
    EXPECT_EQ(db_->Count("LK_BA_DEPT", "TRMS_STS IN ('ES', 'EG')"), 0);
}

// A row that appears under a key between reading the batch back and marking it would be marked
// unseen by a mark by keys: the marks are withdrawn and every row is compared on its own.
TEST_F(Marlo2Test, ARowAppearingUnderAKeyWhileTheBatchIsMarkedStaysPending) {
    StageDepartments(*db_);
    TDbConnection erp("ADOConnectionC1");
    erp.OpenFirebird(db_->Name(), "SYSDBA", server_->Password);
    TDbQuery writer(erp, "ADOQueryC2");
    const auto select = SelectListOf("SELECT DEPT_CD, USE_YN, DEPT_NM, DEL_YN FROM LK_BA_DEPT");
    const struct {
        const char* Name;
        const char* Write; // by another user at the worst moment
        std::vector<std::string> After;
    } cases[] = {
        {"a new version",
         "INSERT INTO LK_BA_DEPT (DEPT_CD, USE_YN, DEPT_NM, DEL_YN, TRMS_STS, LINK_CD) VALUES ('D2', 'Y', "
         "'인사기획팀', 'N', 'ES', '6000')",
         {"D1|재무팀|EE", "D2|인사기획팀|ES", "D2|인사팀|EE", "D3|영업팀|EE", "D4|구매팀|EE",
          "D5|총무팀|EE"}},
        {"an old row staged again",
         "UPDATE LK_BA_DEPT SET DEPT_NM = '감사기획팀', TRMS_STS = 'ES' WHERE DEPT_CD = 'D6' AND TRMS_STS = "
         "'EE'",
         {"D1|재무팀|EE", "D2|인사팀|EE", "D3|영업팀|EE", "D4|구매팀|EE", "D5|총무팀|EE",
          "D6|감사기획팀|ES"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        db_->Exec("DELETE FROM LK_BA_DEPT");
        StageDepartments(*db_);
        // an old row under a key that is sent again, already marked
        db_->Exec(
            "INSERT INTO LK_BA_DEPT (DEPT_CD, USE_YN, DEPT_NM, DEL_YN, TRMS_STS, LINK_CD) VALUES ('D6', "
            "'Y', '감사팀', 'N', 'EE', '6000')");
        db_->Exec(
            "INSERT INTO LK_BA_DEPT (DEPT_CD, USE_YN, DEPT_NM, DEL_YN, TRMS_STS, LINK_CD) VALUES ('D6', "
            "'Y', '감사팀', 'N', 'ES', '6000')");
        TSentRows rows;
        erp.ExecuteEach("SELECT DEPT_CD, USE_YN, DEPT_NM, DEL_YN FROM LK_BA_DEPT WHERE LINK_CD = '6000' AND "
                        "TRMS_STS IN ('ES', 'EG')",
                        {}, [&](const auto&, const auto& row) { rows.Add(row); });
        ASSERT_EQ(rows.Count(), 6u);
        erp.StartTransaction();
        TraceCapture trace;
        int writes = 0;
        MarkRowsUnchanged(writer, "Marlo2.0", {"LK_BA_DEPT", "DEPT_CD", "DEPT_CD"}, select, rows, [&] {
            if (writes++ == 0)
                db_->Exec(c.Write);
        });
        erp.Commit();
        EXPECT_TRUE(trace.contains("행마다 비교하여 표시합니다"));
        std::vector<std::string> after = DeptStates(*db_);
        // D6's old marked row is not part of what the case looks at
        after.erase(std::remove(after.begin(), after.end(), "D6|감사팀|EE"), after.end());
        EXPECT_EQ(after, c.After);
    }
}

} // namespace
} // namespace corvane::test
