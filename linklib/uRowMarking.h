#pragma once

// Marking the rows of a staging table: the sent rows of a push set 'EE' only while they still hold
// what was sent (MarkRowsUnchanged), and keyed updates in bound batches (UpdateByKeys).

#include "uQuery.h"
#include "uSelectList.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// A keyed UPDATE: UPDATE Table SET Set WHERE [Before AND] <keys> [AND After]. One key column
// gives "Column IN (:s0, :s1, ...)"; several give "(A = :a0 AND B = :b0) OR ..." (in brackets when
// Before or After is there). Every key value is bound, named by its column's Stem and its place.
struct TKeyedUpdate {
    struct TKeyColumn {
        std::string Column;
        std::string Stem;
    };
    std::string Table;
    std::string Set; // "PAYLINK_YN = 'Y'"
    std::vector<TKeyColumn> KeyColumns;
    std::string Before; // a fixed condition in front of the keys, "" for none
    std::string After;  // a condition after the keys, "" for none; its values in Params
    TDbParams Params;
    // Traced as TraceText + " 시작" / "  종료" around every statement; a failure traces
    // FailureTrace + ": " + cause and raises ELinkStepError(TraceText + " 실패").
    std::string TraceText;
    std::string FailureTrace;
};

// Runs update for the key rows (one value per key column each), at most Batch rows per
// statement, through exec.
void UpdateByKeys(TDbQuery& exec, const TKeyedUpdate& update,
                  const std::vector<std::vector<std::string>>& keyRows, std::size_t batch);

// How the sent rows of an outbound table are marked.
struct TMarkTarget {
    std::string Table;      // "LK_BA_DEPT"
    std::string KeyColumn;  // the mark key column of the table
    std::string ValueField; // the item of the pending query that holds the key value
};

// Keys per marking statement: enough to keep a large push at a handful of statements per thousand
// rows, few enough for SQL Server's 2 100 bound parameters and Firebird's 1 500 members of an IN list.
inline constexpr std::size_t kMarkBatchSize = 1000;

// The rows a push sent: per row the value of every column of its pending query, packed in one
// buffer (a few bytes beside the values themselves).
class TSentRows {
public:
    void Add(const std::vector<std::optional<std::string>>& row);
    std::size_t Count() const { return starts_.size(); }
    // Calls f(values) for every row in order.
    void ForEach(const std::function<void(const std::vector<std::optional<std::string>>&)>& f) const;
    // The values of row i, as views into the buffer (valid until the next Add).
    void Get(std::size_t i, std::vector<std::optional<std::string_view>>& values) const;

private:
    std::string packed_;
    std::vector<std::size_t> starts_; // where each row begins in packed_
    std::size_t columns_ = 0;
};

// Sets TRMS_STS 'EE' on the pending rows (LINK_CD '6000', TRMS_STS 'ES'/'EG') that still hold what
// was sent: the row's key (target.KeyColumn = the ValueField item) and every other item of select
// as read. Inside a transaction it works by keys, kMarkBatchSize keys at a time, in three
// statements: it holds the pending rows of the keys (an update that changes nothing), reads them
// back with select's items and compares them with what was sent, then marks the keys whose pending
// rows all were sent. A key whose pending rows were only partly sent (a new version staged beside
// the sent one) has its sent rows marked one by one, each compared in the statement (per row its
// key and every item bound, a null as IS NULL). A row that appears under the keys between the
// statements (the counts of rows held, read and marked disagree) withdraws the marks to a
// savepoint, and every row is then marked that way. Outside a transaction only that way is used.
// tracePrefix names the line in the traces ("Marlo2.0", "Orvanta"): "<prefix> Corvane 연동상태
// 업데이트 시작" / "...  종료" around each batch; a failure traces "<prefix> Corvane 연동여부 설정
// 실패: " + cause and raises ELinkStepError "<prefix> Corvane 연동상태 업데이트 실패".
// beforeMarking, when set, runs after a batch was read back and before it is marked (a test
// writes there as another ERP user would at the worst moment).
void MarkRowsUnchanged(TDbQuery& exec, const std::string& tracePrefix, const TMarkTarget& target,
                       const std::vector<TSelectItem>& select, const TSentRows& rows,
                       const std::function<void()>& beforeMarking = {});

} // namespace corvane
