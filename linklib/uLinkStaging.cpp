#include "uLinkStaging.h"

#include "WizardVar.h"
#include "uCodePage.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <stdexcept>
#include <type_traits>

namespace corvane {

namespace {

// The member as the service sent it (a number stays a number), "" when missing.
TJson MemberOrEmpty(const TJson& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() || it->is_null() ? TJson("") : *it;
}

std::string ProcGbOf(const TDbQuery& q, TProcGbRule rule) {
    const bool deleted = q.FieldByName("DEL_YN") == "Y";
    if (rule == TProcGbRule::DeletedOrUnused && (deleted || q.FieldByName("USE_YN") == "N"))
        return "D";
    return deleted ? "D" : "C";
}

} // namespace

TJson BuildRecordArray(TDbQuery& q, TProcGbRule procGb, const std::vector<TRecordField>& fields) {
    TJson records = TJson::array();
    for (q.First(); !q.Eof(); q.Next()) {
        TJson rec = TJson::object();
        if (procGb != TProcGbRule::None)
            rec["PROC_GB"] = ProcGbOf(q, procGb);
        for (const auto& f : fields) {
            if (f.Column.empty())
                rec[f.Key] = f.Constant;
            else if (f.MaxChars > 0)
                rec[f.Key] = Utf8FirstChars(q.FieldByName(f.Column), f.MaxChars);
            else
                rec[f.Key] = q.FieldByName(f.Column);
        }
        records.push_back(std::move(rec));
    }
    return records;
}

void UpdateByKeys(TDbQuery& exec, const TKeyedUpdate& update,
                  const std::vector<std::vector<std::string>>& keyRows, std::size_t batch) {
    const auto& columns = update.KeyColumns;
    const bool single = columns.size() == 1;
    const bool bracket = !single && (!update.Before.empty() || !update.After.empty());
    for (std::size_t start = 0; start < keyRows.size(); start += batch) {
        const std::size_t end = std::min(keyRows.size(), start + batch);
        TraceLog(update.TraceText + " 시작");
        try {
            auto param = [&](std::size_t column, std::size_t row) {
                return columns[column].Stem + std::to_string(row - start);
            };
            std::string keys;
            for (std::size_t i = start; i < end; ++i) {
                if (single) {
                    keys += (i == start ? "" : ", ") + (":" + param(0, i));
                    continue;
                }
                keys += i == start ? "(" : " OR (";
                for (std::size_t c = 0; c < columns.size(); ++c)
                    keys += (c ? " AND " : "") + columns[c].Column + " = :" + param(c, i);
                keys += ")";
            }
            std::string sql = "UPDATE " + update.Table + " SET " + update.Set + " WHERE ";
            if (!update.Before.empty())
                sql += update.Before + " AND ";
            sql += single ? columns[0].Column + " IN (" + keys + ")" : bracket ? "(" + keys + ")" : keys;
            if (!update.After.empty())
                sql += " AND " + update.After;
            exec.Close();
            exec.SetSQL(sql);
            for (std::size_t i = start; i < end; ++i)
                for (std::size_t c = 0; c < columns.size(); ++c)
                    exec.ParamText(param(c, i), keyRows[i].at(c));
            for (const auto& [name, value] : update.Params)
                exec.Param(name, value);
            exec.ExecSQL();
        } catch (const std::exception& e) {
            TraceLog(update.FailureTrace + ": " + e.what());
            throw ELinkStepError(update.TraceText + " 실패");
        }
        TraceLog(update.TraceText + "  종료"); // two blanks before 종료, as these lines have always had
    }
}

namespace {

char Upper(char c) {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Upper(x) == Upper(y); });
}

std::string TrimBlanks(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return std::string(s);
}

bool IsWordChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
}

