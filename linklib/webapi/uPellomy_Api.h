#pragma once

// The client of the Pellomy and QUELDA expense services: the request object, the form body
// "JSONData=" + JSON, the answer decoding, the result codes per message, the paged department list
// and the trace lines around every call. The link library and the configuration program both use
// it; it needs the foundation and the HTTP transport only.

#include "uJson.h"
#include "uSettingsCatalog.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

enum class TPellomyMessage {
    UserLogin,      // user_lgn_proc_r001, department endpoint
    DeptList,       // dvsn_list_r001, department endpoint
    CardList,       // CARD_APPR_R001, API endpoint
    ResolutionList, // APPR_PROC_R001, API endpoint
};

struct TPellomyMessageInfo {
    const char* TranNo;
    const char* Label; // used in trace lines only
    bool OnDeptEndpoint;
    const char* SuccessCode;     // compared as a whole string
    const char* LinkErrorPrefix; // the link library's error text starts with it ("" for the login)
};
const TPellomyMessageInfo& PellomyMessageInfo(TPellomyMessage message);

// Who calls: the two programs word the address trace line and a refused result differently.
enum class TPellomyCaller {
    LinkLibrary,   // "<TRAN_NO>:\r\n<address>"; prefix + RSLT_MSG + " [" + RSLT_CD + "])"
    ConfigProgram, // "VarPELLOMY_API_URL:\r\n<address>"; RSLT_MSG + " [" + RSLT_CD + "]"
};

// Every failure of a call: transport, HTTP status, an answer that cannot be read. The text is
// what the caller traces and shows.
class EPellomyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The service answered with a result code other than the message's success code.
class EPellomyResultError : public EPellomyError {
public:
    EPellomyResultError(const std::string& text, std::string code, std::string message)
        : EPellomyError(text), Code(std::move(code)), Message(std::move(message)) {}
    std::string Code;
    std::string Message;
};

// The endpoints (TPellomyEndpoints) come from ReadServiceAddresses (uSettingsCatalog.h).

// The identifiers sent in the request root. USE_INTT_ID and USER_ID go only where the message
// carries them.
struct TPellomyIdentity {
    std::string PTL_ID;
    std::string CHNL_ID;
    std::string USE_INTT_ID;
    std::string USER_ID;
};

// Compact JSON text with non-ASCII characters as they are. Inside strings "&", "+", "%" and "="
// are written as \u0026, \u002B, \u0025 and \u003D: a peer that form-decodes the body cannot
// turn them into blanks or field separators, and every JSON parser still reads the same text.
std::string PellomyJsonText(const TJson& value);
// "JSONData=" + the JSON text in UTF-8 with characters up to 32 trimmed at both ends; the JSON is
// not percent-encoded.
std::string PellomyFormBody(const TJson& request);
// The answer's URL decoding: "%XX" is a byte, "%%" a "%", "+" a blank. A "%" without two more
// characters, or with two that are not hexadecimal digits, raises EPellomyError.
std::string PellomyUrlDecode(std::string_view body);
// URL-decodes the answer body, checks that it is UTF-8 and parses it; it must be a JSON object.
TJson ParsePellomyAnswer(std::string_view body);

// A field of an answer record as text: a string as it is, "NULL" in any letter case as empty, a
// number in decimal, anything else empty.
std::string PellomyField(const TJson& record, const char* name);
// RSLT_CD of an answer as text.
std::string PellomyResultCode(const TJson& answer);

// The root of a request: PTL_ID, CHNL_ID, TRAN_NO, then USE_INTT_ID, USER_ID, TRMS_DT and
// TRMS_TKTM (local time now) where the message carries them, and an empty REQ_DATA.
TJson NewPellomyRequest(TPellomyMessage message, const TPellomyIdentity& identity);

// A count of a payload (INQ_TOTL_NCNT) as a number: anything but decimal digits raises
// EPellomyError with the conversion error text.
long long PellomyCount(const TJson& payload, const char* name);

// The department list, ten records a page, for the total the count request reported: the number
// of pages, and the number of records expected on page pageNo (1-based; the last page the rest, 0
// past it). Worked out page by page: the total is the service's word and may be any size.
long long PellomyPageCount(long long total);
int PellomyPageSize(long long total, long long pageNo);

class TPellomyClient {
public:
    TPellomyClient(TPellomyEndpoints endpoints, TPellomyCaller caller);

    const TPellomyEndpoints& Endpoints() const { return endpoints_; }

    // Sends one request and returns the payload, the first element of RESP_DATA. PageNo > 0 marks
    // the trace lines of a department page.
    TJson Send(TPellomyMessage message, const TJson& request, long long pageNo = 0) const;

    // user_lgn_proc_r001 with PTL_ID and CHNL_ID of identity; returns the payload.
    TJson Login(const TPellomyIdentity& identity, const std::string& userId,
                const std::string& password) const;
    // dvsn_list_r001: the count request, then one request for each page the total announces. A page
    // that holds fewer records than it should (an empty page included, wherever it comes) fails the
    // fetch with EPellomyError; records past the expected number are not taken. BSUN_CD goes into
    // REQ_DATA when given.
    std::vector<TJson> Departments(const TPellomyIdentity& identity,
                                   const std::optional<std::string>& bsunCd) const;
    // CARD_APPR_R001; returns the payload (REG_NCNT, CARD_REC).
    TJson Cards(const TPellomyIdentity& identity) const;
    // APPR_PROC_R001 for the date range as the runner passes it; returns the payload (REG_NCNT, REC).
    TJson Resolutions(const TPellomyIdentity& identity, const std::string& startDate,
                      const std::string& endDate) const;

private:
    std::string Post(const std::string& url, const std::string& body) const;

    TPellomyEndpoints endpoints_;
    TPellomyCaller caller_;
};

// What the configuration program learns from a login payload for the entered business number
// (SITEKEY) and link kind. Checks, each failing one replacing the text of the one before: STTS
// "1", BSNN_NO equal to the business number, USER_DSNC "A". UseInttId is set only when all pass.
// PELLOMY_LINK: BsunIds joins BSUN_ID of every BSUN_REC record with ";" and BsnnNo is BSNN_NO of
// the (last) record with MAIN_BLNG_YN "Y"; QUELDA_LINK: BsunIds stays empty and BsnnNo is the
// payload's BSNN_NO.
struct TPellomyLoginResult {
    std::string UseInttId;
    std::string BsnnNo;
    std::string BsunIds;
    std::string CheckFailure; // "" when every check passed, else the text + "확인후 인증하세요"
};
TPellomyLoginResult CheckPellomyLogin(const TJson& payload, const std::string& siteKey,
                                      const std::string& linkKind);

// The configuration program's login: user_lgn_proc_r001 with PTL_ID and CHNL_ID of identity, the
// entered user id and password, then CheckPellomyLogin for the entered business number. Raises
// EPellomyError when the call fails (EPellomyResultError: RSLT_MSG + " [" + RSLT_CD + "]" with a
// client of TPellomyCaller::ConfigProgram).
TPellomyLoginResult RequestPellomyLogin(const TPellomyClient& client, const TPellomyIdentity& identity,
                                        const std::string& userId, const std::string& password,
                                        const std::string& siteKey, const std::string& linkKind);

} // namespace corvane
