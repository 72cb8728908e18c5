# Tests against the private Firebird 3 server (scripts/firebird-test-server.sh).
#
#   add_unit_test(NAME foundation_Firebird SOURCES ... LIBS ...)
#   corvane_requires_firebird(foundation_Firebird)
#
# (before the end of the same CMakeLists.txt, where the cases of the test are registered)
#
# The first call adds the CTest fixture "firebird": a setup test that starts the server unless it
# runs already, and a cleanup test that stops it again only when the setup started it. Each build
# folder has a server of its own (its folder lies under the temporary folder, named after the build
# folder; the port is the first free one from 30503 on). The tests get CORVANE_FB_ROOT and read
# FB_HOST, FB_PORT, FB_PASSWORD and FB_DBDIR from $CORVANE_FB_ROOT/server.env
# (tests/support/FirebirdTestServer.h does that).
function(corvane_requires_firebird)
  string(MD5 build_hash "${CMAKE_BINARY_DIR}")
  string(SUBSTRING "${build_hash}" 0 12 build_hash)
  if(DEFINED ENV{TMPDIR} AND NOT "$ENV{TMPDIR}" STREQUAL "")
    set(tmp "$ENV{TMPDIR}")
  else()
    set(tmp "/tmp")
  endif()
  set(root "${tmp}/corvane-fb-${build_hash}")
  set(script "${CMAKE_SOURCE_DIR}/scripts/firebird-test-server.sh")
  set(mark "${CMAKE_BINARY_DIR}/firebird-test-server.started")
  get_property(done GLOBAL PROPERTY CORVANE_FIREBIRD_FIXTURE)
  if(NOT done)
    set_property(GLOBAL PROPERTY CORVANE_FIREBIRD_FIXTURE ON)
    add_test(NAME firebird_server_start COMMAND ${script} start --mark ${mark})
    add_test(NAME firebird_server_stop COMMAND ${script} stop --mark ${mark})
    set_tests_properties(firebird_server_start PROPERTIES FIXTURES_SETUP firebird TIMEOUT 60 LABELS "integration;firebird"
                         ENVIRONMENT "CORVANE_FB_ROOT=${root}")
    set_tests_properties(firebird_server_stop PROPERTIES FIXTURES_CLEANUP firebird TIMEOUT 60 LABELS "integration;firebird"
                         ENVIRONMENT "CORVANE_FB_ROOT=${root}")
  endif()
  foreach(t ${ARGN})
    set(env "CORVANE_FB_ROOT=${root}")
    # Under the sanitizers, LeakSanitizer's stop-the-world thread crashes at exit ("Tracer caught
    # signal 11") in some ctest runs of the programs that talk to the Firebird server (seen in
    # marlo2_Run and marlo2_DefaultRun), never when they are started by hand; until the cause is
    # found they run without the leak check. AddressSanitizer and UndefinedBehaviorSanitizer stay on.
    if(CORVANE_SANITIZE)
      list(APPEND env "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1")
    endif()
    if(TARGET ${t})
      # A test program of add_unit_test: its cases get these when they are registered.
      set_property(TARGET ${t} APPEND PROPERTY CORVANE_TEST_FIXTURES firebird)
      set_property(TARGET ${t} APPEND PROPERTY CORVANE_TEST_ENVIRONMENT ${env})
      set_property(TARGET ${t} APPEND PROPERTY CORVANE_TEST_LABELS firebird)
    else()
      # A test of add_test (a script).
      set_property(TEST ${t} APPEND PROPERTY FIXTURES_REQUIRED firebird)
      set_property(TEST ${t} APPEND PROPERTY ENVIRONMENT ${env})
      set_property(TEST ${t} APPEND PROPERTY LABELS firebird)
    endif()
  endforeach()
endfunction()
