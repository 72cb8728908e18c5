// The Pellomy answer: URL-decoding, UTF-8 JSON, the result code of each message, the payload fields
// and the department paging counts. Promises: any body is read or refused with EPellomyError and
// nothing else; the URL decoding of bytes it wrote as %XX gives them back; an accepted answer is an
// object without binary floating point, and its trace text is one that form-decoding leaves alone
// and that parses to the same answer; a count is read as its decimal digits or refused, and the
// pages cover exactly that count, ten records each and the rest on the last.

#include "FuzzCheck.h"
#include "FuzzJson.h"
#include "uLinkKinds.h"
#include "uPellomy_Api.h"

#include <string_view>

using namespace corvane;
using corvane::fuzz::Check;

namespace {

std::string PercentEncoded(std::string_view bytes) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += '%';
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    return out;
}

void CheckCount(const TJson& payload, const char* name) {
    long long total = 0;
    try {
        total = PellomyCount(payload, name);
    } catch (const EPellomyError&) {
        return;
    }
    Check(total >= 0, "a count is never negative");
    const std::string text = PellomyField(payload, name);
    Check(!text.empty() && text.find_first_not_of("0123456789") == std::string::npos,
          "a count is decimal digits");
    const long long pages = PellomyPageCount(total);
    Check(pages == total / 10 + (total % 10 > 0 ? 1 : 0), "ten records a page");
    if (pages == 0)
        return;
    Check(PellomyPageSize(total, 1) == (pages == 1 ? total : 10), "the first page");
    Check(PellomyPageSize(total, pages) == total - (pages - 1) * 10, "the last page holds the rest");
    Check(PellomyPageSize(total, pages + 1) == 0, "nothing past the last page");
}

void CheckPayload(const TJson& answer) {
    auto data = answer.find("RESP_DATA");
    if (data == answer.end() || !data->is_array() || data->empty() || !data->front().is_object())
        return;
    const TJson& payload = data->front();
    CheckCount(payload, "INQ_TOTL_NCNT");
    CheckCount(payload, "REG_NCNT");
    for (const char* kind : {kPellomyLink, kQueldaLink}) {
        const TPellomyLoginResult login = CheckPellomyLogin(payload, "1234567890", kind);
        Check(login.CheckFailure.empty() || login.UseInttId.empty(), "a refused login names no institution");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string body = fuzz::Bytes(data, size);
    std::string decoded;
    try {
        decoded = PellomyUrlDecode(body);
    } catch (const EPellomyError&) {
        return 0;
    }
    Check(decoded.size() <= body.size(), "decoding never lengthens");
    Check(PellomyUrlDecode(PercentEncoded(decoded)) == decoded, "every byte written as %XX comes back");

    TJson answer;
    try {
        answer = ParsePellomyAnswer(body);
    } catch (const EPellomyError&) {
        return 0;
    }
    Check(answer.is_object(), "an accepted answer is an object");
    Check(fuzz::Depth(answer) <= kMaxJsonDepth, "objects and arrays nest no deeper than the limit");
    Check(fuzz::NoFloats(answer), "no number passes through binary floating point");
    const std::string trace = PellomyJsonText(answer);
    Check(PellomyUrlDecode(trace) == trace, "form-decoding leaves the written JSON alone");
    Check(ParsePellomyAnswer(trace) == answer, "the written answer parses to the same answer");

    const std::string code = PellomyResultCode(answer);
    for (auto message : {TPellomyMessage::UserLogin, TPellomyMessage::DeptList, TPellomyMessage::CardList,
                         TPellomyMessage::ResolutionList}) {
        if (code != PellomyMessageInfo(message).SuccessCode)
            continue;
        Check(answer.at("RSLT_CD") == PellomyMessageInfo(message).SuccessCode,
              "only the success code as text is a success");
    }
    CheckPayload(answer);
    return 0;
}
