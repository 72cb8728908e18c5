#include "uOrvanta_Link.h"

#include "WizardVar.h"
#include "uConnectionString.h"
#include "uCorvane_Link.h"

namespace corvane {

TOrvanta_Link::TOrvanta_Link(TComponent* Owner) : TLinkModule(Owner, kOrvantaLinkClass) {
    TCorvane_Link::LoadCorvaneURL();
    TCorvane_Link::LoadCorvaneInfo(SiteKey, CertKey);
    TCorvane_Link::LoadDBInfoList(DBList);
    TCorvane_Link::LoadSiteInfoList(SiteList);
}

TOrvanta_Link::~TOrvanta_Link() = default;

void TOrvanta_Link::ConnectSiteText(const TTbl_Site_INFO& Site) {
    ErpConnectionString = BuildErpConnectionString(Site.PASS, Site.ID, Site.DB_NM, Site.IP, Site.PORT);
    BizNo = Site.BIZ_NO;
}

bool TOrvanta_Link::BaseInfoLink(const std::string& From, const std::string& To) {
    TraceLog("TOrvanta_Link.BaseInfoLink  시작");
    FromDate = From;
    ToDate = To;
    for (const auto& site : SiteList) {
        if (site->DB_KIND != kMsSqlDbKind)
            continue;
        if (!BaseInfoLinkForOVT(*site))
            return false;
        if (!ExpenseLinkForOVT(*site))
            return false;
    }
    TraceLog("TOrvanta_Link.BaseInfoLink  종료");
    return true;
}

bool TOrvanta_Link::BaseInfoLinkForOVT(const TTbl_Site_INFO& Site) {
    TraceLog("TOrvanta_Link.BaseInfoLinkForOVT  시작");
    ConnectSiteText(Site);
    TraceLog("DB연결정보 : " + ErpConnectionString);
    if (!DM.ConnectErpDatabase()) {
        AddRunLog(Site.BIZ_NM + " : DB연결 실패");
        TraceLog("TOrvanta_Link.BaseInfoLinkForOVT  종료");
        return false;
    }

    const std::string& head = Site.BIZ_NM;
    RunLinkStep({head, " : 사업장 연동"}, [&] { LinkSiteForOVT(); });
    RunLinkStep({head, " : 부서 연동"}, [&] { LinkDeptForOVT(); });
    RunLinkStep({head, " : 사업부문 연동"}, [&] { LinkBizsectionForOVT(); });
    RunLinkStep({head, " : 사원 연동"}, [&] { LinkEmpForOVT(); });
    RunLinkStep({head, " : 계정과목 연동"}, [&] { LinkAccCDForOVT(); });
    RunLinkStep({head, " : 자금수지코드 연동"}, [&] { LinkArapForOVT(); });
    RunLinkStep({head, " : 법인카드 연동"}, [&] { LinkCardForOVT(); });
    RunLinkStep({head, " : 법인카드 승인내역 연동"}, [&] { LinkCardApprovalForOVT(); });
    // A pull that counted failed resolutions still commits what it took over.
    RunLinkStep({head, " : 법인카드 결의내역 연동", TLinkConnection::Erp, &CardCounts},
                [&] { return LinkCardResollistForOVT(); });

    TraceLog("TOrvanta_Link.BaseInfoLinkForOVT  종료");
    return true;
}

bool TOrvanta_Link::ExpenseLinkForOVT(const TTbl_Site_INFO& Site) {
    TraceLog("TOrvanta_Link.BaseInfoLinkForOVT  시작");
    ConnectSiteText(Site);
    if (!DM.ConnectErpDatabase()) {
        TraceLog("TOrvanta_Link.BaseInfoLinkForOVT  종료");
        return false;
    }

    const std::string& head = Site.BIZ_NM;
    RunLinkStep({head, " : 경비 지출결의내역 연동", TLinkConnection::Erp, &ExpenseCounts},
                [&] { return LinkCashResollistForOVT(); });
    RunLinkStep({head, " : 경비 지급내역 연동"}, [&] { LinkPayListForOVT(); });

    TraceLog("TOrvanta_Link.BaseInfoLinkForOVT  종료");
    return true;
}

void RegisterOrvantaLinkClasses(TComponentRegistry& Registry) {
    Registry.RegisterClass<TOrvanta_Link>(kOrvantaLinkClass);
}

} // namespace corvane
