#pragma once

// The resolution pull: fetching a list of resolutions from the service, taking them over at most
// once, and confirming those that were taken over after the step committed them.

#include "uCorvane_Api.h"
#include "uLink_Module.h"
#include "uQuery.h"
#include "uStagingPush.h"

#include <functional>
#include <string>

namespace corvane {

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

} // namespace corvane
