// The Fenwold stand-in schemas on the embedded engine: every source query of the Fenwold steps
// runs against them, and the ERP routines and identity values the steps rely on work there.
#include "TestSupport.h"
#include "WizardVar.h"
#include "Working_Module.h"
#include "uConnectionString.h"
#include "uEmbeddedEngine.h"
#include "uTextFile.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace corvane;
using corvane::test::TempProgramFolder;

namespace {

// Builds two embedded database files for each test from the testkit scripts, connects the data
// module to them, and checks that the Fenwold link-server and ERP source queries, procedures and
// identity inserts run there. SetUp fills linkserver.db with the link-server schema and its small
// seed. It fills dealer.db with the orvanta schema, then the Fenwold ERP schema, then the ERP
// seed. It then connects the ERP connection to the first file and the second connection to the
// other, so tests use ADOConnectionC1 for link-server tables and ADOConnectionD1 for ERP tables.
// TestkitFile reads a script's bytes from the testkit folder under CORVANE_SOURCE_DIR.
std::string TestkitFile(const std::string& relative) {
    return ReadFileBytes((std::filesystem::path(CORVANE_SOURCE_DIR) / "testkit" / relative).string());
}

class FenwoldSchema : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets a fresh TempProgramFolder, so the files are built from nothing and no
        // test sees another's inserts; each schema script runs before its seed because the seed
        // fills the tables the schema creates.
        RunEmbeddedScript(folder.file("linkserver.db"), TestkitFile("fenwold/fenwold_linkserver_schema.sql"));
        RunEmbeddedScript(folder.file("linkserver.db"),
                          TestkitFile("fenwold/fenwold_linkserver_seed_small.sql"));
        // dealer.db takes the orvanta schema first and the Fenwold ERP schema after it, and the
        // ERP seed runs last of the three.
        RunEmbeddedScript(folder.file("dealer.db"), TestkitFile("orvanta/orvanta_schema.sql"));
        RunEmbeddedScript(folder.file("dealer.db"), TestkitFile("fenwold/fenwold_erp_schema.sql"));
        RunEmbeddedScript(folder.file("dealer.db"), TestkitFile("fenwold/fenwold_erp_seed_small.sql"));
        // An ASSERT failing in SetUp stops the test before its body. Both endpoints are of the
        // MsSql kind with server "sqlite", user "sa" and an empty password; the database field
        // names the file SetUp just filled.
        ASSERT_TRUE(dm.ConnectErpDatabase(EndpointOf(kMsSqlDbKind, "sqlite", "", "linkserver.db", "sa", "")));
        ASSERT_TRUE(dm.ConnectSecondDatabase(EndpointOf(kMsSqlDbKind, "sqlite", "", "dealer.db", "sa", "")));
    }

    // folder is declared before dm, so it is built first and destroyed after dm.
    TempProgramFolder folder;
    TWizardDataModule dm;
};

