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

# The entry's trailer: " -- NAME <MAIL>  Tue, 22 Dec 2026 12:00:00 +0000".
file(STRINGS ${SPWM_CHANGELOG} spwm_changelog_trailer REGEX "^ -- " LIMIT_COUNT 1)
if(NOT spwm_changelog_trailer MATCHES
   ">  [A-Z][a-z][a-z], ([0-9]?[0-9]) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ([0-2][0-9]):([0-5][0-9]):([0-6][0-9]) ([+-])([0-9][0-9])([0-9][0-9])$")
  message(FATAL_ERROR "changelog: no date in the newest entry's trailer")
endif()
set(spwm_day ${CMAKE_MATCH_1})
set(spwm_month_name ${CMAKE_MATCH_2})
set(spwm_year ${CMAKE_MATCH_3})
set(spwm_zone_sign ${CMAKE_MATCH_7})
# Hours, minutes and seconds without leading zeros, which math() would read
# as octal.
set(spwm_clock)
foreach(part ${CMAKE_MATCH_4} ${CMAKE_MATCH_5} ${CMAKE_MATCH_6}
             ${CMAKE_MATCH_8} ${CMAKE_MATCH_9})
  string(REGEX REPLACE "^0([0-9])$" "\\1" part ${part})
  list(APPEND spwm_clock ${part})
endforeach()
list(GET spwm_clock 0 spwm_hour)
list(GET spwm_clock 1 spwm_minute)
list(GET spwm_clock 2 spwm_second)
list(GET spwm_clock 3 spwm_zone_hours)
list(GET spwm_clock 4 spwm_zone_minutes)
set(spwm_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND spwm_months ${spwm_month_name} spwm_month)
if(spwm_month LESS 0)
  message(FATAL_ERROR "changelog: unknown month ${spwm_month_name}")
endif()
math(EXPR spwm_month "${spwm_month} + 1")
# SPWM_SOURCE_DATE_EPOCH: the same moment in seconds since 1970-01-01 UTC,
# the time stamp of every file the release is made of.  Days from the civil
# date by the proleptic Gregorian calendar, with the year taken to start in
# March so that the leap day ends it.
if(spwm_month GREATER 2)
  set(spwm_march_year ${spwm_year})
  math(EXPR spwm_march_month "${spwm_month} - 3")
else()
  math(EXPR spwm_march_year "${spwm_year} - 1")
  math(EXPR spwm_march_month "${spwm_month} + 9")
endif()
math(EXPR spwm_era_year "${spwm_march_year} % 400")
math(EXPR spwm_era_day "${spwm_era_year} * 365 + ${spwm_era_year} / 4 - \
${spwm_era_year} / 100 + (153 * ${spwm_march_month} + 2) / 5 + ${spwm_day} - 1")
math(EXPR spwm_days "${spwm_march_year} / 400 * 146097 + ${spwm_era_day} - 719468")
math(EXPR spwm_zone "${spwm_zone_hours} * 3600 + ${spwm_zone_minutes} * 60")
if(spwm_zone_sign STREQUAL "+")
  math(EXPR spwm_zone "0 - ${spwm_zone}")
endif()
math(EXPR SPWM_SOURCE_DATE_EPOCH "${spwm_days} * 86400 + ${spwm_hour} * 3600 + \
${spwm_minute} * 60 + ${spwm_second} + ${spwm_zone}")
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
