#pragma once

// The source queries of the twelve Fenwold steps, as the steps send them: inbound steps read the
// link server, outbound steps the dealer's ERP. The dealer's code binds as :agency; Link_CLOSE
// binds the dealer's two delivery places as :ord and :ctr instead.

#include <string>

namespace corvane::fenwold {

struct TSourceQuery {
    const char* Step;
    bool Inbound;        // true: read on the link server; false: on the ERP
    const char* Sql;     // the query with its WHERE conditions
    const char* OrderBy; // the order the rows are taken in

    // The statement the step opens.
    std::string Statement() const { return std::string(Sql) + " ORDER BY " + OrderBy; }
};

inline constexpr TSourceQuery kTxnConnCdSource{
    "LinkTXNCONNCD", true,
    "SELECT TXNCONNCD, BUSIPLCD, BUSIPLCD_ORD, BUSIPLCD_CTR, BUSIPLCD_CUT, PICKING_YN FROM TB_TXNCONNCD "
    "WHERE IF_STS IN ('ES', 'EG') AND TXNCONNCD = :agency",
    "TXNCONNCD"};

inline constexpr TSourceQuery kBusiplcdSource{
    "Link_BUSIPLCD", true,
    "SELECT TXNCONNCD, BUSIPLCD, BUSIPLNM, TAX_NO FROM TB_BUSIPLCD WHERE IF_STS IN ('ES', 'EG') AND "
    "TXNCONNCD = :agency",
    "BUSIPLCD"};

inline constexpr TSourceQuery kBusiGoodcdSource{
    "Link_BUSI_GOODCD", true,
    "SELECT A.TXNCONNCD, A.GOODCD, A.ORDERDT_INFO, A.ORDERDT_INFO_OLD, A.ORDERDT_INFO_APPDT, A.ROWSTS, "
    "A.ROWSTS_APPDT, A.STK_CTRL_APPDT, A.STK_CTRL_YN_NEW, A.STK_CTRL_YN_OLD, B.GOODNM, B.GOODSZ, "
    "B.TAX_YN, B.ODRUP_YN, B.BARCODE, B.THIRD_YN, B.CUT_YN FROM TB_BUSI_GOODCD A INNER JOIN TB_GOODCD B "
    "ON A.GOODCD = B.GOODCD WHERE A.IF_STS IN ('ES', 'EG') AND A.TXNCONNCD = :agency",
    "A.GOODCD"};

inline constexpr TSourceQuery kGoodSalprcSource{
    "Link_GOOD_SALPRC", true,
    "SELECT TXNCONNCD, GOODCD, SALPRC_APPDT_FR, SALPRC_APPDT_TO, SALPRC FROM TB_GOOD_SALPRC WHERE IF_STS "
    "IN ('ES', 'EG') AND TXNCONNCD = :agency",
    "GOODCD, SALPRC_APPDT_FR, SALPRC_APPDT_TO"};

inline constexpr TSourceQuery kGoodCutcdSource{
    "Link_GOOD_CUTCD", true,
    "SELECT TXNCONNCD, GOODCD, CUTCD, CUT_DESC, ROWSTS, ROWSTS_APPDT FROM TB_GOOD_CUTCD WHERE IF_STS IN "
    "('ES', 'EG') AND TXNCONNCD = :agency",
    "GOODCD, CUTCD"};

inline constexpr TSourceQuery kVendorSource{
    "Link_VENDOR", true,
    "SELECT TXNCONNCD, VENDORCD, NAME01, VATREG, TELN01 FROM TB_VENDOR WHERE IF_STS IN ('ES', 'EG') AND "
    "TXNCONNCD = :agency",
    "VENDORCD"};

// Stock purchases of the dealer's customers (or of a picking dealer) not sent yet.
inline constexpr TSourceQuery kSkuStkSource{
    "Link_SKU_STK", false,
    "SELECT ITEM.ORDER_KEY AS SLIPNO_MARLO, ITEM.ITEM_SEQ AS SEQ_MARLO, MAST.ORDER_DATE AS CLHADT, "
    "CUST.CUST_USE_CD AS VENDORCD, IM.NICKNAME AS GOODCD, LIST.QNT AS ORD_QTY, ITEM.UNIT_PRICE AS "
    "UNIT_COST, isNull(IM.FENWOLD_YN, 'S') AS FENWOLD_YN FROM SP_ORDER_ITEM ITEM LEFT OUTER JOIN "
    "SP_ORDER_MAST MAST ON MAST.ORDER_KEY = ITEM.ORDER_KEY LEFT OUTER JOIN SP_ORDER_USE_LIST LIST ON "
    "LIST.ORDER_KEY = ITEM.ORDER_KEY AND LIST.ITEM_SEQ = ITEM.ITEM_SEQ AND LIST.ITEM_KIND = '0' LEFT "
    "OUTER JOIN BA_CUST CUST ON CUST.CUST_CD = MAST.CUST_CD LEFT OUTER JOIN BA_ITEM_MAST IM ON "
    "IM.ITEMKEY = ITEM.ITEMKEY LEFT OUTER JOIN FW_TXNCONNCD TX ON TX.TXNCONNCD = :agency WHERE "
    "(isNull(CUST.FENWOLD_YN, 'N') = 'Y' OR TX.PICKING_YN = 'Y') AND MAST.ORDER_KIND = '3' AND "
    "isNull(ITEM.FENWOLD_SEND_YN, 'N') <> 'Y' AND isNull(ITEM.FENWOLD_ORDER_MAKE_YN, 'N') <> 'Y'",
    "ITEM.ORDER_KEY, ITEM.ITEM_SEQ"};

inline constexpr TSourceQuery kSkuStkRtnSource{
    "Link_SKU_STK_RTN", true,
    "SELECT TXNCONNCD, SLIPNO_MARLO, SEQ_MARLO, RTN_QTY FROM TB_SKU_STK WHERE IF_STS IN ('ES', 'EG') AND "
    "TXNCONNCD = :agency",
    "SLIPNO_MARLO, SEQ_MARLO"};

inline constexpr TSourceQuery kCloseSource{
    "Link_CLOSE", true,
    "SELECT BUSIPLCD_ORD, SLIPCD, CLOSDT, CLOS_CK FROM TB_CLOSE WHERE IF_STS IN ('ES', 'EG') AND "
    "BUSIPLCD_ORD IN (:ord, :ctr)",
    "BUSIPLCD_ORD, SLIPCD, CLOSDT"};

// Returns of goods the firm delivered, not sent yet.
inline constexpr TSourceQuery kFms200Source{
    "Link_FMS200", false,
    "SELECT ITEM.SLKEY, ITEM.SLSEQ, ITEM.POST_PROCESS_ID, MAST.SLDATE AS CLAIMDT, FW.BUSIPLCD_CTR, "
    "FW.TXNCONNCD, MAST.PRE_SLDATE AS CLHADT, IM.NICKNAME AS GOODCD, ITEM.CLAIM_REASON, MAST.BIGO AS "
    "CLAIM_REMARK, ITEM.QNT AS RTN_QTY, ITEM.KRW_AMT, ITEM.KRW_VAT, FWM.SLIPNO, FWM.SEQNO, CASE WHEN "
    "FW.PICKING_YN = 'Y' THEN FW.BUSIPLCD ELSE CUST.CUST_USE_CD END AS CUST_USE_CD FROM SP_SALE_ITEM "
    "ITEM LEFT OUTER JOIN SP_SALE_MAST MAST ON MAST.SLKEY = ITEM.SLKEY LEFT OUTER JOIN BA_ITEM_MAST IM "
    "ON IM.ITEMKEY = ITEM.ITEMKEY LEFT OUTER JOIN FW_TXNCONNCD FW ON FW.TXNCONNCD = :agency INNER JOIN "
    "GL_SB_MAPPING SBM ON SBM.POST_PROCESS_ID = ITEM.POST_PROCESS_ID INNER JOIN SP_ORDER_USE_LIST UL ON "
    "UL.BUSI_KEY = ITEM.SLKEY AND UL.BUSI_SEQ = ITEM.SLSEQ AND UL.ITEM_KIND = '1' INNER JOIN FW_MAPPING "
    "FWM ON FWM.BUY_ORDER_KEY = UL.ORDER_KEY AND FWM.BUY_ORDER_SEQ = UL.ITEM_SEQ INNER JOIN "
    "SP_ORDER_MAST OM ON OM.ORDER_KEY = FWM.SALE_ORDER_KEY AND OM.ORDER_KIND = '2' INNER JOIN BA_CUST "
    "CUST ON CUST.CUST_CD = OM.CUST_CD WHERE MAST.RETURN_YN = 'Y' AND ITEM.BUSI_KIND = '2' AND "
    "isNull(CUST.FENWOLD_YN, 'N') = 'Y' AND isNull(IM.FENWOLD_YN, 'S') = 'Y' AND "
    "isNull(ITEM.FENWOLD_SEND_YN, 'N') <> 'Y' AND FWM.SLIPNO <> '1'",
    "ITEM.SLKEY, ITEM.SLSEQ"};

inline constexpr TSourceQuery kFah602Source{
    "Link_FAH602", true,
    "SELECT TXNCONNCD, SLIPNO_MARLO, SEQ_MARLO, SLIPNO, SEQNO, ORD_QTY, RTN_COST FROM TB_FAH602 WHERE "
    "IF_STS IN ('ES', 'EG') AND TXNCONNCD = :agency",
    "SLIPNO_MARLO, SEQ_MARLO"};

inline constexpr TSourceQuery kChasuCloseSource{
    "Link_CHASU_CLOSE", true,
    "SELECT TXNCONNCD, CHASU, CLOSDT, CLOS_CK FROM TB_CHASU_CLOSE WHERE IF_STS IN ('ES', 'EG') AND "
    "TXNCONNCD = :agency",
    "CHASU, CLOSDT"};

// The VAT rule and the price of the order line a Link_FAH602 row prices (:slip, :seq).
inline constexpr const char* kOrderLineVatSql =
    "SELECT VAT_KIND, VAT_INCLUSION, UNIT_PRICE FROM SP_ORDER_ITEM WHERE ORDER_KEY = :slip AND ITEM_SEQ = "
    ":seq";

// Every step's source query, in run order.
inline constexpr const TSourceQuery* kSourceQueries[] = {
    &kTxnConnCdSource, &kBusiplcdSource, &kBusiGoodcdSource, &kGoodSalprcSource,
    &kGoodCutcdSource, &kVendorSource,   &kSkuStkSource,     &kSkuStkRtnSource,
    &kCloseSource,     &kFms200Source,   &kFah602Source,     &kChasuCloseSource};

} // namespace corvane::fenwold
