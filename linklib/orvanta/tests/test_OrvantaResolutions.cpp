// Card resolutions, expense resolutions and the payment report of the Orvanta link, end to end:
// resolutions seeded in the stand-in service, a link run through the frame, the ERP tables and
// the receipts afterwards.

#include "OrvantaTestEnv.h"
#include "WizardVar.h"
#include "uAmount.h"
#include "uEmbeddedEngine.h"
#include "uOrvantaRoutines.h"

#include <gtest/gtest.h>
#include <map>
#include <set>

using namespace corvane;
using namespace corvane::test;
using corvane::sim::TSimFailure;
using Json = corvane::sim::Json;

namespace {

// Pairs of APPR_SEQ_NO and RESOLLIST_SEQ_NO from the RCV_REC of the latest receipt message, in the
// order sent.
std::vector<std::pair<std::string, std::string>> ReceiptLines(const OrvantaEnv& env) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& r : env.LastRecords("resollist_rcv_c001", "RCV_REC"))
        out.emplace_back(r["APPR_SEQ_NO"].get<std::string>(), r["RESOLLIST_SEQ_NO"].get<std::string>());
    return out;
}

// NULL becomes an empty text before TAmount::Parse, so a missing amount and an empty one parse
// alike.
TAmount Amount(const std::optional<std::string>& text) {
    return TAmount::Parse(text.value_or(""));
}

// ---------------------------------------------------------------------------------------------
// Card resolutions

struct CardResolutionCase {
    // Label shown by SCOPED_TRACE.
    const char* Name;
    Json Resolution;
    bool TakenOver;          // SUCCESS "성공": confirmed to the service
    // SEQ of the approval whose JEOKYO_PPP is checked; an empty text skips the check.
    const char* ApprovalSeq; // the approval to look at afterwards ("" = none)
    const char* JeokyoAfter; // its JEOKYO_PPP afterwards
};

// Five card resolutions in one pull: three are matched by APPR_NO and confirmed, two find no
// approval and stay with the service.
TEST(OrvantaCardResolutions, EachResolutionIsTakenOverConfirmedOrLeftForTheNextPull) {
    OrvantaEnv env;
    // Approval 2 is unbooked, approval 3 has an SLTRKEY and its own remark, approval 4 has an
    // empty SLTRKEY.
    env.Exec("INSERT INTO CATS_TMP_APPROVAL (SEQ, CLASS, CARDNO, APPRNO, TRANSDATE, TRACQ, CVTRANS_YN, "
             "SLTRKEY, JEOKYO_PPP) "
             "VALUES (2, '1', '1111222233334444', 'A2', '20261202', 'KB', 'Y', NULL, NULL), "
             "(3, '1', '1111222233334444', 'A3', '20261203', 'KB', 'Y', 'FBOOKED00001', '원래 적요'), "
             "(4, '1', '1111222233334444', 'A4', '20261204', 'KB', 'Y', '', NULL)");
    // Case order is the list order, and the confirmed receipt lines are built in the same order
    // below.
    const CardResolutionCase cases[] = {
        {"taken over", Json::parse(R"({"APPR_SEQ_NO":"C-1","RESOLLIST_SEQ_NO":"1","APPR_NO":"A2","CLASS1":"1",
            "CARD_NO":"1111222233334444","BIGO":"거래처 식대","APPR_STS":"3","ACC_CD":"81100","BIZUNIT_CD":"S10",
            "BIZUNIT_NM":"공통사업부","DEPT_CD":"D100","EMP_NO":"E001"})"),
         true, "2", "거래처 식대"},
        {"already booked",
         Json::parse(R"({"APPR_SEQ_NO":"C-2","RESOLLIST_SEQ_NO":"1","APPR_NO":"A3","CLASS1":"1",
            "CARD_NO":"1111222233334444","BIGO":"바뀐 적요","APPR_STS":"3","ACC_CD":"81200","BIZUNIT_CD":"S10",
            "BIZUNIT_NM":"공통사업부","DEPT_CD":"D100","EMP_NO":"E001"})"),
         true, "3", "원래 적요"},
        {"missing approval",
         Json::parse(R"({"APPR_SEQ_NO":"C-3","RESOLLIST_SEQ_NO":"1","APPR_NO":"A9","CLASS1":"1",
            "CARD_NO":"1111222233334444","BIGO":"없는 승인","APPR_STS":"3","ACC_CD":"81100","BIZUNIT_CD":"",
            "BIZUNIT_NM":"","DEPT_CD":"","EMP_NO":""})"),
         false, "", ""},
        {"empty APPR_NO",
         Json::parse(R"({"APPR_SEQ_NO":"C-4","RESOLLIST_SEQ_NO":"1","APPR_NO":"","CLASS1":"1",
            "CARD_NO":"1111222233334444","BIGO":"번호 없음","APPR_STS":"3","ACC_CD":"81100","BIZUNIT_CD":"",
            "BIZUNIT_NM":"","DEPT_CD":"","EMP_NO":""})"),
         false, "", ""},
        {"empty SLTRKEY counts as not booked", Json::parse(R"({"APPR_SEQ_NO":"C-5","RESOLLIST_SEQ_NO":"2",
            "APPR_NO":"A4","CLASS1":"1","CARD_NO":"1111222233334444","BIGO":"빈 전표키","APPR_STS":"3","ACC_CD":"83000",
            "BIZUNIT_CD":"S10","BIZUNIT_NM":"공통사업부","DEPT_CD":"D100","EMP_NO":"E001"})"),
         true, "4", "빈 전표키"},
    };
    // All five go into one list, so one pull and one receipt cover them.
    Json list = Json::array();
    for (const auto& c : cases)
        list.push_back(c.Resolution);
    // Seeded for the site's BIZ_NO, which the pull request must carry to get them.
    env.Sim.AddResolutions("resollist_card_l001", kSiteBizNo, list);

    {
        TraceCapture trace;
        // The step fails as a whole because two resolutions failed, although three succeeded.
        EXPECT_FALSE(env.Run("", "", true));
        EXPECT_TRUE(
            trace.contains(std::string(kSiteName) + " : 법인카드 결의내역 연동 실패(성공:3건 실패:2건)"));
        EXPECT_TRUE(
            trace.contains("Orvanta Corvane 법인카드 결의내역 업데이트 실패: 승인내역이 존재하지 않습니다."));
    }
    EXPECT_EQ(env.RunLog(), SiteRunLog(kSiteName, {" : 법인카드 결의내역 연동"}));
    // The pull asks for the site's BIZ_NO.
    EXPECT_EQ(env.Requests("resollist_card_l001").back()["REQ_DATA"][0]["BIZ_NO"], kSiteBizNo);

    // Filled in case order with the taken-over ones: C-1, C-2, C-5.
    std::vector<std::pair<std::string, std::string>> confirmed;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.TakenOver)
            confirmed.emplace_back(c.Resolution["APPR_SEQ_NO"], c.Resolution["RESOLLIST_SEQ_NO"]);
        // A non-empty ApprovalSeq means the case has an approval to inspect.
        if (*c.ApprovalSeq) {
            EXPECT_EQ(env.Value("SELECT JEOKYO_PPP FROM CATS_TMP_APPROVAL WHERE SEQ = :seq",
                                {{"seq", c.ApprovalSeq}}),
                      c.JeokyoAfter);
        }
    }
    // Only taken-over resolutions are confirmed, in the order received; "already booked" counts
    // even though its approval kept the old remark.
    EXPECT_EQ(ReceiptLines(env), confirmed);
    // The matched unbooked approval takes APPR_STS, ACC_CD, BIZUNIT_CD, BIZUNIT_NM, DEPT_CD and
    // EMP_NO from the resolution.
    EXPECT_EQ(Texts(env.Sql("SELECT APPRSTS, ACC_CD, BIZSECTION_CD_PPP, BIZSECTION_NM_PPP, DEPT_CD, EMP_NO "
                            "FROM CATS_TMP_APPROVAL WHERE SEQ = 2")),
              (std::vector<std::vector<std::string>>{{"3", "81100", "S10", "공통사업부", "D100", "E001"}}));
    // The booked approval kept everything; the unmatched resolutions changed nothing.
    EXPECT_EQ(
        Texts(env.Sql(
            "SELECT ifnull(ACC_CD, '-'), ifnull(APPRSTS, '-') FROM CATS_TMP_APPROVAL WHERE SEQ IN (1, 3)")),
        (std::vector<std::vector<std::string>>{{"-", "-"}, {"-", "-"}}));

    // The two that failed are offered again by the next pull.
    EXPECT_EQ(env.Sim.PendingResolutions("resollist_card_l001", kSiteBizNo).size(), 2u);
}

