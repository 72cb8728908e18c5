#pragma once

// The staging-table protocol shared by the link modules of both ERP lines: pushing the pending
// rows of an outbound LK_ table as one Corvane message, marking the sent rows 'EE', fetching a
// resolution list and confirming the resolutions that were taken over. Everything here is
// engine-neutral (bound parameters only); the modules supply their SQL dialect and texts.

#include "uCorvane_Api.h"
#include "uLink_Module.h"
#include "uQuery.h"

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

// One member of an outbound record: its JSON key and where the value comes from.
struct TRecordField {
    std::string Key;
    std::string Column;       // the column of the pending row; empty: Constant is sent
    std::string Constant;     // a fixed value ("0", "Y", "")
    std::size_t MaxChars = 0; // > 0: the column's value cut to its first MaxChars characters

    static TRecordField Col(std::string key, std::string column) {
        return {std::move(key), std::move(column), {}};
    }
    // A column cut to its first maxChars characters, for engines whose SUBSTRING would count the
    // bytes of a CP949 text (Firebird, charset NONE) and split a two-byte character.
    static TRecordField ColCut(std::string key, std::string column, std::size_t maxChars) {
        return {std::move(key), std::move(column), {}, maxChars};
    }
    static TRecordField Fixed(std::string key, std::string value) {
        return {std::move(key), {}, std::move(value)};
    }
};

// When a record goes out as a deletion (PROC_GB "D") rather than a creation ("C").
enum class TProcGbRule {
    None,            // the record carries no PROC_GB
    Deleted,         // DEL_YN = "Y"
    DeletedOrUnused, // DEL_YN = "Y" or USE_YN = "N"
};

// The records of every row of q, from the first: PROC_GB first (unless None), then the fields in
// order, all JSON strings; a null column gives "".
TJson BuildRecordArray(TDbQuery& q, TProcGbRule procGb, const std::vector<TRecordField>& fields);

// How the sent rows of an outbound table are marked.
struct TMarkTarget {
    std::string Table;      // "LK_BA_DEPT"
    std::string KeyColumn;  // the mark key column of the table
    std::string ValueField; // the item of the pending query that holds the key value
};

// Keys per marking statement: enough to keep a large push at a handful of statements per thousand
// rows, few enough for SQL Server's 2 100 bound parameters and Firebird's 1 500 members of an IN list.
inline constexpr std::size_t kMarkBatchSize = 1000;

// What the module sends every request with.
struct TLinkCredentials {
    std::string CertKey;      // SECR_KEY
    std::string SiteKey;      // REP_BIZ_REG_NO
    TServiceEndpoint Service; // the Corvane API of the run's mode
};

// One master data push: pending query, message and marking.
struct TPushStep {
    std::string TraceName; // "TTMarlo2_Link.LinkDeptForOVT": traced with " 시작" and " 종료"
    std::string PendingSql;
    TDbParams PendingParams;
    std::string ApiKey;    // "dept_rel_c001"
    std::string RecordKey; // "DEPT_REC"
    TProcGbRule ProcGb = TProcGbRule::None;
    std::vector<TRecordField> Fields;
    TMarkTarget Mark;
    std::string ErrorPrefix; // "Marlo2.0 부서 연동중 오류발생("
};

// Runs a push: runs the pending query on reader's connection; no row ends the step at once
// (success, nothing sent); otherwise posts every row in one message and, on "0000", marks the
// rows sent through writer. The message is written while the rows are read, so a push holds one
// message and the values of its rows packed, never the rows, a document and its encodings at once.
// A row is marked only while every column the pending query read still holds what was sent
// (MarkRowsUnchanged): a row that an ERP user staged again while the message was on its way
// stays pending and goes out in the next run. Every value CP949 could not hold went out as '?':
// the run log names its table, key and column. A refused message raises ELinkStepError with
// ErrorPrefix; any error is traced and raised again unchanged, so the caller rolls the step back.
// Returns the rows sent.
std::size_t RunPushStep(const TPushStep& step, TDbQuery& reader, TDbQuery& writer,
                        const TLinkCredentials& cred, const std::string& markTracePrefix);

// One item of a SELECT list: its expression and the name the engine reports for it.
struct TSelectItem {
    std::string Expression;
    std::string Name;
};
// The items of the SELECT list of a single-table query ("SELECT a, f(b) AS B FROM T ..."), split at
// the commas outside brackets and literals. Throws std::invalid_argument for another statement.
std::vector<TSelectItem> SelectListOf(const std::string& sql);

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