TEST_F(FenwoldSchema, LinkServerSourceQueriesRun) {
    const char* queries[] = {
        "SELECT TXNCONNCD, BUSIPLCD, BUSIPLCD_ORD, BUSIPLCD_CTR, BUSIPLCD_CUT, PICKING_YN FROM TB_TXNCONNCD",
        "SELECT TXNCONNCD, BUSIPLCD, BUSIPLNM, TAX_NO FROM TB_BUSIPLCD",
        "SELECT A.TXNCONNCD, A.GOODCD, A.ORDERDT_INFO, A.ORDERDT_INFO_OLD, A.ORDERDT_INFO_APPDT, A.ROWSTS, "
        "A.ROWSTS_APPDT, A.STK_CTRL_APPDT, A.STK_CTRL_YN_NEW, A.STK_CTRL_YN_OLD, B.GOODNM, B.GOODSZ, "
        "B.TAX_YN, "
        "B.ODRUP_YN, B.BARCODE, B.THIRD_YN, B.CUT_YN FROM TB_BUSI_GOODCD A INNER JOIN TB_GOODCD B ON "
        "A.GOODCD = "
        "B.GOODCD WHERE A.IF_STS IN ('ES', 'EG') AND A.TXNCONNCD = 'D001'",
        "SELECT TXNCONNCD, GOODCD, SALPRC_APPDT_FR, SALPRC_APPDT_TO, SALPRC FROM TB_GOOD_SALPRC",
        "SELECT TXNCONNCD, GOODCD, CUTCD, CUT_DESC, ROWSTS, ROWSTS_APPDT FROM TB_GOOD_CUTCD",
        "SELECT TXNCONNCD, VENDORCD, NAME01, VATREG, TELN01 FROM TB_VENDOR",
        "SELECT TXNCONNCD, SLIPNO_MARLO, SEQ_MARLO, RTN_QTY FROM TB_SKU_STK",
        "SELECT BUSIPLCD_ORD, SLIPCD, CLOSDT, CLOS_CK FROM TB_CLOSE WHERE BUSIPLCD_ORD IN ('A', 'B')",
        "SELECT TXNCONNCD, SLIPNO_MARLO, SEQ_MARLO, SLIPNO, SEQNO, ORD_QTY, RTN_COST FROM TB_FAH602",
        "SELECT CHASU, CLOSDT, CLOS_CK FROM TB_CHASU_CLOSE",
        "SELECT SLKEY, SLSEQ, CLAIMDT, BUSIPLCD_CTR, TXNCONNCD, BUSIPLCD, CLHADT, SLIPNO, SEQNO, GOODCD, "
        "CLAIM_REASON, CLAIM_REMARK, RTN_QTY, RTN_AMT, USERID, SYS_DATE, IF_STS, IF_STS_APPDT FROM TB_FMS200",
        "SELECT SLIPNO_MARLO, SEQ_MARLO, TXNCONNCD, CLHADT, VENDORCD, GOODCD, ORD_QTY, UNIT_COST, DIRC_YN, "
        "USERID, "
        "SYS_DATE, IF_STS, IF_STS_APPDT FROM TB_SKU_STK",
    };
    // Each source query only has to run; the streamed text names the query that threw. Only the
    // place query below has its rows checked.
    for (const char* q : queries)
        EXPECT_NO_THROW(dm.ADOConnectionC1.Execute(q)) << q;
    // The seed offers two delivery places to dealer D001 (one of another dealer is not for it).
    auto places = dm.ADOConnectionC1.Execute("SELECT BUSIPLCD, BUSIPLNM FROM TB_BUSIPLCD WHERE IF_STS IN "
                                             "('ES', 'EG') AND TXNCONNCD = :a ORDER BY BUSIPLCD",
                                             {{"a", "D001"}});
    // :a is bound to D001 and IF_STS must be ES or EG, so the other dealer's place drops out and
    // two rows remain. Rows[1] is the second place in BUSIPLCD order.
    ASSERT_EQ(places.Rows.size(), 2u);
    EXPECT_NE(places.Rows[1][1]->find('\n'), std::string::npos); // a name with a line break to clean
}

