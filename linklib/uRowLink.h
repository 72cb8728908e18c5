#pragma once

// Steps that move rows one at a time between two databases, each row in its own pair of
// transactions (the Fenwold link: its link server and the dealer's ERP). The receiving side is
// committed first and the giving side, which holds the row's transfer mark, after it: a crash
// between the two commits leaves the row written and still pending, so the next run repeats it,
// and the receiving statements are written as upserts that can be repeated. A row counts as
// transferred only once both commits went through.
//
//   auto counts = RunRowByRow(dm.ADOQueryC1, dm.ADOConnectionD1, dm.ADOConnectionC1, [&] {
//       WriteRowIntoErp(dm.ADOQueryD1);                        // raises on any error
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
TStepCounts RunRowByRow(TDbQuery& Source, TDbConnection& Receiving, TDbConnection& Giving,
                        const std::function<void()>& Row);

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

} // namespace corvane