// An empty pull still sends its request, but no receipt follows.
TEST(OrvantaCardResolutions, AnEmptyListSendsNoReceipt) {
    OrvantaEnv env;
    EXPECT_TRUE(env.Run());
    EXPECT_EQ(env.Requests("resollist_card_l001").size(), 1u);
    EXPECT_TRUE(env.Requests("resollist_rcv_c001").empty());
}

// An accepted answer without a list is an empty list; a list of the wrong type fails the step.
TEST(OrvantaResolutionLists, AcceptedAnswersWithoutAListAreEmptyListsMalformedOnesFail) {
    // A raw answer body and whether the pull step should succeed with it.
    struct Case {
        const char* Body;
        bool StepSucceeds;
    };
    // A missing RESP_DATA, an empty one, an element without RESOL_REC and a null RESOL_REC all
    // read as an empty list; a RESOL_REC text is malformed.
    const Case cases[] = {
        {R"({"RSLT_CD":"0000"})", true},
        {R"({"RSLT_CD":"0000","RESP_DATA":[]})", true},
        {R"({"RSLT_CD":"0000","RESP_DATA":[{}]})", true},
        {R"({"RSLT_CD":"0000","RESP_DATA":[{"RESOL_REC":null}]})", true},
        {R"({"RSLT_CD":"0000","RESP_DATA":[{"RESOL_REC":"none"}]})", false},
    };
    // Both pulls, each with the run log suffix of its step.
    const std::pair<const char*, const char*> pulls[] = {
        {"resollist_card_l001", " : 법인카드 결의내역 연동"},
        {"resollist_cash_l001", " : 경비 지출결의내역 연동"}};
    for (const auto& [api, step] : pulls)
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(api) + " " + c.Body);
            OrvantaEnv env;
            env.Sim.SetFailure(api, TSimFailure::Raw(c.Body));
            EXPECT_EQ(env.Run(), c.StepSucceeds);
            // A failed pull shows only its own step as failed in the log.
            EXPECT_EQ(env.RunLog(), c.StepSucceeds ? SiteRunLog(kSiteName) : SiteRunLog(kSiteName, {step}));
            // No list entries means nothing to confirm, so no receipt goes out in any case.
            EXPECT_TRUE(env.Requests("resollist_rcv_c001").empty());
        }
}

// ---------------------------------------------------------------------------------------------
// Expense resolutions

Json Line(const char* appr, const char* line, Json amount, const char* acc, Json overrides = Json::object()) {
    // Shared line fields; the caller's values follow, and overrides come last so they win over
    // both.
    Json l = Json::parse(R"({"DRAFT_DATE":"20261205","BIZ_NO":"1000","DEPT_CD":"D100","EMP_NO":"E001",
        "APPR_SUBJ":"출장비 정산","APPR_CONT":"12월 출장","PAY_METHOD":"1","EXP_DATE":"20261203","BIGO":"교통비",
        "BIZUNIT_CD":"S10","PAY_PLAN_DATE":"20261215","ARAP_CD":"2110","BANK_CD":"004","ACCOUNT_NO":"123-456-7890"})");
    // Resolution number, shared by the lines of one resolution.
    l["APPR_SEQ_NO"] = appr;
    l["RESOLLIST_SEQ_NO"] = line;
    // Stored as given, so a caller can pass a number or a text.
    l["USE_AMT"] = amount;
    l["ACC_CD"] = acc;
    // An override of null sets the key to null rather than removing it, as with ARAP_CD for R500.
    for (auto& [k, v] : overrides.items())
        l[k] = v;
    return l;
}

