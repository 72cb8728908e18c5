# add_unit_test(NAME <name> SOURCES <files...> [LIBS <targets...>] [TIER unit|integration|slow]
#               [LABELS <labels...>] [TIMEOUT <seconds>])
#
# One test executable per unit. Every case of it is its own CTest test, named "<name>.<Suite>.<Case>",
# so that each case shows its own time and can be run alone (ctest -R). The tier is a CTest label:
#   unit         in-process, no server and no other program: ctest -L unit runs in a minute or two
#   integration  stand-in services, the Firebird test server, the programs as processes (the default)
#   slow         long matrices and the kill test
# Cases run from build/bin, where the programs live.
#
# The cases are listed when ctest starts (not at build time), and their properties are set by a
# file ctest includes after that listing: environment values hold ';', which the properties of
# gtest_discover_tests cannot carry.
include(GoogleTest)

set(CORVANE_TEST_TIERS unit integration slow)

function(add_unit_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT;TIER" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} testsupport GTest::gtest GTest::gtest_main)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  if(NOT T_TIER)
    set(T_TIER integration)
  endif()
  if(NOT T_TIER IN_LIST CORVANE_TEST_TIERS)
    message(FATAL_ERROR "add_unit_test(${T_NAME}): TIER must be one of ${CORVANE_TEST_TIERS}")
  endif()
  set_target_properties(${T_NAME} PROPERTIES CORVANE_TEST_TIMEOUT ${T_TIMEOUT})
  set_property(TARGET ${T_NAME} APPEND PROPERTY CORVANE_TEST_LABELS ${T_TIER} ${T_LABELS})
  set_property(TARGET ${T_NAME} APPEND PROPERTY CORVANE_TEST_ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  # The window tests make their application before gtest lists the cases: the listing needs the
  # offscreen platform too, and only the program's launcher reaches it.
  set_property(TARGET ${T_NAME} PROPERTY CROSSCOMPILING_EMULATOR env QT_QPA_PLATFORM=offscreen)
  # Registered at the end of the folder's CMakeLists.txt, after corvane_requires_firebird and
  # corvane_test_resource_lock have added to the target's test properties.
  # (The name is put in now: a deferred call reads its variables only when it runs.)
  cmake_language(EVAL CODE "cmake_language(DEFER CALL _corvane_register_cases [[${T_NAME}]])")
endfunction()

# corvane_test_resource_lock(<lock> <tests...>): the cases of these tests never run at the same time
# as each other.
# The shared suites of the SQL Server line run a second time with their ERP behind tds-sim
# (CORVANE_TEST_ERP=tds-sim: the test installation's sites name 127.0.0.1 and the server's port, so
# the production code opens its sessions through unixODBC and FreeTDS with no test switch). The
# cases are listed as "<program>@tds-sim.<case>" with the label tds-sim.
function(corvane_also_through_tds_sim)
  foreach(t ${ARGN})
    set_property(TARGET ${t} PROPERTY CORVANE_TEST_ALSO_TDS_SIM ON)
    add_dependencies(${t} tds-sim)
  endforeach()
endfunction()

function(corvane_test_resource_lock lock)
  foreach(t ${ARGN})
    set_property(TARGET ${t} APPEND PROPERTY CORVANE_TEST_RESOURCE_LOCK ${lock})
  endforeach()
endfunction()

function(_corvane_register_cases name)
  _corvane_discover_cases(${name} "" "" "")
  get_target_property(also_tds ${name} CORVANE_TEST_ALSO_TDS_SIM)
  if(also_tds)
    _corvane_discover_cases(${name} "@tds-sim" "tds-sim" "CORVANE_TEST_ERP=tds-sim")
  endif()
endfunction()

# Lists the cases of a program as "<program><variant>.<case>" and gives each the program's time-out,
# labels, environment, fixtures and locks, with the variant's own label and environment added.
function(_corvane_discover_cases name variant extra_label extra_environment)
  string(MAKE_C_IDENTIFIER "${name}${variant}_CASES" list_var)
  gtest_discover_tests(${name}
    TEST_PREFIX "${name}${variant}."
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    NO_PRETTY_VALUES
    TEST_LIST ${list_var})

  get_target_property(timeout ${name} CORVANE_TEST_TIMEOUT)
  get_target_property(labels ${name} CORVANE_TEST_LABELS)
  get_target_property(environment ${name} CORVANE_TEST_ENVIRONMENT)
  get_target_property(fixtures ${name} CORVANE_TEST_FIXTURES)
  get_target_property(locks ${name} CORVANE_TEST_RESOURCE_LOCK)
  list(APPEND labels ${extra_label})
  list(APPEND environment ${extra_environment})
  # The cases of one program run one after the other, as they did in one process: they may share
  # files, database names and ports. Programs still run side by side; the variants of one program
  # share its lock.
  if(locks)
    list(APPEND locks ${name})
  else()
    set(locks ${name})
  endif()
  set(props "TIMEOUT ${timeout} LABELS [==[${labels}]==] ENVIRONMENT [==[${environment}]==]")
  if(fixtures)
    string(APPEND props " FIXTURES_REQUIRED [==[${fixtures}]==]")
  endif()
  string(APPEND props " RESOURCE_LOCK [==[${locks}]==]")
  set(file "${CMAKE_CURRENT_BINARY_DIR}/${list_var}_properties.cmake")
  file(WRITE ${file} "if(${list_var})\n  set_tests_properties(\${${list_var}} PROPERTIES ${props})\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()
