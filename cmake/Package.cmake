# Installing and packaging: `cmake --install` puts the two programs in
# bin/, the manual pages (compressed) in share/man/man1/, the README, the
# fleet guide and contrib/ in share/doc/rxlink/; CPack makes a Debian
# package of the same tree (scripts/package builds it and checks it with
# lintian). The package depends on exactly what dpkg-shlibdeps finds the
# two programs link against.
include(GNUInstallDirs)

# Directories and files as Debian expects them, whatever the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(rxlink_file_permissions OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

install(TARGETS rxlink rxlink-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Manual pages and the changelog are installed compressed, reproducibly
# (no name or time stamp in the gzip header).
find_program(RXLINK_GZIP gzip REQUIRED)
function(rxlink_compress source name out)
  set(plain ${CMAKE_BINARY_DIR}/compressed/${name})
  add_custom_command(OUTPUT ${plain}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/compressed
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${plain}
    COMMAND ${RXLINK_GZIP} -9nf ${plain}
    DEPENDS ${source} VERBATIM)
  set(${out} ${plain}.gz PARENT_SCOPE)
endfunction()

rxlink_compress(${CMAKE_SOURCE_DIR}/docs/man/rxlink.1 rxlink.1 man_rxlink)
rxlink_compress(${CMAKE_SOURCE_DIR}/docs/man/rxlink-sim.1 rxlink-sim.1 man_sim)
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
rxlink_compress(${CMAKE_BINARY_DIR}/packaging/changelog changelog changelog_gz)
add_custom_target(rxlink_docs ALL DEPENDS ${man_rxlink} ${man_sim} ${changelog_gz})

install(FILES ${man_rxlink} ${man_sim} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        PERMISSIONS ${rxlink_file_permissions})
install(FILES README.md docs/fleet.md packaging/copyright ${changelog_gz}
        DESTINATION ${CMAKE_INSTALL_DOCDIR} PERMISSIONS ${rxlink_file_permissions})
install(FILES tools/rxsim/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME README.rxlink-sim.md
        PERMISSIONS ${rxlink_file_permissions})
install(DIRECTORY contrib/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
        FILE_PERMISSIONS ${rxlink_file_permissions})

# The Debian package.
find_program(RXLINK_DPKG dpkg)
set(RXLINK_DEB_ARCH amd64)
if(RXLINK_DPKG)
  execute_process(COMMAND ${RXLINK_DPKG} --print-architecture OUTPUT_VARIABLE RXLINK_DEB_ARCH
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()
# The name scripts/package leaves in build/ and the container image
# installs.
set(RXLINK_DEB_FILE_NAME "rxlink_${PROJECT_VERSION}_${RXLINK_DEB_ARCH}.deb")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME rxlink)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CONTACT "rxlink developers <rxlink@rxlink.invalid>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_FILE_NAME ${RXLINK_DEB_FILE_NAME})
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${RXLINK_DEB_ARCH})
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "remote control and data download for survey GPS receivers
rxlink talks to survey GPS receivers over a serial line, directly, through
a Hayes dial-up modem or through a serial device server (tcp:HOST:PORT),
and downloads the files recorded in their memory.
.
Interactively it is an 80x25 text terminal on the receiver's line with
set-up screens, dialling and file transfers. Unattended, as cron or
systemd run it, one command line connects, downloads by age or time
window, deletes old files, appends to a summary file, optionally writes a
JSON event log, and exits with a status that says whether the data
arrived.
.
The package also holds rxlink-sim, a simulated receiver and modem for
trying rxlink without hardware.")
include(CPack)
