#pragma once

// TOrvanta_Link: the link module of the Orvanta ERP line (SQL Server). One run takes every
// configured site of kind "MS-SQL", connects its ERP database and runs two passes over it:
//   first pass (BaseInfoLinkForOVT): sites, departments, business sections, employees, account
//     codes, fund codes, corporate cards, card approvals pushed; card resolutions pulled;
//   second pass (ExpenseLinkForOVT): expense resolutions pulled into the inbound staging tables,
//     paid resolution lines reported.
// Every step is one transaction on the ERP connection and writes one run-log line headed by the
// site's BIZ_NM. The step bodies live in uOrvanta_Push.cpp (master data and card pushes),
// uOrvanta_CardLink.cpp (card resolutions), uOrvanta_Expense.cpp (expense resolutions) and
// uOrvanta_PayList.cpp (payment report).

#include "uLinkStaging.h"
#include "uLink_Module.h"

#include <string>
#include <vector>

namespace corvane {

class TOrvanta_Link : public TLinkModule {
public:
    // Reads CorvaneURL, CorvaneInfo, the database list and the site list.
    explicit TOrvanta_Link(TComponent* Owner);
    ~TOrvanta_Link() override;

    // The run over all "MS-SQL" sites (exact comparison) in list order. False as soon as a
    // site's database cannot be connected in either pass; the sites after it are not processed.
    bool BaseInfoLink(const std::string& FromDate, const std::string& ToDate) override;
    // First and second pass of one site; true when its database could be connected.
    bool BaseInfoLinkForOVT(const TTbl_Site_INFO& Site);
    bool ExpenseLinkForOVT(const TTbl_Site_INFO& Site);

    // Master data pushes. Each sends all pending rows of its staging table in one message and
    // marks them 'EE' after "0000"; a failure raises and marks nothing.
    void LinkSiteForOVT();
    void LinkDeptForOVT();
    void LinkBizsectionForOVT();
    void LinkEmpForOVT();
    void LinkAccCDForOVT();
    void LinkArapForOVT();
    // Corporate cards (card filter applied) and up to 100 approvals not sent yet.
    void LinkCardForOVT();
    void LinkCardApprovalForOVT();
    // Card resolutions into CATS_TMP_APPROVAL; true when none failed. Fills CardCounts.
    bool LinkCardResollistForOVT();
    // Expense resolutions into LK_SL_TRMAST / LK_SL_ACT_PROOF / LK_FC_COA_KGAAP, each handed to
    // proc_ProcessActLink; true when no line failed. Fills ExpenseCounts.
    bool LinkCashResollistForOVT();
    // Paid resolution lines to the service, flagged PAYLINK_YN 'Y' after "0000".
    void LinkPayListForOVT();

    // Writes one card resolution into its approval and sets its SUCCESS; never raises.
    void UpdateCardResolution(TJson& Resolution);
    // Sets CVTRANS_YN 'Y' on the approvals with these SEQ values (bound IN lists). Raises
    // "Orvanta Corvane 법인카드승인내역 전송여부 업데이트 실패" on a database error.
    void UpdateApprovalSentFlag(const std::vector<std::string>& Seqs);
    // The receipt for the resolutions of List["RESOL_REC"] whose SUCCESS is "성공".
    void Resollist_rcv(const TJson& List);

    // Inserts the expense resolutions of List["RESOL_REC"] and sets SUCCESS on every line.
    // Raises only when a failed resolution cannot be withdrawn.
    void InsertExpenseResolutions(TJson& List);
    // Withdraws everything written since the savepoint (the failed resolution's rows and what
    // proc_ProcessActLink did with them); false on a database error.
    bool DeleteErrorResolution(const std::string& ApprSeqNo, const std::string& Savepoint);
    // SUCCESS "실패" on every line of List["RESOL_REC"] with this APPR_SEQ_NO.
    bool MarkResolutionFailed(const std::string& ApprSeqNo, TJson& List);
    // ACC_CD of SL_ACC_CD for the code and base year, "" when there is none.
    std::string LookupAccCd(const std::string& AccCd, const std::string& BaseYear);
    // BANK_CD of the one BA_BANK row whose BANK_CD_REAL is the code; "" for none or several.
    std::string LookupBankCd(const std::string& BankCd);

    // Sets PAYLINK_YN 'Y' on the journal rows of these (APPR_SEQ_NO, RESOLLIST_SEQ_NO) lines.
    // Raises "Orvanta 경비 지급내역 등록여부 업데이트 실패" on a database error.
    void UpdatePayLinkFlag(const std::vector<std::pair<std::string, std::string>>& Lines);

    const TStepCounts& CardResolutionCounts() const { return CardCounts; }
    const TStepCounts& ExpenseResolutionCounts() const { return ExpenseCounts; }
    const std::string& CurrentBizNo() const { return BizNo; }

private:
    TLinkCredentials Credentials() const { return {CertKey, SiteKey}; }
    void ConnectSiteText(const TTbl_Site_INFO& Site);
    // Header, proof and journal rows of the lines [Begin, End) of one resolution, then
    // proc_ProcessActLink; raises the reason when any of it fails.
    void InsertResolutionRows(TJson& Lines, std::size_t Begin, std::size_t End);

    std::string BizNo; // BIZ_NO of the site being processed
    TStepCounts CardCounts;
    TStepCounts ExpenseCounts;
};

// Registers TOrvanta_Link in the library's class registry.
void RegisterOrvantaLinkClasses(TComponentRegistry& Registry);

} // namespace corvane
