#pragma once

// The skeleton every link module derives from (TOrvanta_Link, TMarlo2_Link, TOrvanta_Keen_Spend,
// TOrvanta_Fenwold, TCorvane_BatchLink).
//
// A module lives for one link run: TCorvane_Link creates it by class name, calls BaseInfoLink and
// frees it. This base reads the service addresses of the run's mode (Addresses); the module's
// constructor reads the other settings it needs from the settings catalog. Each step runs
// through RunLinkStep, which holds the step pattern once:
//
//   RunLinkStep({site.BIZ_NM, " : 부서 연동"}, [&] { LinkDeptForOVT(); });
//   RunLinkStep({site.BIZ_NM, " : 법인카드 결의내역 연동", TLinkConnection::Erp, &CardCounts},
//               [&] { return LinkCardResollistForOVT(); });

#include "WizardVar.h"
#include "Working_Module.h"
#include "uComponentRegistry.h"
#include "uCorvane_Api.h"
#include "uLinkKinds.h"
#include "uTbl_DB_Info.h"
#include "uTbl_Site_Info.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace corvane {

// Raised inside a link step for a failure the step names itself: a request the service refused,
// a record it cannot take. Its text is the step's failure trace.
class ELinkStepError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// PostCorvaneAPI, then the result check of every module step: a code other than "0000" raises
// ELinkStepError(StepPrefix + ResultCodeMessage(code) + " [" + code + "])"). StepPrefix ends with
// "(", for example "Orvanta 부서 연동중 오류발생(". Returns the answer.
TJson PostCorvaneChecked(const TServiceEndpoint& Service, const TJson& Request,
                         const std::string& StepPrefix);
// The same for a body written by TCorvaneFormWriter.
TJson PostCorvaneFormChecked(const TServiceEndpoint& Service, std::vector<std::string> BodyParts,
                             const std::string& TraceJson, const std::string& StepPrefix);

// The connection a step writes to: the ERP connection (ADOConnectionC1; the Fenwold link server),
// the second connection (ADOConnectionD1; the Fenwold ERP) or the Firebird transaction.
enum class TLinkConnection { Erp, Second, Firebird };

// Records handled by a step that counts them.
struct TStepCounts {
    int Success = 0;
    int Fail = 0;
};

// One step as the run log names it: Head (the site's BIZ_NM or the connection's LINK_NM) and Text
// (" : 부서 연동"); the line is Head + Text + " 성공" or " 실패".
struct TLinkStep {
    std::string Head;
    std::string Text;
    TLinkConnection Connection = TLinkConnection::Erp;
    // Counts of a step that counts records (read after the step body ran). A step that reports
    // failure traces its failure line followed by "(성공:" n "건 실패:" m "건)".
    const TStepCounts* Counts = nullptr;
    // Puts the counts into the run-log lines as well (success and failure).
    bool CountsInRunLog = false;
};

// Where a module reports its steps while it runs (the runner's progress channel).
using TStepReporter = std::function<void(const TLinkProgressEvent&)>;

class TLinkModule : public TComponent {
public:
    TLinkModule(TComponent* Owner, std::string ClassName);
    ~TLinkModule() override;

    // Every step reports its start and its end with its records here; none set reports nothing.
    void SetStepReporter(TStepReporter Reporter) { reporter_ = std::move(Reporter); }

    // The entry operation: one link run over the period FromDate..ToDate ("" = whole period).
    // False when the run as a whole failed; a failed step clears LinkResult itself. May raise.
    virtual bool BaseInfoLink(const std::string& FromDate, const std::string& ToDate) = 0;

    // Transactions on one connection: Start begins one when the connection is open and none is
    // active; Commit and Rollback act when the connection is open and one is active.
    void StartLinkTrans(TLinkConnection Connection = TLinkConnection::Erp);
    void CommitLinkTrans(TLinkConnection Connection = TLinkConnection::Erp);
    void RollbackLinkTrans(TLinkConnection Connection = TLinkConnection::Erp);
    // Commits the work of a step; raises when the connection dropped while the transaction was
    // open, since its writes are gone and the step must not count as done.
    void CommitStepTrans(TLinkConnection Connection = TLinkConnection::Erp);

