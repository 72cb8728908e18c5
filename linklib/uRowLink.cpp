#include "uRowLink.h"

#include "WizardVar.h"
#include "uCorvane_Api.h"

namespace corvane {
namespace {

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

} // namespace

TStepCounts RunRowByRow(TDbQuery& Source, TDbConnection& Receiving, TDbConnection& Giving,
                        const std::function<void()>& Row) {
    TStepCounts counts;
    Source.Open();
    for (Source.First(); !Source.Eof(); Source.Next()) {
        try {
            Giving.StartTransaction();
            Receiving.StartTransaction();
            Row();
            RequireAlive(Receiving);
            RequireAlive(Giving);
            Receiving.Commit();
            Giving.Commit();
            ++counts.Success;
        } catch (const std::exception& e) {
            RollbackQuietly(Receiving);
            RollbackQuietly(Giving);
            LinkResult = false;
            ++counts.Fail;
            TraceLog(e.what());
        }
    }
    return counts;
}

long long ExecChangingRows(TDbQuery& Exec, const std::string& What) {
    long long changed = Exec.ExecSQL();
    if (changed == 0)
        throw ELinkStepError(What + " : 대상 자료가 없습니다.");
    return changed;
}

void UpdateRowByKey(TDbQuery& Exec, const std::string& Table, const std::string& Set,
                    const std::string& Condition, const TRowKey& Key) {
    std::string sql = "UPDATE " + Table + " SET " + Set + " WHERE " + Condition;
    for (std::size_t i = 0; i < Key.size(); ++i)
        sql += " AND " + Key[i].first + " = :k" + std::to_string(i);
    Exec.SetSQL(sql);
    for (std::size_t i = 0; i < Key.size(); ++i)
        Exec.ParamText("k" + std::to_string(i), Key[i].second);
    ExecChangingRows(Exec, Table);
}

} // namespace corvane
