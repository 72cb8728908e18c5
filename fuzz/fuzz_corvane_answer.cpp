// The Corvane answer parser: CP949 bytes, lenient JSON, numbers with a fraction or an exponent kept
// as the text the service wrote. Promises: any body parses or is refused; an accepted answer is an object
// whose fractional numbers are strings, and writing it out and parsing it again gives the same answer.

#include "FuzzCheck.h"
#include "FuzzJson.h"
#include "uCodePage.h"
#include "uJson.h"

namespace {
bool ParseBody(const std::string& cp949, corvane::TJson& answer) {
    return corvane::ParseExactJson(corvane::AnsiToUtf8(cp949), answer, true) && answer.is_object();
}
} // namespace

using corvane::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    corvane::TJson answer;
    if (!ParseBody(corvane::fuzz::Bytes(data, size), answer))
        return 0;
    Check(answer.is_object(), "an accepted answer is an object");
    Check(corvane::fuzz::Depth(answer) <= corvane::kMaxJsonDepth,
          "objects and arrays nest no deeper than the limit");
    Check(corvane::fuzz::NoFloats(answer), "no number passes through binary floating point");
    // Bytes that are no CP949 came in as U+FFFD, which CP949 cannot hold: such an answer cannot
    // travel the same way again.
    const std::string text = corvane::CompactJson(answer);
    const std::string cp949 = corvane::Utf8ToAnsi(text);
    if (corvane::AnsiToUtf8(cp949) != text)
        return 0;
    corvane::TJson again;
    Check(ParseBody(cp949, again), "a written answer parses again");
    Check(again == answer, "a written answer parses to the same answer");
    return 0;
}