// The keyword at i, as a whole word.
bool KeywordAt(std::string_view s, std::size_t i, std::string_view word) {
    if (i + word.size() > s.size() || !SameName(s.substr(i, word.size()), word))
        return false;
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

void AppendSize(std::string& out, std::size_t n) {
    for (int b = 0; b < 4; ++b)
        out += static_cast<char>((n >> (8 * b)) & 0xFF);
}

std::size_t ReadSize(const std::string& in, std::size_t at) {
    std::size_t n = 0;
    for (int b = 0; b < 4; ++b)
        n |= static_cast<std::size_t>(static_cast<unsigned char>(in[at + b])) << (8 * b);
    return n;
}

std::size_t IndexOf(const std::vector<std::string>& columns, const std::string& name) {
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (SameName(columns[i], name))
            return i;
    throw EDbError("Field '" + name + "' not found");
}

// One plain column name ("DEPT_CD", "T.DEPT_CD"): compared with a bound text, every engine converts
// the text to the column's type. An expression has no type of its own in the embedded engine, so
// it is also compared as text.
bool IsPlainColumn(const std::string& expression) {
    return !expression.empty() && std::all_of(expression.begin(), expression.end(),
                                              [](char c) { return IsWordChar(c) || c == '.'; });
}

// Rows per statement of the row by row compare.
constexpr std::size_t kCompareBatchRows = 250;
// Bound values per marking statement: below SQL Server's limit of 2 100 parameters per request.
constexpr std::size_t kMarkValueBudget = 2000;
// SQL text per marking statement: well inside Firebird's limit on a statement's text.
constexpr std::size_t kMarkTextBudget = 30000;

// The envelope of a push message as CompactJson writes it, cut before and after its record array
// (the last member of REQ_DATA[0]).
std::pair<std::string, std::string> EnvelopeAround(const TLinkCredentials& cred, const TPushStep& step) {
    TJson request = NewCorvaneRequest(cred.CertKey, step.ApiKey, cred.SiteKey);
    request["REQ_DATA"][0][step.RecordKey] = TJson::array();
    std::string json = CompactJson(request);
    const std::string tail = "[]}]}";
    if (json.size() < tail.size() || json.compare(json.size() - tail.size(), tail.size(), tail) != 0)
        throw std::logic_error("unexpected request envelope: " + json);
    json.resize(json.size() - tail.size());
    return {json + "[", "]}]}"};
}

// A value the message could not carry as it is.
struct TAlteredValue {
    std::string Key;
    std::string Column;
};

} // namespace

std::vector<TSelectItem> SelectListOf(const std::string& sql) {
    std::string_view s(sql);
    std::size_t begin = 0;
    while (begin < s.size() && std::isspace(static_cast<unsigned char>(s[begin])))
        ++begin;
    if (!KeywordAt(s, begin, "SELECT"))
        throw std::invalid_argument("not a SELECT: " + sql);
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
    commas.push_back(from);
    std::vector<TSelectItem> items;
    std::size_t start = begin;
    for (std::size_t end : commas) {
        const std::string item = TrimBlanks(s.substr(start, end - start));
        start = end + 1;
        std::size_t as = std::string::npos;
        ForEachTopLevel(item, [&](std::size_t i) {
            if (KeywordAt(item, i, "AS"))
                as = i;
            return true;
        });
        if (as != std::string::npos) {
            items.push_back(
                {TrimBlanks(std::string_view(item).substr(0, as)), TrimBlanks(item.substr(as + 2))});
        } else {
            auto dot = item.rfind('.');
            items.push_back({item, dot == std::string::npos ? item : item.substr(dot + 1)});
        }
        if (items.back().Expression.empty())
            throw std::invalid_argument("empty SELECT item: " + sql);
    }
    return items;
}

void TSentRows::Add(const std::vector<std::optional<std::string>>& row) {
    if (starts_.empty())
        columns_ = row.size();
    else if (row.size() != columns_)
        throw std::logic_error("rows of one push differ in their columns");
    starts_.push_back(packed_.size());
    for (const auto& v : row) {
        packed_ += v ? '\1' : '\0';
        if (v) {
            AppendSize(packed_, v->size());
            packed_ += *v;
        }
    }
}

void TSentRows::Get(std::size_t i, std::vector<std::optional<std::string_view>>& values) const {
    values.resize(columns_);
    std::size_t at = starts_.at(i);
    for (auto& v : values) {
        if (packed_[at++] == '\0') {
            v.reset();
            continue;
        }
        const std::size_t n = ReadSize(packed_, at);
        at += 4;
        v.emplace(packed_.data() + at, n);
        at += n;
    }
}

void TSentRows::ForEach(const std::function<void(const std::vector<std::optional<std::string>>&)>& f) const {
    std::vector<std::optional<std::string_view>> views;
    std::vector<std::optional<std::string>> row(columns_);
    for (std::size_t r = 0; r < Count(); ++r) {
        Get(r, views);
        for (std::size_t c = 0; c < columns_; ++c)
            row[c] = views[c] ? std::optional<std::string>(*views[c]) : std::nullopt;
        f(row);
    }
}

