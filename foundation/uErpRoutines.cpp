#include "uErpRoutines.h"

#include "uCH_DataUtils.h"
#include "uDbBackend.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace corvane {
namespace {

// "dbo.proc_X" and "PROC_X" name the same routine.
std::string RoutineKey(std::string name) {
    // Lowercasing comes before the prefix test so "DBO.Proc_X" is also stripped: "dbo.PROC_X"
    // becomes "dbo.proc_x" and then "proc_x".
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (name.rfind("dbo.", 0) == 0)
        name.erase(0, 4);
    return name;
}

// A forced outcome: the message is either returned as the routine's output or thrown, depending on
// asError.
struct Failure {
    std::string message;
    bool asError;
};

struct Registry {
    std::map<std::string, TErpRoutine> routines;
    std::map<std::string, Failure> failures;
    // Set by RegisterErpRoutineStandIns so that repeated database opens do not re-register.
    bool standInsRegistered = false;
};

// The registry is a replaceable hook of the embedded engine, used from the main thread only.
Registry& TheRegistry() {
    static Registry r;
    return r;
}

std::string NextSeq(TDbConnection& erp, const TErpRoutineArgs& in) {
    if (in.size() < 2)
        throw EDbError("proc_Get_NextSeq: table and column expected");
    const std::string table = in[0].AsText(), column = in[1].AsText();
    // Both names are spliced into the SQL text, so only plain identifiers get through.
    if (!IsPlainIdentifier(table) || !IsPlainIdentifier(column))
        throw EDbError("proc_Get_NextSeq: invalid table or column name");
    TDbRows rows = erp.Execute(
        "SELECT coalesce(max(CAST(" + column + " AS INTEGER)), 0) + 1 AS NEXT_SEQ FROM " + table, {});
    // On an empty table max() is NULL, coalesce gives 0 and the result is "1"; value_or covers a
    // NULL cell.
    return rows.Rows.empty() ? "1" : rows.Rows.front().front().value_or("1");
}

std::string UniqueKey(TDbConnection&, const TErpRoutineArgs& in) {
    // With no argument or a NULL, the length is 15; any other value is clamped to 2..33, so "50"
    // gives 33 and "1" gives 2. Non-numeric text makes std::stoll throw.
    long long length = in.empty() || in[0].IsNull() ? 15 : std::stoll(in[0].AsText());
    return NewGuidKey(static_cast<int>(std::clamp(length, 2LL, 33LL)));
}

} // namespace

void RegisterErpRoutine(const std::string& name, TErpRoutine routine) {
    TheRegistry().routines[RoutineKey(name)] = std::move(routine);
}

void RegisterGenericErpRoutines() {
    RegisterErpRoutine("proc_Get_NextSeq", NextSeq);
    RegisterErpRoutine("proc_UniqueKey", UniqueKey);
}

void RegisterErpRoutineStandIns() {
    auto& r = TheRegistry();
    if (r.standInsRegistered)
        return;
    r.standInsRegistered = true;
    RegisterGenericErpRoutines();
    RegisterOrvantaErpRoutines();
}

std::string RunErpRoutine(const std::string& name, TDbConnection& erp, const TErpRoutineArgs& inputs) {
    auto& r = TheRegistry();
    std::string key = RoutineKey(name);
    // Failures are checked before the lookup, so a failure also applies to a name that was never
    // registered.
    if (auto f = r.failures.find(key); f != r.failures.end()) {
        if (f->second.asError)
            throw EDbError(f->second.message);
        return f->second.message;
    }
    auto it = r.routines.find(key);
    if (it == r.routines.end())
        throw EDbError("Could not find stored procedure '" + name + "'.");
    return it->second(erp, inputs);
}

void SetErpRoutineFailure(const std::string& name, const std::string& message, bool asError) {
    TheRegistry().failures[RoutineKey(name)] = {message, asError};
}

void ClearErpRoutineFailures() {
    TheRegistry().failures.clear();
}

} // namespace corvane
