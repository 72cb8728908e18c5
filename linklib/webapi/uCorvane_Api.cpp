/*
 * Turns request JSON into the Corvane form body, posts it over the HTTP transport and parses the
 * answer into a JSON object. A module request is CP949-converted, encoded by pass A and then pass
 * B, and prefixed with "JSONData=". TCorvaneFormWriter writes the same bytes piece by piece into
 * parts of about a mebibyte, doing both passes in one step. The certification-key request takes
 * its own route: it uses pass B only, with form delimiters escaped, and checks RSLT_CD itself.
 * Every transport failure and every unusable answer surfaces as ECorvaneApiError.
 */
#include "uCorvane_Api.h"

#include "WizardVar.h"
#include "uCodePage.h"
#include "uSafeText.h"
#include "uSettingsCatalog.h"

namespace corvane {
namespace {

const char* const kCertRequestTitle = "secr_key_c001(인증키 발급 요청)";

// The text without blanks and control characters (bytes up to 0x20) at either end.
std::string_view TrimmedBelow21(std::string_view s) {
    // The byte is tested unsigned: as a signed char, a CP949 lead byte such as 0xB0 would be
    // negative, count as "≤ 0x20" and be trimmed away.
    auto isSpace = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!s.empty() && isSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

const char kHex[] = "0123456789ABCDEF";

void AppendEscaped(std::string& out, unsigned char b) {
    out += '%';
    // The high nibble comes first, from the upper-case table: 0xB0 gives "%B0" and '/' (0x2F)
    // gives "%2F".
    out += kHex[b >> 4];
    out += kHex[b & 0x0F];
}

bool StaysInPassA(unsigned char b) {
    if ((b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'))
        return true;
    switch (b) {
    case '!':
    case '$':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '-':
    case '.':
    case '@':
    case '_':
        return true;
    default:
        return false;
    }
}

// 0x80 itself stays unescaped, as the old HTTP client sent it; the service decodes exactly that.
bool EscapedInPassB(unsigned char b) {
    switch (b) {
    case '#':
    case '%':
    case '*':
    case '<':
    case '>':
    case '[':
    case ']':
        return true;
    default:
        // Bytes 0x00–0x20 (the blank included) and 0x81–0xFF are escaped. So a CP949 byte 0xB0
        // becomes "%B0" while '+' (0x2B) passes through.
        return b < 0x21 || b > 0x80;
    }
}

// Parses the answer leniently: surrounding blanks, line breaks and NUL bytes are ignored, and so are
// comments. An answer must be a JSON object.
TJson ParseAnswer(std::string ansiBody) {
    std::string text = AnsiToUtf8(ansiBody);
    // The caller's copy is released as soon as the UTF-8 text exists, so a large answer is not
    // held twice.
    ansiBody = std::string();
    auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0'; };
    size_t b = 0, e = text.size();
    while (b < e && isBlank(text[b]))
        ++b;
    while (e > b && isBlank(text[e - 1]))
        --e;
    // Trimmed in place: a large answer is not copied once more.
    text.erase(e);
    text.erase(0, b);
    if (text.empty())
        throw ECorvaneApiError("Corvane API 응답이 비어 있습니다");
    TJson parsed;
    // The service's words reach the run log, the trace and the screen: no control characters.
    if (!ParseExactJson(text, parsed, true))
        throw ECorvaneApiError("Corvane API 응답이 JSON 형식이 아닙니다: " +
                               StripControlChars(Utf8FirstChars(text, 80)));
    if (!parsed.is_object())
        throw ECorvaneApiError("Corvane API 응답이 JSON 객체가 아닙니다: " +
                               StripControlChars(Utf8FirstChars(text, 80)));
    return parsed;
}

} // namespace

std::string CorvaneEncodePassA(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char c : bytes) {
        auto b = static_cast<unsigned char>(c);
        if (StaysInPassA(b))
            out += c;
        else if (b == ' ')
            out += '+';
        else
            AppendEscaped(out, b);
    }
    // Pass A turned every blank into '+', so out holds no blank. first is 0 unless out is empty,
    // and empty input returns "".
    size_t first = out.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    return out.substr(first, out.find_last_not_of(' ') - first + 1);
}

std::string CorvaneEncodePassB(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    for (char c : bytes) {
        auto b = static_cast<unsigned char>(c);
        if (EscapedInPassB(b))
            AppendEscaped(out, b);
        else
            out += c;
    }
    return out;
}

namespace {

std::string FormBodyOfJsonText(const std::string& json) {
    // Both passes stack: '/' becomes "%2F" in pass A and then "%252F" in pass B, because pass B
    // escapes the '%'. A blank becomes '+' and stays '+'.
    return "JSONData=" + CorvaneEncodePassB(CorvaneEncodePassA(Utf8ToAnsi(json)));
}

} // namespace

std::string CorvaneFormBody(const TJson& request) {
    return FormBodyOfJsonText(CompactJson(request));
}

namespace {

constexpr std::size_t kFormPartBytes = 1u << 20;

} // namespace

TCorvaneFormWriter::TCorvaneFormWriter() : keepJson_(DevMode) {
    // The first part already carries the form's field name, so later writes append only encoded
    // bytes.
    parts_.emplace_back("JSONData=");
    parts_.back().reserve(kFormPartBytes);
}

std::vector<std::string> TCorvaneFormWriter::TakeParts() {
    // Take the parts once, after all writing is done; the writer keeps nothing useful afterwards.
    return std::move(parts_);
}

std::string TCorvaneFormWriter::TakeBody() {
    std::string body;
    for (const auto& part : parts_)
        body += part;
    parts_.clear();
    return body;
}

void TCorvaneFormWriter::Json(std::string_view utf8Json) {
    if (keepJson_)
        traceJson_.append(utf8Json);
    // ansi_ is a reused buffer. toAnsi_ is one stream for the whole body, so calls must come in
    // the order of the JSON text.
    ansi_.clear();
    toAnsi_.Append(utf8Json, ansi_);
    Encode(ansi_);
}

bool TCorvaneFormWriter::String(std::string_view value) {
    const std::string json = CompactJson(TJson(value));
    if (keepJson_)
        traceJson_.append(json);
    ansi_.clear();
    // The conversion's verdict is passed on unchanged; the encoded bytes go into the body either
    // way.
    const bool whole = toAnsi_.Append(json, ansi_);
    Encode(ansi_);
    return whole;
}

// Pass A and pass B at once, byte by byte. Pass A never writes a blank (it becomes '+'), so its
// trimming has nothing to do on a body written in pieces.
void TCorvaneFormWriter::Encode(std::string_view ansi) {
    // The size is checked only when a call begins, so a part can run past 1 MiB by one call's
    // output. The next call then opens a new part, reserved with 64 bytes of slack.
    if (parts_.back().size() >= kFormPartBytes) {
        parts_.emplace_back();
        parts_.back().reserve(kFormPartBytes + 64);
    }
    std::string& body = parts_.back();
    for (char c : ansi) {
        auto b = static_cast<unsigned char>(c);
        if (StaysInPassA(b)) {
            // These are bytes that pass A keeps but pass B escapes: '*' gives "%2A", the same as
            // CorvaneEncodePassB(CorvaneEncodePassA("*")).
            if (EscapedInPassB(b))
                AppendEscaped(body, b);
            else
                body += c;
        } else if (b == ' ') {
            body += '+';
        } else {
            // This is pass A's "%XX" after pass B has escaped its '%'. Pass A's hex digits need no
            // further escape in pass B, so they follow as is.
            body += "%25";
            body += kHex[b >> 4];
            body += kHex[b & 0x0F];
        }
    }
}

std::string ResultCodeMessage(const std::string& Code) {
    static const std::pair<const char*, const char*> kMessages[] = {
        {"0000", "정상처리 되었습니다."},
        {"600", "처리중 오류가 발생하였습니다.잠시후 이용하시기 바랍니다."},
        {"601", "키값이 누락되었습니다."},
        {"603", "수신자료 포맷이 맞지 않습니다."},
        {"9001", "등록된 업체 정보가 없습니다."},
        {"9002", "관리자 정보가 일치하지 않습니다."},
        {"9003", "관리자 비밀번호가 일치하지 않습니다."},
    };
    // Codes are compared as exact strings, so "0600" or " 600" does not match "600" and falls
    // through to the unknown-code text.
    for (const auto& [code, message] : kMessages)
        if (Code == code)
            return message;
    return "알 수 없는 오류";
}

void PostCorvaneAPI(const TServiceEndpoint& Service, const TJson& Request, TJson& Response) {
    // Response is reset before anything can throw, so a caller never keeps a previous answer after
    // a failure.
    Response = TJson();
    const std::string json = CompactJson(Request);
    std::vector<std::string> body;
    body.push_back(FormBodyOfJsonText(json));
    Response = PostCorvaneForm(Service, std::move(body), json);
}

TJson PostCorvaneForm(const TServiceEndpoint& Service, std::vector<std::string> BodyParts,
                      const std::string& TraceJson) {
    // "TTCorvane_Link" with two T is the established trace name; do not correct it.
    TraceLog("TTCorvane_Link.PostCorvaneAPI 시작");
    if (DevMode)
        TraceLog("호출 JSON:\r\n" + TraceJson);
    THttpPost post;
    // A single part goes out as Body, which HttpPost sends directly. Several parts are handed over
    // as BodyParts and streamed without being joined.
    if (BodyParts.size() == 1)
        post.Body = std::move(BodyParts.front());
    else
        post.BodyParts = std::move(BodyParts);

    post.Url = Service.Url;
    // The address is traced twice on purpose: once labelled, once alone.
    TraceLog("VarCORVANE_API_URL\r\n" + post.Url);
    TraceLog(post.Url);

    post.ContentType = "application/x-www-form-urlencoded";
    post.ServiceName = "Corvane API";
    std::string answer;
    try {
        post.CaFile = Service.CaFile;
        answer = HttpPost(post);
    } catch (const std::exception& e) {
        // The transport's own text, service name included, is kept; only the exception type
        // changes.
        throw ECorvaneApiError(e.what());
    }

    // The request body is released before parsing, so the body and the answer's JSON are not in
    // memory together.
    post.Body = std::string();
    post.BodyParts = {};
    TJson parsed = ParseAnswer(std::move(answer));
    if (DevMode)
        TraceLog("응답 JSON:\r\n" + CompactJson(parsed));
    TraceLog("TTCorvane_Link.PostCorvaneAPI 종료");
    return parsed;
}

TJson NewCorvaneRequest(const std::string& CertKey, const std::string& ApiKey, const std::string& SiteKey) {
    TJson request = TJson::object();
    request["SECR_KEY"] = CertKey;
    request["KEY"] = ApiKey;
    request["DOMN"] = "CORVANE";
    request["SORT"] = "";
    TJson data = TJson::object();
    data["REP_BIZ_REG_NO"] = SiteKey;
    // REQ_DATA is an array of exactly one object; callers extend it through
    // request["REQ_DATA"][0].
    request["REQ_DATA"] = TJson::array({data});
    return request;
}

std::string CorvaneCertFormBody(const std::string& AnsiJson) {
    const std::string passB = CorvaneEncodePassB(TrimmedBelow21(AnsiJson));
    std::string value;
    value.reserve(passB.size());
    for (char c : passB) {
        if (c == '+')
            value += "%2B";
        else if (c == '&')
            value += "%26";
        else if (c == '=')
            value += "%3D";
        else
            value += c;
    }
    return "JSONData=" + value;
}

std::string RequestCorvaneCertKey(const TServiceEndpoint& Service, const std::string& SiteKey,
                                  const std::string& Id, const std::string& Pass) {
    TJson request = NewCorvaneRequest("", "secr_key_c001", SiteKey);
    // This request is sent without the SORT member that the shared envelope adds.
    request.erase("SORT");
    TJson& data = request["REQ_DATA"][0];
    data["PROD_CD"] = "CMS001";
    data["MST_ID"] = Id;
    data["MST_PW"] = Pass;

    const std::string json = CompactJson(request);
    TraceLog(std::string(kCertRequestTitle) + "발신:\r\n" + json);
    THttpPost post;
    // A JSON text containing '=' ends up as "%3D" in the value, so it cannot split the form field.
    post.Body = CorvaneCertFormBody(Utf8ToAnsi(json));
    TraceLog("VarCORVANE_API_URL:\r\n" + Service.Url);
    post.Url = Service.Url;
    post.ContentType = "application/x-www-form-urlencoded";
    post.CaFile = Service.CaFile;
    post.ServiceName = "Corvane API";
    std::string answer;
    try {
        answer = AnsiToUtf8(HttpPost(post));
    } catch (const std::exception& e) {
        throw ECorvaneApiError(e.what());
    }

    TJson parsed;
    // Both a parse failure and a non-object answer give the same message. The excerpt is trimmed,
    // at most 80 characters long and stripped of control characters.
    if (!ParseExactJson(answer, parsed, false) || !parsed.is_object())
        throw ECorvaneApiError("Corvane API 응답이 JSON 형식이 아닙니다: " +
                               StripControlChars(Utf8FirstChars(TrimmedBelow21(answer), 80)));
    if (DevMode)
        TraceLog(std::string(kCertRequestTitle) + "응답:\r\n" + CompactJson(parsed));
    const std::string code = JsonText(parsed, "RSLT_CD");
    // Only the exact string "0000" counts as success. Any other code, an empty one included, is
    // raised with its message and the code in brackets.
    if (code != "0000")
        throw ECorvaneApiError(ResultCodeMessage(code) + " [" + StripControlChars(code) + "]");
    const TJson* resp = parsed.contains("RESP_DATA") ? &parsed.at("RESP_DATA") : nullptr;
    // CERT_KEY is read only from the first element of a non-empty RESP_DATA array; anything else
    // yields "" and the error below.
    std::string key = resp && resp->is_array() && !resp->empty() ? JsonText((*resp)[0], "CERT_KEY") : "";
    if (key.empty())
        throw ECorvaneApiError("Corvane API 응답에 CERT_KEY가 없습니다");
    return key;
}

std::string CorvaneResultCode(const TJson& Response) {
    if (!Response.is_object())
        return {};
    auto it = Response.find("RSLT_CD");
    if (it == Response.end() || it->is_null())
        return {};
    if (it->is_string())
        return it->get<std::string>();
    // A number is written in decimal; an object or an array is no code and is not written out.
    if (it->is_number())
        return it->dump();
    return {};
}

} // namespace corvane
