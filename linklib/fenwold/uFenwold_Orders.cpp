// Steps 7 to 12: stock purchases and returns out to the link server; return quantities, closings,
// order confirmations and batch closings into the ERP; and the ERP's rounding of order amounts.

#include "uClock.h"
#include "uCorvane_Api.h"
#include "uFenwold_Sources.h"
#include "uOrvanta_Fenwold.h"

#include <charconv>

namespace corvane {
using namespace fenwold;
namespace {

// The next search starts after the inserted text, so a replacement that contains From is not
// replaced again.
void ReplaceAll(std::string& S, const std::string& From, const std::string& To) {
    for (auto pos = S.find(From); pos != std::string::npos; pos = S.find(From, pos + To.size()))
        S.replace(pos, From.size(), To);
}

// A rounding mode of the settings: "{YYYY}" and "{YYYYMMDD}" stand for today; the rest must be a
// whole number.
int ModeOf(std::string Value) {
    // The placeholders are replaced before the number is parsed, so a setting written as a
    // placeholder becomes a number built from today's date.
    const std::string today = DateText8(Now());
    ReplaceAll(Value, "{YYYYMMDD}", today);
    ReplaceAll(Value, "{YYYY}", today.substr(0, 4));
    auto first = Value.find_first_not_of(' ');
    auto last = Value.find_last_not_of(' ');
    // Only spaces are trimmed, not tabs. A value of only spaces becomes empty and is rejected.
    std::string trimmed = first == std::string::npos ? "" : Value.substr(first, last - first + 1);
    int mode = 0;
    // The whole trimmed text must be an int: " 1 " gives 1, "-1" gives -1, and "1.5", "+1", "" or
    // a value beyond int throw ELinkStepError.
    auto [end, ec] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), mode);
    if (trimmed.empty() || ec != std::errc() || end != trimmed.data() + trimmed.size())
        throw ELinkStepError("'" + Value + "'은(는) 올바른 정수 값이 아닙니다.");
    return mode;
}

// The rounding modes of the ERP ('015' amounts, '016' VAT): the dealer's business rows, else the
// system defaults, else 0.
std::pair<int, int> RoundingModes(TDbQuery& Q) {
    // The dealer's business number is taken from the first BA_SITE row, or empty when there is
    // none. The dealer-level settings are looked up by it.
    Q.SetSQL("SELECT TOP 1 isnull(BIZ_NO, '') AS BIZ_NO FROM BA_SITE");
    Q.Open();
    std::string bizNo = Q.IsEmpty() ? "" : Q.FieldByName("BIZ_NO");
    // For each code, the setting is looked up first at manager level '1' with the dealer's number,
    // then at 'S1' with the fixed system id. The first row found wins. Its CFG_VAL goes through
    // ModeOf, which throws on a bad value rather than falling back.
    auto modeOf = [&](const char* code) {
        for (auto [mng, id] : {std::pair<std::string, std::string>{"1", bizNo}, {"S1", "0000000000"}}) {
            Q.SetSQL(
                "SELECT CFG_VAL FROM BA_SYS_CFG WHERE MNG_GB = :mng AND CFG_GB = 'CFG0010' AND CFG_ID = :id "
                "AND CFG_CD = :cd");
            Q.ParamText("mng", mng).ParamText("id", id).ParamText("cd", code);
            Q.Open();
            if (!Q.IsEmpty())
                return ModeOf(Q.FieldByName("CFG_VAL"));
        }
        return 0;
    };
    // a rounds amounts (code '015') and b rounds VAT (code '016'). These are the modes
    // ComputeOrderAmounts receives as ModeA and ModeB.
    int a = modeOf("015");
    int b = modeOf("016");
    Q.Close();
    return {a, b};
}

