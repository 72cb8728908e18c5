/*
 * Links the Pellomy expense service into Orvanta ERP databases: departments into each registered
 * MS-SQL connection, then corporate cards and card resolutions into each MS-SQL site. BaseInfoLink
 * is the entry point; it walks DBList for departments and SiteList for cards and resolutions, and
 * wraps each step in RunLinkStep so a failure is logged per connection or site. The constructor
 * reads identity, business units and project kind once. The dates BaseInfoLink stores feed the
 * resolution step, and the bizNo_ set per site goes into every card row. The per-record helpers
 * return success or failure, so each step can count both.
 */
#include "uOrvanta_Keen_Spend.h"

#include "WizardVar.h"
#include "uClock.h"
#include "uCorvane_Link.h"
#include "uLinkKinds.h"
#include "uResolutionPull.h"
#include "uSettingsCatalog.h"
#include "uStagingLink.h"

#include <algorithm>
#include <optional>

namespace corvane {

namespace {

// Trace prefixes: the run-level prefix is the class name, and the step-level prefix adds a leading
// T. The tests expect lines such as TOrvanta_Keen_Spend.BaseInfoLink and
// TTOrvanta_Keen_Spend.LinkDeptForOVT.
const std::string kRunTrace = std::string(kKeenSpendLinkClass) + ".";
const std::string kStepTrace = "T" + std::string(kKeenSpendLinkClass) + ".";

// Orders the four settings as TPellomyIdentity takes them; it is built once in the constructor and
// passed to every service call.
TPellomyIdentity IdentityOf(const PellomyInfoSettings& info) {
    return {info.PTL_ID, info.CHNL_ID, info.USE_INTT_ID, info.ID};
}

// Characters from (zero-based) of at most count, empty past the end, as the ERP's own reshaping.
std::string Part(const std::string& text, std::size_t from, std::size_t count) {
    // For example, expiry 202912 gives 2029 and 12, while a four-character expiry gives its year
    // and an empty month.
    return from < text.size() ? text.substr(from, count) : std::string();
}

// REG_NCNT as a number (0 when it is not one), never more than the records the array holds.
std::size_t RecordCount(const TJson& payload, const char* arrayName) {
    // The whole text must be a number: 12 gives 12, 12a gives 0, and an empty text throws and
    // gives 0.
    long long n = 0;
    const std::string text = PellomyField(payload, "REG_NCNT");
    try {
        std::size_t used = 0;
        n = std::stoll(text, &used);
        if (used != text.size())
            n = 0;
    } catch (const std::exception&) {
        n = 0;
    }
    const auto it = payload.find(arrayName);
    const std::size_t held = it != payload.end() && it->is_array() ? it->size() : 0;
    // A count of zero or below gives 0, and REG_NCNT 5 over an array of 3 gives 3, so the callers'
    // at(i) stays in range.
    return n <= 0 ? 0 : std::min(static_cast<std::size_t>(n), held);
}

// Splits on ';' and keeps empty parts: U1;U2 gives U1 and U2, U1; gives U1 and an empty unit, and
// an empty string gives no units.
std::vector<std::string> SplitUnits(const std::string& ids) {
    std::vector<std::string> units;
    if (ids.empty())
        return units;
    std::size_t start = 0;
    for (;;) {
        const auto end = ids.find(';', start);
        units.push_back(ids.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return units;
        start = end + 1;
    }
}

// Savepoint that binds the two card inserts together.
const char* const kCardSavepoint = "KEEN_SPEND_CARD";

} // namespace

TOrvanta_Keen_Spend::TOrvanta_Keen_Spend(TComponent* Owner)
    : TLinkModule(Owner, kKeenSpendLinkClass), client_(Addresses.Pellomy, TPellomyCaller::LinkLibrary) {
    // Settings are read once here, so later edits to the ini files take effect only for a new
    // module.
    const PellomyInfoSettings info = ReadPellomyInfo(false);
    SiteKey = info.SITEKEY;
    identity_ = IdentityOf(info);
    bsunIds_ = info.BSUN_ID;
    ReadDBInfoList(DBList);
    ReadSiteInfoList(SiteList);
    // The link run chose this module by the kind, so the file is there.
    linkKind_ = ReadProjectKind();
}

TOrvanta_Keen_Spend::~TOrvanta_Keen_Spend() = default;

bool TOrvanta_Keen_Spend::BaseInfoLink(const std::string& From, const std::string& To) {
    TraceLog(kRunTrace + "BaseInfoLink  시작");
    FromDate = From;
    ToDate = To;

    // Departments come first, for every connection. A failing connection is logged with its cause
    // and LinkResult is set false, but the loop continues, so later connections still link.
    for (const auto& db : DBList) {
        if (db->DB_KIND != kMsSqlDbKind) {
            // Departments go into an Orvanta (MS-SQL) database only: another kind cannot be served,
            // which fails the run like a database that cannot be reached.
            AddRunLog(db->LINK_NM + " : DB연결 실패");
            LinkResult = false;
            AddRunLogCause(db->LINK_NM + " : DB연결 실패",
                           db->DB_KIND + " 데이터베이스는 연동할 수 없습니다 (" + kMsSqlDbKind + "만)");
            continue;
        }
        const TConnectionEndpoint endpoint = EndpointOf(*db);
        TraceLog("DB연결정보 : " + Describe(endpoint));
        if (!DM.ConnectErpDatabase(endpoint)) {
            // A database the departments cannot reach fails the run instead of passing unnoticed.
            AddRunLog(db->LINK_NM + " : DB연결 실패");
            AddRunLogCause(db->LINK_NM + " : DB연결 실패", DM.LastConnectError());
            LinkResult = false;
            continue;
        }
        // QUELDA_LINK fetches once with an empty unit, and other kinds fetch once per unit of
        // BSUN_ID, so U1;U2 gives two fetches inside one step.
        RunLinkStep({db->LINK_NM, " : 부서 연동"}, [&] {
            if (linkKind_ == kQueldaLink)
                LinkDeptForOVT("");
            else
                for (const auto& unit : SplitUnits(bsunIds_))
                    LinkDeptForOVT(unit);
        });
    }

    // Sites of another kind, or whose settings fail the check, are skipped. A site whose database
    // cannot be reached returns false at once, before later sites and without the closing trace.
    for (const auto& site : SiteList)
        if (site->DB_KIND == kMsSqlDbKind && CheckSiteSettings(*site) && !BaseInfoLinkForOVT(*site))
            return false;

    TraceLog(kRunTrace + "BaseInfoLink  종료");
    return true;
}

bool TOrvanta_Keen_Spend::BaseInfoLinkForOVT(const TTbl_Site_INFO& Site) {
    TraceLog(kRunTrace + "BaseInfoLinkForOVT  시작");
    const TConnectionEndpoint endpoint = EndpointOf(Site);
    TraceLog("DB연결정보 : " + Describe(endpoint));
    // Set before connecting, so the card step stores this site's business number.
    bizNo_ = Site.BIZ_NO;
    if (!DM.ConnectErpDatabase(endpoint)) {
        AddRunLog(Site.BIZ_NM + " : DB연결 실패");
        AddRunLogCause(Site.BIZ_NM + " : DB연결 실패", DM.LastConnectError());
        TraceLog(kRunTrace + "BaseInfoLinkForOVT  종료");
        return false;
    }
    // Cards, then resolutions, each as its own step with its counts attached; a failing card step
    // does not keep the resolution step from running.
    RunLinkStep({Site.BIZ_NM, " : 법인카드 연동", TLinkConnection::Erp, &cardCounts_},
                [&] { return LinkCardForOVT(); });
    RunLinkStep({Site.BIZ_NM, " : 법인카드 결의내역 연동", TLinkConnection::Erp, &resolutionCounts_},
                [&] { return LinkCardResollistForOVT(); });
    TraceLog(kRunTrace + "BaseInfoLinkForOVT  종료");
    return true;
}

void TOrvanta_Keen_Spend::LinkDeptForOVT(const std::string& BsunId) {
    TraceLog(kStepTrace + "LinkDeptForOVT 시작");
    TraceAndRethrow([&] {
        // Display orders continue after BA_DEPT's maximum, or start at 1 on an empty table. The
        // counter also advances for a department skipped as already staged.
        const std::string maxSeq =
            FirstValue(DM.ADOQueryC1, "  select MAX(DISP_SEQ) DISP_SEQ from BA_DEPT ", {}, "DISP_SEQ");
        long long seq = maxSeq.empty() ? 0 : std::stoll(maxSeq);

        // Only QUELDA_LINK sends a unit code; for other kinds the optional stays empty.
        std::optional<std::string> bsunCd;
        if (linkKind_ == kQueldaLink)
            bsunCd = BsunId;
        // The whole list is fetched before the first insert, so a fetch that throws leaves nothing
        // stored.
        for (const TJson& dept : client_.Departments(identity_, bsunCd)) {
            const std::string code = PellomyField(dept, "DVSN_CD");
            std::string folder = PellomyField(dept, "FLDR_YN");
            // An empty folder flag, which the tests' literal null text becomes, is stored as N.
            if (folder.empty())
                folder = "N";
            ++seq;
            try {
                // NOT EXISTS skips a code that is already staged, so a second unit returning the
                // same departments adds no row.
                DM.ADOConnectionC1.Execute(
                    "INSERT INTO LK_BA_DEPT (DEPT_CD, USE_YN, DEPT_NM, DEPT_CD_UP, GRP_YN, GBCD_1, GBCD_2, "
                    "GBCD_3, "
                    "GBCD_4, DISP_SEQ, ERP_CD, BIGO, DEL_YN, DEPT_USE_CD, BIZ_NO, TRMS_STS, LINK_CD) "
                    "SELECT :code, 'Y', :nm, :up, :grp, '', '', '', '', :seq, 'pellomy', '', 'N', :usecd, "
                    "'', 'SE', "
                    "'7000' WHERE NOT EXISTS (SELECT 1 FROM LK_BA_DEPT WHERE DEPT_CD = :staged)",
                    {{"code", code},
                     {"nm", PellomyField(dept, "DVSN_NM")},
                     {"up", PellomyField(dept, "HGRN_DVSN_CD")},
                     {"grp", folder},
                     {"seq", seq},
                     {"usecd", code},
                     {"staged", code}});
                // Any message the procedure returns counts as a failure.
                const std::string message =
                    DM.ADOConnectionC1.CallProcedure("proc_ProcessDeptCD", {"1", code});
                if (!message.empty())
                    throw ELinkStepError(message);
            } catch (const std::exception& e) {
                TraceLog(std::string("Orvanta Pellomy 연동여부 설정 실패: ") + e.what());
                throw ELinkStepError("Orvanta Pellomy 연동상태 업데이트 실패");
            }
        }
    });
    TraceLog(kStepTrace + "LinkDeptForOVT 종료");
}

bool TOrvanta_Keen_Spend::LinkCardForOVT() {
    TraceLog(kStepTrace + "LinkCardForOVT 시작");
    // Counts are reset on each call, because RunLinkStep reads them after the step.
    cardCounts_ = {};
    TraceAndRethrow([&] {
        const TJson payload = client_.Cards(identity_);
        // Only as many records as RecordCount allows are read.
        const std::size_t n = RecordCount(payload, "CARD_REC");
        for (std::size_t i = 0; i < n; ++i) {
            // A failed card is counted, and the loop moves on to the next card.
            if (UpdateCardInfo(payload.at("CARD_REC").at(i))) {
                ++cardCounts_.Success;
            } else {
                ++cardCounts_.Fail;
                // A lost transaction took the cards before with it; nothing more may run outside it.
                RequireStepTransaction(DM.ADOConnectionC1);
            }
        }
    });
    TraceLog(kStepTrace + "LinkCardForOVT 종료");
    return cardCounts_.Fail == 0;
}

bool TOrvanta_Keen_Spend::UpdateCardInfo(const TJson& Card) {
    TraceLog("Orvanta Pellomy 법인카드내역조회 업데이트 시작");
    auto field = [&](const char* name) { return PellomyField(Card, name); };
    const std::string cardNo = field("CARD_NO");
    const std::string bankCd = field("BANK_CD");
    auto& erp = DM.ADOConnectionC1;
    try {
        // Looks for this card already stored under the card company of this bank code; a match
        // means there is nothing to do.
        FirstValue(DM.ADOQueryC1,
                   "SELECT a.CardNo FROM CATS_TMP_CARDINFO a LEFT JOIN CATS_CARDCORP b ON b.CardCorpSName = "
                   "a.TrAcq WHERE a.CardNo = :card AND b.CardCorpCode = :bank",
                   {{"card", cardNo}, {"bank", bankCd}}, "CardNo");
        // IsEmpty reads the query that FirstValue left open, so this check depends on FirstValue
        // keeping its result in ADOQueryC1.
        if (!DM.ADOQueryC1.IsEmpty())
            return true;

        const std::string trAcq =
            FirstValue(DM.ADOQueryC1, "SELECT CardCorpSName FROM CATS_CARDCORP WHERE CardCorpCode = :bank",
                       {{"bank", bankCd}}, "CardCorpSName");
        // A bank code with no card company stores nothing, yet still counts as success.
        if (!trAcq.empty()) {
            const std::string expiry = field("EXPR_TRM");
            const TDbParams values{{"tracq", trAcq},
                                   {"cardno", cardNo},
                                   {"corpbizno", field("BIZ_NO")},
                                   {"corpname", field("BIZ_NM")},
                                   {"korname", field("MMBR_KR_NM")},
                                   {"engname", field("MMBR_EN_NM")},
                                   {"senddate", ShortDateText(Now())},
                                   {"validity", Part(expiry, 0, 4) + "/" + Part(expiry, 4, 2)},
                                   {"settday", field("APPR_DT")},
                                   {"settbank", field("APPR_BANK_CD")},
                                   {"settacct", field("APPR_ACCT_NO")},
                                   {"coopname", field("ALAN_CARD_NM")},
                                   {"issuedate", field("ISSUE_DT")},
                                   {"zip", field("REQ_ZIP_NO")},
                                   {"addr1", field("REQ_ADDR1")},
                                   {"addr2", field("REQ_ADDR2")},
                                   {"bizno", bizNo_}};
            const std::string columns =
                " (TRACQ, CARDNO, CORPBIZNO, CORPNAME, KORNAME, ENGNAME, SENDDATE, VALIDITY, SETTDAY, "
                "SETTBANKCODE, SETTACCTNO, COOPNAME, ISSUEDATE, MEMBZIPCODE, MEMBADDR1, MEMBADDR2, BIZ_NO, "
                "DATACODE, "
                "READFLAG, CLASS, NOTICETYPE, VAN_YN) VALUES (:tracq, :cardno, :corpbizno, :corpname, "
                ":korname, "
                ":engname, :senddate, :validity, :settday, :settbank, :settacct, :coopname, :issuedate, "
                ":zip, "
                ":addr1, :addr2, :bizno, 'D', 'F', 'A', '0', 'N')";
            // Both tables or neither: a card half stored would be found by the check above and
            // never completed.
            erp.Savepoint(kCardSavepoint);
            try {
                erp.Execute("INSERT INTO CATS_TMP_CARDINFO" + columns, values);
                erp.Execute("INSERT INTO LK_CATS_TMP_CARDINFO" + columns, values);
                erp.ReleaseSavepoint(kCardSavepoint);
            } catch (const std::exception&) {
                try {
                    erp.RollbackToSavepoint(kCardSavepoint);
                } catch (const std::exception& e) {
                    TraceLog(std::string("롤백 실패: ") + e.what());
                }
                throw;
            }
        }
        TraceLog("Orvanta Pellomy 법인카드내역조회 업데이트  종료");
        return true;
    } catch (const std::exception& e) {
        TraceLog(std::string("Orvanta Pellomy 법인카드내역조회 업데이트 실패: ") + e.what());
        return false;
    }
}

bool TOrvanta_Keen_Spend::LinkCardResollistForOVT() {
    TraceLog(kStepTrace + "LinkCardResollistForOVT 시작");
    resolutionCounts_ = {};
    TraceAndRethrow([&] {
        // FromDate and ToDate are the values BaseInfoLink stored for this run.
        const TJson payload = client_.Resolutions(identity_, FromDate, ToDate);
        const std::size_t n = RecordCount(payload, "REC");
        for (std::size_t i = 0; i < n; ++i) {
            if (UpdateCardResolution(payload.at("REC").at(i))) {
                ++resolutionCounts_.Success;
            } else {
                ++resolutionCounts_.Fail;
                // As with cards, a failure requires the step transaction to still be open before
                // the loop continues.
                RequireStepTransaction(DM.ADOConnectionC1);
            }
        }
    });
    TraceLog(kStepTrace + "LinkCardResollistForOVT 종료");
    return resolutionCounts_.Fail == 0;
}

bool TOrvanta_Keen_Spend::UpdateCardResolution(const TJson& Resolution) {
    TraceLog("Orvanta Pellomy 법인카드 결의내역 업데이트 시작");
    auto field = [&](const char* name) { return PellomyField(Resolution, name); };
    try {
        const std::string cancel = field("APV_CAN_YN");
        // Cancel flag 1 maps to class A and 2 to class B; any other value is used as the class as
        // it stands.
        const std::string cls = cancel == "1" ? "A" : cancel == "2" ? "B" : cancel;
        const TDbParams key{{"cls", cls}, {"card", field("CARD_NO")}, {"apv", field("APV_NO")}};

        auto& q = DM.ADOQueryC1;
        // Fetches the matching approval's slip key; a non-empty key means the approval is already
        // handled and is left alone.
        const std::string keyText = FirstValue(
            q, "SELECT * FROM CATS_TMP_APPROVAL WHERE CLASS = :cls AND CARDNO = :card AND APPRNO = :apv", key,
            "SLTRKEY");
        if (!q.IsEmpty() && !keyText.empty())
            return true;

        std::string accCd = field("ACC_CD");
        const std::string product = field("PROD_NM");
        // Without an account code, the product name looks one up in BA_PROD; if there is no
        // product either, the account stays empty.
        if (accCd.empty() && !product.empty())
            accCd = FirstValue(q, "SELECT acc_cd FROM BA_PROD WHERE PROD_NM = :prod", {{"prod", product}},
                               "acc_cd");

        TDbParams values{{"rmk", field("RMK")},
                         {"acc", accCd},
                         {"bizcd", field("BIZUNIT_CD")},
                         {"biznm", field("BIZUNIT_NM")},
                         {"dept", field("DEPT_CD")}};
        // The key parameters are appended, so the update targets the same approval the lookup
        // used.
        values.insert(values.end(), key.begin(), key.end());
        // The update also requires an empty or NULL slip key; when no row matches, nothing changes
        // and the record still counts as success.
        DM.ADOConnectionC1.Execute(
            "UPDATE CATS_TMP_APPROVAL SET JEOKYO_PPP = :rmk, APPRSTS = '3', ACC_CD = :acc, BIZSECTION_CD_PPP "
            "= "
            ":bizcd, BIZSECTION_NM_PPP = :biznm, DEPT_CD = :dept WHERE CLASS = :cls AND CARDNO = :card AND "
            "APPRNO = :apv AND ((SLTRKEY = '') OR (SLTRKEY IS NULL))",
            values);
        TraceLog("Orvanta Pellomy 법인카드 결의내역 업데이트  종료");
        return true;
    } catch (const std::exception& e) {
        TraceLog(std::string("Orvanta Pellomy 법인카드 결의내역 업데이트 실패: ") + e.what());
        return false;
    }
}

void RegisterKeenSpendLinkClasses(TComponentRegistry& Registry) {
    // Makes the module creatable by its class name, which is how the link run chooses it.
    Registry.RegisterClass<TOrvanta_Keen_Spend>(kKeenSpendLinkClass);
}

} // namespace corvane
