# The release's moment and date from a changelog entry's trailer, in a
# function of its own so that it runs in a project and under cmake -P alike.

# spwm_release_date(TRAILER EPOCH_VARIABLE DATE_VARIABLE): sets the two
# variables to the moment and the date of the trailer TRAILER
# (" -- NAME <MAIL>  Tue, 22 Dec 2026 12:00:00 +0000"): EPOCH_VARIABLE to
# the moment in seconds since 1970-01-01 UTC, DATE_VARIABLE to the date as
# written, YYYY-MM-DD.  Stops with an error when TRAILER is not such a line
# from its start (" -- ", a name, a mail between <>, two blanks) to its end
# (the zone), or its day, hour or second is none that the calendar or the
# clock has.
function(spwm_release_date trailer epoch_variable date_variable)
  if(NOT trailer MATCHES
     "^ -- [^ <>][^<>]* <[^<>]+>  [A-Z][a-z][a-z], ([0-9]?[0-9]) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ([01][0-9]|2[0-3]):([0-5][0-9]):([0-5][0-9]) ([+-])([0-9][0-9])([0-9][0-9])$")
    message(FATAL_ERROR "changelog: no date in the newest entry's trailer")
  endif()
  # The fields go to math() as written: it reads every number in decimal,
  # leading zeros and all (08 is 8, 010 is 10 in CMake 3.25).
  set(day ${CMAKE_MATCH_1})
  set(month_name ${CMAKE_MATCH_2})
  set(year ${CMAKE_MATCH_3})
  set(hour ${CMAKE_MATCH_4})
  set(minute ${CMAKE_MATCH_5})
  set(second ${CMAKE_MATCH_6})
  set(zone_sign ${CMAKE_MATCH_7})
  set(zone_hours ${CMAKE_MATCH_8})
  set(zone_minutes ${CMAKE_MATCH_9})
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(FIND months ${month_name} month)
  if(month LESS 0)
    message(FATAL_ERROR "changelog: unknown month ${month_name}")
  endif()
  # A day that the month has: 31 Apr or 29 Feb 2026 is no date.
  set(month_days 31 28 31 30 31 30 31 31 30 31 30 31)
  list(GET month_days ${month} last_day)
  math(EXPR by_4 "${year} % 4")
  math(EXPR by_100 "${year} % 100")
  math(EXPR by_400 "${year} % 400")
  if(month EQUAL 1 AND by_4 EQUAL 0 AND (NOT by_100 EQUAL 0 OR by_400 EQUAL 0))
    set(last_day 29)
  endif()
  if(day LESS 1 OR day GREATER last_day)
    message(FATAL_ERROR "changelog: no such day in the newest entry's "
            "trailer: ${day} ${month_name} ${year}")
  endif()
  math(EXPR month "${month} + 1")
  # Days from the civil date by the proleptic Gregorian calendar, with the
  # year taken to start in March so that the leap day ends it.
  if(month GREATER 2)
    set(march_year ${year})
    math(EXPR march_month "${month} - 3")
  else()
    math(EXPR march_year "${year} - 1")
    math(EXPR march_month "${month} + 9")
  endif()
  math(EXPR era_year "${march_year} % 400")
  math(EXPR era_day "${era_year} * 365 + ${era_year} / 4 - ${era_year} / 100 \
+ (153 * ${march_month} + 2) / 5 + ${day} - 1")
  math(EXPR days "${march_year} / 400 * 146097 + ${era_day} - 719468")
  # The zone is the local time's lead on UTC; taking it off gives UTC.
  math(EXPR zone "${zone_hours} * 3600 + ${zone_minutes} * 60")
  if(zone_sign STREQUAL "+")
    math(EXPR zone "0 - ${zone}")
  endif()
  math(EXPR epoch "${days} * 86400 + ${hour} * 3600 + ${minute} * 60 \
+ ${second} + ${zone}")
  # Two digits each: the day may come with its leading zero or without.
  if(month LESS 10)
    set(month 0${month})
  endif()
  if(day MATCHES "^[0-9]$")
    set(day 0${day})
  endif()
  set(${epoch_variable} ${epoch} PARENT_SCOPE)
  set(${date_variable} ${year}-${month}-${day} PARENT_SCOPE)
endfunction()