// 150 two-byte characters with line breaks in between.
std::string LongKoreanRemark() {
    // 150 copies of one syllable, with "\r\n" after the 41st and "\n" after the 91st.
    std::string s;
    for (int i = 0; i < 150; ++i) {
        s += "가";
        if (i == 40)
            s += "\r\n";
        if (i == 90)
            s += "\n";
    }
    return s;
}

// Concatenates s n times; zero or a negative n gives an empty text.
std::string Repeat(const char* s, int n) {
    std::string out;
    while (n-- > 0)
        out += s;
    return out;
}

struct ExpenseOutcome {
    // Resolution number the counts below are filtered by.
    const char* ApprSeqNo;
    int Headers;        // headers staged (and booked) for the number afterwards
    // Also the number of proof rows, and half the journal rows.
    int LinesTakenOver; // lines with SUCCESS "성공"
};

// Swaps in an ERP procedure that refuses R900, restoring the normal routines after each test.
class OrvantaExpenseTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A procedure that refuses the resolution R900 with a message and books every other one.
        RegisterErpRoutineStandIns();
        // The routine finds the header by the SLTRKEY passed as argument 1 and reads its
        // APPR_SEQ_NO to decide.
        RegisterErpRoutine("proc_ProcessActLink", [](TDbConnection& erp, const TErpRoutineArgs& in) {
            auto rows = erp.Execute("SELECT APPR_SEQ_NO FROM LK_SL_TRMAST WHERE SLTRKEY = :k",
                                    {{"k", in.at(1).AsText()}});
            // value_or("") treats a NULL APPR_SEQ_NO as not R900.
            if (!rows.Rows.empty() && rows.Rows[0][0].value_or("") == "R900")
                return std::string("회계기간이 마감되었습니다.");
            return ProcessActLinkStandIn(erp, in);
        });
    }
    // Restores the Orvanta routines so later tests in this process get the normal procedure again.
    void TearDown() override { RegisterOrvantaErpRoutines(); }
};

