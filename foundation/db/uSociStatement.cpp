/*
 * Runs one SQL statement through a SOCI session and reads its result as text. Run brackets
 * RunStatement with BeforeStatement and, outside a transaction, AfterStatement, and turns every
 * driver exception into EDbError. RunStatement rebinds each named placeholder as a numbered one
 * and executes. It then returns the affected-row count, a single text column, or every row as
 * optional texts, handing rows to a handler instead when one is given. Cell formats values by
 * their SOCI type; Text and the engine hooks recover texts a driver cut and decimals it would
 * round. Begin, Commit and Rollback keep the flag that decides when AfterStatement runs.
 */
#include "uSociStatement.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <deque>

namespace corvane {
namespace {

std::string FormatDouble(double v) {
    // Shortest text that reads back as the same double: a decimal of up to 15 significant digits
    // comes back as written.
    char buf[64];
    // With fixed format and no precision, to_chars writes the shortest digits that read back the
    // same, e.g. 0.1 gives "0.1". A value such as 1e300 needs about 301 characters, overflows the
    // 64-byte buffer and falls back to to_string.
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    if (r.ec != std::errc())
        return std::to_string(v);
    return std::string(buf, r.ptr);
}

std::string FormatTm(const std::tm& t) {
    char buf[96];
    // A time at exactly midnight prints as a date alone; tm counts years from 1900 and months from
    // 0, hence the offsets.
    if (t.tm_hour == 0 && t.tm_min == 0 && t.tm_sec == 0)
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
    else
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1,
                      t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    return buf;
}

// True when the statement starts with SELECT or WITH (after blanks, comments and parentheses):
// only those are described for result columns.
bool ReturnsRows(std::string_view sql) {
    // Skips blanks, opening parentheses and comments, so "(SELECT ...)" and "-- note" followed by
    // SELECT on the next line both count; an unclosed block comment runs to the end and yields no
    // word.
    std::size_t i = 0;
    while (i < sql.size()) {
        char c = sql[i];
        if (std::isspace(static_cast<unsigned char>(c)) || c == '(') {
            ++i;
        } else if (sql.compare(i, 2, "--") == 0) {
            while (i < sql.size() && sql[i] != '\n')
                ++i;
        } else if (sql.compare(i, 2, "/*") == 0) {
            auto end = sql.find("*/", i + 2);
            i = end == std::string_view::npos ? sql.size() : end + 2;
        } else {
            break;
        }
    }
    // Only letters are collected, so "SELECT*" still reads as SELECT; every other first word is
    // run for an affected-row count.
    std::string word;
    while (i < sql.size() && std::isalpha(static_cast<unsigned char>(sql[i])))
        word += static_cast<char>(std::toupper(static_cast<unsigned char>(sql[i++])));
    return word == "SELECT" || word == "WITH";
}

} // namespace

// Rollback and close each sit in their own try, so a failing rollback still closes the session and
// no exception leaves the destructor.
TSociBackend::~TSociBackend() {
    try {
        if (inTransaction_)
            session_->rollback();
    } catch (...) {
    }
    try {
        session_->close();
    } catch (...) {
    }
}

void TSociBackend::Rethrow(const std::exception& e) const {
    throw EDbError(DriverMessage(e.what()));
}

void TSociBackend::ExecuteEach(const std::string& sql, const TDbParams& params, const TDbRowHandler& onRow) {
    // Rows go to onRow one by one, and the returned result is dropped.
    Run(sql, params, false, &onRow);
}

// StatementEnded runs on every path with the outcome; an EDbError passes through unchanged, and
// any other exception becomes one carrying the driver message.
TDbRows TSociBackend::Run(const std::string& sql, const TDbParams& params, bool singleText,
                          const TDbRowHandler* onRow) {
    TDbRows result;
    try {
        BeforeStatement();
        RunStatement(sql, params, result, singleText, onRow);
    } catch (const EDbError&) {
        StatementEnded(false);
        throw;
    } catch (const std::exception& e) {
        StatementEnded(false);
        Rethrow(e);
    }
    StatementEnded(true);
    return result;
}

void TSociBackend::StatementEnded(bool ok) {
    // Inside an explicit transaction AfterStatement is skipped, so an engine's follow-up runs only
    // for statements outside one.
    if (!inTransaction_)
        AfterStatement(ok);
}

void TSociBackend::RunStatement(const std::string& sql, const TDbParams& params, TDbRows& result,
                                bool singleText, const TDbRowHandler* onRow) {
    // Every placeholder becomes a positional one, in order, so that a name used twice is bound
    // twice and nothing depends on SOCI's own name matching.
    auto refs = FindSqlParams(sql);
    std::string text;
    std::size_t last = 0;
    // Deques, because SOCI's use() keeps references to the bound objects: push_back on a deque
    // never moves earlier elements, where a growing vector would leave earlier bindings dangling.
    std::deque<std::string> texts;
    std::deque<long long> integers;
    std::deque<soci::indicator> indicators;
    soci::row row;
    soci::statement st(*session_);
    std::string single;
    soci::indicator singleIndicator = soci::i_null;
    bool rows = !singleText && ReturnsRows(sql);
    if (rows)
        st.exchange(soci::into(row));
    if (singleText)
        st.exchange(soci::into(single, singleIndicator));
    int n = 0;
    const TParamLookup valueOf(params);
    // For example, "A = :key OR B = :key" becomes "A = :p1 OR B = :p2", with the key's value bound
    // to both.
    for (const auto& ref : refs) {
        text += sql.substr(last, ref.Offset - last);
        text += ":p" + std::to_string(++n);
        last = ref.Offset + ref.Length;
        const TDbValue& v = valueOf(ref.Name);
        TDbValue::Kind kind = v.kind();
        if (kind == TDbValue::Kind::Integer && IntegersAsText())
            kind = TDbValue::Kind::Text;
        switch (kind) {
        case TDbValue::Kind::Integer:
            integers.push_back(v.Integer());
            indicators.push_back(soci::i_ok);
            st.exchange(soci::use(integers.back(), indicators.back()));
            break;
        case TDbValue::Kind::Null:
            texts.emplace_back();
            indicators.push_back(soci::i_null);
            st.exchange(soci::use(texts.back(), indicators.back()));
            break;
        default:
            texts.push_back(ToWire(v.AsText()));
            indicators.push_back(soci::i_ok);
            st.exchange(soci::use(texts.back(), indicators.back()));
            break;
        }
    }
    text += sql.substr(last);
    // StatementAllocated runs between alloc and prepare, where an engine can set statement
    // attributes such as a time-out.
    st.alloc();
    StatementAllocated(st);
    st.prepare(ToWire(text));
    st.define_and_bind();
    bool got = st.execute(true);
    // The single result column is named RTN_MSG; no row leaves Rows empty, and a null output gives
    // one row holding nullopt.
    if (singleText) {
        result.Columns.push_back("RTN_MSG");
        if (got)
            result.Rows.push_back(
                {singleIndicator == soci::i_null ? std::nullopt : Text(st, 0, single, TextLimits(st, 1))});
        return;
    }
    if (!rows) {
        result.RowsAffected = st.get_affected_rows();
        return;
    }
    for (std::size_t i = 0; i < row.size(); ++i)
        result.Columns.push_back(FromWire(row.get_properties(i).get_name()));
    // Both hooks are asked once per statement after execute; a vector shorter than the row means
    // no special reading for the remaining columns.
    const std::vector<bool> exact = ExactDecimalColumns(st, row);
    const std::vector<std::size_t> limits = TextLimits(st, row.size());
    std::vector<std::optional<std::string>> values;
    while (got) {
        values.clear();
        values.reserve(row.size());
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (row.get_indicator(i) == soci::i_null)
                values.push_back(std::nullopt);
            else if (i < exact.size() && exact[i])
                values.push_back(ExactDecimal(st, i));
            else if (row.get_properties(i).get_data_type() == soci::dt_string)
                values.push_back(Text(st, i, row.get<std::string>(i), limits));
            else
                values.push_back(Cell(row, i));
        }
        if (onRow)
            (*onRow)(result.Columns, values);
        else
            result.Rows.push_back(std::move(values));
        got = st.fetch();
    }
}

