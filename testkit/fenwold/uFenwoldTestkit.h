#pragma once

// The Fenwold stand-ins for the embedded engine: a link server database and a dealer ERP database
// made from the schemas of testkit/fenwold, and the settings file of a Fenwold installation that
// points at them.

#include <string>

namespace corvane::testkit {

// Creates dbFile (replacing an existing file) with the link server's schema and, when seeded, its
// small data set for dealer "D001".
void CreateFenwoldLinkServer(const std::string& dbFile, bool seeded);
// Creates dbFile (replacing an existing file) with the dealer ERP's schema and, when seeded, its
// small data set.
void CreateFenwoldErp(const std::string& dbFile, bool seeded);

// ini/Fenwoldinfo.ini (plain) and ini/ProjectKind.ini for FENWOLD_LINK: agency code, and both
// databases on the embedded engine (file names relative to the program folder).
void WriteFenwoldSettings(const std::string& agencyCode, const std::string& linkServerDb,
                          const std::string& erpDb);

} // namespace corvane::testkit
