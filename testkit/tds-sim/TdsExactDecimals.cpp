/*
 * Rewrites the declared decimal and numeric column types in CREATE TABLE texts into a text type
 * with a decimal collation, and applies that rewrite to a live database. WithExactDecimalColumns
 * scans the SQL once, word by word, copying quoted parts unchanged and replacing only types with a
 * scale above 0 or a precision above 18. KeepDecimalsExact reads every user table's CREATE text
 * from sqlite_master and rewrites those that change by editing sqlite_master directly under
 * writable_schema. It raises schema_version so the new layout is loaded, then turns the integer
 * and real values already stored in the rewritten columns into exact decimal texts. The list of
 * tables is built once without a lock and again under the write lock, so a second session running
 * it at the same time finds nothing left to do.
 */
#include "TdsExactDecimals.h"

#include "TdsTypes.h"

#include <cctype>
#include <vector>

namespace corvane::tds {
namespace {

// Word characters for this scan are letters, digits, '_' and '$', so a type name is matched only
// as a whole word.
bool IsWordChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
}

// A rewritten column as read back from the table's new schema: its name, and the precision and
// scale parsed from its new declared type.
struct TColumn {
    std::string Name;
    int Precision;
    int Scale;
};

} // namespace

// A single pass over the text; lastWord holds the upper-cased previous word, so a decimal type
// that follows AS (as in a CAST) is left as it is.
std::string WithExactDecimalColumns(const std::string& sql) {
    std::string out;
    std::string lastWord;
    for (std::size_t i = 0; i < sql.size();) {
        // QuotedEnd returns i itself when no quoted part starts there; otherwise the whole literal
        // or quoted name is copied unchanged, so a word inside it is never rewritten.
        const std::size_t q = QuotedEnd(sql, i);
        if (q != i) {
            out.append(sql, i, q - i);
            i = q;
            continue;
        }
        // Only the start of a word is handled below; any other character, and the rest of a word
        // already passed, is copied one character at a time.
        if (!IsWordChar(sql[i]) || (i > 0 && IsWordChar(sql[i - 1]))) {
            out += sql[i++];
            continue;
        }
        std::size_t e = i;
        while (e < sql.size() && IsWordChar(sql[e]))
            ++e;
        const std::string word = UpperAscii(sql.substr(i, e - i));
        std::size_t open = e;
        while (open < sql.size() && std::isspace(static_cast<unsigned char>(sql[open])))
            ++open;
        // close is the first ')' after the opening parenthesis; a type written without
        // parentheses, such as a bare DECIMAL, gets npos and is never rewritten.
        const std::size_t close =
            open < sql.size() && sql[open] == '(' ? sql.find(')', open) : std::string::npos;
        // CAST(x AS decimal(p,s)) in a default or a check is no column type.
        if ((word == "DECIMAL" || word == "NUMERIC" || word == "DEC") && close != std::string::npos &&
            lastWord != "AS") {
            const std::string decl = sql.substr(i, close + 1 - i);
            // Example: "decimal(18,2)" has scale 2 and becomes "decimal_text(18,2) COLLATE
            // tsql_decimal", while "numeric(15,0)" is kept because a double holds it; the word
            // keeps its original spelling and only gets "_text" appended.
            const auto type = TypeFromDeclared(decl);
            if (type && (type->Scale > 0 || type->Precision > 18)) {
                out += sql.substr(i, e - i) + "_text(" + std::to_string(type->Precision) + "," +
                       std::to_string(type->Scale) + ") COLLATE tsql_decimal";
                // Scanning resumes after the closing parenthesis; clearing lastWord keeps the next
                // word from being taken as one that follows AS.
                i = close + 1;
                lastWord.clear();
                continue;
            }
        }
        lastWord = word;
        out.append(sql, i, e - i);
        i = e;
    }
    return out;
}

