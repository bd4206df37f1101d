# What `cmake --install` puts where, and the packages CPack makes of it:
# on Windows a zip of spwm_table.exe, spwm_header.exe, README.txt and
# LICENSE.txt; elsewhere a .tar.gz and a .deb with the two programs (the
# table writer and the firmware header maker), their manual pages, the
# changelog and the copyright, and the CMake package that makes headers in
# a firmware project's build.
include(GNUInstallDirs)
# The release files are the same bytes whoever builds them, wherever and
# whenever: every file and folder in them has the time stamp of the release
# (the changelog's date; SOURCE_DATE_EPOCH, which CPack reads, is set for
# it in every CPack run, and TZ too, since a zip holds local times), and
# every folder in them has mode 755, every file 644 and the programs 755,
# whatever the umask (cmake/normalize_packages.cmake sets them).
#
# `cmake --install` gives the same modes whatever the umask, as install -d
# does: the files 644 and the programs 755 by install()'s own permissions,
# and every folder it makes, the prefix and those above it too, 755.  CMake
# makes folders with mkdir and the umask (700 under umask 077, where only
# their owner could find the package), the permissions below
# notwithstanding, so the install's first step notes which of its folders
# are not there yet and its last gives those 755.  A folder
# that was there before is left as it is: it is not the install's.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE
    OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackRelease.cmake)
file(WRITE ${CPACK_PROJECT_CONFIG_FILE}
     "set(ENV{SOURCE_DATE_EPOCH} ${SPWM_SOURCE_DATE_EPOCH})\nset(ENV{TZ} UTC0)\n")
if(NOT WIN32)
  # The .deb's Depends come from dpkg-shlibdeps, which CPack runs on what
  # `file` says is a binary; without them CPack's own message names
  # neither the package nor the way to get it.
  file(APPEND ${CPACK_PROJECT_CONFIG_FILE} [[
if(CPACK_GENERATOR STREQUAL "DEB")
  foreach(tool IN ITEMS file dpkg-shlibdeps)
    find_program(SPWM_DEB_TOOL_${tool} ${tool})
    if(NOT SPWM_DEB_TOOL_${tool})
      message(FATAL_ERROR "the .deb needs ${tool}, which is not installed: "
        "apt-get install file dpkg-dev, or scripts/install-deps --packages")
    endif()
  endforeach()
endif()
]])
endif()
# Documentation goes where Debian looks for it: under the package's name,
# which takes no underscore.
set(SPWM_PACKAGE_NAME spwm-table)
set(SPWM_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${SPWM_PACKAGE_NAME})
# The CMake package's folder.
set(SPWM_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/${PROJECT_NAME})

# The install's first step (see above): the folders it is to make.
if(WIN32)
  set(spwm_install_folders .)
else()
  set(spwm_install_folders ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_MANDIR}/man1
      ${SPWM_DOC_DIR} ${SPWM_CMAKE_DIR})
endif()
string(CONCAT spwm_install_start
  "set(_spwm_install_folders [==[${spwm_install_folders}]==])\n" [[
# The folders this install is to make: each of its destinations (under
# DESTDIR, as file(INSTALL) puts them) and those above it, up to the
# first that is there.
set(_spwm_made_folders "")
foreach(_spwm_folder IN LISTS _spwm_install_folders)
  cmake_path(ABSOLUTE_PATH _spwm_folder BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}"
             NORMALIZE)
  cmake_path(ABSOLUTE_PATH _spwm_folder NORMALIZE)
  if(DEFINED ENV{DESTDIR} AND NOT "$ENV{DESTDIR}" STREQUAL "")
    set(_spwm_folder "$ENV{DESTDIR}${_spwm_folder}")
  endif()
  while(NOT EXISTS "${_spwm_folder}" AND NOT IS_SYMLINK "${_spwm_folder}")
    list(APPEND _spwm_made_folders "${_spwm_folder}")
    cmake_path(GET _spwm_folder PARENT_PATH _spwm_parent)
    if(_spwm_parent STREQUAL _spwm_folder)
      break()
    endif()
    set(_spwm_folder "${_spwm_parent}")
  endwhile()
endforeach()
list(REMOVE_DUPLICATES _spwm_made_folders)
]])
install(CODE "${spwm_install_start}")

if(WIN32)
  # One folder, as a Windows user unpacks it.
  install(TARGETS spwm_table spwm_header RUNTIME DESTINATION .)
  # A Windows user's own short text and the licence, with the line ends
  # Notepad shows.
  configure_file(packaging/windows/README.txt.in ${PROJECT_BINARY_DIR}/README.txt
                 @ONLY NEWLINE_STYLE CRLF)
  configure_file(LICENSE ${PROJECT_BINARY_DIR}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${PROJECT_BINARY_DIR}/README.txt ${PROJECT_BINARY_DIR}/LICENSE.txt
          DESTINATION .)
