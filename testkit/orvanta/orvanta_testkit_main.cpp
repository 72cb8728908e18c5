// orvanta-testkit: makes Orvanta stand-in ERP databases for the demo and for trying things by hand.
//   orvanta-testkit create <db-file> [none|small|demo]   schema and seed (default demo)
//   orvanta-testkit stage <db-file> <count>              count pending rows per master table
//   orvanta-testkit resolutions [<file>]                 corvane-sim seed matching the demo company
//   orvanta-testkit fenwold <link-server-db> <erp-db>    the Fenwold link server and a dealer's ERP, seeded

#include "uFenwoldTestkit.h"
#include "uOrvantaTestkit.h"
#include "uTextFile.h"

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

using namespace corvane::testkit;

namespace {

int Usage() {
    std::cerr << "usage: orvanta-testkit create <db-file> [none|small|demo]\n"
                 "       orvanta-testkit stage <db-file> <count>\n"
                 "       orvanta-testkit resolutions [<file>]\n"
                 "       orvanta-testkit fenwold <link-server-db> <erp-db>\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return Usage();
    const std::string command = argv[1];
    try {
        if (command == "create" && (argc == 3 || argc == 4)) {
            const std::string seedName = argc == 4 ? argv[3] : "demo";
            TOrvantaSeed seed;
            if (seedName == "none")
                seed = TOrvantaSeed::None;
            else if (seedName == "small")
                seed = TOrvantaSeed::Small;
            else if (seedName == "demo")
                seed = TOrvantaSeed::Demo;
            else
                return Usage();
            CreateOrvantaDatabase(argv[2], seed);
            std::cout << "orvanta-testkit: created " << argv[2] << " (" << seedName << ")\n";
            return 0;
        }
        if (command == "stage" && argc == 4) {
            StageMasterRows(argv[2], std::stoi(argv[3]));
            std::cout << "orvanta-testkit: staged " << argv[3] << " rows per master table in " << argv[2]
                      << "\n";
            return 0;
        }
        if (command == "fenwold" && argc == 4) {
            CreateFenwoldLinkServer(argv[2], true);
            CreateFenwoldErp(argv[3], true);
            std::cout << "orvanta-testkit: created the Fenwold link server " << argv[2] << " and the ERP "
                      << argv[3] << "\n";
            return 0;
        }
        if (command == "resolutions" && (argc == 2 || argc == 3)) {
            if (argc == 3)
                corvane::WriteFileBytes(argv[2], OrvantaDemoResolutionsJson());
            else
                std::cout << OrvantaDemoResolutionsJson();
            return 0;
        }
    } catch (const std::exception& e) {
        std::cerr << "orvanta-testkit: " << e.what() << "\n";
        return 1;
    }
    return Usage();
}
