#pragma once

// Steps that move rows one at a time between two databases, each row in its own pair of
// transactions (the Fenwold link: its link server and the dealer's ERP). The receiving side is
// committed first and the giving side, which holds the row's transfer mark, after it: a crash
// between the two commits leaves the row written and still pending, so the next run repeats it,
// and the receiving statements are written as upserts that can be repeated. A row counts as
// transferred only once both commits went through.
//
//   auto counts = RunRowByRow(dm.ADOQueryC1, dm.ADOConnectionD1, dm.ADOConnectionC1, &retake,
//                             [&](TDbQuery& row, TRowOutcome& outcome) {
//       WriteRowIntoErp(dm.ADOQueryD1, row);                   // raises on any error
//       MarkRow(dm.ADOQueryC2, "TB_BUSIPLCD", {...});
//   });

#include "uLink_Module.h"
#include "uQuery.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace corvane {

// Opens source and, for every row in its order: begins a transaction on both connections, runs
// Row (the cursor of source stands on the row), checks that both transactions are still open on
// their servers, commits receiving and then giving. An error in any of these rolls back what is
// still open on both sides, clears LinkResult, traces the error and counts the row as failed; the
// next row follows. An error of the source query itself propagates (nothing was written).
// BeforeRow, when set, runs before each row's transactions begin, with the row's number from 1
// (a test writes there as the other side would while the step is under way).
TStepCounts RunRowByRow(TDbQuery& Source, TDbConnection& Receiving, TDbConnection& Giving,
                        const std::function<void()>& Row,
                        const std::function<void(int RowNo)>& BeforeRow = {});

// What a row's work reports besides success (returning) and failure (raising).
class TRowOutcome {
public:
    // The row was written but cannot be completed yet (a row it needs is missing): what was
    // written is committed on both sides all the same, the row is not marked (the work leaves its
    // mark out) and counts as failed, so it is taken again by the next run. RunLogLine says why.
    void KeepPending(std::string RunLogLine);
    bool KeptPending() const { return kept_; }
    // A run-log line written once the row has been committed on both sides.
    void AddRunLogOnCommit(std::string Line) { lines_.push_back(std::move(Line)); }
    const std::vector<std::string>& RunLogLines() const { return lines_; }

private:
    bool kept_ = false;
    std::vector<std::string> lines_;
};

// How a step takes each row again inside the giving side's transaction before it works on it. The
// source query reads all rows at the start, and until the step comes to a row the other side may
// change it; the mark must confirm what was written, not what was read minutes before. So the row
// is first held on the giving side (Hold: an update that changes nothing, after which no one else
// changes the row until the commit) and then read again by Sql restricted to its key; the work
// gets that row. A row that is no longer pending (held or read again, nothing found) is left out:
// rolled back, neither success nor failure.
struct TRowRetake {
    struct TKeyColumn {
        std::string Column;     // the column of Table: "ORDER_KEY"
        std::string Expression; // the column as Sql names it: "ITEM.ORDER_KEY"
        std::string Field;      // the field of the source's rows that holds the value: "SLIPNO_MARLO"
    };
    std::string Table;     // the giving table whose row the step marks
    std::string Hold;      // "IF_STS = IF_STS"
    std::string Condition; // the rows still pending: "IF_STS IN ('ES', 'EG')"
    std::string Sql;       // the source query with its WHERE conditions, without ORDER BY
    TDbParams Params;      // the parameters of Sql
    std::vector<TKeyColumn> Key;
};

// The work on one row: Row is the row as taken again (or the source's cursor without a retake).
using TRowWork = std::function<void(TDbQuery& Row, TRowOutcome& Outcome)>;

// RunRowByRow with the row taken again under a hold (Retake; null: the source's row as read) and
// an outcome: a row kept pending is committed, counted as failed and clears LinkResult; the run-log
// lines of a committed row are written after its commit.
TStepCounts RunRowByRow(TDbQuery& Source, TDbConnection& Receiving, TDbConnection& Giving,
                        const TRowRetake* Retake, const TRowWork& Work,
                        const std::function<void(int RowNo)>& BeforeRow = {});

// Runs the statement of exec and raises ELinkStepError What + " : 대상 자료가 없습니다." when it
// changed no row: an update or a mark that matches nothing must fail its row, not pass it as done.
long long ExecChangingRows(TDbQuery& Exec, const std::string& What);

// Column names and values of a row's key, in order.
using TRowKey = std::vector<std::pair<std::string, std::string>>;

// "UPDATE <Table> SET <Set> WHERE <Condition> AND <key1> = :k0 AND ..." with every key value bound;
// raises as ExecChangingRows when no row matched. Table, Set, Condition and the key names are
// the caller's constants, never data.
void UpdateRowByKey(TDbQuery& Exec, const std::string& Table, const std::string& Set,
                    const std::string& Condition, const TRowKey& Key);
// The same without the check: returns the number of rows the update matched.
long long UpdateRowsByKey(TDbQuery& Exec, const std::string& Table, const std::string& Set,
                          const std::string& Condition, const TRowKey& Key);

} // namespace corvane
