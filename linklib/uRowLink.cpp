/*
 * Moves rows one at a time between two connections. For each source row, RunRowByRow opens a
 * transaction on both sides and, with a retake, holds and re-reads the row on the giving side
 * (TakeAgain, through UpdateRowsByKey). It then runs the work, checks that both transactions are
 * still alive, and commits receiving before giving. A failure rolls back both sides, clears
 * LinkResult and counts the row as failed. ExecChangingRows and UpdateRowByKey turn a statement
 * that changed no row into an error.
 */
#include "uRowLink.h"

#include "WizardVar.h"
#include "uCorvane_Api.h"

namespace corvane {
namespace {

// Rollback errors are only traced, so the row's own error is the one that stays reported; the
// checks skip connections with nothing open.
void RollbackQuietly(TDbConnection& Connection) {
    try {
        if (Connection.Connected() && Connection.InTransaction())
            Connection.Rollback();
    } catch (const std::exception& e) {
        // The row has failed already; a lost connection is rolled back by its server.
        TraceLog(std::string("롤백 실패: ") + e.what());
    }
}

void RequireAlive(TDbConnection& Connection) {
    if (!Connection.TransactionAlive())
        throw ELinkStepError(Connection.Name() + " 트랜잭션이 유실되어 작업을 저장하지 못했습니다.");
}

// Holds the row of source's cursor on the giving side and reads it again into Taken; false when
// it is no longer pending.
bool TakeAgain(const TRowRetake& Retake, const TDbQuery& Source, TDbQuery& Taken) {
    TRowKey key;
    for (const auto& k : Retake.Key)
        key.emplace_back(k.Column, Source.FieldByName(k.Field));
    // Zero rows held means the row no longer meets Condition or is gone since the source read, so
    // it is skipped.
    if (UpdateRowsByKey(Taken, Retake.Table, Retake.Hold, Retake.Condition, key) == 0)
        return false;
    std::string sql = Retake.Sql;
    for (std::size_t i = 0; i < Retake.Key.size(); ++i)
        sql += " AND " + Retake.Key[i].Expression + " = :rk" + std::to_string(i);
    Taken.SetSQL(sql);
    for (const auto& [name, value] : Retake.Params)
        Taken.Param(name, value);
    for (std::size_t i = 0; i < key.size(); ++i)
        Taken.ParamText("rk" + std::to_string(i), key[i].second);
    Taken.Open();
    return !Taken.IsEmpty();
}

std::string KeyText(const TRowRetake& Retake, const TDbQuery& Source) {
    std::string text = Retake.Table;
    for (const auto& k : Retake.Key)
        text += " " + k.Column + "=" + Source.FieldByName(k.Field);
    return text;
}

} // namespace

void TRowOutcome::KeepPending(std::string RunLogLine) {
    kept_ = true;
    lines_.push_back(std::move(RunLogLine));
}

TStepCounts RunRowByRow(TDbQuery& Source, TDbConnection& Receiving, TDbConnection& Giving,
                        const TRowRetake* Retake, const TRowWork& Work,
                        const std::function<void(int RowNo)>& BeforeRow) {
    TStepCounts counts;
    Source.Open();
    // The re-read query runs on Giving, so it sees the row inside the transaction that holds it.
    TDbQuery taken(Giving, Source.Name());
    for (Source.First(); !Source.Eof(); Source.Next()) {
        if (BeforeRow)
            BeforeRow(Source.RecNo());
        TRowOutcome outcome;
        try {
            Giving.StartTransaction();
            Receiving.StartTransaction();
            // A skipped row leaves through continue inside the try, so it touches neither the
            // counts nor LinkResult.
            if (Retake && !TakeAgain(*Retake, Source, taken)) {
                TraceLog(KeyText(*Retake, Source) + " : 이미 처리되어 건너뜀");
                RollbackQuietly(Receiving);
                RollbackQuietly(Giving);
                continue;
            }
            Work(Retake ? taken : Source, outcome);
            // Checked before either commit, so a transaction lost on the server fails the row
            // instead of committing statements that ran outside it.
            RequireAlive(Receiving);
            RequireAlive(Giving);
            // If Giving's commit then fails, the catch rolls back only Giving; the row stays
            // unmarked and the next run repeats it.
            Receiving.Commit();
            Giving.Commit();
        } catch (const std::exception& e) {
            RollbackQuietly(Receiving);
            RollbackQuietly(Giving);
            LinkResult = false;
            ++counts.Fail;
            TraceLog(e.what());
            continue;
        }
        // Run-log lines are written only after both commits; a failed row's lines are dropped with
        // its outcome.
        for (const auto& line : outcome.RunLogLines()) {
            TraceLog(line);
            AddRunLog(line);
        }
        if (outcome.KeptPending()) {
            LinkResult = false;
            ++counts.Fail;
        } else {
            ++counts.Success;
        }
    }
    return counts;
}

TStepCounts RunRowByRow(TDbQuery& Source, TDbConnection& Receiving, TDbConnection& Giving,
                        const std::function<void()>& Row, const std::function<void(int RowNo)>& BeforeRow) {
    // Without a retake and outcome, the work cannot keep a row pending, so a row that does not
    // raise always counts as a success.
    return RunRowByRow(
        Source, Receiving, Giving, nullptr, [&](TDbQuery&, TRowOutcome&) { Row(); }, BeforeRow);
}

long long ExecChangingRows(TDbQuery& Exec, const std::string& What) {
    long long changed = Exec.ExecSQL();
    if (changed == 0)
        throw ELinkStepError(What + " : 대상 자료가 없습니다.");
    return changed;
}

long long UpdateRowsByKey(TDbQuery& Exec, const std::string& Table, const std::string& Set,
                          const std::string& Condition, const TRowKey& Key) {
    // For example, Table "T", Set "A = 1", Condition "S = 'X'" and Key {{"K1","5"}} give "UPDATE T
    // SET A = 1 WHERE S = 'X' AND K1 = :k0" with k0 bound to "5".
    std::string sql = "UPDATE " + Table + " SET " + Set + " WHERE " + Condition;
    for (std::size_t i = 0; i < Key.size(); ++i)
        sql += " AND " + Key[i].first + " = :k" + std::to_string(i);
    Exec.SetSQL(sql);
    for (std::size_t i = 0; i < Key.size(); ++i)
        Exec.ParamText("k" + std::to_string(i), Key[i].second);
    return Exec.ExecSQL();
}

void UpdateRowByKey(TDbQuery& Exec, const std::string& Table, const std::string& Set,
                    const std::string& Condition, const TRowKey& Key) {
    if (UpdateRowsByKey(Exec, Table, Set, Condition, Key) == 0)
        throw ELinkStepError(Table + " : 대상 자료가 없습니다.");
}

} // namespace corvane
