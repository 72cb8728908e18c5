#pragma once

// The six master data pushes every staging line sends (site, department, business section,
// employee, account, ARAP code), defined once. What differs between the lines' staging tables and
// engines comes as data (TMasterPushRules).

#include "uStagingPush.h"

#include <cstddef>
#include <string>
#include <vector>

namespace corvane {

// Where a name longer than the service keeps is cut.
enum class TNameCut {
    // In the pending query ("SUBSTRING(SITE_NM, 1, 50) AS SITE_NM"): SQL Server counts characters.
    InQuery,
    // While the message is written: Firebird (charset NONE) counts the bytes of a CP949 text, so
    // SUBSTRING would split a Korean character.
    WhileSending,
};

// How a line's master pushes differ.
struct TMasterPushRules {
    // The column of LK_BA_SITE the service knows the workplace by: sent as BIZ_NO, and the mark key
    // of the site rows ("BIZ_NO", or Marlo2's "CORVANE_LINK_KEY").
    const char* SiteKeyColumn;
    TNameCut NameCut;
    // Characters of a business section's name that go out; 0: the name goes out whole.
    std::size_t BizsectionNameChars;
    // The select item of a business section's display order ("ISNULL(DISP_SEQ, 0) AS DISP_SEQ", or
    // "DISP_SEQ": a null goes out as "", like every other null column).
    const char* BizsectionOrderItem;
    // LK_BA_ARAP_CD.OLD_KEY goes out as ORG_ARAP_CD (Marlo2's uses carry their former key).
    bool ArapOriginalKey;
};

// The six pushes in the order of TMasterData. LineName heads the error prefixes ("Orvanta 부서
// 연동중 오류발생("); TracePrefix heads the trace names ("TTOrvanta_Link." + "LinkDeptForOVT").
std::vector<TPushStep> MasterPushSteps(const std::string& LineName, const std::string& TracePrefix,
                                       const TMasterPushRules& Rules);

} // namespace corvane