    // Runs one step in its own transaction. Body either returns nothing (it fails only by raising)
    // or returns a Boolean (false: it handled its records and some failed; what it stored stays).
    //  - ends normally with true: commit; run log " 성공"; result true.
    //  - returns false: commit; LinkResult := false; run log " 실패"; trace the failure line with
    //    the counts; result false.
    //  - raises: roll back; LinkResult := false; run log " 실패"; trace the error text; result false.
    template <class F> bool RunLinkStep(const TLinkStep& Step, F&& Body) {
        if constexpr (std::is_void_v<std::invoke_result_t<F&>>)
            return RunStep(Step, [&] {
                Body();
                return true;
            });
        else
            return RunStep(Step, [&] { return static_cast<bool>(Body()); });
    }

    // The Corvane request envelope with this module's CertKey and SiteKey.
    TJson NewRequest(const std::string& ApiKey) const { return NewCorvaneRequest(CertKey, ApiKey, SiteKey); }

    TWizardDataModule& DataModule() { return DM; }

protected:
    // The settings a Corvane link module reads besides the addresses: SiteKey and CertKey, DBList
    // and SiteList.
    void LoadLinkSettings();
    // A step's start and end for the reporter. Site and Step as the run log names them ("본사",
    // "부서 연동"); Counts absent for a step that does not count records.
    void ReportStepStarted(const std::string& Site, const std::string& Step);
    void ReportStepEnded(const std::string& Site, const std::string& Step, bool Ok,
                         const TStepCounts* Counts);

    // The service addresses of the run's mode (DevMode when the module was created) and the
    // installation's kind, read once.
    const TServiceAddresses Addresses;
    TDBInfoList DBList;     // "ini/MarloDBinfo.ini" for the modules that read it
    TSiteInfoList SiteList; // "ini/MarloSiteInfo.ini"
    std::string SiteKey;    // SITEKEY of "ini/CorvaneInfo.ini"
    std::string CertKey;    // CERT_KEY of "ini/CorvaneInfo.ini"
    std::string FromDate;
    std::string ToDate;
    TWizardDataModule DM; // owned; its destruction closes the connections

private:
    bool RunStep(const TLinkStep& Step, const std::function<bool()>& Body);
    TDbConnection& ConnectionOf(TLinkConnection Connection);

    TStepReporter reporter_;
};

// "(성공:" n "건 실패:" m "건)"
std::string StepCountsText(const TStepCounts& Counts);

// The run-log line for a value that went out with '?' in place of the characters CP949 cannot
// hold: the table, each key column with its value, the column, as
// "LK_BA_DEPT DEPT_CD=D1 DEPT_NM : CP949로 보낼 수 없는 문자를 '?'로 바꾸어 보냄".
std::string AlteredValueLine(const std::string& Table,
                             const std::vector<std::pair<std::string, std::string>>& Key,
                             const std::string& Column);

// The run-log line after a failure line that says why: FailureLine (without its time), the cause
// mark " 원인 : " and Cause on one line, secrets masked. Nothing when Cause is empty.
void AddRunLogCause(const std::string& FailureLine, const std::string& Cause);

// A site without BIZ_NO (its business number, or its Corvane link key on the Firebird line; a key
// name typed wrong in the settings file leaves it empty) would send its records under no site and
// mark them sent. Such a site is not linked: its failure line "<site> : 설정 오류로 연동 실패" and a
// cause line naming the settings file and the section; LinkResult := false; false.
bool CheckSiteSettings(const TTbl_Site_INFO& Site);

// Runs Body; an error it raises is traced and raised again unchanged, so the step around it rolls
// back with the cause in the trace.
template <class F> decltype(auto) TraceAndRethrow(F&& Body) {
    try {
        return Body();
    } catch (const std::exception& e) {
        TraceLog(e.what());
        throw;
    }
}

} // namespace corvane
