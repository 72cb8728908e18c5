// Expense resolutions pulled from the service into the ERP's inbound staging tables.
//
// A resolution is a run of consecutive lines with the same APPR_SEQ_NO: one header in
// LK_SL_TRMAST, one proof row per line in LK_SL_ACT_PROOF and a debit and a credit row per line
// in LK_FC_COA_KGAAP, all 'SS', then handed to proc_ProcessActLink. A resolution number is taken
// over all or nothing: every resolution starts under a savepoint, and when any part of a number
// fails, the step returns to the savepoint taken before its first part (withdrawing its rows and
// whatever the procedure booked from them), marks all its lines failed and writes the resolutions
// after that point again. Rows staged by earlier runs under the same number are never touched.

#include "WizardVar.h"
#include "uOrvanta_Link.h"

#include <map>
#include <set>

namespace corvane {

namespace {

struct TResolutionRun {
    std::string ApprSeqNo;
    std::size_t Begin;
    std::size_t End;
};

// An element that is no object is no line: it belongs to no run, ends the run before it, and
// stays without SUCCESS (a failed line that is never confirmed).
std::vector<TResolutionRun> ConsecutiveRuns(const TJson& lines) {
    std::vector<TResolutionRun> runs;
    bool open = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!lines[i].is_object()) {
            open = false;
            continue;
        }
        const std::string appr = JsonText(lines[i], "APPR_SEQ_NO");
        if (!open || runs.back().ApprSeqNo != appr)
            runs.push_back({appr, i, i + 1});
        else
            runs.back().End = i + 1;
        open = true;
    }
    return runs;
}

// Line breaks removed, cut to the column's width in CP949 bytes without splitting a character.
std::string PrepareText(const std::string& text, int bytes) {
    std::string flat;
    flat.reserve(text.size());
    for (char c : text)
        if (c != '\r' && c != '\n')
            flat += c;
    return TWizardDataModule::CutTextToAnsiBytes(bytes, flat);
}

TAmount UseAmount(const TJson& line) {
    const std::string text = JsonText(line, "USE_AMT");
    auto amount = TAmount::TryParse(text);
    if (!amount)
        throw std::runtime_error("사용금액이 올바르지 않습니다.(" + text + ")");
    return *amount;
}

constexpr const char* kInsertHeader =
    "INSERT INTO LK_SL_TRMAST (SLTRKEY, SLDATE, BIZ_NO, DEPT_CD, EMP_NO, ACT_AMT, ACT_EXHG_AMT, CURR_CD, "
    "ACT_TITLE, "
    "ACT_DETAIL, ACT_FLAG, ACT_TYPE, ERP_CD, REG_USER_ID, REG_DATE, REG_TIME, MOD_USER_ID, MOD_DATE, "
    "MOD_TIME, PRJ_NO, "
    "REQ_CNT, TRMS_STS, TRMS_MSG, LINK_CD, APPR_SEQ_NO) VALUES (:sltrkey, :sldate, :biz_no, :dept_cd, "
    ":emp_no, "
    ":act_amt, :act_amt, 'KRW', :act_title, :act_detail, '0002', '0001', '', 'Corvane', "
    "dbo.FN_GETDATE2STR8(getdate()), dbo.FN_GETDATE2STRTIME6(getdate()), '', '', '', '', '0', 'SS', '', "
    "'6000', "
    ":appr_seq_no)";

constexpr const char* kInsertProof = "INSERT INTO LK_SL_ACT_PROOF (PROOF_KEY, SLTRKEY, ACT_DATE, CUST_CD, "
                                     "APPROVAL_MEANS, PROOF_AMT, PROOF_RMK, "
                                     "BIZSECTION_CD, DEPT_CD, EMP_NO, EXPECT_DATE, ERP_CD, REG_USER_ID, "
                                     "REG_DATE, REG_TIME, MOD_USER_ID, MOD_DATE, "
                                     "MOD_TIME, PRJ_NO, REQ_CNT, REQ_SEQ_NO, TRMS_STS, BGT_UNIT_CD, "
                                     "BGT_ITEM_CD, APPR_SEQ_NO, RESOLLIST_SEQ_NO) "
                                     "VALUES (:proof_key, :sltrkey, :act_date, '', :approval_means, "
                                     ":proof_amt, :proof_rmk, :bizsection_cd, :dept_cd, "
                                     ":emp_no, :expect_date, '', 'Corvane', dbo.FN_GETDATE2STR8(getdate()), "
                                     "dbo.FN_GETDATE2STRTIME6(getdate()), '', "
                                     "'', '', '', '0', '0', 'SS', '', '', :appr_seq_no, :resollist_seq_no)";

