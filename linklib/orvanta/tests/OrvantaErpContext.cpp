// The Orvanta line in the shared link cases: the embedded ERP of OrvantaEnv (small seed: one
// pending row in each master data table), the stand-in service in-process.

#include "LinkTestContext.h"
#include "OrvantaTestEnv.h"
#include "uConnectionString.h"
#include "uLinkKinds.h"

#include <sqlite3.h>

namespace corvane::test {

namespace {

class TOrvantaErpContext : public TErpTestContext {
public:
    std::string Name() const override { return "Orvanta"; }
    std::string LineText() const override { return "Orvanta"; }
    std::string ConnectionName() const override { return "ADOConnectionC1"; }
    std::vector<std::string> StepTexts() const override { return OrvantaStepTexts(); }
    std::string SiteName() const override { return kSiteName; }
    std::string SiteBizNo() const override { return kSiteBizNo; }
    std::vector<std::string> PushTables() const override {
        auto tables = TErpTestContext::PushTables();
        tables.push_back("LK_CATS_TMP_CARDINFO");
        return tables;
    }
    sim::CorvaneSim& Sim() override { return env_.Sim; }
    std::string Folder() const override { return env_.Home.path(); }
    std::unique_ptr<TDbConnection> Connect() override {
        auto conn = std::make_unique<TDbConnection>("OrvantaTestOwn");
        conn->OpenErp(BuildErpConnectionString("", "", env_.DbFile, "sqlite", ""));
        return conn;
    }

    // PRAGMA integrity_check, and a write transaction that must start without waiting.
    std::string DatabaseProblems() override {
        env_.CloseSql();
        sqlite3* db = nullptr;
        std::string problems;
        if (sqlite3_open_v2(env_.DbFile.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            problems = std::string("cannot open: ") + sqlite3_errmsg(db);
            sqlite3_close(db);
            return problems;
        }
        sqlite3_busy_timeout(db, 0);
        sqlite3_stmt* check = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr) == SQLITE_OK) {
            while (sqlite3_step(check) == SQLITE_ROW) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(check, 0));
                if (text && std::string(text) != "ok")
                    problems += std::string(text) + "; ";
            }
        } else {
            problems += std::string("integrity_check: ") + sqlite3_errmsg(db) + "; ";
        }
        sqlite3_finalize(check);
        if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
            problems += std::string("write lock held: ") + sqlite3_errmsg(db) + "; ";
        else
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        return problems;
    }

    bool Run() override {
        env_.CloseSql();
        return RunLinkModule(kOrvantaLinkClass);
    }

    long long Count(const std::string& table, const std::string& where) override {
        return env_.Count("SELECT COUNT(*) FROM " + table + " WHERE " + where);
    }
    void StageDepartment(const std::string& code, const std::string& name) override {
        env_.Exec("INSERT INTO LK_BA_DEPT (DEPT_CD, USE_YN, DEPT_NM, DEL_YN, TRMS_STS, LINK_CD) VALUES "
                  "(:cd, 'Y', :nm, 'N', 'ES', '6000')",
                  {{"cd", code}, {"nm", name}});
    }

    void StageCardApprovals(int count) override {
        for (int n = 1; n <= count; ++n)
            env_.Exec("INSERT INTO CATS_TMP_APPROVAL (SEQ, CLASS, CARDNO, APPRNO, TRACQ) VALUES "
                      "(:seq, '1', '1111222233334444', :no, 'KB')",
                      {{"seq", std::to_string(n + 1)}, {"no", "A" + std::to_string(n)}});
    }
    TJson CardResolution(int n, const std::string& apprSeqNo, const std::string& remark) override {
        TJson r = TJson::parse(R"({"RESOLLIST_SEQ_NO":"1","CLASS1":"1","CARD_NO":"1111222233334444",
            "APPR_STS":"3","ACC_CD":"81100","BIZUNIT_CD":"S10","BIZUNIT_NM":"공통사업부","DEPT_CD":"D100",
            "EMP_NO":"E001"})");
        r["APPR_SEQ_NO"] = apprSeqNo;
        r["APPR_NO"] = "A" + std::to_string(n);
        r["BIGO"] = remark;
        return r;
    }
    std::string CardRemark(int n) override {
        return env_
            .Value("SELECT ifnull(JEOKYO_PPP, '') FROM CATS_TMP_APPROVAL WHERE APPRNO = :n",
                   {{"n", "A" + std::to_string(n)}})
            .value_or("");
    }

    // The small seed holds the accounts and banks.
    void StageExpenseBooking() override {}
    TJson ExpenseResolution(const std::string& apprSeqNo, const std::string& lineNo) override {
        TJson l = TJson::parse(R"({"DRAFT_DATE":"20261205","BIZ_NO":"1000","DEPT_CD":"D100","EMP_NO":"E001",
            "APPR_SUBJ":"출장비 정산","APPR_CONT":"12월 출장","PAY_METHOD":"1","EXP_DATE":"20261203",
            "BIGO":"교통비","BIZUNIT_CD":"S10","PAY_PLAN_DATE":"20261215","ARAP_CD":"2110","BANK_CD":"004",
            "ACCOUNT_NO":"123-456-7890","USE_AMT":12000,"ACC_CD":"81100"})");
        l["APPR_SEQ_NO"] = apprSeqNo;
        l["RESOLLIST_SEQ_NO"] = lineNo;
        return l;
    }

    // A deadlock victim: a trigger's RAISE(ROLLBACK) rolls the whole transaction back on the
    // second approval's update.
    void RunLosingTheTransactionAtTheSecondCard() override {
        env_.Exec("CREATE TRIGGER DEADLOCK_VICTIM BEFORE UPDATE OF JEOKYO_PPP ON CATS_TMP_APPROVAL "
                  "WHEN NEW.APPRNO = 'A2' BEGIN SELECT RAISE(ROLLBACK, 'deadlock victim'); END");
        Run();
        env_.Exec("DROP TRIGGER DEADLOCK_VICTIM");
    }

    // The embedded engine has no session of its own to drop: both faults end the transaction
    // through a trigger's RAISE(ROLLBACK), as the server does when it ends a session's transaction.
    bool RunLosingTheTransactionAt(const std::string& table, bool) override {
        const std::string when = table == "CATS_TMP_APPROVAL" ? "UPDATE OF JEOKYO_PPP" : "UPDATE";
        env_.Exec("CREATE TRIGGER LOST_TRANSACTION BEFORE " + when + " ON " + table +
                  " BEGIN SELECT RAISE(ROLLBACK, 'transaction lost'); END");
        Run();
        env_.Exec("DROP TRIGGER LOST_TRANSACTION");
        return true;
    }
    std::string CardTable() const override { return "CATS_TMP_APPROVAL"; }

private:
    OrvantaEnv env_;
};

} // namespace

std::unique_ptr<TErpTestContext> MakeOrvantaErpContext() {
    return std::make_unique<TOrvantaErpContext>();
}

} // namespace corvane::test
