#include "uTSqlTranslation.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace corvane {
namespace {

bool IsIdentChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '@' || c == '#' || c == '$';
}

bool IsIdentStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '@' || c == '#';
}

bool WordIs(std::string_view word, std::string_view upper) {
    if (word.size() != upper.size())
        return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(word[i])) != upper[i])
            return false;
    return true;
}

std::size_t SkipBlanks(std::string_view s, std::size_t i) {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])))
        ++i;
    return i;
}

std::string_view WordAt(std::string_view s, std::size_t i) {
    std::size_t j = i;
    while (j < s.size() && IsIdentChar(s[j]))
        ++j;
    return s.substr(i, j - i);
}

bool StartsQuoted(std::string_view s, std::size_t i) {
    char c = s[i];
    return c == '\'' || c == '"' || c == '[' || s.compare(i, 2, "--") == 0 || s.compare(i, 2, "/*") == 0;
}

// The end of a quoted part (literal, quoted identifier, comment) starting at i.
std::size_t QuotedEnd(std::string_view s, std::size_t i) {
    char c = s[i];
    if (c == '\'' || c == '"') {
        std::size_t j = i + 1;
        while (j < s.size()) {
            if (s[j] == c) {
                if (j + 1 < s.size() && s[j + 1] == c) {
                    j += 2;
                    continue;
                }
                return j + 1;
            }
            ++j;
        }
        return s.size();
    }
    if (c == '[') {
        auto e = s.find(']', i + 1);
        return e == std::string_view::npos ? s.size() : e + 1;
    }
    if (s.compare(i, 2, "--") == 0) {
        auto e = s.find('\n', i);
        return e == std::string_view::npos ? s.size() : e;
    }
    if (s.compare(i, 2, "/*") == 0) {
        auto e = s.find("*/", i + 2);
        return e == std::string_view::npos ? s.size() : e + 2;
    }
    return i;
}

// The ')' that closes the '(' at i, past literals, comments and nested parentheses; npos when
// the text ends first.
std::size_t ClosingParenthesis(std::string_view s, std::size_t i) {
    int depth = 0;
    while (i < s.size()) {
        if (StartsQuoted(s, i)) {
            i = QuotedEnd(s, i);
            continue;
        }
        if (s[i] == '(')
            ++depth;
        else if (s[i] == ')' && --depth == 0)
            return i;
        ++i;
    }
    return std::string_view::npos;
}

// One pass over the statement text. Each construct has its own function, which translates it when
// the text at the current position is that construct and says whether it did.
class TTSqlTranslator {
public:
    TTSqlTranslator(std::string_view s, const TTSqlOptions& options) : s_(s), options_(options) {
        out_.reserve(s.size() + 16);
    }

    std::string Run() {
        while (i_ < s_.size()) {
            while (!edits_.empty() && edits_.begin()->first < i_)
                edits_.erase(edits_.begin());
            if (!edits_.empty() && edits_.begin()->first == i_) {
                out_ += edits_.begin()->second.Text;
                i_ = edits_.begin()->second.SkipTo;
                edits_.erase(edits_.begin());
                continue;
            }
            NoteCode();
            lastPieceComment_ = false;
            pieceStart_ = out_.size();
            if (QuotedPart() || Parenthesis() || StatementEnd())
                continue;
            const char c = s_[i_];
            const bool prevIdent = i_ > 0 && (IsIdentChar(s_[i_ - 1]) || s_[i_ - 1] == '.');
            if (!prevIdent && ExactNumber())
                continue;
            if (!IsIdentStart(c) || prevIdent) {
                out_ += c;
                ++i_;
                continue;
            }
            const TWord w = WordHere();
            if (SchemaPrefix(w) || UnicodeLiteral(w) || RenamedFunction(w) || NoLockHint(w) || SelectTop(w) ||
                StrictCast(w))
                continue;
            out_.append(w.Text);
            i_ = w.After;
        }
        CloseLimits(0);
        return std::move(out_);
    }

private:
    struct TWord {
        std::string_view Text;
        std::size_t After;        // the position after the word
        std::size_t NextNonBlank; // the first non-blank position after it
        bool CallFollows;         // "(" comes next
    };

    TWord WordHere() const {
        TWord w;
        w.Text = WordAt(s_, i_);
        w.After = i_ + w.Text.size();
        w.NextNonBlank = SkipBlanks(s_, w.After);
        w.CallFollows = w.NextNonBlank < s_.size() && s_[w.NextNonBlank] == '(';
        return w;
    }

