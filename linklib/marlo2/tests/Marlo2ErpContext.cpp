// The Marlo2 line in the shared link cases: a fresh Firebird workplace database on the test server
// with one pending row in each master data table, the stand-in service in-process.

#include "LinkTestContext.h"
#include "Marlo2Fixture.h"
#include "uAmount.h"
#include "uLinkKinds.h"

#include <cstdlib>
#include <map>

namespace corvane::test {

namespace {

class TMarlo2ErpContext : public TErpTestContext {
public:
    explicit TMarlo2ErpContext(FirebirdServer server) : server_(std::move(server)), db_(server_) {
        env_.WriteSites({FirebirdSite(server_, db_)});
        for (const char* sql :
             {"INSERT INTO LK_BA_SITE (BIZ_NO, USE_YN, SITE_NM, DEL_YN, TRMS_STS, LINK_CD, CORVANE_LINK_KEY) "
              "VALUES ('W01', 'Y', '본사', 'N', 'ES', '6000', 'F0A1B2C3D4')",
              "INSERT INTO LK_BA_DEPT (DEPT_CD, USE_YN, DEPT_NM, DEL_YN, TRMS_STS, LINK_CD) "
              "VALUES ('D1', 'Y', '총무부', 'N', 'ES', '6000')",
              "INSERT INTO LK_BA_BIZSECTION (BIZSECTION_CD, USE_YN, BIZSECTION_NM, DEL_YN, TRMS_STS, "
              "LINK_CD) "
              "VALUES ('B1', 'Y', '공통부문', 'N', 'ES', '6000')",
              "INSERT INTO LK_BA_EMP_INFO (EMP_NO, EMP_NM, DEL_YN, TRMS_STS, LINK_CD) "
              "VALUES ('E1', '홍길동', 'N', 'ES', '6000')",
              "INSERT INTO LK_SL_ACC_CD (ACC_CD, ACC_NM, DEL_YN, BASE_YEAR, TRMS_STS, LINK_CD) "
              "VALUES ('81100', '복리후생비', 'N', '2026', 'ES', '6000')",
              "INSERT INTO LK_BA_ARAP_CD (ARAP_CD, ARAP_NM, ARAP_GB, DEL_YN, TRMS_STS, LINK_CD) "
              "VALUES ('U01', '식대', '2', 'N', 'ES', '6000')"})
            db_.Exec(sql);
    }

    std::string Name() const override { return "Marlo2"; }
    std::string LineText() const override { return "Marlo2.0"; }
    std::string ConnectionName() const override { return "FIBDatabase"; }
    std::vector<std::string> StepTexts() const override {
        return {" : 사업장 연동",
                " : 부서 연동",
                " : 사업부문 연동",
                " : 사원 연동",
                " : 계정과목 연동",
                " : 사용용도 연동",
                " : 법인카드 결의내역 연동",
                " : 경비 지출결의내역 연동",
                " : 경비 지급내역 연동"};
    }
    std::string SiteName() const override { return "본사"; }
    std::string SiteBizNo() const override { return "F0A1B2C3D4"; }
    sim::CorvaneSim& Sim() override { return env_.Sim; }
    std::string Folder() const override { return env_.Folder(); }
    std::unique_ptr<TDbConnection> Connect() override {
        auto conn = std::make_unique<TDbConnection>("Marlo2TestOwn");
        conn->OpenFirebird(db_.Name(), "SYSDBA", server_.Password);
        return conn;
    }

    // gfix's full validation (read only), and a write of every staging row in a transaction that
    // does not wait for locks.
    std::string DatabaseProblems() override {
        db_.Close();
        std::string problems;
        const std::string validate = "gfix -validate -full -no_update -user SYSDBA -password " +
                                     ShellQuoted(server_.Password) + " " + ShellQuoted(db_.Name()) + " 2>&1";
        std::string out;
        if (FILE* p = popen(validate.c_str(), "r")) {
            char buf[512];
            while (fgets(buf, sizeof buf, p))
                out += buf;
            if (pclose(p) != 0 || !out.empty())
                problems += "gfix: " + out + "; ";
        }
        std::string script = "SET TRANSACTION NO WAIT;\n";
        for (const auto& table : PushTables())
            script += "UPDATE " + table + " SET TRMS_STS = TRMS_STS;\n";
        script += "UPDATE ISS_APPR_HIS SET BIGO = BIGO;\nROLLBACK;\n";
        try {
            server_.RunScript(db_.Name(), script);
        } catch (const std::exception& e) {
            problems += std::string("lock held: ") + e.what() + "; ";
        }
        return problems;
    }

    bool Run() override {
        db_.Close();
        return RunLinkModule(kMarlo2LinkClass);
    }

    long long Count(const std::string& table, const std::string& where) override {
        return db_.Count(table, where);
    }
    void StageDepartment(const std::string& code, const std::string& name) override {
        db_.Exec("INSERT INTO LK_BA_DEPT (DEPT_CD, USE_YN, DEPT_NM, DEL_YN, TRMS_STS, LINK_CD) "
                 "VALUES (:cd, 'Y', :nm, 'N', 'ES', '6000')",
                 {{"cd", code}, {"nm", name}});
    }

