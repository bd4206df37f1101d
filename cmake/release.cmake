# What the packages and the manual page say of the release, each from the one
# place it is written:
#   SPWM_RELEASE_DATE (YYYY-MM-DD) and SPWM_SOURCE_DATE_EPOCH (the same
#     moment in seconds since 1970, as the variable SOURCE_DATE_EPOCH gives
#     it to the tools) from the newest entry of the changelog, which must
#     also name the project's version;
#   SPWM_COPYRIGHT_HOLDER ("2026 the spwm_table authors") and
#     SPWM_LICENSE_TEXT (the text after the notice) from LICENSE.
set(SPWM_CHANGELOG ${PROJECT_SOURCE_DIR}/packaging/debian/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${SPWM_CHANGELOG})

file(STRINGS ${SPWM_CHANGELOG} spwm_changelog_heading LIMIT_COUNT 1)
if(NOT spwm_changelog_heading MATCHES "^[a-z0-9.+-]+ \\(([^)]+)\\)")
  message(FATAL_ERROR "changelog: no version in its first line")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "changelog: newest entry is ${CMAKE_MATCH_1}, the "
                      "project is ${PROJECT_VERSION}")
endif()

# The moment and the date of the entry's trailer
# (" -- NAME <MAIL>  Tue, 22 Dec 2026 12:00:00 +0000"), by release_date.cmake.
include(${CMAKE_CURRENT_LIST_DIR}/release_date.cmake)
file(STRINGS ${SPWM_CHANGELOG} spwm_changelog_trailer REGEX "^ -- " LIMIT_COUNT 1)
spwm_release_date("${spwm_changelog_trailer}" SPWM_SOURCE_DATE_EPOCH
                  SPWM_RELEASE_DATE)

set(spwm_license_file ${PROJECT_SOURCE_DIR}/LICENSE)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${spwm_license_file})
file(READ ${spwm_license_file} spwm_license)
if(NOT spwm_license MATCHES "\nCopyright \\(c\\) ([0-9][0-9][0-9][0-9][^\n]*)\n\n(.*[^\n])\n*$")
  message(FATAL_ERROR "LICENSE: no copyright line with a year, then the text")
endif()
set(SPWM_COPYRIGHT_HOLDER ${CMAKE_MATCH_1})
set(SPWM_LICENSE_TEXT "${CMAKE_MATCH_2}")