namespace {

const char* const kPendingCondition = "LINK_CD = '6000' AND TRMS_STS IN ('ES', 'EG')";
const char* const kMarkSavepoint = "CORVANE_MARK";

// What one marking works on: the table, the items the pending query read and the sent rows.
struct TMarking {
    TDbQuery& Exec;
    const std::string& TracePrefix;
    const TMarkTarget& Target;
    const std::vector<TSelectItem>& Select;
    const TSentRows& Rows;
    std::size_t KeyItem;

    // Runs one batch between the trace lines "... 시작" and "...  종료"; a failure is traced and
    // raised as the step's marking failure.
    template <class F> auto Batch(F&& work) const {
        const std::string traceText = TracePrefix + " Corvane 연동상태 업데이트";
        TraceLog(traceText + " 시작");
        try {
            Exec.Close();
            if constexpr (std::is_void_v<decltype(work())>) {
                work();
                TraceLog(traceText + "  종료"); // two blanks before 종료, as these lines have always had
            } else {
                auto result = work();
                TraceLog(traceText + "  종료");
                return result;
            }
        } catch (const std::exception& e) {
            // The failure trace says "연동여부 설정", the raised text "연동상태 업데이트".
            TraceLog(TracePrefix + " Corvane 연동여부 설정 실패: " + e.what());
            throw ELinkStepError(traceText + " 실패");
        }
    }
};

// Marks the sent rows `which` one by one, each compared in the statement: per row its key and
// every other item bound, a null as IS NULL. Exact whatever other sessions do, but it binds every
// value, so a statement takes only a few hundred rows.
void MarkRowsComparing(const TMarking& m, const std::vector<std::size_t>& which) {
    const auto& target = m.Target;
    const auto& select = m.Select;
    const std::string head = "UPDATE " + target.Table + " SET TRMS_STS = 'EE' WHERE " + kPendingCondition +
                             " AND " + target.KeyColumn + " IN (";
    std::string keys, branches;
    TDbParams params;
    std::size_t batchRows = 0, values = 0;
    auto flush = [&] {
        if (batchRows == 0)
            return;
        m.Batch([&] { m.Exec.Connection().Execute(head + keys + ") AND (" + branches + ")", params); });
        keys.clear();
        branches.clear();
        params.clear();
        batchRows = 0;
        values = 0;
    };
    std::string branch;
    std::size_t rowValues = 0;
    TDbParams rowParams;
    std::vector<std::optional<std::string_view>> row;
    // The row's condition; its parameter names carry its place n in the batch.
    auto build = [&](const std::string& n) {
        branch = "(" + target.KeyColumn + " = :k" + n;
        rowValues = 2;
        rowParams.clear();
        rowParams.emplace_back("k" + n, TDbValue(std::string(row[m.KeyItem].value_or(""))));
        for (std::size_t i = 0; i < select.size(); ++i) {
            if (i == m.KeyItem)
                continue;
            const std::string& e = select[i].Expression;
            if (!row[i]) {
                branch += " AND " + e + " IS NULL";
                continue;
            }
            const std::string p = "v" + n + "_" + std::to_string(i);
            if (IsPlainColumn(e)) {
                branch += " AND " + e + " = :" + p;
                rowValues += 1;
            } else {
                branch += " AND (" + e + " = :" + p + " OR CAST(" + e + " AS VARCHAR(4000)) = :" + p + ")";
                rowValues += 2;
            }
            rowParams.emplace_back(p, TDbValue(std::string(*row[i])));
        }
        branch += ")";
    };
    for (std::size_t r : which) {
        m.Rows.Get(r, row);
        std::string n = std::to_string(batchRows);
        build(n);
        if (batchRows > 0 &&
            (batchRows == kCompareBatchRows || values + rowValues > kMarkValueBudget ||
             head.size() + keys.size() + branches.size() + branch.size() > kMarkTextBudget)) {
            flush();
            n = "0";
            build(n);
        }
        keys += (batchRows ? ", :k" : ":k") + n;
        branches += (batchRows ? " OR " : "") + branch;
        for (auto& p : rowParams)
            params.push_back(std::move(p));
        values += rowValues;
        ++batchRows;
    }
    flush();
}

bool SameRow(const std::vector<std::optional<std::string>>& read,
             const std::vector<std::optional<std::string_view>>& sent) {
    if (read.size() != sent.size())
        return false;
    for (std::size_t i = 0; i < read.size(); ++i)
        if (read[i].has_value() != sent[i].has_value() || (read[i] && *read[i] != *sent[i]))
            return false;
    return true;
}

// One key of a batch: its sent rows, and the pending rows read back under it.
struct TKeyGroup {
    std::string_view Key;
    std::size_t First = 0, Last = 0; // its rows: order[First, Last)
    std::size_t Read = 0, Unchanged = 0;
};

// Marks by keys (see MarkRowsUnchanged). Returns false, with every mark withdrawn, when rows
// appeared under the keys between its statements; the caller then marks row by row.
bool MarkRowsByKeys(const TMarking& m, const std::function<void()>& beforeMarking) {
    const auto& target = m.Target;
    // The sent rows that have a key, in the order of their keys. A row without a key is never
    // marked: no statement can name it.
    std::vector<std::pair<std::string_view, std::size_t>> order;
    order.reserve(m.Rows.Count());
    std::vector<std::optional<std::string_view>> row;
    for (std::size_t r = 0; r < m.Rows.Count(); ++r) {
        m.Rows.Get(r, row);
        if (row[m.KeyItem])
            order.emplace_back(*row[m.KeyItem], r);
    }
    std::sort(order.begin(), order.end());

    std::string items;
    for (const auto& item : m.Select)
        items += (items.empty() ? "" : ", ") + item.Expression;
    const std::string where =
        " WHERE " + std::string(kPendingCondition) + " AND " + target.KeyColumn + " IN (";
    const std::string holdSql = "UPDATE " + target.Table + " SET TRMS_STS = TRMS_STS" + where;
    const std::string readSql = "SELECT " + items + " FROM " + target.Table + where;
    const std::string markSql = "UPDATE " + target.Table + " SET TRMS_STS = 'EE'" + where;

    TDbConnection& db = m.Exec.Connection();
    db.Savepoint(kMarkSavepoint);
    std::vector<std::size_t> partlySent; // rows of keys whose pending rows were partly sent
    std::vector<TKeyGroup> groups;
    std::size_t at = 0;
    while (at < order.size()) {
        groups.clear();
        while (at < order.size() && groups.size() < kMarkBatchSize) {
            TKeyGroup g{order[at].first, at, at};
            while (at < order.size() && order[at].first == g.Key)
                ++at;
            g.Last = at;
            groups.push_back(g);
        }
        const bool consistent = m.Batch([&] {
            auto keyList = [&](const std::vector<const TKeyGroup*>& of, TDbParams& params) {
                std::string list;
                for (std::size_t i = 0; i < of.size(); ++i) {
                    list += (i ? ", :k" : ":k") + std::to_string(i);
                    params.emplace_back("k" + std::to_string(i), TDbValue(std::string(of[i]->Key)));
                }
                return list + ")";
            };
            std::vector<const TKeyGroup*> all;
            for (const auto& g : groups)
                all.push_back(&g);
            TDbParams params;
            const std::string list = keyList(all, params);
            // Hold the pending rows of the keys: from here on no other session changes them.
            const long long held = db.Execute(holdSql + list, params).RowsAffected;
            long long read = 0;
            bool known = true;
            std::vector<std::optional<std::string_view>> sent;
            db.ExecuteEach(
                readSql + list, params,
                [&](const std::vector<std::string>&, const std::vector<std::optional<std::string>>& r) {
                    ++read;
                    const auto& key = r.at(m.KeyItem);
                    auto g = key ? std::lower_bound(
                                       groups.begin(), groups.end(), *key,
                                       [](const TKeyGroup& x, const std::string& k) { return x.Key < k; })
                                 : groups.end();
                    // A key the engine finds equal that is not the same text (case,
                    // trailing blanks): only the row by row compare can tell.
                    if (g == groups.end() || g->Key != *key) {
                        known = false;
                        return;
                    }
                    ++g->Read;
                    for (std::size_t i = g->First; i < g->Last; ++i) {
                        m.Rows.Get(order[i].second, sent);
                        if (SameRow(r, sent)) {
                            ++g->Unchanged;
                            break;
                        }
                    }
                });
            if (!known || held != read)
                return false;
            if (beforeMarking)
                beforeMarking();
            std::vector<const TKeyGroup*> whole;
            long long expected = 0;
            for (const auto& g : groups) {
                if (g.Read > 0 && g.Unchanged == g.Read) {
                    whole.push_back(&g);
                    expected += static_cast<long long>(g.Read);
                } else if (g.Unchanged > 0) {
                    for (std::size_t i = g.First; i < g.Last; ++i)
                        partlySent.push_back(order[i].second);
                }
            }
            if (whole.empty())
                return true;
            TDbParams markParams;
            const std::string markList = keyList(whole, markParams);
            return db.Execute(markSql + markList, markParams).RowsAffected == expected;
        });
        if (!consistent) {
            db.RollbackToSavepoint(kMarkSavepoint);
            TraceLog(m.TracePrefix + " Corvane 연동상태: 키로 표시할 수 없어(그 사이 키 아래 올라온 행, "
                                     "글자가 다른 같은 키) 행마다 비교하여 표시합니다");
            return false;
        }
    }
    if (!partlySent.empty())
        MarkRowsComparing(m, partlySent);
    // The savepoint is left to the step's commit or roll-back, which ends it on every engine: a
    // release would be one more round trip per push.
    return true;
}

} // namespace

