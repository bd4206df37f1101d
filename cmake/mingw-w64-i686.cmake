# Cross-builds a 32-bit Windows console executable with MinGW-w64 (i686),
# and runs it, and the tests, under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

# The POSIX thread model gives std::mutex, which GoogleTest needs; the
# program itself uses no threads, and links everything statically.
find_program(SPWM_MINGW_CXX NAMES i686-w64-mingw32-g++-posix i686-w64-mingw32-g++
             REQUIRED)
find_program(SPWM_MINGW_CC NAMES i686-w64-mingw32-gcc-posix i686-w64-mingw32-gcc
             REQUIRED)
set(CMAKE_C_COMPILER ${SPWM_MINGW_CC})
set(CMAKE_CXX_COMPILER ${SPWM_MINGW_CXX})
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(SPWM_WINE wine)
if(SPWM_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${SPWM_WINE})
endif()
