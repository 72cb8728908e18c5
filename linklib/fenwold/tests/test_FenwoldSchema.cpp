// The Fenwold stand-in schemas on the embedded engine: every source query the Fenwold steps send
// runs against them, and the ERP routines and identity values the steps rely on work there.
#include "TestSupport.h"
#include "WizardVar.h"
#include "Working_Module.h"
#include "uConnectionString.h"
#include "uEmbeddedEngine.h"
#include "uFenwold_Sources.h"
#include "uTextFile.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <utility>

using namespace corvane;
using corvane::test::TempProgramFolder;

namespace {

// Reads a testkit file by its path relative to the source tree's testkit folder and returns its
// bytes as one string. CORVANE_SOURCE_DIR must be defined at build time.
std::string TestkitFile(const std::string& relative) {
    return ReadFileBytes((std::filesystem::path(CORVANE_SOURCE_DIR) / "testkit" / relative).string());
}

// Each test gets two new database files in its own temporary program folder. linkserver.db gets
// the link server's schema and small seed. dealer.db gets the orvanta schema, then the Fenwold ERP
// schema on top of it, then the ERP seed.
class FenwoldSchema : public ::testing::Test {
protected:
    void SetUp() override {
        // The schema script runs before the seed script because the seed inserts into the tables
        // the schema creates.
        RunEmbeddedScript(folder.file("linkserver.db"), TestkitFile("fenwold/fenwold_linkserver_schema.sql"));
        RunEmbeddedScript(folder.file("linkserver.db"),
                          TestkitFile("fenwold/fenwold_linkserver_seed_small.sql"));
        // The dealer file is built in three layers, and the order matters: the Fenwold ERP script
        // comes after the orvanta schema, and the seed comes last.
        RunEmbeddedScript(folder.file("dealer.db"), TestkitFile("orvanta/orvanta_schema.sql"));
        RunEmbeddedScript(folder.file("dealer.db"), TestkitFile("fenwold/fenwold_erp_schema.sql"));
        RunEmbeddedScript(folder.file("dealer.db"), TestkitFile("fenwold/fenwold_erp_seed_small.sql"));
        // Both endpoints are declared as the MS SQL kind on the sqlite engine, so the SQL Server
        // dialect the steps send (TOP, getdate, isnull) is run against the embedded files. The
        // tests read link server data through ADOConnectionC1 and dealer data through
        // ADOConnectionD1. ASSERT stops SetUp when a connection fails.
        ASSERT_TRUE(dm.ConnectErpDatabase(EndpointOf(kMsSqlDbKind, "sqlite", "", "linkserver.db", "sa", "")));
        ASSERT_TRUE(dm.ConnectSecondDatabase(EndpointOf(kMsSqlDbKind, "sqlite", "", "dealer.db", "sa", "")));
    }