void MarkRowsUnchanged(TDbQuery& exec, const std::string& tracePrefix, const TMarkTarget& target,
                       const std::vector<TSelectItem>& select, const TSentRows& rows,
                       const std::function<void()>& beforeMarking) {
    std::size_t keyItem = select.size();
    for (std::size_t i = 0; i < select.size(); ++i)
        if (SameName(select[i].Name, target.ValueField))
            keyItem = i;
    if (keyItem == select.size())
        throw EDbError("Field '" + target.ValueField + "' not found");
    const TMarking m{exec, tracePrefix, target, select, rows, keyItem};
    // The three statements by keys are only sound while the rows they hold stay held, that is,
    // inside a transaction.
    if (exec.Connection().InTransaction() && MarkRowsByKeys(m, beforeMarking))
        return;
    std::vector<std::size_t> all(rows.Count());
    for (std::size_t r = 0; r < all.size(); ++r)
        all[r] = r;
    MarkRowsComparing(m, all);
}

std::size_t RunPushStep(const TPushStep& step, TDbQuery& reader, TDbQuery& writer,
                        const TLinkCredentials& cred, const std::string& markTracePrefix) {
    TraceLog(step.TraceName + " 시작");
    reader.Close();
    const std::size_t sent = TraceAndRethrow([&]() -> std::size_t {
        const std::vector<TSelectItem> select = SelectListOf(step.PendingSql);
        const auto [envelopeHead, envelopeTail] = EnvelopeAround(cred, step);
        TCorvaneFormWriter message;
        message.Json(envelopeHead);
        TSentRows rows;
        std::vector<TAlteredValue> altered;
        // Per field: the column it is read from (npos: a constant); then PROC_GB's columns and the key.
        std::vector<std::size_t> fieldColumn;
        std::size_t delYn = 0, useYn = std::string::npos, key = 0;
        std::vector<std::string> memberNames;
        for (const auto& f : step.Fields)
            memberNames.push_back(CompactJson(TJson(f.Key)) + ":");

        reader.Connection().ExecuteEach(
            step.PendingSql, step.PendingParams,
            [&](const std::vector<std::string>& columns, const std::vector<std::optional<std::string>>& row) {
                if (rows.Count() == 0) {
                    if (columns.size() != select.size())
                        throw std::logic_error(step.TraceName +
                                               ": the pending query's columns differ from its "
                                               "SELECT list");
                    for (const auto& f : step.Fields)
                        fieldColumn.push_back(f.Column.empty() ? std::string::npos
                                                               : IndexOf(columns, f.Column));
                    if (step.ProcGb != TProcGbRule::None)
                        delYn = IndexOf(columns, "DEL_YN");
                    if (step.ProcGb == TProcGbRule::DeletedOrUnused)
                        useYn = IndexOf(columns, "USE_YN");
                    key = IndexOf(columns, step.Mark.ValueField);
                }
                message.Json(rows.Count() == 0 ? "{" : ",{");
                bool first = true;
                if (step.ProcGb != TProcGbRule::None) {
                    const bool deleted = row[delYn].value_or("") == "Y";
                    const bool unused = useYn != std::string::npos && row[useYn].value_or("") == "N";
                    message.Json("\"PROC_GB\":");
                    message.String(deleted || unused ? "D" : "C");
                    first = false;
                }
                for (std::size_t i = 0; i < step.Fields.size(); ++i) {
                    const auto& f = step.Fields[i];
                    message.Json(first ? memberNames[i] : "," + memberNames[i]);
                    first = false;
                    if (fieldColumn[i] == std::string::npos) {
                        message.String(f.Constant);
                        continue;
                    }
                    const std::string& value = row[fieldColumn[i]] ? *row[fieldColumn[i]] : std::string();
                    const bool whole = f.MaxChars > 0 ? message.String(Utf8FirstChars(value, f.MaxChars))
                                                      : message.String(value);
                    if (!whole)
                        altered.push_back({row[key].value_or(""), f.Column});
                }
                message.Json("}");
                rows.Add(row);
            });
        if (rows.Count() == 0)
            return 0;
        message.Json(envelopeTail);
        PostCorvaneFormChecked(cred.Service, message.TakeParts(), message.TraceJson(), step.ErrorPrefix);
        for (const auto& a : altered)
            AddRunLog(AlteredValueLine(step.Mark.Table, {{step.Mark.KeyColumn, a.Key}}, a.Column));
        MarkRowsUnchanged(writer, markTracePrefix, step.Mark, select, rows);
        return rows.Count();
    });
    if (sent != 0)
        TraceLog(step.TraceName + " 종료");
    return sent;
}

