#pragma once

// The Orvanta stand-in ERP for the embedded engine: creating a database file from the schema and
// a seed data set, staging large numbers of master rows, and the resolutions the demo's
// corvane-sim hands out.

#include <string>

namespace corvane::testkit {

enum class TOrvantaSeed {
    None,  // the schema alone
    Small, // lookups and one staged row per outbound table (tests)
    Demo,  // the demo company 한빛정밀(주): sites, departments, employees, accounts, cards, approvals
};

// The texts of testkit/orvanta as they were at build time.
std::string OrvantaSchemaSql();
std::string OrvantaSeedSql(TOrvantaSeed Seed);
// corvane-sim seed (companies and the card and expense resolutions matching the demo company).
std::string OrvantaDemoResolutionsJson();

// Creates dbFile (replacing an existing file) with the schema and the seed.
void CreateOrvantaDatabase(const std::string& dbFile, TOrvantaSeed Seed);

// Stages Count pending rows ('ES', LINK_CD '6000') in each of the six master data staging tables
// (sites, departments, business sections, employees, account codes, fund codes), with keys
// "<prefix><n>" that do not collide with the seeds.
void StageMasterRows(const std::string& dbFile, int Count);

} // namespace corvane::testkit
