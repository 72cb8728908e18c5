// The embedded engine: SQLite through SOCI's sqlite3 backend, with the T-SQL translation
// (uTSqlTranslation) and the ERP functions registered on the native handle; its stored procedures are
// the stand-ins of uErpRoutines. SOCI's SQLite declarations live in the namespace
// sqlite_api; <sqlite3.h> must not be included here on its own.
#include "uEmbeddedEngine.h"

#include "uAppPath.h"
#include "uClock.h"
#include "uCodePage.h"
#include "uDbBackend.h"
#include "uErpRoutines.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>
#include <string_view>

namespace corvane {
namespace {

namespace sq = sqlite_api;

const sq::sqlite3_destructor_type kTransient = reinterpret_cast<sq::sqlite3_destructor_type>(-1);

std::string DigitsOf(const unsigned char* text) {
    std::string d;
    if (text)
        for (const unsigned char* p = text; *p; ++p)
            if (std::isdigit(*p))
                d += static_cast<char>(*p);
    return d;
}

void FnGetDate(sq::sqlite3_context* ctx, int, sq::sqlite3_value**) {
    std::string now = FormatLocal(Now(), "%Y-%m-%d %H:%M:%S");
    sq::sqlite3_result_text(ctx, now.c_str(), static_cast<int>(now.size()), kTransient);
}

void FnDate8(sq::sqlite3_context* ctx, int, sq::sqlite3_value** argv) {
    if (sq::sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sq::sqlite3_result_null(ctx);
        return;
    }
    std::string d = DigitsOf(sq::sqlite3_value_text(argv[0]));
    d = d.substr(0, 8);
    sq::sqlite3_result_text(ctx, d.c_str(), static_cast<int>(d.size()), kTransient);
}

void FnTime6(sq::sqlite3_context* ctx, int, sq::sqlite3_value** argv) {
    if (sq::sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sq::sqlite3_result_null(ctx);
        return;
    }
    std::string d = DigitsOf(sq::sqlite3_value_text(argv[0]));
    std::string t = d.size() > 8 ? d.substr(8, 6) : "";
    t.resize(6, '0');
    sq::sqlite3_result_text(ctx, t.c_str(), static_cast<int>(t.size()), kTransient);
}

// LEFT(text, n): the first n characters (UTF-8 aware).
void FnLeft(sq::sqlite3_context* ctx, int, sq::sqlite3_value** argv) {
    if (sq::sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sq::sqlite3_result_null(ctx);
        return;
    }
    const unsigned char* p = sq::sqlite3_value_text(argv[0]);
    const long long n = sq::sqlite3_value_int64(argv[1]);
    const std::string s =
        Utf8FirstChars(p ? reinterpret_cast<const char*>(p) : "", n > 0 ? static_cast<std::size_t>(n) : 0);
    sq::sqlite3_result_text(ctx, s.c_str(), static_cast<int>(s.size()), kTransient);
}

// tsql_width(value, unicode): how much of a column of SQL Server a value takes, trailing blanks not
// counted (SQL Server drops them rather than refuse the value): CP949 bytes for char and varchar in
// the Korean collation, UTF-16 units for nchar and nvarchar.
void FnWidth(sq::sqlite3_context* ctx, int, sq::sqlite3_value** argv) {
    if (sq::sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sq::sqlite3_result_null(ctx);
        return;
    }
    const unsigned char* p = sq::sqlite3_value_text(argv[0]);
    std::string_view text(p ? reinterpret_cast<const char*>(p) : "",
                          static_cast<std::size_t>(sq::sqlite3_value_bytes(argv[0])));
    text = text.substr(0, text.find_last_not_of(' ') + 1);
    long long width = 0;
    if (sq::sqlite3_value_int(argv[1]) != 0) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            if ((c & 0xC0) != 0x80) // the first byte of a character; four bytes take a surrogate pair
                width += c >= 0xF0 ? 2 : 1;
        }
    } else {
        width = static_cast<long long>(Utf8ToAnsi(text).size());
    }
    sq::sqlite3_result_int64(ctx, width);
}

std::string FormatReal(double v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    return r.ec == std::errc() ? std::string(buf, r.ptr) : std::to_string(v);
}

std::string ValueText(sq::sqlite3_value* v) {
    const unsigned char* p = sq::sqlite3_value_text(v);
    return p ? std::string(reinterpret_cast<const char*>(p),
                           static_cast<std::size_t>(sq::sqlite3_value_bytes(v)))
             : std::string();
}

