// spwm_header's name check: the names it takes, and for each rule and
// each list a name it refuses, with the line that says why.
#include "name_check.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

TEST(name_problem, takes_names_that_only_look_reserved)
{
    // Each begins, ends or is built like a reserved name without being
    // one; Table_1 and i hold upper-case or one-letter names.
    for (const char* name :
         {"t",         "i",          "in",
          "pwm",       "Table_1",    "spwm_256",
          "int8",      "classes",    "do_",
          "final",     "override",   "uint8",
          "stdint",    "code_table", "main_table",
          "mains",     "t_",         "table_p",
          "PWM_table", "PRI_table",  "SCN_table",
          "pgm",       "PORTb",      "ADC_vector",
          "my_vect",   "x1y2z3",     "abcdefghijklmnopqrstuvwxyz01234"})
        EXPECT_EQ(name_problem(name), "") << name;
}

TEST(name_problem, refuses_each_rule_and_list_with_its_line)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "the name is empty"},
        {"spwm-256", "the name 'spwm-256' is not a C name: it may hold only "
                     "ASCII letters, digits and underscores"},
        {"t\xC3\xA4", "the name 't\\xc3\\xa4' is not a C name: it may hold "
                      "only ASCII letters, digits and underscores"},
        {"1table", "the name '1table' is not a C name: it starts with a "
                   "digit"},
        {"abcdefghijklmnopqrstuvwxyz012345",
         "the name 'abcdefghijklmnopqrstuvwxyz012345' is longer than 31 "
         "characters, the most that C keeps apart in an external name"},
        {"int", "the name 'int' is a keyword of C or C++"},
        {"using", "the name 'using' is a keyword of C or C++"},
        {"_Bool", "the name '_Bool' is a keyword of C or C++"},
        {"wchar_t", "the name 'wchar_t' is a keyword of C or C++"},
        {"xor_eq", "the name 'xor_eq' is a keyword of C or C++"},
        {"code", "the name 'code' is a keyword of Keil C51 or sdcc"},
        {"sfr16", "the name 'sfr16' is a keyword of Keil C51 or sdcc"},
        {"main", "the name 'main' is C's entry function"},
        {"std", "the name 'std' is the namespace of C++'s library"},
        {"bit_is_set", "the name 'bit_is_set' is a macro of <avr/io.h>, "
                       "which <avr/pgmspace.h> includes"},
        {"strtok_rP", "the name 'strtok_rP' is a function of <avr/pgmspace.h>"},
        {"offsetof", "the name 'offsetof' is a macro of <stddef.h>, which "
                     "<avr/pgmspace.h> includes"},
        {"linux", "the name 'linux' is a macro that gcc and clang define in "
                  "their GNU modes"},
        {"sreg", "the name 'sreg' would give the header the macro SREG_H, "
                 "which <avr/io.h> defines"},
        {"Tst_Rx", "the name 'Tst_Rx' would give the header the macro "
                   "TST_RX_LENGTH, which <avr/io.h> defines"},
        {"_stdint", "the name '_stdint' starts with an underscore: C "
                    "reserves such names"},
        {"a__b", "the name 'a__b' holds two underscores in a row: C++ "
                 "reserves such names, and sdcc's keywords are spelt so"},
        {"PORTB", "the name 'PORTB' has no lower-case letter: such names "
                  "are left to macros (<stdint.h>'s INT8_MAX, avr-libc's "
                  "PROGMEM and registers, the header's own NAME_LENGTH)"},
        {"uint16_t", "the name 'uint16_t' ends in _t, as the types of "
                     "<stdint.h> do"},
        {"PRId8", "the name 'PRId8' starts as the macros of <inttypes.h> "
                  "do (PRI or SCN, then a lower-case letter or X; "
                  "<avr/pgmspace.h> includes it)"},
        {"SCNXtable", "the name 'SCNXtable' starts as the macros of "
                      "<inttypes.h> do (PRI or SCN, then a lower-case "
                      "letter or X; <avr/pgmspace.h> includes it)"},
        {"pgm_read_word", "the name 'pgm_read_word' starts with pgm_, as "
                          "the macros of <avr/pgmspace.h> do"},
        {"strlen_P", "the name 'strlen_P' ends in _P or _PF, as the "
                     "functions of <avr/pgmspace.h> do"},
        {"memcpy_PF", "the name 'memcpy_PF' ends in _P or _PF, as the "
                      "functions of <avr/pgmspace.h> do"},
        {"ADC_vect_num", "the name 'ADC_vect_num' is shaped as avr-libc's "
                         "names of a device's vectors and bit masks "
                         "(ADC_vect, PIN0_bm)"},
        {"PORT_struct", "the name 'PORT_struct' is shaped as avr-libc's "
                        "names of a device's vectors and bit masks "
                        "(ADC_vect, PIN0_bm)"},
    };
    for (const auto& [name, line] : cases)
        EXPECT_EQ(name_problem(name), line);
}

TEST(name_problem, shows_a_name_on_one_line_escaped_and_cut)
{
    // Every byte that is not printable ASCII, and the backslash, escaped;
    // more than 40 bytes cut to 40 and "...".
    EXPECT_EQ(name_problem(std::string("a\nb\r\t\\\0\x7f\xff'", 10)),
              "the name 'a\\nb\\r\\t\\\\\\x00\\x7f\\xff'' is not a C name: "
              "it may hold only ASCII letters, digits and underscores");
    EXPECT_EQ(name_problem(std::string(40, 'x') + "-"),
              "the name '" + std::string(40, 'x') +
                  "...' is not a C name: it may hold only ASCII letters, "
                  "digits and underscores");
    EXPECT_EQ(name_problem(std::string(39, 'x') + "-"),
              "the name '" + std::string(39, 'x') +
                  "-' is not a C name: it may hold only ASCII letters, "
                  "digits and underscores");
}

}  // namespace
