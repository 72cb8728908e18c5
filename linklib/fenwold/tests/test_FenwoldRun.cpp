// Fenwold link runs on two databases seeded from testkit/fenwold: the link server ("link.db") and
// the dealer's ERP ("erp.db"), on the embedded engine or, with CORVANE_TEST_ERP=tds-sim, served by a
// tds-sim over the folder and reached through unixODBC and FreeTDS. Each test checks both databases
// (read from the files themselves) and the run log.
#include "ErpRoutineFailures.h"
#include "TdsSimProcess.h"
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
#include "uOrvanta_Fenwold.h"
#include "uSettingsCatalog.h"
#include "uTextFile.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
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
        server_ = test::TdsSimWhenAsked(folder_.path(), {{kLogin, kPassword}});
        WriteSettings("D001", "link.db", "erp.db");
    }
    void TearDown() override { ClearErpRoutineFailures(); }

    // The settings of the installation: the agency code and both servers, each a database file of
    // the folder as the installation reaches it (the embedded engine, or the folder's tds-sim).
    void WriteSettings(const std::string& agency, const std::string& linkDb, const std::string& erpDb) {
        testkit::WriteFenwoldSettings(agency, linkDb, erpDb);
        FenwoldInfoSettings info = ReadFenwoldInfo();
        info.LinkServer = Server(linkDb);
        info.ErpServer = Server(erpDb);
        const bool devMode = DevMode;
        DevMode = true;
        WriteFenwoldInfo(info);
        DevMode = devMode;
    }
    FenwoldServerSettings Server(const std::string& dbFile) const {
        const test::TDatabaseAddress at = test::DatabaseAddress(server_.get(), dbFile);
        return {at.Ip, at.Port, at.DbName, kLogin, kPassword};
    }
    // The ERP's key routine fails: every call in this process's embedded engine until
    // ItemKeysWork, or on tds-sim its next call (a deadlock victim, ordered from the test).
    void FailItemKeys() {
        if (server_)
            server_->OrderFault("deadlock", "proc_Get_NextSeq", "erp");
        else
            SetErpRoutineFailure("proc_Get_NextSeq", "채번 오류", true);
    }
    void ItemKeysWork() {
        ClearErpRoutineFailures();
        if (server_)
            server_->OrderFault("clear", "", "erp");
    }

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

    // One link run of the module itself, with RowHook set, written to the run log as a run does.
    bool RunWithRowHook(std::function<void(const std::string& Step, int RowNo)> Hook) {
        link_.Close();
        erp_.Close();
        std::remove(RunLogFileName().c_str());
        LinkResult = true;
        RunLogBuffer.reset();
        bool ok = false;
        {
            TOrvanta_Fenwold module(nullptr);
            module.RowHook = std::move(Hook);
            ok = module.BaseInfoLink("", "") && LinkResult;
        }
        SaveRunLog();
        RunLogBuffer.reset();
        return ok;
    }

    // Starts the headless runner for one run and kills it as soon as Reached() holds (asked every
    // 10 ms for up to 5 s). True when Reached() held and the runner was killed, not ended by itself:
    // the run was stopped where the test wanted it.
    bool StopRunnerWhen(const std::string& Runner, const std::function<bool()>& Reached) {
        std::vector<char*> argv{const_cast<char*>(Runner.c_str()), const_cast<char*>("--headless"),
                                const_cast<char*>("--once"), nullptr};
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, Runner.c_str(), &quiet, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&quiet);
        if (spawned != 0)
            return false;
        bool reached = false;
        for (int i = 0; i < 500 && !reached; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            reached = Reached();
        }
        kill(pid, SIGKILL);
        int status = 0;
        return waitpid(pid, &status, 0) == pid && WIFSIGNALED(status) && reached;
    }

    // A stock purchase line of the dealer's own range (G200, supplier V01), not yet sent.
    void AddPurchase(const std::string& Order, const std::string& Qty) {
        Erp("INSERT INTO SP_ORDER_MAST (ORDER_KEY, ORDER_DATE, ORDER_KIND, CUST_CD) VALUES ('" + Order +
            "', '20260310', '3', 'F00000000000A')");
        Erp("INSERT INTO SP_ORDER_ITEM (ORDER_KEY, ITEM_SEQ, ITEMKEY, UNIT_PRICE) VALUES ('" + Order +
            "', '1', 1, 500)");
        Erp("INSERT INTO SP_ORDER_USE_LIST (ORDER_KEY, ITEM_SEQ, ITEM_KIND, QNT) VALUES ('" + Order +
            "', '1', '0', " + Qty + ")");
    }
    // A return SL<n> of a line of the firm's range (G300) delivered to the customer C01 against the
    // firm's slip FS<n>, not yet sent. Amount and VAT are SQL literals ("NULL" for none).
    void AddReturn(const std::string& N, const std::string& Amount, const std::string& Vat) {
        if (ErpValue("SELECT COUNT(*) FROM SP_ORDER_MAST WHERE ORDER_KEY = 'SO1'") == "0") {
            Erp("INSERT INTO BA_ITEM_MAST (ITEMKEY, NICKNAME, ITEMNAME, FENWOLD_YN) VALUES (3, 'G300', '냉동 "
                "새우', 'Y')");
            Erp("INSERT INTO BA_CUST (CUST_CD, CUST_USE_CD, CUST_NM, FENWOLD_YN) VALUES ('F00000000000C', "
                "'C01', '바다식당', 'Y')");
            Erp("INSERT INTO SP_ORDER_MAST (ORDER_KEY, ORDER_DATE, ORDER_KIND, CUST_CD) VALUES ('SO1', "
                "'20260301', '2', 'F00000000000C')");
        }
        Erp("INSERT INTO SP_ORDER_USE_LIST (ORDER_KEY, ITEM_SEQ, ITEM_KIND, QNT, BUSI_KEY, BUSI_SEQ) VALUES "
            "('PO" +
            N + "', '1', '1', 2, 'SL" + N + "', '1')");
        Erp("INSERT INTO FW_MAPPING (BUY_ORDER_KEY, BUY_ORDER_SEQ, SALE_ORDER_KEY, SALE_ORDER_SEQ, SLIPNO, "
            "SEQNO) VALUES ('PO" +
            N + "', '1', 'SO1', '1', 'FS" + N + "', '2')");
        Erp("INSERT INTO SP_SALE_MAST (SLKEY, SLDATE, PRE_SLDATE, RETURN_YN, BIGO) VALUES ('SL" + N +
            "', '20260310', '20260301', 'Y', '파손')");
        Erp("INSERT INTO SP_SALE_ITEM (SLKEY, SLSEQ, ITEMKEY, POST_PROCESS_ID, BUSI_KIND, CLAIM_REASON, QNT, "
            "KRW_AMT, KRW_VAT) VALUES ('SL" +
            N + "', '1', 3, 'PP" + N + "', '2', '파손', 2, " + Amount + ", " + Vat + ")");
        Erp("INSERT INTO GL_SB_MAPPING (POST_PROCESS_ID) VALUES ('PP" + N + "')");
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

    static constexpr const char* kLogin = "fenwold";
    static constexpr const char* kPassword = "Wren;4=ok";
    TempProgramFolder folder_;
    std::unique_ptr<test::TdsSimProcess> server_;
    TDbConnection link_{"testLink"};
    TDbConnection erp_{"testErp"};
};

