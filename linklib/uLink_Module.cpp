/*
 * Runs the steps of a link module: it posts requests whose result code must be "0000", picks the
 * database connection a step writes to, and opens, commits or rolls back that connection's
 * transaction. It also writes run-log and trace lines and sends progress events to an optional
 * reporter. RunStep ties these together. It reports the start, opens the transaction, runs the
 * body, commits through CommitStepTrans, then logs success or failure and reports the end. Any
 * exception raised from the start of the transaction to the commit lands in its catch, which rolls
 * back and logs the error text. Every failure path clears the shared LinkResult flag.
 */
#include "uLink_Module.h"

#include "WizardVar.h"
#include "uAppPath.h"
#include "uSafeText.h"
#include "uSecretMask.h"
#include "uSettingsCatalog.h"

namespace corvane {

namespace {

// "0000" is the only code accepted. Any other code raises ELinkStepError with StepPrefix, the
// code's message and the code (control characters stripped) in brackets. The trailing ")" closes
// the "(" that StepPrefix ends with.
TJson CheckedResult(TJson response, const std::string& StepPrefix) {
    std::string code = CorvaneResultCode(response);
    if (code != "0000")
        throw ELinkStepError(StepPrefix + ResultCodeMessage(code) + " [" + StripControlChars(code) + "])");
    return response;
}

} // namespace

TJson PostCorvaneChecked(const TServiceEndpoint& Service, const TJson& Request,
                         const std::string& StepPrefix) {
    TJson response;
    PostCorvaneAPI(Service, Request, response);
    return CheckedResult(std::move(response), StepPrefix);
}

TJson PostCorvaneFormChecked(const TServiceEndpoint& Service, std::vector<std::string> BodyParts,
                             const std::string& TraceJson, const std::string& StepPrefix) {
    return CheckedResult(PostCorvaneForm(Service, std::move(BodyParts), TraceJson), StepPrefix);
}

// Addresses is const, so it can only be filled here, from DevMode and the project kind as they
// stand when the module is created.
TLinkModule::TLinkModule(TComponent* Owner, std::string ClassName)
    : TComponent(Owner, std::move(ClassName)), Addresses(ReadServiceAddresses(DevMode, ReadProjectKind())) {}

TLinkModule::~TLinkModule() = default;

// CertKey and SiteKey stay empty until this runs, and NewRequest builds its envelope from them.
void TLinkModule::LoadLinkSettings() {
    const CorvaneInfoSettings info = ReadCorvaneInfo();
    SiteKey = info.SITEKEY;
    CertKey = info.CERT_KEY;
    ReadDBInfoList(DBList);
    ReadSiteInfoList(SiteList);
}

// Any value other than Second or Firebird, Erp included, falls through to ADOConnectionC1.
TDbConnection& TLinkModule::ConnectionOf(TLinkConnection Connection) {
    switch (Connection) {
    case TLinkConnection::Second:
        return DM.ADOConnectionD1;
    case TLinkConnection::Firebird:
        return DM.FIBTransaction.Connection();
    case TLinkConnection::Erp:
    default:
        return DM.ADOConnectionC1;
    }
}

void TLinkModule::StartLinkTrans(TLinkConnection Connection) {
    auto& c = ConnectionOf(Connection);
    // A session that was opened and reads as gone cannot hold the step's work together: the step
    // fails before it writes anything rather than run in autocommit. A connection this module never
    // opened has no transaction to begin.
    if (c.Engine() != TDbEngine::None && !c.Connected())
        throw EDbError(c.Name() + " 연결이 끊어져 작업을 시작하지 못했습니다.");
    // A second Start on a connection that already has a transaction adds nothing, so the first
    // transaction holds both calls' work.
    if (c.Connected() && !c.InTransaction())
        c.StartTransaction();
}

// Does nothing when the connection is closed or has no open transaction; CommitStepTrans adds the
// check for a dropped connection.
void TLinkModule::CommitLinkTrans(TLinkConnection Connection) {
    auto& c = ConnectionOf(Connection);
    if (c.Connected() && c.InTransaction())
        c.Commit();
}

void TLinkModule::RollbackLinkTrans(TLinkConnection Connection) {
    auto& c = ConnectionOf(Connection);
    if (c.Connected() && c.InTransaction())
        c.Rollback();
}

// Success 3 and Fail 1 give "(성공:3건 실패:1건)".
std::string StepCountsText(const TStepCounts& Counts) {
    return "(성공:" + std::to_string(Counts.Success) + "건 실패:" + std::to_string(Counts.Fail) + "건)";
}

// Table "LK_BA_EMP_INFO", Key {{"EMP_NO","E7"}} and Column "EMP_NM" give "LK_BA_EMP_INFO EMP_NO=E7
// EMP_NM : CP949로 보낼 수 없는 문자를 '?'로 바꾸어 보냄".
std::string AlteredValueLine(const std::string& Table,
                             const std::vector<std::pair<std::string, std::string>>& Key,
                             const std::string& Column) {
    std::string line = Table;
    for (const auto& [name, value] : Key)
        line += " " + name + "=" + value;
    return line + " " + Column + " : CP949로 보낼 수 없는 문자를 '?'로 바꾸어 보냄";
}

// A site with BIZ_NO set returns true and logs nothing. A site without BIZ_NO and without BIZ_NM
// is named by its SITE_INFO_KEY in the failure line.
bool CheckSiteSettings(const TTbl_Site_INFO& Site) {
    if (!Site.BIZ_NO.empty())
        return true;
    const std::string line =
        (Site.BIZ_NM.empty() ? Site.SITE_INFO_KEY : Site.BIZ_NM) + " : 설정 오류로 연동 실패";
    LinkResult = false;
    AddRunLog(line);
    AddRunLogCause(line,
                   IniFileName("MarloSiteInfo.ini") + " [" + Site.SITE_INFO_KEY +
                       "] BIZ_NO 값이 없습니다 (키 이름을 확인하세요). 이 사업장은 연동하지 않았습니다");
    return false;
}

// Secrets are masked before anything else. Tabs and line breaks become spaces so the cause stays
// on one run-log line. Trailing spaces are trimmed, so "timeout\r\n" is logged as "timeout".
void AddRunLogCause(const std::string& FailureLine, const std::string& Cause) {
    std::string cause = MaskSecrets(Cause);
    for (auto& c : cause)
        if (c == '\r' || c == '\n' || c == '\t')
            c = ' ';
    const auto end = cause.find_last_not_of(' ');
    // A cause that is empty or only whitespace writes no line at all.
    if (end == std::string::npos)
        return;
    cause.erase(end + 1);
    AddRunLog(FailureLine + kRunLogCauseMark + cause);
}

void TLinkModule::CommitStepTrans(TLinkConnection Connection) {
    // A connection that dropped during the step took its writes with it; CommitLinkTrans passes
    // over a closed connection, so the step would count as done.
    auto& c = ConnectionOf(Connection);
    if (c.InTransaction() && !c.Connected())
        throw EDbError(c.Name() + " 연결이 끊어져 작업을 저장하지 못했습니다.");
    CommitLinkTrans(Connection);
}

void TLinkModule::ReportStepStarted(const std::string& Site, const std::string& Step) {
    if (!reporter_)
        return;
    // At the start there are no counts yet: Ok is sent as 0 and both counts as -1.
    TLinkProgressEvent event{TLinkProgressEvent::StepStarted, Site.c_str(), Step.c_str(), 0, -1, -1};
    reporter_(event);
}

void TLinkModule::ReportStepEnded(const std::string& Site, const std::string& Step, bool Ok,
                                  const TStepCounts* Counts) {
    if (!reporter_)
        return;
    // A step without Counts reports -1 for success and failure, which tells it apart from a
    // counted step with zero records.
    TLinkProgressEvent event{
        TLinkProgressEvent::StepEnded, Site.c_str(), Step.c_str(), Ok ? 1 : 0, Counts ? Counts->Success : -1,
        Counts ? Counts->Fail : -1};
    reporter_(event);
}

// Commits even when Body returns false, so the records the body stored stay. Only a raised
// exception rolls back.
bool TLinkModule::RunStep(const TLinkStep& Step, const std::function<bool()>& Body) {
    // Empty when the step counts no records, so the lines built from it simply end without counts.
    auto counts = [&] { return Step.Counts ? StepCountsText(*Step.Counts) : std::string(); };
    auto runLogLine = [&](const char* outcome) {
        return Step.Head + Step.Text + outcome + (Step.CountsInRunLog ? counts() : std::string());
    };
    // The step as the run log names it: " : 부서 연동" gives "부서 연동".
    const std::string stepName = Step.Text.rfind(" : ", 0) == 0 ? Step.Text.substr(3) : Step.Text;
    ReportStepStarted(Step.Head, stepName);
    auto ended = [&](bool ok) { ReportStepEnded(Step.Head, stepName, ok, Step.Counts); };
    std::string errorText;
    try {
        StartLinkTrans(Step.Connection);
        bool ok = Body();
        // This can raise when the connection dropped mid-step; that goes to the catch below and
        // rolls back like a body error.
        CommitStepTrans(Step.Connection);
        if (ok) {
            AddRunLog(runLogLine(" 성공"));
            ended(true);
            return true;
        }
        LinkResult = false;
        AddRunLog(runLogLine(" 실패"));
        // The records that failed were traced one by one; the run log says how many.
        AddRunLogCause(Step.Head + Step.Text + " 실패", Step.Counts
                                                            ? "처리하지 못한 건이 있습니다 " + counts()
                                                            : "처리하지 못한 건이 있습니다");
        // The trace always carries the counts, even when CountsInRunLog keeps them out of the run
        // log.
        TraceLog(Step.Head + Step.Text + " 실패" + counts());
        ended(false);
        return false;
    } catch (const std::exception& e) {
        errorText = e.what();
    } catch (...) {
        errorText = "알 수 없는 오류";
    }
    // The rollback has its own try, so a rollback error is traced while the step's own error text
    // is what gets logged as the cause.
    try {
        RollbackLinkTrans(Step.Connection);
    } catch (const std::exception& e) {
        // The step has failed already; a lost connection cannot roll back, the server does.
        TraceLog(std::string("롤백 실패: ") + e.what());
    }
    LinkResult = false;
    AddRunLog(runLogLine(" 실패"));
    AddRunLogCause(Step.Head + Step.Text + " 실패", errorText);
    TraceLog(errorText);
    ended(false);
    return false;
}

} // namespace corvane
