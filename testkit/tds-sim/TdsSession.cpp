/*
 * Runs one login's T-SQL on the embedded SQLite connection and writes the TDS reply tokens.
 * SqlBatch, Rpc and TransactionManager are the entry points; a batch is split at top-level ';' and
 * each statement goes to RunStatement, which handles SET, DECLARE, EXEC, transactions, RAISERROR,
 * PRINT, IF and assigning SELECTs itself and sends everything else to SQLite through RunQuery.
 * Variables live in a TScope map keyed by upper-cased name without '@' and are bound as named
 * parameters, together with session counters that replace @@ROWCOUNT and the like in the SQL text.
 * Each statement's DONE is held in pendingDone_ and written only when the next token comes, so the
 * last one can carry the final status without the more bit. Engine errors are mapped to SQL Server
 * numbers and texts by FromEngineError, and those listed in EndsOnlyTheStatement let the batch go
 * on. Fault orders in the shared TTdsFaults make chosen statements drop the connection, hang or
 * deadlock.
 */
#include "TdsSession.h"

#include "TdsColumnWidths.h"
#include "TdsExactDecimals.h"
#include "uErpRoutines.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <thread>

namespace corvane::tds {
namespace {

// Carries a SQL Server error (number, severity and message) out of the statement code to RunText
// or Rpc, which write it as an error message token.
struct ESqlError : std::runtime_error {
    explicit ESqlError(TTdsSession::TSqlError e) : std::runtime_error(e.Message), Error(std::move(e)) {}
    TTdsSession::TSqlError Error;
};

// Every SQL Server error this file raises goes through here; it never returns.
[[noreturn]] void Fail(int number, int severity, const std::string& message) {
    throw ESqlError({number, severity, message});
}

std::string Upper(std::string_view s) {
    return UpperAscii(s);
}

// A statement or part of one without blanks and a closing ';' at its ends.
std::string Trim(std::string_view s) {
    // The loop removes several trailing ';' with blanks between them, so "x ; ;" becomes "x".
    std::string t = TrimBlanks(s);
    while (!t.empty() && t.back() == ';')
        t = TrimBlanks(t.substr(0, t.size() - 1));
    return t;
}

// '@', '#' and '$' count as word characters, so "@x", "@@ROWCOUNT" and "#tmp" are each one word;
// any byte of 0x80 or above does too, so UTF-8 letters stay inside words.
bool IsWordChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '@' || c == '#' || c == '$' ||
           static_cast<unsigned char>(c) >= 0x80;
}

// Splits at sep where it stands outside literals, comments and parentheses.
std::vector<std::string> SplitTopLevel(std::string_view s, char sep) {
    std::vector<std::string> parts;
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t q = QuotedEnd(s, i);
        if (q != i) {
            i = q;
            continue;
        }
        // depth never goes below 0, so a stray ')' cannot hide later separators. Example: "a, f(b,
        // c), 'x,y'" splits into "a", " f(b, c)" and " 'x,y'".
        if (s[i] == '(')
            ++depth;
        else if (s[i] == ')')
            depth = std::max(0, depth - 1);
        else if (s[i] == sep && depth == 0) {
            parts.emplace_back(s.substr(start, i - start));
            start = i + 1;
        }
        ++i;
    }
    // The text after the last separator is always added as a part, so an empty input gives one
    // empty part.
    parts.emplace_back(s.substr(start));
    return parts;
}

// The statement's words: the first one upper-cased, and where the rest begins.
std::string FirstWord(std::string_view s, std::size_t& after) {
    std::size_t i = 0;
    while (i < s.size()) {
        // Blanks and comments before the first word are skipped; QuotedEnd also covers literals,
        // so only a span starting with '-' or '/' is skipped as a comment.
        if (std::isspace(static_cast<unsigned char>(s[i]))) {
            ++i;
            continue;
        }
        const std::size_t q = QuotedEnd(s, i);
        if (q != i && (s[i] == '-' || s[i] == '/')) {
            i = q;
            continue;
        }
        break;
    }
    // The word ends at the first character that is not a word character; after is its end position
    // in s, so "  exec p" gives "EXEC" with after at 6.
    std::size_t j = i;
    while (j < s.size() && IsWordChar(s[j]))
        ++j;
    after = j;
    return Upper(s.substr(i, j - i));
}

// Reads the next word from at and moves at past it, so repeated calls walk through a statement
// word by word.
std::string WordAfter(std::string_view s, std::size_t& at) {
    std::size_t next = 0;
    std::string w = FirstWord(s.substr(at), next);
    at += next;
    return w;
}

// One leading '@' is dropped and the rest upper-cased, so "@Name" and "@NAME" are the same
// variable; "@@x" keeps one '@'.
std::string VariableKey(std::string_view name) {
    std::string n = Trim(name);
    if (!n.empty() && n[0] == '@')
        n.erase(0, 1);
    return Upper(n);
}

std::string Lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A value held in a variable of the declared type, converted as SQL Server converts on assignment.
TDbValue ConvertTo(const std::optional<TTdsType>& type, const TDbValue& v) {
    if (!type || v.IsNull())
        return v;
    const std::string text = v.AsText();
    switch (type->Id) {
    case kIntN:
    case kBitN: {
        long long n = 0;
        if (v.kind() == TDbValue::Kind::Integer)
            return v;
        if (!ReadsAsInteger(text, n)) {
            char* end = nullptr;
            const double f = std::strtod(text.c_str(), &end);
            // strtod must consume the whole text; "12abc" stops at 'a' and fails.
            if (text.empty() || !end || *end != '\0')
                Fail(245, 16,
                     "Conversion failed when converting the varchar value '" + text + "' to data type " +
                         type->Name() + ".");
            n = static_cast<long long>(f);
        }
        return TDbValue(n);
    }
    case kDecimalN:
    case kNumericN:
        try {
            // An EConversion from the parse becomes a SQL error with the same number and message.
            return TDbValue(FormatDecimal(ParseDecimal(text, type->Precision, type->Scale), type->Scale));
        } catch (const EConversion& e) {
            Fail(e.Number, 16, e.what());
        }
    case kBigVarChar:
    case kBigChar:
    case kNVarChar:
    case kNChar:
        return TDbValue(text);
    default:
        return v;
    }
}

// Removes a closing OUTPUT (or OUT) from an argument or declaration; true when there was one.
bool TakeOutput(std::string& text) {
    // The comparison uses the upper-cased copy, so "out", "Output" and "OUTPUT" all count; the
    // word must follow a blank, so "@xout" is not taken.
    const std::string u = Upper(text);
    for (const char* word : {" OUTPUT", " OUT"}) {
        const std::size_t n = std::strlen(word);
        if (u.size() >= n && u.compare(u.size() - n, n, word) == 0) {
            text = Trim(text.substr(0, text.size() - n));
            return true;
        }
    }
    return false;
}

// "@a int, @b varchar(10) OUTPUT" -> the parameters in order.
struct TDeclared {
    std::string Name;
    std::optional<TTdsType> Type;
    bool Output = false;
};
// Each comma-separated part is "name type [OUTPUT]"; a part with no type but a default, such as
// "@a = 5", ends up with no type, so values for it are not converted.
std::vector<TDeclared> ParseDeclarations(const std::string& declarations) {
    std::vector<TDeclared> out;
    if (Trim(declarations).empty())
        return out;
    for (const std::string& part : SplitTopLevel(declarations, ',')) {
        std::string p = Trim(part);
        if (p.empty())
            continue;
        TDeclared d;
        std::size_t i = 0;
        while (i < p.size() && !std::isspace(static_cast<unsigned char>(p[i])))
            ++i;
        d.Name = p.substr(0, i);
        std::string type = Trim(p.substr(i));
        d.Output = TakeOutput(type);
        if (!type.empty() && type[0] == '=')
            type.clear();
        d.Type = TypeFromTSqlName(type);
        out.push_back(d);
    }
    return out;
}

// The ERP's routines as their callers know them: parameter names in order and which is OUTPUT.
struct TSignature {
    const char* Name;
    std::vector<TDeclared> Params;
};
// Built once on first use; a routine that is not in this list is called with its arguments in the
// order given.
const std::vector<TSignature>& Signatures() {
    static const std::vector<TSignature> k = {
        {"proc_processactlink",
         {{"@GUBUN", TypeFromDeclared("varchar(1)"), false},
          {"@SLTRKEY", TypeFromDeclared("varchar(20)"), false},
          {"@rtnmsg", TypeFromDeclared("varchar(100)"), true}}},
        {"proc_processdeptcd",
         {{"@GUBUN", TypeFromDeclared("varchar(1)"), false},
          {"@DEPT_CD", TypeFromDeclared("varchar(20)"), false},
          {"@rtnmsg", TypeFromDeclared("varchar(100)"), true}}},
        {"proc_get_nextseq",
         {{"@NEXT_SEQ", TypeFromDeclared("decimal(15,0)"), true},
          {"@TABLE_NM", TypeFromDeclared("varchar(50)"), false},
          {"@COLUMN_NM", TypeFromDeclared("varchar(50)"), false}}},
        // The length comes first, as the ERP's own callers pass it; the key is not the next
        // parameter, so only a caller that names @qGUID gets it (by position the output lands on
        // @nAttempts and the key is lost).
        {"proc_uniquekey",
         {{"@nLength", TypeFromDeclared("int"), false},
          {"@nAttempts", TypeFromDeclared("int"), true},
          {"@qGUID", TypeFromDeclared("varchar(15)"), true}}},
    };
    return k;
}

