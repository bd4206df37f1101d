# The code's own checkers as tests: the sources must be formatted as
# .clang-format says, and the program's sources must pass .clang-tidy's
# checks with every warning an error.  A missing tool fails its test.
find_program(SPWM_CLANG_FORMAT clang-format)
find_program(SPWM_CLANG_TIDY clang-tidy)
if(NOT SPWM_CLANG_FORMAT)
  set(SPWM_CLANG_FORMAT clang-format)
endif()
if(NOT SPWM_CLANG_TIDY)
  set(SPWM_CLANG_TIDY clang-tidy)
endif()

file(GLOB_RECURSE spwm_formatted_sources CONFIGURE_DEPENDS
     LIST_DIRECTORIES false RELATIVE ${PROJECT_SOURCE_DIR}
     ${PROJECT_SOURCE_DIR}/src/*.cpp ${PROJECT_SOURCE_DIR}/src/*.h
     ${PROJECT_SOURCE_DIR}/tests/*.cpp ${PROJECT_SOURCE_DIR}/tests/*.h
     ${PROJECT_SOURCE_DIR}/bench/*.cpp ${PROJECT_SOURCE_DIR}/bench/*.h
     ${PROJECT_SOURCE_DIR}/tools/*.cpp)
add_test(NAME format
         COMMAND ${SPWM_CLANG_FORMAT} --dry-run -Werror ${spwm_formatted_sources}
         WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})

# The compile commands of this build tell clang-tidy how each unit is
# compiled.  GCC's link-time optimisation flags mean nothing to clang.
file(GLOB spwm_program_sources CONFIGURE_DEPENDS LIST_DIRECTORIES false
     RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/src/*.cpp)
add_test(NAME tidy
         COMMAND ${SPWM_CLANG_TIDY} -p ${PROJECT_BINARY_DIR} --quiet
                 --extra-arg=-Wno-ignored-optimization-argument
                 ${spwm_program_sources}
         WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