else()
  install(TARGETS spwm_table spwm_header
          RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The compiler's version notes (.comment) are of no use in the shipped
  # programs; strip leaves them.
  if(CMAKE_OBJCOPY)
    foreach(program IN ITEMS spwm_table spwm_header)
      install(CODE "execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\"
        COMMAND_ERROR_IS_FATAL ANY)")
    endforeach()
  endif()
  # The manual pages and the changelog gzipped as Debian ships them: best
  # compression, and no name or time stamp in the header, so that the same
  # sources give the same bytes.
  find_program(SPWM_GZIP gzip REQUIRED)
  set(SPWM_MANUAL_PAGE_GZ ${PROJECT_BINARY_DIR}/spwm_table.1.gz)
  set(SPWM_HEADER_MANUAL_PAGE_GZ ${PROJECT_BINARY_DIR}/spwm_header.1.gz)
  set(SPWM_CHANGELOG_GZ ${PROJECT_BINARY_DIR}/changelog.gz)
  add_custom_command(OUTPUT ${SPWM_MANUAL_PAGE_GZ}
    COMMAND ${SPWM_GZIP} -9n < ${SPWM_MANUAL_PAGE} > ${SPWM_MANUAL_PAGE_GZ}
    DEPENDS ${SPWM_MANUAL_PAGE} VERBATIM)
  add_custom_command(OUTPUT ${SPWM_HEADER_MANUAL_PAGE_GZ}
    COMMAND ${SPWM_GZIP} -9n < ${SPWM_HEADER_MANUAL_PAGE}
            > ${SPWM_HEADER_MANUAL_PAGE_GZ}
    DEPENDS ${SPWM_HEADER_MANUAL_PAGE} VERBATIM)
  add_custom_command(OUTPUT ${SPWM_CHANGELOG_GZ}
    COMMAND ${SPWM_GZIP} -9n < ${SPWM_CHANGELOG} > ${SPWM_CHANGELOG_GZ}
    DEPENDS ${SPWM_CHANGELOG} VERBATIM)
  add_custom_target(spwm_documents ALL
                    DEPENDS ${SPWM_MANUAL_PAGE_GZ}
                            ${SPWM_HEADER_MANUAL_PAGE_GZ}
                            ${SPWM_CHANGELOG_GZ})

  # The licence as a machine-readable copyright file: its notice, then its
  # text, each line indented by one blank and each empty line a lone dot.
  string(REGEX REPLACE "\n\n" "\n.\n" spwm_license_text "${SPWM_LICENSE_TEXT}")
  string(REPLACE "\n" "\n " spwm_license_text " ${spwm_license_text}")
  set(SPWM_COPYRIGHT ${PROJECT_BINARY_DIR}/copyright)
  file(WRITE ${SPWM_COPYRIGHT}
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${PROJECT_NAME}

Files: *
Copyright: ${SPWM_COPYRIGHT_HOLDER}
License: Expat
${spwm_license_text}
")

  install(FILES ${SPWM_MANUAL_PAGE_GZ} ${SPWM_HEADER_MANUAL_PAGE_GZ}
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${SPWM_COPYRIGHT} ${SPWM_CHANGELOG_GZ} DESTINATION ${SPWM_DOC_DIR})
  # The installed programs' own short text; README.md is the developers'.
  configure_file(packaging/linux/README.in ${PROJECT_BINARY_DIR}/README @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/README DESTINATION ${SPWM_DOC_DIR})

  # The CMake package, with which a firmware project's build makes its
  # headers: find_package(spwm_table) finds it under the prefix, and it
  # finds the programs from its own folder, wherever the tree is unpacked.
  # Any architecture may load it: it holds no code of the target's, only
  # the host's programs.
  include(CMakePackageConfigHelpers)
  configure_package_config_file(share/cmake/spwm_tableConfig.cmake.in
    ${PROJECT_BINARY_DIR}/spwm_tableConfig.cmake
    INSTALL_DESTINATION ${SPWM_CMAKE_DIR} PATH_VARS CMAKE_INSTALL_BINDIR)
  # The version file is the package's own rather than
  # write_basic_package_version_file()'s, whose conditions warn under the
  # policies of a caller that set none.
  math(EXPR SPWM_NEXT_MAJOR_VERSION "${PROJECT_VERSION_MAJOR} + 1")
  configure_file(share/cmake/spwm_tableConfigVersion.cmake.in
    ${PROJECT_BINARY_DIR}/spwm_tableConfigVersion.cmake @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/spwm_tableConfig.cmake
          ${PROJECT_BINARY_DIR}/spwm_tableConfigVersion.cmake
          share/cmake/spwm_table_header.cmake DESTINATION ${SPWM_CMAKE_DIR})
endif()

# The install's last step: the folders it made get 755.
install(CODE [[
foreach(_spwm_folder IN LISTS _spwm_made_folders)
  if(IS_DIRECTORY "${_spwm_folder}")
    file(CHMOD "${_spwm_folder}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE
         OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()
]])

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
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" /build/ /build-win/)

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
  # luit shows the GBK texts on a UTF-8 terminal.  Only suggested: tables
  # piped into files and headers, and GBK terminals, need no luit.
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS luit)
endif()

# Modes and owners of the packages' entries the same whoever builds them
# and under whatever umask: the installed tree's modes set before packing,
# the packages' owners and the .deb's member modes after.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/normalize_packages.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/normalize_packages.cmake)

include(CPack)