// Lower-cases the name and strips a leading "dbo." and "sys." and then one pair of square
// brackets, so "dbo.[Proc_X]" becomes "proc_x".
std::string RoutineKey(std::string name) {
    name = Lower(Trim(name));
    for (const char* prefix : {"dbo.", "sys."})
        if (name.rfind(prefix, 0) == 0)
            name.erase(0, std::strlen(prefix));
    if (name.size() > 2 && name.front() == '[' && name.back() == ']')
        name = name.substr(1, name.size() - 2);
    return name;
}

// The nullable wire form of a type a client sent, in which a value is sent back.
TTdsType ReturnType(const std::optional<TTdsType>& declared, const TTdsType& sent) {
    // A declared type wins; otherwise fixed-width types map to their nullable form, every float to
    // an 8-byte float and every date or time type to an 8-byte datetime.
    if (declared)
        return *declared;
    TTdsType t = sent;
    switch (sent.Id) {
    case kInt1:
        return {kIntN, 1};
    case kInt2:
        return {kIntN, 2};
    case kInt4:
        return {kIntN, 4};
    case kInt8:
        return {kIntN, 8};
    case kBit:
        return {kBitN, 1};
    case kFlt4:
    case kFlt8:
    case kFltN:
        return {kFltN, 8};
    case kDateTime:
    case kDateTim4:
    case kDateTime2N:
    case kDateTimeOffsetN:
        return {kDateTimeN, 8};
    case kMoney:
    case kMoney4:
        return {kMoneyN, 8};
    case kText:
        return {kBigVarChar, 8000};
    case kNText:
        return {kNVarChar, 8000};
    default:
        break;
    }
    // A text or varbinary length of 0xFFFF or above 8000 is sent back as 8000.
    if ((t.IsText() || t.Id == kBigVarBinary) && (t.Length == 0xFFFF || t.Length > 8000))
        t.Length = 8000;
    return t;
}

// SQL Server ends only the failing statement for these and goes on with the batch; any other error
// (conversion, unknown object or column, syntax, an undeclared variable) ends the batch.
bool EndsOnlyTheStatement(int number) {
    // The numbers raised elsewhere in this file for duplicate keys, nulls, constraint conflicts,
    // RAISERROR's default, an unmatched COMMIT or ROLLBACK, an unknown procedure, argument
    // mistakes, lock time-outs, SAVE outside a transaction and too-wide values.
    static const int kStatementErrors[] = {2627, 2601, 515,  547, 50000, 3902, 3903, 2812,
                                           8162, 8145, 8144, 201, 1222,  628,  2628};
    return std::find(std::begin(kStatementErrors), std::end(kStatementErrors), number) !=
           std::end(kStatementErrors);
}

// The procedure ids of an RPC sent by number instead of by name; any other id gives nullptr.
const char* ProcName(std::uint16_t id) {
    switch (id) {
    case 10:
        return "sp_executesql";
    case 11:
        return "sp_prepare";
    case 12:
        return "sp_execute";
    case 13:
        return "sp_prepexec";
    case 15:
        return "sp_unprepare";
    default:
        return nullptr;
    }
}

} // namespace

// Reads only as much as a trace line needs: after the headers, an RPC shows its procedure and the
// value of each Unicode text parameter after " | ". Any read failure gives "unreadable request"
// instead of an exception.
std::string DescribeRequest(TPacketType type, std::string_view data) {
    try {
        TTdsReader r(data);
        // The first four bytes hold the total header length, including those four bytes.
        r.Skip(r.U32() - 4);
        std::string line;
        if (type == TPacketType::SqlBatch) {
            line = "batch " + r.Ucs2(r.Left() / 2);
        } else if (type == TPacketType::Rpc) {
            const std::uint16_t n = r.U16();
            const char* known = n == 0xFFFF ? ProcName(r.U16()) : nullptr;
            line = "rpc " + (n == 0xFFFF ? std::string(known ? known : "?") : r.Ucs2(n));
            r.U16();
            while (!r.AtEnd()) {
                // A byte of 0xFE or above where a parameter would start ends the parameters, so
                // only the first procedure of a multi-call RPC is described.
                if (static_cast<unsigned char>(data[r.Position()]) >= 0xFE)
                    break;
                TTdsParam p = ReadParam(r);
                if (p.Type.Id == kNText || p.Type.Id == kNVarChar)
                    line += " | " + p.Value.AsText();
            }
        } else {
            line = "tm " + std::to_string(r.U16());
        }
        // Newlines become blanks, so each request stays on one trace line.
        std::replace(line.begin(), line.end(), '\n', ' ');
        return line;
    } catch (const std::exception&) {
        return "unreadable request";
    }
}

// A batch is recognised by its type alone; for an RPC or transaction request, a body that cannot
// be read gives "other".
std::string RequestKind(TPacketType type, std::string_view data) {
    if (type == TPacketType::SqlBatch)
        return "batch";
    try {
        TTdsReader r(data);
        r.Skip(r.U32() - 4);
        if (type == TPacketType::Rpc) {
            const std::uint16_t n = r.U16();
            if (n != 0xFFFF)
                return "rpc " + r.Ucs2(n);
            const char* known = ProcName(r.U16());
            return std::string("rpc ") + (known ? known : "?");
        }
        if (type == TPacketType::TransactionManager) {
            const std::uint16_t request = r.U16();
            return request == 5   ? "tm begin"
                   : request == 7 ? "tm commit"
                   : request == 8 ? "tm rollback"
                                  : "tm " + std::to_string(request);
        }
    } catch (const std::exception&) {
    }
    return "other";
}

void TTdsFaults::Add(TKind kind, std::string match) {
    std::lock_guard<std::mutex> lock(mutex_);
    orders_.emplace_back(kind, std::move(match));
}

void TTdsFaults::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    orders_.clear();
}

// The first order whose match text occurs anywhere in the statement is removed and returned, so
// each order fires once, in the order added.
std::optional<TTdsFaults::TKind> TTdsFaults::Take(const std::string& statement) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = orders_.begin(); it != orders_.end(); ++it)
        if (statement.find(it->second) != std::string::npos) {
            const TKind kind = it->first;
            orders_.erase(it);
            return kind;
        }
    return std::nullopt;
}

TTdsSession::TTdsSession(const std::string& dbFile, std::string dbName, std::string serverName,
                         std::shared_ptr<TTdsFaults> faults)
    : conn_("tds-sim"), faults_(std::move(faults)), dbName_(std::move(dbName)),
      server_(std::move(serverName)) {
    conn_.SetStatementTimeout(0);
    conn_.SetSqlServerConversions(true);
    conn_.OpenErp("Provider=SQLOLEDB.1;Initial Catalog=\"" + dbFile + "\";Data Source=sqlite");
    // Decimal columns are made exact first and width checks added after, both before the first
    // request; either may throw EDbError, which the server treats as a database it cannot open.
    KeepDecimalsExact(conn_);
    CheckColumnWidths(conn_);
}

TTdsSession::~TTdsSession() = default;

// The transaction descriptor is transactionId_ as eight little-endian bytes; id 3 gives 03
// followed by seven zero bytes.
std::string TTdsSession::Descriptor() const {
    std::string d(8, '\0');
    for (int i = 0; i < 8; ++i)
        d[static_cast<std::size_t>(i)] = static_cast<char>((transactionId_ >> (8 * i)) & 0xFF);
    return d;
}

// Writes the held DONE if there is one; more adds the more bit and an open transaction adds the
// in-transaction bit, and a negative count is written as 0.
void TTdsSession::FlushDone(TTokenWriter& out, bool more) {
    if (!pendingDone_)
        return;
    std::uint16_t status = pendingDone_->Status | (more ? kDoneMore : 0);
    if (tranCount_ > 0)
        status |= kDoneInXact;
    out.Done(pendingDone_->Token, status, pendingDone_->Command,
             static_cast<std::uint64_t>(std::max(0LL, pendingDone_->Count)));
    pendingDone_.reset();
}

// First writes the previous statement's DONE with the more bit, then holds this one. The count bit
// is set only when a count exists and NOCOUNT is off, and the token differs between a batch
// statement and one inside a procedure.
void TTdsSession::StatementDone(TLevel level, std::uint16_t command, std::optional<long long> count,
                                TTokenWriter& out) {
    FlushDone(out, true);
    const std::uint16_t status = count && !noCount_ ? kDoneCount : 0;
    pendingDone_ = TPendingDone{static_cast<std::uint8_t>(level == TLevel::Batch ? 0xFD : 0xFF), status,
                                command, count.value_or(0)};
}

// The held DONE goes out first, so tokens stay in statement order; a severity above 10 is written
// as an error, anything lower as an informational message.
void TTdsSession::WriteError(const TSqlError& e, TTokenWriter& out) {
    FlushDone(out, true);
    out.Message(e.Severity > 10, e.Number, 1, static_cast<std::uint8_t>(e.Severity), e.Message, server_, "",
                1);
}

// --- requests -------------------------------------------------------------------------------

