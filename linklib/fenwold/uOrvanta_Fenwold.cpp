/*
 * Runs the Fenwold link. BaseInfoLinkForOVT reads the agency code and opens both databases, then
 * calls each entry of kFenwoldSteps in turn and logs that step's counts. Steps are expected to
 * pass their rows through RunInbound or RunOutbound into RunRows. RunRows resets SuccessCount and
 * FailCount, opens the source query on the link-server query (C1) or the ERP query (D1), and lets
 * RunRowByRow take each row again before the step's Body writes it. It then marks the row taken or
 * sent. The fenwold helpers bind every parameter before their statement runs.
 */
#include "uOrvanta_Fenwold.h"

#include "WizardVar.h"
#include "uCorvane_Api.h"
#include "uSettingsCatalog.h"

namespace corvane {

// Array order is run order. Label starts the step's run-log lines, and Run is a member pointer
// that BaseInfoLinkForOVT calls on this.
const TFenwoldStep kFenwoldSteps[12] = {
    {"대리점마스터", &TOrvanta_Fenwold::LinkTXNCONNCD},
    {"배송처마스터", &TOrvanta_Fenwold::Link_BUSIPLCD},
    {"사업장 상품관리", &TOrvanta_Fenwold::Link_BUSI_GOODCD},
    {"상품매가관리", &TOrvanta_Fenwold::Link_GOOD_SALPRC},
    {"사업장별 가공상품", &TOrvanta_Fenwold::Link_GOOD_CUTCD},
    {"공급자마스터", &TOrvanta_Fenwold::Link_VENDOR},
    {"재고매입", &TOrvanta_Fenwold::Link_SKU_STK},
    {"재고매입 확정수량", &TOrvanta_Fenwold::Link_SKU_STK_RTN},
    {"마감정보", &TOrvanta_Fenwold::Link_CLOSE},
    {"반품정보", &TOrvanta_Fenwold::Link_FMS200},
    {"식재발주정보", &TOrvanta_Fenwold::Link_FAH602},
    {"차수마감정보", &TOrvanta_Fenwold::Link_CHASU_CLOSE},
};

// The Fenwold link reads only its own settings file: it talks to no web service.
TOrvanta_Fenwold::TOrvanta_Fenwold(TComponent* Owner) : TLinkModule(Owner, kFenwoldLinkClass) {}

TOrvanta_Fenwold::~TOrvanta_Fenwold() = default;

std::string TOrvanta_Fenwold::ReadAgencyCode() {
    return ReadFenwoldInfo().TXNCONNCD;
}

// The section name picks the settings block: "Marlo 서버" gives info.ErpServer. Any other name, or a
// block not marked Present, gives an empty endpoint.
TConnectionEndpoint TOrvanta_Fenwold::BuildFenwoldConnection(const std::string& Section) {
    auto info = ReadFenwoldInfo();
    const FenwoldServerSettings* s = Section == "연동서버"     ? &info.LinkServer
                                     : Section == "Marlo 서버" ? &info.ErpServer
                                                               : nullptr;
    if (!s || !s->Present)
        return {}; // no address: the connect fails and the run log says which server
    return EndpointOf(*s);
}

// When BaseInfoLinkForOVT returns false, the closing trace is skipped and false is passed on.
bool TOrvanta_Fenwold::BaseInfoLink(const std::string& From, const std::string& To) {
    TraceLog("TOrvanta_Fenwold.BaseInfoLink  시작");
    FromDate = From;
    ToDate = To;
    if (!BaseInfoLinkForOVT())
        return false;
    TraceLog("TOrvanta_Fenwold.BaseInfoLink  종료");
    return true;
}

bool TOrvanta_Fenwold::BaseInfoLinkForOVT() {
    TraceLog("TOrvanta_Fenwold.BaseInfoLinkForOVT  시작");
    AgencyCode = ReadAgencyCode();
    // Without it the outbound rows would go out, and be marked sent, under no dealer at all.
    if (AgencyCode.empty()) {
        AddRunLog("대리점코드가 설정되지 않아 연동하지 않습니다");
        return false;
    }
    // The link server connects first. If it fails, the function returns before the ERP connect is
    // tried, so one run logs at most one connection failure.
    if (!DM.ConnectErpDatabase(BuildFenwoldConnection("연동서버"))) {
        AddRunLog("연동서버 DB연결 실패");
        AddRunLogCause("연동서버 DB연결 실패", DM.LastConnectError());
        return false;
    }
    if (!DM.ConnectSecondDatabase(BuildFenwoldConnection("Marlo 서버"))) {
        AddRunLog("Marlo 서버 DB연결 실패");
        AddRunLogCause("Marlo 서버 DB연결 실패", DM.LastConnectError());
        return false;
    }
    // A step that throws is logged as failed and clears LinkResult, but the loop goes on to the
    // next step and the function still returns true.
    for (const auto& step : kFenwoldSteps) {
        const std::string label = step.Label;
        ReportStepStarted("", label + " 연동");
        try {
            (this->*step.Run)();
            // The counts are the ones RunRows left for this step. For example, 5 successes and 2
            // failures log "연동 실패:(성공:5건 실패:2건)".
            if (FailCount == 0)
                AddRunLog(label + " 연동 성공:" + std::to_string(SuccessCount) + "건");
            else
                AddRunLog(label + " 연동 실패:(성공:" + std::to_string(SuccessCount) +
                          "건 실패:" + std::to_string(FailCount) + "건)");
            const TStepCounts counts{SuccessCount, FailCount};
            ReportStepEnded("", label + " 연동", FailCount == 0, &counts);
        } catch (const std::exception& e) {
            TraceLog(e.what());
            LinkResult = false;
            AddRunLog(label + " 연동 실패 : 연동자료 조회오류");
            AddRunLogCause(label + " 연동 실패", e.what());
            ReportStepEnded("", label + " 연동", false, nullptr);
        }
    }
    TraceLog("TOrvanta_Fenwold.BaseInfoLinkForOVT  종료");
    return true;
}

void TOrvanta_Fenwold::MarkLinkServerSent(const std::string& Table, const TRowKey& Key) {
    TraceLog("Orvanta Fenwold 연동서버 전송상태 업데이트 시작");
    try {
        // Only a row still 'ES' or 'EG' under this key is set to 'EE'. Any exception is replaced
        // by an ELinkStepError with a fixed message, so its text appears only in the trace.
        UpdateRowByKey(DM.ADOQueryC2, Table, "IF_STS = 'EE'", "IF_STS IN ('ES', 'EG')", Key);
    } catch (const std::exception& e) {
        TraceLog(std::string("Orvanta Fenwold 연동서버 전송상태 업데이트 실패: ") + e.what());
        throw ELinkStepError("Orvanta Fenwold 연동서버 전송상태 업데이트 실패");
    }
    TraceLog("Orvanta Fenwold 연동서버 전송상태 업데이트  종료");
}

void TOrvanta_Fenwold::MarkErpSent(const std::string& Table, const TRowKey& Key) {
    TraceLog("Marlo Orvanta 서버 전송상태 업데이트 시작");
    try {
        // "1=1" puts no condition on the current FENWOLD_SEND_YN, so the key alone picks the row.
        UpdateRowByKey(DM.ADOQueryD2, Table, "FENWOLD_SEND_YN = 'Y'", "1=1", Key);
    } catch (const std::exception& e) {
        TraceLog(std::string("Marlo Orvanta 서버 전송상태 업데이트 실패: ") + e.what());
        throw ELinkStepError("Marlo Orvanta 서버 전송상태 업데이트 실패");
    }
    TraceLog("Marlo Orvanta 서버 전송상태 업데이트  종료");
}

TRowRetake::TKeyColumn FenwoldKey(const std::string& Column) {
    return {Column, Column, Column};
}

void TOrvanta_Fenwold::RunRows(const std::string& StepName, const TSource& Source, bool Inbound,
                               const TBody& Body) {
    // The doubled T is how these steps have always been traced.
    TraceLog("TTOrvanta_Fenwold." + StepName + " 시작");
    // The counters are reset before the query opens, so a source query that throws leaves them at
    // zero for this step.
    SuccessCount = 0;
    FailCount = 0;
    // Inbound rows are read through C1 and outbound rows through D1. Parameters are bound after
    // SetSQL.
    auto& source = Inbound ? DM.ADOQueryC1 : DM.ADOQueryD1;
    source.SetSQL(Source.Query.Statement());
    for (const auto& [name, value] : Source.Params)
        source.Param(name, value);
    // The row is held where it is marked, so it cannot change between what is written and the mark.
    const TRowRetake retake{Source.Table,
                            Inbound ? "IF_STS = IF_STS" : "FENWOLD_SEND_YN = FENWOLD_SEND_YN",
                            Inbound ? "IF_STS IN ('ES', 'EG')" : "isNull(FENWOLD_SEND_YN, 'N') <> 'Y'",
                            Source.Query.Sql,
                            Source.Params,
                            Source.Key};
    // The two connections go in opposite order for the two directions. The retake's SET assigns
    // each column to itself, and its WHERE is the source's pending condition.
    auto counts = RunRowByRow(
        source, Inbound ? DM.ADOConnectionD1 : DM.ADOConnectionC1,
        Inbound ? DM.ADOConnectionC1 : DM.ADOConnectionD1, &retake,
        [&](TDbQuery& row, TRowOutcome& outcome) {
            Body(row, outcome);
            // A row Body kept pending is not marked, so it still matches the source query's
            // pending filter on the next run.
            if (outcome.KeptPending())
                return;
            // The mark's key takes each column name from Column and its value from the row's
            // Field. With FenwoldKey("GOODCD"), both are GOODCD.
            TRowKey key;
            for (const auto& k : Source.Key)
                key.emplace_back(k.Column, row.FieldByName(k.Field));
            if (Inbound)
                MarkLinkServerSent(Source.Table, key);
            else
                MarkErpSent(Source.Table, key);
        },
        [&](int RowNo) {
            if (RowHook)
                RowHook(StepName, RowNo);
        });
    SuccessCount = counts.Success;
    FailCount = counts.Fail;
    // When the source returned no rows, the closing trace is not written.
    if (source.IsEmpty())
        return;
    TraceLog("TTOrvanta_Fenwold." + StepName + " 종료");
}

void TOrvanta_Fenwold::RunInbound(const std::string& StepName, const TSource& Source, const TBody& Body) {
    RunRows(StepName, Source, true, Body);
}

void TOrvanta_Fenwold::RunOutbound(const std::string& StepName, const TSource& Source, const TBody& Body) {
    RunRows(StepName, Source, false, Body);
}

namespace fenwold {

// The count is read and the query closed before returning, so Q can be reused straight away.
bool RowExists(TDbQuery& Q, const std::string& FromWhere, const TDbParams& Params) {
    Q.SetSQL("SELECT COUNT(*) AS CNT FROM " + FromWhere);
    for (const auto& [name, value] : Params)
        Q.Param(name, value);
    Q.Open();
    bool found = Q.IntegerByName("CNT") > 0;
    Q.Close();
    return found;
}

long long Execute(TDbQuery& Q, const std::string& Sql, const TDbParams& Params) {
    Q.SetSQL(Sql);
    for (const auto& [name, value] : Params)
        Q.Param(name, value);
    return Q.ExecSQL();
}

long long InsertReturningIdentity(TDbQuery& Q, const std::string& Sql, const TDbParams& Params) {
    Q.SetSQL(Sql);
    for (const auto& [name, value] : Params)
        Q.Param(name, value);
    return Q.InsertReturningIdentity();
}

// ExecChangingRows decides the failure when nothing changes, and What names the update in it.
void ExecuteChanging(TDbQuery& Q, const std::string& Sql, const TDbParams& Params, const std::string& What) {
    Q.SetSQL(Sql);
    for (const auto& [name, value] : Params)
        Q.Param(name, value);
    ExecChangingRows(Q, What);
}

} // namespace fenwold

// The class registers under kFenwoldLinkClass, the same name its constructor passes to
// TLinkModule.
void RegisterFenwoldLinkClasses(TComponentRegistry& Registry) {
    Registry.RegisterClass<TOrvanta_Fenwold>(kFenwoldLinkClass);
}

} // namespace corvane