std::string TrimBlanks(std::string s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return {};
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

const char* IntegerTypeName(int width) {
    return width == 1 ? "tinyint" : width == 2 ? "smallint" : width == 8 ? "bigint" : "int";
}

// The conversion's error, or null for TRY_CAST.
void ResultConversionError(sq::sqlite3_context* ctx, const std::string& message, bool orNull) {
    if (orNull)
        sq::sqlite3_result_null(ctx);
    else
        sq::sqlite3_result_error(ctx, message.c_str(), static_cast<int>(message.size()));
}

// A whole number as a value of the type, or its overflow error.
void ResultInteger(sq::sqlite3_context* ctx, long long n, int width, bool orNull) {
    const bool fits = width == 8 || (width == 4 && n >= INT32_MIN && n <= INT32_MAX) ||
                      (width == 2 && n >= INT16_MIN && n <= INT16_MAX) || (width == 1 && n >= 0 && n <= 255);
    if (fits) {
        sq::sqlite3_result_int64(ctx, n);
        return;
    }
    const std::string message = std::string("Arithmetic overflow error converting expression to data type ") +
                                IntegerTypeName(width) + ".";
    ResultConversionError(ctx, message, orNull);
}

// tsql_to_int(x, width): CAST to a whole number of width bytes as SQL Server does it (a text of
// blanks only is 0); tsql_try_to_int: TRY_CAST, null where CAST fails.
template <bool OrNull> void FnToInt(sq::sqlite3_context* ctx, int, sq::sqlite3_value** argv) {
    const int width = sq::sqlite3_value_int(argv[1]);
    switch (sq::sqlite3_value_type(argv[0])) {
    case SQLITE_NULL:
        sq::sqlite3_result_null(ctx);
        return;
    case SQLITE_INTEGER:
        ResultInteger(ctx, sq::sqlite3_value_int64(argv[0]), width, OrNull);
        return;
    case SQLITE_FLOAT:
        ResultInteger(ctx, static_cast<long long>(sq::sqlite3_value_double(argv[0])), width, OrNull);
        return;
    default:
        break;
    }
    const std::string text = TrimBlanks(ValueText(argv[0]));
    long long n = 0;
    const char* b = text.data() + (!text.empty() && text[0] == '+' ? 1 : 0);
    const auto r = std::from_chars(b, text.data() + text.size(), n);
    if (text.empty() || (r.ec == std::errc() && r.ptr == text.data() + text.size())) {
        ResultInteger(ctx, n, width, OrNull);
        return;
    }
    const std::string message = "Conversion failed when converting the varchar value '" + ValueText(argv[0]) +
                                "' to data type " + IntegerTypeName(width) + ".";
    ResultConversionError(ctx, message, OrNull);
}

// tsql_to_decimal(x, p, s): CAST to decimal(p,s) as SQL Server does it, as the exact decimal text;
// tsql_try_to_decimal: TRY_CAST, null where CAST fails.
template <bool OrNull> void FnToDecimal(sq::sqlite3_context* ctx, int, sq::sqlite3_value** argv) {
    if (sq::sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sq::sqlite3_result_null(ctx);
        return;
    }
    const int precision = sq::sqlite3_value_int(argv[1]);
    const int scale = sq::sqlite3_value_int(argv[2]);
    std::string text = sq::sqlite3_value_type(argv[0]) == SQLITE_FLOAT
                           ? FormatReal(sq::sqlite3_value_double(argv[0]))
                           : TrimBlanks(ValueText(argv[0]));
    bool negative = false;
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    std::string whole, fraction;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
        whole += text[i++];
    if (i < text.size() && text[i] == '.')
        for (++i; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]));)
            fraction += text[i++];
    if (i != text.size() || (whole.empty() && fraction.empty())) {
        ResultConversionError(ctx, "Error converting data type varchar to numeric.", OrNull);
        return;
    }
    const bool roundUp =
        static_cast<int>(fraction.size()) > scale && fraction[static_cast<std::size_t>(scale)] >= '5';
    fraction.resize(static_cast<std::size_t>(std::max(scale, 0)), '0');
    std::string digits = whole + fraction;
    if (roundUp) {
        int k = static_cast<int>(digits.size()) - 1;
        for (; k >= 0 && digits[static_cast<std::size_t>(k)] == '9'; --k)
            digits[static_cast<std::size_t>(k)] = '0';
        if (k < 0)
            digits.insert(digits.begin(), '1');
        else
            ++digits[static_cast<std::size_t>(k)];
    }
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
    if (static_cast<int>(digits.size()) > precision) {
        ResultConversionError(ctx, "Arithmetic overflow error converting varchar to data type numeric.",
                              OrNull);
        return;
    }
    while (static_cast<int>(digits.size()) <= scale)
        digits.insert(digits.begin(), '0');
    if (scale > 0)
        digits.insert(digits.end() - scale, '.');
    const bool zero = digits.find_first_not_of("0.") == std::string::npos;
    const std::string out = (negative && !zero ? "-" : "") + digits;
    sq::sqlite3_result_text(ctx, out.c_str(), static_cast<int>(out.size()), kTransient);
}