TJson FetchResolutionList(const TLinkCredentials& cred, const std::string& apiKey, const std::string& bizNo,
                          const std::string& errorPrefix) {
    TJson request = NewCorvaneRequest(cred.CertKey, apiKey, cred.SiteKey);
    request["REQ_DATA"][0]["BIZ_NO"] = bizNo;
    TJson answer = PostCorvaneChecked(cred.Service, request, errorPrefix);

    TJson list = TJson::object();
    list["RESOL_REC"] = TJson::array();
    auto data = answer.find("RESP_DATA");
    if (data == answer.end() || !data->is_array() || data->empty() || !(*data)[0].is_object())
        return list;
    auto rec = (*data)[0].find("RESOL_REC");
    if (rec == (*data)[0].end() || rec->is_null())
        return list;
    if (!rec->is_array())
        throw ECorvaneApiError("RESOL_REC is not an array: " + rec->dump());
    // Moved, not copied: a large answer is held once.
    list["RESOL_REC"] = std::move(*rec);
    return list;
}

void RequireStepTransaction(TDbConnection& connection) {
    if (!connection.TransactionAlive())
        throw ELinkStepError(connection.Name() + " 트랜잭션이 유실되어 작업을 저장하지 못했습니다.");
}

void SendResolutionReceipt(const TLinkCredentials& cred, const TJson& list, const std::string& traceName,
                           const std::string& errorPrefix) {
    TraceLog(traceName + " 시작");
    TraceAndRethrow([&] {
        TJson received = TJson::array();
        for (const auto& r : list.at("RESOL_REC"))
            if (JsonText(r, "SUCCESS") == kResolutionSuccess)
                received.push_back({{"APPR_SEQ_NO", MemberOrEmpty(r, "APPR_SEQ_NO")},
                                    {"RESOLLIST_SEQ_NO", MemberOrEmpty(r, "RESOLLIST_SEQ_NO")}});
        TJson request = NewCorvaneRequest(cred.CertKey, "resollist_rcv_c001", cred.SiteKey);
        request["REQ_DATA"][0]["RCV_REC"] = std::move(received);
        PostCorvaneChecked(cred.Service, request, errorPrefix);
    });
    TraceLog(traceName + " 종료");
}