std::optional<std::string> TSociBackend::Text(soci::statement& st, std::size_t i, const std::string& fetched,
                                              const std::vector<std::size_t>& limits) {
    // A driver that cuts may stop short of the limit rather than split a character (at most four
    // bytes of UTF-8).
    if (i < limits.size() && limits[i] > 0 && fetched.size() + 4 > limits[i])
        return FromWire(fetched + RestOfText(st, i));
    return FromWire(fetched);
}

std::optional<std::string> TSociBackend::Cell(const soci::row& row, std::size_t i) const {
    if (row.get_indicator(i) == soci::i_null)
        return std::nullopt;
    switch (row.get_properties(i).get_data_type()) {
    case soci::dt_string:
    case soci::dt_xml:
        return FromWire(row.get<std::string>(i));
    case soci::dt_double:
        return FormatDouble(row.get<double>(i));
    case soci::dt_integer:
        return std::to_string(row.get<int>(i));
    case soci::dt_long_long:
        return std::to_string(row.get<long long>(i));
    case soci::dt_unsigned_long_long:
        return std::to_string(row.get<unsigned long long>(i));
    case soci::dt_date:
        return FormatTm(row.get<std::tm>(i));
    case soci::dt_blob:
        // A blob and any type the switch lists nowhere end in the error below.
        break;
    }
    throw EDbError("column " + row.get_properties(i).get_name() + ": binary data cannot be read as text");
}

void TSociBackend::Begin() {
    if (inTransaction_)
        throw EDbError("a transaction is already active");
    try {
        BeforeBegin();
        session_->begin();
    } catch (const std::exception& e) {
        Rethrow(e);
    }
    // The flag is set only after the driver's begin succeeded, so a failed begin leaves no
    // transaction recorded.
    inTransaction_ = true;
}

// A commit that fails leaves the transaction open on the server (and the ODBC session in
// manual-commit mode): it stays ours, so the caller's rollback ends it and turns autocommit back
// on. Otherwise later statements would run inside it and never be committed.
void TSociBackend::Commit() {
    if (!inTransaction_)
        throw EDbError("no transaction is active");
    try {
        session_->commit();
    } catch (const std::exception& e) {
        Rethrow(e);
    }
    inTransaction_ = false;
}

void TSociBackend::Rollback() {
    if (!inTransaction_)
        throw EDbError("no transaction is active");
    // Cleared before the driver call, so even a rollback that throws leaves the record closed and
    // later statements get AfterStatement again.
    inTransaction_ = false;
    try {
        session_->rollback();
    } catch (const std::exception& e) {
        Rethrow(e);
    }
}

} // namespace corvane