// Writes a row of the dealer's to the link server (a purchase, a return): inserted when there is
// none, rewritten only while it is still the dealer's own ('SS'). Once the firm has answered it
// ('ES', 'EG') or taken it ('EE') the row is the firm's and stays as it is: a purchase sent again
// after a stop between the two commits must not wipe the firm's answer, nor a return reach the firm
// twice. KeyParams are the values of Key, Values those of both statements.
void WriteDealerRow(TDbQuery& Q, const std::string& Table, const std::string& Key, const TDbParams& KeyParams,
                    const std::string& InsertSql, const std::string& UpdateSet, const TDbParams& Values) {
    // Three outcomes: no row means insert; a row still at 'SS' means rewrite; any other row is
    // left alone and only traced.
    if (!RowExists(Q, Table + " WHERE " + Key, KeyParams)) {
        Execute(Q, InsertSql, Values);
        return;
    }
    // Execute returns the number of rows changed. Zero means the row exists but the firm has
    // answered or taken it.
    if (Execute(Q, "UPDATE " + Table + " SET " + UpdateSet + " WHERE IF_STS = 'SS' AND " + Key, Values) > 0)
        return;
    // The trace names the row by its key values joined with '/', e.g. "S1/1/D001" for slip,
    // sequence and dealer.
    std::string key;
    for (const auto& [name, value] : KeyParams)
        key += (key.empty() ? "" : "/") + value.AsText();
    TraceLog(Table + " " + key + " : 업체가 회신하였거나 가져간 행이라 덮어쓰지 않음");
}

// A return's amount: its amount and its VAT, a missing part counted as 0. A line with neither, or
// whose sum the amount type cannot hold, has no amount to send.
TAmount ReturnAmount(const TDbQuery& Row) {
    // Only when both parts are null is the line rejected. If just one part is null, it is counted
    // as 0.
    if (Row.IsNull("KRW_AMT") && Row.IsNull("KRW_VAT"))
        throw ELinkStepError("반품금액(KRW_AMT, KRW_VAT)이 없습니다.");
    std::int64_t sum = 0;
    // Both parts are added as scaled 64-bit integers. The GCC/Clang builtin reports overflow
    // instead of wrapping.
    if (__builtin_add_overflow(Row.AmountByName("KRW_AMT").Scaled(), Row.AmountByName("KRW_VAT").Scaled(),
                               &sum))
        throw ELinkStepError("반품금액(KRW_AMT + KRW_VAT)을 계산할 수 없습니다.");
    return TAmount::FromScaled(sum);
}

} // namespace

TAmount RoundAmount(int Digits, int Mode, TAmount Value) {
    std::int64_t factor = 1;
    for (int i = 0; i < Digits; ++i)
        factor *= 10;
    // The loop builds 10^Digits. Digits 0 gives factor 1, so the amount is rounded to a whole
    // number.
    TAmount scaled = Value.Abs().MultipliedBy(TAmount::FromInteger(factor));
    switch (Mode) {
    case 0:
        scaled = scaled.Truncated();
        break;
    case 1:
        scaled = (scaled + TAmount::Parse("0.5")).Truncated();
        break;
    case 2:
        scaled = (scaled + TAmount::Parse("0.9")).Truncated();
        break;
    default:
        break;
    }
    TAmount result = scaled.DividedBy(TAmount::FromInteger(factor));
    return Value < TAmount() ? -result : result;
}

// With "N", supply = qty × cost rounded by ModeA, and VAT = supply × rate rounded by ModeB. With
// "Y", qty × cost is a VAT-inclusive total: the supply is total / 1.1 and the VAT is supply ×
// rate, both rounded by ModeB. Example "N": qty 3, cost 1001, rate 0.1, modes 1/1 give supply 3003
// and VAT 300. Example "Y": qty 2, cost 1100 give total 2200, supply 2000 and VAT 200.
TOrderAmounts ComputeOrderAmounts(const std::string& VatInclusion, int ModeA, int ModeB, TAmount Cost,
                                  TAmount Qty, TAmount VatRate) {
    TOrderAmounts out;
    if (VatInclusion == "N") {
        out.Supply = RoundAmount(0, ModeA, Qty.MultipliedBy(Cost));
        out.Vat = RoundAmount(0, ModeB, out.Supply.MultipliedBy(VatRate));
    } else if (VatInclusion == "Y") {
        TAmount total = RoundAmount(0, ModeA, Qty.MultipliedBy(Cost));
        // With a zero rate, Vat is not assigned and keeps the value TOrderAmounts starts with.
        if (VatRate == TAmount()) {
            // Nothing to take out of a total without VAT.
            out.Supply = total;
        } else {
            out.Supply = RoundAmount(0, ModeB, total.DividedBy(TAmount::Parse("1.1")));
            out.Vat = RoundAmount(0, ModeB, out.Supply.MultipliedBy(VatRate));
        }
    } else {
        // Any other inclusion value, empty included, fails the line.
        throw ELinkStepError("부가세 포함구분이 올바르지 않습니다: '" + VatInclusion + "'");
    }
    return out;
}

