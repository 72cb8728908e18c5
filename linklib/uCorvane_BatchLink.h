#pragma once

// TCorvane_BatchLink: the batch registration behind the runner's "일괄연동" button. It fills the
// outbound staging tables of every ERP database for the first time: each step copies, in one
// INSERT ... SELECT, the master rows whose key is not yet staged, as waiting for transfer ('ES',
// LINK_CD '6000'). Keys already staged are never copied again, so the batch can be repeated. It
// sends nothing to the service and writes no run log; its outcome is its result and its traces.

#include "uLink_Module.h"

#include <string>
#include <vector>

namespace corvane {

// One column of a batch insert: the staging column and the value it gets from the source row
// (nullptr: the source column of the same name).
struct TBatchColumn {
    const char* Target;
    const char* Value = nullptr;
};

// One batch step: INSERT INTO Target (...) SELECT ... FROM Source WHERE Filter AND SourceKey NOT
// IN (the TargetKey values already staged).
struct TBatchStep {
    const char* Name; // "LinkDeptForOVT"
    const char* Target;
    const char* Source;
    const char* SourceKey;
    const char* TargetKey;
    const char* Filter; // "" for none
    std::vector<TBatchColumn> Columns;
    const char* ErrorPrefix;
};

class TCorvane_BatchLink : public TLinkModule {
public:
    explicit TCorvane_BatchLink(TComponent* Owner);
    ~TCorvane_BatchLink() override;

    // True when every "MS-SQL" connection of DBList and then every "FIRE BIRD" site of SiteList
    // was processed without error; stops at the first one that fails.
    bool CVLink(const std::string& FromDate, const std::string& ToDate);
    // The frame starts modules through their entry operation; for the batch that is CVLink.
    bool BaseInfoLink(const std::string& FromDate, const std::string& ToDate) override {
        return CVLink(FromDate, ToDate);
    }

    // The five steps on one SQL Server ERP (each its own transaction); false when the database
    // could not be connected or a step failed (the steps before it stay committed).
    bool BaseInfoLinkForOVT(const TTbl_DB_INFO& Db);
    // The five steps on one Firebird workplace database.
    bool BaseInfoLinkForMarlo(const TTbl_Site_INFO& Site);

    // The steps, in order, and the statement of one of them (for traces and tests). Each line keeps
    // its steps in its own folder: orvanta/uOrvanta_BatchSteps.cpp (ErpSteps) and
    // marlo2/uMarlo2_BatchSteps.cpp (FirebirdSteps).
    static const std::vector<TBatchStep>& ErpSteps();
    static const std::vector<TBatchStep>& FirebirdSteps();
    static std::string StatementOf(const TBatchStep& Step);

private:
    // Runs one step on q inside the connection's transaction; raises ErrorPrefix + the cause.
    void RunBatchStep(const TBatchStep& Step, TDbQuery& Q, const TDbParams& Params);
    bool RunSteps(const std::vector<TBatchStep>& Steps, TDbQuery& Q, TLinkConnection Connection,
                  const TDbParams& Params);
};

// Registers TCorvane_BatchLink in the library's class registry.
void RegisterBatchLinkClasses(TComponentRegistry& Registry);

} // namespace corvane
