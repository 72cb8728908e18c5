// Card and card approval pushes of the Orvanta link (the master data pushes are the frame's,
// uMasterPushes).

#include "WizardVar.h"
#include "uOrvanta_Link.h"

namespace corvane {

namespace {

using F = TRecordField;

// Rows the ERP staged for the Corvane service and that were not sent yet.
constexpr const char* kPending = " WHERE LINK_CD = '6000' AND TRMS_STS IN ('ES', 'EG')";

// Cards the service never gets, and neither do their approvals.
constexpr const char* kCardPasses =
    "NOT (ISNULL(TRACQ, '') = 'IBK' OR "
    "(ISNULL(TRACQ, '') = 'BCV' AND ISNULL(SETTBANKCODE, '') IN ('003', '03')))";

TPushStep CardPush() {
    return {
        "TTOrvanta_Link.LinkCardForOVT",
        std::string(
            "SELECT CARDNO, CORPBIZNO, CLASS, ISNULL(DEL_YN, 'N') AS DEL_YN, CORPNAME, CARDBRAND, "
            "LOCALBRAND, CARDTYPE1, CARDTYPE2, CARDTYPE3, CARDTYPE4, COOPCODE, COOPNAME, KORNAME, ENGNAME, "
            "VALIDITY, MEMBZIPCODE, MEMBADDR1, MEMBADDR2, SETTDAY, SETTBANKCODE, SETTACCTNO, MEMBTEL, "
            "NOTICETYPE, ISSUEDATE, TMNTDATE, PAUSEDATE, BEFORECARD, TRACQ, USERNAME "
            "FROM LK_CATS_TMP_CARDINFO") +
            kPending + " AND " + kCardPasses,
        {},
        "card_info_c001",
        "CARD_REC",
        TProcGbRule::None,
        {F::Col("CARDNO", "CARDNO"),         F::Col("COMPANYID", "CORPBIZNO"),
         F::Col("CLASS1", "CLASS"),          F::Col("CORPNAME", "CORPNAME"),
         F::Col("CARDBRAND", "CARDBRAND"),   F::Col("LOCALBRAND", "LOCALBRAND"),
         F::Col("CARDTYPE1", "CARDTYPE1"),   F::Col("CARDTYPE2", "CARDTYPE2"),
         F::Col("CARDTYPE3", "CARDTYPE3"),   F::Col("CARDTYPE4", "CARDTYPE4"),
         F::Col("COOPCODE", "COOPCODE"),     F::Col("COOPNAME", "COOPNAME"),
         F::Col("KORNAME", "KORNAME"),       F::Col("ENGNAME", "ENGNAME"),
         F::Col("VALIDITY", "VALIDITY"),     F::Col("MEMBZIPCODE", "MEMBZIPCODE"),
         F::Col("MEMBADDR1", "MEMBADDR1"),   F::Col("MEMBADDR2", "MEMBADDR2"),
         F::Col("SETTDAY", "SETTDAY"),       F::Col("SETTBANKCODE", "SETTBANKCODE"),
         F::Col("SETTACCTNO", "SETTACCTNO"), F::Col("MEMBTEL", "MEMBTEL"),
         F::Col("NOTICETYPE", "NOTICETYPE"), F::Col("ISSUEDATE", "ISSUEDATE"),
         F::Col("TMNTDATE", "TMNTDATE"),     F::Col("PAUSEDATE", "PAUSEDATE"),
         F::Col("BEFORECARD", "BEFORECARD"), F::Col("TRACQ", "TRACQ"),
         F::Col("USERNAME", "USERNAME"),     F::Fixed("CR_DT", "")},
        {"LK_CATS_TMP_CARDINFO", "CARDNO", "CARDNO"},
        "Orvanta 법인카드 연동중 오류발생("};
}

const std::vector<TRecordField>& ApprovalFields() {
    static const std::vector<TRecordField> fields{
        F::Col("SEQ", "SEQ"),
        F::Col("COMPANYID", "COMPANYID"),
        F::Col("CLASS1", "CLASS"),
        F::Col("CARDNO", "CARDNO"),
        F::Col("APPRNO", "APPRNO"),
        F::Col("APPRDATE", "TRANSDATE"),
        F::Col("APPRTIME", "TRANSTIME"),
        F::Col("CURRCODE", "CURRCODE"),
        F::Col("APPRTOT", "APPRTOT"),
        F::Col("ABROAD", "ABROAD"),
        F::Col("MERCHBIZNO", "MERCHBIZNO"),
        F::Col("MERCHNO", "MERCHNO"),
        F::Col("MERCHNAME", "MERCHNAME"),
        F::Col("MASTER", "MASTER"),
        F::Col("MERCHTEL", "MERCHTEL"),
        F::Col("MERCHZIPCODE", "MERCHZIPCODE"),
        F::Col("MERCHADDR1", "MERCHADDR1"),
        F::Col("MERCHADDR2", "MERCHADDR2"),
        F::Col("MCCNAME", "MCCNAME"),
        F::Col("MCCCODE", "MCCCODE"),
        F::Col("APPRAMT", "APPRAMT"),
        F::Col("VAT", "VAT"),
        F::Col("TIPS", "TIPS"),
        F::Col("TRACQ", "TRACQ"),
        F::Fixed("CR_DT", ""),
    };
    return fields;
}

// The digits of a date text. TRANSDATE holds the eight digits YYYYMMDD, while the runner hands
// over the texts of its date fields in the system short date format ("2026-12-01"): compared as
// received, no approval would ever fall inside the range and none would be sent.
std::string DateDigits(const std::string& date) {
    std::string digits;
    for (char c : date)
        if (c >= '0' && c <= '9')
            digits += c;
    return digits;
}

// Approvals per message and run; the rest wait for later runs.
constexpr int kApprovalsPerRun = 100;
// SEQ values per flag statement.
constexpr std::size_t kFlagBatchSize = 250;

} // namespace

void TOrvanta_Link::LinkCardForOVT() {
    RunPush(CardPush());
}

void TOrvanta_Link::LinkCardApprovalForOVT() {
    TraceLog("TTOrvanta_Link.LinkCardApprovalForOVT 시작");
    PushCounts = {};
    // The card table keeps a row per card file received: the card filter is a test for one passing
    // row, not a join, which would send an approval once per row of its card.
    auto& q = DM.ADOQueryC1;
    q.Close();
    std::string sql =
        "SELECT TOP " + std::to_string(kApprovalsPerRun) +
        " A.SEQ, A.COMPANYID, A.CLASS, A.CARDNO, A.APPRNO, A.TRANSDATE, A.TRANSTIME, A.CURRCODE, "
        "A.APPRTOT, A.ABROAD, A.MERCHBIZNO, A.MERCHNO, A.MERCHNAME, A.MASTER, A.MERCHTEL, "
        "A.MERCHZIPCODE, A.MERCHADDR1, A.MERCHADDR2, A.MCCNAME, A.MCCCODE, A.APPRAMT, A.VAT, A.TIPS, "
        "A.TRACQ FROM CATS_TMP_APPROVAL A "
        "WHERE ISNULL(A.CVTRANS_YN, 'N') <> 'Y' AND EXISTS (SELECT 1 FROM CATS_TMP_CARDINFO C "
        "WHERE C.CARDNO = A.CARDNO AND NOT (ISNULL(C.TRACQ, '') = 'IBK' OR "
        "(ISNULL(C.TRACQ, '') = 'BCV' AND ISNULL(C.SETTBANKCODE, '') IN ('003', '03'))))";
    const bool byDate = !FromDate.empty() && !ToDate.empty();
    if (byDate)
        sql += " AND A.TRANSDATE BETWEEN :from_date AND :to_date";
    q.SetSQL(sql);
    if (byDate) {
        q.ParamText("from_date", DateDigits(FromDate));
        q.ParamText("to_date", DateDigits(ToDate));
    }
    q.Open();
    if (q.IsEmpty())
        return;

    TraceAndRethrow([&] {
        TJson request = NewRequest("card_approval_c001");
        request["REQ_DATA"][0]["CARD_REC"] = BuildRecordArray(q, TProcGbRule::None, ApprovalFields());
        PostCorvaneChecked(Addresses.Corvane, request, "Orvanta 법인카드 승인내역 연동중 오류발생(");
        std::vector<std::string> seqs;
        seqs.reserve(q.RecordCount());
        for (q.First(); !q.Eof(); q.Next())
            seqs.push_back(q.FieldByName("SEQ"));
        UpdateApprovalSentFlag(seqs);
        PushCounts.Success = static_cast<int>(seqs.size());
    });
    TraceLog("TTOrvanta_Link.LinkCardApprovalForOVT 종료");
}

void TOrvanta_Link::UpdateApprovalSentFlag(const std::vector<std::string>& Seqs) {
    std::vector<std::vector<std::string>> keys;
    keys.reserve(Seqs.size());
    for (const auto& seq : Seqs)
        keys.push_back({seq});
    const std::string text = "Orvanta Corvane 법인카드승인내역 전송여부 업데이트";
    UpdateByKeys(DM.ADOQueryC2,
                 {"CATS_TMP_APPROVAL", "CVTRANS_YN = 'Y'", {{"SEQ", "s"}}, "", "", {}, text, text + " 실패"},
                 keys, kFlagBatchSize);
}

} // namespace corvane