// One pull of eleven resolution numbers, each booked whole or left out whole, with the receipt
// listing only the lines taken over.
TEST_F(OrvantaExpenseTest, EveryResolutionIsWrittenWholeOrNotAtAll) {
    OrvantaEnv env;
    if (env.ThroughTdsSim())
        GTEST_SKIP() << "the refusing ERP procedure is registered in this process; tds-sim runs the "
                        "routines in its own";
    // Pins the clock; its date and time come back as REG_DATE and REG_TIME in the R100 header
    // check.
    FixedClock clock(MakeLocalTime(2026, 12, 10, 12, 34, 56));
    // Sixteen lines: nine succeed (R100 three, R500, R600 two, R650, R700, R850) and seven fail
    // (R200 two, R300, R400, R800 two, R900), which gives the counts in the trace.
    Json lines = Json::array({
        // R100: three lines totalling 600; the amount comes as a number or as text.
        Line("R100", "1", 100, "81100", {{"BIGO", "택시\r\n야간"}, {"APPR_CONT", "바람골 출장\r\n2박3일"}}),
        Line("R100", "2", "200.0000", "81200"),
        Line("R100", "3", 300, "83000"),
        // R200: the second line's account does not exist for 2026.
        Line("R200", "1", 50, "81100"),
        Line("R200", "2", 70, "81100", {{"DRAFT_DATE", "20301205"}}),
        // R300 / R400: payee bank required, unknown or ambiguous.
        Line("R300", "1", 10, "81100", {{"BANK_CD", "777"}}),
        Line("R400", "1", 10, "81100", {{"BANK_CD", "099"}}),
        // R500: no bank needed for another payment method; ARAP_CD missing.
        Line("R500", "1", 10, "81100", {{"PAY_METHOD", "2"}, {"BANK_CD", "099"}, {"ARAP_CD", nullptr}}),
        // R600 / R650: lines of one number that are not consecutive make two headers.
        Line("R600", "1", 11, "81100"),
        Line("R650", "1", 12, "81100"),
        Line("R600", "2", 13, "81200"),
        // R700: remarks cut in CP949 bytes, line breaks removed.
        Line("R700", "1", 14, "81100", {{"BIGO", LongKoreanRemark()}, {"APPR_CONT", Repeat("나", 120)}}),
        // R800: its first part goes through, its second part fails: the whole number is withdrawn,
        // R850 in between stays taken over (and booked once).
        Line("R800", "1", 21, "81100"),
        Line("R850", "1", 22, "81100"),
        Line("R800", "2", 23, "99999"),
        // R900: the ERP procedure answers a message.
        Line("R900", "1", 30, "81100"),
    });
    // All lines go in one pull for the site.
    env.Sim.AddResolutions("resollist_cash_l001", kSiteBizNo, lines);

    {
        TraceCapture trace;
        // The step fails because seven lines failed.
        EXPECT_FALSE(env.Run("", "", true));
        EXPECT_TRUE(
            trace.contains(std::string(kSiteName) + " : 경비 지출결의내역 연동 실패(성공:9건 실패:7건)"));
        // Reasons: an account unknown for the year, a missing payee bank, and the text returned by
        // the refusing procedure.
        for (const char* reason :
             {"계정과목이 올바르지 않습니다.", "지급은행은 필수 값입니다.", "회계기간이 마감되었습니다."})
            EXPECT_TRUE(trace.contains(std::string("Orvanta Corvane 경비 결의내역 추가 실패: ") + reason))
                << reason;
    }
    EXPECT_EQ(env.RunLog(), SiteRunLog(kSiteName, {" : 경비 지출결의내역 연동"}));

    // Per number: headers written and lines taken over. R600 gets two headers because R650 breaks
    // up its lines; R800 and R200 get nothing because one failed line withdraws the whole number.
    const ExpenseOutcome outcomes[] = {
        {"R100", 1, 3}, {"R200", 0, 0}, {"R300", 0, 0}, {"R400", 0, 0}, {"R500", 1, 1}, {"R600", 2, 2},
        {"R650", 1, 1}, {"R700", 1, 1}, {"R800", 0, 0}, {"R850", 1, 1}, {"R900", 0, 0},
    };
    // Each taken-over line gets one proof row and two journal rows, a debit and a credit.
    for (const auto& o : outcomes) {
        SCOPED_TRACE(o.ApprSeqNo);
        const TDbParams p{{"n", o.ApprSeqNo}};
        // The link header and the ERP header exist in equal numbers.
        EXPECT_EQ(env.Count("SELECT COUNT(*) FROM LK_SL_TRMAST WHERE APPR_SEQ_NO = :n", p), o.Headers);
        EXPECT_EQ(env.Count("SELECT COUNT(*) FROM SL_TRMAST WHERE APPR_SEQ_NO = :n", p), o.Headers);
        EXPECT_EQ(env.Count("SELECT COUNT(*) FROM LK_SL_ACT_PROOF WHERE APPR_SEQ_NO = :n", p),
                  o.LinesTakenOver);
        EXPECT_EQ(env.Count("SELECT COUNT(*) FROM LK_FC_COA_KGAAP WHERE APPR_SEQ_NO = :n", p),
                  2 * o.LinesTakenOver);
    }
    // Nothing of a withdrawn resolution stays in the ERP's own tables either.
    EXPECT_EQ(env.Count("SELECT COUNT(*) FROM SL_TRMAST"), env.Count("SELECT COUNT(*) FROM LK_SL_TRMAST"));
    EXPECT_EQ(env.Count("SELECT COUNT(*) FROM FC_COA_KGAAP"),
              env.Count("SELECT COUNT(*) FROM LK_FC_COA_KGAAP"));
    EXPECT_EQ(env.Count("SELECT COUNT(*) FROM GL_FN_MAPPING"),
              env.Count("SELECT COUNT(*) FROM LK_FC_COA_KGAAP"));

    // Confirmed: exactly the lines taken over, in the order received.
    const std::vector<std::pair<std::string, std::string>> confirmed{
        {"R100", "1"}, {"R100", "2"}, {"R100", "3"}, {"R500", "1"}, {"R600", "1"},
        {"R650", "1"}, {"R600", "2"}, {"R700", "1"}, {"R850", "1"}};
    // R650's line sits between R600's two lines because confirmation keeps the received order.
    EXPECT_EQ(ReceiptLines(env), confirmed);
    // The seven failed lines stay with the service.
    EXPECT_EQ(env.Sim.PendingResolutions("resollist_cash_l001", kSiteBizNo).size(), 7u);

    // R100 in detail: the header totals the lines; REG_DATE and REG_TIME come from the database.
    auto header = Texts(
        env.Sql("SELECT SLTRKEY, SLDATE, BIZ_NO, DEPT_CD, EMP_NO, CURR_CD, ACT_TITLE, ACT_DETAIL, "
                "ACT_FLAG, ACT_TYPE, ERP_CD, REG_USER_ID, REG_DATE, REG_TIME, TRMS_STS, TRMS_MSG, LINK_CD "
                "FROM LK_SL_TRMAST WHERE APPR_SEQ_NO = 'R100'"));
    // R100's consecutive lines share one header.
    ASSERT_EQ(header.size(), 1u);
    const std::string key = header[0][0];
    // Keys have 12 characters and begin with 'F'.
    EXPECT_EQ(key.size(), 12u);
    EXPECT_EQ(key[0], 'F');
    // ACT_DETAIL loses the CRLF of APPR_CONT; SLDATE is the line's DRAFT_DATE; REG_USER_ID is
    // "Corvane"; TRMS_STS is SS.
    EXPECT_EQ(std::vector<std::string>(header[0].begin() + 1, header[0].end()),
              (std::vector<std::string>{"20261205", "1000", "D100", "E001", "KRW", "출장비 정산",
                                        "바람골 출장2박3일", "0002", "0001", "", "Corvane", "20261210",
                                        "123456", "SS", "", "6000"}));
    // ACT_AMT totals the lines: 100 + 200 (sent as "200.0000") + 300 = 600.
    EXPECT_EQ(Amount(env.Value("SELECT ACT_AMT FROM LK_SL_TRMAST WHERE SLTRKEY = :k", {{"k", key}})),
              TAmount::FromInteger(600));
    // The exchange amount equals the amount for KRW.
    EXPECT_EQ(Amount(env.Value("SELECT ACT_EXHG_AMT FROM LK_SL_TRMAST WHERE SLTRKEY = :k", {{"k", key}})),
              TAmount::FromInteger(600));
    // The ERP header carries the same key.
    EXPECT_EQ(env.Count("SELECT COUNT(*) FROM SL_TRMAST WHERE SLTRKEY = :k", {{"k", key}}), 1);

    auto proofs =
        Texts(env.Sql("SELECT RESOLLIST_SEQ_NO, ACT_DATE, APPROVAL_MEANS, PROOF_RMK, BIZSECTION_CD, "
                      "EXPECT_DATE, TRMS_STS, SLTRKEY FROM LK_SL_ACT_PROOF WHERE APPR_SEQ_NO = 'R100' "
                      "ORDER BY RESOLLIST_SEQ_NO"));
    // One proof per line of R100.
    ASSERT_EQ(proofs.size(), 3u);
    // ACT_DATE is EXP_DATE, PAY_METHOD "1" gives APPROVAL_MEANS B03, BIGO loses its CRLF,
    // EXPECT_DATE is PAY_PLAN_DATE, and the proof carries the header key.
    EXPECT_EQ(proofs[0],
              (std::vector<std::string>{"1", "20261203", "B03", "택시야간", "S10", "20261215", "SS", key}));
    // A default TAmount is zero, so the sum starts empty.
    TAmount proofTotal;
    for (const auto& a : Texts(env.Sql("SELECT PROOF_AMT FROM LK_SL_ACT_PROOF WHERE APPR_SEQ_NO = 'R100'")))
        proofTotal += TAmount::Parse(a[0]);
    // The proofs sum to the header's 600.
    EXPECT_EQ(proofTotal, TAmount::FromInteger(600));

    // Ordered by line and then TR_COA_SEQ, so each debit row comes before its credit row.
    auto journal = Texts(env.Sql("SELECT RESOLLIST_SEQ_NO, TR_COA_SEQ, SLTR_KIND, ACC_CD, ARAP_CD, "
                                 "CUST_BANK_CD, CUST_ACCT_NO, PAYLINK_YN, "
                                 "SLDATE, TRMS_STS FROM LK_FC_COA_KGAAP WHERE APPR_SEQ_NO = 'R100' ORDER BY "
                                 "RESOLLIST_SEQ_NO, TR_COA_SEQ"));
    // Per line: seq 0 debits the line's account with fund code "0"; seq 1 credits 26200 with
    // ARAP_CD 2110, BANK_CD "004" given as B01, and the account number. SLDATE here is EXP_DATE,
    // not DRAFT_DATE.
    const std::vector<std::vector<std::string>> expectedJournal{
        {"1", "0", "3", "81100", "0", "", "", "N", "20261203", "SS"},
        {"1", "1", "4", "26200", "2110", "B01", "123-456-7890", "N", "20261203", "SS"},
        {"2", "0", "3", "81200", "0", "", "", "N", "20261203", "SS"},
        {"2", "1", "4", "26200", "2110", "B01", "123-456-7890", "N", "20261203", "SS"},
        {"3", "0", "3", "83000", "0", "", "", "N", "20261203", "SS"},
        {"3", "1", "4", "26200", "2110", "B01", "123-456-7890", "N", "20261203", "SS"},
    };
    EXPECT_EQ(journal, expectedJournal);
    for (const auto& row :
         Texts(env.Sql("SELECT DEBIT, CREDIT, EXHG_DEBIT, EXHG_CREDIT, SLTR_KIND FROM LK_FC_COA_KGAAP "
                       "WHERE APPR_SEQ_NO = 'R100' AND RESOLLIST_SEQ_NO = '2'"))) {
        // SLTR_KIND "3" is the debit row, as the journal check above shows.
        const bool debit = row[4] == "3";
        // The debit row holds 200 on the debit side and zero on the credit side; the credit row is
        // mirrored.
        EXPECT_EQ(TAmount::Parse(row[0]), debit ? TAmount::FromInteger(200) : TAmount());
        EXPECT_EQ(TAmount::Parse(row[1]), debit ? TAmount() : TAmount::FromInteger(200));
        // The exchange columns equal the plain ones as text.
        EXPECT_EQ(row[2], row[0]);
        EXPECT_EQ(row[3], row[1]);
    }
    // Every inbound key is fresh: 12 characters beginning with F.
    EXPECT_EQ(
        env.Count("SELECT COUNT(DISTINCT TR_MAST_SEQ) FROM LK_FC_COA_KGAAP"),
        env.Count(
            "SELECT COUNT(*) FROM LK_FC_COA_KGAAP WHERE length(TR_MAST_SEQ) = 12 AND TR_MAST_SEQ LIKE 'F%'"));

    // R500: another payment method needs no bank, and a missing fund code is '0'.
    EXPECT_EQ(Texts(env.Sql("SELECT APPROVAL_MEANS FROM LK_SL_ACT_PROOF WHERE APPR_SEQ_NO = 'R500'")),
              (std::vector<std::vector<std::string>>{{"B02"}}));
    // R500 had ARAP_CD null and PAY_METHOD "2": the credit row gets fund code "0" and no bank,
    // though BANK_CD was set.
    EXPECT_EQ(Texts(env.Sql("SELECT ARAP_CD, CUST_BANK_CD FROM LK_FC_COA_KGAAP WHERE APPR_SEQ_NO = 'R500' "
                            "AND SLTR_KIND = '4'")),
              (std::vector<std::vector<std::string>>{{"0", ""}}));

    // R600: two headers, each with its own line.
    EXPECT_EQ(env.Count("SELECT COUNT(DISTINCT SLTRKEY) FROM LK_SL_ACT_PROOF WHERE APPR_SEQ_NO = 'R600'"), 2);

    // R700: 150 two-byte characters are cut to 100 (200 bytes) and 50 (100 bytes).
    EXPECT_EQ(env.Value("SELECT PROOF_RMK FROM LK_SL_ACT_PROOF WHERE APPR_SEQ_NO = 'R700'"),
              Repeat("가", 100));
    // The journal remark is cut shorter than the proof remark, and DISTINCT shows that both
    // journal rows share it.
    EXPECT_EQ(env.Value("SELECT DISTINCT ACC_CD_RMK FROM LK_FC_COA_KGAAP WHERE APPR_SEQ_NO = 'R700'"),
              Repeat("가", 50));
    // 120 syllables of APPR_CONT are cut to 100 in ACT_DETAIL.
    EXPECT_EQ(env.Value("SELECT ACT_DETAIL FROM LK_SL_TRMAST WHERE APPR_SEQ_NO = 'R700'"), Repeat("나", 100));
}

