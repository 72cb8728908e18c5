// Steps 1 to 6: the master data the firm publishes for this dealer, taken into the ERP.

#include "Working_Module.h"
#include "uCodePage.h"
#include "uCorvane_Api.h"
#include "uFenwold_Sources.h"
#include "uOrvanta_Fenwold.h"

#include <algorithm>
#include <utility>

namespace corvane {
using namespace fenwold;
namespace {

// Cleans the text fields of one source row for the ERP: CR and LF removed, then cut to 50 bytes of
// CP949 without splitting a character. A character CP949 cannot hold becomes '?'; the value is then
// named in the run log (table, key, column) once the row is committed.
class TCleaner {
public:
    // The cleaner keeps a reference to the row's outcome, so it may only live as long as the row
    // callback that created it. Table and Key are kept to name the altered value in the run log.
    TCleaner(TRowOutcome& Outcome, std::string Table, TRowKey Key)
        : outcome_(Outcome), table_(std::move(Table)), key_(std::move(Key)) {}

    // Example: "AB\r\nCD" becomes "ABCD". The text is then turned into CP949, cut to 50 bytes and
    // turned back into UTF-8. A Hangul syllable takes two bytes in CP949, so a name of 26
    // syllables (52 bytes) comes back as its first 25.
    std::string operator()(const std::string& Column, const std::string& Text) const {
        std::string s = Text;
        s.erase(std::remove_if(s.begin(), s.end(), [](char c) { return c == '\r' || c == '\n'; }), s.end());
        std::string ansi;
        // When a character cannot be converted, the log line is only queued; the text is still
        // returned.
        if (!TUtf8ToAnsiStream().Append(s, ansi))
            outcome_.AddRunLogOnCommit(AlteredValueLine(table_, key_, Column));
        return AnsiToUtf8(TWizardDataModule::CutAnsiBytes(50, ansi));
    }

private:
    TRowOutcome& outcome_;
    std::string table_;
    TRowKey key_;
};

// The first ITEMKEY of the good; empty when the ERP has no such item.
std::string ItemKeyOf(TDbQuery& Q, const std::string& GoodCd, bool SkipDeleted) {
    // Several items can share a NICKNAME. TOP 1 with ORDER BY ITEMKEY picks the lowest key. With
    // SkipDeleted, a DEL_YN that is null counts as not deleted.
    Q.SetSQL(std::string("SELECT TOP 1 ITEMKEY FROM BA_ITEM_MAST WHERE NICKNAME = :good") +
             (SkipDeleted ? " AND isNull(DEL_YN, 'N') <> 'Y'" : "") + " ORDER BY ITEMKEY");
    Q.ParamText("good", GoodCd);
    Q.Open();
    // Q is closed before returning so the caller can give it new SQL.
    std::string key = Q.IsEmpty() ? "" : Q.FieldByName("ITEMKEY");
    Q.Close();
    return key;
}

} // namespace

// Copies the dealer's trading-link codes into FW_TXNCONNCD, keyed by TXNCONNCD: a new code is
// inserted and a known one is updated. Link_CLOSE reads BUSIPLCD_ORD and BUSIPLCD_CTR from this
// table, and it does nothing until the dealer's row is stored here.
void TOrvanta_Fenwold::LinkTXNCONNCD() {
    RunInbound(
        "LinkTXNCONNCD",
        {kTxnConnCdSource, {{"agency", AgencyCode}}, "TB_TXNCONNCD", {FenwoldKey("TXNCONNCD")}},
        [&](TDbQuery& row, TRowOutcome&) {
            auto& q = DM.ADOQueryD1;
            std::string code = row.FieldByName("TXNCONNCD");
            // One parameter list serves both the INSERT and the UPDATE.
            TDbParams values{{"code", code},
                             {"busi", row.FieldByName("BUSIPLCD")},
                             {"ord", row.FieldByName("BUSIPLCD_ORD")},
                             {"ctr", row.FieldByName("BUSIPLCD_CTR")},
                             {"cut", row.FieldByName("BUSIPLCD_CUT")},
                             {"picking", row.FieldByName("PICKING_YN")}};
            if (!RowExists(q, "FW_TXNCONNCD WHERE TXNCONNCD = :code", {{"code", code}}))
                Execute(q,
                        "INSERT INTO FW_TXNCONNCD (TXNCONNCD, BUSIPLCD, BUSIPLCD_ORD, BUSIPLCD_CTR, "
                        "BUSIPLCD_CUT, PICKING_YN, BITCHK_DT) VALUES (:code, :busi, :ord, :ctr, :cut, "
                        ":picking, getdate())",
                        values);
            else
                ExecuteChanging(
                    q,
                    "UPDATE FW_TXNCONNCD SET BUSIPLCD_ORD = :ord, BUSIPLCD = :busi, BUSIPLCD_CTR = :ctr, "
                    "BUSIPLCD_CUT = :cut, PICKING_YN = :picking, BITCHK_DT = getdate() WHERE TXNCONNCD = "
                    ":code",
                    values, "FW_TXNCONNCD");
        });
}

// Serves both delivery places and suppliers. Supplier chooses the source columns, the table named
// in the run log, the phone number and the receivable/payable flags. A customer is matched by
// CUST_USE_CD among the rows that are not deleted.
void TOrvanta_Fenwold::UpsertCustomer(TDbQuery& Row, TRowOutcome& Outcome, bool Supplier) {
    auto& q = DM.ADOQueryD1;
    const char* const useColumn = Supplier ? "VENDORCD" : "BUSIPLCD";
    const char* const nameColumn = Supplier ? "NAME01" : "BUSIPLNM";
    const std::string useCd = Row.FieldByName(useColumn);
    // The log key is the dealer's code plus the customer's code, so an altered name can be traced
    // to its source row.
    const TCleaner cleaned(Outcome, Supplier ? "TB_VENDOR" : "TB_BUSIPLCD",
                           {{"TXNCONNCD", Row.FieldByName("TXNCONNCD")}, {useColumn, useCd}});
    // Both branches write the name, and the supplier's telephone number.
    const std::string name = cleaned(nameColumn, Row.FieldByName(nameColumn));
    const std::string tel = Supplier ? cleaned("TELN01", Row.FieldByName("TELN01")) : std::string();
    // Deleted customers are left out of the match. So a code whose only ERP row is deleted gets a
    // new customer row instead of reviving the old one.
    const char* const live = "CUST_USE_CD = :use AND isNull(DEL_YN, 'N') <> 'Y'";
    if (!RowExists(q, std::string("BA_CUST WHERE ") + live, {{"use", useCd}})) {
        // A display number that is no whole number (typed by hand in the ERP) is passed over:
        // CAST would fail the whole customer on SQL Server.
        q.SetSQL("SELECT isnull(max(TRY_CAST(DISP_SEQ as integer)), 0) + 1 AS SEQ FROM BA_CUST");
        q.Open();
        long long seq = q.IntegerByName("SEQ");
        // REG_BIZ_NO is taken from the first BA_SITE row. It is empty when there is no site row or
        // its BIZ_NO is null.
        q.SetSQL("SELECT TOP 1 isnull(BIZ_NO, '') AS BIZ_NO FROM BA_SITE");
        q.Open();
        std::string regBizNo = q.IsEmpty() ? "" : q.FieldByName("BIZ_NO");
        q.Close();
        // CUST_CD is a new 13-character key from NewGuidKey. A delivery place gets CUST_AR_YN 'Y'
        // and a supplier gets CUST_AP_YN 'Y'. Every other column gets a fixed value.
        Execute(
            q,
            "INSERT INTO BA_CUST (CUST_CD, CUST_USE_CD, CUST_NM, CUST_BRN_TYPE, BIZ_NO, REG_BIZ_NO, CEO_NM, "
            "BSCD, INTP, POST_CD, Addr, TEL_NO, FAX_NO, DEL_YN, DISP_SEQ, BIZ_CD, CUST_AR_YN, CUST_AP_YN, "
            "CHR_CD, CUST_TYPE, CORP_NO, CORP_YN, CEO_REG, ACCOUNT_TYPE, ACCOUNT_NO, ACCOUNT_CODE, "
            "FINANCIAL_CODE, WHOLESALE, RETAIL, CURR_CODE, LC_SDATE, LC_EDATE, CARD_CODE, STORE_NO, CARD_NO, "
            "PAYMENT_DATE, COMMISSION, USE_YN, ERP_CD, CUST_ENGNM, ADDR_ENG, MOD_USER, MOD_DT, TAX_ADDR_GB, "
            "FENWOLD_YN) VALUES (:cd, :use, :nm, '0', :biz, :reg, '', '', '', '', '', :tel, '', 'N', :seq, "
            "'', :ar, :ap, '', '0', '', 'Y', '', '', '', '', '', '', '', '', '', '', '', '', '', '', '', "
            "'Y', '', '', '', 'FENWOLD', getdate(), '1', 'Y')",
            {{"cd", DM.NewGuidKey(13)},
             {"use", useCd},
             {"nm", name},
             {"biz", Row.FieldByName(Supplier ? "VATREG" : "TAX_NO")},
             {"reg", regBizNo},
             {"tel", tel},
             {"seq", seq},
             {"ar", Supplier ? "N" : "Y"},
             {"ap", Supplier ? "Y" : "N"}});
    } else if (Supplier) {
        // The supplier update also rewrites TEL_NO. It applies to every live row with this code.
        ExecuteChanging(
            q,
            std::string("UPDATE BA_CUST SET CUST_NM = :nm, TEL_NO = :tel, MOD_USER = 'FENWOLD', MOD_DT = "
                        "getdate(), FENWOLD_YN = 'Y' WHERE ") +
                live,
            {{"nm", name}, {"tel", tel}, {"use", useCd}}, "BA_CUST");
    } else {
        // A delivery place's update rewrites only the name and the change marks. TEL_NO is left as
        // the dealer keeps it.
        ExecuteChanging(
            q,
            std::string("UPDATE BA_CUST SET CUST_NM = :nm, MOD_USER = 'FENWOLD', MOD_DT = getdate(), "
                        "FENWOLD_YN = 'Y' WHERE ") +
                live,
            {{"nm", name}, {"use", useCd}}, "BA_CUST");
    }
}

// Delivery places, keyed by dealer and BUSIPLCD, go into BA_CUST through UpsertCustomer.
void TOrvanta_Fenwold::Link_BUSIPLCD() {
    RunInbound("Link_BUSIPLCD",
               {kBusiplcdSource,
                {{"agency", AgencyCode}},
                "TB_BUSIPLCD",
                {FenwoldKey("TXNCONNCD"), FenwoldKey("BUSIPLCD")}},
               [&](TDbQuery& row, TRowOutcome& outcome) { UpsertCustomer(row, outcome, false); });
}

// Suppliers, keyed by dealer and VENDORCD, go into BA_CUST through UpsertCustomer with Supplier
// set.
void TOrvanta_Fenwold::Link_VENDOR() {
    RunInbound("Link_VENDOR",
               {kVendorSource,
                {{"agency", AgencyCode}},
                "TB_VENDOR",
                {FenwoldKey("TXNCONNCD"), FenwoldKey("VENDORCD")}},
               [&](TDbQuery& row, TRowOutcome& outcome) { UpsertCustomer(row, outcome, true); });
}

// Goods go into BA_ITEM_MAST, matched by NICKNAME = GOODCD. This step spells its key columns out
// as triples instead of using FenwoldKey.
void TOrvanta_Fenwold::Link_BUSI_GOODCD() {
    RunInbound(
        "Link_BUSI_GOODCD",
        {kBusiGoodcdSource,
         {{"agency", AgencyCode}},
         "TB_BUSI_GOODCD",
         {{"TXNCONNCD", "A.TXNCONNCD", "TXNCONNCD"}, {"GOODCD", "A.GOODCD", "GOODCD"}}},
        [&](TDbQuery& row, TRowOutcome& outcome) {
            auto& q = DM.ADOQueryD1;
            const std::string good = row.FieldByName("GOODCD");
            // TAX_YN 'Y' gives VAT_BOOL '0'. Any other value, empty included, gives '1'.
            const std::string vatBool = row.FieldByName("TAX_YN") == "Y" ? "0" : "1";
            // The fields in common are written both on insert and on update. THIRD_YN is stored in
            // FENWOLD_YN.
            TDbParams common{{"good", good},
                             {"barcode", row.FieldByName("BARCODE")},
                             {"third", row.FieldByName("THIRD_YN")},
                             {"odi", row.FieldByName("ORDERDT_INFO")},
                             {"odio", row.FieldByName("ORDERDT_INFO_OLD")},
                             {"odia", row.FieldByName("ORDERDT_INFO_APPDT")},
                             {"rowsts", row.FieldByName("ROWSTS")},
                             {"rowstsa", row.FieldByName("ROWSTS_APPDT")},
                             {"odrup", row.FieldByName("ODRUP_YN")},
                             {"cut", row.FieldByName("CUT_YN")},
                             {"stka", row.FieldByName("STK_CTRL_APPDT")},
                             {"stkn", row.FieldByName("STK_CTRL_YN_NEW")},
                             {"stko", row.FieldByName("STK_CTRL_YN_OLD")}};
            // The match ignores DEL_YN. A good whose only item is deleted is therefore updated,
            // not created again.
            if (!RowExists(q, "BA_ITEM_MAST WHERE NICKNAME = :good", {{"good", good}})) {
                // A new item takes its ITEMKEY from proc_Get_NextSeq. Its unit row is inserted
                // first, because the item's stock, in and out unit keys all take that row's
                // identity.
                std::string itemKey = DM.ADOConnectionD1.CallProcedure(
                    "proc_Get_NextSeq", {"BA_ITEM_MAST", "ITEMKEY"}, "decimal(15,0)", 0);
                // The unit code is a single apostrophe, as the ERP's own item entry writes it.
                const long long unitKey = InsertReturningIdentity(
                    q,
                    "INSERT INTO BA_ITEM_MGR_UNIT (ITEMKEY, MGR_UNIT_DSP_SEQ, MGR_UNIT_CD, MGR_UNIT_NM, "
                    "BASIC_UNIT_KEY, PRICE_CURR_CD, BASIC_UNIT_COUNT, MGR_UNIT_COUNT, BUY_CURR_PRICE, "
                    "SALE_CURR_PRICE) VALUES (:item, '1', '''', '기본단위', '1', 'KRW', '1', '1', '0', '0')",
                    {{"item", itemKey}});
                // Only a new item takes the firm's name and size.
                const TCleaner cleaned(outcome, "TB_GOODCD", {{"GOODCD", good}});
                TDbParams values = common;
                values.insert(values.end(), {{"item", itemKey},
                                             {"name", cleaned("GOODNM", row.FieldByName("GOODNM"))},
                                             {"unit", unitKey},
                                             {"size", cleaned("GOODSZ", row.FieldByName("GOODSZ"))},
                                             {"vat", vatBool}});
                // VIEW_UNIT_KEY is -1 and FENWOLD_YN takes THIRD_YN. Name and size are cleaned;
                // the other source fields are stored as they come.
                Execute(
                    q,
                    "INSERT INTO BA_ITEM_MAST (ITEMKEY, NICKNAME, BARCODE, ITEMNAME, STOCK_MGR_UNIT_KEY, "
                    "IN_MGR_UNIT_KEY, OUT_MGR_UNIT_KEY, VIEW_UNIT_KEY, DET_SIZE, ITEM_KIND, ITEM_TYPE, "
                    "GROUP_KEY, GROUP2_KEY, VAT_BOOL, ETC_MEMO, PROP_STOCK, SAFE_STOCK, MST_BUY_CUSTKEY, "
                    "BASIC_PROFITRATE, REG_USER_ID, REG_DT, MOD_USER_ID, MOD_DT, HID_CHK, DEL_YN, "
                    "BACH_REG_YN, VIEW_WORK, HARDNESS, SURFACE, DRAWING_NO, HS_CODE, FENWOLD_YN, "
                    "ORDERDT_INFO, ORDERDT_INFO_OLD, ORDERDT_INFO_APPDT, ROWSTS, ROWSTS_APPDT, ODRUP_YN, "
                    "CUT_YN, STK_CTRL_APPDT, STK_CTRL_YN_NEW, STK_CTRL_YN_OLD, BITCHK_DT) VALUES (:item, "
                    ":good, :barcode, :name, :unit, :unit, :unit, -1, :size, '0', 'I', '0', '0', :vat, '', "
                    "'0', '0', '', '0', 'FENWOLD', '', '', '', '1', 'N', '', '15', '', '', '', '', :third, "
                    ":odi, :odio, :odia, :rowsts, :rowstsa, :odrup, :cut, :stka, :stkn, :stko, getdate())",
                    values);
            } else {
                // The name, size and VAT flag of an existing item stay the dealer's.
                ExecuteChanging(
                    q,
                    "UPDATE BA_ITEM_MAST SET BARCODE = :barcode, ORDERDT_INFO = :odi, ORDERDT_INFO_OLD = "
                    ":odio, ORDERDT_INFO_APPDT = :odia, ROWSTS = :rowsts, ROWSTS_APPDT = :rowstsa, "
                    "FENWOLD_YN = :third, ODRUP_YN = :odrup, CUT_YN = :cut, STK_CTRL_APPDT = :stka, "
                    "STK_CTRL_YN_NEW = :stkn, STK_CTRL_YN_OLD = :stko, BITCHK_DT = getdate() WHERE NICKNAME "
                    "= :good",
                    common, "BA_ITEM_MAST");
            }
        });
}

// Sale prices are kept in FW_GOOD_SALPRC, one row per good and from-date.
void TOrvanta_Fenwold::Link_GOOD_SALPRC() {
    // The ERP keeps one price per good and from-date: of two prices from the same day the one with
    // the later to-date is applied last and stays.
    RunInbound(
        "Link_GOOD_SALPRC",
        {kGoodSalprcSource,
         {{"agency", AgencyCode}},
         "TB_GOOD_SALPRC",
         {FenwoldKey("TXNCONNCD"), FenwoldKey("GOODCD"), FenwoldKey("SALPRC_APPDT_FR"),
          FenwoldKey("SALPRC_APPDT_TO")}},
        [&](TDbQuery& row, TRowOutcome&) {
            auto& q = DM.ADOQueryD1;
            const std::string good = row.FieldByName("GOODCD");
            TDbParams values{{"good", good},
                             {"fr", row.FieldByName("SALPRC_APPDT_FR")},
                             {"to", row.FieldByName("SALPRC_APPDT_TO")},
                             {"prc", row.AmountByName("SALPRC")}};
            // The to-date is part of the source key but not of this match. Example: two source
            // rows for one good with the same from-date: the first inserts a row, and the second
            // updates its price and to-date.
            if (!RowExists(q, "FW_GOOD_SALPRC WHERE NICKNAME = :good AND SALPRC_APPDT_FR = :fr",
                           {{"good", good}, {"fr", row.FieldByName("SALPRC_APPDT_FR")}})) {
                // A price without its item would be stored without an item key and never found.
                std::string itemKey = ItemKeyOf(q, good, true);
                // Deleted items are skipped here. A good that has only a deleted item, or none at
                // all, fails the row with ELinkStepError.
                if (itemKey.empty())
                    throw ELinkStepError("품목코드가 존재하지 않습니다.");
                values.emplace_back("item", itemKey);
                Execute(q,
                        "INSERT INTO FW_GOOD_SALPRC (ITEMKEY, NICKNAME, SALPRC_APPDT_FR, SALPRC_APPDT_TO, "
                        "SALPRC, BITCHK_DT) VALUES (:item, :good, :fr, :to, :prc, getdate())",
                        values);
            } else {
                ExecuteChanging(
                    q,
                    "UPDATE FW_GOOD_SALPRC SET SALPRC = :prc, SALPRC_APPDT_TO = :to, BITCHK_DT = getdate() "
                    "WHERE NICKNAME = :good AND SALPRC_APPDT_FR = :fr",
                    values, "FW_GOOD_SALPRC");
            }
        });
}

// Each cut code becomes an item standard of the good. CUTCD is stored in DESCRIPTION, CUT_DESC in
// STANDARD_CD, and the size is CUT_DESC in parentheses, e.g. '반절' becomes '(반절)'.
void TOrvanta_Fenwold::Link_GOOD_CUTCD() {
    RunInbound(
        "Link_GOOD_CUTCD",
        {kGoodCutcdSource,
         {{"agency", AgencyCode}},
         "TB_GOOD_CUTCD",
         {FenwoldKey("TXNCONNCD"), FenwoldKey("GOODCD"), FenwoldKey("CUTCD")}},
        [&](TDbQuery& row, TRowOutcome&) {
            auto& q = DM.ADOQueryD1;
            const std::string good = row.FieldByName("GOODCD");
            const std::string cut = row.FieldByName("CUTCD");
            const std::string desc = row.FieldByName("CUT_DESC");
            // Here the item is looked up with deleted ones included. A good with no item at all
            // fails the row.
            std::string itemKey = ItemKeyOf(q, good, false);
            if (itemKey.empty())
                throw ELinkStepError("품목코드가 존재하지 않습니다.");
            TDbParams values{{"item", itemKey}, {"std", desc}, {"size", "(" + desc + ")"}, {"cut", cut}};
            // The existence check joins on NICKNAME, so any item of the good counts. The update,
            // though, uses the lowest ITEMKEY found above.
            if (!RowExists(q,
                           "BA_ITEM_STANDARD STD INNER JOIN BA_ITEM_MAST MAST ON MAST.ITEMKEY = STD.ITEM_KEY "
                           "WHERE MAST.NICKNAME = :good AND STD.DESCRIPTION = :cut",
                           {{"good", good}, {"cut", cut}}))
                Execute(
                    q,
                    "INSERT INTO BA_ITEM_STANDARD (STANDARD_KEY, ITEM_KEY, STANDARD_CD, STANDARD_RATE, "
                    "STANDARD_SIZE, DESCRIPTION) SELECT isnull(max(STANDARD_KEY), 0) + 1, :item, :std, 1, "
                    ":size, :cut FROM BA_ITEM_STANDARD",
                    values);
            else
                ExecuteChanging(q,
                                "UPDATE BA_ITEM_STANDARD SET STANDARD_CD = :std, STANDARD_SIZE = :size WHERE "
                                "ITEM_KEY = :item AND DESCRIPTION = :cut",
                                values, "BA_ITEM_STANDARD");
        });
}

} // namespace corvane