void TTdsSession::SqlBatch(std::string_view data, TTokenWriter& out) {
    TTdsReader r(data);
    const std::uint32_t headers = r.U32();
    // A header length below 4 or beyond the data means the headers are malformed.
    if (headers < 4 || headers > data.size())
        throw ETdsProtocol("SQL batch without its headers");
    r.Skip(headers - 4);
    // The rest of the packet is the batch text in UTF-16, two bytes per character.
    const std::string text = r.Ucs2(r.Left() / 2);
    requestFailed_ = false;
    pendingDone_.reset();
    TScope scope;
    RunText(text, scope, TLevel::Batch, out);
    // If the last held DONE is a batch-level one, it becomes the final DONE and carries the error
    // bit when any statement failed. Otherwise (nothing ran, or the last token came from EXEC) it
    // is flushed with the more bit and a separate final DONE follows.
    if (pendingDone_ && pendingDone_->Token == 0xFD) {
        if (requestFailed_)
            pendingDone_->Status |= kDoneError;
        FlushDone(out, false);
    } else {
        FlushDone(out, true);
        out.Done(
            static_cast<std::uint16_t>((requestFailed_ ? kDoneError : 0) | (tranCount_ ? kDoneInXact : 0)),
            kCmdNone, 0);
    }
}

void TTdsSession::RunText(const std::string& text, TScope& scope, TLevel level, TTokenWriter& out) {
    // Statements are split only at top-level ';', and the cancel check runs before each one, so a
    // cancelled request stops between statements.
    for (const std::string& part : SplitTopLevel(text, ';')) {
        const std::string stmt = Trim(part);
        if (stmt.empty())
            continue;
        if (cancelled_ && cancelled_())
            throw ECancelledRequest{};
        try {
            RunStatement(stmt, scope, level, out);
            lastError_ = 0;
        } catch (const ESqlError& e) {
            // A failed statement writes its error, then a DONE with the error bit; requestFailed_
            // marks the whole request and lastError_ feeds @@ERROR, which a successful statement
            // resets to 0.
            WriteError(e.Error, out);
            StatementDone(level, kCmdNone, std::nullopt, out);
            pendingDone_->Status |= kDoneError;
            requestFailed_ = true;
            lastError_ = e.Error.Number;
            // Example: a duplicate key (2627) lets the next statement run, while a syntax error
            // (102) ends the batch here.
            if (!EndsOnlyTheStatement(e.Error.Number))
                return;
        }
    }
}

void TTdsSession::RunStatement(const std::string& stmt, TScope& scope, TLevel level, TTokenWriter& out) {
    // An IF and the statement it runs each count once, because the inner statement comes back
    // through here.
    ++statements_;
    std::size_t after = 0;
    const std::string word = FirstWord(stmt, after);
    const std::string rest = Trim(stmt.substr(after));
    if (word == "SET")
        return SetStatement(rest, scope, level, out);
    if (word == "DECLARE")
        return Declare(rest, scope);
    if (word == "EXEC" || word == "EXECUTE")
        return Exec(rest, scope, level, out);
    // The whole statement is passed on, because Transaction reads its own verb.
    if (word == "BEGIN" || word == "COMMIT" || word == "ROLLBACK" || word == "SAVE")
        return Transaction(stmt, out);
    if (word == "RAISERROR")
        return RaisError(rest, scope, out);
    if (word == "PRINT") {
        FlushDone(out, true);
        out.Message(false, 0, 1, 0, Evaluate(rest, scope).AsText(), server_, "", 1);
        return;
    }
    if (word == "IF") {
        // IF condition statement: one statement, no BEGIN ... END block.
        std::size_t at = after;
        int depth = 0;
        // The condition ends where a statement keyword starts outside parentheses.
        for (std::size_t i = after; i < stmt.size();) {
            const std::size_t q = QuotedEnd(stmt, i);
            if (q != i) {
                i = q;
                continue;
            }
            if (stmt[i] == '(')
                ++depth;
            else if (stmt[i] == ')')
                --depth;
            else if (depth == 0 && (i == 0 || !IsWordChar(stmt[i - 1])) && IsWordChar(stmt[i])) {
                std::size_t e = i;
                while (e < stmt.size() && IsWordChar(stmt[e]))
                    ++e;
                static const char* const kStarts[] = {"SELECT", "INSERT", "UPDATE",   "DELETE", "SET",
                                                      "EXEC",   "COMMIT", "ROLLBACK", "BEGIN",  "RAISERROR",
                                                      "PRINT",  "SAVE",   "EXECUTE"};
                const std::string w = Upper(stmt.substr(i, e - i));
                const bool starts = std::any_of(std::begin(kStarts), std::end(kStarts),
                                                [&](const char* k) { return w == k; });
                // i > after stops the first word after IF from giving an empty condition; if no
                // statement keyword is found, at stays at after and the IF fails with 102.
                if (starts && i > after) {
                    at = i;
                    break;
                }
                i = e;
                continue;
            }
            ++i;
        }
        if (at == after)
            Fail(102, 15, "Incorrect syntax near 'IF'.");
        const std::string condition = stmt.substr(after, at - after);
        const TDbValue v = Evaluate("CASE WHEN " + condition + " THEN 1 ELSE 0 END", scope);
        // A null or false condition skips the statement without any DONE.
        if (v.AsText() == "1")
            RunStatement(stmt.substr(at), scope, level, out);
        return;
    }
    if (word == "SELECT") {
        // SELECT @x = expression [, @y = ...] [FROM ...]: an assignment, no result set.
        std::size_t at = after;
        while (at < stmt.size() && std::isspace(static_cast<unsigned char>(stmt[at])))
            ++at;
        // "@@x" is a session value, not an assignment target, so SELECT @@ROWCOUNT falls through
        // to a normal query.
        if (at + 1 < stmt.size() && stmt[at] == '@' && stmt[at + 1] != '@') {
            std::size_t e = at + 1;
            while (e < stmt.size() && IsWordChar(stmt[e]))
                ++e;
            std::size_t eq = e;
            while (eq < stmt.size() && std::isspace(static_cast<unsigned char>(stmt[eq])))
                ++eq;
            if (eq < stmt.size() && stmt[eq] == '=') {
                // Each "@x = expr" becomes a column; the last row's values are assigned.
                std::string body = stmt.substr(after);
                std::string fromPart;
                // Splitting only at top-level commas keeps "@a = f(x, y)" as one item.
                std::vector<std::string> items = SplitTopLevel(body, ',');
                // The FROM clause hangs on the last item.
                std::string& last = items.back();
                const std::string lastUpper = Upper(last);
                // FROM is found as " FROM " with a space, newline or tab before it; the search
                // runs on the upper-cased copy and cuts the original at the same position.
                for (std::size_t k = 0; k + 6 <= lastUpper.size(); ++k) {
                    if (lastUpper.compare(k, 6, " FROM ") == 0 || lastUpper.compare(k, 6, "\nFROM ") == 0 ||
                        lastUpper.compare(k, 6, "\tFROM ") == 0) {
                        fromPart = last.substr(k);
                        last = last.substr(0, k);
                        break;
                    }
                }
                std::vector<std::string> names;
                std::string select = "SELECT ";
                // Each item is split at its first '=': "@a = b" gives the key "A" and the column
                // expression " b". An item without '=' mixes retrieval with assignment and fails
                // with 141.
                for (std::size_t k = 0; k < items.size(); ++k) {
                    const auto eqAt = items[k].find('=');
                    if (eqAt == std::string::npos)
                        Fail(141, 15,
                             "A SELECT statement that assigns a value to a variable must not be combined "
                             "with data-retrieval operations.");
                    names.push_back(VariableKey(items[k].substr(0, eqAt)));
                    select += (k ? ", " : "") + items[k].substr(eqAt + 1);
                }
                const std::string sql = WithSessionValues(select + fromPart, scope);
                const TDbRows rows = Run(sql, scope);
                // No row leaves the variables unchanged; with several rows, the last row's values
                // are kept.
                if (!rows.Rows.empty()) {
                    const auto& row = rows.Rows.back();
                    for (std::size_t k = 0; k < names.size() && k < row.size(); ++k) {
                        auto it = scope.find(names[k]);
                        if (it == scope.end())
                            Fail(137, 15, "Must declare the scalar variable \"@" + names[k] + "\".");
                        TDbValue v = row[k] ? TDbValue(*row[k]) : TDbValue::Null();
                        // A column whose values were all integers is read back as an integer, so
                        // an int variable gets 5 rather than the text "5".
                        if (row[k] && k < rows.ColumnTypes.size() && rows.ColumnTypes[k].HasInteger &&
                            !rows.ColumnTypes[k].HasText && !rows.ColumnTypes[k].HasReal)
                            v = TDbValue(std::stoll(*row[k]));
                        it->second.Value = ConvertTo(it->second.Type, v);
                    }
                }
                // @@ROWCOUNT is the number of rows read, and the DONE reports them as a select
                // count.
                rowCount_ = static_cast<long long>(rows.Rows.size());
                StatementDone(level, kCmdSelect, rowCount_, out);
                return;
            }
        }
    }
    // Every branch above returns first, so only statements run as plain SQL are checked for a
    // fault here; EXEC does its own check.
    Fault(stmt, out);
    RunQuery(stmt, scope, level, out);
}