    void StageCardApprovals(int count) override {
        db_.Exec("INSERT INTO CCM_USECD (USE_CD, USE_NM, DEDUCT_YN) VALUES ('U01', '식대', 'Y')");
        for (int n = 1; n <= count; ++n)
            db_.Exec(
                "INSERT INTO ISS_APPR_HIS (SUBCOMP_IDNO, BANK_CD, CARD_DEPT, CARD_NO, APPR_DATE, APPR_SEQ, "
                "APPR_NUM, APPR_STS, APPROVAL_AREA, APPR_AMT) VALUES ('1248100998', 'B004', 'D1', "
                "'9410123412341234', '20260105', :s, :n, '0', '1', :amt)",
                {{"s", std::to_string(n)}, {"n", "A" + std::to_string(n)}, {"amt", TAmount::Parse("11000")}});
    }
    TJson CardResolution(int n, const std::string& apprSeqNo, const std::string& remark) override {
        return {{"APPR_SEQ_NO", apprSeqNo},
                {"RESOLLIST_SEQ_NO", "1"},
                {"CLASS1", "A"},
                {"CARD_NO", "9410123412341234"},
                {"APPR_NO", "A" + std::to_string(n)},
                {"ARAP_CD", "U01"},
                {"BIGO", remark}};
    }
    std::string CardRemark(int n) override {
        auto rows =
            db_.Rows("SELECT BIGO, USE_CD, CAST(SUPPLY_AMT AS VARCHAR(30)) AS SUPPLY_AMT FROM ISS_APPR_HIS "
                     "WHERE APPR_NUM = :n AND APPR_STS = '0'",
                     {{"n", "A" + std::to_string(n)}});
        const std::string bigo = Cell(rows, 0, "BIGO");
        const bool used = !Cell(rows, 0, "USE_CD").empty();
        const bool split = !Cell(rows, 0, "SUPPLY_AMT").empty();
        if (bigo.empty() && !used && !split)
            return {};
        return used && split ? bigo : "<partly>";
    }

    void StageExpenseBooking() override {
        for (const char* year : {"2025", "2026"})
            for (const char* acc : {"81100", "26200"})
                db_.Exec(
                    "INSERT INTO SL_ACC_CD (ACC_CD, BASE_YEAR, ACC_NM, DEL_YN) VALUES (:a, :y, '계정', 'N')",
                    {{"a", acc}, {"y", year}});
        db_.Exec("INSERT INTO ISS_BANK (BANK_CD, BANK_CD_REAL, BANK_NM) VALUES ('B004', '004', '국민')");
    }
    TJson ExpenseResolution(const std::string& apprSeqNo, const std::string& lineNo) override {
        return {{"APPR_SEQ_NO", apprSeqNo}, {"RESOLLIST_SEQ_NO", lineNo},
                {"EXP_DATE", "20260310"},   {"DRAFT_DATE", "20260301"},
                {"PAY_METHOD", "1"},        {"ACC_CD", "81100"},
                {"BANK_CD", "004"},         {"ACCOUNT_NO", "110-222-333333"},
                {"ARAP_CD", "U01"},         {"USE_AMT", 55000},
                {"BIGO", "출장 교통비"},    {"DEPT_CD", "D1"},
                {"EMP_NO", "E1"},           {"BIZUNIT_CD", "P1"},
                {"EMP_NM", "홍길동"},       {"PAY_PLAN_DATE", "20260325"}};
    }

    // The attachment is ended while it waits for the second approval's row, which a session of
    // the test holds.
    void RunLosingTheTransactionAtTheSecondCard() override {
        EXPECT_TRUE(RunAndDropTheWaitingAttachment(
            server_, db_, "UPDATE ISS_APPR_HIS SET BIGO = BIGO WHERE APPR_NUM = 'A2'", "UPDATE ISS_APPR_HIS",
            [&] { Run(); }))
            << "the run never waited for the held row";
    }

    // A session of the test holds one row the step writes; while the step waits for it, the
    // attachment is deleted (dropped), or the holder commits and the step's update conflicts.
    bool RunLosingTheTransactionAt(const std::string& table, bool dropped) override {
        static const std::map<std::string, std::string> rows = {{"LK_BA_SITE", "BIZ_NO = 'W01'"},
                                                                {"LK_BA_DEPT", "DEPT_CD = 'D1'"},
                                                                {"LK_BA_BIZSECTION", "BIZSECTION_CD = 'B1'"},
                                                                {"LK_BA_EMP_INFO", "EMP_NO = 'E1'"},
                                                                {"LK_SL_ACC_CD", "ACC_CD = '81100'"},
                                                                {"LK_BA_ARAP_CD", "ARAP_CD = 'U01'"},
                                                                {"ISS_APPR_HIS", "APPR_NUM = 'A2'"}};
        const auto row = rows.find(table);
        if (row == rows.end())
            return false;
        const std::string column = table == "ISS_APPR_HIS" ? "BIGO" : "TRMS_STS";
        return RunAndDropTheWaitingAttachment(
            server_, db_, "UPDATE " + table + " SET " + column + " = " + column + " WHERE " + row->second,
            "UPDATE " + table, [&] { Run(); }, dropped ? TWaiterFault::Dropped : TWaiterFault::Conflict);
    }
    std::string CardTable() const override { return "ISS_APPR_HIS"; }

private:
    FirebirdServer server_;
    TLinkEnvironment env_;
    TMarlo2Database db_;
};

} // namespace

std::unique_ptr<TErpTestContext> MakeMarlo2ErpContext() {
    auto server = FirebirdServer::Find();
    if (!server)
        return nullptr;
    return std::make_unique<TMarlo2ErpContext>(*server);
}

} // namespace corvane::test
