// The embedded engine's T-SQL translator. Promises: any text translates without a crash, and the
// string literals, quoted identifiers and comments of a text that is whole (nothing left open)
// come out unchanged. N'...' is the one literal whose prefix goes. The same holds when the named
// parameters become placeholders, and every placeholder has its name; and all of it with SQL
// Server's conversions.

#include "FuzzCheck.h"
#include "uTSqlTranslation.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using namespace corvane;
using corvane::fuzz::Check;

namespace {

// The quoted pieces of a text in order, by the rules of the engine that runs the result: '...'
// ('' inside), "..." ("" inside), [...], -- to the end of the line, /* ... */. nullopt when one
// is left open.
std::optional<std::vector<std::string>> QuotedPieces(std::string_view s) {
    std::vector<std::string> pieces;
    size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        size_t end = std::string_view::npos;
        if (c == '\'' || c == '"' || c == '[') {
            const char close = c == '[' ? ']' : c;
            size_t j = i + 1;
            for (;;) {
                j = s.find(close, j);
                if (j == std::string_view::npos)
                    return std::nullopt;
                if (c != '[' && j + 1 < s.size() && s[j + 1] == close) {
                    j += 2;
                    continue;
                }
                end = j + 1;
                break;
            }
        } else if (s.compare(i, 2, "--") == 0) {
            end = s.find('\n', i);
            if (end == std::string_view::npos)
                end = s.size();
        } else if (s.compare(i, 2, "/*") == 0) {
            end = s.find("*/", i + 2);
            if (end == std::string_view::npos)
                return std::nullopt;
            end += 2;
        }
        if (end == std::string_view::npos) {
            ++i;
            continue;
        }
        pieces.emplace_back(s.substr(i, end - i));
        i = end;
    }
    return pieces;
}

} // namespace

namespace {

void CheckTranslation(const std::string& in, const TTSqlOptions& options) {
    const std::string out = TranslateTSqlForEmbedded(in, options);
    const auto before = QuotedPieces(in);
    if (!before)
        return;
    const auto after = QuotedPieces(out);
    Check(after.has_value(), "a whole text stays whole");
    // TOP (n) moves to the end of its query as LIMIT (n), pieces inside it included: the pieces
    // are compared as a collection.
    auto sortedBefore = *before, sortedAfter = *after;
    std::sort(sortedBefore.begin(), sortedBefore.end());
    std::sort(sortedAfter.begin(), sortedAfter.end());
    Check(sortedAfter == sortedBefore, "literals, quoted identifiers and comments stay as they were");

    std::vector<std::string> names;
    const std::string placeholders = TranslateTSqlForEmbedded(in, names, options);
    const auto numbered = QuotedPieces(placeholders);
    Check(numbered.has_value(), "a whole text stays whole when its parameters become placeholders");
    auto sortedNumbered = *numbered;
    std::sort(sortedNumbered.begin(), sortedNumbered.end());
    Check(sortedNumbered == sortedBefore, "placeholders leave literals, identifiers and comments alone");
    // Every "?" outside the quoted pieces has its name, in order: the count agrees.
    std::string code = placeholders;
    for (const auto& piece : *numbered)
        code.erase(code.find(piece), piece.size());
    Check(static_cast<size_t>(std::count(code.begin(), code.end(), '?')) == names.size(),
          "every placeholder has its name");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string in = fuzz::Bytes(data, size);
    CheckTranslation(in, {});
    TTSqlOptions sqlServer;
    sqlServer.SqlServerConversions = true;
    CheckTranslation(in, sqlServer);
    return 0;
}