void TTdsSession::Fault(const std::string& stmt, TTokenWriter& out) {
    // Each statement checked consumes at most one order.
    const auto fault = faults_->Take(stmt);
    if (!fault)
        return;
    switch (*fault) {
    case TTdsFaults::TKind::Drop:
        throw EDropConnection{};
    case TTdsFaults::TKind::Hang:
        // Until the client gives up: its cancel ends the request.
        for (;;) {
            if (cancelled_ && cancelled_())
                throw ECancelledRequest{};
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    case TTdsFaults::TKind::Deadlock:
        // The victim's whole transaction is rolled back; the batch ends.
        if (tranCount_ > 0) {
            tranCount_ = 1;
            EndTransaction(false, out);
        }
        // 1205 is not among the statement-only errors, so RunText ends the batch after writing it.
        Fail(1205, 13,
             "Transaction (Process ID 51) was deadlocked on lock resources with another process and has been "
             "chosen as the deadlock victim. Rerun the transaction.");
    }
}

TDbRows TTdsSession::Run(const std::string& sql, TScope& scope) {
    try {
        // Every variable in scope and every session value is bound as a named parameter on each
        // call, whether the SQL uses it or not.
        return conn_.Execute(sql, ParamsOf(sql, scope));
    } catch (const EDbError& e) {
        // SQLite ends the transaction by itself after some errors.
        if (tranCount_ > 0 && !conn_.InTransaction())
            tranCount_ = 0;
        // FromEngineError turns the engine's message into a SQL Server error, or throws
        // ECancelledRequest when the client has cancelled.
        throw ESqlError(FromEngineError(e.what()));
    }
}

// Variables are bound under their scope keys (upper case, no '@'); the session values use the
// fixed TDSSIM_ names that WithSessionValues writes into the SQL.
TDbParams TTdsSession::ParamsOf(const std::string&, TScope& scope) {
    TDbParams params;
    params.reserve(scope.size() + 4);
    for (const auto& [name, var] : scope)
        params.emplace_back(name, var.Value);
    params.emplace_back("TDSSIM_ROWCOUNT", TDbValue(rowCount_));
    params.emplace_back("TDSSIM_TRANCOUNT", TDbValue(static_cast<long long>(tranCount_)));
    params.emplace_back("TDSSIM_XACTSTATE", TDbValue(static_cast<long long>(tranCount_ > 0 ? 1 : 0)));
    params.emplace_back("TDSSIM_IDENTITY", identity_ ? TDbValue(*identity_) : TDbValue::Null());
    params.emplace_back("TDSSIM_ERROR", TDbValue(static_cast<long long>(lastError_)));
    return params;
}

// @@ROWCOUNT, @@TRANCOUNT, @@IDENTITY, SCOPE_IDENTITY() and XACT_STATE() are the session's: they
// become parameters with the session's values.
std::string TTdsSession::WithSessionValues(const std::string& sql, TScope&) {
    // Rewrites word by word outside quotes; @@SPID becomes the literal 51, and the other session
    // values become parameters.
    std::string out;
    out.reserve(sql.size());
    for (std::size_t i = 0; i < sql.size();) {
        const std::size_t q = QuotedEnd(sql, i);
        if (q != i) {
            out.append(sql, i, q - i);
            i = q;
            continue;
        }
        if ((i == 0 || !IsWordChar(sql[i - 1])) && IsWordChar(sql[i])) {
            std::size_t e = i;
            while (e < sql.size() && IsWordChar(sql[e]))
                ++e;
            const std::string w = Upper(sql.substr(i, e - i));
            std::size_t call = e;
            while (call < sql.size() && std::isspace(static_cast<unsigned char>(sql[call])))
                ++call;
            std::size_t callEnd = std::string::npos;
            // callEnd is set only for '(' followed by blanks and ')', so SCOPE_IDENTITY(x) is left
            // as written.
            if (call < sql.size() && sql[call] == '(') {
                std::size_t c = call + 1;
                while (c < sql.size() && std::isspace(static_cast<unsigned char>(sql[c])))
                    ++c;
                if (c < sql.size() && sql[c] == ')')
                    callEnd = c + 1;
            }
            // Example: "SELECT @@ROWCOUNT, SCOPE_IDENTITY ( )" becomes "SELECT @TDSSIM_ROWCOUNT,
            // @TDSSIM_IDENTITY"; the empty parentheses are consumed along with the name.
            const char* replacement = nullptr;
            std::size_t end = e;
            if (w == "@@ROWCOUNT")
                replacement = "@TDSSIM_ROWCOUNT";
            else if (w == "@@TRANCOUNT")
                replacement = "@TDSSIM_TRANCOUNT";
            else if (w == "@@IDENTITY")
                replacement = "@TDSSIM_IDENTITY";
            else if (w == "@@ERROR")
                replacement = "@TDSSIM_ERROR";
            else if (w == "@@SPID")
                replacement = "51";
            else if ((w == "SCOPE_IDENTITY" || w == "XACT_STATE") && callEnd != std::string::npos) {
                replacement = w == "XACT_STATE" ? "@TDSSIM_XACTSTATE" : "@TDSSIM_IDENTITY";
                end = callEnd;
            }
            if (replacement) {
                out += replacement;
            } else {
                out.append(sql, i, e - i);
            }
            // Without a replacement only the word itself is copied, and the scan goes on after it.
            i = replacement ? end : e;
            continue;
        }
        out += sql[i++];
    }
    return out;
}

// The expression runs as a one-column SELECT; a column whose values were all integers comes back
// as an integer, anything else as text, and no row or a null gives Null.
TDbValue TTdsSession::Evaluate(const std::string& expression, TScope& scope) {
    const std::string sql = WithSessionValues("SELECT " + expression, scope);
    const TDbRows rows = Run(sql, scope);
    if (rows.Rows.empty() || rows.Rows[0].empty() || !rows.Rows[0][0])
        return TDbValue::Null();
    const auto& type = rows.ColumnTypes.empty() ? TDbColumnType{} : rows.ColumnTypes[0];
    if (type.HasInteger && !type.HasText && !type.HasReal)
        return TDbValue(std::stoll(*rows.Rows[0][0]));
    return TDbValue(*rows.Rows[0][0]);
}

// Each part is "@name [AS] type [= initial]"; "@n int = 5" declares N as int and then assigns 5
// through Assign, so the initial value is converted as a SET would convert it. Declaring a name
// again replaces the variable.
void TTdsSession::Declare(const std::string& rest, TScope& scope) {
    for (const std::string& part : SplitTopLevel(rest, ',')) {
        std::string p = Trim(part);
        if (p.empty())
            continue;
        std::size_t i = 0;
        while (i < p.size() && !std::isspace(static_cast<unsigned char>(p[i])))
            ++i;
        const std::string name = VariableKey(p.substr(0, i));
        std::string type = Trim(p.substr(i));
        std::string initial;
        // The first '=' splits the type from the initial value.
        const auto eq = type.find('=');
        if (eq != std::string::npos) {
            initial = Trim(type.substr(eq + 1));
            type = Trim(type.substr(0, eq));
        }
        if (Upper(type).rfind("AS ", 0) == 0)
            type = Trim(type.substr(3));
        TVariable v;
        v.Type = TypeFromTSqlName(type);
        scope[name] = v;
        if (!initial.empty())
            Assign(name, initial, scope);
    }
}

// An unknown name fails with 137; the expression is evaluated against the current scope before it
// is converted to the variable's type.
void TTdsSession::Assign(const std::string& name, const std::string& expression, TScope& scope) {
    auto it = scope.find(name);
    if (it == scope.end())
        Fail(137, 15, "Must declare the scalar variable \"@" + name + "\".");
    it->second.Value = ConvertTo(it->second.Type, Evaluate(expression, scope));
}

void TTdsSession::SetStatement(const std::string& rest, TScope& scope, TLevel, TTokenWriter&) {
    // "SET @x = expr" assigns and sets @@ROWCOUNT to 1; anything else is read as an option name
    // followed by its value.
    if (!rest.empty() && rest[0] == '@') {
        const auto eq = rest.find('=');
        if (eq == std::string::npos)
            Fail(102, 15, "Incorrect syntax near '" + rest + "'.");
        Assign(VariableKey(rest.substr(0, eq)), rest.substr(eq + 1), scope);
        rowCount_ = 1;
        return;
    }
    std::size_t at = 0;
    const std::string option = WordAfter(rest, at);
    const std::string value = WordAfter(rest, at);
    // Only NOCOUNT has an effect: ON drops the count bit from later DONE tokens.
    if (option == "NOCOUNT")
        noCount_ = value == "ON";
    // Other session options (ANSI_NULLS, TEXTSIZE, XACT_ABORT, ...) change nothing here.
}

void TTdsSession::RunQuery(const std::string& stmt, TScope& scope, TLevel level, TTokenWriter& out) {
    std::size_t after = 0;
    const std::string word = FirstWord(stmt, after);
    const std::string sql = WithSessionValues(stmt, scope);
    const TDbRows rows = Run(sql, scope);
    // After a CREATE or ALTER has run, the decimal rewrite runs again, so a new table gets exact
    // decimal columns at once.
    if (word == "CREATE" || word == "ALTER") {
        try {
            KeepDecimalsExact(conn_);
        } catch (const EDbError& e) {
            throw ESqlError(FromEngineError(e.what()));
        }
    }
    // Any statement that returns columns produces a result set and a select DONE with its row
    // count.
    if (!rows.Columns.empty()) {
        FlushDone(out, true);
        WriteResult(rows, out, false);
        rowCount_ = static_cast<long long>(rows.Rows.size());
        StatementDone(level, kCmdSelect, rowCount_, out);
        return;
    }
    std::uint16_t command = kCmdNone;
    if (word == "INSERT")
        command = kCmdInsert;
    else if (word == "UPDATE")
        command = kCmdUpdate;
    else if (word == "DELETE")
        command = kCmdDelete;
    // A negative affected-row count becomes 0.
    rowCount_ = std::max(0LL, rows.RowsAffected);
    if (word == "INSERT" && rowCount_ > 0) {
        // SCOPE_IDENTITY(): the row id of a table whose key is an identity (INTEGER PRIMARY KEY).
        std::size_t at = after;
        // The table name is the word after INSERT, or after INSERT INTO.
        std::string into = WordAfter(stmt, at);
        std::string table = into == "INTO" ? WordAfter(stmt, at) : into;
        // WordAfter upper-cases; SQLite's table names do not care.
        const auto dot = table.rfind('.');
        if (dot != std::string::npos)
            table = table.substr(dot + 1);
        try {
            // identity_ is set only when the table has exactly one key column and that column's
            // declared type is INTEGER, which makes it SQLite's row id, so last_insert_rowid is
            // the inserted key. Otherwise identity_ keeps its earlier value, and lookup errors are
            // ignored.
            TDbRows key = conn_.Execute("SELECT count(*) AS N FROM pragma_table_info(:t) WHERE pk > 0 AND "
                                        "upper(type) = 'INTEGER'",
                                        {{"t", table}});
            TDbRows pk =
                conn_.Execute("SELECT count(*) AS N FROM pragma_table_info(:t) WHERE pk > 0", {{"t", table}});
            if (!key.Rows.empty() && key.Rows[0][0] == std::optional<std::string>("1") && !pk.Rows.empty() &&
                pk.Rows[0][0] == std::optional<std::string>("1")) {
                TDbRows id = conn_.Execute("SELECT last_insert_rowid() AS ID", {});
                identity_ = std::stoll(id.Rows.at(0).at(0).value_or("0"));
            }
        } catch (const EDbError&) {
        }
    }
    if (command == kCmdNone) {
        // A table made in this session has its widths checked like those that were there at login.
        if (word == "CREATE")
            CheckColumnWidths(conn_);
        // CREATE, DROP and the like: no count.
        StatementDone(level, kCmdNone, std::nullopt, out);
        return;
    }
    StatementDone(level, command, rowCount_, out);
}

// Each column's TDS type comes from its declared type when it has one, otherwise from the kinds of
// values seen; an integer-only column with a value beyond the 32-bit range is marked big.
void TTdsSession::WriteResult(const TDbRows& rows, TTokenWriter& out, bool describeOnly) {
    const std::size_t n = rows.Columns.size();
    std::vector<TTdsType> types(n);
    for (std::size_t c = 0; c < n; ++c) {
        const TDbColumnType seen = c < rows.ColumnTypes.size() ? rows.ColumnTypes[c] : TDbColumnType{};
        if (auto declared = TypeFromDeclared(seen.Declared)) {
            types[c] = *declared;
        } else if (describeOnly && !seen.HasInteger && !seen.HasReal && !seen.HasText && !seen.HasBlob) {
            // An expression whose values are not known yet: a text takes any of them.
            types[c] = {kNVarChar, 2 * 4000};
        } else {
            bool big = false;
            if (seen.HasInteger && !seen.HasText && !seen.HasReal)
                for (const auto& row : rows.Rows) {
                    long long v = 0;
                    if (row[c] && ReadsAsInteger(*row[c], v) && (v > INT32_MAX || v < INT32_MIN))
                        big = true;
                }
            types[c] = TypeOfExpression(seen, big);
        }
        if (types[c].IsText() && !describeOnly) {
            // A value longer than the declared width (SQLite does not cut) widens the column.
            const std::uint32_t limit = 8000;
            std::uint32_t widest = 0;
            for (const auto& row : rows.Rows)
                if (row[c])
                    widest = std::max<std::uint32_t>(
                        widest, static_cast<std::uint32_t>(TextBytes(types[c], *row[c])));
            if (widest > types[c].Length)
                types[c].Length = std::min(widest, limit);
            // A column with a declared type keeps its width, at least 1 (2 for Unicode); an
            // expression column is as wide as its widest value, so an all-null one becomes 1.
            if (!seen.Declared.empty() || types[c].Length == 0)
                types[c].Length = std::max<std::uint32_t>(types[c].Length, types[c].IsUnicode() ? 2 : 1);
            else
                types[c].Length = std::max<std::uint32_t>(widest, types[c].IsUnicode() ? 2 : 1);
        }
    }
    // Values first, so that a value the type cannot hold fails the statement before anything is sent.
    TTdsWriter body;
    if (!describeOnly)
        for (const auto& row : rows.Rows) {
            // Each row is a row token followed by its values in column order; body is sent only
            // after every value has converted.
            body.U8(0xD1);
            for (std::size_t c = 0; c < n; ++c) {
                try {
                    WriteValue(body, types[c], row[c]);
                } catch (const EConversion& e) {
                    Fail(e.Number, 16, e.what());
                }
            }
        }
    TTdsWriter& w = out.Out();
    // Column metadata: the column count, then for each column its user type, flags, type info and
    // name.
    w.U8(0x81);
    w.U16(static_cast<std::uint16_t>(n));
    for (std::size_t c = 0; c < n; ++c) {
        w.U32(0);      // user type
        w.U16(0x0009); // nullable, read/write unknown
        WriteTypeInfo(w, types[c]);
        w.BVarChar(rows.Columns[c]);
    }
    w.Raw(body.Bytes());
}

// --- EXEC and procedures ----------------------------------------------------------------------

void TTdsSession::Exec(const std::string& rest, TScope& scope, TLevel level, TTokenWriter& out) {
    // Parses "[@status =] name [args]"; the procedure name is the first word up to a blank.
    std::string text = Trim(rest);
    std::string statusVariable;
    if (!text.empty() && text[0] == '@') {
        const auto eq = text.find('=');
        if (eq != std::string::npos) {
            statusVariable = VariableKey(text.substr(0, eq));
            text = Trim(text.substr(eq + 1));
        }
    }
    std::size_t i = 0;
    while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    const std::string name = text.substr(0, i);
    const std::string argText = Trim(text.substr(i));
    std::vector<TArg> args;
    int ordinal = 0;
    if (!argText.empty())
        for (const std::string& part : SplitTopLevel(argText, ',')) {
            std::string a = Trim(part);
            TArg arg;
            arg.Ordinal = ordinal++;
            arg.Output = TakeOutput(a);
            // An argument of the form "@p = value" is named, and the name keeps its '@'.
            if (!a.empty() && a[0] == '@') {
                std::size_t e = 1;
                while (e < a.size() && IsWordChar(a[e]))
                    ++e;
                std::size_t eq = e;
                while (eq < a.size() && std::isspace(static_cast<unsigned char>(a[eq])))
                    ++eq;
                if (eq < a.size() && a[eq] == '=') {
                    arg.Name = a.substr(0, e);
                    a = Trim(a.substr(eq + 1));
                }
            }
            // A variable argument passes the variable's value and type and remembers the variable,
            // so an OUTPUT value can be written back to it.
            if (!a.empty() && a[0] == '@' && (a.size() < 2 || a[1] != '@')) {
                const std::string key = VariableKey(a);
                auto it = scope.find(key);
                if (it == scope.end())
                    Fail(137, 15, "Must declare the scalar variable \"" + a + "\".");
                arg.Value = it->second.Value;
                arg.Type = it->second.Type;
                arg.Variable = key;
            } else {
                if (arg.Output)
                    Fail(179, 15,
                         "Cannot use the OUTPUT option when passing a constant to a stored procedure.");
                // A constant or expression is evaluated as SQL, such as 'abc' or 1+2.
                arg.Value = Evaluate(a, scope);
            }
            args.push_back(std::move(arg));
        }
    // The held DONE is written before the procedure writes tokens of its own.
    FlushDone(out, true);
    // A call to tdssim_fault itself is never matched against fault orders, so registering an order
    // cannot fire it.
    if (RoutineKey(name) != "tdssim_fault")
        Fault("EXEC " + rest, out);
    int status = 0;
    std::vector<TArg> outputs = CallProcedure(name, std::move(args), level, out, status);
    // Each output is converted to its receiving variable's declared type; a variable missing from
    // scope is skipped.
    for (const TArg& o : outputs)
        if (!o.Variable.empty()) {
            auto it = scope.find(o.Variable);
            if (it != scope.end())
                it->second.Value = ConvertTo(it->second.Type, o.Value);
        }
    if (!statusVariable.empty()) {
        auto it = scope.find(statusVariable);
        if (it != scope.end())
            it->second.Value = TDbValue(static_cast<long long>(status));
    }
    FlushDone(out, true);
    // EXEC always ends with a return status and a held DONE of the procedure kind with no count,
    // which the batch then finishes.
    out.ReturnStatus(status);
    pendingDone_ = TPendingDone{0xFE, 0, kCmdExecute, 0};
}

// Built-in procedures come first (tdssim_fault, sp_tables, sp_executesql and the prepare family),
// then the routines FindErpRoutine knows. The returned arguments are the OUTPUT values to send
// back or assign.
std::vector<TTdsSession::TArg> TTdsSession::CallProcedure(const std::string& rawName, std::vector<TArg> args,
                                                          TLevel, TTokenWriter& out, int& returnStatus) {
    const std::string key = RoutineKey(rawName);
    returnStatus = 0;
    auto valueOf = [&](std::size_t i) -> TDbValue {
        return i < args.size() ? args[i].Value : TDbValue::Null();
    };
    auto textOf = [&](std::size_t i) { return valueOf(i).AsText(); };
    // tdssim_fault 'kind', 'match' registers an order shared by all sessions; 'clear' removes
    // every order.
    if (key == "tdssim_fault") {
        const std::string kind = Lower(textOf(0));
        const std::string match = textOf(1);
        if (kind == "clear")
            faults_->Clear();
        else if (kind == "deadlock" || kind == "drop" || kind == "hang")
            faults_->Add(kind == "deadlock" ? TTdsFaults::TKind::Deadlock
                         : kind == "drop"   ? TTdsFaults::TKind::Drop
                                            : TTdsFaults::TKind::Hang,
                         match);
        else
            Fail(50000, 16, "tdssim_fault: unknown kind '" + kind + "' (deadlock, drop, hang, clear)");
        return {};
    }
    if (key == "sp_tables") {
        // The catalogue procedure; ODBC's SQLTables sends it, and SOCI's connection check asks it
        // for a table nobody has. The tables and views whose name matches @table_name.
        TArg pattern;
        pattern.Name = "@pattern";
        // A missing or null first argument uses '%', which matches every name.
        pattern.Value = TDbValue(args.empty() || valueOf(0).IsNull() ? std::string("%") : textOf(0));
        return ExecuteSql(
            "SELECT CAST(NULL AS varchar(128)) AS TABLE_QUALIFIER, 'dbo' AS TABLE_OWNER, "
            "name AS TABLE_NAME, CASE type WHEN 'view' THEN 'VIEW' ELSE 'TABLE' END AS TABLE_TYPE, "
            "CAST(NULL AS varchar(254)) AS REMARKS FROM sqlite_master "
            "WHERE type IN ('table', 'view') AND name LIKE @pattern ORDER BY name",
            "@pattern nvarchar(384)", {pattern}, out);
    }
    if (key == "sp_executesql") {
        // @stmt, @params, then the values by name or in the order of @params.
        std::vector<TArg> values(args.size() > 2 ? args.begin() + 2 : args.end(), args.end());
        return ExecuteSql(textOf(0), textOf(1), std::move(values), out);
    }
    if (key == "sp_prepare" || key == "sp_prepexec") {
        // @handle OUTPUT, @params, @stmt[, values...]
        const int handle = nextHandle_++;
        prepared_[handle] = {textOf(1), textOf(2)};
        std::vector<TArg> results;
        if (key == "sp_prepare")
            Describe(textOf(2), textOf(1), out);
        else
            results = ExecuteSql(
                textOf(2), textOf(1),
                std::vector<TArg>(args.size() > 3 ? args.begin() + 3 : args.end(), args.end()), out);
        // The handle goes back as the first output, typed int; sp_prepare sends only metadata,
        // while sp_prepexec also runs the statement and returns its outputs after the handle.
        if (!args.empty()) {
            TArg h = args[0];
            h.Value = TDbValue(static_cast<long long>(handle));
            h.Output = true;
            h.Type = TTdsType{kIntN, 4};
            results.insert(results.begin(), h);
        }
        return results;
    }
    if (key == "sp_execute") {
        long long handle = 0;
        // A missing, non-numeric or unknown handle fails with 8179.
        if (args.empty() || !ReadsAsInteger(textOf(0), handle) || !prepared_.count(static_cast<int>(handle)))
            Fail(8179, 16, "Could not find prepared statement with handle " + textOf(0) + ".");
        const TPrepared p = prepared_[static_cast<int>(handle)];
        return ExecuteSql(p.Text, p.Declarations, std::vector<TArg>(args.begin() + 1, args.end()), out);
    }
    if (key == "sp_unprepare") {
        long long handle = 0;
        // An unknown handle is ignored.
        ReadsAsInteger(textOf(0), handle);
        prepared_.erase(static_cast<int>(handle));
        return {};
    }
    // The ERP's routines: the stand-ins of the embedded engine, called with their inputs in order.
    const TErpRoutine routine = FindErpRoutine(key);
    if (!routine)
        Fail(2812, 16, "Could not find stored procedure '" + rawName + "'.");
    const TSignature* signature = nullptr;
    for (const auto& s : Signatures())
        if (key == s.Name)
            signature = &s;
    std::vector<TDbValue> inputs;
    std::vector<TArg> outputs;
    if (signature) {
        // bound[k] is the argument for signature parameter k. A positional argument takes the next
        // position; a named one goes to its parameter wherever it is and does not move the
        // position. For example, proc_processdeptcd 'A', 'D01', @m OUTPUT fills slots 0, 1 and 2.
        std::vector<const TArg*> bound(signature->Params.size(), nullptr);
        std::size_t position = 0;
        for (const TArg& a : args) {
            std::size_t slot = position;
            if (!a.Name.empty()) {
                slot = signature->Params.size();
                for (std::size_t k = 0; k < signature->Params.size(); ++k)
                    if (Upper(signature->Params[k].Name) == Upper(a.Name))
                        slot = k;
                if (slot == signature->Params.size())
                    Fail(8145, 16, a.Name + " is not a parameter for procedure " + rawName + ".");
            } else {
                ++position;
            }
            if (slot >= signature->Params.size())
                Fail(8144, 16, "Procedure or function " + rawName + " has too many arguments specified.");
            if (a.Output && !signature->Params[slot].Output)
                Fail(8162, 16,
                     "The formal parameter \"" + signature->Params[slot].Name +
                         "\" was not declared as an OUTPUT parameter, but the actual parameter passed in "
                         "requested output.");
            bound[slot] = &a;
        }
        const TArg* outputArg = nullptr;
        for (std::size_t k = 0; k < signature->Params.size(); ++k) {
            const TDeclared& p = signature->Params[k];
            // Every input parameter must be supplied; an output parameter may be left out.
            if (!bound[k] && !p.Output)
                Fail(201, 16,
                     "Procedure or function '" + rawName + "' expects parameter '" + p.Name +
                         "', which was not supplied.");
            // Only an output parameter actually passed with OUTPUT receives the routine's result.
            if (p.Output)
                outputArg = bound[k] && bound[k]->Output ? bound[k] : nullptr;
            else
                inputs.push_back(ConvertTo(p.Type, bound[k]->Value));
        }
        std::string result;
        try {
            // The routine gets the converted inputs in signature order and returns one text, which
            // becomes the output value.
            result = routine(conn_, inputs);
        } catch (const EDbError& e) {
            throw ESqlError(FromEngineError(e.what()));
        }
        if (outputArg) {
            TArg o = *outputArg;
            for (const auto& p : signature->Params)
                if (p.Output)
                    o.Type = o.Type ? o.Type : p.Type;
            o.Value = TDbValue(result);
            outputs.push_back(o);
        }
        return outputs;
    }
    // Without a signature, the non-OUTPUT arguments are the inputs in the order given, and the
    // last OUTPUT argument receives the result.
    const TArg* outputArg = nullptr;
    for (const TArg& a : args)
        if (a.Output)
            outputArg = &a;
        else
            inputs.push_back(a.Value);
    std::string result;
    try {
        result = routine(conn_, inputs);
    } catch (const EDbError& e) {
        throw ESqlError(FromEngineError(e.what()));
    }
    if (outputArg) {
        TArg o = *outputArg;
        o.Value = TDbValue(result);
        outputs.push_back(o);
    }
    return outputs;
}

// Runs the text in a fresh scope that holds only the declared parameters, all null until set;
// unnamed values fill parameters in declaration order, and named ones go by name.
std::vector<TTdsSession::TArg> TTdsSession::ExecuteSql(const std::string& text,
                                                       const std::string& declarations,
                                                       std::vector<TArg> args, TTokenWriter& out) {
    const std::vector<TDeclared> declared = ParseDeclarations(declarations);
    TScope scope;
    for (const auto& d : declared)
        scope[VariableKey(d.Name)] = TVariable{d.Type, TDbValue::Null()};
    std::size_t position = 0;
    std::vector<std::pair<std::string, TArg>> outputs;
    for (TArg& a : args) {
        std::string key;
        if (!a.Name.empty()) {
            key = VariableKey(a.Name);
        } else {
            if (position >= declared.size())
                Fail(8144, 16, "Procedure or function has too many arguments specified.");
            key = VariableKey(declared[position++].Name);
        }
        auto it = scope.find(key);
        if (it == scope.end())
            Fail(8145, 16, a.Name + " is not a parameter for procedure .");
        it->second.Value = ConvertTo(it->second.Type, a.Value);
        if (a.Output)
            outputs.emplace_back(key, a);
    }
    // SET inside the statement lasts only as long as it runs, as in a procedure.
    const bool noCount = noCount_;
    RunText(text, scope, TLevel::InProc, out);
    noCount_ = noCount;
    std::vector<TArg> results;
    for (auto& [key, arg] : outputs) {
        // Outputs read the parameter after the text has run, so a value set inside it is what the
        // caller gets back.
        arg.Value = scope[key].Value;
        if (!arg.Type)
            arg.Type = scope[key].Type;
        results.push_back(arg);
    }
    return results;
}

void TTdsSession::Describe(const std::string& text, const std::string& declarations, TTokenWriter& out) {
    // The shape of the first result of the text, as SQL Server describes a prepared batch: the first
    // SELECT (or WITH ... SELECT) that is no assignment, read wrapped so that it returns no row, with
    // every parameter and variable declared before it null.
    TScope scope;
    for (const auto& d : ParseDeclarations(declarations))
        scope[VariableKey(d.Name)] = TVariable{d.Type, TDbValue::Null()};
    try {
        for (const std::string& part : SplitTopLevel(text, ';')) {
            const std::string stmt = Trim(part);
            std::size_t after = 0;
            const std::string word = FirstWord(stmt, after);
            if (word == "DECLARE") {
                Declare(Trim(stmt.substr(after)), scope);
                continue;
            }
            if (word != "SELECT" && word != "WITH")
                continue;
            std::size_t at = after;
            while (at < stmt.size() && std::isspace(static_cast<unsigned char>(stmt[at])))
                ++at;
            // A SELECT whose first item is "@x =" before any comma is an assignment and is
            // skipped.
            if (word == "SELECT" && at + 1 < stmt.size() && stmt[at] == '@' && stmt[at + 1] != '@' &&
                stmt.find('=', at) != std::string::npos && stmt.find('=', at) < stmt.find(',', at))
                continue; // an assignment
            // Wrapping with LIMIT 0 gives the statement's columns without fetching any row.
            const std::string sql = "SELECT * FROM (" + WithSessionValues(stmt, scope) + "\n) LIMIT 0";
            TDbRows rows;
            try {
                rows = conn_.Execute(sql, ParamsOf(sql, scope));
            } catch (const EDbError&) {
                if (cancelled_ && cancelled_())
                    throw ECancelledRequest{};
                // A null the statement cannot take (TOP @n): zeros instead.
                for (auto& [name, variable] : scope)
                    variable.Value = TDbValue(0);
                rows = conn_.Execute(sql, ParamsOf(sql, scope));
            }
            // A first query with no columns ends the description without metadata.
            if (rows.Columns.empty())
                return;
            rows.Rows.clear();
            // Clearing the value kinds makes WriteResult type each column from its declared type
            // alone, or as wide text when it has none.
            for (auto& t : rows.ColumnTypes)
                t.HasInteger = t.HasReal = t.HasText = t.HasBlob = false;
            FlushDone(out, true);
            WriteResult(rows, out, true);
            return;
        }
    } catch (const EDbError&) {
    } catch (const ESqlError&) {
    }
}

void TTdsSession::WriteReturnValue(const TArg& arg, TTokenWriter& out) {
    TTdsWriter& w = out.Out();
    // A return value with no type is sent as nvarchar of 8000 bytes.
    const TTdsType type = arg.Type.value_or(TTdsType{kNVarChar, 8000});
    TTdsWriter value;
    try {
        WriteValue(value, type,
                   arg.Value.IsNull() ? std::nullopt : std::optional<std::string>(arg.Value.AsText()));
    } catch (const EConversion&) {
        // A value its type cannot hold is sent back as null.
        value.Clear();
        WriteValue(value, type, std::nullopt);
    }
    // The return value token: ordinal, name, the fixed status and flag fields, type info, then the
    // value.
    w.U8(0xAC);
    w.U16(static_cast<std::uint16_t>(arg.Ordinal));
    w.BVarChar(arg.Name);
    w.U8(0x01);
    w.U32(0);
    w.U16(0x0001);
    WriteTypeInfo(w, type);
    w.Raw(value.Bytes());
}

void TTdsSession::Rpc(std::string_view data, TTokenWriter& out) {
    TTdsReader r(data);
    const std::uint32_t headers = r.U32();
    if (headers < 4 || headers > data.size())
        throw ETdsProtocol("RPC without its headers");
    r.Skip(headers - 4);
    // One RPC message can hold several calls; each gets its own return status, return values and
    // DONEPROC.
    while (!r.AtEnd()) {
        std::string name;
        const std::uint16_t nameLength = r.U16();
        if (nameLength == 0xFFFF) {
            const std::uint16_t id = r.U16();
            const char* known = ProcName(id);
            if (!known)
                throw ETdsProtocol("procedure id " + std::to_string(id) + " is not supported");
            name = known;
        } else {
            name = r.Ucs2(nameLength);
        }
        r.U16(); // option flags
        std::vector<TArg> args;
        std::vector<TTdsType> sent;
        int ordinal = 0;
        while (!r.AtEnd()) {
            const auto next = static_cast<unsigned char>(data[r.Position()]);
            // Any of these byte values where a parameter would start ends this call's parameters;
            // a separator byte then comes before the next call.
            if (next == 0xFF || next == 0xFE || next == 0x80)
                break;
            TTdsParam p = ReadParam(r);
            TArg a;
            a.Name = p.Name;
            a.Value = p.Value;
            a.Output = p.Output;
            a.Ordinal = ordinal++;
            sent.push_back(p.Type);
            // An OUTPUT parameter is sent back in the nullable form of the type the client sent.
            a.Type = p.Output ? std::optional<TTdsType>(ReturnType(std::nullopt, p.Type)) : std::nullopt;
            args.push_back(std::move(a));
        }
        const bool more = !r.AtEnd();
        if (more)
            r.U8();
        requestFailed_ = false;
        pendingDone_.reset();
        // Only procedures whose name does not start with "sp_" count as statements; the T-SQL that
        // sp_ procedures run counts its own.
        if (RoutineKey(name).rfind("sp_", 0) != 0)
            ++statements_;
        int status = 0;
        std::vector<TArg> outputs;
        try {
            outputs = CallProcedure(name, std::move(args), TLevel::InProc, out, status);
        } catch (const ESqlError& e) {
            WriteError(e.Error, out);
            requestFailed_ = true;
            // A failed call returns status -6, except an unknown procedure, which returns 0.
            status = e.Error.Number == 2812 ? 0 : -6;
        }
        FlushDone(out, true);
        out.ReturnStatus(status);
        for (const TArg& o : outputs)
            WriteReturnValue(o, out);
        // The more bit is set when another call follows in the same message.
        std::uint16_t done = static_cast<std::uint16_t>(
            (more ? kDoneMore : 0) | (requestFailed_ ? kDoneError : 0) | (tranCount_ ? kDoneInXact : 0));
        out.DoneProc(done, 0);
    }
}

// --- transactions ------------------------------------------------------------------------------

void TTdsSession::BeginTransaction(TTokenWriter& out) {
    // Only the outermost BEGIN starts an engine transaction and sends the begin-transaction change
    // with a new descriptor; nested ones only raise the count.
    if (tranCount_ == 0) {
        conn_.StartTransaction();
        ++transactionId_;
        FlushDone(out, true);
        out.EnvChangeBytes(TEnvChange::BeginTransaction, Descriptor(), "");
    }
    ++tranCount_;
}

void TTdsSession::EndTransaction(bool commit, TTokenWriter& out) {
    if (tranCount_ == 0)
        Fail(commit ? 3902 : 3903, 16,
             commit ? "The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION."
                    : "The ROLLBACK TRANSACTION request has no corresponding BEGIN TRANSACTION.");
    // A nested COMMIT only lowers the count; ROLLBACK at any depth ends the whole transaction.
    if (commit && tranCount_ > 1) {
        --tranCount_;
        return;
    }
    try {
        // The engine may already have ended the transaction after an error; the count is reset and
        // the change sent either way.
        if (conn_.InTransaction()) {
            if (commit)
                conn_.Commit();
            else
                conn_.Rollback();
        }
    } catch (const EDbError& e) {
        throw ESqlError(FromEngineError(e.what()));
    }
    tranCount_ = 0;
    FlushDone(out, true);
    out.EnvChangeBytes(commit ? TEnvChange::CommitTransaction : TEnvChange::RollbackTransaction, "",
                       Descriptor());
}

void TTdsSession::Transaction(const std::string& stmt, TTokenWriter& out) {
    std::size_t at = 0;
    const std::string verb = WordAfter(stmt, at);
    std::string second = WordAfter(stmt, at);
    // Example: "BEGIN TRAN t1" gives the verb BEGIN and the name T1 (upper-cased); "ROLLBACK sp1"
    // has no TRAN word, so its name is SP1.
    const bool tranWord = second == "TRAN" || second == "TRANSACTION" || second == "WORK";
    std::string name = tranWord ? WordAfter(stmt, at) : second;
    if (verb == "BEGIN") {
        if (!tranWord)
            Fail(102, 15, "Incorrect syntax near 'BEGIN'.");
        BeginTransaction(out);
        StatementDone(TLevel::Batch, kCmdBeginTran, std::nullopt, out);
    } else if (verb == "COMMIT") {
        EndTransaction(true, out);
        StatementDone(TLevel::Batch, kCmdCommitTran, std::nullopt, out);
    } else if (verb == "SAVE") {
        if (tranCount_ == 0)
            Fail(628, 16, "Cannot issue SAVE TRANSACTION when there is no active transaction.");
        // A savepoint sends no DONE of its own; its name is the upper-cased word.
        conn_.Savepoint(name);
    } else {
        // A ROLLBACK with a name is first tried as a rollback to a savepoint, which keeps the
        // transaction open and sends no DONE.
        if (!name.empty() && tranCount_ > 0) {
            try {
                conn_.RollbackToSavepoint(name);
                return;
            } catch (const EDbError&) {
                // Not a savepoint: the transaction's own name rolls everything back.
            }
        }
        EndTransaction(false, out);
        StatementDone(TLevel::Batch, kCmdRollbackTran, std::nullopt, out);
    }
}

void TTdsSession::TransactionManager(std::string_view data, TTokenWriter& out) {
    TTdsReader r(data);
    const std::uint32_t headers = r.U32();
    if (headers < 4 || headers > data.size())
        throw ETdsProtocol("transaction request without its headers");
    r.Skip(headers - 4);
    const std::uint16_t request = r.U16();
    pendingDone_.reset();
    requestFailed_ = false;
    try {
        switch (request) {
        case 5: // begin
            BeginTransaction(out);
            break;
        case 7: // commit [and begin a new one]
        case 8: // rollback [and begin a new one]
        {
            r.BVarChar(); // name
            bool again = false;
            // A set low bit in the flags byte after the name starts a new transaction right after
            // the commit or rollback.
            if (!r.AtEnd() && (r.U8() & 0x01))
                again = true;
            // Setting the count to 1 makes a commit end the whole transaction instead of one
            // nesting level.
            if (tranCount_ > 0) {
                tranCount_ = 1;
                EndTransaction(request == 7, out);
            }
            if (again)
                BeginTransaction(out);
            break;
        }
        default:
            Fail(3998, 16, "Transaction manager request " + std::to_string(request) + " is not supported.");
        }
    } catch (const ESqlError& e) {
        WriteError(e.Error, out);
        requestFailed_ = true;
    }
    // Each transaction manager request gets exactly one final DONE.
    out.Done(static_cast<std::uint16_t>((requestFailed_ ? kDoneError : 0) | (tranCount_ ? kDoneInXact : 0)),
             kCmdNone, 0);
}

void TTdsSession::RaisError(const std::string& rest, TScope& scope, TTokenWriter& out) {
    std::string args = Trim(rest);
    // Both RAISERROR(...) and RAISERROR without parentheses are read: the message, the severity,
    // the state and then the format values.
    if (!args.empty() && args.front() == '(') {
        const auto close = args.rfind(')');
        args = args.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    }
    const auto parts = SplitTopLevel(args, ',');
    const TDbValue first = Evaluate(parts[0], scope);
    const int severity =
        parts.size() > 1 ? static_cast<int>(std::stoll(Evaluate(parts[1], scope).AsText())) : 16;
    std::string message = first.AsText();
    int number = 50000;
    // A numeric first argument is a message number: RAISERROR(50001, 16, 1) gives error 50001 with
    // the text "Error 50001, severity 16.".
    if (first.kind() == TDbValue::Kind::Integer) {
        number = static_cast<int>(first.Integer());
        message = "Error " + message + ", severity " + std::to_string(severity) + ".";
    }
    // printf-style arguments: %s, %d and %i in order.
    std::size_t next = 3;
    std::string formatted;
    for (std::size_t i = 0; i < message.size(); ++i) {
        if (message[i] == '%' && i + 1 < message.size() &&
            (message[i + 1] == 's' || message[i + 1] == 'd' || message[i + 1] == 'i')) {
            // A missing argument prints "(null)"; other specifiers are copied as they are.
            formatted += next < parts.size() ? Evaluate(parts[next++], scope).AsText() : "(null)";
            ++i;
        } else {
            formatted += message[i];
        }
    }
    // A severity above 10 takes the normal error path; anything lower is an informational message,
    // and the batch goes on.
    if (severity > 10)
        Fail(number, severity, formatted);
    FlushDone(out, true);
    out.Message(false, number, 1, static_cast<std::uint8_t>(severity), formatted, server_, "", 1);
}

TTdsSession::TSqlError TTdsSession::FromEngineError(const std::string& message) {
    // A statement stopped because the client cancelled ends the request, not with an error.
    if (cancelled_ && cancelled_())
        throw ECancelledRequest{};
    // after(prefix) is the trimmed text following the prefix, or empty when the prefix is absent.
    auto after = [&](const std::string& prefix) {
        const auto at = message.find(prefix);
        return at == std::string::npos ? std::string() : Trim(message.substr(at + prefix.size()));
    };
    if (auto truncated = ColumnWidthError(message, dbName_))
        return {2628, 16, *truncated};
    // Example: "UNIQUE constraint failed: T.a, T.b" gives table T and the sorted columns A, B,
    // which are compared with each unique index's columns to find its name and origin.
    if (message.find("UNIQUE constraint failed") != std::string::npos) {
        // "T.a, T.b": the table and the key's columns.
        const std::string cols = after("UNIQUE constraint failed:");
        const std::string table = cols.substr(0, cols.find('.'));
        std::string kind = "c";
        std::string indexName;
        try {
            TDbRows list = conn_.Execute(
                "SELECT name, origin FROM pragma_index_list(:t) WHERE \"unique\" = 1", {{"t", table}});
            std::vector<std::string> wanted;
            for (const auto& c : SplitTopLevel(cols, ','))
                wanted.push_back(Upper(Trim(c.substr(c.find('.') + 1))));
            std::sort(wanted.begin(), wanted.end());
            for (const auto& row : list.Rows) {
                TDbRows info =
                    conn_.Execute("SELECT name FROM pragma_index_info(:i)", {{"i", row[0].value_or("")}});
                std::vector<std::string> have;
                for (const auto& r : info.Rows)
                    have.push_back(Upper(r[0].value_or("")));
                std::sort(have.begin(), have.end());
                if (have == wanted) {
                    // kind is the origin SQLite reports for the matching index: "pk" for a primary
                    // key, "u" for a UNIQUE constraint, "c" for CREATE INDEX.
                    kind = row[1].value_or("c");
                    indexName = row[0].value_or("");
                }
            }
            if (indexName.empty()) // an INTEGER PRIMARY KEY has no index of its own
                kind = "pk";
        } catch (const EDbError&) {
        }
        // A primary key or UNIQUE constraint gives 2627 with the constraint's name (PK_ plus the
        // table for a primary key); a plain unique index gives 2601.
        if (kind == "pk" || kind == "u")
            return {2627, 14,
                    std::string("Violation of ") + (kind == "pk" ? "PRIMARY KEY" : "UNIQUE KEY") +
                        " constraint '" + (kind == "pk" ? "PK_" + table : indexName) +
                        "'. Cannot insert duplicate key in object 'dbo." + table + "'."};
        return {2601, 14,
                "Cannot insert duplicate key row in object 'dbo." + table + "' with unique index '" +
                    indexName + "'."};
    }
    if (message.find("FOREIGN KEY constraint failed") != std::string::npos)
        return {
            547, 16,
            "The statement conflicted with the FOREIGN KEY constraint. The statement has been terminated."};
    if (message.find("CHECK constraint failed") != std::string::npos)
        return {547, 16,
                "The statement conflicted with the CHECK constraint \"" + after("CHECK constraint failed:") +
                    "\". The statement has been terminated."};
    if (message.find("NOT NULL constraint failed") != std::string::npos) {
        const std::string col = after("NOT NULL constraint failed:");
        const auto dot = col.find('.');
        return {515, 16,
                "Cannot insert the value NULL into column '" + col.substr(dot + 1) + "', table '" + dbName_ +
                    ".dbo." + col.substr(0, dot) + "'; column does not allow nulls. INSERT fails."};
    }
    if (message.find("no such table:") != std::string::npos)
        return {208, 16, "Invalid object name '" + after("no such table:") + "'."};
    if (message.find("no such column:") != std::string::npos)
        return {207, 16, "Invalid column name '" + after("no such column:") + "'."};
    if (message.find("no such function:") != std::string::npos)
        return {195, 15, "'" + after("no such function:") + "' is not a recognized built-in function name."};
    // The token inside near "..." becomes the quoted part: near "FORM": syntax error gives
    // "Incorrect syntax near 'FORM'.".
    if (message.find("syntax error") != std::string::npos) {
        std::string near = after("near \"");
        near = near.substr(0, near.find('"'));
        return {102, 15, "Incorrect syntax near '" + near + "'."};
    }
    if (message.find("no value for the parameter :") != std::string::npos)
        return {137, 15,
                "Must declare the scalar variable \"@" + after("no value for the parameter :") + "\"."};
    if (message.find("database is locked") != std::string::npos)
        return {1222, 16, "Lock request time out period exceeded."};
    if (message.find("Could not find stored procedure") != std::string::npos)
        return {2812, 16, message};
    if (message.find("Conversion failed") != std::string::npos)
        return {245, 16, message.substr(message.find("Conversion failed"))};
    if (message.find("Error converting data type") != std::string::npos)
        return {8114, 16, message.substr(message.find("Error converting data type"))};
    if (message.find("Arithmetic overflow error") != std::string::npos)
        return {8115, 16, message.substr(message.find("Arithmetic overflow error"))};
    // Any other engine message keeps its text under number 50000, which lets the batch go on.
    return {50000, 16, message};
}

} // namespace corvane::tds
