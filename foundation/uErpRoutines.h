#pragma once

#include "uDbConnection.h"

#include <functional>
#include <string>
#include <vector>

namespace corvane {

// Stand-ins of the customer ERP's stored procedures for the embedded engine.
//
// On a real SQL Server ERP, TDbConnection::CallProcedure runs the ERP's own procedure. On the
// embedded engine it looks the name up here and runs a C++ function instead. A stand-in receives
// the calling connection (so its SQL runs inside the caller's transaction, through the same
// T-SQL translation) and the input values in call order, and returns what the ERP would put in
// the procedure's output parameter (for proc_ProcessActLink / proc_ProcessDeptCD: "" on success,
// an error text otherwise). Throwing EDbError stands for an error raised inside the procedure.
//
// Names compare case-insensitively and without a leading "dbo.".
//
// Adding a stand-in of the Orvanta line: write its body in testkit/orvanta/uOrvantaRoutines.cpp
// and register it inside RegisterOrvantaErpRoutines() there, e.g.
//   RegisterErpRoutine("proc_ProcessActLink", [](TDbConnection& erp, const TErpRoutineArgs& in) {
//       TDbQuery q(erp, "proc_ProcessActLink");
//       ...;
//       return std::string(); // success
//   });
// That file is compiled into the foundation, so every deliverable that opens an embedded ERP
// (runner, library, configuration program) has the routines. Registration is explicit (the
// embedded engine calls RegisterErpRoutineStandIns() when it opens a database): static
// initialisers in a static library would be dropped by the linker.
using TErpRoutineArgs = std::vector<TDbValue>;
using TErpRoutine = std::function<std::string(TDbConnection& erp, const TErpRoutineArgs& inputs)>;

// Adds or replaces a stand-in.
void RegisterErpRoutine(const std::string& name, TErpRoutine routine);
// Registers every stand-in once (generic and per ERP line); later calls do nothing.
void RegisterErpRoutineStandIns();
// The generic ones: proc_Get_NextSeq (next free value of a numeric key column: max + 1, 1 for an
// empty table) and proc_UniqueKey (a 15-character key not used before).
void RegisterGenericErpRoutines();
// The Orvanta line's (proc_ProcessActLink, proc_ProcessDeptCD); testkit/orvanta/uOrvantaRoutines.cpp.
void RegisterOrvantaErpRoutines();

// Runs a registered stand-in (the embedded engine's CallProcedure). Throws EDbError when the name
// is unknown, or when a failure was set for it with asError.
std::string RunErpRoutine(const std::string& name, TDbConnection& erp, const TErpRoutineArgs& inputs);

// Test hook: makes the routine fail with a message instead of running. asError false: it returns
// the message as its output (a non-empty @rtnmsg); asError true: it raises EDbError(message).
void SetErpRoutineFailure(const std::string& name, const std::string& message, bool asError = false);
void ClearErpRoutineFailures();

} // namespace corvane