    // Literals, quoted identifiers and comments are copied untouched.
    bool QuotedPart() {
        if (!StartsQuoted(s_, i_))
            return false;
        std::size_t e = QuotedEnd(s_, i_);
        lastPieceComment_ = s_.compare(i_, 2, "--") == 0 || s_.compare(i_, 2, "/*") == 0;
        out_.append(s_.substr(i_, e - i_));
        i_ = e;
        return true;
    }

    // A closing parenthesis ends the SELECTs opened inside it, which take their LIMIT there. A
    // stray one ends them all and opens no level below the top, where a later LIMIT would be lost.
    bool Parenthesis() {
        if (s_[i_] == '(') {
            ++depth_;
        } else if (s_[i_] == ')') {
            CloseLimits(depth_);
            depth_ = std::max(depth_ - 1, 0);
        } else {
            return false;
        }
        out_ += s_[i_++];
        return true;
    }

    bool StatementEnd() {
        if (s_[i_] != ';')
            return false;
        CloseLimits(0);
        out_ += s_[i_++];
        return true;
    }

    // dbo.<name>: the schema prefix of a function or table is dropped.
    bool SchemaPrefix(const TWord& w) {
        if (!WordIs(w.Text, "DBO") || w.After >= s_.size() || s_[w.After] != '.')
            return false;
        i_ = w.After + 1;
        KeepApart();
        return true;
    }

    // After text was dropped, what comes before and after it must not join into another token:
    // 'a' and 'b' into the one literal 'a''b', "a" and "b" likewise, - and - into a comment, / and *
    // into the start of one, two words into one. A blank keeps them apart.
    void KeepApart() {
        if (out_.empty() || i_ >= s_.size())
            return;
        const char a = out_.back(), b = s_[i_];
        if ((a == b && (a == '\'' || a == '"' || a == '-')) || (a == '/' && b == '*') ||
            (IsIdentChar(a) && IsIdentChar(b)))
            out_ += ' ';
    }

    // N'...': SQLite texts are Unicode already.
    bool UnicodeLiteral(const TWord& w) {
        if (!WordIs(w.Text, "N") || w.After >= s_.size() || s_[w.After] != '\'')
            return false;
        i_ = w.After;
        KeepApart();
        return true;
    }

    // isnull(), LEN() and LEFT() under SQLite's names (LEFT: a function registered by the engine).
    bool RenamedFunction(const TWord& w) {
        if (!w.CallFollows)
            return false;
        static const std::pair<std::string_view, const char*> kRenamed[] = {
            {"ISNULL", "ifnull"}, {"LEN", "length"}, {"LEFT", "tsql_left"}};
        for (const auto& [tsql, sqlite] : kRenamed) {
            if (WordIs(w.Text, tsql)) {
                out_ += sqlite;
                i_ = w.After;
                return true;
            }
        }
        return false;
    }

