# What the packages and the manual page say of the release, each from the one
# place it is written:
#   SPWM_RELEASE_DATE (YYYY-MM-DD) from the newest entry of the changelog,
#     which must also name the project's version;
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

# The entry's trailer: " -- NAME <MAIL>  Tue, 22 Dec 2026 12:00:00 +0000".
file(STRINGS ${SPWM_CHANGELOG} spwm_changelog_trailer REGEX "^ -- " LIMIT_COUNT 1)
if(NOT spwm_changelog_trailer MATCHES
   ">  [A-Z][a-z][a-z], ([0-9]?[0-9]) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
  message(FATAL_ERROR "changelog: no date in the newest entry's trailer")
endif()
set(spwm_day ${CMAKE_MATCH_1})
set(spwm_year ${CMAKE_MATCH_3})
set(spwm_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND spwm_months ${CMAKE_MATCH_2} spwm_month)
if(spwm_month LESS 0)
  message(FATAL_ERROR "changelog: unknown month ${CMAKE_MATCH_2}")
endif()
math(EXPR spwm_month "${spwm_month} + 1")
# Two digits each: the day may come with its leading zero or without.
if(spwm_month LESS 10)
  set(spwm_month 0${spwm_month})
endif()
if(spwm_day MATCHES "^[0-9]$")
  set(spwm_day 0${spwm_day})
endif()
set(SPWM_RELEASE_DATE ${spwm_year}-${spwm_month}-${spwm_day})

set(spwm_license_file ${PROJECT_SOURCE_DIR}/LICENSE)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${spwm_license_file})
file(READ ${spwm_license_file} spwm_license)
if(NOT spwm_license MATCHES "\nCopyright \\(c\\) ([0-9][0-9][0-9][0-9][^\n]*)\n\n(.*[^\n])\n*$")
  message(FATAL_ERROR "LICENSE: no copyright line with a year, then the text")
endif()
set(SPWM_COPYRIGHT_HOLDER ${CMAKE_MATCH_1})
set(SPWM_LICENSE_TEXT "${CMAKE_MATCH_2}")
