// Card resolutions pulled from the service into the card approvals of the Firebird ERP.

#include "WizardVar.h"
#include "uMarlo2_Booking.h"
#include "uMarlo2_Link.h"

namespace corvane {

void TMarlo2_Link::UpdateCardResolution(TJson& R) {
    WriteCardResolution(R);
    if (DevMode)
        TraceLog("법인카드사용용도업데이트성공여부체크:" + CompactJson(R));
}

void TMarlo2_Link::WriteCardResolution(TJson& R) {
    TraceLog("Marlo2.0 Corvane 법인카드 결의내역 업데이트 시작");
    if (!R.is_object())
        return; // not a resolution: counted as failed, never confirmed
    R["SUCCESS"] = kResolutionFailure;
    try {
        const std::string state = JsonText(R, "CLASS1") == "A" ? "0" : "1";
        const std::string cardNo = JsonText(R, "CARD_NO");
        const std::string apprNo = JsonText(R, "APPR_NO");
        const std::string useCd = JsonText(R, "ARAP_CD");
        const char* const match =
            " WHERE APPR_STS = :appr_sts AND CARD_NO = :card_no AND APPR_NUM = :appr_num";
        auto bindMatch = [&](TDbQuery& q) {
            q.ParamText("appr_sts", state).ParamText("card_no", cardNo).ParamText("appr_num", apprNo);
        };

        auto& ds = DM.FIBDataSet;
        ds.Close();
        ds.SetSQL(std::string(
                      "SELECT SUBCOMP_IDNO, BANK_CD, CARD_DEPT, CARD_NO, APPR_DATE, APPR_SEQ, APPROVAL_AREA,"
                      " APPR_AMT FROM ISS_APPR_HIS") +
                  match);
        bindMatch(ds);
        ds.Open();
        if (ds.IsEmpty())
            return;
        ds.First();
        if (ds.FieldByName("APPROVAL_AREA") == "2") {
            // Cards used abroad keep their amounts.
            TraceLog("Marlo2.0 Corvane 해외발행분이라 사용용도 업데이트 안하고 성공처리함.");
            R["SUCCESS"] = kResolutionSuccess;
            return;
        }
        const TAmount amount = ds.AmountByName("APPR_AMT");

        ds.Close();
        ds.SetSQL("SELECT FIRST 1 USE_CD, DEDUCT_YN FROM CCM_USECD WHERE USE_CD = :use_cd");
        ds.ParamText("use_cd", useCd);
        ds.Open();
        if (ds.IsEmpty()) {
            TraceLog("Marlo2.0 Corvane 사용용도 조회실패: ");
            return;
        }
        const std::string deductYn = ds.FieldByName("DEDUCT_YN");
        const TSupplyVat split = SplitSupplyAndVat(amount, deductYn == "Y");

        ds.Close();
        ds.SetSQL(std::string("SELECT H.CARD_NO FROM ISS_APPR_HIS H") + match +
                  " AND EXISTS (SELECT 1 FROM DBM_SLTRMAPPING M WHERE M.MAPCODE = '23'"
                  " AND M.OTHERKEY = H.BANK_CD || H.APPR_DATE || H.APPR_SEQ || H.CARD_NO)");
        bindMatch(ds);
        ds.Open();
        if (!ds.IsEmpty()) {
            TraceLog("Marlo2.0 Corvane 회계전표 발행상태라 사용용도 업데이트 안하고 성공처리함.");
            R["SUCCESS"] = kResolutionSuccess;
            return;
        }

        auto& q = DM.FIBQuery;
        q.Close();
        q.SetSQL(std::string("UPDATE ISS_APPR_HIS SET BIGO = :bigo, USE_CD = :use_cd, DEDUCT_YN = :deduct_yn,"
                             " SUPPLY_AMT = :supply_amt, TAX_AMT = :tax_amt") +
                 match);
        q.ParamText("bigo", JsonText(R, "BIGO"))
            .ParamText("use_cd", useCd)
            .ParamText("deduct_yn", deductYn)
            .ParamAmount("supply_amt", split.Supply)
            .ParamAmount("tax_amt", split.Vat);
        bindMatch(q);
        q.ExecSQL();
        R["SUCCESS"] = kResolutionSuccess;
        TraceLog("Marlo2.0 Corvane 법인카드 결의내역 업데이트  종료");
    } catch (const std::exception& e) {
        TraceLog(std::string("Marlo2.0 Corvane 법인카드 결의내역 업데이트 실패: ") + e.what());
        R["SUCCESS"] = kResolutionFailure;
        // A dropped attachment took the updates before it along: the step fails.
        RequireStepTransaction(DM.FIBDatabase);
    }
}

} // namespace corvane
