#pragma once

// The client of the Corvane web API: the request envelope, the two encoding passes of the form
// value, the form post on the HTTP transport and the table of result codes; the link modules and
// the configuration program's certification-key request (RequestCorvaneCertKey) use it.

#include "uCodePage.h"
#include "uHttpTransport.h"
#include "uJson.h"
#include "uSettingsCatalog.h"

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// Raised by PostCorvaneAPI for every failure of the exchange itself: no connection, time-out,
// HTTP error status, empty answer or an answer that is not a JSON object.
class ECorvaneApiError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Encoding pass A over the CP949 bytes of the JSON text: ! $ ' ( ) * - . 0-9 @ A-Z _ a-z stay,
// a blank becomes "+", every other byte "%XX"; blanks at both ends are trimmed.
std::string CorvaneEncodePassA(std::string_view bytes);
// Encoding pass B, the HTTP client's parameter encoding: # % * < > [ ], bytes below 0x21 and above
// 0x80 become "%XX" (upper-case hexadecimal digits); every other byte stays.
std::string CorvaneEncodePassB(std::string_view bytes);
// The form body of a request: "JSONData=" + pass B (pass A (CP949 of the compact JSON)).
std::string CorvaneFormBody(const TJson& request);

// The form body of a request written piece by piece while its records are read, so that a large
// message exists once, as its body, and never as a document, a JSON text and its encodings at
// once. The body is byte for byte what CorvaneFormBody gives for the whole JSON text.
class TCorvaneFormWriter {
public:
    TCorvaneFormWriter();
    // JSON text as it is: punctuation, member names, numbers.
    void Json(std::string_view utf8Json);
    // One JSON string holding value, written as CompactJson writes it. False when CP949 cannot
    // hold a character of it: that character is sent as '?'.
    bool String(std::string_view value);
    // The body in parts of about a mebibyte: a growing body is never copied into a larger block.
    std::vector<std::string> TakeParts();
    // The body in one piece.
    std::string TakeBody();
    // The JSON text written so far, kept in development mode only, for the trace.
    const std::string& TraceJson() const { return traceJson_; }

private:
    void Encode(std::string_view ansi);

    TUtf8ToAnsiStream toAnsi_;
    std::vector<std::string> parts_;
    std::string ansi_;
    std::string traceJson_;
    bool keepJson_;
};

// The message of a result code; exact comparison, "알 수 없는 오류" for every unknown code.
std::string ResultCodeMessage(const std::string& Code);

// Posts Request to the Corvane API at Service (ReadServiceAddresses) and parses the answer into
// Response (emptied first). One new connection per request; 30 s to connect and 30 s without data
// while reading; no redirects, no proxy; TLS certificates are verified when the URL is https,
// trusting in addition Service.CaFile when it is set. Raises ECorvaneApiError. A number of the answer with a
// fraction or an exponent comes as a string holding its text as sent, so that amounts stay exact;
// whole numbers stay numbers.
void PostCorvaneAPI(const TServiceEndpoint& Service, const TJson& Request, TJson& Response);
// The same for a body that TCorvaneFormWriter made (its parts); traceJson is its JSON text for
// the trace.
TJson PostCorvaneForm(const TServiceEndpoint& Service, std::vector<std::string> BodyParts,
                      const std::string& TraceJson);

// The envelope every module request starts from: SECR_KEY, KEY, DOMN "CORVANE", SORT "" and
// REQ_DATA holding one object with REP_BIZ_REG_NO. The module adds its record array or BIZ_NO to
// request["REQ_DATA"][0].
TJson NewCorvaneRequest(const std::string& CertKey, const std::string& ApiKey, const std::string& SiteKey);

// The form body of the certification-key request: "JSONData=" + the CP949 JSON text without
// blanks and control characters at either end, encoded once by pass B, with "+", "&" and "=" also
// escaped so that the form decodes to the text as it was. Unlike the module requests it has no
// pass A.
std::string CorvaneCertFormBody(const std::string& AnsiJson);

// The certification-key request (secr_key_c001) of the configuration program: the envelope with an
// empty SECR_KEY and without SORT, REQ_DATA[0] holding REP_BIZ_REG_NO, PROD_CD "CMS001", MST_ID and
// MST_PW, posted to the Corvane API at Service with CorvaneCertFormBody, trusting Service.CaFile in
// addition when set.
// Returns CERT_KEY of RESP_DATA[0]. Raises ECorvaneApiError with the text to show: the exchange's
// failure, an answer that is no JSON object, ResultCodeMessage(code) + " [" + code + "]" for a code
// other than "0000", or an answer without CERT_KEY.
std::string RequestCorvaneCertKey(const TServiceEndpoint& Service, const std::string& SiteKey,
                                  const std::string& Id, const std::string& Pass);

// RSLT_CD of an answer as text: a number is written in decimal; absent, null, true or false, an
// object or an array give "".
std::string CorvaneResultCode(const TJson& Response);

} // namespace corvane
