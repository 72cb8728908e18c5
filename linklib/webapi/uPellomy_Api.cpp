/*
 * Talks to the Pellomy service. Each request is an ordered JSON object with header members and a
 * REQ_DATA object; it is posted over https as the single form field JSONData, the answer is
 * URL-decoded and parsed with exact numbers, and RSLT_CD is compared with the message's success
 * code. Send gives back the first RESP_DATA record, and the department list is built from a count
 * request followed by pages of ten. CheckPellomyLogin then judges the login record against the
 * site and link kind.
 */
#include "uPellomy_Api.h"

#include "WizardVar.h"
#include "uClock.h"
#include "uCodePage.h"
#include "uHttpTransport.h"
#include "uLinkKinds.h"
#include "uSafeText.h"
#include "uSettingsCatalog.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace corvane {
namespace {

// PellomyMessageInfo indexes this table by the enum's value, so the rows must stay in the order of
// TPellomyMessage. Note that the last row's success code is seven zeros, not four.
const TPellomyMessageInfo kMessages[] = {
    {"user_lgn_proc_r001", "사용자로그인처리", true, "0000", ""},
    {"dvsn_list_r001", "부서목록조회", true, "0000", "Orvanta 부서 연동중 오류발생("},
    {"CARD_APPR_R001", "법인카드내역조회", false, "0000", "Orvanta 법인카드내역조회 연동중 오류발생("},
    {"APPR_PROC_R001", "결의내역조회", false, "0000000", "Orvanta 법인카드 결의내역 연동중 오류발생("},
};

// Records per department page: a total of 23 makes 3 pages, the last holding 3.
constexpr int kPageSize = 10;

// Returns -1 for anything that is not a hex digit; PellomyUrlDecode rejects the escape on that
// value.
int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Matches "null" in any letter case and nothing longer or shorter; PellomyField treats such a text
// as an absent value.
bool IsNullText(const std::string& text) {
    if (text.size() != 4)
        return false;
    std::string upper = text;
    for (auto& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper == "NULL";
}

// At most 80 characters with the control characters stripped, so an error text quoting a huge or
// binary answer stays one short line.
std::string Excerpt(std::string_view text) {
    return StripControlChars(Utf8FirstChars(text, 80));
}

std::string PageSuffix(long long pageNo) {
    return pageNo > 0 ? "(page " + std::to_string(pageNo) + ")" : "";
}

} // namespace

const TPellomyMessageInfo& PellomyMessageInfo(TPellomyMessage message) {
    return kMessages[static_cast<int>(message)];
}

std::string PellomyJsonText(const TJson& value) {
    const std::string text = value.dump(-1, ' ', false, TJson::error_handler_t::strict);
    std::string out;
    out.reserve(text.size() + 16);
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (!inString) {
            inString = c == '"';
            out += c;
            continue;
        }
        switch (c) {
        // The escaped character is copied along with the backslash, so an escaped quote never ends
        // the string.
        case '\\': // an escape the serialiser wrote stays as it is
            out += c;
            if (i + 1 < text.size())
                out += text[++i];
            break;
        case '"':
            inString = false;
            out += c;
            break;
        case '&':
            out += "\\u0026";
            break;
        case '+':
            out += "\\u002B";
            break;
        case '%':
            out += "\\u0025";
            break;
        case '=':
            out += "\\u003D";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// The JSON is not percent-encoded: PellomyJsonText has already escaped the characters that carry
// meaning in a form body.
std::string PellomyFormBody(const TJson& request) {
    const std::string json = PellomyJsonText(request);
    size_t b = 0, e = json.size();
    while (b < e && static_cast<unsigned char>(json[b]) <= 32)
        ++b;
    while (e > b && static_cast<unsigned char>(json[e - 1]) <= 32)
        --e;
    return "JSONData=" + json.substr(b, e - b);
}

// A '+' becomes a space, "%%" a single '%' and "%41" the byte 0x41. A malformed escape throws
// instead of being passed through as text.
std::string PellomyUrlDecode(std::string_view body) {
    std::string out;
    out.reserve(body.size());
    for (size_t i = 0; i < body.size(); ++i) {
        char c = body[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            if (i + 1 < body.size() && body[i + 1] == '%') {
                out += '%';
                ++i;
                continue;
            }
            // Fewer than two characters follow the '%'.
            if (i + 2 >= body.size())
                throw EPellomyError(
                    "Pellomy 응답의 URL 인코딩이 잘못되었습니다: '%' 뒤에 두 글자가 없습니다");
            int hi = HexValue(body[i + 1]), lo = HexValue(body[i + 2]);
            if (hi < 0 || lo < 0)
                throw EPellomyError("Pellomy 응답의 URL 인코딩이 잘못되었습니다: %" +
                                    std::string(body.substr(i + 1, 2)));
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// The UTF-8 check runs before parsing, and a blank answer gets its own error instead of the
// generic one for text that is not JSON. The excerpt starts at the first non-blank character.
TJson ParsePellomyAnswer(std::string_view body) {
    const std::string text = PellomyUrlDecode(body);
    if (!IsValidUtf8(text))
        throw EPellomyError("Pellomy 응답이 UTF-8 텍스트가 아닙니다");
    size_t b = text.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        throw EPellomyError("Pellomy 응답이 비어 있습니다");
    TJson parsed;
    if (!ParseExactJson(text, parsed, false))
        throw EPellomyError("Pellomy 응답이 JSON 형식이 아닙니다: " + Excerpt(text.substr(b)));
    if (!parsed.is_object())
        throw EPellomyError("Pellomy 응답이 JSON 객체가 아닙니다: " + Excerpt(text.substr(b)));
    return parsed;
}

// Strings come back as they are, except a NULL text in any case, which gives "". Numbers come back
// as their JSON text; fractions already arrive as strings from ParseExactJson. Booleans, null,
// objects, arrays and missing members all give "".
std::string PellomyField(const TJson& record, const char* name) {
    if (!record.is_object())
        return {};
    auto it = record.find(name);
    if (it == record.end())
        return {};
    if (it->is_string()) {
        const std::string& text = it->get_ref<const std::string&>();
        return IsNullText(text) ? std::string() : text;
    }
    if (it->is_number())
        return it->dump();
    return {};
}

// Unlike PellomyField, a "NULL" text is returned as it stands, so it fails the comparison with the
// success code instead of reading as empty.
std::string PellomyResultCode(const TJson& answer) {
    if (!answer.is_object())
        return {};
    auto it = answer.find("RSLT_CD");
    if (it == answer.end())
        return {};
    if (it->is_string())
        return it->get<std::string>();
    if (it->is_number())
        return it->dump();
    return {};
}

// The login omits USE_INTT_ID because its own answer is what yields that value (see
// CheckPellomyLogin). REQ_DATA is added last, so in the ordered object it follows the header
// members.
TJson NewPellomyRequest(TPellomyMessage message, const TPellomyIdentity& identity) {
    TJson request = TJson::object();
    request["PTL_ID"] = identity.PTL_ID;
    request["CHNL_ID"] = identity.CHNL_ID;
    request["TRAN_NO"] = PellomyMessageInfo(message).TranNo;
    if (message != TPellomyMessage::UserLogin)
        request["USE_INTT_ID"] = identity.USE_INTT_ID;
    if (message == TPellomyMessage::CardList || message == TPellomyMessage::ResolutionList) {
        // One time point feeds both the date and the time, so the two always agree even across
        // midnight.
        const TimePoint now = Now();
        request["USER_ID"] = identity.USER_ID;
        request["TRMS_DT"] = FormatLocal(now, "%Y%m%d");
        request["TRMS_TKTM"] = FormatLocal(now, "%H%M%S");
    }
    request["REQ_DATA"] = TJson::object();
    return request;
}

// The whole text must be a non-negative decimal: "", "12a" and "-1" all throw, and so does a
// missing member, which reads as "".
long long PellomyCount(const TJson& payload, const char* name) {
    std::string text = PellomyField(payload, name);
    long long value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < 0)
        throw EPellomyError("'" + text + "' is not a valid integer value (" + name + ")");
    return value;
}

// Rounds up, so 20 gives 2 pages and 21 gives 3; zero or a negative total gives 0.
long long PellomyPageCount(long long total) {
    return total <= 0 ? 0 : total / kPageSize + (total % kPageSize > 0 ? 1 : 0);
}

// Returns 0 for a page outside 1..pages. For a total of 23, pages 1 and 2 expect 10 records and
// page 3 expects 3; for a total of 20, page 2 expects 10.
int PellomyPageSize(long long total, long long pageNo) {
    const long long pages = PellomyPageCount(total);
    if (pageNo < 1 || pageNo > pages)
        return 0;
    if (pageNo < pages || total % kPageSize == 0)
        return kPageSize;
    return static_cast<int>(total % kPageSize);
}

TPellomyClient::TPellomyClient(TPellomyEndpoints endpoints, TPellomyCaller caller)
    : endpoints_(std::move(endpoints)), caller_(caller) {}

// The URL is traced on every call. From the configuration program it is labelled with the setting
// name, elsewhere with the transaction number. Only the first RESP_DATA element is returned, as a
// copy, and any further elements are dropped.
TJson TPellomyClient::Send(TPellomyMessage message, const TJson& request, long long pageNo) const {
    const TPellomyMessageInfo& info = PellomyMessageInfo(message);
    const std::string head = std::string(info.TranNo) + "(" + info.Label + ")";
    const std::string body = PellomyFormBody(request);
    // The texts of the trace are made in development mode only: outside it nobody reads them, and
    // writing out a large answer costs time and memory for nothing.
    if (DevMode)
        TraceLog(head + "발신" + PageSuffix(pageNo) + ":\r\n" + PellomyJsonText(request));
    const std::string& url = info.OnDeptEndpoint ? endpoints_.DeptURL : endpoints_.ApiURL;
    TraceLog((caller_ == TPellomyCaller::ConfigProgram ? std::string("VarPELLOMY_API_URL") : info.TranNo) +
             ":\r\n" + url);

    // Transport failures and malformed answers both reach the caller as EPellomyError before the
    // result code is looked at.
    TJson answer = ParsePellomyAnswer(Post(url, body));
    if (DevMode)
        TraceLog(head + "응답" + PageSuffix(pageNo) + ":\r\n" + PellomyJsonText(answer));

    const std::string code = PellomyResultCode(answer);
    // The comparison is on exact text, so a code of "0" does not match "0000".
    if (code != info.SuccessCode) {
        // The service's words go into texts that are logged, printed and shown: no line breaks
        // or escape sequences of its own.
        const std::string msg = StripControlChars(PellomyField(answer, "RSLT_MSG"));
        const std::string shownCode = StripControlChars(code);
        if (caller_ == TPellomyCaller::ConfigProgram)
            throw EPellomyResultError(msg + " [" + shownCode + "]", code, msg);
        // The closing parenthesis pairs with the one that ends each link error prefix in
        // kMessages.
        throw EPellomyResultError(info.LinkErrorPrefix + msg + " [" + shownCode + "])", code, msg);
    }
    auto data = answer.find("RESP_DATA");
    if (data == answer.end() || !data->is_array() || data->empty() || !data->front().is_object())
        throw EPellomyError(std::string("Pellomy 응답에 RESP_DATA가 없습니다 (") + info.TranNo + ")");
    return data->front();
}

// Every EHttpError is rethrown as EPellomyError with the same text, so callers handle a single
// exception type.
std::string TPellomyClient::Post(const std::string& url, const std::string& body) const {
    // The login carries the password and every message the institution's identifiers: never in the
    // clear, whoever calls (the link run, the configuration program, the check).
    if (!IsHttpsUrl(url))
        throw EPellomyError("Pellomy API 주소가 https 주소가 아닙니다: " + StripControlChars(url));
    THttpPost post;
    post.Url = url;
    post.Body = body;
    post.ContentType = "application/x-www-form-urlencoded";
    post.Headers = {"Content-Encoding: utf-8"};
    post.CaFile = endpoints_.CaFile;
    post.ServiceName = "Pellomy API";
    try {
        return HttpPost(post);
    } catch (const EHttpError& e) {
        throw EPellomyError(e.what());
    }
}

// CHNL_ID appears both in the header and inside REQ_DATA.
TJson TPellomyClient::Login(const TPellomyIdentity& identity, const std::string& userId,
                            const std::string& password) const {
    TJson request = NewPellomyRequest(TPellomyMessage::UserLogin, identity);
    TJson& data = request["REQ_DATA"];
    data["CHNL_ID"] = identity.CHNL_ID;
    data["USER_ID"] = userId;
    data["PWD"] = password;
    return Send(TPellomyMessage::UserLogin, request);
}

std::vector<TJson> TPellomyClient::Departments(const TPellomyIdentity& identity,
                                               const std::optional<std::string>& bsunCd) const {
    // REQ_DATA is erased and created again so that, in the ordered object, it comes after
    // MNGR_DSNC and LNGG_DSNC. These two members go only on the count request, not on the pages.
    TJson count = NewPellomyRequest(TPellomyMessage::DeptList, identity);
    count.erase("REQ_DATA");
    count["MNGR_DSNC"] = "A";
    count["LNGG_DSNC"] = "DF";
    count["REQ_DATA"] = TJson::object();
    count["REQ_DATA"]["ACVT_YN"] = "Y";
    if (bsunCd)
        count["REQ_DATA"]["BSUN_CD"] = *bsunCd;
    const long long total = PellomyCount(Send(TPellomyMessage::DeptList, count), "INQ_TOTL_NCNT");

    std::vector<TJson> records;
    // A total of zero sends no page request and returns an empty list.
    const long long pages = PellomyPageCount(total);
    for (long long pageNo = 1; pageNo <= pages; ++pageNo) {
        TJson page = NewPellomyRequest(TPellomyMessage::DeptList, identity);
        TJson& data = page["REQ_DATA"];
        data["ACVT_YN"] = "Y";
        data["PAGE_NO"] = std::to_string(pageNo);
        if (bsunCd)
            data["BSUN_CD"] = *bsunCd;
        const TJson payload = Send(TPellomyMessage::DeptList, page, pageNo);
        auto rec = payload.find("REC");
        const size_t held = rec != payload.end() && rec->is_array() ? rec->size() : 0;
        const size_t expected = static_cast<size_t>(PellomyPageSize(total, pageNo));
        // A page short of its records leaves the list incomplete: the whole fetch fails rather than
        // hand on part of it as the list. This also ends the requests at the first page past the
        // records that exist, however large a total the service announced.
        if (held < expected)
            throw EPellomyError(std::string(PellomyMessageInfo(TPellomyMessage::DeptList).LinkErrorPrefix) +
                                "부서목록 page " + std::to_string(pageNo) + "에 " + std::to_string(expected) +
                                "건이어야 하나 " + std::to_string(held) + "건뿐입니다 (전체 " +
                                std::to_string(total) + "건))");
        // Only the expected number of records is taken; any extras on a page are dropped.
        for (size_t i = 0; i < expected; ++i)
            records.push_back((*rec)[i]);
    }
    return records;
}

TJson TPellomyClient::Cards(const TPellomyIdentity& identity) const {
    return Send(TPellomyMessage::CardList, NewPellomyRequest(TPellomyMessage::CardList, identity));
}

// The dates are passed on exactly as given, with no check of their format.
TJson TPellomyClient::Resolutions(const TPellomyIdentity& identity, const std::string& startDate,
                                  const std::string& endDate) const {
    TJson request = NewPellomyRequest(TPellomyMessage::ResolutionList, identity);
    TJson& data = request["REQ_DATA"];
    data["START_DT"] = startDate;
    data["END_DT"] = endDate;
    data["SLBU_KIND"] = "100";
    return Send(TPellomyMessage::ResolutionList, request);
}

// The three checks run in order, and each failure replaces the text of the one before, so only the
// last failing check is reported. USE_INTT_ID is taken only when all three pass.
TPellomyLoginResult CheckPellomyLogin(const TJson& payload, const std::string& siteKey,
                                      const std::string& linkKind) {
    TPellomyLoginResult result;
    std::string failure;
    if (PellomyField(payload, "STTS") != "1")
        failure = "승인된 사용자가 아닙니다.\r\n";
    if (PellomyField(payload, "BSNN_NO") != siteKey)
        failure = "사업자번호가 일치하지 않습니다.\r\n";
    if (PellomyField(payload, "USER_DSNC") != "A")
        failure = "관리자정보가 아닙니다.\r\n";
    if (failure.empty())
        result.UseInttId = PellomyField(payload, "USE_INTT_ID");
    else
        result.CheckFailure = failure + "확인후 인증하세요";

    // This runs whether or not the checks passed. Unit ids are joined with ';', as in "B1;B2", and
    // if several units are marked main, the last one sets BsnnNo. Any other link kind leaves
    // BsunIds and BsnnNo empty.
    if (linkKind == kPellomyLink) {
        auto units = payload.find("BSUN_REC");
        if (units != payload.end() && units->is_array())
            for (size_t i = 0; i < units->size(); ++i) {
                const TJson& unit = (*units)[i];
                if (i > 0)
                    result.BsunIds += ";";
                result.BsunIds += PellomyField(unit, "BSUN_ID");
                if (PellomyField(unit, "MAIN_BLNG_YN") == "Y")
                    result.BsnnNo = PellomyField(unit, "BSNN_NO");
            }
    } else if (linkKind == kQueldaLink) {
        result.BsnnNo = PellomyField(payload, "BSNN_NO");
    }
    return result;
}

// Errors from the exchange propagate; only a well-formed login answer reaches the checks.
TPellomyLoginResult RequestPellomyLogin(const TPellomyClient& client, const TPellomyIdentity& identity,
                                        const std::string& userId, const std::string& password,
                                        const std::string& siteKey, const std::string& linkKind) {
    return CheckPellomyLogin(client.Login(identity, userId, password), siteKey, linkKind);
}

} // namespace corvane
