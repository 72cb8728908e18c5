#pragma once

// The link-test frame: what the cases that both ERP lines share need to know about a line, so that
// each case is written once and runs against the embedded Orvanta ERP and the Firebird Marlo2 ERP
// alike. A context is one fresh installation (program folder, settings, ERP, stand-in service)
// with one site; its hooks describe where the lines differ (tables, engine, how a transaction is
// lost).

#include "CorvaneSim.h"
#include "uCorvane_Api.h"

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

    // Three card approvals (n = 1, 2, 3) waiting for their resolutions, and the resolution of
    // approval n with this remark.
    virtual void StageCardApprovals() = 0;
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
};

using TErpTestContextFactory = std::unique_ptr<TErpTestContext> (*)();

// The two implementations. Each skips (GTEST_SKIP in the caller) where its engine is missing:
// nullptr from the factory means "not here".
std::unique_ptr<TErpTestContext> MakeOrvantaErpContext();
std::unique_ptr<TErpTestContext> MakeMarlo2ErpContext();

// The run-log lines of the current run without their time stamps.
std::vector<std::string> RunLogLines();

// The run log of one site where every step succeeded except those whose texts are listed.
std::vector<std::string> SiteRunLog(const TErpTestContext& context,
                                    const std::vector<std::string>& failed = {});

// Creates the module registered under className through the library's registry and runs it as
// TErpTestContext::Run describes, over the period from..to ("" = whole period).
bool RunLinkModule(const std::string& className, const std::string& from = "", const std::string& to = "");

} // namespace corvane::test