// A number booked in an earlier run comes back with a failing line; the failure must withdraw only
// what this run wrote.
TEST_F(OrvantaExpenseTest, AResentResolutionThatFailsLeavesTheRowsOfEarlierRunsAlone) {
    OrvantaEnv env;
    env.Sim.AddResolutions("resollist_cash_l001", kSiteBizNo, Json::array({Line("R100", "1", 100, "81100")}));
    EXPECT_TRUE(env.Run());
    // One header after the first run.
    ASSERT_EQ(env.Count("SELECT COUNT(*) FROM LK_SL_TRMAST WHERE APPR_SEQ_NO = 'R100'"), 1);

    // The service offers the same number again, now with a line that cannot be booked.
    env.Sim.AddResolutions("resollist_cash_l001", kSiteBizNo, Json::array({Line("R100", "2", 5, "99999")}));
    // The second offer's only line has an unknown account, so the step fails.
    EXPECT_FALSE(env.Run());
    // Still one header, two journal rows and one ERP header: the earlier run's rows for the same
    // number stay.
    EXPECT_EQ(env.Count("SELECT COUNT(*) FROM LK_SL_TRMAST WHERE APPR_SEQ_NO = 'R100'"), 1);
    EXPECT_EQ(env.Count("SELECT COUNT(*) FROM LK_FC_COA_KGAAP WHERE APPR_SEQ_NO = 'R100'"), 2);
    EXPECT_EQ(env.Count("SELECT COUNT(*) FROM SL_TRMAST WHERE APPR_SEQ_NO = 'R100'"), 1);
}