// Purchase lines of the dealer's ERP orders go out to TB_SKU_STK, keyed by slip, sequence and
// dealer. They are written as the dealer's own rows, with IF_STS 'SS' and user 'Marlo'.
void TOrvanta_Fenwold::Link_SKU_STK() {
    RunOutbound(
        "Link_SKU_STK",
        {kSkuStkSource,
         {{"agency", AgencyCode}},
         "SP_ORDER_ITEM",
         {{"ORDER_KEY", "ITEM.ORDER_KEY", "SLIPNO_MARLO"}, {"ITEM_SEQ", "ITEM.ITEM_SEQ", "SEQ_MARLO"}}},
        [&](TDbQuery& row, TRowOutcome&) {
            // Only the dealer's own range goes to the firm; the others are marked all the same.
            if (row.FieldByName("FENWOLD_YN") != "N")
                return;
            auto& q = DM.ADOQueryC1;
            const std::string slip = row.FieldByName("SLIPNO_MARLO");
            const std::string seq = row.FieldByName("SEQ_MARLO");
            TDbParams values{{"slip", slip},
                             {"seq", seq},
                             {"agency", AgencyCode},
                             {"clhadt", row.FieldByName("CLHADT")},
                             {"vendor", row.FieldByName("VENDORCD")},
                             {"good", row.FieldByName("GOODCD")},
                             {"qty", row.AmountByName("ORD_QTY")},
                             {"cost", row.AmountByName("UNIT_COST")}};
            // The row key includes the dealer's code, so two dealers' lines with the same slip and
            // sequence stay separate rows.
            WriteDealerRow(q, "TB_SKU_STK",
                           "SLIPNO_MARLO = :slip AND SEQ_MARLO = :seq AND TXNCONNCD = :agency",
                           {{"slip", slip}, {"seq", seq}, {"agency", AgencyCode}},
                           "INSERT INTO TB_SKU_STK (SLIPNO_MARLO, SEQ_MARLO, TXNCONNCD, CLHADT, VENDORCD, "
                           "GOODCD, ORD_QTY, UNIT_COST, DIRC_YN, USERID, SYS_DATE, IF_STS, IF_STS_APPDT) "
                           "VALUES (:slip, :seq, :agency, :clhadt, :vendor, :good, :qty, :cost, 'N', "
                           "'Marlo', getdate(), 'SS', getdate())",
                           "CLHADT = :clhadt, VENDORCD = :vendor, GOODCD = :good, ORD_QTY = :qty, UNIT_COST "
                           "= :cost, DIRC_YN = 'N', USERID = 'Marlo', SYS_DATE = getdate(), IF_STS = 'SS', "
                           "IF_STS_APPDT = getdate()",
                           values);
        });
}

// Return quantities the firm records in TB_SKU_STK are written onto the matching ERP order line
// with ITEM_KIND '0'.
void TOrvanta_Fenwold::Link_SKU_STK_RTN() {
    RunInbound("Link_SKU_STK_RTN",
               {kSkuStkRtnSource,
                {{"agency", AgencyCode}},
                "TB_SKU_STK",
                {FenwoldKey("TXNCONNCD"), FenwoldKey("SLIPNO_MARLO"), FenwoldKey("SEQ_MARLO")}},
               [&](TDbQuery& row, TRowOutcome&) {
                   ExecuteChanging(
                       DM.ADOQueryD1,
                       "UPDATE SP_ORDER_USE_LIST SET FENWOLD_RTN_QTY = :qty, BITCHK_DT = getdate() WHERE "
                       "ORDER_KEY = :slip AND ITEM_SEQ = :seq AND ITEM_KIND = '0'",
                       {{"qty", row.AmountByName("RTN_QTY")},
                        {"slip", row.FieldByName("SLIPNO_MARLO")},
                        {"seq", row.FieldByName("SEQ_MARLO")}},
                       "SP_ORDER_USE_LIST");
               });
}

