#include "uCodePage.h"

#include <algorithm>
#include <cerrno>
#include <iconv.h>
#include <stdexcept>

namespace corvane {
namespace {

iconv_t OpenConverter(const char* to, const char* from) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error(std::string("code page conversion not available: ") + from + " -> " + to);
    return cd;
}

// iconv stops at a byte it cannot convert; we replace that unit and carry on, so a damaged
// byte never costs the rest of a log line or settings file. Returns how many units were replaced.
std::size_t ConvertWith(iconv_t cd, std::string_view in, std::string_view replacement, bool fromUtf8,
                        std::string& out) {
    std::size_t replaced = 0;
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char buffer[4096];
    while (srcLeft > 0) {
        char* dst = buffer;
        size_t dstLeft = sizeof buffer;
        size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        out.append(buffer, sizeof buffer - dstLeft);
        if (rc != static_cast<size_t>(-1))
            continue;
        if (errno == E2BIG)
            continue;
        // EILSEQ or EINVAL: skip one source unit and write the replacement.
        size_t skip = 1;
        if (fromUtf8) {
            auto lead = static_cast<unsigned char>(*src);
            size_t len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            // A valid UTF-8 character that the target cannot hold is skipped whole.
            bool whole = len <= srcLeft;
            for (size_t i = 1; whole && i < len; ++i)
                whole = (static_cast<unsigned char>(src[i]) & 0xC0) == 0x80;
            skip = whole ? len : 1;
        } else if (srcLeft >= 2) {
            auto lead = static_cast<unsigned char>(src[0]);
            auto trail = static_cast<unsigned char>(src[1]);
            if (lead >= 0x81 && lead <= 0xFE && trail >= 0x41 && trail <= 0xFE)
                skip = 2; // an unmapped double-byte pair
        }
        skip = std::min(skip, srcLeft);
        src += skip;
        srcLeft -= skip;
        out.append(replacement);
        ++replaced;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    return replaced;
}

std::string Convert(const char* to, const char* from, std::string_view in, std::string_view replacement,
                    bool fromUtf8) {
    iconv_t cd = OpenConverter(to, from);
    std::string out;
    out.reserve(in.size() * 3 / 2 + 8);
    ConvertWith(cd, in, replacement, fromUtf8, out);
    iconv_close(cd);
    return out;
}

bool IsAscii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

} // namespace

std::string Utf8ToAnsi(std::string_view utf8) {
    if (IsAscii(utf8))
        return std::string(utf8);
    return Convert("CP949", "UTF-8", utf8, "?", true);
}

std::string AnsiToUtf8(std::string_view ansi) {
    if (IsAscii(ansi))
        return std::string(ansi);
    return Convert("UTF-8", "CP949", ansi, "\xEF\xBF\xBD", false);
}

TUtf8ToAnsiStream::TUtf8ToAnsiStream() : cd_(OpenConverter("CP949", "UTF-8")) {}

TUtf8ToAnsiStream::~TUtf8ToAnsiStream() {
    iconv_close(static_cast<iconv_t>(cd_));
}

bool TUtf8ToAnsiStream::Append(std::string_view utf8, std::string& out) {
    if (IsAscii(utf8)) {
        out.append(utf8);
        return true;
    }
    return ConvertWith(static_cast<iconv_t>(cd_), utf8, "?", true, out) == 0;
}

bool IsValidUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (len == 0 || i + len > text.size())
            return false;
        for (size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        i += len;
    }
    return true;
}

std::string Utf8FirstChars(std::string_view text, std::size_t maxChars) {
    std::size_t i = 0, chars = 0;
    while (i < text.size() && chars < maxChars) {
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            ++i;
        ++chars;
    }
    return std::string(text.substr(0, i));
}

} // namespace corvane
