#pragma once

// Test hook of the embedded engine's ERP routine stand-ins (uErpRoutines.h).

#include <string>

namespace corvane {

// Makes the routine fail with a message instead of running. asError false: it returns the message
// as its output (a non-empty @rtnmsg); asError true: it raises EDbError(message).
void SetErpRoutineFailure(const std::string& name, const std::string& message, bool asError = false);
// Puts back every routine a failure replaced.
void ClearErpRoutineFailures();

} // namespace corvane
