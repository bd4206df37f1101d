# Firmware headers of SPWM tables, made by piping spwm_table's output into
# spwm_header as `echo 256 | spwm_table | spwm_header spwm_256 -o spwm_256.h`
# does, but without a shell, so that Windows hosts run it too.
# spwm_tableConfig.cmake includes this file.  Run as a script it makes one
# header:
#
#   cmake -DSPWM_TABLE_EXECUTABLE=... -DSPWM_HEADER_EXECUTABLE=...
#         -DNAME=spwm_256 -DSAMPLES=256 -DOUTPUT=spwm_256.h
#         -P spwm_table_header.cmake
#
# A build runs it with -DSTAMP=<file> instead of NAME and SAMPLES: the
# stamp spwm_table_add_header() wrote, which sets the two.
include_guard(GLOBAL)
# Included by find_package() or include() this runs in a policy scope of
# its own, and the functions keep these settings when called: the newer
# CMake's behaviour up to 3.31 (Debian 13's), where it has it.
cmake_policy(VERSION 3.25...3.31)

# _spwm_table_check_arguments(COMMAND KEYWORD...): stops with COMMAND's name
# when one of the KEYWORDs was given no value or arguments were left over,
# as cmake_parse_arguments() left them in the caller's arg_ variables.
macro(_spwm_table_check_arguments command)
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "${command}: unexpected arguments: "
                        "${arg_UNPARSED_ARGUMENTS}")
  endif()
  foreach(_spwm_table_keyword IN ITEMS ${ARGN})
    if(NOT DEFINED arg_${_spwm_table_keyword}
       OR arg_${_spwm_table_keyword} STREQUAL "")
      message(FATAL_ERROR "${command}: ${_spwm_table_keyword} needs a value")
    endif()
  endforeach()
endmacro()

# _spwm_table_check_count(COMMAND): stops with COMMAND's name when the
# caller's arg_SAMPLES is not written in decimal digits, with a minus at
# most.  The programs read a count as they read a typed one: "8x", "+8"
# and " 8" as 8, "8 9" as two tables.  The package takes the digits alone,
# so that one count has one spelling and one stamp.  A negative count goes
# on to the maker, which says why it makes no table of it, as it does for
# any other count out of its range.  A count beyond the largest table,
# 2147483647 values (spwm_table's largest count), stops here too: the table
# writer would answer it with no table, and the header maker say only that
# it found none.
macro(_spwm_table_check_count command)
  if(NOT arg_SAMPLES MATCHES "^-?[0-9]+$")
    # The count as it would be written, where blanks or a plus were all
    # that was wrong with it.
    string(STRIP "${arg_SAMPLES}" _spwm_table_digits)
    string(REGEX REPLACE "^[+]" "" _spwm_table_digits "${_spwm_table_digits}")
    set(_spwm_table_hint "")
    if(_spwm_table_digits MATCHES "^[0-9]+$")
      set(_spwm_table_hint " (as ${_spwm_table_digits})")
    endif()
    # The message starts with a blank: CMake then prints it as it stands,
    # unwrapped, so that every blank of the value shows between its quotes.
    message(FATAL_ERROR " ${command}: SAMPLES \"${arg_SAMPLES}\" is not a "
            "count: write it in decimal digits alone${_spwm_table_hint}")
  endif()
  # Compared as digits, without leading zeros: math() would overflow on
  # a long count.
  string(REGEX REPLACE "^0+([0-9])" "\\1" _spwm_table_digits "${arg_SAMPLES}")
  string(LENGTH "${_spwm_table_digits}" _spwm_table_length)
  if(NOT arg_SAMPLES MATCHES "^-" AND (_spwm_table_length GREATER 10
     OR (_spwm_table_length EQUAL 10
         AND _spwm_table_digits STRGREATER "2147483647")))
    message(FATAL_ERROR "${command}: SAMPLES ${arg_SAMPLES} is beyond the "
            "largest table, of 2147483647 values")
  endif()
endmacro()