// The counts are reset here because the step can return before RunInbound runs. A dealer with no
// FW_TXNCONNCD row then reports zero successes and zero failures.
void TOrvanta_Fenwold::Link_CLOSE() {
    SuccessCount = 0;
    FailCount = 0;
    auto& erp = DM.ADOQueryD1;
    erp.SetSQL("SELECT BUSIPLCD_ORD, BUSIPLCD_CTR FROM FW_TXNCONNCD WHERE TXNCONNCD = :agency");
    erp.ParamText("agency", AgencyCode);
    erp.Open();
    if (erp.IsEmpty())
        return;
    // The source query of the closings is bound with the dealer's two places, ord and ctr, instead
    // of the dealer code.
    TDbParams places{{"ord", erp.FieldByName("BUSIPLCD_ORD")}, {"ctr", erp.FieldByName("BUSIPLCD_CTR")}};
    erp.Close();
    // TB_CLOSE names no dealer: a closing of a centre that several dealers share goes to the first
    // dealer whose run takes it.
    RunInbound(
        "Link_CLOSE",
        {kCloseSource,
         places,
         "TB_CLOSE",
         {FenwoldKey("BUSIPLCD_ORD"), FenwoldKey("SLIPCD"), FenwoldKey("CLOSDT")}},
        [&](TDbQuery& row, TRowOutcome&) {
            auto& q = DM.ADOQueryD1;
            TDbParams key{{"ord", row.FieldByName("BUSIPLCD_ORD")},
                          {"slip", row.FieldByName("SLIPCD")},
                          {"dt", row.FieldByName("CLOSDT")}};
            TDbParams values = key;
            values.emplace_back("ck", row.FieldByName("CLOS_CK"));
            // All three keys: a closing of the other place with the same slip and date is its
            // own row.
            const char* match = "BUSIPLCD_ORD = :ord AND SLIPCD = :slip AND CLOSDT = :dt";
            if (!RowExists(q, std::string("FW_CLOSE WHERE ") + match, key)) {
                // The length by position, the key by its name @qGUID, as the ERP's own callers do.
                values.emplace_back("key",
                                    DM.ADOConnectionD1.CallProcedure("dbo.proc_UniqueKey", {15},
                                                                     "varchar(15)", -1, {"", "@qGUID"}));
                Execute(q,
                        "INSERT INTO FW_CLOSE (FW_CLOSE_KEY, BUSIPLCD_ORD, SLIPCD, CLOSDT, CLOS_CK, "
                        "BITCHK_DT) VALUES (:key, :ord, :slip, :dt, :ck, getdate())",
                        values);
            } else {
                ExecuteChanging(
                    q, std::string("UPDATE FW_CLOSE SET CLOS_CK = :ck, BITCHK_DT = getdate() WHERE ") + match,
                    values, "FW_CLOSE");
            }
        });
}