constexpr const char* kInsertJournal =
    "INSERT INTO LK_FC_COA_KGAAP (TR_MAST_SEQ, TR_COA_SEQ, PROOF_KEY, SLTRKEY, SLDATE, SLTR_KIND, DEBIT, "
    "CREDIT, "
    "CURR_CD, EXHG_DEBIT, EXHG_CREDIT, ACC_CD, ACC_CD_RMK, RMK_NO, BIZ_NO, CUST_CD, BIZSECTION_CD, DEPT_CD, "
    "EMP_NO, "
    "REG_USER_ID, REG_DATE, REG_TIME, MOD_USER_ID, MOD_DATE, MOD_TIME, PRJ_NO, REQ_CNT, REQ_SEQ_NO, "
    "JRNL_SEQ_NO, "
    "TRMS_STS, ORG_REG_SEQ, ERP_CD, ARAP_CD, APPR_SEQ_NO, RESOLLIST_SEQ_NO, PAYLINK_YN, CUST_BANK_CD, "
    "CUST_ACCT_NO) "
    "VALUES (:tr_mast_seq, :tr_coa_seq, :proof_key, :sltrkey, :sldate, :sltr_kind, :debit, :credit, 'KRW', "
    ":debit, "
    ":credit, :acc_cd, :acc_cd_rmk, '', :biz_no, '', :bizsection_cd, :dept_cd, :emp_no, 'Corvane', "
    "dbo.FN_GETDATE2STR8(getdate()), dbo.FN_GETDATE2STRTIME6(getdate()), '', '', '', '', '0', '0', '0', "
    "'SS', '', '', "
    ":arap_cd, :appr_seq_no, :resollist_seq_no, 'N', :cust_bank_cd, :cust_acct_no)";

} // namespace

void TOrvanta_Link::InsertExpenseResolutions(TJson& List) {
    TraceLog("Orvanta Corvane 경비 결의내역 추가 시작");
    TJson& lines = List["RESOL_REC"];
    for (auto& line : lines)
        if (line.is_object())
            line["SUCCESS"] = kResolutionFailure;

    const auto runs = ConsecutiveRuns(lines);
    std::set<std::string> failed;                // numbers withdrawn in this step
    std::map<std::string, std::size_t> firstRun; // number -> its first run written in this step
    std::vector<std::string> savepointOf(runs.size());
    int savepoints = 0;

    for (std::size_t i = 0; i < runs.size();) {
        const auto& run = runs[i];
        if (failed.count(run.ApprSeqNo)) {
            ++i;
            continue;
        }
        savepointOf[i] = "ORV_RESOL_" + std::to_string(++savepoints);
        DM.ADOConnectionC1.Savepoint(savepointOf[i]);
        firstRun.try_emplace(run.ApprSeqNo, i);
        try {
            InsertResolutionRows(lines, run.Begin, run.End);
            for (std::size_t l = run.Begin; l < run.End; ++l)
                lines[l]["SUCCESS"] = kResolutionSuccess;
            ++i;
            continue;
        } catch (const std::exception& e) {
            TraceLog(std::string("Orvanta Corvane 경비 결의내역 추가 실패: ") + e.what());
        }
        // The savepoints went with a transaction the server rolled back: the step fails.
        RequireStepTransaction(DM.ADOConnectionC1);

        failed.insert(run.ApprSeqNo);
        const std::size_t from = firstRun[run.ApprSeqNo];
        if (!DeleteErrorResolution(run.ApprSeqNo, savepointOf[from]))
            throw ELinkStepError(
                "Orvanta Corvane 경비 결의내역 추가 실패(오류결의서 연동테이블 삭제중 오류발생. "
                "일반경비 전체 연동자료 실패로처리.)");
        // Everything written from that run on is gone: those runs are written again below,
        // except the failed number's.
        for (std::size_t j = from; j <= i; ++j)
            for (std::size_t l = runs[j].Begin; l < runs[j].End; ++l)
                lines[l]["SUCCESS"] = kResolutionFailure;
        for (auto it = firstRun.begin(); it != firstRun.end();)
            it = it->second >= from ? firstRun.erase(it) : std::next(it);
        if (!MarkResolutionFailed(run.ApprSeqNo, List))
            throw ELinkStepError(
                "Orvanta Corvane 경비 결의내역 추가 실패(오류결의서 실패처리중 오류발생. 일반경비 전체.");
        i = from;
    }
    TraceLog("Orvanta Corvane 경비 결의내역 추가  종료");
}

