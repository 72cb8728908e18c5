// The push of the frame (RunPushStep) on its own: the message written while the rows are read,
// the SELECT list it compares the rows by, and the mark that leaves a row alone when an ERP user
// staged it again while the message was on its way.

#include "OrvantaTestEnv.h"
#include "WizardVar.h"
#include "uConnectionString.h"
#include "uCorvane_Api.h"
#include "uEmbeddedEngine.h"
#include "uStagingPush.h"

#include <gtest/gtest.h>
#include <map>

using namespace corvane;
using namespace corvane::test;

namespace {

struct SelectCase {
    const char* Sql;
    std::vector<std::pair<std::string, std::string>> Items; // expression, name
};

TEST(SelectList, ItemsSplitOutsideBracketsAndLiterals) {
    const SelectCase cases[] = {
        {"SELECT A, B FROM T WHERE X = 1", {{"A", "A"}, {"B", "B"}}},
        {"  select SUBSTRING(SITE_NM, 1, 50) AS SITE_NM, ISNULL(D, 'a,b') as D2 from T",
         {{"SUBSTRING(SITE_NM, 1, 50)", "SITE_NM"}, {"ISNULL(D, 'a,b')", "D2"}}},
        {"SELECT CORVANE_LINK_KEY AS BIZ_NO, T.USE_YN, 'FROM, x' AS K FROM T",
         {{"CORVANE_LINK_KEY", "BIZ_NO"}, {"T.USE_YN", "USE_YN"}, {"'FROM, x'", "K"}}},
        {"SELECT CAST(A AS VARCHAR(10)) AS A, FROMAGE FROM T",
         {{"CAST(A AS VARCHAR(10))", "A"}, {"FROMAGE", "FROMAGE"}}},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<std::string, std::string>> got;
        for (const auto& item : SelectListOf(c.Sql))
            got.emplace_back(item.Expression, item.Name);
        EXPECT_EQ(got, c.Items) << c.Sql;
    }
    EXPECT_THROW(SelectListOf("UPDATE T SET A = 1"), std::invalid_argument);
    EXPECT_THROW(SelectListOf("SELECT A"), std::invalid_argument);
}

TEST(SentRows, PackedRowsReadBackAsAdded) {
    TSentRows rows;
    const std::vector<std::vector<std::optional<std::string>>> added = {
        {std::string("D1"), std::nullopt, std::string("")},
        {std::string(300, 'x'), std::string("한글"), std::nullopt},
    };
    for (const auto& r : added)
        rows.Add(r);
    std::vector<std::vector<std::optional<std::string>>> read;
    rows.ForEach([&](const auto& r) { read.push_back(r); });
    EXPECT_EQ(read, added);
    EXPECT_THROW(rows.Add({std::string("short")}), std::logic_error);
}

// The body written in pieces is byte for byte the body of the whole document.
TEST(CorvaneFormWriter, WritesTheBodyOfTheWholeDocument) {
    const std::vector<std::string> values = {"plain",
                                             "it's \"quoted\" \\ a*b",
                                             "tab\there\nline",
                                             "한글 값 ~!@#$%^&()",
                                             std::string("\x01\x1f", 2),
                                             "",
                                             "  blanks at both ends  "};
    TJson records = TJson::array();
    TCorvaneFormWriter writer;
    writer.Json("{\"REC\":[");
    for (std::size_t i = 0; i < values.size(); ++i) {
        records.push_back({{"V", values[i]}});
        writer.Json(i ? ",{\"V\":" : "{\"V\":");
        EXPECT_TRUE(writer.String(values[i])) << values[i];
        writer.Json("}");
    }
    writer.Json("]}");
    TJson document = TJson::object();
    document["REC"] = records;
    EXPECT_EQ(writer.TakeBody(), CorvaneFormBody(document));

    TCorvaneFormWriter lossy;
    EXPECT_FALSE(lossy.String("가\xF0\x9F\x99\x82"));
}

// The staged departments and the push that sends them: a plain column, a text expression and a
// number expression, so that the mark compares each kind.
const char* const kDepartments = R"SQL(
INSERT INTO LK_BA_DEPT (DEPT_CD, USE_YN, DEPT_NM, DEPT_CD_UP, GRP_YN, DISP_SEQ, DEL_YN, DEPT_USE_CD, BIZ_NO, TRMS_STS, LINK_CD) VALUES
 ('D1', 'Y', '재무팀', 'D0', 'N', 3, 'N', '110', '1000', 'ES', '6000'),
 ('D2', 'Y', '인사팀', 'D0', 'N', 4, 'N', '120', '1000', 'ES', '6000'),
 ('D3', 'Y', '영업팀', 'D0', 'N', NULL, 'N', NULL, '1000', 'EG', '6000'),
 ('D4', 'Y', '구매팀', 'D0', 'N', 6, 'N', '140', '1000', 'ES', '6000');
)SQL";

TPushStep DeptPush() {
    using F = TRecordField;
    return {
        "Test.DeptPush",
        "SELECT DEPT_CD, USE_YN, SUBSTRING(DEPT_NM, 1, 2) AS DEPT_NM, DEL_YN, DEPT_USE_CD, "
        "ISNULL(DISP_SEQ, 0) AS DISP_SEQ FROM LK_BA_DEPT WHERE LINK_CD = '6000' AND TRMS_STS IN ('ES', 'EG')",
        {},
        "dept_rel_c001",
        "DEPT_REC",
        TProcGbRule::DeletedOrUnused,
        {F::Col("DEPT_CD", "DEPT_CD"), F::Col("DEPT_NM", "DEPT_NM"), F::Col("DISP_DEPT_CD", "DEPT_USE_CD"),
         F::Col("PRT_ORD", "DISP_SEQ")},
        {"LK_BA_DEPT", "DEPT_CD", "DEPT_CD"},
        "부서 연동중 오류발생("};
}

