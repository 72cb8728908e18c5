#include "uRowMarking.h"

#include "WizardVar.h"
#include "uLink_Module.h"

#include <algorithm>
#include <stdexcept>
#include <type_traits>

namespace corvane {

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

// Rows per statement of the row by row compare.
constexpr std::size_t kCompareBatchRows = 250;
// Bound values per marking statement: below SQL Server's limit of 2 100 parameters per request.
constexpr std::size_t kMarkValueBudget = 2000;
// SQL text per marking statement: well inside Firebird's limit on a statement's text.
constexpr std::size_t kMarkTextBudget = 30000;

} // namespace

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
        if (SameSqlName(select[i].Name, target.ValueField))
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

} // namespace corvane