# _spwm_table_program(COMMAND PROGRAM OUT): sets OUT to the file of the
# package's PROGRAM (spwm_table or spwm_header): the imported target
# spwm_table::PROGRAM's where there is one (a project after find_package),
# the file SPWM_TABLE_EXECUTABLE or SPWM_HEADER_EXECUTABLE names otherwise
# (a script, or a project that includes this file by hand).  Stops with
# COMMAND's name unless that is a file that is there now, so that a
# program gone from the prefix stops the configure rather than the build.
function(_spwm_table_program command program out)
  string(TOUPPER "${program}_EXECUTABLE" variable)
  if(TARGET "spwm_table::${program}")
    set(source "spwm_table::${program}")
    get_target_property(file "${source}" IMPORTED_LOCATION)
  else()
    set(source "${variable}")
    set(file "${${variable}}")
  endif()
  if(NOT EXISTS "${file}" OR IS_DIRECTORY "${file}")
    message(FATAL_ERROR "${command}: no program in ${source} (\"${file}\"); "
            "find_package(spwm_table) sets it")
  endif()
  set("${out}" "${file}" PARENT_SCOPE)
endfunction()

# spwm_table_make_header(NAME <name> SAMPLES <count> OUTPUT <file>)
#
# Writes the header of the table of <count> values called <name> to <file>
# now, in a project or in a script (cmake -P).  The header reaches <file>
# only once spwm_header has written it whole: when the maker refuses, <file>
# is left as it was and the run stops with the maker's own line
# ("spwm_header: ...") in its message.  <file> is taken from the current
# binary folder when relative.  Runs the programs of the imported targets
# spwm_table::spwm_table and spwm_table::spwm_header where they are defined,
# and those SPWM_TABLE_EXECUTABLE and SPWM_HEADER_EXECUTABLE name otherwise,
# as in a script; find_package(spwm_table) defines all four.
function(spwm_table_make_header)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "NAME;SAMPLES;OUTPUT" "")
  _spwm_table_check_arguments(spwm_table_make_header NAME SAMPLES OUTPUT)
  _spwm_table_check_count(spwm_table_make_header)
  _spwm_table_program(spwm_table_make_header spwm_table table_program)
  _spwm_table_program(spwm_table_make_header spwm_header header_program)
  cmake_path(ABSOLUTE_PATH arg_OUTPUT
             BASE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}" NORMALIZE
             OUTPUT_VARIABLE output)
  # The count goes in as a typed line would, from a file beside the header
  # (which also makes the header's folder).  spwm_header -o writes the
  # header beside its place and moves it there only when whole, so that a
  # refusal or a stop halfway never leaves a header that a build would
  # take as made.
  set(input "${output}.input")
  file(WRITE "${input}" "${arg_SAMPLES}\n")
  execute_process(COMMAND "${table_program}"
                  COMMAND "${header_program}" "${arg_NAME}"
                          -o "${output}"
                  INPUT_FILE "${input}" OUTPUT_QUIET
                  ERROR_VARIABLE errors RESULTS_VARIABLE results)
  file(REMOVE "${input}")
  if(NOT results STREQUAL "0;0")
    # What the programs said, each line indented: CMake prints such lines
    # as they stand, unwrapped.
    list(GET results 0 table_status)
    list(GET results 1 header_status)
    string(STRIP "${errors}" errors)
    string(REPLACE "\n" "\n  " errors "${errors}")
    message(FATAL_ERROR "spwm_table_make_header: no header called "
            "${arg_NAME} of ${arg_SAMPLES} values (spwm_table exited with "
            "${table_status}, spwm_header with ${header_status}):\n  ${errors}")
  endif()
endfunction()

