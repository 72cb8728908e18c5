#include "uSafeText.h"

namespace corvane {
namespace {

const char kHex[] = "0123456789ABCDEF";

// The length of the control character at i (1 for C0 and DEL, 2 for a C1 in UTF-8), 0 for none.
std::size_t ControlAt(std::string_view s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x20 || b == 0x7F)
        return 1;
    if (b == 0xC2 && i + 1 < s.size()) {
        const auto next = static_cast<unsigned char>(s[i + 1]);
        if (next >= 0x80 && next <= 0x9F)
            return 2;
    }
    return 0;
}

template <class Replace> std::string Replaced(std::string_view s, Replace replace) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = ControlAt(s, i);
        if (n == 0) {
            out += s[i++];
            continue;
        }
        replace(out, s.substr(i, n));
        i += n;
    }
    return out;
}

} // namespace

bool HasControlChars(std::string_view utf8) {
    for (std::size_t i = 0; i < utf8.size(); ++i)
        if (ControlAt(utf8, i) != 0)
            return true;
    return false;
}

std::string EscapeControlChars(std::string_view utf8) {
    return Replaced(utf8, [](std::string& out, std::string_view c) {
        const auto b = static_cast<unsigned char>(c.back());
        out += c.size() == 1 ? "\\x" : "\\u00";
        out += kHex[b >> 4];
        out += kHex[b & 0x0F];
    });
}

std::string StripControlChars(std::string_view utf8) {
    return Replaced(utf8, [](std::string& out, std::string_view) { out += ' '; });
}

} // namespace corvane
