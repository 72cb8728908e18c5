// Fenwold link runs on two embedded databases seeded from testkit/fenwold: the link server
// ("link.db") and the dealer's ERP ("erp.db"). Each test checks both databases and the run log.
#include "ErpRoutineFailures.h"
#include "TestSupport.h"
#include "WizardVar.h"
#include "uAppPath.h"
#include "uConnectionString.h"
#include "uCorvane_Link.h"
#include "uDbConnection.h"
#include "uErpRoutines.h"
#include "uFenwoldTestkit.h"
#include "uIniManager.h"
#include "uLinkClasses.h"
#include "uSettingsCatalog.h"
#include "uTextFile.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

using namespace corvane;
using corvane::test::BinFolder;
using corvane::test::TempProgramFolder;

namespace {

class FenwoldRun : public ::testing::Test {
protected:
    void SetUp() override {
        testkit::CreateFenwoldLinkServer(folder_.file("link.db"), true);
        testkit::CreateFenwoldErp(folder_.file("erp.db"), true);
        testkit::WriteFenwoldSettings("D001", "link.db", "erp.db");
    }
    void TearDown() override { ClearErpRoutineFailures(); }

    // One link run in-process through the library frame, as the runner calls it.
    bool Run() {
        link_.Close();
        erp_.Close();
        std::remove(RunLogFileName().c_str());
        TCorvane_Link link(nullptr, LinkRegistry());
        return link.CorvaneLink("", "", false);
    }
    // The run log without its time stamps.
    std::vector<std::string> RunLog() const {
        std::vector<std::string> lines;
        if (!FileExists(RunLogFileName()))
            return lines;
        for (auto& line : LoadAnsiLines(RunLogFileName())) {
            auto pos = line.find("] ");
            lines.push_back(pos == std::string::npos ? line : line.substr(pos + 2));
        }
        return lines;
    }
    std::string LogLine(const std::string& label) const {
        for (const auto& l : RunLog())
            if (l.rfind(label + " 연동", 0) == 0)
                return l;
        return "<no line for " + label + ">";
    }

    TDbRows Sql(TDbConnection& c, const std::string& db, const std::string& sql) {
        if (!c.Connected())
            c.OpenErp(BuildErpConnectionString("", "sa", db, "sqlite", ""));
        return c.Execute(sql);
    }
    TDbRows Link(const std::string& sql) { return Sql(link_, "link.db", sql); }
    TDbRows Erp(const std::string& sql) { return Sql(erp_, "erp.db", sql); }
    // The first value of the first row, "<none>" without a row, "<null>" for null.
    static std::string First(const TDbRows& rows) {
        return rows.Rows.empty() ? "<none>" : rows.Rows[0][0].value_or("<null>");
    }
    std::string LinkValue(const std::string& sql) { return First(Link(sql)); }
    std::string ErpValue(const std::string& sql) { return First(Erp(sql)); }
    // Every row as "a|b|c".
    static std::vector<std::string> Lines(const TDbRows& rows) {
        std::vector<std::string> out;
        for (const auto& r : rows.Rows) {
            std::string s;
            for (std::size_t i = 0; i < r.size(); ++i)
                s += (i ? "|" : "") + r[i].value_or("<null>");
            out.push_back(s);
        }
        return out;
    }