# spwm_table_add_header(<target> NAME <name> SAMPLES <count>)
#
# Makes <name>.h, the firmware header of the table of <count> values called
# <name>, at build time with the installed spwm_table and spwm_header (host
# programs, whatever compiler builds <target>; the imported targets
# spwm_table::spwm_table and spwm_table::spwm_header where they are
# defined, the files the two variables name otherwise), in a folder of
# <target>'s own in the current binary folder, and puts that folder on
# <target>'s include path: `#include "<name>.h"`.  Call it in the folder
# that defines <target>, once for each table: a <name> given twice for one
# target, or two that differ only in case (whose macros would be the
# same), stop the configure.
# <count> is written in decimal digits alone, 2147483647 at most.  The
# programs must be there at every configure.  The header is made again
# when <count> or <name> changes or a program or this file is replaced,
# and not otherwise: the build takes the two from a stamp, which the
# configure rewrites only when they change.  A header of an earlier
# <name> is removed.  The configure runs the maker once whenever <name> or
# <count> is new, and stops with the maker's own line for a name or count
# it refuses.
#
# Cross-compiling: a toolchain file with CMAKE_FIND_ROOT_PATH_MODE_PACKAGE
# ONLY has find_package() look only under CMAKE_FIND_ROOT_PATH: put the
# prefix spwm_table is installed in there too, as the firmware's own
# libraries are (-DCMAKE_FIND_ROOT_PATH=<prefix> with a toolchain file that
# appends its own folders to it; /usr for the Debian package), or set
# spwm_table_DIR to <prefix>/lib/cmake/spwm_table.
# CMAKE_FIND_ROOT_PATH_MODE_PROGRAM may be anything: the programs are not
# searched for.
function(spwm_table_add_header target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "NAME;SAMPLES" "")
  _spwm_table_check_add_call("${target}")
  _spwm_table_check_count(spwm_table_add_header)
  # Checked at every configure: the maker runs only when the stamp changes.
  _spwm_table_program(spwm_table_add_header spwm_table table_program)
  _spwm_table_program(spwm_table_add_header spwm_header header_program)
  _spwm_table_claim_name("${target}" "${arg_NAME}" "${arg_SAMPLES}")
  _spwm_table_table_files("${target}" "${arg_NAME}" dir stamp header)
  _spwm_table_write_stamp("${stamp}" "${arg_NAME}" "${arg_SAMPLES}")
  _spwm_table_add_header_command("${header}" "${stamp}" "${arg_NAME}"
                                 "${arg_SAMPLES}")
  _spwm_table_attach_header("${target}" "${dir}" "${header}" "${stamp}")
endfunction()

# _spwm_table_check_add_call(TARGET): stops spwm_table_add_header() in a
# script, for arguments its caller's cmake_parse_arguments() left over or
# a keyword without a value, for a TARGET that is not there, and when
# called in another folder than the one that defines TARGET.
function(_spwm_table_check_add_call target)
  if(CMAKE_SCRIPT_MODE_FILE)
    message(FATAL_ERROR "spwm_table_add_header: a script has no targets; "
                        "spwm_table_make_header makes a header now")
  endif()
  _spwm_table_check_arguments(spwm_table_add_header NAME SAMPLES)
  if(NOT TARGET "${target}")
    message(FATAL_ERROR "spwm_table_add_header: no target ${target}")
  endif()
  get_target_property(source_dir "${target}" SOURCE_DIR)
  if(NOT source_dir STREQUAL CMAKE_CURRENT_SOURCE_DIR)
    # A custom command's output only becomes a rule for targets of its own
    # folder.
    message(FATAL_ERROR "spwm_table_add_header: call it in ${source_dir}, "
                        "which defines ${target}")
  endif()
endfunction()

# _spwm_table_claim_name(TARGET NAME SAMPLES): notes the table NAME of
# TARGET for this configure, and stops when TARGET has a table of that
# name already or of one that differs from it only in case: spwm and Spwm
# share their macros (SPWM_LENGTH and the rest), and on a file system that
# ignores case their headers too.
function(_spwm_table_claim_name target name samples)
  string(TOLOWER "${name}" folded)
  set(known "_spwm_table_table:${target}:${folded}")
  get_property(earlier GLOBAL PROPERTY "${known}")
  if(earlier)
    list(GET earlier 0 earlier_name)
    list(GET earlier 1 earlier_samples)
    if(earlier_name STREQUAL name)
      set(why "a second ${name}.h")
    else()
      string(TOUPPER "${name}" upper)
      string(CONCAT why "a table whose name differs from it only in case, "
             "with the same macros (${upper}_LENGTH, ${upper}_AT, "
             "${upper}_EXTERN)")
    endif()
    message(FATAL_ERROR "spwm_table_add_header: target ${target} has the "
            "table NAME ${earlier_name} SAMPLES ${earlier_samples} already; "
            "NAME ${name} SAMPLES ${samples} would make ${why}")
  endif()
  set_property(GLOBAL PROPERTY "${known}" "${name}" "${samples}")
endfunction()

