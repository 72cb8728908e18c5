/*
 * Splits the SELECT list of a query into its items. SelectListOf finds the first top-level FROM
 * and the commas before it with ForEachTopLevel, which skips quoted literals, quoted or bracketed
 * names and text in parentheses. It then splits each item at its top-level AS or, without one,
 * names it by the text after its last dot. SameSqlName and KeywordAt compare ignoring ASCII case,
 * so keywords match in any case.
 */
#include "uSelectList.h"

#include "uText.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace corvane {

namespace {

char Upper(char c) {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

// '$' counts as part of a word, so the FROM in "A$FROM" is not taken as the keyword.
bool IsWordChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
}

// The keyword at i, as a whole word.
bool KeywordAt(std::string_view s, std::size_t i, std::string_view word) {
    if (i + word.size() > s.size() || !SameSqlName(s.substr(i, word.size()), word))
        return false;
    // Both neighbours must be non-word characters or the ends of the string, so FROM inside
    // "FROMDATE" or "X_FROM" does not match.
    return (i == 0 || !IsWordChar(s[i - 1])) &&
           (i + word.size() == s.size() || !IsWordChar(s[i + word.size()]));
}

// Calls at(i) for every position of s outside literals, quoted names and brackets ("(...)").
template <class F> void ForEachTopLevel(std::string_view s, F&& at) {
    int depth = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '\'' || c == '"' || c == '[') {
            const char close = c == '[' ? ']' : c;
            auto end = s.find(close, i + 1);
            // A quote or bracket without its closing character ends the scan, as if the rest were
            // inside it.
            i = end == std::string_view::npos ? s.size() : end;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            --depth;
        } else if (depth == 0 && !at(i)) {
            return;
        }
    }
}

} // namespace

bool SameSqlName(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Upper(x) == Upper(y); });
}

// Compared with a bound text, every engine converts the text to the column's type. An expression
// has no type of its own in the embedded engine, so the marking also compares it as text.
bool IsPlainColumn(const std::string& expression) {
    return !expression.empty() && std::all_of(expression.begin(), expression.end(),
                                              [](char c) { return IsWordChar(c) || c == '.'; });
}

std::vector<TSelectItem> SelectListOf(const std::string& sql) {
    std::string_view s(sql);
    std::size_t begin = 0;
    while (begin < s.size() && std::isspace(static_cast<unsigned char>(s[begin])))
        ++begin;
    if (!KeywordAt(s, begin, "SELECT"))
        throw std::invalid_argument("not a SELECT: " + sql);
    // 6 is the length of "SELECT". Inside the callback, positions are relative to begin, hence
    // begin + i.
    begin += 6;
    std::size_t from = std::string_view::npos;
    std::vector<std::size_t> commas;
    ForEachTopLevel(s.substr(begin), [&](std::size_t i) {
        if (KeywordAt(s, begin + i, "FROM")) {
            from = begin + i;
            return false;
        }
        if (s[begin + i] == ',')
            commas.push_back(begin + i);
        return true;
    });
    if (from == std::string_view::npos)
        throw std::invalid_argument("SELECT without FROM: " + sql);
    // FROM closes the last item, so n top-level commas give n + 1 items.
    commas.push_back(from);
    std::vector<TSelectItem> items;
    std::size_t start = begin;
    for (std::size_t end : commas) {
        const std::string item = TrimBlanks(s.substr(start, end - start));
        start = end + 1;
        std::size_t as = std::string::npos;
        // Only a top-level AS counts, so CAST(x AS INT) keeps its AS. With several, the last one
        // found wins.
        ForEachTopLevel(item, [&](std::size_t i) {
            if (KeywordAt(item, i, "AS"))
                as = i;
            return true;
        });
        if (as != std::string::npos) {
            items.push_back(
                {TrimBlanks(std::string_view(item).substr(0, as)), TrimBlanks(item.substr(as + 2))});
        } else {
            // Without AS, "T.DEPT_CD" gives the expression "T.DEPT_CD" and the name "DEPT_CD".
            // With AS, "f(b) AS B" gives "f(b)" and "B".
            auto dot = item.rfind('.');
            items.push_back({item, dot == std::string::npos ? item : item.substr(dot + 1)});
        }
        // An empty item, as in "SELECT a,, b FROM T" or "SELECT FROM T", raises here.
        if (items.back().Expression.empty())
            throw std::invalid_argument("empty SELECT item: " + sql);
    }
    return items;
}

} // namespace corvane