void BookResolutionsOnce(TDbQuery& reader, TJson& list, const std::function<void(TJson&)>& book) {
    TJson& lines = list["RESOL_REC"];
    // The booked line numbers of every resolution number in the list, one look-up per number.
    std::map<std::string, std::set<std::string>> booked;
    for (const auto& line : lines) {
        const std::string appr = line.is_object() ? JsonText(line, "APPR_SEQ_NO") : std::string();
        if (appr.empty() || booked.count(appr))
            continue;
        auto& numbers = booked[appr];
        reader.Close();
        reader.SetSQL("SELECT RESOLLIST_SEQ_NO FROM LK_FC_COA_KGAAP WHERE APPR_SEQ_NO = :appr_seq_no");
        reader.ParamText("appr_seq_no", appr);
        reader.Open();
        for (reader.First(); !reader.Eof(); reader.Next())
            numbers.insert(reader.FieldByName("RESOLLIST_SEQ_NO"));
    }
    auto isBooked = [&](const TJson& line) {
        if (!line.is_object())
            return false;
        const std::string appr = JsonText(line, "APPR_SEQ_NO");
        const std::string seq = JsonText(line, "RESOLLIST_SEQ_NO");
        return !appr.empty() && !seq.empty() && booked[appr].count(seq) > 0;
    };

    TJson pending = TJson::object();
    pending["RESOL_REC"] = TJson::array();
    std::vector<bool> already(lines.size(), false);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        already[i] = isBooked(lines[i]);
        if (already[i])
            TraceLog("이미 반영된 결의내역 재확인: APPR_SEQ_NO " + JsonText(lines[i], "APPR_SEQ_NO") +
                     ", RESOLLIST_SEQ_NO " + JsonText(lines[i], "RESOLLIST_SEQ_NO"));
        pending["RESOL_REC"].push_back(already[i] ? TJson() : lines[i]);
    }
    book(pending);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (already[i])
            lines[i]["SUCCESS"] = kResolutionSuccess;
        else
            lines[i] = pending["RESOL_REC"][i];
    }
}

