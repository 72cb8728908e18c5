#include "uQuery.h"

#include "uDbBackend.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace corvane {
namespace {

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

TDbQuery::TDbQuery(TDbConnection& connection, std::string name)
    : connection_(connection), name_(std::move(name)) {}

void TDbQuery::SetSQL(const std::string& sql) {
    Close();
    sql_ = sql;
    params_.clear();
}

TDbQuery& TDbQuery::Param(const std::string& name, TDbValue value) {
    std::string bare = !name.empty() && name.front() == ':' ? name.substr(1) : name;
    for (auto& p : params_) {
        if (EqualsNoCase(p.first, bare)) {
            p.second = std::move(value);
            return *this;
        }
    }
    params_.emplace_back(bare, std::move(value));
    return *this;
}

std::string TDbQuery::TraceText() const {
    return SqlWithValues(sql_, params_);
}

void TDbQuery::Open() {
    Close();
    rows_ = connection_.Execute(sql_, params_);
    pos_ = 0;
    active_ = true;
}

long long TDbQuery::ExecSQL() {
    Close();
    rows_ = connection_.Execute(sql_, params_);
    pos_ = 0;
    return rows_.RowsAffected < 0 ? 0 : rows_.RowsAffected;
}

long long TDbQuery::InsertReturningIdentity() {
    Close();
    return connection_.InsertReturningIdentity(sql_, params_);
}

void TDbQuery::Close() {
    rows_ = TDbRows{};
    pos_ = 0;
    active_ = false;
}

std::size_t TDbQuery::ColumnIndex(const std::string& name) const {
    for (std::size_t i = 0; i < rows_.Columns.size(); ++i)
        if (EqualsNoCase(rows_.Columns[i], name))
            return i;
    throw EDbError(name_ + ": Field '" + name + "' not found");
}

const std::optional<std::string>& TDbQuery::Cell(const std::string& name) const {
    std::size_t i = ColumnIndex(name);
    if (Eof())
        throw EDbError(name_ + ": no current record");
    return rows_.Rows[pos_][i];
}

bool TDbQuery::HasField(const std::string& name) const {
    return std::any_of(rows_.Columns.begin(), rows_.Columns.end(),
                       [&](const auto& c) { return EqualsNoCase(c, name); });
}

std::string TDbQuery::FieldByName(const std::string& name) const {
    return Cell(name).value_or(std::string());
}

std::string TDbQuery::FieldByName(const std::string& name, const std::string& nullText) const {
    return Cell(name).value_or(nullText);
}

std::optional<std::string> TDbQuery::FieldValue(const std::string& name) const {
    return Cell(name);
}

bool TDbQuery::IsNull(const std::string& name) const {
    return !Cell(name).has_value();
}

TAmount TDbQuery::AmountByName(const std::string& name) const {
    const auto& v = Cell(name);
    if (!v || v->empty())
        return TAmount();
    auto a = TAmount::TryParse(*v);
    if (!a)
        throw EDbError(name_ + ": field " + name + " is not an amount ('" + *v + "')");
    return *a;
}

long long TDbQuery::IntegerByName(const std::string& name) const {
    const auto& v = Cell(name);
    if (!v || v->empty())
        return 0;
    long long whole = 0;
    auto r = std::from_chars(v->data(), v->data() + v->size(), whole);
    if (r.ec == std::errc() && r.ptr == v->data() + v->size())
        return whole;
    auto a = TAmount::TryParse(*v);
    if (!a || a->Scaled() % TAmount::kScale != 0)
        throw EDbError(name_ + ": field " + name + " is not a whole number ('" + *v + "')");
    return a->Scaled() / TAmount::kScale;
}

namespace {

TDbQuery& OpenWith(TDbQuery& q, const std::string& sql, const TDbParams& params) {
    q.Close();
    q.SetSQL(sql);
    for (const auto& [name, value] : params)
        q.Param(name, value);
    q.Open();
    return q;
}

} // namespace

std::string FirstValue(TDbQuery& q, const std::string& sql, const TDbParams& params,
                       const std::string& column) {
    return OpenWith(q, sql, params).IsEmpty() ? std::string() : q.FieldByName(column);
}

std::string OnlyValue(TDbQuery& q, const std::string& sql, const TDbParams& params,
                      const std::string& column) {
    return OpenWith(q, sql, params).RecordCount() == 1 ? q.FieldByName(column) : std::string();
}

} // namespace corvane