// A decimal text in parts for the comparison below: sign, the digits of the whole part without
// leading zeros, those of the fraction without trailing zeros. False when the text is no number
// (SQLite writes a real as "1.5e+20" into a text column, so an exponent is read as well).
bool DecimalParts(std::string_view t, bool& negative, std::string& whole, std::string& fraction) {
    std::size_t i = 0;
    while (i < t.size() && t[i] == ' ')
        ++i;
    negative = false;
    if (i < t.size() && (t[i] == '-' || t[i] == '+'))
        negative = t[i++] == '-';
    std::string digits;
    long long point = 0;
    bool any = false;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) {
        digits += t[i++];
        ++point;
        any = true;
    }
    if (i < t.size() && t[i] == '.')
        for (++i; i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])); any = true)
            digits += t[i++];
    if (!any)
        return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        int exponent = 0;
        std::size_t e = i + 1;
        if (e < t.size() && t[e] == '+')
            ++e;
        const auto r = std::from_chars(t.data() + e, t.data() + t.size(), exponent);
        if (r.ec != std::errc() || exponent > 400 || exponent < -400)
            return false;
        i = static_cast<std::size_t>(r.ptr - t.data());
        point += exponent;
    }
    while (i < t.size() && t[i] == ' ')
        ++i;
    if (i != t.size())
        return false;
    while (point < 0) {
        digits.insert(digits.begin(), '0');
        ++point;
    }
    while (static_cast<long long>(digits.size()) < point)
        digits += '0';
    whole = digits.substr(0, static_cast<std::size_t>(point));
    fraction = digits.substr(static_cast<std::size_t>(point));
    whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));
    fraction.erase(fraction.find_last_not_of('0') + 1);
    if (whole.empty() && fraction.empty())
        negative = false;
    return true;
}

