# The code's own checkers as tests: the sources (C++, and the C of the
# tests and the examples) must be formatted as .clang-format says, and the
# programs' sources must pass .clang-tidy's checks with every warning an
# error.  A missing tool stops the configure, with the tests' missing ones
# (tests/CMakeLists.txt).
foreach(tool IN ITEMS clang-format clang-tidy)
  string(MAKE_C_IDENTIFIER "SPWM_${tool}" variable)
  string(TOUPPER ${variable} variable)
  spwm_find_program(${variable} NAMES ${tool} NO_CMAKE_PATH
                    NO_CMAKE_ENVIRONMENT_PATH NO_CMAKE_SYSTEM_PATH)
endforeach()

file(GLOB_RECURSE spwm_formatted_sources CONFIGURE_DEPENDS
     LIST_DIRECTORIES false RELATIVE ${PROJECT_SOURCE_DIR}
     ${PROJECT_SOURCE_DIR}/src/*.cpp ${PROJECT_SOURCE_DIR}/src/*.h
     ${PROJECT_SOURCE_DIR}/tests/*.cpp ${PROJECT_SOURCE_DIR}/tests/*.h
     ${PROJECT_SOURCE_DIR}/tests/*.c ${PROJECT_SOURCE_DIR}/examples/*.c
     ${PROJECT_SOURCE_DIR}/bench/*.cpp ${PROJECT_SOURCE_DIR}/bench/*.h
     ${PROJECT_SOURCE_DIR}/tools/*.cpp)
add_test(NAME format
         COMMAND ${SPWM_CLANG_FORMAT} --dry-run -Werror ${spwm_formatted_sources}
         WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})

# The compile commands of this build tell clang-tidy how each unit is
# compiled.  GCC's link-time optimisation flags mean nothing to clang.
# Every unit under src/: the common part and each program's folder.
file(GLOB_RECURSE spwm_program_sources CONFIGURE_DEPENDS
     LIST_DIRECTORIES false RELATIVE ${PROJECT_SOURCE_DIR}
     ${PROJECT_SOURCE_DIR}/src/*.cpp)
add_test(NAME tidy
         COMMAND ${SPWM_CLANG_TIDY} -p ${PROJECT_BINARY_DIR} --quiet
                 --extra-arg=-Wno-ignored-optimization-argument
                 ${spwm_program_sources}
         WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