class PushStep : public ::testing::Test {
protected:
    void SetUp() override {
        RunEmbeddedScript(env.DbFile, kDepartments);
        RunLogBuffer.reset();
        erp.OpenErp(BuildErpConnectionString("", "", env.DbFile, "sqlite", ""));
    }
    void TearDown() override {
        env.Sim.SetRequestHook({});
        RunLogBuffer.reset();
    }
    // Each statement on its own, as under SQL Server's READ COMMITTED: the mark sees what other
    // sessions committed after the pending rows were read.
    void Push() {
        RunPushStep(DeptPush(), reader, writer, {kCertKey, kSiteKey, {env.Sim.CorvaneUrl(), ""}}, "Orvanta");
    }
    std::vector<std::string> States() {
        std::vector<std::string> out;
        for (const auto& r :
             Texts(env.Sql("SELECT DEPT_CD, DEPT_NM, TRMS_STS FROM LK_BA_DEPT ORDER BY DEPT_CD")))
            out.push_back(r[0] + "|" + r[1] + "|" + r[2]);
        return out;
    }

    OrvantaEnv env{testkit::TOrvantaSeed::None};
    TDbConnection erp{"ADOConnectionC1"};
    TDbQuery reader{erp, "ADOQueryC1"};
    TDbQuery writer{erp, "ADOQueryC2"};
};

TEST_F(PushStep, ARowStagedAgainWhileTheMessageIsOnItsWayStaysPending) {
    env.Sim.SetRequestHook([&](const std::string& apiKey) {
        if (apiKey != "dept_rel_c001")
            return;
        TDbConnection user("ErpUser");
        user.OpenErp(BuildErpConnectionString("", "", env.DbFile, "sqlite", ""));
        // New values the message does not carry; a save that changes nothing; a new order number
        // behind the number expression.
        user.Execute("UPDATE LK_BA_DEPT SET DEPT_NM = '재정팀', TRMS_STS = 'ES' WHERE DEPT_CD = 'D1'");
        user.Execute("UPDATE LK_BA_DEPT SET TRMS_STS = 'ES' WHERE DEPT_CD = 'D2'");
        user.Execute("UPDATE LK_BA_DEPT SET DISP_SEQ = 9, TRMS_STS = 'EG' WHERE DEPT_CD = 'D4'");
    });
    Push();
    EXPECT_EQ(env.LastRecords("dept_rel_c001", "DEPT_REC").size(), 4u);
    EXPECT_EQ(States(),
              (std::vector<std::string>{"D1|재정팀|ES", "D2|인사팀|EE", "D3|영업팀|EE", "D4|구매팀|EG"}));

    // The next push sends the new values and marks them.
    env.Sim.SetRequestHook({});
    Push();
    std::map<std::string, sim::Json> sent;
    for (const auto& r : env.LastRecords("dept_rel_c001", "DEPT_REC"))
        sent[r["DEPT_CD"].get<std::string>()] = r;
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent["D1"]["DEPT_NM"], "재정");
    EXPECT_EQ(sent["D4"]["PRT_ORD"], "9");
    EXPECT_EQ(States(),
              (std::vector<std::string>{"D1|재정팀|EE", "D2|인사팀|EE", "D3|영업팀|EE", "D4|구매팀|EE"}));
}

// More rows than one marking statement takes, and a message of several body parts.
TEST_F(PushStep, ManyRowsAreSentInPartsAndMarkedInSeveralStatements) {
    std::string script =
        "INSERT INTO LK_BA_DEPT (DEPT_CD, USE_YN, DEPT_NM, DISP_SEQ, DEL_YN, TRMS_STS, LINK_CD) VALUES ";
    const int n = static_cast<int>(kMarkBatchSize) * 3 + 7;
    for (int i = 0; i < n; ++i)
        script += (i ? ", " : "") + std::string("('X") + std::to_string(i) + "', 'Y', '부서" +
                  std::to_string(i) + "', " + (i % 3 ? std::to_string(i) : "NULL") + ", 'N', 'ES', '6000')";
    // About 2 KiB of form body per row: the message takes more than one part.
    script += "; UPDATE LK_BA_DEPT SET DEPT_USE_CD = replace(hex(zeroblob(100)), '00', '한글') WHERE DEPT_CD "
              "LIKE 'X%';";
    RunEmbeddedScript(env.DbFile, script);
    Push();
    const auto records = env.LastRecords("dept_rel_c001", "DEPT_REC");
    ASSERT_EQ(records.size(), static_cast<std::size_t>(n + 4));
    std::string long200;
    for (int i = 0; i < 100; ++i)
        long200 += "한글";
    EXPECT_EQ(records[static_cast<std::size_t>(n)]["DISP_DEPT_CD"], long200);
    EXPECT_EQ(env.Count("SELECT COUNT(*) FROM LK_BA_DEPT WHERE TRMS_STS <> 'EE'"), 0);
}

} // namespace