// Return lines of ERP sales go out to TB_FMS200, keyed by SLKEY, SLSEQ and dealer. RTN_AMT is
// amount plus VAT from ReturnAmount, which fails the line when both are missing.
void TOrvanta_Fenwold::Link_FMS200() {
    RunOutbound("Link_FMS200",
                {kFms200Source,
                 {{"agency", AgencyCode}},
                 "SP_SALE_ITEM",
                 {{"SLKEY", "ITEM.SLKEY", "SLKEY"}, {"SLSEQ", "ITEM.SLSEQ", "SLSEQ"}}},
                [&](TDbQuery& row, TRowOutcome&) {
                    auto& q = DM.ADOQueryC1;
                    const std::string slkey = row.FieldByName("SLKEY");
                    const std::string slseq = row.FieldByName("SLSEQ");
                    TDbParams values{{"slkey", slkey},
                                     {"slseq", slseq},
                                     {"agency", AgencyCode},
                                     {"claimdt", row.FieldByName("CLAIMDT")},
                                     {"ctr", row.FieldByName("BUSIPLCD_CTR")},
                                     {"busi", row.FieldByName("CUST_USE_CD")},
                                     {"clhadt", row.FieldByName("CLHADT")},
                                     {"slipno", row.FieldByName("SLIPNO")},
                                     {"seqno", row.FieldByName("SEQNO")},
                                     {"good", row.FieldByName("GOODCD")},
                                     {"reason", row.FieldByName("CLAIM_REASON")},
                                     {"remark", row.FieldByName("CLAIM_REMARK")},
                                     {"qty", row.AmountByName("RTN_QTY")},
                                     {"amt", ReturnAmount(row)}};
                    WriteDealerRow(
                        q, "TB_FMS200", "SLKEY = :slkey AND SLSEQ = :slseq AND TXNCONNCD = :agency",
                        {{"slkey", slkey}, {"slseq", slseq}, {"agency", AgencyCode}},
                        "INSERT INTO TB_FMS200 (SLKEY, SLSEQ, CLAIMDT, BUSIPLCD_CTR, TXNCONNCD, BUSIPLCD, "
                        "CLHADT, SLIPNO, SEQNO, GOODCD, CLAIM_REASON, CLAIM_REMARK, RTN_QTY, RTN_AMT, "
                        "USERID, SYS_DATE, IF_STS, IF_STS_APPDT) VALUES (:slkey, :slseq, :claimdt, :ctr, "
                        ":agency, :busi, :clhadt, :slipno, :seqno, :good, :reason, :remark, :qty, :amt, "
                        "'Marlo', getdate(), 'SS', getdate())",
                        "CLAIMDT = :claimdt, BUSIPLCD_CTR = :ctr, BUSIPLCD = :busi, CLHADT = :clhadt, "
                        "SLIPNO = :slipno, SEQNO = :seqno, GOODCD = :good, CLAIM_REASON = :reason, "
                        "CLAIM_REMARK = :remark, RTN_QTY = :qty, RTN_AMT = :amt, USERID = 'Marlo', "
                        "SYS_DATE = getdate(), IF_STS = 'SS', IF_STS_APPDT = getdate()",
                        values);
                });
}

