#pragma once

// The Orvanta ERP procedure stand-ins of the embedded engine (registered by
// RegisterOrvantaErpRoutines, uErpRoutines.h). Exposed so that a test can wrap one of them, for
// example to make a single resolution fail with a message while the others are booked.

#include "uErpRoutines.h"

#include <string>

namespace corvane {

// proc_ProcessActLink '1', SLTRKEY: books the complete staged resolution ('SS') into SL_TRMAST,
// SL_ACT_PROOF, FC_COA_KGAAP, FC_TR_MAST, FC_PLAN (status '1') and GL_FN_MAPPING; "" on success,
// the reason otherwise (nothing booked then).
std::string ProcessActLinkStandIn(TDbConnection& Erp, const TErpRoutineArgs& Inputs);
// proc_ProcessDeptCD '1', DEPT_CD: inserts or updates BA_DEPT from the LK_BA_DEPT row staged by
// the Pellomy link (LINK_CD '7000', TRMS_STS 'SE'); "" on success, the reason otherwise.
std::string ProcessDeptCDStandIn(TDbConnection& Erp, const TErpRoutineArgs& Inputs);

} // namespace corvane