TResolutionCounts CountResolutions(const TJson& list) {
    TResolutionCounts counts;
    for (const auto& r : list.at("RESOL_REC")) {
        if (JsonText(r, "SUCCESS") == kResolutionSuccess)
            ++counts.Success;
        else
            ++counts.Failure;
    }
    return counts;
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

bool RunResolutionPull(const std::string& traceName, TStepCounts& counts, const std::function<TJson()>& fetch,
                       const std::function<void(TJson&)>& apply, const std::function<void()>& commit,
                       const std::function<void(const TJson&)>& confirm) {
    TraceLog(traceName + " 시작");
    return TraceAndRethrow([&] {
        TJson list = fetch();
        if (list["RESOL_REC"].empty())
            return true;
        apply(list);
        const auto taken = CountResolutions(list);
        counts = {taken.Success, taken.Failure};
        commit();
        confirm(list);
        if (counts.Fail != 0)
            return false;
        TraceLog(traceName + " 종료");
        return true;
    });
}

void RunPaymentReport(const TPaymentReport& report, TDbQuery& reader, TDbQuery& writer,
                      const TLinkCredentials& cred) {
    TraceLog(report.TraceName + " 시작");
    reader.Close();
    reader.SetSQL(report.PaidLinesSql);
    reader.Open();
    if (reader.IsEmpty())
        return;
    TraceAndRethrow([&] {
        TJson payments = TJson::array();
        std::vector<std::vector<std::string>> lines;
        lines.reserve(reader.RecordCount());
        for (reader.First(); !reader.Eof(); reader.Next()) {
            const std::string appr = reader.FieldByName("APPR_SEQ_NO");
            const std::string line = reader.FieldByName("RESOLLIST_SEQ_NO");
            // PLAN_DATE is ASCII (a date text), so its first 8 characters are its first 8 bytes.
            payments.push_back({{"APPR_SEQ_NO", appr},
                                {"RESOLLIST_SEQ_NO", line},
                                {"EMP_NO", reader.FieldByName("EMP_NO")},
                                {"PAY_DATE", reader.FieldByName("PLAN_DATE").substr(0, 8)}});
            lines.push_back({appr, line});
        }
        TJson request = NewCorvaneRequest(cred.CertKey, "resollist_cash_pay_c001", cred.SiteKey);
        request["REQ_DATA"][0]["PAY_REC"] = std::move(payments);
        PostCorvaneChecked(cred.Service, request, report.ErrorPrefix);
        UpdateByKeys(writer, report.Flag, lines, report.FlagBatch);
    });
    TraceLog(report.TraceName + " 종료");
}

} // namespace corvane