void TOrvanta_Link::InsertResolutionRows(TJson& Lines, std::size_t Begin, std::size_t End) {
    auto& exec = DM.ADOQueryC2;
    const TJson& first = Lines[Begin];
    const std::string apprSeqNo = JsonText(first, "APPR_SEQ_NO");
    const std::string sltrKey = DM.NewGuidKey(12);

    exec.Close();
    exec.SetSQL(kInsertHeader);
    exec.ParamText("sltrkey", sltrKey);
    exec.ParamText("sldate", JsonText(first, "DRAFT_DATE"));
    exec.ParamText("biz_no", JsonText(first, "BIZ_NO"));
    exec.ParamText("dept_cd", JsonText(first, "DEPT_CD"));
    exec.ParamText("emp_no", JsonText(first, "EMP_NO"));
    exec.ParamAmount("act_amt", UseAmount(first));
    exec.ParamText("act_title", JsonText(first, "APPR_SUBJ"));
    exec.ParamText("act_detail", PrepareText(JsonText(first, "APPR_CONT"), 200));
    exec.ParamText("appr_seq_no", apprSeqNo);
    exec.ExecSQL();

    TAmount total;
    for (std::size_t l = Begin; l < End; ++l) {
        const TJson& line = Lines[l];
        const TAmount amount = UseAmount(line);
        total += amount;
        const std::string remark = JsonText(line, "BIGO");
        const std::string proofKey = DM.NewGuidKey(12);

        exec.Close();
        exec.SetSQL(kInsertProof);
        exec.ParamText("proof_key", proofKey);
        exec.ParamText("sltrkey", sltrKey);
        exec.ParamText("act_date", JsonText(line, "EXP_DATE"));
        exec.ParamText("approval_means", JsonText(line, "PAY_METHOD") == "1" ? "B03" : "B02");
        exec.ParamAmount("proof_amt", amount);
        exec.ParamText("proof_rmk", PrepareText(remark, 200));
        exec.ParamText("bizsection_cd", JsonText(line, "BIZUNIT_CD"));
        exec.ParamText("dept_cd", JsonText(line, "DEPT_CD"));
        exec.ParamText("emp_no", JsonText(line, "EMP_NO"));
        exec.ParamText("expect_date", JsonText(line, "PAY_PLAN_DATE"));
        exec.ParamText("appr_seq_no", JsonText(line, "APPR_SEQ_NO"));
        exec.ParamText("resollist_seq_no", JsonText(line, "RESOLLIST_SEQ_NO"));
        exec.ExecSQL();

        struct TJournalRow {
            const char* CoaSeq;
            const char* Kind;
            TAmount Debit;
            TAmount Credit;
            std::string AccCd;
            std::string ArapCd;
            std::string BankCd;
            std::string AcctNo;
        };
        auto insertJournal = [&](const TJournalRow& row) {
            exec.Close();
            exec.SetSQL(kInsertJournal);
            exec.ParamText("tr_mast_seq", DM.NewGuidKey(12));
            exec.ParamText("tr_coa_seq", row.CoaSeq);
            exec.ParamText("proof_key", proofKey);
            exec.ParamText("sltrkey", sltrKey);
            exec.ParamText("sldate", JsonText(line, "EXP_DATE"));
            exec.ParamText("sltr_kind", row.Kind);
            exec.ParamAmount("debit", row.Debit);
            exec.ParamAmount("credit", row.Credit);
            exec.ParamText("acc_cd", row.AccCd);
            exec.ParamText("acc_cd_rmk", PrepareText(remark, 100));
            exec.ParamText("biz_no", JsonText(line, "BIZ_NO"));
            exec.ParamText("bizsection_cd", JsonText(line, "BIZUNIT_CD"));
            exec.ParamText("dept_cd", JsonText(line, "DEPT_CD"));
            exec.ParamText("emp_no", JsonText(line, "EMP_NO"));
            exec.ParamText("arap_cd", row.ArapCd);
            exec.ParamText("appr_seq_no", JsonText(line, "APPR_SEQ_NO"));
            exec.ParamText("resollist_seq_no", JsonText(line, "RESOLLIST_SEQ_NO"));
            exec.ParamText("cust_bank_cd", row.BankCd);
            exec.ParamText("cust_acct_no", row.AcctNo);
            exec.ExecSQL();
        };

        // ACC_CD of the code in the base year of the draft.
        const std::string accCd = FirstValue(
            DM.ADOQueryC1,
            "SELECT TOP 1 ACC_CD FROM SL_ACC_CD WHERE ACC_CD = :acc_cd AND BASE_YEAR = :base_year",
            {{"acc_cd", JsonText(line, "ACC_CD")}, {"base_year", JsonText(line, "DRAFT_DATE").substr(0, 4)}},
            "ACC_CD");
        if (accCd.empty())
            throw std::runtime_error("계정과목이 올바르지 않습니다.");
        insertJournal({"0", "3", amount, TAmount(), accCd, "0", "", ""});

        // A bank code mapped more than once is as good as none.
        const std::string bankCd =
            OnlyValue(DM.ADOQueryC1, "SELECT TOP 2 BANK_CD FROM BA_BANK WHERE BANK_CD_REAL = :bank_cd",
                      {{"bank_cd", JsonText(line, "BANK_CD")}}, "BANK_CD");
        if (bankCd.empty() && JsonText(line, "PAY_METHOD") == "1")
            throw std::runtime_error("지급은행은 필수 값입니다.");
        const std::string arapCd = JsonText(line, "ARAP_CD");
        insertJournal({"1", "4", TAmount(), amount, "26200", arapCd.empty() ? "0" : arapCd, bankCd,
                       JsonText(line, "ACCOUNT_NO")});
    }

    // Complete the resolution: its total, then the ERP takes it over.
    exec.Close();
    exec.SetSQL("UPDATE LK_SL_TRMAST SET ACT_AMT = :total, ACT_EXHG_AMT = :total WHERE SLTRKEY = :sltrkey");
    exec.ParamAmount("total", total);
    exec.ParamText("sltrkey", sltrKey);
    exec.ExecSQL();
    const std::string rtnMsg = DM.ADOConnectionC1.CallProcedure("proc_ProcessActLink", {"1", sltrKey});
    if (!rtnMsg.empty())
        throw std::runtime_error(rtnMsg);
}

bool TOrvanta_Link::DeleteErrorResolution(const std::string& ApprSeqNo, const std::string& Savepoint) {
    TraceLog("오류결의서 연동테이블 삭제 : APPR_SEQ_NO " + ApprSeqNo);
    try {
        DM.ADOConnectionC1.RollbackToSavepoint(Savepoint);
        return true;
    } catch (const std::exception& e) {
        TraceLog(std::string("오류결의서 연동테이블 삭제중 오류발생: ") + e.what());
        return false;
    }
}

bool TOrvanta_Link::MarkResolutionFailed(const std::string& ApprSeqNo, TJson& List) {
    try {
        for (auto& line : List.at("RESOL_REC"))
            if (line.is_object() && JsonText(line, "APPR_SEQ_NO") == ApprSeqNo)
                line["SUCCESS"] = kResolutionFailure;
        return true;
    } catch (const std::exception& e) {
        TraceLog(std::string("오류결의서 API 실패로 처리중 오류발생: ") + e.what());
        return false;
    }
}

} // namespace corvane