// Posts a list request (REQ_DATA[0].BIZ_NO = bizNo) and returns a new object whose "RESOL_REC"
// holds the resolution objects of RESP_DATA[0].RESOL_REC in order. An accepted answer without a
// RESP_DATA element or without RESOL_REC is an empty list; a RESOL_REC that is not an array
// raises ECorvaneApiError.
TJson FetchResolutionList(const TLinkCredentials& cred, const std::string& apiKey, const std::string& bizNo,
                          const std::string& errorPrefix);

// The texts of the success marker the modules set on each resolution object.
inline const char* const kResolutionSuccess = "성공";
inline const char* const kResolutionFailure = "실패";

// Raises ELinkStepError "<connection name> 트랜잭션이 유실되어 작업을 저장하지 못했습니다." when
// the transaction the step began on connection is no longer open on the server
// (TDbConnection::TransactionAlive): a deadlock victim's or a dropped connection's writes are
// gone, and the statements after them would run outside any transaction. The step then fails and
// rolls back, so nothing it took over is confirmed and the service offers it again. The pulls call
// it after every resolution that failed, before they write anything more.
void RequireStepTransaction(TDbConnection& connection);

// Sends the receipt ("resollist_rcv_c001") for every resolution of list["RESOL_REC"] whose
// SUCCESS is "성공", in order ({APPR_SEQ_NO, RESOLLIST_SEQ_NO}); an empty RCV_REC is sent too.
// It goes out after the step committed what it wrote for them: a confirmed resolution is never
// offered again, so it must not be confirmed before its booking is safe. Traces traceName + " 시작"
// / " 종료"; a refusal raises with errorPrefix; errors are traced and raised again.
void SendResolutionReceipt(const TLinkCredentials& cred, const TJson& list, const std::string& traceName,
                           const std::string& errorPrefix);

// Books the expense resolutions of list["RESOL_REC"] at most once. A line whose APPR_SEQ_NO and
// RESOLLIST_SEQ_NO already have journal rows in LK_FC_COA_KGAAP (both lines keep them there for
// the payment report) was booked by an earlier run whose receipt never reached the service: it is
// not booked again but gets SUCCESS "성공", so that it is confirmed now. book gets the other lines
// in their places (a booked line leaves a null there, so no resolution joins across it) and sets
// their SUCCESS, which is copied back into list. reader runs the look-ups inside the step.
void BookResolutionsOnce(TDbQuery& reader, TJson& list, const std::function<void(TJson&)>& book);

struct TResolutionCounts {
    int Success = 0;
    int Failure = 0;
};
// Resolutions with SUCCESS "성공" and all others (a missing SUCCESS counts as a failure).
TResolutionCounts CountResolutions(const TJson& list);

// The resolution pull of a step: traces traceName + " 시작"; fetch() gives the list; an empty
// RESOL_REC ends the step at once (success). Otherwise apply(list) takes the resolutions over and
// sets their SUCCESS, counts gets the success and failure counts, commit() makes the step's writes
// permanent, and only then confirm(list) sends the receipt; the result is true (traced traceName +
// " 종료") when none failed. A receipt that fails fails the step but leaves the booking in place;
// the service offers those resolutions again and the next run confirms them without booking them
// twice (BookResolutionsOnce), as after a stop between commit and receipt. An error is traced and
// raised again.
bool RunResolutionPull(const std::string& traceName, TStepCounts& counts, const std::function<TJson()>& fetch,
                       const std::function<void(TJson&)>& apply, const std::function<void()>& commit,
                       const std::function<void(const TJson&)>& confirm);

// The payment report: the paid resolution lines that were not reported yet (a query giving
// APPR_SEQ_NO, RESOLLIST_SEQ_NO, EMP_NO, PLAN_DATE) go out as PAY_REC of one
// "resollist_cash_pay_c001" message; after "0000" the lines are flagged with Flag (key columns
// APPR_SEQ_NO, RESOLLIST_SEQ_NO), FlagBatch lines per statement.
struct TPaymentReport {
    std::string TraceName; // traced with " 시작" and " 종료"; nothing pending ends it without " 종료"
    std::string PaidLinesSql;
    std::string ErrorPrefix;
    TKeyedUpdate Flag;
    std::size_t FlagBatch = 1;
};
void RunPaymentReport(const TPaymentReport& report, TDbQuery& reader, TDbQuery& writer,
                      const TLinkCredentials& cred);

// The column of the first row that sql with params gives on q, "" when it gives none.
std::string FirstValue(TDbQuery& q, const std::string& sql, const TDbParams& params,
                       const std::string& column);
// The column when sql gives exactly one row, "" for none or several.
std::string OnlyValue(TDbQuery& q, const std::string& sql, const TDbParams& params,
                      const std::string& column);

} // namespace corvane
