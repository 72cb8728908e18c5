// Stand-ins of the Orvanta ERP's stored procedures for the embedded engine. They do what the link
// relies on and what an ERP would plausibly do with the staged rows, inside the caller's
// transaction: proc_ProcessActLink books a complete staged expense resolution into the ERP's
// resolution, journal and payment-plan tables; proc_ProcessDeptCD takes a department staged by
// the Pellomy link over into the department master. Both answer "" on success and an error text
// (what @rtnmsg would hold) otherwise.

#include "uOrvantaRoutines.h"

#include "uCH_DataUtils.h"
#include "uQuery.h"

#include <map>
#include <string>
#include <vector>

namespace corvane {

namespace {

// Gives input i as text, or "" when fewer inputs were passed, so a missing key reaches the queries
// as "" and ends in a not-found message instead of an out-of-range access.
std::string InputText(const TErpRoutineArgs& in, std::size_t i) {
    return i < in.size() ? in[i].AsText() : std::string();
}

// For one proof key, how many debit rows (kind "3") and credit rows (kind "4") the staged journal
// has, and their summed amounts.
struct TJournalPair {
    int Debits = 0;
    int Credits = 0;
    TAmount Debit;
    TAmount Credit;
};

} // namespace

// Checks the staged resolution and returns the first failure's text before anything is written.
// The order is process code, header state, not booked yet, proofs, journal rows, then amounts.
// Only when every check passes does it copy the staged rows into the booked tables and add the
// fund transaction, plans and mappings. Input 0 must be "1"; input 1 is the SLTRKEY.
std::string ProcessActLinkStandIn(TDbConnection& erp, const TErpRoutineArgs& in) {
    if (InputText(in, 0) != "1")
        return "처리구분이 올바르지 않습니다.";
    const std::string key = InputText(in, 1);

    TDbQuery q(erp, "proc_ProcessActLink");
    q.SetSQL(
        "SELECT SLTRKEY, SLDATE, BIZ_NO, DEPT_CD, EMP_NO, ACT_AMT, CURR_CD, ACT_TITLE, ACT_DETAIL, ACT_FLAG, "
        "ACT_TYPE, APPR_SEQ_NO, TRMS_STS FROM LK_SL_TRMAST WHERE SLTRKEY = :key");
    q.ParamText("key", key);
    q.Open();
    if (q.IsEmpty())
        return "연동 결의서가 존재하지 않습니다.(" + key + ")";
    // Only a header in state "SS" is booked; the state found is quoted in the message.
    if (q.FieldByName("TRMS_STS") != "SS")
        return "결의서 전송상태가 올바르지 않습니다.(" + q.FieldByName("TRMS_STS") + ")";
    const TAmount total = q.AmountByName("ACT_AMT");
    const std::string slDate = q.FieldByName("SLDATE");

    TDbQuery booked(erp, "proc_ProcessActLink");
    booked.SetSQL("SELECT COUNT(*) AS CNT FROM SL_TRMAST WHERE SLTRKEY = :key");
    booked.ParamText("key", key);
    booked.Open();
    // A header already in SL_TRMAST was booked by an earlier call; refusing here keeps a second
    // call from duplicating every row inserted below.
    if (booked.IntegerByName("CNT") > 0)
        return "이미 처리된 결의서입니다.(" + key + ")";

    TDbQuery proofs(erp, "proc_ProcessActLink");
    proofs.SetSQL(
        "SELECT PROOF_KEY, PROOF_AMT, EXPECT_DATE, TRMS_STS FROM LK_SL_ACT_PROOF WHERE SLTRKEY = :key");
    proofs.ParamText("key", key);
    proofs.Open();
    if (proofs.IsEmpty())
        return "결의서 증빙내역이 없습니다.(" + key + ")";
    // proofTotal sums PROOF_AMT. expectDates maps each PROOF_KEY to its EXPECT_DATE, which later
    // becomes the plan date of that proof's credit row; a repeated PROOF_KEY keeps the last row's
    // date.
    TAmount proofTotal;
    std::map<std::string, std::string> expectDates;
    for (proofs.First(); !proofs.Eof(); proofs.Next()) {
        if (proofs.FieldByName("TRMS_STS") != "SS")
            return "증빙 전송상태가 올바르지 않습니다.(" + proofs.FieldByName("PROOF_KEY") + ")";
        proofTotal += proofs.AmountByName("PROOF_AMT");
        expectDates[proofs.FieldByName("PROOF_KEY")] = proofs.FieldByName("EXPECT_DATE");
    }

    TDbQuery journal(erp, "proc_ProcessActLink");
    journal.SetSQL("SELECT TR_MAST_SEQ, PROOF_KEY, SLTR_KIND, DEBIT, CREDIT, ACC_CD, ARAP_CD, CUST_BANK_CD, "
                   "CUST_ACCT_NO, TRMS_STS FROM LK_FC_COA_KGAAP WHERE SLTRKEY = :key");
    journal.ParamText("key", key);
    journal.Open();
    std::map<std::string, TJournalPair> pairs;
    // Both totals add DEBIT and CREDIT of every row whatever its kind, so an amount standing in
    // the other column of a row still counts toward the balance check.
    TAmount debitTotal, creditTotal;
    for (journal.First(); !journal.Eof(); journal.Next()) {
        if (journal.FieldByName("TRMS_STS") != "SS")
            return "분개 전송상태가 올바르지 않습니다.(" + journal.FieldByName("TR_MAST_SEQ") + ")";
        if (journal.FieldByName("ACC_CD").empty())
            return "계정과목이 없는 분개가 있습니다.(" + journal.FieldByName("TR_MAST_SEQ") + ")";
        // operator[] creates an empty pair the first time a proof key appears here, including a
        // key no proof row has; the size check after the next loop catches those.
        auto& p = pairs[journal.FieldByName("PROOF_KEY")];
        const std::string kind = journal.FieldByName("SLTR_KIND");
        if (kind == "3") {
            ++p.Debits;
            p.Debit += journal.AmountByName("DEBIT");
        } else if (kind == "4") {
            ++p.Credits;
            p.Credit += journal.AmountByName("CREDIT");
        } else {
            return "분개 구분이 올바르지 않습니다.(" + kind + ")";
        }
        debitTotal += journal.AmountByName("DEBIT");
        creditTotal += journal.AmountByName("CREDIT");
    }
    // Each proof needs exactly one debit and one credit of the same amount. For example, debit
    // 50,000 against credit 50,000 passes, while no journal rows, two credits, or 50,000 against
    // 49,000 fail.
    for (const auto& [proofKey, date] : expectDates) {
        (void)date;
        auto it = pairs.find(proofKey);
        if (it == pairs.end() || it->second.Debits != 1 || it->second.Credits != 1 ||
            it->second.Debit != it->second.Credit)
            return "증빙별 차대변 분개가 올바르지 않습니다.(" + proofKey + ")";
    }
    // After the loop above every proof key has its pair, so a larger pair map means journal rows
    // whose PROOF_KEY names no proof.
    if (pairs.size() != expectDates.size())
        return "증빙 없는 분개가 있습니다.(" + key + ")";
    // All four amounts must agree. With ACT_AMT 100,000 and two balanced proofs of 60,000 and
    // 40,000, debits, credits and proofs each total 100,000.
    if (debitTotal != creditTotal || debitTotal != total || proofTotal != total)
        return "결의금액과 차대변 금액이 일치하지 않습니다.(" + key + ")";

    // Book the resolution.
    erp.Execute(
        "INSERT INTO SL_TRMAST (SLTRKEY, SLDATE, BIZ_NO, DEPT_CD, EMP_NO, ACT_AMT, CURR_CD, ACT_TITLE, "
        "ACT_DETAIL, ACT_FLAG, ACT_TYPE, APPR_SEQ_NO, REG_USER_ID, REG_DATE, REG_TIME) "
        "SELECT SLTRKEY, SLDATE, BIZ_NO, DEPT_CD, EMP_NO, ACT_AMT, CURR_CD, ACT_TITLE, ACT_DETAIL, ACT_FLAG, "
        "ACT_TYPE, APPR_SEQ_NO, 'ERP', dbo.FN_GETDATE2STR8(getdate()), dbo.FN_GETDATE2STRTIME6(getdate()) "
        "FROM LK_SL_TRMAST WHERE SLTRKEY = :key",
        {{"key", key}});
    erp.Execute(
        "INSERT INTO SL_ACT_PROOF (PROOF_KEY, SLTRKEY, ACT_DATE, APPROVAL_MEANS, PROOF_AMT, PROOF_RMK, "
        "BIZSECTION_CD, DEPT_CD, EMP_NO, EXPECT_DATE, RESOLLIST_SEQ_NO) "
        "SELECT PROOF_KEY, SLTRKEY, ACT_DATE, APPROVAL_MEANS, PROOF_AMT, PROOF_RMK, BIZSECTION_CD, DEPT_CD, "
        "EMP_NO, EXPECT_DATE, RESOLLIST_SEQ_NO FROM LK_SL_ACT_PROOF WHERE SLTRKEY = :key",
        {{"key", key}});
    erp.Execute(
        "INSERT INTO FC_COA_KGAAP (TR_MAST_SEQ, TR_COA_SEQ, PROOF_KEY, SLTRKEY, SLDATE, SLTR_KIND, DEBIT, "
        "CREDIT, ACC_CD, ACC_CD_RMK, ARAP_CD, CUST_BANK_CD, CUST_ACCT_NO) "
        "SELECT TR_MAST_SEQ, TR_COA_SEQ, PROOF_KEY, SLTRKEY, SLDATE, SLTR_KIND, DEBIT, CREDIT, ACC_CD, "
        "ACC_CD_RMK, ARAP_CD, CUST_BANK_CD, CUST_ACCT_NO FROM LK_FC_COA_KGAAP WHERE SLTRKEY = :key",
        {{"key", key}});

    // One fund transaction per resolution and one payment plan per credit row; both journal
    // rows of a line are mapped to their line's plan.
    const std::string trMastSeq = "T" + NewGuidKey(14).substr(1);
    // The fund transaction carries the header's ACT_AMT and SLDATE read before the checks. Its key
    // is "T" followed by all but the first character of NewGuidKey(14).
    erp.Execute("INSERT INTO FC_TR_MAST (TR_MAST_SEQ, SLTRKEY, SLDATE, TR_AMT, REG_DATE) "
                "VALUES (:seq, :key, :sldate, :amt, dbo.FN_GETDATE2STR8(getdate()))",
                {{"seq", trMastSeq}, {"key", key}, {"sldate", slDate}, {"amt", total}});
    std::map<std::string, std::string> planOfProof;
    // The journal result set is walked again from its first row. The checks guaranteed one credit
    // row per proof, so each proof gets exactly one plan, dated with its expected date and holding
    // the credit amount.
    for (journal.First(); !journal.Eof(); journal.Next()) {
        if (journal.FieldByName("SLTR_KIND") != "4")
            continue;
        const std::string proofKey = journal.FieldByName("PROOF_KEY");
        const std::string planSeq = "P" + NewGuidKey(14).substr(1);
        planOfProof[proofKey] = planSeq;
        erp.Execute(
            "INSERT INTO FC_PLAN (PLAN_SEQ, TR_MAST_SEQ, PLAN_STS, PLAN_DATE, ARAP_CD, ACC_CD, PLAN_AMT, "
            "CUST_BANK_CD, CUST_ACCT_NO) VALUES (:plan, :seq, '1', :date, :arap, :acc, :amt, :bank, :acct)",
            {{"plan", planSeq},
             {"seq", trMastSeq},
             {"date", expectDates[proofKey]},
             {"arap", journal.FieldByName("ARAP_CD")},
             {"acc", journal.FieldByName("ACC_CD")},
             {"amt", journal.AmountByName("CREDIT")},
             {"bank", journal.FieldByName("CUST_BANK_CD")},
             {"acct", journal.FieldByName("CUST_ACCT_NO")}});
    }
    // Every journal row, debit and credit alike, is mapped to the fund transaction and to its
    // proof's plan; each proof key has a credit row by now, so the lookup finds a plan made above.
    for (journal.First(); !journal.Eof(); journal.Next())
        erp.Execute("INSERT INTO GL_FN_MAPPING (LINK_SEQ, LINK_TR_MAST_SEQ, FN_KIND, FN_ACCT_SEQ, FN_SEQ) "
                    "VALUES (:key, :jrnl, '1', :seq, :plan)",
                    {{"key", key},
                     {"jrnl", journal.FieldByName("TR_MAST_SEQ")},
                     {"seq", trMastSeq},
                     {"plan", planOfProof[journal.FieldByName("PROOF_KEY")]}});
    // An empty text is the success answer, as @rtnmsg would be empty.
    return {};
}

// Takes over one department staged with LINK_CD '7000' and state 'SE' and requires a name. It then
// updates BA_DEPT by code, inserting the row when the update changed none. Input 0 must be "1";
// input 1 is the DEPT_CD.
std::string ProcessDeptCDStandIn(TDbConnection& erp, const TErpRoutineArgs& in) {
    if (InputText(in, 0) != "1")
        return "처리구분이 올바르지 않습니다.";
    const std::string code = InputText(in, 1);

    TDbQuery q(erp, "proc_ProcessDeptCD");
    q.SetSQL(
        "SELECT DEPT_CD, USE_YN, DEPT_NM, DEPT_CD_UP, GRP_YN, DISP_SEQ, DEL_YN, DEPT_USE_CD, ERP_CD, BIZ_NO "
        "FROM LK_BA_DEPT WHERE DEPT_CD = :code AND LINK_CD = '7000' AND TRMS_STS = 'SE'");
    q.ParamText("code", code);
    q.Open();
    if (q.IsEmpty())
        return "연동 부서가 존재하지 않습니다.(" + code + ")";
    if (q.FieldByName("DEPT_NM").empty())
        return "부서명이 없습니다.(" + code + ")";

    // One parameter set serves both the update and the insert; a null DISP_SEQ stays null instead
    // of becoming 0.
    const TDbParams values{
        {"code", code},
        {"use", q.FieldByName("USE_YN", "Y")},
        {"nm", q.FieldByName("DEPT_NM")},
        {"up", q.FieldByName("DEPT_CD_UP")},
        {"grp", q.FieldByName("GRP_YN")},
        {"seq", q.IsNull("DISP_SEQ") ? TDbValue::Null() : TDbValue(q.IntegerByName("DISP_SEQ"))},
        {"del", q.FieldByName("DEL_YN", "N")},
        {"usecd", q.FieldByName("DEPT_USE_CD")},
        {"erp", q.FieldByName("ERP_CD")},
        {"biz", q.FieldByName("BIZ_NO")}};
    const TDbRows changed = erp.Execute(
        "UPDATE BA_DEPT SET USE_YN = :use, DEPT_NM = :nm, DEPT_CD_UP = :up, GRP_YN = :grp, DISP_SEQ = :seq, "
        "DEL_YN = :del, DEPT_USE_CD = :usecd, ERP_CD = :erp, BIZ_NO = :biz, MOD_USER = 'LINK', MOD_DT = "
        "getdate() "
        "WHERE DEPT_CD = :code",
        values);
    // No changed row means the code is new, so it is inserted with registration user and times
    // instead of modification ones; this relies on the backend reporting the count of changed
    // rows.
    if (changed.RowsAffected == 0)
        erp.Execute(
            "INSERT INTO BA_DEPT (DEPT_CD, USE_YN, DEPT_NM, DEPT_CD_UP, GRP_YN, DISP_SEQ, DEL_YN, "
            "DEPT_USE_CD, "
            "ERP_CD, BIZ_NO, REG_USER, REG_DATETIME, BITCHK_DT) VALUES (:code, :use, :nm, :up, :grp, :seq, "
            ":del, :usecd, :erp, :biz, 'LINK', getdate(), getdate())",
            values);
    return {};
}

// Registers both functions under the procedure names the ERP calls use, so a call by one of those
// names runs the matching function here.
void RegisterOrvantaErpRoutines() {
    RegisterErpRoutine("proc_ProcessActLink", ProcessActLinkStandIn);
    RegisterErpRoutine("proc_ProcessDeptCD", ProcessDeptCDStandIn);
}

} // namespace corvane
