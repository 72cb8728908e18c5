#include "TdsColumnWidths.h"

#include <vector>

namespace corvane::tds {

namespace {

const std::string kMark = "tds-sim width: ";

std::string Literal(const std::string& text) {
    std::string q = "'";
    for (char c : text)
        q += c == '\'' ? std::string("''") : std::string(1, c);
    return q + "'";
}

} // namespace

void CheckColumnWidths(TDbConnection& conn) {
    const TDbRows tables = conn.Execute(
        "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'");
    for (const auto& t : tables.Rows) {
        const std::string table = t[0].value_or("");
        const TDbRows columns = conn.Execute("SELECT name, type FROM pragma_table_info(:t)", {{"t", table}});
        std::string cases;
        for (const auto& c : columns.Rows) {
            const std::string column = c[0].value_or("");
            const auto type = TypeFromDeclared(c[1].value_or(""));
            // varchar(max) and the like are declared with no width of their own.
            if (!type || !type->IsText() || type->Length == 0 || type->Length >= 0xFFFF)
                continue;
            const bool unicode = type->IsUnicode();
            const std::uint32_t width = unicode ? type->Length / 2 : type->Length;
            cases += " WHEN tsql_width(NEW." + QuotedName(column) + ", " + (unicode ? "1" : "0") + ") > " +
                     std::to_string(width) + " THEN RAISE(ABORT, " + Literal(kMark + table + "." + column) +
                     ")";
        }
        if (cases.empty())
            continue;
        for (const char* event : {"INSERT", "UPDATE"})
            conn.Execute("CREATE TEMP TRIGGER IF NOT EXISTS " +
                         QuotedName("tds_width_" + std::string(event) + "_" + table) + " BEFORE " + event +
                         " ON main." + QuotedName(table) + " BEGIN SELECT CASE" + cases + " END; END");
    }
}

std::optional<std::string> ColumnWidthError(const std::string& engineMessage, const std::string& dbName) {
    const auto at = engineMessage.find(kMark);
    if (at == std::string::npos)
        return std::nullopt;
    std::string name = engineMessage.substr(at + kMark.size());
    const auto end = name.find_first_of("\r\n");
    if (end != std::string::npos)
        name.erase(end);
    const auto dot = name.find('.');
    return "String or binary data would be truncated in table '" + dbName + ".dbo." + name.substr(0, dot) +
           "', column '" + name.substr(dot + 1) + "'.";
}

} // namespace corvane::tds
