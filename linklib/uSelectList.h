#pragma once

// Reading the SELECT list of a query the frame builds on: the pushes compare the rows they sent
// with the rows read back item by item, so they need to know the items the pending query reads.

#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// One item of a SELECT list: its expression and the name the engine reports for it.
struct TSelectItem {
    std::string Expression;
    std::string Name;
};
// The items of the SELECT list of a single-table query ("SELECT a, f(b) AS B FROM T ..."), split at
// the commas outside brackets and literals. Throws std::invalid_argument for another statement.
std::vector<TSelectItem> SelectListOf(const std::string& sql);

// Two SQL names are the same name: equal but for ASCII case.
bool SameSqlName(std::string_view a, std::string_view b);

// One plain column name ("DEPT_CD", "T.DEPT_CD") rather than an expression.
bool IsPlainColumn(const std::string& expression);

} // namespace corvane
