#pragma once

// The link-test frame: what the cases that both ERP lines share need to know about a line, so that
// each case is written once and runs against the embedded Orvanta ERP and the Firebird Marlo2 ERP
// alike. A context is one fresh installation (program folder, settings, ERP, stand-in service)
// with one site; its hooks describe where the lines differ (tables, engine, how a transaction is
// lost).

#include "CorvaneSim.h"
#include "uCorvane_Api.h"
#include "uDbConnection.h"

#include <memory>
#include <string>
#include <vector>

namespace corvane::test {

class TErpTestContext {
public:
    virtual ~TErpTestContext() = default;

    // "Orvanta", "Marlo2": the name of the line in test names.
    virtual std::string Name() const = 0;
    // The line's texts: in front of its error texts ("Orvanta", "Marlo2.0") and the connection
    // that names a lost transaction ("ADOConnectionC1", "FIBDatabase").
    virtual std::string LineText() const = 0;
    virtual std::string ConnectionName() const = 0;
    // The run-log step texts of one site in order (" : 사업장 연동" ...).
    virtual std::vector<std::string> StepTexts() const = 0;
    virtual std::string SiteName() const = 0;
    virtual std::string SiteBizNo() const = 0;

    virtual sim::CorvaneSim& Sim() = 0;
    // The installation's program folder (CORVANE_HOME of a runner started on it).
    virtual std::string Folder() const = 0;
    // A connection of the caller's own to the line's ERP database, opened.
    virtual std::unique_ptr<TDbConnection> Connect() = 0;
    // What an integrity check of the ERP database found, and whether a lock is still held there
    // (a write that cannot start at once); "" when the database is sound and free.
    virtual std::string DatabaseProblems() = 0;
    // One run of the line's module as the frame runs it (created by class name, BaseInfoLink) with
    // LinkResult set and the run log emptied first. Returns BaseInfoLink's result; LinkResult and
    // RunLog() tell about the steps.
    virtual bool Run() = 0;

    // The staging tables the first pass pushes, each with pending rows at the start: the six master
    // data tables and the line's own.
    virtual std::vector<std::string> PushTables() const;
    // Rows of a table of the line's ERP that meet the condition.
    virtual long long Count(const std::string& table, const std::string& where) = 0;
    // Pending rows (LINK_CD '6000', 'ES'/'EG') and rows marked sent ('EE') of a staging table.
    long long Pending(const std::string& table) {
        return Count(table, "LINK_CD = '6000' AND TRMS_STS IN ('ES', 'EG')");
    }
    long long Sent(const std::string& table) { return Count(table, "TRMS_STS = 'EE'"); }
    // A pending department whose code and name are exactly these texts.
    virtual void StageDepartment(const std::string& code, const std::string& name) = 0;

    // Card approvals n = 1..count waiting for their resolutions, and the resolution of approval n
    // with this remark.
    virtual void StageCardApprovals(int count = 3) = 0;
    virtual TJson CardResolution(int n, const std::string& apprSeqNo, const std::string& remark) = 0;
    // What a card resolution wrote into approval n: its remark, "" when nothing was written, or
    // "<partly>" when only part of what a resolution writes is there.
    virtual std::string CardRemark(int n) = 0;

    // What the line needs to book expense resolutions (accounts, banks), and one line of an expense
    // resolution that it books into two journal rows of LK_FC_COA_KGAAP.
    virtual void StageExpenseBooking() = 0;
    virtual TJson ExpenseResolution(const std::string& apprSeqNo, const std::string& lineNo) = 0;

    // Runs the module while the server ends the step's transaction as the second card resolution
    // is written (a deadlock victim, a dropped attachment); afterwards the ERP works normally again.
    virtual void RunLosingTheTransactionAtTheSecondCard() = 0;

    // Runs the module while the server ends the transaction of the step that writes table (a push
    // table, CATS_TMP_APPROVAL/ISS_APPR_HIS for the card resolutions) at its write there:
    //   dropped false: a deadlock victim; the transaction is gone, the session lives on;
    //   dropped true:  the connection is dropped with the transaction.
    // Returns whether the fault could be made where the step writes; afterwards the ERP works
    // normally again.
    virtual bool RunLosingTheTransactionAt(const std::string& table, bool dropped) = 0;
    // The table the card resolutions are written into.
    virtual std::string CardTable() const = 0;
};

using TErpTestContextFactory = std::unique_ptr<TErpTestContext> (*)();

// The two implementations. Each skips (GTEST_SKIP in the caller) where its engine is missing:
// nullptr from the factory means "not here".
std::unique_ptr<TErpTestContext> MakeOrvantaErpContext();
std::unique_ptr<TErpTestContext> MakeMarlo2ErpContext();

// The step lines of the current run's log without their time stamps (cause lines apart).
std::vector<std::string> RunLogLines();
// The cause lines that follow failure lines ("<failure line> 원인 : <cause>"), kept out of
// RunLogLines().
std::vector<std::string> RunLogCauses();

// The run log of one site where every step succeeded except those whose texts are listed.
std::vector<std::string> SiteRunLog(const TErpTestContext& context,
                                    const std::vector<std::string>& failed = {});

// One run of the headless runner (CorvaneLinkData_Real --headless --once) on a program folder, as
// a process: its exit status (or -signal) and what it printed. With fullDisk the program folder
// is, for the runner alone, a copy on a small file system that is filled to the last byte (a
// tmpfs in a mount namespace of its own, made by unshare); database files stay on their disk.
// Status -2 when that cannot be made here.
struct TRunnerRun {
    int Status = -1;
    std::string Out;
    std::string Err;
};
bool RunnerBuilt();
TRunnerRun RunHeadlessRunner(const std::string& home, bool fullDisk = false);

// Creates the module registered under className through the library's registry and runs it as
// TErpTestContext::Run describes, over the period from..to ("" = whole period).
bool RunLinkModule(const std::string& className, const std::string& from = "", const std::string& to = "");

} // namespace corvane::test
