#include "uCorvane_BatchLink.h"

#include "WizardVar.h"
#include "uClock.h"
#include "uConnectionEndpoint.h"
#include "uCorvane_Link.h"
#include "uStagingLink.h"

namespace corvane {

std::string TCorvane_BatchLink::StatementOf(const TBatchStep& Step) {
    std::string into, select;
    for (const auto& c : Step.Columns) {
        into += (into.empty() ? "" : ", ") + std::string(c.Target);
        select += (select.empty() ? "" : ", ") + std::string(c.Value ? c.Value : c.Target);
    }
    // A null key in the staging table must not make NOT IN reject every source row.
    std::string where = std::string(Step.SourceKey) + " NOT IN (SELECT " + Step.TargetKey + " FROM " +
                        Step.Target + " WHERE " + Step.TargetKey + " IS NOT NULL)";
    if (*Step.Filter)
        where = std::string(Step.Filter) + " AND " + where;
    return "INSERT INTO " + std::string(Step.Target) + " (" + into + ") SELECT " + select + " FROM " +
           Step.Source + " WHERE " + where;
}

TCorvane_BatchLink::TCorvane_BatchLink(TComponent* Owner) : TLinkModule(Owner, kBatchLinkClass) {
    LoadLinkSettings();
}

TCorvane_BatchLink::~TCorvane_BatchLink() = default;

bool TCorvane_BatchLink::CVLink(const std::string& From, const std::string& To) {
    TraceLog("TCorvane_BatchLink.CVLink  시작");
    FromDate = From;
    ToDate = To;
    // SQL Server databases come from the connection list, Firebird databases from the sites.
    for (const auto& db : DBList)
        if (db->DB_KIND == kMsSqlDbKind && !BaseInfoLinkForOVT(*db))
            return false;
    for (const auto& site : SiteList)
        if (site->DB_KIND == kFirebirdDbKind && !BaseInfoLinkForMarlo(*site))
            return false;
    TraceLog("TCorvane_BatchLink.CVLink  종료");
    return true;
}

bool TCorvane_BatchLink::BaseInfoLinkForOVT(const TTbl_DB_INFO& Db) {
    TraceLog("TCorvane_BatchLink.BaseInfoLinkForOVT  시작");
    bool result = false;
    // A registered connection is linked as a SQL Server, whatever its DB_KIND says.
    const TConnectionEndpoint endpoint = EndpointOf(kMsSqlDbKind, Db.IP, Db.PORT, Db.DB_NM, Db.ID, Db.PASS);
    TraceLog("DB연결정보 : " + Describe(endpoint));
    if (DM.ConnectErpDatabase(endpoint))
        result = RunSteps(ErpSteps(), DM.ADOQueryC1, TLinkConnection::Erp, {});
    TraceLog("TCorvane_BatchLink.BaseInfoLinkForOVT  종료");
    return result;
}

bool TCorvane_BatchLink::BaseInfoLinkForMarlo(const TTbl_Site_INFO& Site) {
    // The Firebird databases trace under the SQL Server method's name, as they always have.
    TraceLog("TCorvane_BatchLink.BaseInfoLinkForOVT  시작");
    bool result = false;
    const TConnectionEndpoint endpoint =
        EndpointOf(kFirebirdDbKind, Site.IP, Site.PORT, Site.DB_NM, Site.ID, Site.PASS);
    TraceLog("DB연결정보 : " + Describe(endpoint));
    if (DM.ConnectUserDatabase(endpoint))
        result = RunSteps(FirebirdSteps(), DM.FIBQuery, TLinkConnection::Firebird,
                          {{"today", TDbValue(ShortDateText(Now()))}});
    TraceLog("TCorvane_BatchLink.BaseInfoLinkForOVT  종료");
    return result;
}

bool TCorvane_BatchLink::RunSteps(const std::vector<TBatchStep>& Steps, TDbQuery& Q,
                                  TLinkConnection Connection, const TDbParams& Params) {
    for (const auto& step : Steps) {
        try {
            StartLinkTrans(Connection);
            RunBatchStep(step, Q, Params);
            CommitStepTrans(Connection);
        } catch (const std::exception& e) {
            // Only this step is undone; the steps before it stay committed.
            try {
                RollbackLinkTrans(Connection);
            } catch (const std::exception& undo) {
                TraceLog(std::string("롤백 실패: ") + undo.what());
            }
            TraceLog(e.what());
            return false;
        }
    }
    return true;
}

void TCorvane_BatchLink::RunBatchStep(const TBatchStep& Step, TDbQuery& Q, const TDbParams& Params) {
    TraceLog(std::string("TTCorvane_BatchLink.") + Step.Name + " 시작");
    try {
        Q.Close();
        Q.SetSQL(StatementOf(Step));
        // Only the values the statement names (not every step uses today's date).
        for (const auto& [name, value] : Params)
            if (Q.SQL().find(":" + name) != std::string::npos)
                Q.Param(name, value);
        Q.ExecSQL();
    } catch (const std::exception& e) {
        throw ELinkStepError(Step.ErrorPrefix + std::string(e.what()));
    }
    TraceLog(std::string("TTCorvane_BatchLink.") + Step.Name + " 종료");
}

void RegisterBatchLinkClasses(TComponentRegistry& Registry) {
    Registry.RegisterClass<TCorvane_BatchLink>(kBatchLinkClass);
}

} // namespace corvane
