#pragma once

// TStagingLink: the run of a link module of one ERP line that exchanges its LK_ staging tables
// with the Corvane service (TOrvanta_Link, TMarlo2_Link). It holds what the lines share: the
// settings read at creation, the loop over the line's sites with its two passes, the site
// connect, the six master data pushes, the card and expense resolution steps and the payment
// report step. A line supplies its texts and master push rules (TLinkLine), its resolution
// bodies and its paid-lines query.

#include "uLink_Module.h"
#include "uMasterPushes.h"
#include "uPaymentReport.h"
#include "uResolutionPull.h"
#include "uStagingPush.h"

#include <string>
#include <vector>

namespace corvane {

// The texts and connection of one ERP line.
struct TLinkLine {
    const char* Name;      // "Orvanta", "Marlo2.0": in front of its trace texts and error prefixes
    const char* ClassName; // kOrvantaLinkClass
    const char* DbKind;    // the line's sites: kMsSqlDbKind or kFirebirdDbKind
    TLinkConnection Connection;
    const char* ArapStepText; // " : 자금수지코드 연동" / " : 사용용도 연동"
    bool TracesEveryConnect;  // "DB연결정보 : " in the second pass too (Marlo2)
    std::size_t PayFlagBatch; // paid lines flagged per statement
    // The card pull's method in its traces; Marlo2 has always traced a shorter name.
    const char* CardPullMethod;  // "LinkCardResollistForOVT" / "LinkCardResollist"
    TMasterPushRules MasterPush; // how the line's six master pushes differ

    // Name + " " + Rest: "Orvanta 부서 연동중 오류발생(".
    std::string Text(const std::string& Rest) const { return std::string(Name) + " " + Rest; }
    // "T" + ClassName + "." + Method: the step bodies' trace name ("TTOrvanta_Link.LinkDeptForOVT").
    // The doubled T is how these lines have always been traced; the run's own traces have one.
    std::string StepTrace(const std::string& Method) const {
        return "T" + std::string(ClassName) + "." + Method;
    }
};

// The master data the service keeps for every line, pushed in this order in the first pass.
enum class TMasterData { Site, Dept, Bizsection, Emp, AccCd, Arap };

class TStagingLink : public TLinkModule {
public:
    // Reads the settings of a link run (LoadLinkSettings).
    TStagingLink(TComponent* Owner, const TLinkLine& Line);
    ~TStagingLink() override;

    // The run over the line's sites (exact DB_KIND comparison) in list order. False as soon as a
    // site's database cannot be connected in either pass; the sites after it are not processed.
    bool BaseInfoLink(const std::string& FromDate, const std::string& ToDate) override;
    // First pass of one site (master data, the line's card pushes, card resolutions) and second
    // pass (expense resolutions, payment report); true when its database could be connected.
    bool BaseInfoLinkForOVT(const TTbl_Site_INFO& Site);
    bool ExpenseLinkForOVT(const TTbl_Site_INFO& Site);

    // Master data pushes. Each sends all pending rows of its staging table in one message and
    // marks them 'EE' after "0000"; a failure raises and marks nothing.
    void LinkSiteForOVT() { RunMasterPush(TMasterData::Site); }
    void LinkDeptForOVT() { RunMasterPush(TMasterData::Dept); }
    void LinkBizsectionForOVT() { RunMasterPush(TMasterData::Bizsection); }
    void LinkEmpForOVT() { RunMasterPush(TMasterData::Emp); }
    void LinkAccCDForOVT() { RunMasterPush(TMasterData::AccCd); }
    void LinkArapForOVT() { RunMasterPush(TMasterData::Arap); }

    // Card resolutions ("resollist_card_l001"), each written by UpdateCardResolution: true when
    // none failed; fills CardCounts; raises when the exchange fails.
    bool LinkCardResollistForOVT();
    // Writes one card resolution into its approval and sets its SUCCESS; never raises.
    virtual void UpdateCardResolution(TJson& Resolution) = 0;
    // Expense resolutions ("resollist_cash_l001"), traced; those not booked yet (BookResolutionsOnce)
    // handed to InsertExpenseResolutions:
    // true when none failed; fills ExpenseCounts; raises when the exchange fails.
    bool LinkCashResollistForOVT();
    // Takes every resolution of List["RESOL_REC"] over and sets its SUCCESS; raises only when a
    // failed resolution cannot be withdrawn.
    virtual void InsertExpenseResolutions(TJson& List) = 0;
    // Payment report: paid resolution lines to the service, flagged PAYLINK_YN 'Y' after "0000".
    void LinkPayListForOVT();
    // The receipt for the resolutions of List["RESOL_REC"] whose SUCCESS is "성공"; sent after
    // CommitResolutions.
    void Resollist_rcv(const TJson& List);

    const TLinkLine& Line() const { return line_; }
    const std::string& CurrentBizNo() const { return BizNo; }
    const std::string& CurrentWoplCd() const { return WoplCd; }
    const TStepCounts& CardResolutionCounts() const { return CardCounts; }
    const TStepCounts& ExpenseResolutionCounts() const { return ExpenseCounts; }

protected:
    // The period of the run; the default keeps it as given.
    virtual void BeginRun(const std::string& From, const std::string& To);
    // The six master data pushes, in TMasterData order, by the line's rules.
    std::vector<TPushStep> MasterPushes() const {
        return MasterPushSteps(line_.Name, line_.StepTrace(""), line_.MasterPush);
    }
    // The line's pushes after the master data (Orvanta: cards and card approvals).
    virtual void RunCardPushSteps(const std::string& Head) { (void)Head; }
    // The paid lines (APPR_SEQ_NO, RESOLLIST_SEQ_NO, EMP_NO, PLAN_DATE) and the report's trace name.
    virtual std::string PaidLinesSql() const = 0;
    virtual std::string PayListTraceName() const { return line_.StepTrace("LinkPayListForOVT"); }

    void RunPush(const TPushStep& Step);
    // Commits what a resolution pull wrote, before its receipt; raises when the step's
    // transaction is lost.
    void CommitResolutions();
    void RunMasterPush(TMasterData Data) { RunPush(MasterPushes().at(static_cast<std::size_t>(Data))); }
    TLinkCredentials Credentials() const { return {CertKey, SiteKey, Addresses.Corvane}; }
    // The line's reading and writing query and its connection.
    TDbQuery& Reader();
    TDbQuery& Writer();
    TDbConnection& LineDatabase();

    std::string BizNo;  // BIZ_NO of the site being processed
    std::string WoplCd; // WOPL_CD of the site being processed
    TStepCounts CardCounts;
    TStepCounts ExpenseCounts;
    // Rows the push of the current step sent and marked (for the runner's step records).
    TStepCounts PushCounts;

private:
    // Writes the site's connection description and the current site values, traces and connects.
    bool OpenSite(const TTbl_Site_INFO& Site, bool TraceDescription);

    TLinkLine line_;
};

} // namespace corvane
