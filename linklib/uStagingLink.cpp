/*
 * Runs a line's exchange site by site. BaseInfoLink filters the site list by the line's DB_KIND
 * and, for each site that passes CheckSiteSettings, runs the first pass (master pushes, the line's
 * card pushes, card resolutions) and then the second (expense resolutions, payment report). Each
 * pass connects through OpenSite, which also sets BizNo and WoplCd for the step bodies, and runs
 * its steps through RunLinkStep with the count record they fill. Reader, Writer and LineDatabase
 * pick DM's Firebird or ADO objects by the line's connection, so every step body works on the
 * line's engine.
 */
#include "uStagingLink.h"

#include "uConnectionEndpoint.h"

namespace corvane {

TStagingLink::TStagingLink(TComponent* Owner, const TLinkLine& Line)
    : TLinkModule(Owner, Line.ClassName), line_(Line) {
    LoadLinkSettings();
}

TStagingLink::~TStagingLink() = default;

void TStagingLink::BeginRun(const std::string& From, const std::string& To) {
    FromDate = From;
    ToDate = To;
}

bool TStagingLink::BaseInfoLink(const std::string& From, const std::string& To) {
    const std::string trace = std::string(line_.ClassName) + ".BaseInfoLink  ";
    TraceLog(trace + "시작");
    BeginRun(From, To);
    for (const auto& site : SiteList) {
        // A site whose DB_KIND differs from the line's by exact comparison is skipped, as is one
        // that CheckSiteSettings rejects.
        if (site->DB_KIND != line_.DbKind)
            continue;
        if (!CheckSiteSettings(*site))
            continue;
        // A failed connect in either pass returns false at once, without the closing trace and
        // without processing the remaining sites.
        if (!BaseInfoLinkForOVT(*site))
            return false;
        if (!ExpenseLinkForOVT(*site))
            return false;
    }
    TraceLog(trace + "종료");
    return true;
}

bool TStagingLink::OpenSite(const TTbl_Site_INFO& Site, bool TraceDescription) {
    // The line's kind decides, as the site list is filtered by it.
    const TConnectionEndpoint endpoint =
        EndpointOf(line_.DbKind, Site.IP, Site.PORT, Site.DB_NM, Site.ID, Site.PASS);
    // BizNo and WoplCd are set before connecting, so they name this site even when the connect
    // fails.
    BizNo = Site.BIZ_NO;
    WoplCd = Site.WOPL_CD;
    if (TraceDescription)
        TraceLog("DB연결정보 : " + Describe(endpoint));
    // A Firebird line connects the user database; every other line connects the ERP database.
    return line_.Connection == TLinkConnection::Firebird ? DM.ConnectUserDatabase(endpoint)
                                                         : DM.ConnectErpDatabase(endpoint);
}

bool TStagingLink::BaseInfoLinkForOVT(const TTbl_Site_INFO& Site) {
    const std::string trace = std::string(line_.ClassName) + ".BaseInfoLinkForOVT  ";
    TraceLog(trace + "시작");
    if (!OpenSite(Site, true)) {
        // Only the first pass writes a failed connect and its cause to the run log; the second
        // pass just traces and returns.
        AddRunLog(Site.BIZ_NM + " : DB연결 실패");
        AddRunLogCause(Site.BIZ_NM + " : DB연결 실패", DM.LastConnectError());
        TraceLog(trace + "종료");
        return false;
    }

    const std::string& head = Site.BIZ_NM;
    const auto on = line_.Connection;
    // Each step is named by the site name plus its text and fills PushCounts, which RunPush zeroes
    // before every push.
    RunLinkStep({head, " : 사업장 연동", on, &PushCounts}, [&] { LinkSiteForOVT(); });
    RunLinkStep({head, " : 부서 연동", on, &PushCounts}, [&] { LinkDeptForOVT(); });
    RunLinkStep({head, " : 사업부문 연동", on, &PushCounts}, [&] { LinkBizsectionForOVT(); });
    RunLinkStep({head, " : 사원 연동", on, &PushCounts}, [&] { LinkEmpForOVT(); });
    RunLinkStep({head, " : 계정과목 연동", on, &PushCounts}, [&] { LinkAccCDForOVT(); });
    RunLinkStep({head, line_.ArapStepText, on, &PushCounts}, [&] { LinkArapForOVT(); });
    RunCardPushSteps(head);
    // A pull that counted failed resolutions still commits what it took over.
    RunLinkStep({head, " : 법인카드 결의내역 연동", on, &CardCounts},
                [&] { return LinkCardResollistForOVT(); });

    TraceLog(trace + "종료");
    return true;
}

bool TStagingLink::ExpenseLinkForOVT(const TTbl_Site_INFO& Site) {
    // The second pass traces under the first pass's name, as it always has.
    const std::string trace = std::string(line_.ClassName) + ".BaseInfoLinkForOVT  ";
    TraceLog(trace + "시작");
    if (!OpenSite(Site, line_.TracesEveryConnect)) {
        TraceLog(trace + "종료");
        return false;
    }

    const std::string& head = Site.BIZ_NM;
    const auto on = line_.Connection;
    RunLinkStep({head, " : 경비 지출결의내역 연동", on, &ExpenseCounts},
                [&] { return LinkCashResollistForOVT(); });
    RunLinkStep({head, " : 경비 지급내역 연동", on}, [&] { LinkPayListForOVT(); });

    TraceLog(trace + "종료");
    return true;
}

TDbQuery& TStagingLink::Reader() {
    return line_.Connection == TLinkConnection::Firebird ? DM.FIBDataSet : DM.ADOQueryC1;
}

TDbQuery& TStagingLink::Writer() {
    return line_.Connection == TLinkConnection::Firebird ? DM.FIBQuery : DM.ADOQueryC2;
}

TDbConnection& TStagingLink::LineDatabase() {
    return line_.Connection == TLinkConnection::Firebird ? DM.FIBDatabase : DM.ADOConnectionC1;
}

void TStagingLink::RunPush(const TPushStep& Step) {
    // PushCounts is zeroed first, so a push that raises leaves zero counts rather than those of
    // the previous step.
    PushCounts = {};
    PushCounts.Success = static_cast<int>(RunPushStep(Step, Reader(), Writer(), Credentials(), line_.Name));
}

bool TStagingLink::LinkCardResollistForOVT() {
    // The four callbacks fetch the list, write each card resolution, commit, and send the receipt.
    // The card pull traces under the line's CardPullMethod name rather than a fixed one.
    return RunResolutionPull(
        line_.StepTrace(line_.CardPullMethod), CardCounts,
        [&] {
            return FetchResolutionList(Credentials(), "resollist_card_l001", BizNo,
                                       line_.Text("법인카드 결의내역 연동중 오류발생("));
        },
        [&](TJson& list) {
            for (auto& resolution : list["RESOL_REC"])
                UpdateCardResolution(resolution);
        },
        [&] { CommitResolutions(); }, [&](const TJson& list) { Resollist_rcv(list); });
}

bool TStagingLink::LinkCashResollistForOVT() {
    return RunResolutionPull(
        line_.StepTrace("LinkCashResollistForOVT"), ExpenseCounts,
        [&] {
            return FetchResolutionList(Credentials(), "resollist_cash_l001", BizNo,
                                       line_.Text("경비 결의내역 연동중 오류발생("));
        },
        [&](TJson& list) {
            if (DevMode)
                TraceLog("경비결의내역:" + CompactJson(list));
            // Only the resolutions that BookResolutionsOnce hands over reach
            // InsertExpenseResolutions, so those already booked are not inserted again.
            BookResolutionsOnce(Reader(), list, [&](TJson& pending) { InsertExpenseResolutions(pending); });
        },
        [&] { CommitResolutions(); }, [&](const TJson& list) { Resollist_rcv(list); });
}

void TStagingLink::CommitResolutions() {
    // A transaction the server ended took the writes along; committing would confirm nothing.
    RequireStepTransaction(LineDatabase());
    CommitStepTrans(line_.Connection);
}

void TStagingLink::Resollist_rcv(const TJson& List) {
    SendResolutionReceipt(Credentials(), List, line_.StepTrace("Resollist_rcv"),
                          line_.Text("경비 수신완료 연동중 오류발생("));
}

void TStagingLink::LinkPayListForOVT() {
    // The two key columns make each batch's condition "(APPR_SEQ_NO = :a0 AND RESOLLIST_SEQ_NO =
    // :r0) OR (APPR_SEQ_NO = :a1 AND ...)". Each batch holds at most PayFlagBatch paid lines, and
    // no Before or After condition is added.
    TKeyedUpdate flag{"LK_FC_COA_KGAAP",
                      "PAYLINK_YN = 'Y'",
                      {{"APPR_SEQ_NO", "a"}, {"RESOLLIST_SEQ_NO", "r"}},
                      "",
                      "",
                      {},
                      line_.Text("경비 지급내역 등록여부 업데이트"),
                      line_.Text("경비 지급내역 등록여부 업데이트 실패")};
    RunPaymentReport({PayListTraceName(), PaidLinesSql(), line_.Text("경비 지급내역 등록 연동중 오류발생("),
                      std::move(flag), line_.PayFlagBatch},
                     Reader(), Writer(), Credentials());
}

} // namespace corvane
