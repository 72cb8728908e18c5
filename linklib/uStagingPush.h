#pragma once

// The push step: the pending rows of an outbound LK_ staging table go out as one Corvane message
// and are marked 'EE' after the service took them. Engine-neutral (bound parameters only); the
// modules supply their pending queries, field tables and texts.

#include "uCorvane_Api.h"
#include "uQuery.h"
#include "uRowMarking.h"

#include <string>
#include <vector>

namespace corvane {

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

} // namespace corvane