TEST_F(FenwoldRun, TheSmallSeedsMoveBothWays) {
    EXPECT_TRUE(Run());
    EXPECT_EQ(RunLog(),
              (std::vector<std::string>{"대리점마스터 연동 성공:1건", "배송처마스터 연동 성공:2건",
                                        "사업장 상품관리 연동 성공:2건", "상품매가관리 연동 성공:1건",
                                        "사업장별 가공상품 연동 성공:1건", "공급자마스터 연동 성공:1건",
                                        "재고매입 연동 성공:1건", "재고매입 확정수량 연동 성공:1건",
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
    // The firm had answered the purchase already (return quantity 1): its row is left as the firm
    // wrote it, the ERP line is marked sent, and the answer is taken into the ERP.
    EXPECT_EQ(Lines(Link("SELECT TXNCONNCD, CLHADT, VENDORCD, GOODCD, ORD_QTY, UNIT_COST, RTN_QTY, DIRC_YN, "
                         "USERID, IF_STS FROM TB_SKU_STK")),
              (std::vector<std::string>{"D001|20260301|V01|G200|3|15000|1|N|Marlo|EE"}));
    EXPECT_EQ(ErpValue("SELECT FENWOLD_RTN_QTY FROM SP_ORDER_USE_LIST WHERE ORDER_KEY = 'ORD000000000001' "
                       "AND ITEM_KIND = '0'"),
              "1");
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
    FailItemKeys();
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

    ItemKeysWork();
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
    // Link-server side of an outbound row: the purchase, still the dealer's own row there, cannot be
    // written again.
    Link("UPDATE TB_SKU_STK SET IF_STS = 'SS'");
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
    EXPECT_EQ(LinkValue("SELECT IF_STS FROM TB_SKU_STK"), "SS");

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
        {"no agency code", [&] { WriteSettings("", "link.db", "erp.db"); },
         "대리점코드가 설정되지 않아 연동하지 않습니다"},
        {"link server unreachable", [&] { WriteSettings("D001", "missing/link.db", "erp.db"); },
         "연동서버 DB연결 실패"},
        {"no ERP section",
         [&] {
             DevMode = true;
             const FenwoldServerSettings link = Server("link.db");
             TIniDocument doc;
             doc.WriteString("대리점코드", "TXNCONNCD", "D001");
             for (auto [k, v] : {std::pair{"IP", link.IP},
                                 {"PORT", link.PORT},
                                 {"DB_NM", link.DB_NM},
                                 {"ID", link.ID},
                                 {"PASS", link.PASS}})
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

// The dealer rewrites its purchase or return on the link server only while the row is still its
// own ('SS'). A row the firm has answered ('ES', 'EG') or taken ('EE') is left as the firm holds
// it, and the ERP line is marked sent all the same; the answers then come into the ERP.
TEST_F(FenwoldRun, AnAnsweredPurchaseOrReturnIsNeverOverwritten) {
    Link("DELETE FROM TB_SKU_STK");
    struct Case {
        const char* state; // the link server's row before the run
        const char* after; // and after it, when the dealer leaves it alone
    };
    const Case cases[] = {{"SS", "SS"}, {"ES", "EE"}, {"EG", "EE"}, {"EE", "EE"}};
    int n = 0;
    for (const Case& c : cases) {
        const std::string k = std::to_string(++n), state = c.state;
        AddPurchase("ORDA" + k, "4");
        Link("INSERT INTO TB_SKU_STK (SLIPNO_MARLO, SEQ_MARLO, TXNCONNCD, CLHADT, VENDORCD, GOODCD, ORD_QTY, "
             "UNIT_COST, RTN_QTY, DIRC_YN, USERID, IF_STS) VALUES ('ORDA" +
             k + "', '1', 'D001', '20260101', 'V01', 'G200', 9, 1, 2, 'N', 'Marlo', '" + state + "')");
        AddReturn(k, "20000", "2000");
        Link("INSERT INTO TB_FMS200 (SLKEY, SLSEQ, TXNCONNCD, RTN_QTY, RTN_AMT, USERID, IF_STS) VALUES ('SL" +
             k + "', '1', 'D001', 9, 1, 'FIRM', '" + state + "')");
    }
    ASSERT_TRUE(Run());
    EXPECT_EQ(LogLine("재고매입"), "재고매입 연동 성공:5건");
    EXPECT_EQ(LogLine("재고매입 확정수량"), "재고매입 확정수량 연동 성공:2건");
    EXPECT_EQ(LogLine("반품정보"), "반품정보 연동 성공:4건");
    n = 0;
    for (const Case& c : cases) {
        const std::string k = std::to_string(++n);
        const bool own = std::string(c.state) == "SS";
        SCOPED_TRACE(c.state);
        EXPECT_EQ(Lines(Link("SELECT CLHADT, ORD_QTY, UNIT_COST, RTN_QTY, IF_STS FROM TB_SKU_STK WHERE "
                             "SLIPNO_MARLO = 'ORDA" +
                             k + "'")),
                  (std::vector<std::string>{own ? "20260310|4|500|2|SS"
                                                : std::string("20260101|9|1|2|") + c.after}));
        EXPECT_EQ(
            Lines(Link("SELECT RTN_QTY, RTN_AMT, USERID, IF_STS FROM TB_FMS200 WHERE SLKEY = 'SL" + k + "'")),
            (std::vector<std::string>{own ? "2|22000|Marlo|SS" : std::string("9|1|FIRM|") + c.state}));
        EXPECT_EQ(ErpValue("SELECT FENWOLD_SEND_YN FROM SP_ORDER_ITEM WHERE ORDER_KEY = 'ORDA" + k + "'"),
                  "Y");
        EXPECT_EQ(ErpValue("SELECT FENWOLD_SEND_YN FROM SP_SALE_ITEM WHERE SLKEY = 'SL" + k + "'"), "Y");
        EXPECT_EQ(
            ErpValue("SELECT isnull(FENWOLD_RTN_QTY, '-') FROM SP_ORDER_USE_LIST WHERE ORDER_KEY = 'ORDA" +
                     k + "' AND ITEM_KIND = '0'"),
            c.state[0] == 'E' && c.state[1] != 'E' ? "2" : "-");
    }
}

// Rows read by a step and changed before the step takes them (the firm renames a delivery place,
// an ERP user changes the quantity of a purchase line) go over as they stand when the step takes
// them, and only that is marked.
TEST_F(FenwoldRun, ARowChangedWhileItsStepRunsGoesOverAsItStands) {
    std::string places;
    for (int i = 1000; i < 1200; ++i)
        places += std::string(places.empty() ? "" : ", ") + "('D001', 'BP" + std::to_string(i) +
                  "', '배송처 " + std::to_string(i) + "', '1234567890', 'ES')";
    Link("INSERT INTO TB_BUSIPLCD (TXNCONNCD, BUSIPLCD, BUSIPLNM, TAX_NO, IF_STS) VALUES " + places);
    for (int i = 1; i <= 5; ++i)
        AddPurchase("ORDH" + std::to_string(i), "1");
    const bool ok = RunWithRowHook([&](const std::string& step, int row) {
        if (step == "Link_BUSIPLCD" && row == 5)
            Link("UPDATE TB_BUSIPLCD SET BUSIPLNM = '새벽 배송처' WHERE BUSIPLCD = 'BP1150'");
        if (step == "Link_SKU_STK" && row == 1)
            Erp("UPDATE SP_ORDER_USE_LIST SET QNT = 7 WHERE ORDER_KEY = 'ORDH4'");
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(LogLine("배송처마스터"), "배송처마스터 연동 성공:202건");
    EXPECT_EQ(ErpValue("SELECT CUST_NM FROM BA_CUST WHERE CUST_USE_CD = 'BP1150'"), "새벽 배송처");
    EXPECT_EQ(ErpValue("SELECT CUST_NM FROM BA_CUST WHERE CUST_USE_CD = 'BP1151'"), "배송처 1151");
    EXPECT_EQ(LinkValue("SELECT COUNT(*) FROM TB_BUSIPLCD WHERE TXNCONNCD = 'D001' AND IF_STS <> 'EE'"), "0");
    EXPECT_EQ(LogLine("재고매입"), "재고매입 연동 성공:6건");
    EXPECT_EQ(Lines(Link(
                  "SELECT SLIPNO_MARLO, ORD_QTY FROM TB_SKU_STK WHERE SLIPNO_MARLO LIKE 'ORDH%' ORDER BY 1")),
              (std::vector<std::string>{"ORDH1|1", "ORDH2|1", "ORDH3|1", "ORDH4|7", "ORDH5|1"}));
    EXPECT_EQ(ErpValue("SELECT COUNT(*) FROM SP_ORDER_ITEM WHERE isnull(FENWOLD_SEND_YN, 'N') <> 'Y'"), "0");
}

// A return's amount is its amount plus its VAT, a missing part counted as 0. With neither, with a
// part that is no number, or with a sum beyond the amount range there is no amount to send: the
// return fails and waits unsent. (A part that is no number exists only on the embedded engine: a
// numeric column of SQL Server cannot hold one, and tds-sim refuses to send it, failing the whole
// source query; through tds-sim that return is not made.)
TEST_F(FenwoldRun, AReturnAmountCountsAMissingPartAsZero) {
    struct Case {
        const char *n, *amount, *vat, *sent;
    };
    std::vector<Case> cases{
        {"1", "20000", "2000", "22000"},    {"2", "20000", "NULL", "20000"},
        {"3", "NULL", "2000", "2000"},      {"4", "NULL", "NULL", nullptr},
        {"5", "'이만원'", "2000", nullptr}, {"6", "900000000000000", "900000000000000", nullptr}};
    if (server_)
        std::erase_if(cases, [](const Case& c) { return std::string(c.n) == "5"; });
    for (const Case& c : cases)
        AddReturn(c.n, c.amount, c.vat);
    EXPECT_FALSE(Run());
    EXPECT_EQ(LogLine("반품정보"),
              server_ ? "반품정보 연동 실패:(성공:3건 실패:2건)" : "반품정보 연동 실패:(성공:3건 실패:3건)");
    for (const Case& c : cases) {
        const std::string n = c.n;
        SCOPED_TRACE(n);
        EXPECT_EQ(LinkValue("SELECT RTN_AMT FROM TB_FMS200 WHERE SLKEY = 'SL" + n + "'"),
                  c.sent ? c.sent : "<none>");
        EXPECT_EQ(
            ErpValue("SELECT isnull(FENWOLD_SEND_YN, '-') FROM SP_SALE_ITEM WHERE SLKEY = 'SL" + n + "'"),
            c.sent ? "Y" : "-");
    }
}

// A confirmed price is applied even while the bookkeeping row of its line (FW_MAPPING) is missing.
// The run log names that row, the confirmation waits until the row exists, and applying the same
// price again changes nothing.
TEST_F(FenwoldRun, AConfirmedPriceIsAppliedWhileItsMappingRowIsMissing) {
    Erp("INSERT INTO SP_ORDER_ITEM (ORDER_KEY, ITEM_SEQ, ITEMKEY, UNIT_PRICE, VAT_KIND, VAT_INCLUSION) "
        "VALUES "
        "('PO7', '2', 1, 777, '0', 'N')");
    Erp("INSERT INTO SP_ORDER_USE_LIST (ORDER_KEY, ITEM_SEQ, ITEM_KIND, QNT, CURR_AMT, CURR_VAT, KRW_AMT, "
        "KRW_VAT) VALUES ('PO7', '2', '0', 3, 9, 9, 9, 9)");
    Link("INSERT INTO TB_FAH602 (TXNCONNCD, SLIPNO_MARLO, SEQ_MARLO, SLIPNO, SEQNO, ORD_QTY, RTN_COST, "
         "IF_STS) "
         "VALUES ('D001', 'PO7', '2', 'FS0077', '4', 3, 1000, 'ES')");
    const std::string missing = "FW_MAPPING BUY_ORDER_KEY=PO7 BUY_ORDER_SEQ=2 : 행이 없어 확정 전표번호를 "
                                "기록하지 못함(단가는 반영함)";
    const std::string price =
        "SELECT I.UNIT_PRICE, L.CURR_AMT, L.CURR_VAT, L.KRW_AMT, L.KRW_VAT FROM SP_ORDER_ITEM "
        "I JOIN SP_ORDER_USE_LIST L ON L.ORDER_KEY = I.ORDER_KEY AND L.ITEM_SEQ = "
        "I.ITEM_SEQ WHERE I.ORDER_KEY = 'PO7'";
    const std::string stamps =
        "SELECT I.BITCHK_DT, L.BITCHK_DT FROM SP_ORDER_ITEM I JOIN SP_ORDER_USE_LIST L ON "
        "L.ORDER_KEY = I.ORDER_KEY AND L.ITEM_SEQ = I.ITEM_SEQ WHERE I.ORDER_KEY = 'PO7'";
    EXPECT_FALSE(Run());
    auto log = RunLog();
    EXPECT_NE(std::find(log.begin(), log.end(), missing), log.end()) << ::testing::PrintToString(log);
    EXPECT_EQ(LogLine("식재발주정보"), "식재발주정보 연동 실패:(성공:1건 실패:1건)");
    // 3 x 1000, VAT on top, the default modes.
    EXPECT_EQ(Lines(Erp(price)), (std::vector<std::string>{"1000|3000|300|3000|300"}));
    EXPECT_EQ(LinkValue("SELECT IF_STS FROM TB_FAH602 WHERE SLIPNO_MARLO = 'PO7'"), "ES");

    // The next run finds the price applied: it writes nothing (the time stamps stay) and waits again.
    Erp("UPDATE SP_ORDER_ITEM SET BITCHK_DT = '2000-01-01' WHERE ORDER_KEY = 'PO7'");
    Erp("UPDATE SP_ORDER_USE_LIST SET BITCHK_DT = '2000-01-01' WHERE ORDER_KEY = 'PO7'");
    EXPECT_FALSE(Run());
    EXPECT_EQ(LogLine("식재발주정보"), "식재발주정보 연동 실패:(성공:0건 실패:1건)");
    log = RunLog();
    EXPECT_NE(std::find(log.begin(), log.end(), missing), log.end());
    EXPECT_EQ(Lines(Erp(price)), (std::vector<std::string>{"1000|3000|300|3000|300"}));
    EXPECT_EQ(Lines(Erp(stamps)), (std::vector<std::string>{"2000-01-01|2000-01-01"}));

    // Once the row exists, the next run completes the confirmation.
    Erp("INSERT INTO FW_MAPPING (BUY_ORDER_KEY, BUY_ORDER_SEQ) VALUES ('PO7', '2')");
    EXPECT_TRUE(Run());
    EXPECT_EQ(LogLine("식재발주정보"), "식재발주정보 연동 성공:1건");
    EXPECT_EQ(Lines(Erp("SELECT SLIPNO, SEQNO FROM FW_MAPPING WHERE BUY_ORDER_KEY = 'PO7'")),
              (std::vector<std::string>{"FS0077|4"}));
    EXPECT_EQ(LinkValue("SELECT IF_STS FROM TB_FAH602 WHERE SLIPNO_MARLO = 'PO7'"), "EE");
    EXPECT_EQ(Lines(Erp(price)), (std::vector<std::string>{"1000|3000|300|3000|300"}));
    EXPECT_EQ(Lines(Erp(stamps)), (std::vector<std::string>{"2000-01-01|2000-01-01"}));
}

// A cleaned field whose value CP949 cannot hold is stored with '?' in those places, and the run log
// names the table, key and column. A field that is not cleaned, and a value only shortened or
// rid of its line breaks (the seed's), give no line.
TEST_F(FenwoldRun, ValuesThatCp949CannotHoldAreNamedInTheRunLog) {
    if (server_)
        GTEST_SKIP() << "a varchar column of a Korean collation cannot hold such a character on SQL Server: "
                        "the server itself sends '?'";
    Link("INSERT INTO TB_BUSIPLCD (TXNCONNCD, BUSIPLCD, BUSIPLNM, TAX_NO, IF_STS) VALUES ('D001', 'BP05', "
         "'해돋이 🌅 배송처', '55566😀', 'ES')");
    Link("INSERT INTO TB_GOODCD (GOODCD, GOODNM, GOODSZ, TAX_YN, ODRUP_YN, BARCODE, THIRD_YN, CUT_YN) VALUES "
         "('G500', '바다 🐟 포', '1kg🐟', 'Y', 'N', '8800000000500', 'Y', 'N')");
    Link("INSERT INTO TB_BUSI_GOODCD (TXNCONNCD, GOODCD, IF_STS) VALUES ('D001', 'G500', 'ES')");
    Link("INSERT INTO TB_VENDOR (TXNCONNCD, VENDORCD, NAME01, VATREG, TELN01, IF_STS) VALUES ('D001', 'V05', "
         "'노을상회', '5556667777', '02-🙂-1234', 'ES')");
    ASSERT_TRUE(Run());
    const std::string altered = " : CP949로 보낼 수 없는 문자를 '?'로 바꾸어 보냄";
    EXPECT_EQ(RunLog(),
              (std::vector<std::string>{
                  "대리점마스터 연동 성공:1건", "TB_BUSIPLCD TXNCONNCD=D001 BUSIPLCD=BP05 BUSIPLNM" + altered,
                  "배송처마스터 연동 성공:3건", "TB_GOODCD GOODCD=G500 GOODNM" + altered,
                  "TB_GOODCD GOODCD=G500 GOODSZ" + altered, "사업장 상품관리 연동 성공:3건",
                  "상품매가관리 연동 성공:1건", "사업장별 가공상품 연동 성공:1건",
                  "TB_VENDOR TXNCONNCD=D001 VENDORCD=V05 TELN01" + altered, "공급자마스터 연동 성공:2건",
                  "재고매입 연동 성공:1건", "재고매입 확정수량 연동 성공:1건", "마감정보 연동 성공:1건",
                  "반품정보 연동 성공:0건", "식재발주정보 연동 성공:1건", "차수마감정보 연동 성공:1건"}));
    EXPECT_EQ(Lines(Erp("SELECT CUST_NM, BIZ_NO FROM BA_CUST WHERE CUST_USE_CD = 'BP05'")),
              (std::vector<std::string>{"해돋이 ? 배송처|55566😀"}));
    EXPECT_EQ(Lines(Erp("SELECT ITEMNAME, DET_SIZE FROM BA_ITEM_MAST WHERE NICKNAME = 'G500'")),
              (std::vector<std::string>{"바다 ? 포|1kg?"}));
    EXPECT_EQ(ErpValue("SELECT TEL_NO FROM BA_CUST WHERE CUST_USE_CD = 'V05'"), "02-?-1234");
}

// The ERP keeps one price per good and from-date. Two prices of a good from the same day are
// applied in a fixed order, the later to-date last, so that one stays; both are marked.
TEST_F(FenwoldRun, PricesFromTheSameDayApplyTheLaterToDateLast) {
    Link("INSERT INTO TB_GOOD_SALPRC (TXNCONNCD, GOODCD, SALPRC_APPDT_FR, SALPRC_APPDT_TO, SALPRC, IF_STS) "
         "VALUES ('D001', 'G200', '20260401', '20261231', 52000, 'ES'), ('D001', 'G200', '20260401', "
         "'20260630', 51000, 'EG')");
    ASSERT_TRUE(Run());
    EXPECT_EQ(LogLine("상품매가관리"), "상품매가관리 연동 성공:3건");
    EXPECT_EQ(
        Lines(Erp("SELECT SALPRC_APPDT_FR, SALPRC_APPDT_TO, SALPRC FROM FW_GOOD_SALPRC WHERE NICKNAME = "
                  "'G200'")),
        (std::vector<std::string>{"20260401|20261231|52000"}));
    EXPECT_EQ(LinkValue("SELECT COUNT(*) FROM TB_GOOD_SALPRC WHERE IF_STS <> 'EE'"), "0");
}

// The real library through the headless runner, as an installation runs it.
// A stop between the two commits of a row: the ERP (the receiving side) has committed the new
// delivery place, and the runner dies while the link server's mark waits for its commit (another
// reader holds the link server). The link server rolls the mark back; the next run repeats the
// row, which updates the customer instead of adding a second one, and marks it.
TEST_F(FenwoldRun, AStopBetweenTheTwoCommitsNeitherLosesNorDuplicatesTheRow) {
    const std::string runner = BinFolder() + "CorvaneLinkData_Real";
    if (test::ErpThroughTdsSim())
        GTEST_SKIP() << "a reader holding back a commit exists only on the embedded engine: through a server "
                        "the commit waits in the server, which may finish it after the runner died";
    if (!FileExists(runner) || !FileExists(BinFolder() + "cvLink.so"))
        GTEST_SKIP() << "runner or cvLink.so not built";
    ASSERT_TRUE(Run());
    // The only pending row: the first commit on the link server in the next run is its mark.
    Link("INSERT INTO TB_BUSIPLCD (TXNCONNCD, BUSIPLCD, BUSIPLNM, TAX_NO, IF_STS) VALUES ('D001', 'BP03', "
         "'역삼 배송처', '3456789012', 'ES')");
    link_.StartTransaction();
    Link("SELECT COUNT(*) FROM TB_BUSIPLCD"); // a reader's lock: the link server cannot commit
    erp_.Close();

    // The ERP commit comes first; then the runner waits up to 5 s for the link server.
    ASSERT_TRUE(StopRunnerWhen(
        runner, [&] { return ErpValue("SELECT COUNT(*) FROM BA_CUST WHERE CUST_USE_CD = 'BP03'") == "1"; }));
    link_.Rollback();
    const std::string key = ErpValue("SELECT CUST_CD FROM BA_CUST WHERE CUST_USE_CD = 'BP03'");
    EXPECT_EQ(LinkValue("SELECT IF_STS FROM TB_BUSIPLCD WHERE BUSIPLCD = 'BP03'"), "ES") << "still pending";

    EXPECT_TRUE(Run());
    EXPECT_EQ(LogLine("배송처마스터"), "배송처마스터 연동 성공:1건");
    EXPECT_EQ(Lines(Erp("SELECT CUST_CD, CUST_NM FROM BA_CUST WHERE CUST_USE_CD = 'BP03'")),
              (std::vector<std::string>{key + "|역삼 배송처"}));
    EXPECT_EQ(LinkValue("SELECT IF_STS FROM TB_BUSIPLCD WHERE BUSIPLCD = 'BP03'"), "EE");
}

// A stop between the two commits of a purchase: the link server (the receiving side) has
// committed the purchase, and the runner dies while the ERP's mark waits for its commit (another
// reader holds the ERP). The firm answers the purchase before the next run; that run leaves the
// answer as it is, marks the line sent and takes the answer into the ERP.
TEST_F(FenwoldRun, AStopBetweenThePurchaseCommitsKeepsTheFirmsAnswer) {
    const std::string runner = BinFolder() + "CorvaneLinkData_Real";
    if (test::ErpThroughTdsSim())
        GTEST_SKIP() << "a reader holding back a commit exists only on the embedded engine: through a server "
                        "the commit waits in the server, which may finish it after the runner died";
    if (!FileExists(runner) || !FileExists(BinFolder() + "cvLink.so"))
        GTEST_SKIP() << "runner or cvLink.so not built";
    ASSERT_TRUE(Run());
    // The only pending row: the first commit in the ERP in the next run is its mark.
    AddPurchase("ORDK1", "4");
    erp_.StartTransaction();
    Erp("SELECT COUNT(*) FROM SP_ORDER_ITEM"); // a reader's lock: the ERP cannot commit
    link_.Close();

    // The link server's commit comes first; then the runner waits up to 5 s for the ERP.
    ASSERT_TRUE(StopRunnerWhen(runner, [&] {
        return LinkValue("SELECT COUNT(*) FROM TB_SKU_STK WHERE SLIPNO_MARLO = 'ORDK1'") == "1";
    }));
    erp_.Rollback();
    EXPECT_EQ(ErpValue("SELECT isnull(FENWOLD_SEND_YN, '-') FROM SP_ORDER_ITEM WHERE ORDER_KEY = 'ORDK1'"),
              "-");
    EXPECT_EQ(LinkValue("SELECT IF_STS FROM TB_SKU_STK WHERE SLIPNO_MARLO = 'ORDK1'"), "SS");

    // The firm confirms a return quantity.
    Link("UPDATE TB_SKU_STK SET RTN_QTY = 1.5, IF_STS = 'ES' WHERE SLIPNO_MARLO = 'ORDK1'");
    EXPECT_TRUE(Run());
    EXPECT_EQ(LogLine("재고매입"), "재고매입 연동 성공:1건");
    EXPECT_EQ(LogLine("재고매입 확정수량"), "재고매입 확정수량 연동 성공:1건");
    EXPECT_EQ(Lines(Link("SELECT ORD_QTY, RTN_QTY, IF_STS FROM TB_SKU_STK WHERE SLIPNO_MARLO = 'ORDK1'")),
              (std::vector<std::string>{"4|1.5|EE"}));
    EXPECT_EQ(
        Lines(Erp("SELECT I.FENWOLD_SEND_YN, L.FENWOLD_RTN_QTY FROM SP_ORDER_ITEM I JOIN SP_ORDER_USE_LIST "
                  "L ON L.ORDER_KEY = I.ORDER_KEY AND L.ITEM_SEQ = I.ITEM_SEQ AND L.ITEM_KIND = '0' WHERE "
                  "I.ORDER_KEY = 'ORDK1'")),
        (std::vector<std::string>{"Y|1.5"}));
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