    // CAST to a whole number or a decimal, with SQL Server's conversions: the expression inside is
    // translated as usual; the edits around it are noted by their place in the input.
    // TRY_CAST (SQL Server 2012 and later) is always translated, since SQLite has none: the same
    // conversions that answer null where CAST fails.
    bool StrictCast(const TWord& w) {
        const bool isTry = WordIs(w.Text, "TRY_CAST");
        if ((!options_.SqlServerConversions && !isTry) || (!isTry && !WordIs(w.Text, "CAST")) ||
            !w.CallFollows)
            return false;
        const std::size_t open = w.NextNonBlank;
        const std::size_t close = ClosingParenthesis(s_, open);
        if (close == std::string_view::npos)
            return false;
        // The last AS at the top level of the parentheses.
        std::size_t as = std::string_view::npos;
        int depth = 0;
        for (std::size_t k = open + 1; k < close;) {
            if (StartsQuoted(s_, k)) {
                k = QuotedEnd(s_, k);
                continue;
            }
            if (s_[k] == '(')
                ++depth;
            else if (s_[k] == ')')
                --depth;
            else if (depth == 0 && std::isspace(static_cast<unsigned char>(s_[k - 1])) &&
                     WordIs(WordAt(s_, k), "AS"))
                as = k;
            ++k;
        }
        if (as == std::string_view::npos)
            return false;
        // A plain type name: nothing quoted or commented that the edit would drop.
        std::string type;
        for (std::size_t k = as + 2; k < close; ++k) {
            const char ch = s_[k];
            if (std::isspace(static_cast<unsigned char>(ch)))
                continue;
            if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '(' && ch != ')' && ch != ',')
                return false;
            type += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        }
        const std::string base = type.substr(0, type.find('('));
        std::size_t asStart = as;
        while (asStart > open + 1 && std::isspace(static_cast<unsigned char>(s_[asStart - 1])))
            --asStart;
        if (base == "INT" || base == "INTEGER" || base == "BIGINT" || base == "SMALLINT" ||
            base == "TINYINT") {
            // The width in bytes names the type (1 tinyint, 2 smallint, 4 int, 8 bigint).
            const char* width = base == "TINYINT"    ? "1"
                                : base == "SMALLINT" ? "2"
                                : base == "BIGINT"   ? "8"
                                                     : "4";
            if (isTry)
                out_ += "CAST";
            else
                out_.append(w.Text);
            i_ = open;
            edits_[open + 1] = {open + 1, isTry ? "tsql_try_to_int(" : "tsql_to_int("};
            edits_[asStart] = {close, std::string(", ") + width + ") AS INTEGER"};
            return true;
        }
        if (base == "DECIMAL" || base == "NUMERIC" || base == "DEC") {
            int precision = 18, scale = 0;
            const auto lp = type.find('(');
            if (lp != std::string::npos) {
                const std::string inner = type.substr(lp + 1, type.find(')') - lp - 1);
                const auto comma = inner.find(',');
                precision = std::atoi(inner.substr(0, comma).c_str());
                scale = comma == std::string::npos ? 0 : std::atoi(inner.substr(comma + 1).c_str());
            }
            out_ += isTry ? "tsql_try_to_decimal" : "tsql_to_decimal";
            i_ = open;
            edits_[asStart] = {close, ", " + std::to_string(precision) + ", " + std::to_string(scale)};
            return true;
        }
        if (!isTry)
            return false;
        // To any other type: SQLite's CAST, which never fails.
        out_ += "CAST";
        i_ = open;
        return true;
    }

    // A number literal that a double cannot hold with every digit (more than 15 significant digits
    // with a decimal point, more than 18 without): as a text literal, which the decimal columns
    // keep as it is and arithmetic reads as a number.
    bool ExactNumber() {
        if (!options_.SqlServerConversions)
            return false;
        std::size_t e = i_;
        std::string digits;
        bool point = false;
        while (e < s_.size() &&
               (std::isdigit(static_cast<unsigned char>(s_[e])) || (s_[e] == '.' && !point))) {
            if (s_[e] == '.')
                point = true;
            else
                digits += s_[e];
            ++e;
        }
        if (digits.empty() || (e < s_.size() && (IsIdentChar(s_[e]) || s_[e] == '.')))
            return false;
        digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
        if (point)
            digits.erase(digits.find_last_not_of('0') + 1);
        if (digits.size() <= (point ? 15u : 18u)) {
            out_.append(s_.substr(i_, e - i_));
            i_ = e;
            return true;
        }
        // A minus sign before it that is no subtraction goes into the literal: -'1.5' would be
        // computed as a double.
        std::string sign;
        std::size_t minus = out_.find_last_not_of(" \t\r\n");
        if (minus != std::string::npos && out_[minus] == '-' && UnaryAt(minus)) {
            out_.erase(minus);
            sign = "-";
        }
        out_ += '\'' + sign;
        out_.append(s_.substr(i_, e - i_));
        out_ += '\'';
        i_ = e;
        return true;
    }

    // True when the '-' at out_[minus] is a sign: it starts the text or follows an opening
    // parenthesis, a comma, an operator or a keyword after which an operand comes.
    bool UnaryAt(std::size_t minus) const {
        const std::size_t before =
            minus == 0 ? std::string::npos : out_.find_last_not_of(" \t\r\n", minus - 1);
        if (before == std::string::npos)
            return true;
        const char b = out_[before];
        if (std::string_view("(,=<>+-*/%").find(b) != std::string_view::npos)
            return true;
        if (!IsIdentChar(b))
            return false;
        std::size_t start = before;
        while (start > 0 && IsIdentChar(out_[start - 1]))
            --start;
        const std::string_view word(out_.data() + start, before + 1 - start);
        for (std::string_view k :
             {"SELECT", "THEN", "ELSE", "WHEN", "AND", "OR", "NOT", "BETWEEN", "RETURN", "VALUES"})
            if (WordIs(word, k))
                return true;
        return false;
    }

    // WITH (NOLOCK): SQLite has no locking hints.
    bool NoLockHint(const TWord& w) {
        if (!WordIs(w.Text, "WITH") || !w.CallFollows)
            return false;
        std::size_t inner = SkipBlanks(s_, w.NextNonBlank + 1);
        std::string_view hint = WordAt(s_, inner);
        std::size_t close = SkipBlanks(s_, inner + hint.size());
        if (!WordIs(hint, "NOLOCK") || close >= s_.size() || s_[close] != ')')
            return false;
        i_ = close + 1;
        KeepApart();
        return true;
    }

    // SELECT [DISTINCT|ALL] TOP n / TOP (n) / TOP :n: the count becomes a LIMIT at the end of that
    // select (CloseLimits).
    bool SelectTop(const TWord& w) {
        if (!WordIs(w.Text, "SELECT"))
            return false;
        out_.append(w.Text);
        i_ = w.After;
        std::size_t j = SkipBlanks(s_, w.After);
        std::string_view w2 = WordAt(s_, j);
        std::string distinct;
        if (WordIs(w2, "DISTINCT") || WordIs(w2, "ALL")) {
            distinct = " " + std::string(w2);
            j = SkipBlanks(s_, j + w2.size());
            w2 = WordAt(s_, j);
        }
        if (!WordIs(w2, "TOP"))
            return true;
        std::size_t k = SkipBlanks(s_, j + w2.size());
        std::string count;
        if (k < s_.size() && s_[k] == '(') {
            auto e = ClosingParenthesis(s_, k);
            if (e != std::string_view::npos) {
                count = std::string(s_.substr(k, e - k + 1));
                k = e + 1;
            }
        } else {
            std::size_t e = k;
            if (e < s_.size() && s_[e] == ':') { // TOP :n
                ++e;
                while (e < s_.size() && IsIdentChar(s_[e]))
                    ++e;
            } else {
                while (e < s_.size() && std::isdigit(static_cast<unsigned char>(s_[e])))
                    ++e;
            }
            count = std::string(s_.substr(k, e - k));
            k = e;
        }
        if (!count.empty()) {
            out_ += distinct;
            pending_.push_back({depth_, count});
            i_ = k;
            KeepApart();
        }
        return true;
    }

    // A LIMIT goes right after the last piece of code, before blanks and comments that follow it
    // (after a trailing "--" comment it would be commented out).
    void NoteCode() {
        if (lastPieceComment_)
            return;
        std::size_t e = out_.size();
        while (e > pieceStart_ && std::isspace(static_cast<unsigned char>(out_[e - 1])))
            --e;
        if (e > pieceStart_)
            codeEnd_ = e;
    }

    void CloseLimits(int atDepth) {
        NoteCode();
        while (!pending_.empty() && pending_.back().Depth >= atDepth) {
            const std::string limit = " LIMIT " + pending_.back().Count;
            if (codeEnd_ <= pieceStart_)
                pieceStart_ += limit.size();
            out_.insert(codeEnd_, limit);
            codeEnd_ += limit.size();
            pending_.pop_back();
        }
    }

    struct TPendingLimit {
        int Depth;
        std::string Count;
    };

    struct TEdit {
        std::size_t SkipTo; // where the input goes on
        std::string Text;   // written instead of what is skipped
    };

    std::string_view s_;
    TTSqlOptions options_;
    std::map<std::size_t, TEdit> edits_; // by place in the input
    std::size_t i_ = 0;
    std::string out_;
    int depth_ = 0;
    std::vector<TPendingLimit> pending_;
    std::size_t codeEnd_ = 0;
    std::size_t pieceStart_ = 0; // where the output of the last piece of input begins
    bool lastPieceComment_ = false;
};

} // namespace