// A SQL Server refuses a text longer than its column (the embedded engine keeps it whole): the
// resolution holding it fails alone, nothing of it stays, it is not confirmed, and the service keeps
// it for the next pull.
TEST_F(OrvantaExpenseTest, ATextLongerThanItsColumnFailsItsResolutionAlone) {
    // Three numbers, the middle one with an over-long department code.
    OrvantaEnv env;
    if (!env.ThroughTdsSim())
        GTEST_SKIP() << "only a SQL Server refuses a text longer than its column";
    // 25 characters against a column of 20.
    const std::string longCode(25, 'D'); // DEPT_CD is varchar(20)
    env.Sim.AddResolutions("resollist_cash_l001", kSiteBizNo,
                           Json::array({Line("R100", "1", 100, "81100"),
                                        Line("R200", "1", 200, "81200", {{"DEPT_CD", longCode}}),
                                        Line("R300", "1", 300, "81100")}));
    EXPECT_FALSE(env.Run());
    EXPECT_EQ(env.RunLog(), SiteRunLog(kSiteName, {" : 경비 지출결의내역 연동"}));
    const auto causes = env.Causes();
    ASSERT_FALSE(causes.empty());
    // The cause reports two successes and one failure.
    EXPECT_NE(causes[0].find("(성공:2건 실패:1건)"), std::string::npos) << causes[0];
    // Nothing of R200 remains in the link or ERP header tables.
    for (const char* table : {"LK_SL_TRMAST", "SL_TRMAST"})
        EXPECT_EQ(env.Count(std::string("SELECT COUNT(*) FROM ") + table + " WHERE APPR_SEQ_NO = 'R200'"), 0)
            << table;
    // R100 and R300 are booked around it.
    EXPECT_EQ(env.Count("SELECT COUNT(*) FROM LK_SL_TRMAST"), 2);
    EXPECT_EQ(ReceiptLines(env),
              (std::vector<std::pair<std::string, std::string>>{{"R100", "1"}, {"R300", "1"}}));
    // Only R200 stays with the service.
    const auto pending = env.Sim.PendingResolutions("resollist_cash_l001", kSiteBizNo);
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0]["APPR_SEQ_NO"], "R200");
}

// The receipt goes out after the step committed: a refused one leaves both resolutions booked, and
// the next run confirms them without a second header or ERP resolution.
TEST_F(OrvantaExpenseTest, ARefusedReceiptKeepsTheResolutionsAndTheNextRunConfirmsThemOnce) {
    // Two resolutions are booked, but the service refuses the first receipt once.
    OrvantaEnv env;
    env.Sim.AddResolutions("resollist_cash_l001", kSiteBizNo,
                           Json::array({Line("R100", "1", 100, "81100"), Line("R200", "1", 200, "81200")}));
    // times = 1 limits the refusal to the first receipt, so the rerun's receipt is accepted.
    TSimFailure refused = TSimFailure::Result("601");
    refused.times = 1;
    env.Sim.SetFailure("resollist_rcv_c001", refused);
    // The receipt failure fails the step, though its bookings were committed before.
    EXPECT_FALSE(env.Run());
    EXPECT_EQ(env.RunLog(), SiteRunLog(kSiteName, {" : 경비 지출결의내역 연동"}));
    // Two headers, proofs and ERP headers, and four journal rows (two per line), after each run.
    auto bookedOnce = [&] {
        for (const char* table : {"LK_SL_TRMAST", "LK_SL_ACT_PROOF", "SL_TRMAST"})
            EXPECT_EQ(env.Count(std::string("SELECT COUNT(*) FROM ") + table), 2) << table;
        EXPECT_EQ(env.Count("SELECT COUNT(*) FROM LK_FC_COA_KGAAP"), 4);
    };
    bookedOnce();
    // Unconfirmed, both resolutions are offered again.
    EXPECT_EQ(env.Sim.PendingResolutions("resollist_cash_l001", kSiteBizNo).size(), 2u);

    // The rerun finds both numbers booked, confirms them and writes nothing new.
    EXPECT_TRUE(env.Run());
    bookedOnce();
    // Both lines confirmed in received order.
    EXPECT_EQ(ReceiptLines(env),
              (std::vector<std::pair<std::string, std::string>>{{"R100", "1"}, {"R200", "1"}}));
    EXPECT_TRUE(env.Sim.PendingResolutions("resollist_cash_l001", kSiteBizNo).empty());
}

