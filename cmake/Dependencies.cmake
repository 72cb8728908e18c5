# Everything comes from Debian packages (scripts/install-deps.sh); nothing is downloaded at build time.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(spdlog REQUIRED)
find_package(GTest REQUIRED)
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets Test)
find_package(benchmark QUIET)

# SOCI 4.0.3 ships neither a CMake config nor a pkg-config file.
find_path(SOCI_INCLUDE_DIR soci/soci.h REQUIRED)
foreach(part core firebird sqlite3 odbc)
  find_library(SOCI_${part}_LIBRARY soci_${part} REQUIRED)
endforeach()
find_package(Boost REQUIRED)
add_library(soci::all INTERFACE IMPORTED)
target_include_directories(soci::all INTERFACE ${SOCI_INCLUDE_DIR} ${SOCI_INCLUDE_DIR}/soci ${Boost_INCLUDE_DIRS})
# The SQL Server driver sets ODBC statement attributes itself (unixODBC, package unixodbc-dev).
find_library(ODBC_LIBRARY odbc REQUIRED)
target_link_libraries(soci::all INTERFACE ${SOCI_core_LIBRARY} ${SOCI_firebird_LIBRARY} ${SOCI_sqlite3_LIBRARY}
                      ${SOCI_odbc_LIBRARY} ${ODBC_LIBRARY})

pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(RHASH REQUIRED IMPORTED_TARGET librhash)
find_library(FBCLIENT_LIBRARY fbclient REQUIRED)
