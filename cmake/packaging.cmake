# What `cmake --install` puts where, and the packages CPack makes of it:
# on Windows a zip of spwm_table.exe, README and LICENSE; elsewhere a
# .tar.gz and a .deb with the program, its manual page, its copyright and
# the script that makes a firmware header of a table.
include(GNUInstallDirs)
# Documentation goes where Debian looks for it: under the package's name,
# which takes no underscore.
set(SPWM_PACKAGE_NAME spwm-table)
set(SPWM_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${SPWM_PACKAGE_NAME})

if(WIN32)
  # One folder, as a Windows user unpacks it.
  install(TARGETS spwm_table RUNTIME DESTINATION .)
  install(FILES README.md DESTINATION . RENAME README)
  install(FILES LICENSE DESTINATION .)
else()
  install(TARGETS spwm_table RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${SPWM_MANUAL_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES LICENSE DESTINATION ${SPWM_DOC_DIR} RENAME copyright)
  install(FILES README.md DESTINATION ${SPWM_DOC_DIR})
  # Turns a table into a header for firmware.
  install(FILES scripts/firmware_header.awk
          DESTINATION ${CMAKE_INSTALL_DATADIR}/${SPWM_PACKAGE_NAME})
endif()

set(SPWM_MAINTAINER "the spwm_table authors <spwm_table@users.noreply.invalid>"
    CACHE STRING "Maintainer named in the packages")

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "the spwm_table authors")
set(CPACK_PACKAGE_CONTACT ${SPWM_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${PROJECT_DESCRIPTION})
set(CPACK_PACKAGE_DESCRIPTION
    "An interactive console program that writes decimal SPWM (sinusoidal PWM)\n\
tables: for a number of sample points N it answers with a C array\n\
initializer of N half-sine values scaled to 0...250, the look-up tables that\n\
inverter and motor-drive firmware steps through.  Its messages are Chinese,\n\
written as GBK.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_IGNORE_FILES /\\.git/ /build/ /build-win/)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win32)
else()
  set(CPACK_GENERATOR TGZ DEB)
  set(CPACK_DEBIAN_PACKAGE_NAME ${SPWM_PACKAGE_NAME})
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${SPWM_MAINTAINER})
  # Depends from the libraries the binary links (dpkg-shlibdeps).
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

include(CPack)