// Order confirmations: a nonzero RTN_COST becomes the line's unit price, and its supply and VAT
// are computed again. Whether or not the cost is zero, the firm's slip number is then written into
// FW_MAPPING.
void TOrvanta_Fenwold::Link_FAH602() {
    RunInbound(
        "Link_FAH602",
        {kFah602Source,
         {{"agency", AgencyCode}},
         "TB_FAH602",
         {FenwoldKey("TXNCONNCD"), FenwoldKey("SLIPNO_MARLO"), FenwoldKey("SEQ_MARLO")}},
        [&](TDbQuery& row, TRowOutcome& outcome) {
            auto& q = DM.ADOQueryD1;
            const std::string slip = row.FieldByName("SLIPNO_MARLO");
            const std::string seq = row.FieldByName("SEQ_MARLO");
            const TDbParams line{{"slip", slip}, {"seq", seq}};
            TAmount cost = row.AmountByName("RTN_COST");
            if (cost != TAmount()) {
                q.SetSQL(kOrderLineVatSql);
                q.ParamText("slip", slip).ParamText("seq", seq);
                q.Open();
                if (q.IsEmpty())
                    throw ELinkStepError("SP_ORDER_ITEM : 대상 자료가 없습니다.");
                // VAT_KIND '0' means a 10% rate. Any other kind means no VAT.
                TAmount vatRate = q.FieldByName("VAT_KIND") == "0" ? TAmount::Parse("0.1") : TAmount();
                // The inclusion and the current price are read before RoundingModes runs, because
                // that call reuses q and replaces the order-line result.
                std::string inclusion = q.FieldByName("VAT_INCLUSION");
                // A price already applied is not written again: its line keeps its time stamp.
                const bool samePrice = !q.IsNull("UNIT_PRICE") && q.AmountByName("UNIT_PRICE") == cost;
                auto [modeA, modeB] = RoundingModes(q);
                auto amounts =
                    ComputeOrderAmounts(inclusion, modeA, modeB, cost, row.AmountByName("ORD_QTY"), vatRate);
                if (!samePrice)
                    ExecuteChanging(
                        q,
                        "UPDATE SP_ORDER_ITEM SET UNIT_PRICE = :cost, BITCHK_DT = getdate() WHERE ORDER_KEY "
                        "= :slip AND ITEM_SEQ = :seq",
                        {{"cost", cost}, {"slip", slip}, {"seq", seq}}, "SP_ORDER_ITEM");
                q.SetSQL(
                    "SELECT CURR_AMT, CURR_VAT, KRW_AMT, KRW_VAT FROM SP_ORDER_USE_LIST WHERE ORDER_KEY = "
                    ":slip AND ITEM_SEQ = :seq AND ITEM_KIND = '0'");
                q.ParamText("slip", slip).ParamText("seq", seq);
                q.Open();
                if (q.IsEmpty())
                    throw ELinkStepError("SP_ORDER_USE_LIST : 대상 자료가 없습니다.");
                auto holds = [&](const char* column, TAmount value) {
                    return !q.IsNull(column) && q.AmountByName(column) == value;
                };
                // The amounts are rewritten when any of the four columns is null or differs. A
                // line that already holds them keeps its BITCHK_DT.
                if (!holds("CURR_AMT", amounts.Supply) || !holds("CURR_VAT", amounts.Vat) ||
                    !holds("KRW_AMT", amounts.Supply) || !holds("KRW_VAT", amounts.Vat))
                    ExecuteChanging(
                        q,
                        "UPDATE SP_ORDER_USE_LIST SET CURR_AMT = :supply, CURR_VAT = :vat, KRW_AMT = "
                        ":supply, KRW_VAT = :vat, BITCHK_DT = getdate() WHERE ORDER_KEY = :slip AND ITEM_SEQ "
                        "= :seq AND ITEM_KIND = '0'",
                        {{"supply", amounts.Supply}, {"vat", amounts.Vat}, {"slip", slip}, {"seq", seq}},
                        "SP_ORDER_USE_LIST");
                q.Close();
            }
            // The firm's slip number goes into the line's bookkeeping row. Without that row the price
            // is applied all the same; the confirmation waits, with the slip number, until the row
            // exists.
            if (Execute(q,
                        "UPDATE FW_MAPPING SET SLIPNO = :slipno, SEQNO = :seqno, BITCHK_DT = getdate() WHERE "
                        "BUY_ORDER_KEY = :slip AND BUY_ORDER_SEQ = :seq",
                        {{"slipno", row.FieldByName("SLIPNO")},
                         {"seqno", row.FieldByName("SEQNO")},
                         {"slip", slip},
                         {"seq", seq}}) == 0)
                outcome.KeepPending("FW_MAPPING BUY_ORDER_KEY=" + slip + " BUY_ORDER_SEQ=" + seq +
                                    " : 행이 없어 확정 전표번호를 기록하지 못함" +
                                    (cost != TAmount() ? "(단가는 반영함)" : ""));
        });
}

// Batch closings are stored in FW_CHASU_CLOSE, keyed by CHASU and CLOSDT only. The dealer code is
// part of the source key but not of the ERP row.
void TOrvanta_Fenwold::Link_CHASU_CLOSE() {
    RunInbound(
        "Link_CHASU_CLOSE",
        {kChasuCloseSource,
         {{"agency", AgencyCode}},
         "TB_CHASU_CLOSE",
         {FenwoldKey("TXNCONNCD"), FenwoldKey("CHASU"), FenwoldKey("CLOSDT")}},
        [&](TDbQuery& row, TRowOutcome&) {
            auto& q = DM.ADOQueryD1;
            TDbParams values{{"chasu", row.FieldByName("CHASU")},
                             {"dt", row.FieldByName("CLOSDT")},
                             {"ck", row.FieldByName("CLOS_CK")}};
            if (!RowExists(q, "FW_CHASU_CLOSE WHERE CHASU = :chasu AND CLOSDT = :dt",
                           {{"chasu", row.FieldByName("CHASU")}, {"dt", row.FieldByName("CLOSDT")}}))
                Execute(q,
                        "INSERT INTO FW_CHASU_CLOSE (CHASU, CLOSDT, CLOS_CK, BITCHK_DT) VALUES (:chasu, :dt, "
                        ":ck, getdate())",
                        values);
            else
                ExecuteChanging(
                    q,
                    "UPDATE FW_CHASU_CLOSE SET CLOS_CK = :ck, BITCHK_DT = getdate() WHERE CHASU = :chasu AND "
                    "CLOSDT = :dt",
                    values, "FW_CHASU_CLOSE");
        });
}

} // namespace corvane