void KeepDecimalsExact(TDbConnection& conn) {
    const std::string pending =
        "SELECT name, sql FROM sqlite_master WHERE type = 'table' AND sql IS NOT NULL "
        "AND name NOT LIKE 'sqlite_%'";
    // Lists the tables whose stored CREATE text would change; it runs once without a lock as a
    // cheap test and again under the lock.
    auto tablesToRewrite = [&]() {
        std::vector<std::pair<std::string, std::string>> tables;
        for (const auto& row : conn.Execute(pending).Rows) {
            const std::string sql = row[1].value_or("");
            std::string rewritten = WithExactDecimalColumns(sql);
            if (rewritten != sql)
                tables.emplace_back(row[0].value_or(""), std::move(rewritten));
        }
        return tables;
    };
    // Nothing to rewrite: the function returns without starting a transaction, so a session on an
    // already converted database takes no write lock.
    if (tablesToRewrite().empty())
        return;
    // One session at a time: the write lock first, then the schema read again under it. Inside the
    // session's transaction (a CREATE TABLE in it) the rewrite belongs to that transaction.
    const bool own = !conn.InTransaction();
    if (own)
        conn.Execute("BEGIN IMMEDIATE");
    try {
        const auto tables = tablesToRewrite();
        std::vector<std::pair<std::string, std::vector<TColumn>>> columns;
        if (!tables.empty()) {
            // The schema version is read here and set one higher after the edit, so SQLite reloads
            // the changed schema instead of using the table layouts it has cached.
            const TDbRows version = conn.Execute("PRAGMA schema_version");
            const long long next = std::stoll(version.Rows.at(0).at(0).value_or("0")) + 1;
            // writable_schema lets the UPDATE change sqlite_master directly; only the sql text of
            // each changed table is replaced, and the stored rows stay where they are.
            conn.Execute("PRAGMA writable_schema = ON");
            for (const auto& [name, sql] : tables)
                conn.Execute("UPDATE sqlite_master SET sql = :sql WHERE type = 'table' AND name = :name",
                             {{"sql", sql}, {"name", name}});
            conn.Execute("PRAGMA schema_version = " + std::to_string(next));
            conn.Execute("PRAGMA writable_schema = OFF");
            for (const auto& [name, sql] : tables) {
                std::vector<TColumn> cols;
                for (const auto& row :
                     conn.Execute("SELECT name, type FROM pragma_table_info(:t)", {{"t", name}}).Rows) {
                    const std::string type = UpperAscii(row[1].value_or(""));
                    if (type.find("_TEXT(") == std::string::npos)
                        continue;
                    if (const auto t = TypeFromDeclared(type))
                        cols.push_back({row[0].value_or(""), t->Precision, t->Scale});
                }
                columns.emplace_back(name, std::move(cols));
            }
            // REINDEX rebuilds the indexes, whose order has to follow the new collation of the
            // rewritten columns.
            conn.Execute("REINDEX");
        }
        // The values stored before as doubles or whole numbers, as exact texts of the column's scale
        // without zeros after the last digit that counts (as the programs read decimals). The
        // table's own triggers are not the database's business here: they are set aside meanwhile.
        for (const auto& [table, cols] : columns) {
            if (cols.empty())
                continue;
            // The table's triggers are saved, dropped before the UPDATE and recreated from their
            // saved CREATE text after it, so they do not fire on the conversion.
            const TDbRows triggers =
                conn.Execute("SELECT name, sql FROM sqlite_master WHERE type = 'trigger' AND tbl_name = :t",
                             {{"t", table}});
            for (const auto& t : triggers.Rows)
                conn.Execute("DROP TRIGGER " + QuotedName(t[0].value_or("")));
            for (const TColumn& c : cols) {
                const std::string col = QuotedName(c.Name);
                const std::string exact = "tsql_try_to_decimal(" + col + ", " + std::to_string(c.Precision) +
                                          ", " + std::to_string(c.Scale) + ")";
                // Only integer and real values are touched; text is left as it is. Example: if the
                // exact form is "12.50", rtrim of '0' gives "12.5"; "12.00" becomes "12." and then
                // "12"; a result with no '.' is kept whole. A null from tsql_try_to_decimal keeps
                // the old value through ifnull.
                conn.Execute("UPDATE " + QuotedName(table) + " SET " + col + " = ifnull(CASE WHEN instr(" +
                             exact + ", '.') > 0 THEN rtrim(rtrim(" + exact + ", '0'), '.') ELSE " + exact +
                             " END, " + col + ") WHERE typeof(" + col + ") IN ('integer', 'real')");
            }
            for (const auto& t : triggers.Rows)
                conn.Execute(t[1].value_or(""));
        }
        if (own)
            conn.Execute("COMMIT");
    } catch (...) {
        if (own)
            try {
                conn.Execute("ROLLBACK");
            } catch (const EDbError&) {
            }
        throw;
    }
}

} // namespace corvane::tds
