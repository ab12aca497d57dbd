# Installation layout and the Debian package (cpack -G DEB).
include(GNUInstallDirs)

set(VESSORA_PACKAGE_NAME vessora-firebird)
set(VESSORA_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${VESSORA_PACKAGE_NAME})
set(VESSORA_CONTACT "Vessora Firebird developers <developers@vessora.invalid>")

set(programs vessora-prep vessora)
if(TARGET ProjectVessora)
  list(APPEND programs ProjectVessora)
endif()
install(TARGETS ${programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES ${PROJECT_SOURCE_DIR}/packaging/vessora-firebird.desktop
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/vessora-firebird.svg
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/Connection_Origem.conf.example
              ${PROJECT_SOURCE_DIR}/packaging/Connection_Destino.conf.example
              ${PROJECT_SOURCE_DIR}/packaging/copyright
              ${PROJECT_SOURCE_DIR}/README.md
        DESTINATION ${VESSORA_DOC_DIR})

# Compressed documentation, made at build time as Debian wants it: gzip -9n, so that neither
# the file's name nor its time is in it and the same sources give the same bytes.
find_program(VESSORA_GZIP gzip REQUIRED)
set(generated ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${generated}/man)

# The Debian changelog of this native package, from CHANGELOG.md.
add_custom_command(
  OUTPUT ${generated}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -DINPUT=${PROJECT_SOURCE_DIR}/CHANGELOG.md
          -DOUTPUT=${generated}/changelog -DPACKAGE=${VESSORA_PACKAGE_NAME}
          -DVERSION=${PROJECT_VERSION} -DMAINTAINER=${VESSORA_CONTACT}
          -P ${PROJECT_SOURCE_DIR}/cmake/DebianChangelog.cmake
  COMMAND ${VESSORA_GZIP} -9nf ${generated}/changelog
  DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/cmake/DebianChangelog.cmake
  COMMENT "Debian changelog from CHANGELOG.md"
  VERBATIM)
set(documents ${generated}/changelog.gz)

# The manual pages, one per installed program.
set(manuals)
foreach(program IN LISTS programs)
  set(page ${generated}/man/${program}.1)
  add_custom_command(
    OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/man/${program}.1 ${page}
    COMMAND ${VESSORA_GZIP} -9nf ${page}
    DEPENDS ${PROJECT_SOURCE_DIR}/man/${program}.1
    VERBATIM)
  list(APPEND documents ${page}.gz)
  list(APPEND manuals ${page}.gz)
endforeach()
add_custom_target(vessora_documents ALL DEPENDS ${documents})

install(FILES ${generated}/changelog.gz DESTINATION ${VESSORA_DOC_DIR})
install(FILES ${manuals} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${VESSORA_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Vessora Firebird developers")
set(CPACK_PACKAGE_CONTACT ${VESSORA_CONTACT})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "prepares a Firebird destination database to receive a data load")
set(CPACK_PACKAGE_HOMEPAGE_URL ${PROJECT_HOMEPAGE_URL})
# The Debian package installs under /usr, the DEB generator's own prefix; set here, the prefix
# would also put the source archive's files under usr/.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION database)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${PROJECT_HOMEPAGE_URL})
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Vessora Firebird is a small tool for Firebird database administrators.
Before data is moved from an origin database into a destination, it sets
inactive the destination's indexes that back no key constraint and the
triggers of its tables, in batches of 1000 statements, and lists every
statement and every user table it handled.

ProjectVessora is the window; vessora-prep does the same run without one.
vessora does the whole move headless: it shows what a migration would
change, prepares, copies the rows, restores what was active before, and
verifies. All of them read
Connection_Origem.conf and Connection_Destino.conf from the folder they are
started in; examples are in /usr/share/doc/vessora-firebird.")
# dpkg-shlibdeps works out the libraries the programs link. Two more are loaded at run time
# and so named here: the Firebird client library, opened when the first connection opens,
# and Qt's SVG plugins, through which the window draws its icon.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libfbclient2 (>= 3.0), libqt6svg6 (>= 6.4)")
# The embedded engine and isql-fb of either release: Debian 12 has 3.0, Debian 13 4.0.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS
    "firebird3.0-server-core | firebird4.0-server-core, firebird3.0-utils | firebird4.0-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)

# The source package (cpack --config CPackSourceConfig.cmake): the tree as committed, without
# build folders, databases (the demo's among them), lock folders and built packages.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME ${VESSORA_PACKAGE_NAME}-${PROJECT_VERSION})
set(CPACK_SOURCE_IGNORE_FILES
    "/\\.git(/|$)" "/\\.cache/" "/build[^/]*/" "/_CPack_Packages/" "/lock/" "\\.[fF][dD][bB]$"
    "\\.deb$" "\\.ddeb$" "\\.tar\\.[a-z0-9]+$" "/compile_commands\\.json$" "~$" "\\.swp$")

include(CPack)