# _spwm_table_table_files(TARGET NAME DIR STAMP HEADER): sets DIR to
# TARGET's folder of headers in the current binary folder, and STAMP and
# HEADER to the table NAME's stamp and header in it.
function(_spwm_table_table_files target name dir_out stamp_out header_out)
  set(dir "${CMAKE_CURRENT_BINARY_DIR}/spwm_table/${target}")
  set("${dir_out}" "${dir}" PARENT_SCOPE)
  set("${stamp_out}" "${dir}/${name}.stamp" PARENT_SCOPE)
  set("${header_out}" "${dir}/${name}.h" PARENT_SCOPE)
endfunction()

# _spwm_table_write_stamp(STAMP NAME SAMPLES): writes NAME and SAMPLES to
# STAMP, which the script that makes the header reads, when they are not
# what it holds; before that the maker runs once on them, so that a name or
# count it refuses stops the configure, and each is a word by then.
function(_spwm_table_write_stamp stamp name samples)
  set(facts "set(NAME ${name})\nset(SAMPLES ${samples})\n")
  set(stamped "")
  if(EXISTS "${stamp}")
    file(READ "${stamp}" stamped)
  endif()
  if(NOT stamped STREQUAL facts)
    # Stops here, before a name the maker refuses has named any file; the
    # trial header's own name is no C name, so no table's header has it.
    cmake_path(REPLACE_FILENAME stamp "configure-check.h"
               OUTPUT_VARIABLE trial)
    spwm_table_make_header(NAME "${name}" SAMPLES "${samples}"
                           OUTPUT "${trial}")
    file(REMOVE "${trial}")
    file(WRITE "${stamp}" "${facts}")
  endif()
endfunction()

# _spwm_table_add_header_command(HEADER STAMP NAME SAMPLES): the build's
# rule for HEADER: this file run as a script on STAMP, made again when the
# stamp, this file or a program changes.  The programs are the imported
# targets' files where there are targets, and the variables' otherwise.
function(_spwm_table_add_header_command header stamp name samples)
  set(defines "")
  set(programs "")
  foreach(program IN ITEMS spwm_table spwm_header)
    string(TOUPPER "${program}_EXECUTABLE" variable)
    if(TARGET "spwm_table::${program}")
      set(file "$<TARGET_FILE:spwm_table::${program}>")
    else()
      set(file "${${variable}}")
    endif()
    list(APPEND defines "-D${variable}=${file}")
    list(APPEND programs "${file}")
  endforeach()
  add_custom_command(OUTPUT "${header}"
    COMMAND "${CMAKE_COMMAND}" ${defines}
            "-DSTAMP=${stamp}" "-DOUTPUT=${header}"
            -P "${CMAKE_CURRENT_FUNCTION_LIST_FILE}"
    DEPENDS ${programs} "${stamp}" "${CMAKE_CURRENT_FUNCTION_LIST_FILE}"
    COMMENT "Making ${name}.h, an SPWM table of ${samples} values"
    VERBATIM)
endfunction()

# _spwm_table_attach_header(TARGET DIR HEADER STAMP): makes HEADER a source
# of TARGET and DIR a folder on its include path, and keeps HEADER and
# STAMP from the pruning of DIR at the end of its folder's configure.
function(_spwm_table_attach_header target dir header stamp)
  target_sources("${target}" PRIVATE "${header}")
  target_include_directories("${target}" PRIVATE "${dir}")
  set(kept "_spwm_table_kept:${dir}")
  get_property(known GLOBAL PROPERTY "${kept}" SET)
  if(NOT known)
    cmake_language(EVAL CODE
      "cmake_language(DEFER CALL _spwm_table_prune [==[${dir}]==])")
  endif()
  set_property(GLOBAL APPEND PROPERTY "${kept}" "${header}" "${stamp}")
endfunction()

# _spwm_table_prune(DIR): removes the headers and stamps in DIR that no
# call of this configure made, so that a header of a former name can no
# longer be included by mistake.
function(_spwm_table_prune dir)
  get_property(kept GLOBAL PROPERTY "_spwm_table_kept:${dir}")
  file(GLOB found "${dir}/*.h" "${dir}/*.stamp")
  foreach(file IN LISTS found)
    if(NOT file IN_LIST kept)
      file(REMOVE "${file}")
    endif()
  endforeach()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(DEFINED STAMP)
    include("${STAMP}")
  endif()
  spwm_table_make_header(NAME "${NAME}" SAMPLES "${SAMPLES}" OUTPUT "${OUTPUT}")
endif()