    // folder is declared before dm, so dm is destroyed first and its connections close while the
    // database files still exist.
    TempProgramFolder folder;
    TWizardDataModule dm;
};

// What a step binds: the dealer's code; Link_CLOSE the dealer's two delivery places.
TDbParams SourceParams(const fenwold::TSourceQuery& Query) {
    // Only the names that the query's SQL text contains as ":name" are bound, so one fixed list
    // serves every query. For example, a query that mentions only :agency gets agency=D001 and
    // nothing else.
    TDbParams params;
    for (const auto& [name, value] :
         {std::pair<std::string, std::string>{"agency", "D001"}, {"ord", "A"}, {"ctr", "B"}})
        if (std::string(Query.Sql).find(":" + name) != std::string::npos)
            params.emplace_back(name, value);
    return params;
}

// Each source query runs on the database it reads from: inbound queries on the link server
// connection, outbound ones on the dealer's ERP. The step's name is printed with any failure, so a
// broken query is named.
TEST_F(FenwoldSchema, EveryStepSourceQueryRuns) {
    for (const auto* query : fenwold::kSourceQueries) {
        auto& db = query->Inbound ? dm.ADOConnectionC1 : dm.ADOConnectionD1;
        EXPECT_NO_THROW(db.Execute(query->Statement(), SourceParams(*query))) << query->Step;
    }
    // The order-line VAT lookup runs with a slip and sequence that match no line, so only that its
    // SQL executes is checked, not what it returns.
    EXPECT_NO_THROW(dm.ADOConnectionD1.Execute(fenwold::kOrderLineVatSql, {{"slip", "X"}, {"seq", "1"}}));
}

TEST_F(FenwoldSchema, SeedOffersRowsToTheSteps) {
    // The seed offers two delivery places to dealer D001 (one of another dealer is not for it).
    auto places = dm.ADOConnectionC1.Execute(fenwold::kBusiplcdSource.Statement(), {{"agency", "D001"}});
    // Exactly two rows: the delivery place of the other dealer must be filtered out by the :agency
    // bind.
    ASSERT_EQ(places.Rows.size(), 2u);
    EXPECT_NE(places.Rows[1][2]->find('\n'), std::string::npos); // a name with a line break to clean
    EXPECT_EQ(
        dm.ADOConnectionD1.Execute(fenwold::kSkuStkSource.Statement(), {{"agency", "D001"}}).Rows.size(), 1u)
        << "purchases: the seed has one waiting";
}

// Builds an item the way the goods step does, inside one transaction: a key from proc_Get_NextSeq,
// a unit row whose identity becomes the item's stock unit, a standard keyed by max+1, and a
// closing keyed by proc_UniqueKey. It then reads the three item tables back through their joins.
TEST_F(FenwoldSchema, NewItemWithUnitKeyAndVariant) {
    auto& erp = dm.ADOConnectionD1;
    erp.StartTransaction();
    std::string itemKey =
        erp.CallProcedure("proc_Get_NextSeq", {"BA_ITEM_MAST", "ITEMKEY"}, "decimal(15,0)", 0);
    EXPECT_EQ(itemKey, "2"); // the seed's item has key 1
    long long unitKey =
        erp.InsertReturningIdentity("INSERT INTO BA_ITEM_MGR_UNIT (ITEMKEY, MGR_UNIT_DSP_SEQ, MGR_UNIT_CD, "
                                    "MGR_UNIT_NM) VALUES (:k, '1', '''', '기본단위')",
                                    {{"k", itemKey}});
    EXPECT_GT(unitKey, 0);
    erp.Execute("INSERT INTO BA_ITEM_MAST (ITEMKEY, NICKNAME, ITEMNAME, STOCK_MGR_UNIT_KEY, VIEW_UNIT_KEY, "
                "BITCHK_DT) "
                "VALUES (:k, 'G100', '상품', :u, -1, getdate())",
                {{"k", itemKey}, {"u", unitKey}});
    // STANDARD_KEY is the table's highest key plus 1, so it is 1 when the table is empty.
    erp.Execute(
        "INSERT INTO BA_ITEM_STANDARD (STANDARD_KEY, ITEM_KEY, STANDARD_CD, STANDARD_RATE, STANDARD_SIZE, "
        "DESCRIPTION) SELECT isnull(max(STANDARD_KEY), 0) + 1, :k, '반절', 1, '(반절)', 'C1' FROM "
        "BA_ITEM_STANDARD",
        {{"k", itemKey}});
    std::string closeKey = erp.CallProcedure("dbo.proc_UniqueKey", {15}, "varchar(15)");
    erp.Execute("INSERT INTO FW_CLOSE (FW_CLOSE_KEY, BUSIPLCD_ORD, SLIPCD, CLOSDT, CLOS_CK, BITCHK_DT) "
                "VALUES (:k, 'B1', 'S1', '20260305', 'Y', getdate())",
                {{"k", closeKey}});
    // The transaction is committed before the read-back, so the SELECT sees committed rows.
    erp.Commit();
    auto rows =
        erp.Execute("SELECT MAST.ITEMNAME, UNIT.MGR_UNIT_CD, STD.STANDARD_SIZE FROM BA_ITEM_MAST MAST "
                    "JOIN BA_ITEM_MGR_UNIT UNIT ON UNIT.MGR_UNIT_KEY = MAST.STOCK_MGR_UNIT_KEY "
                    "JOIN BA_ITEM_STANDARD STD ON STD.ITEM_KEY = MAST.ITEMKEY");
    // The joins on STOCK_MGR_UNIT_KEY and ITEM_KEY must find one row. That row combines the item,
    // unit and standard inserted above.
    ASSERT_EQ(rows.Rows.size(), 1u);
    EXPECT_EQ(*rows.Rows[0][0], "상품");
    EXPECT_EQ(*rows.Rows[0][1], "'");
    EXPECT_EQ(*rows.Rows[0][2], "(반절)");
    // After the commit the sequence has moved past the new item, so the same call now returns 3.
    EXPECT_EQ(erp.CallProcedure("proc_Get_NextSeq", {"BA_ITEM_MAST", "ITEMKEY"}, "decimal(15,0)", 0), "3");
}

} // namespace
