# Cross-compiles C and C++ for AVR microcontrollers with avr-gcc and
# avr-libc as Debian installs them (packages gcc-avr and avr-libc); copy it
# into a firmware project and configure with
#
#   cmake -DCMAKE_TOOLCHAIN_FILE=avr-gcc.cmake -DAVR_MCU=atmega328p ...
#
# The compilers and other programs of the build machine are found on its
# PATH; the target's libraries, headers and CMake packages only under
# CMAKE_FIND_ROOT_PATH, which starts with what is given on the command line
# (there put the prefix of a package such as spwm_table) and ends with
# avr-libc's folder.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR avr)

set(AVR_MCU atmega328p CACHE STRING "The AVR chip, as avr-gcc -mmcu= names it")
set(CMAKE_C_COMPILER avr-gcc)
set(CMAKE_CXX_COMPILER avr-g++)
set(CMAKE_C_FLAGS_INIT "-mmcu=${AVR_MCU}")
set(CMAKE_CXX_FLAGS_INIT "-mmcu=${AVR_MCU}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-mmcu=${AVR_MCU}")

list(APPEND CMAKE_FIND_ROOT_PATH /usr/lib/avr)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
