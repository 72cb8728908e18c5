#include "uSecretMask.h"

#include <array>
#include <cstddef>
#include <string_view>

namespace corvane {
namespace {

// A plain scanner rather than a regular expression: the library's pattern engine recurses once
// per character of a match, so a long line (a compact response JSON) overflowed the stack.
constexpr std::array<std::string_view, 15> kSecretNames{
    "SECR_KEY", "CERT_KEY", "PASS",         "PASSWORD", "PASSWD",   "PWD",     "USER_PW", "MST_PW",
    "LGN_PW",   "PW",       "ACCESS_TOKEN", "TOKEN",    "AUTH_KEY", "API_KEY", "SECRET"};

constexpr std::string_view kMask = "****";

char Upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool IsNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

bool IsJsonBlank(char c) {
    return IsBlank(c) || c == '\r' || c == '\n';
}

bool NameAt(std::string_view text, std::size_t i, std::string_view name) {
    if (text.size() - i < name.size())
        return false;
    for (std::size_t k = 0; k < name.size(); ++k)
        if (Upper(text[i + k]) != name[k])
            return false;
    return true;
}

// The length of the secret name that starts at i and is followed by end (after blanks), or 0.
std::size_t SecretNameAt(std::string_view text, std::size_t i, char end, bool jsonBlanks) {
    for (auto name : kSecretNames) {
        if (!NameAt(text, i, name))
            continue;
        std::size_t j = i + name.size();
        if (end == '"') {
            if (j < text.size() && text[j] == '"')
                return name.size();
            continue;
        }
        if (j < text.size() && IsNameChar(text[j]))
            continue;
        while (j < text.size() && (jsonBlanks ? IsJsonBlank(text[j]) : IsBlank(text[j])))
            ++j;
        if (j < text.size() && text[j] == end)
            return name.size();
    }
    return 0;
}

// End of a value enclosed in open ... close, where close doubled stands for itself.
std::size_t QuotedEnd(std::string_view text, std::size_t i, char close) {
    std::size_t j = i + 1;
    while (j < text.size()) {
        if (text[j] == close) {
            if (j + 1 < text.size() && text[j + 1] == close) {
                j += 2;
                continue;
            }
            return j + 1;
        }
        ++j;
    }
    return text.size();
}

// "NAME" : "value" -> "NAME" : "****"
std::string MaskJsonMembers(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '"') {
            out += text[i++];
            continue;
        }
        std::size_t nameLength = SecretNameAt(text, i + 1, '"', true);
        if (nameLength == 0) {
            out += text[i++];
            continue;
        }
        std::size_t j = i + 1 + nameLength + 1; // after the closing quote of the name
        while (j < text.size() && IsJsonBlank(text[j]))
            ++j;
        if (j >= text.size() || text[j] != ':') {
            out.append(text.substr(i, j - i));
            i = j;
            continue;
        }
        ++j;
        while (j < text.size() && IsJsonBlank(text[j]))
            ++j;
        if (j >= text.size() || text[j] != '"') {
            out.append(text.substr(i, j - i));
            i = j;
            continue;
        }
        out.append(text.substr(i, j + 1 - i)); // up to and with the opening quote of the value
        std::size_t k = j + 1;
        while (k < text.size() && text[k] != '"')
            k += text[k] == '\\' ? 2 : 1;
        out.append(kMask);
        i = k < text.size() ? k : text.size(); // the closing quote is copied as ordinary text
    }
    return out;
}

std::size_t LineEnd(std::string_view text, std::size_t i) {
    while (i < text.size() && text[i] != '\r' && text[i] != '\n')
        ++i;
    return i;
}

// An enclosed value counts as enclosed only when the element ends right after it (';', a blank
// before the next element, or the end of the line); otherwise the braces or quotes were part of it.
bool EndsAnElement(std::string_view text, std::size_t i) {
    return i >= text.size() || text[i] == ';' || IsBlank(text[i]) || text[i] == '\r' || text[i] == '\n';
}

// NAME=value -> NAME=****. After '&' or '?' (a URL query or a form body) the value ends at the
// next '&'. A record dump ("NAME<blanks> = value", one property a line) holds the value up to the
// end of the line, whatever it holds. Elsewhere (connection strings, settings lines) a value in
// braces or quotes is masked whole, and any other value ends at ';' or the end of the line; a value
// that only begins like an enclosed one (a password "{x}tail") is masked to the end of the line,
// as nothing tells where it ends.
std::string MaskKeyValues(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        char before = i == 0 ? '\0' : text[i - 1];
        std::size_t nameLength = 0;
        if (i == 0 || !IsNameChar(before))
            nameLength = SecretNameAt(text, i, '=', false);
        if (nameLength == 0) {
            out += text[i++];
            continue;
        }
        std::size_t j = i + nameLength;
        while (text[j] != '=')
            ++j;
        // A record dump's line: the value begins after the one blank that follows '='.
        const bool dumpLine = IsBlank(text[j - 1]) && j + 1 < text.size() && IsBlank(text[j + 1]);
        ++j;
        if (dumpLine)
            ++j;
        else
            while (j < text.size() && IsBlank(text[j]))
                ++j;
        out.append(text.substr(i, j - i));
        std::size_t end = j;
        if (before == '&' || before == '?') {
            while (end < text.size() && text[end] != '&' && text[end] != '\r' && text[end] != '\n' &&
                   !IsBlank(text[end]))
                ++end;
        } else if (dumpLine) {
            end = LineEnd(text, j);
        } else if (j < text.size() && (text[j] == '{' || text[j] == '"' || text[j] == '\'')) {
            end = QuotedEnd(text, j, text[j] == '{' ? '}' : text[j]);
            if (!EndsAnElement(text, end))
                end = LineEnd(text, end);
        } else {
            while (end < text.size() && text[end] != ';' && text[end] != '\r' && text[end] != '\n')
                ++end;
        }
        out.append(kMask);
        i = end;
    }
    return out;
}

} // namespace

std::string MaskSecrets(const std::string& text) {
    if (text.empty())
        return text;
    return MaskKeyValues(MaskJsonMembers(text));
}

} // namespace corvane
