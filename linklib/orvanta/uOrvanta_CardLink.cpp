// Card resolutions pulled from the service into the ERP's approval table.

#include "WizardVar.h"
#include "uOrvanta_Link.h"

namespace corvane {

void TOrvanta_Link::UpdateCardResolution(TJson& R) {
    TraceLog("Orvanta Corvane 법인카드 결의내역 업데이트 시작");
    // Without an approval number there is nothing to match: not written, not confirmed.
    if (JsonText(R, "APPR_NO").empty())
        return;
    R["SUCCESS"] = kResolutionFailure;
    try {
        const TDbParams key{{"class", JsonText(R, "CLASS1")},
                            {"cardno", JsonText(R, "CARD_NO")},
                            {"apprno", JsonText(R, "APPR_NO")}};
        auto& q = DM.ADOQueryC2;
        q.Close();
        q.SetSQL("SELECT SLTRKEY FROM CATS_TMP_APPROVAL WHERE CLASS = :class AND CARDNO = :cardno AND APPRNO "
                 "= :apprno");
        for (const auto& [name, value] : key)
            q.Param(name, value);
        q.Open();
        if (!q.IsEmpty() && !q.FieldByName("SLTRKEY").empty()) {
            // Already booked into an ERP resolution: confirmed as taken over, nothing written.
            R["SUCCESS"] = kResolutionSuccess;
            return;
        }
        q.Close();
        q.SetSQL("UPDATE CATS_TMP_APPROVAL SET JEOKYO_PPP = :bigo, APPRSTS = :apprsts, ACC_CD = :acc_cd, "
                 "BIZSECTION_CD_PPP = :bizunit_cd, BIZSECTION_NM_PPP = :bizunit_nm, DEPT_CD = :dept_cd, "
                 "EMP_NO = :emp_no WHERE CLASS = :class AND CARDNO = :cardno AND APPRNO = :apprno "
                 "AND ((SLTRKEY = '') OR (SLTRKEY IS NULL))");
        q.ParamText("bigo", JsonText(R, "BIGO"));
        q.ParamText("apprsts", JsonText(R, "APPR_STS"));
        q.ParamText("acc_cd", JsonText(R, "ACC_CD"));
        q.ParamText("bizunit_cd", JsonText(R, "BIZUNIT_CD"));
        q.ParamText("bizunit_nm", JsonText(R, "BIZUNIT_NM"));
        q.ParamText("dept_cd", JsonText(R, "DEPT_CD"));
        q.ParamText("emp_no", JsonText(R, "EMP_NO"));
        for (const auto& [name, value] : key)
            q.Param(name, value);
        if (q.ExecSQL() < 1)
            throw std::runtime_error("승인내역이 존재하지 않습니다.");
        R["SUCCESS"] = kResolutionSuccess;
        TraceLog("Orvanta Corvane 법인카드 결의내역 업데이트  종료");
    } catch (const std::exception& e) {
        TraceLog(std::string("Orvanta Corvane 법인카드 결의내역 업데이트 실패: ") + e.what());
        // A deadlock victim's failure took the updates before it along: the step fails.
        RequireStepTransaction(DM.ADOConnectionC1);
    }
}

} // namespace corvane
