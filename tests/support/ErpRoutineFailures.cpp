#include "ErpRoutineFailures.h"

#include "uErpRoutines.h"

#include <utility>
#include <vector>

namespace corvane {
namespace {

// The routines the failures replaced, in the order they were replaced.
std::vector<std::pair<std::string, TErpRoutine>>& Replaced() {
    static std::vector<std::pair<std::string, TErpRoutine>> replaced;
    return replaced;
}

} // namespace

void SetErpRoutineFailure(const std::string& name, const std::string& message, bool asError) {
    // The stand-ins are in place first, so that opening a database later does not put them back.
    RegisterErpRoutineStandIns();
    Replaced().emplace_back(name, FindErpRoutine(name));
    RegisterErpRoutine(name, [message, asError](TDbConnection&, const TErpRoutineArgs&) -> std::string {
        if (asError)
            throw EDbError(message);
        return message;
    });
}

void ClearErpRoutineFailures() {
    auto& replaced = Replaced();
    // Backwards, so that a name replaced twice gets its first routine back.
    for (auto it = replaced.rbegin(); it != replaced.rend(); ++it)
        RegisterErpRoutine(it->first, std::move(it->second));
    replaced.clear();
}

} // namespace corvane