    TempProgramFolder folder_;
    TDbConnection link_{"testLink"};
    TDbConnection erp_{"testErp"};
};

TEST_F(FenwoldRun, TheSmallSeedsMoveBothWays) {
    EXPECT_TRUE(Run());
    EXPECT_EQ(RunLog(),
              (std::vector<std::string>{"대리점마스터 연동 성공:1건", "배송처마스터 연동 성공:2건",
                                        "사업장 상품관리 연동 성공:2건", "상품매가관리 연동 성공:1건",
                                        "사업장별 가공상품 연동 성공:1건", "공급자마스터 연동 성공:1건",
                                        "재고매입 연동 성공:1건", "재고매입 확정수량 연동 성공:0건",
                                        "마감정보 연동 성공:1건", "반품정보 연동 성공:0건",
                                        "식재발주정보 연동 성공:1건", "차수마감정보 연동 성공:1건"}));

    // The dealer's link record.
    EXPECT_EQ(
        Lines(Erp("SELECT TXNCONNCD, BUSIPLCD, BUSIPLCD_ORD, BUSIPLCD_CTR, BUSIPLCD_CUT, PICKING_YN FROM "
                  "FW_TXNCONNCD")),
        (std::vector<std::string>{"D001|BP01|BP-ORD|BP-CTR|BP-CUT|N"}));
    // Delivery places as customers: the break removed, the long name cut at 50 bytes of CP949
    // (4+1+4+1+1+2+1+4+1+1+6+1+6+1+4+1+6+1+4 = 50, ending on a whole syllable); the other dealer's
    // place is not taken.
    EXPECT_EQ(
        Lines(Erp("SELECT CUST_USE_CD, CUST_NM, BIZ_NO, REG_BIZ_NO, CUST_AR_YN, CUST_AP_YN, FENWOLD_YN, "
                  "MOD_USER FROM BA_CUST WHERE CUST_USE_CD LIKE 'BP%' ORDER BY CUST_USE_CD")),
        (std::vector<std::string>{
            "BP01|본점 배송처|1234567890|1234567890|Y|N|Y|FENWOLD",
            "BP02|가온 지점(2층 창고) 배송처 이름이 아주 길어서 오십|2345678901|1234567890|Y|N|Y|FENWOLD"}));
    EXPECT_EQ(ErpValue("SELECT COUNT(DISTINCT DISP_SEQ) FROM BA_CUST"), "3");
    // Goods: G100 new (next key 2, its unit row "'", tax-free), G200 existing (name kept).
    EXPECT_EQ(Lines(Erp("SELECT M.ITEMKEY, M.NICKNAME, M.ITEMNAME, M.BARCODE, M.VAT_BOOL, M.FENWOLD_YN, "
                        "U.MGR_UNIT_CD, U.MGR_UNIT_NM, M.VIEW_UNIT_KEY, M.REG_USER_ID FROM BA_ITEM_MAST M "
                        "JOIN BA_ITEM_MGR_UNIT U ON U.MGR_UNIT_KEY = M.STOCK_MGR_UNIT_KEY AND "
                        "U.MGR_UNIT_KEY = M.IN_MGR_UNIT_KEY AND U.MGR_UNIT_KEY = M.OUT_MGR_UNIT_KEY")),
              (std::vector<std::string>{"2|G100|국산 쌀 10kg|8801234567890|1|Y|'|기본단위|-1|FENWOLD"}));
    EXPECT_EQ(Lines(Erp("SELECT ITEMNAME, BARCODE, VAT_BOOL, FENWOLD_YN, ODRUP_YN FROM BA_ITEM_MAST WHERE "
                        "NICKNAME = 'G200'")),
              (std::vector<std::string>{"밀가루 20kg|8809876543210|0|N|Y"}));
    EXPECT_EQ(
        Lines(Erp("SELECT ITEMKEY, NICKNAME, SALPRC_APPDT_FR, SALPRC_APPDT_TO, SALPRC FROM FW_GOOD_SALPRC")),
        (std::vector<std::string>{"2|G100|20260101|20261231|32000.5"}));
    EXPECT_EQ(
        Lines(Erp("SELECT STANDARD_KEY, ITEM_KEY, STANDARD_CD, STANDARD_RATE, STANDARD_SIZE, DESCRIPTION "
                  "FROM BA_ITEM_STANDARD")),
        (std::vector<std::string>{"1|2|반절|1|(반절)|C1"}));
    EXPECT_EQ(
        Lines(Erp("SELECT CUST_CD, CUST_NM, TEL_NO, FENWOLD_YN FROM BA_CUST WHERE CUST_USE_CD = 'V01'")),
        (std::vector<std::string>{"F00000000000A|한국식품(주)|02-123-4567|Y"}));
    // The purchase went out (its row on the link server rewritten as the dealer's) and is marked sent.
    EXPECT_EQ(
        Lines(Link("SELECT TXNCONNCD, CLHADT, VENDORCD, GOODCD, ORD_QTY, UNIT_COST, DIRC_YN, USERID, IF_STS "
                   "FROM TB_SKU_STK")),
        (std::vector<std::string>{"D001|20260301|V01|G200|3|15000|N|Marlo|SS"}));
    // Closing, confirmation (3 x 1000 VAT on top, default modes 1 and 0: 3000 and 300), batch closing.
    EXPECT_EQ(Lines(Erp("SELECT BUSIPLCD_ORD, SLIPCD, CLOSDT, CLOS_CK, length(FW_CLOSE_KEY) FROM FW_CLOSE")),
              (std::vector<std::string>{"BP-ORD|SL0001|20260305|Y|15"}));
    EXPECT_EQ(
        Lines(Erp(
            "SELECT I.UNIT_PRICE, I.FENWOLD_SEND_YN, L.CURR_AMT, L.CURR_VAT, L.KRW_AMT, L.KRW_VAT, "
            "M.SLIPNO, M.SEQNO FROM SP_ORDER_ITEM I JOIN SP_ORDER_USE_LIST L ON L.ORDER_KEY = "
            "I.ORDER_KEY AND L.ITEM_SEQ = I.ITEM_SEQ JOIN FW_MAPPING M ON M.BUY_ORDER_KEY = I.ORDER_KEY")),
        (std::vector<std::string>{"1000|Y|3000|300|3000|300|FS0001|1"}));
    EXPECT_EQ(Lines(Erp("SELECT CHASU, CLOSDT, CLOS_CK FROM FW_CHASU_CLOSE")),
              (std::vector<std::string>{"1|20260305|Y"}));
    // Every offered row of D001 is taken; the other dealer's is not.
    for (const char* table : {"TB_TXNCONNCD", "TB_BUSIPLCD", "TB_BUSI_GOODCD", "TB_GOOD_SALPRC",
                              "TB_GOOD_CUTCD", "TB_VENDOR", "TB_FAH602", "TB_CHASU_CLOSE", "TB_CLOSE"}) {
        SCOPED_TRACE(table);
        EXPECT_EQ(LinkValue(std::string("SELECT COUNT(*) FROM ") + table +
                            " WHERE IF_STS IN ('ES', 'EG') AND " +
                            (std::string(table) == "TB_CLOSE" ? "1=1" : "TXNCONNCD = 'D001'")),
                  "0");
    }
    EXPECT_EQ(LinkValue("SELECT IF_STS FROM TB_BUSIPLCD WHERE TXNCONNCD = 'D002'"), "ES");

    // A second run finds nothing.
    EXPECT_TRUE(Run());
    auto log = RunLog();
    ASSERT_EQ(log.size(), 12u);
    EXPECT_EQ(log[0], "대리점마스터 연동 성공:0건");
    EXPECT_EQ(log[11], "차수마감정보 연동 성공:0건");
}

TEST_F(FenwoldRun, AGoodOfferedAgainKeepsItsKeyNameAndUnit) {
    ASSERT_TRUE(Run());
    Link("UPDATE TB_GOODCD SET GOODNM = '새 이름', GOODSZ = '20kg', TAX_YN = 'Y', BARCODE = '8800000000001' "
         "WHERE GOODCD = 'G100'");
    Link("UPDATE TB_BUSI_GOODCD SET IF_STS = 'EG', ROWSTS = 'D' WHERE GOODCD = 'G100'");
    Link("UPDATE TB_BUSIPLCD SET IF_STS = 'ES', BUSIPLNM = 'O''Neil 본점' WHERE BUSIPLCD = 'BP01'");
    ASSERT_TRUE(Run());
    EXPECT_EQ(LogLine("사업장 상품관리"), "사업장 상품관리 연동 성공:1건");
    EXPECT_EQ(
        Lines(Erp("SELECT ITEMKEY, ITEMNAME, DET_SIZE, VAT_BOOL, BARCODE, ROWSTS FROM BA_ITEM_MAST WHERE "
                  "NICKNAME = 'G100'")),
        (std::vector<std::string>{"2|국산 쌀 10kg|10kg|1|8800000000001|D"}));
    EXPECT_EQ(ErpValue("SELECT COUNT(*) FROM BA_ITEM_MGR_UNIT"), "1");
    // The existing customer is updated in place, its quote kept.
    EXPECT_EQ(Lines(Erp("SELECT CUST_NM FROM BA_CUST WHERE CUST_USE_CD = 'BP01'")),
              (std::vector<std::string>{"O'Neil 본점"}));
}

TEST_F(FenwoldRun, ADeletedCustomerIsNotReusedAndQuotesSurvive) {
    Erp("INSERT INTO BA_CUST (CUST_CD, CUST_USE_CD, CUST_NM, DEL_YN, DISP_SEQ) VALUES ('F0000000000D1', "
        "'BP01', "
        "'옛 본점', 'Y', 7)");
    Link("INSERT INTO TB_VENDOR (TXNCONNCD, VENDORCD, NAME01, VATREG, TELN01, IF_STS) VALUES ('D001', 'V02', "
         "'O''Brien & 상회''s', '1112223333', '02-555-\r\n0000', 'ES')");
    ASSERT_TRUE(Run());
    auto rows =
        Erp("SELECT CUST_CD, CUST_NM, DEL_YN, DISP_SEQ FROM BA_CUST WHERE CUST_USE_CD = 'BP01' ORDER BY "
            "DEL_YN");
    ASSERT_EQ(rows.Rows.size(), 2u);
    EXPECT_NE(*rows.Rows[0][0], "F0000000000D1");
    EXPECT_EQ(rows.Rows[0][0]->size(), 13u);
    EXPECT_EQ(rows.Rows[0][0]->front(), 'F');
    EXPECT_EQ(*rows.Rows[0][1], "본점 배송처");
    EXPECT_EQ(*rows.Rows[0][3], "8") << "the next display number after the highest";
    EXPECT_EQ(Lines(Erp("SELECT CUST_NM, DEL_YN FROM BA_CUST WHERE CUST_CD = 'F0000000000D1'")),
              (std::vector<std::string>{"옛 본점|Y"}));
    EXPECT_EQ(Lines(Erp("SELECT CUST_NM, BIZ_NO, TEL_NO, CUST_AR_YN, CUST_AP_YN FROM BA_CUST WHERE "
                        "CUST_USE_CD = 'V02'")),
              (std::vector<std::string>{"O'Brien & 상회's|1112223333|02-555-0000|N|Y"}));
}

TEST_F(FenwoldRun, AMissingItemFailsItsPriceAndVariantUntilTheItemExists) {
    // The item cannot get its key: the new good fails, and with it its price and its variant.
    SetErpRoutineFailure("proc_Get_NextSeq", "채번 오류", true);
    Link("INSERT INTO TB_GOOD_SALPRC (TXNCONNCD, GOODCD, SALPRC_APPDT_FR, SALPRC_APPDT_TO, SALPRC, IF_STS) "
         "VALUES "
         "('D001', 'G200', '20260101', '20261231', 41000, 'ES')");
    EXPECT_FALSE(Run());
    EXPECT_EQ(LogLine("사업장 상품관리"), "사업장 상품관리 연동 실패:(성공:1건 실패:1건)");
    EXPECT_EQ(LogLine("상품매가관리"), "상품매가관리 연동 실패:(성공:1건 실패:1건)");
    EXPECT_EQ(LogLine("사업장별 가공상품"), "사업장별 가공상품 연동 실패:(성공:0건 실패:1건)");
    EXPECT_EQ(ErpValue("SELECT COUNT(*) FROM BA_ITEM_MGR_UNIT"), "0");
    EXPECT_EQ(ErpValue("SELECT COUNT(*) FROM BA_ITEM_MAST WHERE NICKNAME = 'G100'"), "0");
    EXPECT_EQ(Lines(Erp("SELECT ITEMKEY, SALPRC FROM FW_GOOD_SALPRC")),
              (std::vector<std::string>{"1|41000"}));
    EXPECT_EQ(ErpValue("SELECT COUNT(*) FROM BA_ITEM_STANDARD"), "0");
    for (const char* t : {"TB_BUSI_GOODCD", "TB_GOOD_SALPRC", "TB_GOOD_CUTCD"})
        EXPECT_EQ(LinkValue(std::string("SELECT IF_STS FROM ") + t + " WHERE GOODCD = 'G100'"), "ES") << t;

    ClearErpRoutineFailures();
    EXPECT_TRUE(Run());
    EXPECT_EQ(LogLine("사업장 상품관리"), "사업장 상품관리 연동 성공:1건");
    EXPECT_EQ(LogLine("상품매가관리"), "상품매가관리 연동 성공:1건");
    EXPECT_EQ(LogLine("사업장별 가공상품"), "사업장별 가공상품 연동 성공:1건");
    EXPECT_EQ(ErpValue("SELECT ITEMKEY FROM FW_GOOD_SALPRC WHERE NICKNAME = 'G100'"), "2");
}

// A fault on either side of a row rolls back both sides; the other rows go on.
TEST_F(FenwoldRun, AFaultOnEitherSideLeavesTheRowPendingOnBoth) {
    // ERP side of an inbound row.
    Erp("CREATE TRIGGER no_bp02 BEFORE INSERT ON BA_CUST WHEN NEW.CUST_USE_CD = 'BP02' BEGIN "
        "SELECT RAISE(ABORT, 'BP02 refused'); END");
    // Link-server side of an inbound row: its mark fails after the ERP wrote the variant.
    Link("CREATE TRIGGER no_cut_mark BEFORE UPDATE ON TB_GOOD_CUTCD BEGIN SELECT RAISE(ABORT, 'mark "
         "refused'); "
         "END");
    // Link-server side of an outbound row: the purchase cannot be written.
    Link("CREATE TRIGGER no_sku BEFORE UPDATE ON TB_SKU_STK BEGIN SELECT RAISE(ABORT, 'sku refused'); END");
    // ERP side of an outbound row: the return's mark fails after the link server took it.
    Erp("INSERT INTO BA_ITEM_MAST (ITEMKEY, NICKNAME, ITEMNAME, FENWOLD_YN) VALUES (3, 'G300', '냉동 새우', "
        "'Y')");
    Erp("INSERT INTO BA_CUST (CUST_CD, CUST_USE_CD, CUST_NM, FENWOLD_YN) VALUES ('F00000000000C', 'C01', "
        "'바다식당', 'Y')");
    Erp("INSERT INTO SP_ORDER_MAST (ORDER_KEY, ORDER_DATE, ORDER_KIND, CUST_CD) VALUES ('SO1', '20260301', "
        "'2', "
        "'F00000000000C')");
    Erp("INSERT INTO SP_ORDER_USE_LIST (ORDER_KEY, ITEM_SEQ, ITEM_KIND, QNT, BUSI_KEY, BUSI_SEQ) VALUES "
        "('PO1', "
        "'1', '1', 2, 'SL1', '1')");
    Erp("INSERT INTO FW_MAPPING (BUY_ORDER_KEY, BUY_ORDER_SEQ, SALE_ORDER_KEY, SALE_ORDER_SEQ, SLIPNO, "
        "SEQNO) "
        "VALUES ('PO1', '1', 'SO1', '1', 'FS0009', '2')");
    Erp("INSERT INTO SP_SALE_MAST (SLKEY, SLDATE, PRE_SLDATE, RETURN_YN, BIGO) VALUES ('SL1', '20260310', "
        "'20260301', 'Y', '파손')");
    Erp("INSERT INTO SP_SALE_ITEM (SLKEY, SLSEQ, ITEMKEY, POST_PROCESS_ID, BUSI_KIND, CLAIM_REASON, QNT, "
        "KRW_AMT, "
        "KRW_VAT) VALUES ('SL1', '1', 3, 'PP1', '2', '파손', 2, 20000, 2000)");
    Erp("INSERT INTO GL_SB_MAPPING (POST_PROCESS_ID) VALUES ('PP1')");
    Erp("CREATE TRIGGER no_sale_mark BEFORE UPDATE ON SP_SALE_ITEM BEGIN SELECT RAISE(ABORT, 'sale mark "
        "refused'); END");

    EXPECT_FALSE(Run());
    EXPECT_EQ(LogLine("배송처마스터"), "배송처마스터 연동 실패:(성공:1건 실패:1건)");
    EXPECT_EQ(ErpValue("SELECT COUNT(*) FROM BA_CUST WHERE CUST_USE_CD = 'BP02'"), "0");
    EXPECT_EQ(LinkValue("SELECT IF_STS FROM TB_BUSIPLCD WHERE BUSIPLCD = 'BP02'"), "EG");
    EXPECT_EQ(LinkValue("SELECT IF_STS FROM TB_BUSIPLCD WHERE BUSIPLCD = 'BP01'"), "EE");

    EXPECT_EQ(LogLine("사업장별 가공상품"), "사업장별 가공상품 연동 실패:(성공:0건 실패:1건)");
    EXPECT_EQ(ErpValue("SELECT COUNT(*) FROM BA_ITEM_STANDARD"), "0") << "the ERP write is rolled back";

    EXPECT_EQ(LogLine("재고매입"), "재고매입 연동 실패:(성공:0건 실패:1건)");
    EXPECT_EQ(ErpValue("SELECT FENWOLD_SEND_YN FROM SP_ORDER_ITEM WHERE ORDER_KEY = 'ORD000000000001'"),
              "<null>");
    EXPECT_EQ(LinkValue("SELECT IF_STS FROM TB_SKU_STK"), "ES");

    EXPECT_EQ(LogLine("반품정보"), "반품정보 연동 실패:(성공:0건 실패:1건)");
    EXPECT_EQ(LinkValue("SELECT COUNT(*) FROM TB_FMS200"), "0") << "the link-server write is rolled back";
    EXPECT_EQ(ErpValue("SELECT FENWOLD_SEND_YN FROM SP_SALE_ITEM"), "<null>");

    // The other steps went on.
    EXPECT_EQ(LogLine("차수마감정보"), "차수마감정보 연동 성공:1건");

    // With the faults gone, the next run takes the rest.
    Erp("DROP TRIGGER no_bp02");
    Erp("DROP TRIGGER no_sale_mark");
    Link("DROP TRIGGER no_cut_mark");
    Link("DROP TRIGGER no_sku");
    EXPECT_TRUE(Run());
    EXPECT_EQ(LogLine("배송처마스터"), "배송처마스터 연동 성공:1건");
    EXPECT_EQ(LogLine("반품정보"), "반품정보 연동 성공:1건");
    EXPECT_EQ(
        Lines(Link("SELECT SLKEY, SLSEQ, TXNCONNCD, CLAIMDT, BUSIPLCD_CTR, BUSIPLCD, CLHADT, SLIPNO, SEQNO, "
                   "GOODCD, CLAIM_REASON, CLAIM_REMARK, RTN_QTY, RTN_AMT, USERID, IF_STS FROM TB_FMS200")),
        (std::vector<std::string>{"SL1|1|D001|20260310|BP-CTR|C01|20260301|FS0009|2|G300|파손|파손|2|22000|"
                                  "Marlo|SS"}));
    EXPECT_EQ(ErpValue("SELECT FENWOLD_SEND_YN FROM SP_SALE_ITEM"), "Y");
}

TEST_F(FenwoldRun, PurchasesGoOutByTheFenwoldFlagOrPicking) {
    Erp("INSERT INTO BA_CUST (CUST_CD, CUST_USE_CD, CUST_NM, FENWOLD_YN) VALUES ('F00000000000B', 'V02', "
        "'동네상회', 'N')");
    Erp("INSERT INTO BA_ITEM_MAST (ITEMKEY, NICKNAME, ITEMNAME, FENWOLD_YN) VALUES (3, 'G300', '냉동 새우', "
        "'Y'), "
        "(4, 'G400', '설탕', NULL)");
    // ORD2: the firm's range; ORD3: a supplier without the flag; ORD4: an item without a flag;
    // ORD5: a sale order.
    Erp("INSERT INTO SP_ORDER_MAST (ORDER_KEY, ORDER_DATE, ORDER_KIND, CUST_CD) VALUES ('ORD2', '20260302', "
        "'3', "
        "'F00000000000A'), ('ORD3', '20260303', '3', 'F00000000000B'), ('ORD4', '20260304', '3', "
        "'F00000000000A'), "
        "('ORD5', '20260305', '2', 'F00000000000A')");
    Erp("INSERT INTO SP_ORDER_ITEM (ORDER_KEY, ITEM_SEQ, ITEMKEY, UNIT_PRICE) VALUES ('ORD2', '1', 3, 100), "
        "('ORD3', '1', 1, 200.5), ('ORD4', '1', 4, 300), ('ORD5', '1', 1, 400)");
    Erp("INSERT INTO SP_ORDER_USE_LIST (ORDER_KEY, ITEM_SEQ, ITEM_KIND, QNT) VALUES ('ORD2', '1', '0', 1), "
        "('ORD3', '1', '0', 2.5), ('ORD4', '1', '0', 3), ('ORD5', '1', '0', 4)");
    // The confirmation of the seed's purchase is not for this test.
    Link("DELETE FROM TB_SKU_STK");
    ASSERT_TRUE(Run());
    EXPECT_EQ(LogLine("재고매입"), "재고매입 연동 성공:3건");
    EXPECT_EQ(
        Lines(Link("SELECT SLIPNO_MARLO, GOODCD, ORD_QTY, UNIT_COST, IF_STS FROM TB_SKU_STK ORDER BY 1")),
        (std::vector<std::string>{"ORD000000000001|G200|3|15000|SS"}));
    EXPECT_EQ(Lines(Erp("SELECT ORDER_KEY, isnull(FENWOLD_SEND_YN, '-') FROM SP_ORDER_ITEM ORDER BY 1")),
              (std::vector<std::string>{"ORD000000000001|Y", "ORD2|Y", "ORD3|-", "ORD4|Y", "ORD5|-"}));

    // With picking every supplier's purchases go out.
    Link("UPDATE TB_TXNCONNCD SET PICKING_YN = 'Y', IF_STS = 'ES'");
    ASSERT_TRUE(Run());
    EXPECT_EQ(LogLine("재고매입"), "재고매입 연동 성공:1건");
    EXPECT_EQ(
        Lines(Link("SELECT SLIPNO_MARLO, VENDORCD, GOODCD, ORD_QTY, UNIT_COST FROM TB_SKU_STK ORDER BY 1")),
        (std::vector<std::string>{"ORD000000000001|V01|G200|3|15000", "ORD3|V02|G200|2.5|200.5"}));
    EXPECT_EQ(ErpValue("SELECT FENWOLD_SEND_YN FROM SP_ORDER_ITEM WHERE ORDER_KEY = 'ORD5'"), "<null>");

    // The firm confirms a return quantity of the sent line.
    Link("UPDATE TB_SKU_STK SET RTN_QTY = 1.5, IF_STS = 'ES' WHERE SLIPNO_MARLO = 'ORD3'");
    ASSERT_TRUE(Run());
    EXPECT_EQ(LogLine("재고매입 확정수량"), "재고매입 확정수량 연동 성공:1건");
    EXPECT_EQ(ErpValue("SELECT FENWOLD_RTN_QTY FROM SP_ORDER_USE_LIST WHERE ORDER_KEY = 'ORD3'"), "1.5");
    EXPECT_EQ(LinkValue("SELECT IF_STS FROM TB_SKU_STK WHERE SLIPNO_MARLO = 'ORD3'"), "EE");
}

TEST_F(FenwoldRun, AClosingOfTheOtherPlaceIsItsOwnRow) {
    Erp("INSERT INTO FW_CLOSE (FW_CLOSE_KEY, BUSIPLCD_ORD, SLIPCD, CLOSDT, CLOS_CK) VALUES "
        "('F00000000000001', "
        "'BP-CTR', 'SL0001', '20260305', 'N')");
    Link("INSERT INTO TB_CLOSE (BUSIPLCD_ORD, SLIPCD, CLOSDT, CLOS_CK, IF_STS) VALUES ('BP-CTR', 'SL0001', "
         "'20260305', 'Y', 'EG'), ('BP-XXX', 'SL0001', '20260305', 'Y', 'ES')");
    ASSERT_TRUE(Run());
    EXPECT_EQ(LogLine("마감정보"), "마감정보 연동 성공:2건");
    EXPECT_EQ(Lines(Erp("SELECT BUSIPLCD_ORD, SLIPCD, CLOSDT, CLOS_CK FROM FW_CLOSE ORDER BY 1")),
              (std::vector<std::string>{"BP-CTR|SL0001|20260305|Y", "BP-ORD|SL0001|20260305|Y"}));
    EXPECT_EQ(LinkValue("SELECT IF_STS FROM TB_CLOSE WHERE BUSIPLCD_ORD = 'BP-XXX'"), "ES");
}

TEST_F(FenwoldRun, ConfirmationsRecomputeAmountsWithTheErpRounding) {
    // Business rows ('1', the site's BIZ_NO) before the system defaults: amounts by mode 2, VAT by
    // the default mode 0.
    Erp("INSERT INTO BA_SYS_CFG (MNG_GB, CFG_GB, CFG_ID, CFG_CD, CFG_VAL) VALUES ('1', 'CFG0010', "
        "'1234567890', "
        "'015', '2')");
    struct Line {
        const char *key, *qty, *cost, *vatKind, *inclusion, *supply, *vat;
    };
    // Worked out by hand:
    const Line lines[] = {
        {"FA1", "3", "333.35", "0", "N", "1000", "100"},    // 1000.05 -> +0.9 -> 1000; 100
        {"FA2", "3", "1000", "0", "Y", "2727", "272"},      // 3000 / 1.1 = 2727.27 -> 2727; 272.7 -> 272
        {"FA3", "3", "1000", "1", "Y", "3000", "0"},        // no VAT: the total is the supply
        {"FA4", "1", "1100", "0", "Y", "1000", "100"},      // 1100 / 1.1 = 1000 exactly
        {"FA5", "-2", "1000.5", "0", "N", "-2001", "-200"}, // -2001 (2001.9 -> 2001); -200.1 -> -200
        {"FA6", "2", "10.05", "0", "N", "21", "2"},         // 20.1 -> +0.9 = 21; 2.1 -> 2
        {"FA7", "3", "1000", "0", "X", "9", "9"},           // unknown inclusion: the row fails
        {"FA8", "3", "0", "0", "N", "9", "9"},              // no cost: only the mapping changes
    };
    for (const Line& l : lines) {
        const std::string k = l.key;
        Erp("INSERT INTO SP_ORDER_ITEM (ORDER_KEY, ITEM_SEQ, ITEMKEY, UNIT_PRICE, VAT_KIND, VAT_INCLUSION) "
            "VALUES "
            "('" +
            k + "', '1', 1, 777, '" + l.vatKind + "', '" + l.inclusion + "')");
        Erp("INSERT INTO SP_ORDER_USE_LIST (ORDER_KEY, ITEM_SEQ, ITEM_KIND, QNT, CURR_AMT, CURR_VAT, "
            "KRW_AMT, "
            "KRW_VAT) VALUES ('" +
            k + "', '1', '0', " + l.qty + ", 9, 9, 9, 9)");
        Erp("INSERT INTO FW_MAPPING (BUY_ORDER_KEY, BUY_ORDER_SEQ) VALUES ('" + k + "', '1')");
        Link("INSERT INTO TB_FAH602 (TXNCONNCD, SLIPNO_MARLO, SEQ_MARLO, SLIPNO, SEQNO, ORD_QTY, RTN_COST, "
             "IF_STS) "
             "VALUES ('D001', '" +
             k + "', '1', 'S-" + k + "', '3', " + l.qty + ", " + l.cost + ", 'ES')");
    }
    EXPECT_FALSE(Run());
    EXPECT_EQ(LogLine("식재발주정보"), "식재발주정보 연동 실패:(성공:8건 실패:1건)");
    for (const Line& l : lines) {
        const std::string k = l.key;
        SCOPED_TRACE(k);
        const bool failed = k == "FA7", noCost = k == "FA8";
        EXPECT_EQ(Lines(Erp("SELECT L.CURR_AMT, L.CURR_VAT, L.KRW_AMT, L.KRW_VAT, I.UNIT_PRICE FROM "
                            "SP_ORDER_USE_LIST L JOIN SP_ORDER_ITEM I ON I.ORDER_KEY = L.ORDER_KEY WHERE "
                            "L.ORDER_KEY = '" +
                            k + "'")),
                  (std::vector<std::string>{std::string(l.supply) + "|" + l.vat + "|" + l.supply + "|" +
                                            l.vat + "|" + (failed || noCost ? "777" : l.cost)}));
        EXPECT_EQ(ErpValue("SELECT isnull(SLIPNO, '-') FROM FW_MAPPING WHERE BUY_ORDER_KEY = '" + k + "'"),
                  failed ? "-" : "S-" + k);
        EXPECT_EQ(LinkValue("SELECT IF_STS FROM TB_FAH602 WHERE SLIPNO_MARLO = '" + k + "'"),
                  failed ? "ES" : "EE");
    }
}

// Without a usable setting the run stops with one line and writes nothing.
TEST_F(FenwoldRun, SettingsAndConnectionsThatFailTheRun) {
    struct Case {
        const char* name;
        std::function<void()> prepare;
        const char* line;
    };
    const std::vector<Case> cases{
        {"no agency code", [] { testkit::WriteFenwoldSettings("", "link.db", "erp.db"); },
         "대리점코드가 설정되지 않아 연동하지 않습니다"},
        {"link server unreachable",
         [] { testkit::WriteFenwoldSettings("D001", "missing/link.db", "erp.db"); }, "연동서버 DB연결 실패"},
        {"no ERP section",
         [] {
             DevMode = true;
             auto info = ReadFenwoldInfo();
             TIniDocument doc;
             doc.WriteString("대리점코드", "TXNCONNCD", "D001");
             for (auto [k, v] : {std::pair{"IP", "sqlite"}, {"DB_NM", "link.db"}, {"ID", "sa"}})
                 doc.WriteString("연동서버", k, v);
             TIniManager().SavePlain(doc, ExeFolder() + "ini/Fenwoldinfo.ini");
             DevMode = false;
         },
         "Marlo 서버 DB연결 실패"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        EXPECT_FALSE(Run());
        auto log = RunLog();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log[0], c.line);
        // A database that cannot be reached says why on the next line.
        if (std::string(c.line).ends_with("DB연결 실패")) {
            ASSERT_EQ(log.size(), 2u);
            EXPECT_EQ(log[1].rfind(std::string(c.line) + " 원인 : ", 0), 0u) << log[1];
        } else {
            EXPECT_EQ(log.size(), 1u);
        }
        EXPECT_EQ(ErpValue("SELECT COUNT(*) FROM FW_TXNCONNCD"), "0");
        EXPECT_EQ(LinkValue("SELECT COUNT(*) FROM TB_SKU_STK WHERE IF_STS = 'SS'"), "0");
    }
}

TEST_F(FenwoldRun, AFailedSourceQueryFailsItsStepOnly) {
    Link("DROP TABLE TB_CHASU_CLOSE");
    EXPECT_FALSE(Run());
    auto log = RunLog();
    ASSERT_EQ(log.size(), 13u);
    EXPECT_EQ(log[10], "식재발주정보 연동 성공:1건");
    EXPECT_EQ(log[11], "차수마감정보 연동 실패 : 연동자료 조회오류");
    EXPECT_EQ(log[12].rfind("차수마감정보 연동 실패 원인 : ", 0), 0u) << log[12];
    EXPECT_NE(log[12].find("TB_CHASU_CLOSE"), std::string::npos) << log[12];
}

// The real library through the headless runner, as an installation runs it.
// A stop between the two commits of a row: the ERP (the receiving side) has committed the new
// delivery place, and the runner dies while the link server's mark waits for its commit (another
// reader holds the link server). The link server rolls the mark back; the next run repeats the
// row, which updates the customer instead of adding a second one, and marks it.
TEST_F(FenwoldRun, AStopBetweenTheTwoCommitsNeitherLosesNorDuplicatesTheRow) {
    const std::string runner = BinFolder() + "CorvaneLinkData_Real";
    if (!FileExists(runner) || !FileExists(BinFolder() + "cvLink.so"))
        GTEST_SKIP() << "runner or cvLink.so not built";
    ASSERT_TRUE(Run());
    // The only pending row: the first commit on the link server in the next run is its mark.
    Link("INSERT INTO TB_BUSIPLCD (TXNCONNCD, BUSIPLCD, BUSIPLNM, TAX_NO, IF_STS) VALUES ('D001', 'BP03', "
         "'역삼 배송처', '3456789012', 'ES')");
    link_.StartTransaction();
    Link("SELECT COUNT(*) FROM TB_BUSIPLCD"); // a reader's lock: the link server cannot commit
    erp_.Close();

    std::vector<char*> argv{const_cast<char*>(runner.c_str()), const_cast<char*>("--headless"),
                            const_cast<char*>("--once"), nullptr};
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, runner.c_str(), &quiet, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&quiet);
    // The ERP commit comes first; then the runner waits up to 5 s for the link server.
    std::string erpRows = "0";
    for (int i = 0; i < 500 && erpRows == "0"; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        erpRows = ErpValue("SELECT COUNT(*) FROM BA_CUST WHERE CUST_USE_CD = 'BP03'");
    }
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the runner was stopped between the two commits";
    ASSERT_EQ(erpRows, "1");
    link_.Rollback();
    const std::string key = ErpValue("SELECT CUST_CD FROM BA_CUST WHERE CUST_USE_CD = 'BP03'");
    EXPECT_EQ(LinkValue("SELECT IF_STS FROM TB_BUSIPLCD WHERE BUSIPLCD = 'BP03'"), "ES") << "still pending";

