#pragma once

// TOrvanta_Link: the link module of the Orvanta ERP line (SQL Server), on the staging-link frame.
// One run takes every configured site of kind "MS-SQL", connects its ERP database and runs two
// passes over it:
//   first pass (BaseInfoLinkForOVT): sites, departments, business sections, employees, account
//     codes, fund codes, corporate cards, card approvals pushed; card resolutions pulled;
//   second pass (ExpenseLinkForOVT): expense resolutions pulled into the inbound staging tables,
//     paid resolution lines reported.
// Every step is one transaction on the ERP connection and writes one run-log line headed by the
// site's BIZ_NM. The master data pushes are the frame's (uMasterPushes, by the rules of
// kOrvantaLine); the step bodies live in uOrvanta_Push.cpp (card pushes),
// uOrvanta_CardLink.cpp (card resolutions), uOrvanta_Expense.cpp (expense resolutions) and
// uOrvanta_PayList.cpp (the paid-lines query of the payment report).

#include "uStagingLink.h"

#include <string>
#include <vector>

namespace corvane {

class TOrvanta_Link : public TStagingLink {
public:
    // Reads CorvaneURL, CorvaneInfo, the database list and the site list.
    explicit TOrvanta_Link(TComponent* Owner);
    ~TOrvanta_Link() override;

    // Corporate cards (card filter applied) and up to 100 approvals not sent yet.
    void LinkCardForOVT();
    void LinkCardApprovalForOVT();

    // Writes one card resolution into CATS_TMP_APPROVAL and sets its SUCCESS; never raises.
    void UpdateCardResolution(TJson& Resolution) override;
    // Sets CVTRANS_YN 'Y' on the approvals with these SEQ values (bound IN lists). Raises
    // "Orvanta Corvane 법인카드승인내역 전송여부 업데이트 실패" on a database error.
    void UpdateApprovalSentFlag(const std::vector<std::string>& Seqs);

    // Inserts the expense resolutions of List["RESOL_REC"] into LK_SL_TRMAST / LK_SL_ACT_PROOF /
    // LK_FC_COA_KGAAP, each handed to proc_ProcessActLink, and sets SUCCESS on every line.
    // Raises only when a failed resolution cannot be withdrawn.
    void InsertExpenseResolutions(TJson& List) override;
    // Withdraws everything written since the savepoint (the failed resolution's rows and what
    // proc_ProcessActLink did with them); false on a database error.
    bool DeleteErrorResolution(const std::string& ApprSeqNo, const std::string& Savepoint);
    // SUCCESS "실패" on every line of List["RESOL_REC"] with this APPR_SEQ_NO.
    bool MarkResolutionFailed(const std::string& ApprSeqNo, TJson& List);

protected:
    void RunCardPushSteps(const std::string& Head) override;
    std::string PaidLinesSql() const override;

private:
    // Header, proof and journal rows of the lines [Begin, End) of one resolution, then
    // proc_ProcessActLink; raises the reason when any of it fails.
    void InsertResolutionRows(TJson& Lines, std::size_t Begin, std::size_t End);
};

// Registers TOrvanta_Link in the library's class registry.
void RegisterOrvantaLinkClasses(TComponentRegistry& Registry);

} // namespace corvane