// The server rolls the whole transaction back while the second resolution is written (a deadlock
// victim; here RAISE(ROLLBACK) in a trigger): the first one is gone as well, so nothing is
// confirmed or kept, and the next run books and confirms all of them.
TEST_F(OrvantaExpenseTest, ALostTransactionConfirmsNothingAndTheNextRunBooksAll) {
    // Three resolutions, with a trigger making the second one's proof insert fail.
    OrvantaEnv env;
    env.Sim.AddResolutions("resollist_cash_l001", kSiteBizNo,
                           Json::array({Line("R100", "1", 100, "81100"), Line("R200", "1", 200, "81200"),
                                        Line("R300", "1", 300, "83000")}));
    // RAISE(ROLLBACK) in SQLite rolls back the whole open transaction, so R100's rows written
    // before go too.
    env.Exec("CREATE TRIGGER DEADLOCK_VICTIM BEFORE INSERT ON LK_SL_ACT_PROOF WHEN NEW.APPR_SEQ_NO = 'R200' "
             "BEGIN SELECT RAISE(ROLLBACK, 'deadlock victim'); END");
    // Every table a booking writes to, checked empty below.
    const char* const tables[] = {"LK_SL_TRMAST", "LK_SL_ACT_PROOF", "LK_FC_COA_KGAAP", "SL_TRMAST",
                                  "FC_COA_KGAAP"};

    {
        TraceCapture trace;
        EXPECT_FALSE(env.Run("", "", true));
        // The run reports that the transaction was lost and the work was not saved.
        EXPECT_TRUE(trace.contains("ADOConnectionC1 트랜잭션이 유실되어 작업을 저장하지 못했습니다."));
    }
    // With nothing kept, no receipt is sent.
    EXPECT_TRUE(env.Requests("resollist_rcv_c001").empty());
    EXPECT_EQ(env.RunLog(), SiteRunLog(kSiteName, {" : 경비 지출결의내역 연동"}));
    // All five tables are empty, R100 included.
    for (const char* table : tables)
        EXPECT_EQ(env.Count(std::string("SELECT COUNT(*) FROM ") + table), 0) << table;
    // All three stay with the service.
    EXPECT_EQ(env.Sim.PendingResolutions("resollist_cash_l001", kSiteBizNo).size(), 3u);

    // Without the trigger the next run books and confirms all three.
    env.Exec("DROP TRIGGER DEADLOCK_VICTIM");
    EXPECT_TRUE(env.Run());
    EXPECT_EQ(ReceiptLines(env), (std::vector<std::pair<std::string, std::string>>{
                                     {"R100", "1"}, {"R200", "1"}, {"R300", "1"}}));
    // Three ERP headers and six journal rows, two per line.
    EXPECT_EQ(env.Count("SELECT COUNT(*) FROM SL_TRMAST"), 3);
    EXPECT_EQ(env.Count("SELECT COUNT(*) FROM LK_FC_COA_KGAAP"), 6);
    EXPECT_TRUE(env.Sim.PendingResolutions("resollist_cash_l001", kSiteBizNo).empty());
}

// An element of the list that is no line object is a failed line of its own: the lines around it
// are booked and confirmed as usual, and the step does not fail as a whole run after run.
TEST_F(OrvantaExpenseTest, AnElementThatIsNoLineObjectFailsAloneAndTheOthersAreBooked) {
    OrvantaEnv env;
    // A text, a number and a nested array sit between two valid lines; each counts as one failure,
    // giving two successes and three failures.
    env.Sim.AddResolutions(
        "resollist_cash_l001", kSiteBizNo,
        Json::array({Line("R100", "1", 100, "81100"), "R150", 42,
                     Json::array({Line("R160", "1", 1, "81100")}), Line("R200", "1", 200, "81200")}));
    {
        TraceCapture trace;
        EXPECT_FALSE(env.Run("", "", true));
        EXPECT_TRUE(
            trace.contains(std::string(kSiteName) + " : 경비 지출결의내역 연동 실패(성공:2건 실패:3건)"));
    }
    // Only R100 and R200 are booked.
    EXPECT_EQ(env.Count("SELECT COUNT(*) FROM SL_TRMAST"), 2);
    // The nested line R160 is not taken from the inner array and is not confirmed.
    const std::vector<std::pair<std::string, std::string>> confirmed{{"R100", "1"}, {"R200", "1"}};
    EXPECT_EQ(ReceiptLines(env), confirmed);
}

// ---------------------------------------------------------------------------------------------
// Payment report

