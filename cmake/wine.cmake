# Wine for the Windows build's tests and benchmarks: one prefix for the
# build, one wineserver with Wine's own services, started before the first
# run and stopped after the last.  Every run then finds them up: it starts
# in milliseconds, not seconds, and no service of Wine's is left holding the
# pipes of the run that would otherwise have started it.  Their output goes
# to wine.log, not into the standard error that the tests compare; so would
# Wine's complaint about an unset XDG_RUNTIME_DIR, which the private runtime
# folder avoids.
#
# Sets SPWM_WINESERVER, the wineserver beside the emulator's wine;
# SPWM_WINE_ENVIRONMENT, the variables every run under Wine takes; and
# SPWM_WINE_START, the command that makes the prefix and starts the server
# (tools/wine_start.sh).
# Without Wine at all the tests and the benchmarks say so themselves, with
# whatever else they miss.
if(CMAKE_CROSSCOMPILING_EMULATOR)
  cmake_path(GET CMAKE_CROSSCOMPILING_EMULATOR PARENT_PATH spwm_wine_folder)
  find_program(SPWM_WINESERVER wineserver HINTS ${spwm_wine_folder}
               NO_DEFAULT_PATH REQUIRED)
endif()
set(spwm_wine_runtime ${CMAKE_BINARY_DIR}/wine-runtime)
set(SPWM_WINE_ENVIRONMENT WINEPREFIX=${CMAKE_BINARY_DIR}/wine-prefix
    WINEDEBUG=-all "WINEDLLOVERRIDES=mscoree,mshtml="
    XDG_RUNTIME_DIR=${spwm_wine_runtime})
set(SPWM_WINE_START sh ${PROJECT_SOURCE_DIR}/tools/wine_start.sh
    ${CMAKE_CROSSCOMPILING_EMULATOR} ${SPWM_WINESERVER} ${spwm_wine_runtime}
    ${CMAKE_BINARY_DIR}/wine.log)