// The collation "tsql_decimal" of the decimal columns that tds-sim keeps as exact text: texts
// compare by the numbers they write ('9.5' < '10', '1.50' = '1.5000'); a text that is no number
// comes after every number, those compare as bytes.
int CompareDecimalTexts(void*, int na, const void* a, int nb, const void* b) {
    const std::string_view x(static_cast<const char*>(a), static_cast<std::size_t>(na));
    const std::string_view y(static_cast<const char*>(b), static_cast<std::size_t>(nb));
    bool nx = false, ny = false;
    std::string wx, fx, wy, fy;
    const bool okx = DecimalParts(x, nx, wx, fx), oky = DecimalParts(y, ny, wy, fy);
    if (!okx || !oky) {
        if (okx != oky)
            return okx ? -1 : 1;
        const int c = x.compare(y);
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    if (nx != ny)
        return nx ? -1 : 1;
    int magnitude = wx.size() != wy.size() ? (wx.size() < wy.size() ? -1 : 1) : wx.compare(wy);
    if (magnitude == 0) {
        const int c = fx.compare(fy);
        magnitude = c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    magnitude = magnitude < 0 ? -1 : magnitude > 0 ? 1 : 0;
    return nx ? -magnitude : magnitude;
}

void RegisterDecimalCollation(sq::sqlite3* db) {
    if (sq::sqlite3_create_collation_v2(db, "tsql_decimal", SQLITE_UTF8, nullptr, CompareDecimalTexts,
                                        nullptr) != SQLITE_OK)
        throw EDbError(std::string("cannot register the collation tsql_decimal: ") + sq::sqlite3_errmsg(db));
}

void RegisterFunctions(sq::sqlite3* db) {
    auto reg = [db](const char* name, int args, void (*fn)(sq::sqlite3_context*, int, sq::sqlite3_value**),
                    bool deterministic) {
        int flags = SQLITE_UTF8 | (deterministic ? SQLITE_DETERMINISTIC : 0);
        if (sq::sqlite3_create_function_v2(db, name, args, flags, nullptr, fn, nullptr, nullptr, nullptr) !=
            SQLITE_OK)
            throw EDbError(std::string("cannot register the SQL function ") + name + ": " +
                           sq::sqlite3_errmsg(db));
    };
    reg("getdate", 0, FnGetDate, false);
    reg("FN_GETDATE2STR8", 1, FnDate8, true);
    reg("FN_GETDATE2STRTIME6", 1, FnTime6, true);
    reg("tsql_left", 2, FnLeft, true);
    reg("tsql_width", 2, FnWidth, true);
    reg("tsql_to_int", 2, FnToInt<false>, true);
    reg("tsql_try_to_int", 2, FnToInt<true>, true);
    reg("tsql_to_decimal", 3, FnToDecimal<false>, true);
    reg("tsql_try_to_decimal", 3, FnToDecimal<true>, true);
    RegisterDecimalCollation(db);
}

// The sanitizer's type check of this downcast would need SOCI's type information, which the
// library does not export.
__attribute__((no_sanitize("vptr"))) sq::sqlite3* NativeHandle(soci::session& session) {
    return static_cast<soci::sqlite3_session_backend*>(session.get_backend())->conn_;
}

class TEmbeddedBackend : public TDbBackend {
public:
    TEmbeddedBackend(const std::string& file, int statementTimeout, bool sqlServerConversions)
        : statementTimeout_(statementTimeout) {
        options_.SqlServerConversions = sqlServerConversions;
        // SOCI reads the file name from its connection text, where a double quote cannot be escaped.
        if (file.find('"') != std::string::npos)
            throw EDbError("embedded database name must not contain '\"': " + file);
        try {
            session_ = std::make_unique<soci::session>(soci::sqlite3, "db=\"" + file + "\"");
        } catch (const std::exception& e) {
            throw EDbError(e.what());
        }
        db_ = NativeHandle(*session_);
        sq::sqlite3_busy_timeout(db_, 5000);
        if (statementTimeout_ > 0)
            sq::sqlite3_progress_handler(
                db_, 1000, [](void* self) { return static_cast<TEmbeddedBackend*>(self)->PastDeadline(); },
                this);
        RegisterFunctions(db_);
        RegisterErpRoutineStandIns();
        // Every end of a transaction, ours or SQLite's own, is noted for TransactionAlive.
        sq::sqlite3_commit_hook(
            db_,
            [](void* self) {
                static_cast<TEmbeddedBackend*>(self)->endedSinceBegin_ = true;
                return 0;
            },
            this);
        sq::sqlite3_rollback_hook(
            db_, [](void* self) { static_cast<TEmbeddedBackend*>(self)->endedSinceBegin_ = true; }, this);
    }

    ~TEmbeddedBackend() override {
        sq::sqlite3_commit_hook(db_, nullptr, nullptr);
        sq::sqlite3_rollback_hook(db_, nullptr, nullptr);
        sq::sqlite3_progress_handler(db_, 0, nullptr, nullptr);
        if (InTransaction())
            sq::sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }

    TDbEngine Engine() const override { return TDbEngine::Embedded; }
    void Interrupt() override { sq::sqlite3_interrupt(db_); }
    bool Connected() override { return db_ != nullptr; }

    [[noreturn]] void Fail() const {
        if (timedOut_)
            throw EDbError("statement time-out (" + std::to_string(statementTimeout_) +
                           " s) expired: " + sq::sqlite3_errmsg(db_));
        throw EDbError(sq::sqlite3_errmsg(db_));
    }

    int PastDeadline() {
        timedOut_ = std::chrono::steady_clock::now() > deadline_;
        return timedOut_ ? 1 : 0;
    }

    TDbRows Execute(const std::string& tsql, const TDbParams& params) override {
        return Run(tsql, params, nullptr);
    }
    void ExecuteEach(const std::string& tsql, const TDbParams& params, const TDbRowHandler& onRow) override {
        Run(tsql, params, &onRow);
    }

    TDbRows Run(const std::string& tsql, const TDbParams& params, const TDbRowHandler* onRow) {
        std::vector<std::string> names;
        std::string sql = TranslateTSqlForEmbedded(tsql, names, options_);
        // A routine's own statements run inside the caller's: the outer deadline holds for them.
        const bool outermost = executeDepth_++ == 0;
        struct DepthGuard {
            int& depth;
            ~DepthGuard() { --depth; }
        } depthGuard{executeDepth_};
        if (outermost) {
            timedOut_ = false;
            deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(statementTimeout_);
        }
        TDbRows result;
        const char* tail = sql.c_str();
        const char* end = sql.c_str() + sql.size();
        long long changed = 0;
        bool anyChange = false;
        std::size_t bound = 0; // parameters of the statements before this one
        while (tail < end) {
            sq::sqlite3_stmt* st = nullptr;
            const char* next = nullptr;
            if (sq::sqlite3_prepare_v2(db_, tail, static_cast<int>(end - tail), &st, &next) != SQLITE_OK)
                Fail();
            tail = next;
            if (!st) // blanks or a comment
                continue;
            struct Finalizer {
                sq::sqlite3_stmt* s;
                ~Finalizer() { sq::sqlite3_finalize(s); }
            } fin{st};
            Bind(st, params, names, bound);
            int columns = sq::sqlite3_column_count(st);
            if (columns > 0) {
                result.Columns.clear();
                result.Rows.clear();
                result.ColumnTypes.assign(static_cast<std::size_t>(columns), {});
                for (int c = 0; c < columns; ++c) {
                    result.Columns.emplace_back(sq::sqlite3_column_name(st, c));
                    const char* declared = sq::sqlite3_column_decltype(st, c);
                    result.ColumnTypes[static_cast<std::size_t>(c)].Declared = declared ? declared : "";
                }
            }
            int rc;
            std::vector<std::optional<std::string>> row;
            while ((rc = sq::sqlite3_step(st)) == SQLITE_ROW) {
                row.clear();
                row.reserve(static_cast<std::size_t>(columns));
                for (int c = 0; c < columns; ++c) {
                    NoteStorageClass(result.ColumnTypes[static_cast<std::size_t>(c)], st, c);
                    row.push_back(Cell(st, c));
                }
                if (onRow) {
                    (*onRow)(result.Columns, row);
                    // What the caller does with a row is not the statement's time: the deadline
                    // counts from the row handed over, as a server's time-out counts its answer.
                    deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(statementTimeout_);
                } else
                    result.Rows.push_back(std::move(row));
            }
            if (rc != SQLITE_DONE)
                Fail();
            if (columns == 0 && !sq::sqlite3_stmt_readonly(st)) {
                changed += sq::sqlite3_changes(db_);
                anyChange = true;
            }
        }
        result.RowsAffected = anyChange && result.Columns.empty() ? changed : -1;
        return result;
    }

    // names: the name of every "?" of the translated text in order; the statement's own are those
    // from bound on, which then moves past them.
    void Bind(sq::sqlite3_stmt* st, const TDbParams& params, const std::vector<std::string>& names,
              std::size_t& bound) const {
        const int count = sq::sqlite3_bind_parameter_count(st);
        if (count == 0)
            return;
        const TParamLookup valueOf(params);
        for (int i = 1; i <= count; ++i) {
            const std::size_t n = bound++;
            if (n >= names.size() || names[n].empty())
                throw EDbError("only named parameters (:name) are supported");
            const TDbValue& v = valueOf(names[n]);
            int rc = SQLITE_OK;
            switch (v.kind()) {
            case TDbValue::Kind::Null:
                rc = sq::sqlite3_bind_null(st, i);
                break;
            case TDbValue::Kind::Integer:
                rc = sq::sqlite3_bind_int64(st, i, v.Integer());
                break;
            default: {
                std::string text = v.AsText();
                rc = sq::sqlite3_bind_text(st, i, text.c_str(), static_cast<int>(text.size()), kTransient);
                break;
            }
            }
            if (rc != SQLITE_OK)
                Fail();
        }
    }

    static void NoteStorageClass(TDbColumnType& type, sq::sqlite3_stmt* st, int c) {
        switch (sq::sqlite3_column_type(st, c)) {
        case SQLITE_INTEGER:
            type.HasInteger = true;
            break;
        case SQLITE_FLOAT:
            type.HasReal = true;
            break;
        case SQLITE_TEXT:
            type.HasText = true;
            break;
        case SQLITE_BLOB:
            type.HasBlob = true;
            break;
        default:
            break;
        }
    }

    static std::optional<std::string> Cell(sq::sqlite3_stmt* st, int c) {
        switch (sq::sqlite3_column_type(st, c)) {
        case SQLITE_NULL:
            return std::nullopt;
        case SQLITE_INTEGER:
            return std::to_string(sq::sqlite3_column_int64(st, c));
        case SQLITE_FLOAT:
            return FormatReal(sq::sqlite3_column_double(st, c));
        default: {
            const void* p = sq::sqlite3_column_blob(st, c);
            int n = sq::sqlite3_column_bytes(st, c);
            return p ? std::string(static_cast<const char*>(p), static_cast<std::size_t>(n)) : std::string();
        }
        }
    }

    void Exec(const char* sql) {
        if (sq::sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            Fail();
    }

    void Begin() override {
        if (InTransaction())
            throw EDbError("a transaction is already active");
        Exec("BEGIN");
        inTransaction_ = true;
        endedSinceBegin_ = false;
    }
    // A COMMIT that fails (a deferred constraint, a database still busy after the time-out) leaves
    // the transaction open: it stays ours, so the caller's rollback ends it.
    void Commit() override {
        if (!InTransaction())
            throw EDbError("no transaction is active");
        EndTransaction("COMMIT");
    }
    void Rollback() override {
        if (!InTransaction())
            throw EDbError("no transaction is active");
        EndTransaction("ROLLBACK");
    }
    // SQLite ends a transaction by itself after some errors (disk full, out of memory).
    bool InTransaction() const override { return inTransaction_ && !sq::sqlite3_get_autocommit(db_); }
    // After RAISE(ROLLBACK) or an error that rolls back the transaction, SQLite runs the next
    // statements in autocommit, and a SAVEPOINT there opens a new transaction of its own: the one
    // begun here is alive only while no commit or rollback happened since.
    bool TransactionAlive() override { return InTransaction() && !endedSinceBegin_; }

    std::string CallProcedure(TDbConnection& owner, const std::string& name,
                              const std::vector<TDbValue>& inputs, const std::string&, int,
                              const std::vector<std::string>&) override {
        return RunErpRoutine(name, owner, inputs);
    }

    // The row id of the insert's row, read before any other statement runs on this connection;
    // like SCOPE_IDENTITY(), it is not moved by inserts inside triggers.
    long long InsertReturningIdentity(const std::string& insertSql, const TDbParams& params) override {
        TDbRows rows = Execute(insertSql, params);
        const long long id = sq::sqlite3_last_insert_rowid(db_);
        if (rows.RowsAffected != 1)
            throw EDbError("the insert added " +
                           std::to_string(rows.RowsAffected < 0 ? 0 : rows.RowsAffected) +
                           " rows; one row has one identity value");
        return id;
    }

private:
    std::unique_ptr<soci::session> session_;
    sq::sqlite3* db_ = nullptr;
    void EndTransaction(const char* statement) {
        try {
            Exec(statement);
        } catch (...) {
            inTransaction_ = !sq::sqlite3_get_autocommit(db_);
            throw;
        }
        inTransaction_ = false;
    }

    TTSqlOptions options_;
    bool inTransaction_ = false;
    bool endedSinceBegin_ = false;
    int statementTimeout_ = 0;
    int executeDepth_ = 0;
    bool timedOut_ = false;
    std::chrono::steady_clock::time_point deadline_;
};

} // namespace

std::string EmbeddedDatabasePath(const std::string& dbName) {
    std::filesystem::path p(dbName);
    if (p.is_absolute())
        return dbName;
    return ExeFolder() + dbName;
}

void RunEmbeddedScript(const std::string& dbFile, const std::string& sqlScript) {
    sq::sqlite3* db = nullptr;
    int rc = sq::sqlite3_open_v2(dbFile.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    struct Closer {
        sq::sqlite3* d;
        ~Closer() { sq::sqlite3_close(d); }
    } closer{db};
    if (rc != SQLITE_OK)
        throw EDbError(db ? sq::sqlite3_errmsg(db) : "cannot open " + dbFile);
    RegisterDecimalCollation(db);
    char* err = nullptr;
    if (sq::sqlite3_exec(db, sqlScript.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::string message = err ? err : sq::sqlite3_errmsg(db);
        sq::sqlite3_free(err);
        throw EDbError(dbFile + ": " + message);
    }
}

std::unique_ptr<TDbBackend> OpenEmbeddedBackend(const std::string& dbFile, int statementTimeoutSeconds,
                                                bool sqlServerConversions) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(dbFile, ec))
        throw EDbError("embedded database not found: " + dbFile);
    return std::make_unique<TEmbeddedBackend>(dbFile, statementTimeoutSeconds, sqlServerConversions);
}

} // namespace corvane