std::string TranslateTSqlForEmbedded(std::string_view tsql, const TTSqlOptions& options) {
    return TTSqlTranslator(tsql, options).Run();
}

std::string TranslateTSqlForEmbedded(std::string_view tsql, std::vector<std::string>& names,
                                     const TTSqlOptions& options) {
    names.clear();
    // After the translation, so that the order of the names is the order of the text SQLite reads
    // (a TOP count has moved to the end of its select by then).
    const std::string sql = TTSqlTranslator(tsql, options).Run();
    auto nameChar = [](char x) {
        return std::isalnum(static_cast<unsigned char>(x)) || x == '_' || x == '$' ||
               static_cast<unsigned char>(x) >= 0x80;
    };
    std::string out;
    out.reserve(sql.size());
    std::size_t i = 0;
    while (i < sql.size()) {
        if (StartsQuoted(sql, i)) {
            const std::size_t e = QuotedEnd(sql, i);
            out.append(sql, i, e - i);
            i = e;
            continue;
        }
        const char c = sql[i];
        const bool afterWord = i > 0 && (IsIdentChar(sql[i - 1]) || sql[i - 1] == ':');
        if (c == '?') {
            names.emplace_back(); // a parameter without a name
        } else if ((c == ':' || c == '@' || c == '$') && !afterWord) {
            std::size_t e = i + 1;
            while (e < sql.size() && nameChar(sql[e]))
                ++e;
            if (e > i + 1 && (e == sql.size() || sql[e] != ':')) {
                names.emplace_back(sql, i + 1, e - i - 1);
                out += '?';
                i = e;
                continue;
            }
        }
        out += c;
        ++i;
    }
    return out;
}

} // namespace corvane
