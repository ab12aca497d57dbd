# Installation layout and the Debian package (cpack -G DEB).
include(GNUInstallDirs)

set(VESSORA_PACKAGE_NAME vessora-firebird)
set(VESSORA_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${VESSORA_PACKAGE_NAME})

foreach(program IN ITEMS ProjectVessora vessora-prep vessora)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

install(FILES ${PROJECT_SOURCE_DIR}/packaging/vessora-firebird.desktop
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/vessora-firebird.svg
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/Connection_Origem.conf.example
              ${PROJECT_SOURCE_DIR}/packaging/Connection_Destino.conf.example
              ${PROJECT_SOURCE_DIR}/README.md
        DESTINATION ${VESSORA_DOC_DIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${VESSORA_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Vessora")
set(CPACK_PACKAGE_CONTACT "Vessora Firebird developers <developers@vessora.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "prepares a Firebird destination database to receive a data load")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION database)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Vessora Firebird is a small tool for Firebird database administrators.
Before data is moved from an origin database into a destination, it sets
inactive the destination's indexes that back no key constraint and the
triggers of its tables, in batches of 1000 statements, and lists every
statement and every user table it handled.

ProjectVessora is the window; vessora-prep does the same run without one.
vessora does the whole move headless: plan, prepare, copy the rows,
restore what was active before, and verify.
Both read Connection_Origem.conf and Connection_Destino.conf from the
folder they are started in; examples are in /usr/share/doc/vessora-firebird.")
# The Firebird client library is loaded at run time, not linked, so it is
# named here by hand.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libc6 (>= 2.34), libstdc++6 (>= 12), libgcc-s1 (>= 3.0), libqt6core6 (>= 6.4), libqt6gui6 (>= 6.4), libqt6widgets6 (>= 6.4), libfbclient2 (>= 3.0)")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "firebird3.0-server-core, firebird3.0-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)

include(CPack)