TEST_F(FenwoldSchema, ErpSourceQueriesRun) {
    auto& erp = dm.ADOConnectionD1;
    // FW_TXNCONNCD is joined ON 1=1, pairing each order line with each link-setting row. A line
    // qualifies when its customer's Fenwold flag is Y or PICKING_YN is Y, its order is of kind 3,
    // and neither the send flag nor the order-make flag is Y. isNull makes a missing flag count as
    // N. The seed must yield exactly one such line.
    EXPECT_TRUE(
        erp.Execute(
               "SELECT ITEM.ORDER_KEY AS SLIPNO_MARLO, ITEM.ITEM_SEQ AS SEQ_MARLO, MAST.ORDER_DATE AS "
               "CLHADT, "
               "CUST.CUST_USE_CD AS VENDORCD, IM.NICKNAME AS GOODCD, LIST.QNT AS ORD_QTY, ITEM.UNIT_PRICE AS "
               "UNIT_COST, "
               "isNull(IM.FENWOLD_YN, 'S') AS FENWOLD_YN FROM SP_ORDER_ITEM ITEM "
               "LEFT OUTER JOIN SP_ORDER_MAST MAST ON MAST.ORDER_KEY = ITEM.ORDER_KEY "
               "LEFT OUTER JOIN SP_ORDER_USE_LIST LIST ON LIST.ORDER_KEY = ITEM.ORDER_KEY AND LIST.ITEM_SEQ "
               "= "
               "ITEM.ITEM_SEQ AND LIST.ITEM_KIND = '0' LEFT OUTER JOIN BA_CUST CUST ON CUST.CUST_CD = "
               "MAST.CUST_CD "
               "LEFT OUTER JOIN BA_ITEM_MAST IM ON IM.ITEMKEY = ITEM.ITEMKEY LEFT OUTER JOIN FW_TXNCONNCD TX "
               "ON 1=1 "
               "WHERE (isNull(CUST.FENWOLD_YN, 'N') = 'Y' OR TX.PICKING_YN = 'Y') AND MAST.ORDER_KIND = '3' "
               "AND "
               "isNull(ITEM.FENWOLD_SEND_YN, 'N') <> 'Y' AND isNull(ITEM.FENWOLD_ORDER_MAKE_YN, 'N') <> 'Y'")
            .Rows.size() == 1)
        << "purchases: the seed has one waiting";
    // The returns query only has to run. It uses TOP 1, CASE and isNull, and chains inner joins
    // from the sale item through the use list and FW_MAPPING to the sale order's customer. Any
    // table or column missing from the ERP schema makes it throw.
    EXPECT_NO_THROW(erp.Execute(
        "SELECT ITEM.SLKEY, ITEM.SLSEQ, ITEM.POST_PROCESS_ID, MAST.SLDATE AS CLAIMDT, FW.BUSIPLCD_CTR, "
        "FW.TXNCONNCD, MAST.PRE_SLDATE AS CLHADT, IM.NICKNAME AS GOODCD, ITEM.CLAIM_REASON, MAST.BIGO AS "
        "CLAIM_REMARK, ITEM.QNT AS RTN_QTY, (ITEM.KRW_AMT + ITEM.KRW_VAT) AS RTN_AMT, FWM.SLIPNO, FWM.SEQNO, "
        "CASE WHEN FW.PICKING_YN = 'Y' THEN FW.BUSIPLCD ELSE CUST.CUST_USE_CD END AS CUST_USE_CD "
        "FROM SP_SALE_ITEM ITEM LEFT OUTER JOIN SP_SALE_MAST MAST ON MAST.SLKEY = ITEM.SLKEY "
        "LEFT OUTER JOIN BA_ITEM_MAST IM ON IM.ITEMKEY = ITEM.ITEMKEY "
        "LEFT OUTER JOIN (SELECT TOP 1 * FROM FW_TXNCONNCD) FW ON 1=1 "
        "INNER JOIN GL_SB_MAPPING SBM ON SBM.POST_PROCESS_ID = ITEM.POST_PROCESS_ID "
        "INNER JOIN SP_ORDER_USE_LIST UL ON UL.BUSI_KEY = ITEM.SLKEY AND UL.BUSI_SEQ = ITEM.SLSEQ AND "
        "UL.ITEM_KIND = '1' INNER JOIN FW_MAPPING FWM ON FWM.BUY_ORDER_KEY = UL.ORDER_KEY AND "
        "FWM.BUY_ORDER_SEQ = "
        "UL.ITEM_SEQ INNER JOIN SP_ORDER_MAST OM ON OM.ORDER_KEY = FWM.SALE_ORDER_KEY AND OM.ORDER_KIND = "
        "'2' "
        "INNER JOIN BA_CUST CUST ON CUST.CUST_CD = OM.CUST_CD WHERE MAST.RETURN_YN = 'Y' AND ITEM.BUSI_KIND "
        "= '2' "
        "AND isNull(CUST.FENWOLD_YN, 'N') = 'Y' AND isNull(IM.FENWOLD_YN, 'S') = 'Y' AND "
        "isNull(ITEM.FENWOLD_SEND_YN, 'N') <> 'Y' AND FWM.SLIPNO <> 1"))
        << "returns";
    // The VAT read uses order key 'X' and the menu update writes one class name; both check that
    // the tables and columns exist, not what rows they hold.
    EXPECT_NO_THROW(erp.Execute("SELECT VAT_KIND, VAT_INCLUSION FROM SP_ORDER_ITEM WHERE ORDER_KEY = 'X'"));
    EXPECT_NO_THROW(
        erp.Execute("UPDATE BA_MENU_BASE SET CLASS_NM = 'TfSB03A000701' WHERE NODE_ID = '10105'"));
}

