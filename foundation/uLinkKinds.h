#pragma once

// The names that the settings files, the link library and the programs agree on: installation
// kinds (ini/ProjectKind.ini), database kinds (DB_KIND of connections and sites) and the class
// names under which the link library creates its components. Compared exactly, as stored.

#include <string>

namespace corvane {

// Installation kinds. Anything else (also an empty value) is the default Corvane installation.
inline constexpr const char* kPellomyLink = "PELLOMY_LINK";
inline constexpr const char* kQueldaLink = "QUELDA_LINK";
inline constexpr const char* kFenwoldLink = "FENWOLD_LINK";
// The name the delivered ProjectKind.ini gives the default installation.
inline constexpr const char* kCorvaneLink = "CORVANE_LINK";

// The expense-service kinds: they talk to the Pellomy service instead of the Corvane API.
inline bool IsPellomyKind(const std::string& linkKind) {
    return linkKind == kPellomyLink || linkKind == kQueldaLink;
}

// The run-log line that follows a failed step's line and gives its cause: the failure line
// ("누리본사 : 부서 연동 실패"), this mark and the cause, secrets masked ("... 실패 원인 : ...").
inline constexpr const char* kRunLogCauseMark = " 원인 : ";

// Database kinds.
inline constexpr const char* kMsSqlDbKind = "MS-SQL";
inline constexpr const char* kFirebirdDbKind = "FIRE BIRD";

// Component class names.
inline constexpr const char* kCorvaneLinkClass = "TCorvane_Link";
inline constexpr const char* kOrvantaLinkClass = "TOrvanta_Link";
inline constexpr const char* kMarlo2LinkClass = "TMarlo2_Link";
inline constexpr const char* kKeenSpendLinkClass = "TOrvanta_Keen_Spend";
inline constexpr const char* kFenwoldLinkClass = "TOrvanta_Fenwold";
inline constexpr const char* kBatchLinkClass = "TCorvane_BatchLink";

} // namespace corvane
