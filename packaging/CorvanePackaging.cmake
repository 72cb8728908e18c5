# The Debian package corvane-link: the programs and the link library in one program folder
# (the runner finds cvLink.so beside itself), the systemd unit, its settings file, and maintainer
# scripts that create the service user and the data folder CORVANE_HOME=/var/lib/corvane-link.
# Made with `cpack -G DEB` in the build folder (scripts/package.sh does it all).

set(CORVANE_PROGRAM_DIR lib/corvane-link)

install(TARGETS CorvaneLinkData_Real CorvaneLinkData_Window CorvaneLinkData_Check corvane-ini RUNTIME DESTINATION ${CORVANE_PROGRAM_DIR})
install(TARGETS cvLink LIBRARY DESTINATION ${CORVANE_PROGRAM_DIR})
# The configuration program is built only where its sources are present.
if(TARGET CorvaneConfig)
  install(TARGETS CorvaneConfig RUNTIME DESTINATION ${CORVANE_PROGRAM_DIR})
endif()

# Every target the package installs, so that scripts/package.sh builds them by one name whatever the
# generator (and cpack's install step, which builds nothing, finds them).
add_custom_target(corvane_package_programs)
add_dependencies(corvane_package_programs CorvaneLinkData_Real CorvaneLinkData_Window CorvaneLinkData_Check
                 corvane-ini cvLink)
if(TARGET CorvaneConfig)
  add_dependencies(corvane_package_programs CorvaneConfig)
endif()

install(FILES ${CMAKE_CURRENT_LIST_DIR}/corvane-link.service DESTINATION lib/systemd/system)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/corvane-link.default DESTINATION /etc/default RENAME corvane-link)
# Copied into the data folder by postinst when the installation has none yet.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/ProjectKind.ini DESTINATION share/corvane-link)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION share/doc/corvane-link)
# Debian's changelog (compressed without a time stamp, so the package is the same at every build)
# and its machine-readable copyright file.
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
execute_process(COMMAND gzip -9nf ${CMAKE_BINARY_DIR}/packaging/changelog)
install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.gz ${CMAKE_CURRENT_LIST_DIR}/debian/copyright
        DESTINATION share/doc/corvane-link PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION share/doc/corvane-link/docs FILES_MATCHING PATTERN "*.md")

set(CPACK_PACKAGE_NAME corvane-link)
set(CPACK_PACKAGE_VENDOR "Corvane")
set(CPACK_PACKAGE_CONTACT "Corvane link maintainers <link-maintainers@corvane.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Corvane link: ERP databases and the Corvane web services")
# The extended description (below the summary); its lines stay below 80 characters.
set(CPACK_PACKAGE_DESCRIPTION "The link runner (a window or a systemd service), the link library, the
configuration program and the settings tool corvane-ini. The service runs
the link every few minutes as the user corvane-link, with its data in
/var/lib/corvane-link.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so the shared-library scan cannot see them: the SQL Server ODBC driver and
# the tool that registers it; adduser for postinst.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser, tdsodbc, unixodbc")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-nanum")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/debian/postinst ${CMAKE_CURRENT_LIST_DIR}/debian/prerm
    ${CMAKE_CURRENT_LIST_DIR}/debian/postrm ${CMAKE_CURRENT_LIST_DIR}/debian/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)

# The package's file list, dependencies, maintainer scripts and unit, made from this build folder.
# Not in sanitizer builds: their programs are not what is shipped.
if(NOT CORVANE_SANITIZE)
  add_test(NAME package_Deb COMMAND ${CMAKE_SOURCE_DIR}/scripts/check-package.sh --build-dir ${CMAKE_BINARY_DIR})
  set_tests_properties(package_Deb PROPERTIES LABELS "slow;package" TIMEOUT 300)
endif()