TEST(OrvantaPayList, PaidLinesAreReportedOnceAndFlagged) {
    // Lines of earlier resolutions whose plans and flags pick which of them the payment report
    // sends.
    OrvantaEnv env;
    // Lines of earlier resolutions, their plans and the ERP's mapping; P1/1, P2/1 and P4/1 are paid
    // and not reported yet.
    RunEmbeddedScript(env.DbFile, R"SQL(
INSERT INTO FC_TR_MAST (TR_MAST_SEQ, SLTRKEY) VALUES ('T1', 'H1'), ('T2', 'H2'), ('T3', 'H3'), ('T4', 'H4');
INSERT INTO FC_PLAN (PLAN_SEQ, TR_MAST_SEQ, PLAN_STS, PLAN_DATE) VALUES
 ('PL1', 'T1', '4', '20261125'), ('PL2', 'T1', '1', '20261130'), ('PL3', 'T2', '4', '20261126093000'),
 ('PL4', 'T3', '4', '20261127'), ('PL5', 'T4', '4', '20261128');
INSERT INTO FC_SAN_FIX (TR_FIX_SEQ, PLAN_SEQ, FIX_DATE) VALUES ('X1', 'PL1', '20261125');
INSERT INTO LK_FC_COA_KGAAP (TR_MAST_SEQ, SLTRKEY, SLTR_KIND, EMP_NO, APPR_SEQ_NO, RESOLLIST_SEQ_NO, PAYLINK_YN) VALUES
 ('J11', 'H1', '3', 'E001', 'P1', '1', 'N'), ('J12', 'H1', '4', 'E002', 'P1', '1', 'N'),
 ('J21', 'H1', '3', 'E001', 'P1', '2', 'N'), ('J22', 'H1', '4', 'E001', 'P1', '2', 'N'),
 ('J31', 'H2', '3', 'E003', 'P2', '1', 'N'), ('J32', 'H2', '4', 'E003', 'P2', '1', 'N'),
 ('J41', 'H3', '3', 'E004', 'P3', '1', 'Y'), ('J42', 'H3', '4', 'E004', 'P3', '1', 'Y'),
 ('J51', 'H4', '3', 'E005', 'P4', '1', NULL), ('J52', 'H4', '4', 'E005', 'P4', '1', NULL);
INSERT INTO GL_FN_MAPPING (LINK_SEQ, LINK_TR_MAST_SEQ, FN_KIND, FN_ACCT_SEQ, FN_SEQ) VALUES
 ('H1', 'J11', '1', 'T1', 'PL1'), ('H1', 'J12', '1', 'T1', 'PL1'), ('H1', 'J21', '1', 'T1', 'PL2'),
 ('H1', 'J22', '1', 'T1', 'PL2'), ('H2', 'J32', '1', 'T2', 'PL3'), ('H3', 'J41', '1', 'T3', 'PL4'),
 ('H3', 'J42', '1', 'T3', 'PL4'), ('H4', 'J51', '1', 'T4', 'PL5'), ('H4', 'J52', '1', 'T4', 'PL5');
)SQL");
    // The first run reports the three paid, unreported lines and flags them.
    EXPECT_TRUE(env.Run());
    // A set, so the order of the records in the message does not matter.
    std::set<std::string> reported;
    for (const auto& p : env.LastRecords("resollist_cash_pay_c001", "PAY_REC"))
        reported.insert(p["APPR_SEQ_NO"].get<std::string>() + "/" + p["RESOLLIST_SEQ_NO"].get<std::string>() +
                        " " + p["EMP_NO"].get<std::string>() + " " + p["PAY_DATE"].get<std::string>());
    // EMP_NO comes from the credit row (P1/1 gets E002, not J11's E001), and PL3's
    // fourteen-character PLAN_DATE is sent as its first eight characters. P3/1 is already flagged;
    // P1/2's plan is not paid yet.
    EXPECT_EQ(reported,
              (std::set<std::string>{"P1/1 E002 20261125", "P2/1 E003 20261126", "P4/1 E005 20261128"}));
    // Both rows of a reported line are flagged, J31 too although only J32 has a mapping; the NULL
    // flags of P4 become 'Y'.
    EXPECT_EQ(Texts(env.Sql("SELECT TR_MAST_SEQ, ifnull(PAYLINK_YN, '-') FROM LK_FC_COA_KGAAP ORDER BY 1")),
              (std::vector<std::vector<std::string>>{{"J11", "Y"},
                                                     {"J12", "Y"},
                                                     {"J21", "N"},
                                                     {"J22", "N"},
                                                     {"J31", "Y"},
                                                     {"J32", "Y"},
                                                     {"J41", "Y"},
                                                     {"J42", "Y"},
                                                     {"J51", "Y"},
                                                     {"J52", "Y"}}));

    // Reported lines never go again; a line paid later goes alone.
    EXPECT_TRUE(env.Run());
    // The second run sends no new payment message, since nothing new was paid.
    EXPECT_EQ(env.Requests("resollist_cash_pay_c001").size(), 1u);
    // P1/2's plan is now paid.
    env.Exec("UPDATE FC_PLAN SET PLAN_STS = '4' WHERE PLAN_SEQ = 'PL2'");
    // The service refuses this payment report.
    env.Sim.SetFailure("resollist_cash_pay_c001", TSimFailure::Result("600"));
    EXPECT_FALSE(env.Run());
    EXPECT_EQ(env.RunLog(), SiteRunLog(kSiteName, {" : 경비 지급내역 연동"}));
    // A refused report flags nothing, so J21 stays 'N' for the next run.
    EXPECT_EQ(env.Value("SELECT PAYLINK_YN FROM LK_FC_COA_KGAAP WHERE TR_MAST_SEQ = 'J21'"), "N");
    env.Sim.ClearFailures();
    // The rerun reports P1/2 alone.
    EXPECT_TRUE(env.Run());
    const auto last = env.LastRecords("resollist_cash_pay_c001", "PAY_REC");
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0]["APPR_SEQ_NO"], "P1");
    EXPECT_EQ(last[0]["RESOLLIST_SEQ_NO"], "2");
    // All ten journal rows are flagged now.
    EXPECT_EQ(env.Count("SELECT COUNT(*) FROM LK_FC_COA_KGAAP WHERE PAYLINK_YN = 'Y'"), 10);
}

// Books two lines of R100 with the expense pull, pays one of them in the ERP, and expects the next
// run to report just that line.
TEST(OrvantaPayList, AResolutionReceivedBookedAndPaidIsReportedByTheNextRun) {
    OrvantaEnv env;
    // Two lines, so each ends with its own journal rows and plan.
    env.Sim.AddResolutions("resollist_cash_l001", kSiteBizNo,
                           Json::array({Line("R100", "1", 100, "81100"), Line("R100", "2", 250, "81200")}));
    // Nothing is paid yet, so no payment report is sent.
    EXPECT_TRUE(env.Run());
    EXPECT_TRUE(env.Requests("resollist_cash_pay_c001").empty());
    // The ERP pays the second line's plan.
    env.Exec("UPDATE FC_PLAN SET PLAN_STS = '4' WHERE PLAN_SEQ IN (SELECT M.FN_SEQ FROM GL_FN_MAPPING M "
             "JOIN LK_FC_COA_KGAAP J ON J.TR_MAST_SEQ = M.LINK_TR_MAST_SEQ WHERE J.RESOLLIST_SEQ_NO = '2')");
    // The run after the payment reports it.
    EXPECT_TRUE(env.Run());
    const auto paid = env.LastRecords("resollist_cash_pay_c001", "PAY_REC");
    ASSERT_EQ(paid.size(), 1u);
    // PAY_DATE is the line's PAY_PLAN_DATE given by Line, and EMP_NO is the line's employee.
    EXPECT_EQ(paid[0],
              Json::parse(
                  R"({"APPR_SEQ_NO":"R100","RESOLLIST_SEQ_NO":"2","EMP_NO":"E001","PAY_DATE":"20261215"})"));
    EXPECT_EQ(
        env.Count("SELECT COUNT(*) FROM LK_FC_COA_KGAAP WHERE PAYLINK_YN = 'Y' AND RESOLLIST_SEQ_NO = '2'"),
        2);
    EXPECT_EQ(
        env.Count("SELECT COUNT(*) FROM LK_FC_COA_KGAAP WHERE PAYLINK_YN = 'N' AND RESOLLIST_SEQ_NO = '1'"),
        2);
}

} // namespace