TEST_F(FenwoldSchema, NewItemWithUnitKeyAndVariant) {
    auto& erp = dm.ADOConnectionD1;
    // The inserts below run in one transaction and become visible together at Commit.
    erp.StartTransaction();
    // The procedure returns the next key for the named table and column as text. With the seed's
    // highest ITEMKEY at 1 it gives "2"; once item 2 is committed it gives "3", as the last check
    // shows.
    std::string itemKey =
        erp.CallProcedure("proc_Get_NextSeq", {"BA_ITEM_MAST", "ITEMKEY"}, "decimal(15,0)", 0);
    EXPECT_EQ(itemKey, "2"); // the seed's item has key 1
    // InsertReturningIdentity returns the key the engine assigned to the new unit row. The literal
    // '''' is an escaped quote, so MGR_UNIT_CD stores a single ' character, which is what the
    // check below reads back.
    long long unitKey =
        erp.InsertReturningIdentity("INSERT INTO BA_ITEM_MGR_UNIT (ITEMKEY, MGR_UNIT_DSP_SEQ, MGR_UNIT_CD, "
                                    "MGR_UNIT_NM) VALUES (:k, '1', '''', '기본단위')",
                                    {{"k", itemKey}});
    EXPECT_GT(unitKey, 0);
    erp.Execute("INSERT INTO BA_ITEM_MAST (ITEMKEY, NICKNAME, ITEMNAME, STOCK_MGR_UNIT_KEY, VIEW_UNIT_KEY, "
                "BITCHK_DT) "
                "VALUES (:k, 'G100', '상품', :u, -1, getdate())",
                {{"k", itemKey}, {"u", unitKey}});
    // STANDARD_KEY is the largest existing key plus one, and isnull turns an empty table into key
    // 1. The SELECT yields one row even then, because an aggregate without GROUP BY always returns
    // a row.
    erp.Execute(
        "INSERT INTO BA_ITEM_STANDARD (STANDARD_KEY, ITEM_KEY, STANDARD_CD, STANDARD_RATE, STANDARD_SIZE, "
        "DESCRIPTION) SELECT isnull(max(STANDARD_KEY), 0) + 1, :k, '반절', 1, '(반절)', 'C1' FROM "
        "BA_ITEM_STANDARD",
        {{"k", itemKey}});
    // proc_UniqueKey is called with length 15 and its result is typed varchar(15); that text
    // becomes the FW_CLOSE key.
    std::string closeKey = erp.CallProcedure("dbo.proc_UniqueKey", {15}, "varchar(15)");
    erp.Execute("INSERT INTO FW_CLOSE (FW_CLOSE_KEY, BUSIPLCD_ORD, SLIPCD, CLOSDT, CLOS_CK, BITCHK_DT) "
                "VALUES (:k, 'B1', 'S1', '20260305', 'Y', getdate())",
                {{"k", closeKey}});
    erp.Commit();
    // The joins link the item to its stock unit through unitKey and to its standard through
    // ITEM_KEY. Exactly one row means the three new inserts point at each other.
    auto rows =
        erp.Execute("SELECT MAST.ITEMNAME, UNIT.MGR_UNIT_CD, STD.STANDARD_SIZE FROM BA_ITEM_MAST MAST "
                    "JOIN BA_ITEM_MGR_UNIT UNIT ON UNIT.MGR_UNIT_KEY = MAST.STOCK_MGR_UNIT_KEY "
                    "JOIN BA_ITEM_STANDARD STD ON STD.ITEM_KEY = MAST.ITEMKEY");
    ASSERT_EQ(rows.Rows.size(), 1u);
    EXPECT_EQ(*rows.Rows[0][0], "상품");
    EXPECT_EQ(*rows.Rows[0][1], "'");
    EXPECT_EQ(*rows.Rows[0][2], "(반절)");
    EXPECT_EQ(erp.CallProcedure("proc_Get_NextSeq", {"BA_ITEM_MAST", "ITEMKEY"}, "decimal(15,0)", 0), "3");
}

} // namespace