    EXPECT_TRUE(Run());
    EXPECT_EQ(LogLine("배송처마스터"), "배송처마스터 연동 성공:1건");
    EXPECT_EQ(Lines(Erp("SELECT CUST_CD, CUST_NM FROM BA_CUST WHERE CUST_USE_CD = 'BP03'")),
              (std::vector<std::string>{key + "|역삼 배송처"}));
    EXPECT_EQ(LinkValue("SELECT IF_STS FROM TB_BUSIPLCD WHERE BUSIPLCD = 'BP03'"), "EE");
}

TEST_F(FenwoldRun, TheHeadlessRunnerRunsTheLinkLibrary) {
    const std::string runner = BinFolder() + "CorvaneLinkData_Real";
    if (!FileExists(runner) || !FileExists(BinFolder() + "cvLink.so"))
        GTEST_SKIP() << "runner or cvLink.so not built";
    link_.Close();
    erp_.Close();
    int status = std::system(("\"" + runner + "\" --headless --once > /dev/null 2>&1").c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    auto log = RunLog();
    ASSERT_EQ(log.size(), 12u);
    EXPECT_EQ(log[1], "배송처마스터 연동 성공:2건");
    EXPECT_EQ(ErpValue("SELECT COUNT(*) FROM BA_CUST WHERE CUST_USE_CD IN ('BP01', 'BP02')"), "2");
    EXPECT_EQ(LinkValue("SELECT IF_STS FROM TB_TXNCONNCD"), "EE");
    // The runner keeps the day's log too.
    EXPECT_TRUE(std::filesystem::exists(folder_.file("logs")));
}

} // namespace
