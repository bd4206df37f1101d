# cmake -D TRAILER=LINE -P release_date.cmake: writes "-- EPOCH DATE", the
# moment and the date that spwm_release_date makes of the changelog trailer
# LINE, on standard output.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/release_date.cmake)
spwm_release_date("${TRAILER}" epoch date)
message(STATUS "${epoch} ${date}")
