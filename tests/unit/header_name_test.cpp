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
    // one; Table_1 and i hold upper-case or one-letter names.  The second
    // row are names that no toolchain takes, though their shapes are
    // those of some names that toolchains do take (spwm_t as uint8_t,
    // motor_P as strlen_P, pgm_tab as pgm_read_byte), or that name a
    // header's guard (reg8051 as sdcc's REG8051_H, fbyte_cnt0 and sreg as
    // avr-libc's FBYTE_CNT0_H and SREG_H), or a keyword of no compiler
    // that runs here (flash).  The third row holds the edges of the bytes
    // a name may have: a lower-case a or z as the only lower-case letter,
    // a Z and a 9 after the first byte.
    for (const char* name :
         {"t",         "i",           "in",
          "pwm",       "Table_1",     "spwm_256",
          "int8",      "classes",     "do_",
          "final",     "override",    "uint8",
          "stdint",    "code_table",  "main_table",
          "mains",     "t_",          "table_p",
          "PWM_table", "PRI_table",   "SCN_table",
          "pgm",       "PORTb",       "ADC_vector",
          "vect",      "x1y2z3",      "abcdefghijklmnopqrstuvwxyz01234",
          "spwm_t",    "motor_P",     "pgm_tab",
          "reg8051",   "fbyte_cnt0",  "sreg",
          "flash",     "Spwm_vector", "TABLE_a",
          "TABLE_z",   "Zeta_9"})
        EXPECT_EQ(name_problem(name), "") << name;
    // Near the shapes of interrupt handlers and of the header's own guard
    // without being them: the case, the underscore or the ending differs.
    for (const char* name :
         {"Handler", "IRQHandler", "SysTick_handler", "Usart1_IRQ",
          "Spwm_Handlers", "spwm_table_guard_sine", "SPWM_TABLE_GUARDs",
          "SPWM_TABLE_sine", "sPWM_TABLE_GUARD_sine"})
        EXPECT_EQ(name_problem(name), "") << name;
}

TEST(name_problem, refuses_each_rule_and_list_with_its_line)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "the name is empty"},
        {"spwm-256", "the name 'spwm-256' is not a C name: it may hold only "
                     "ASCII letters, digits and underscores"},
        {"-x", "the name '-x' is not a C name: it may hold only ASCII "
               "letters, digits and underscores"},
        {"t\xC3\xA4", "the name 't\\xc3\\xa4' is not a C name: it may hold "
                      "only ASCII letters, digits and underscores"},
        // gcc takes a dollar in a name; C does not.
        {"spwm$256", "the name 'spwm$256' is not a C name: it may hold only "
                     "ASCII letters, digits and underscores"},
        // The first digit and the last, which C takes only after a
        // letter or an underscore: 0abc would give #define 0ABC_EXTERN.
        {"1table", "the name '1table' is not a C name: it starts with a "
                   "digit"},
        {"0abc", "the name '0abc' is not a C name: it starts with a digit"},
        {"9abc", "the name '9abc' is not a C name: it starts with a digit"},
        {"abcdefghijklmnopqrstuvwxyz012345",
         "the name 'abcdefghijklmnopqrstuvwxyz012345' is longer than 31 "
         "characters, the most that C keeps apart in an external name"},
        {"int", "the name 'int' is a keyword of C or C++"},
        {"using", "the name 'using' is a keyword of C or C++"},
        {"_Bool", "the name '_Bool' is a keyword of C or C++"},
        {"wchar_t", "the name 'wchar_t' is a keyword of C or C++"},
        {"xor_eq", "the name 'xor_eq' is a keyword of C or C++"},
        {"code", "the name 'code' is a keyword of Keil C51"},
        {"sfr16", "the name 'sfr16' is a keyword of Keil C51"},
        {"small", "the name 'small' is a keyword of Keil C51"},
        {"main", "the name 'main' is C's entry function"},
        {"_stdint", "the name '_stdint' starts with an underscore: C "
                    "reserves such names"},
        {"a__b", "the name 'a__b' holds two underscores in a row: C++ "
                 "reserves such names, and sdcc's keywords are spelt so"},
        {"PORTB", "the name 'PORTB' has no lower-case letter: such names "
                  "are left to macros (<stdint.h>'s INT8_MAX, avr-libc's "
                  "PROGMEM and registers, the header's own NAME_LENGTH)"},
        {"SINE256", "the name 'SINE256' has no lower-case letter: such "
                    "names are left to macros (<stdint.h>'s INT8_MAX, "
                    "avr-libc's PROGMEM and registers, the header's own "
                    "NAME_LENGTH)"},
        // A vector of no device yet, and one that is.
        {"Spwm_vect", "the name 'Spwm_vect' ends as avr-libc's interrupt "
                      "vectors do (_vect): the table would be the vector's "
                      "handler"},
        {"SPM_Ready_vect", "the name 'SPM_Ready_vect' ends as avr-libc's "
                           "interrupt vectors do (_vect): the table would "
                           "be the vector's handler"},
        {"ADC_vect_num", "the name 'ADC_vect_num' ends as avr-libc's "
                         "interrupt vectors do (_vect_num): the table would "
                         "be the vector's handler"},
        // Cortex-M start-up files' weak handlers: an exception's, an
        // interrupt's of either spelling, and one of no start-up file.
        {"SysTick_Handler",
         "the name 'SysTick_Handler' ends as the exception and interrupt "
         "handlers of Cortex-M start-up files do (_Handler): the table "
         "would be the handler of that exception or interrupt"},
        {"SERCOM0_Handler",
         "the name 'SERCOM0_Handler' ends as the exception and interrupt "
         "handlers of Cortex-M start-up files do (_Handler): the table "
         "would be the handler of that exception or interrupt"},
        {"USART1_IRQHandler",
         "the name 'USART1_IRQHandler' ends as the interrupt handlers of "
         "Cortex-M start-up files do (_IRQHandler): the table would be the "
         "interrupt's handler"},
        {"Spwm_IRQHandler",
         "the name 'Spwm_IRQHandler' ends as the interrupt handlers of "
         "Cortex-M start-up files do (_IRQHandler): the table would be the "
         "interrupt's handler"},
        // The header's guard is this stem and the name as given.
        {"SPWM_TABLE_GUARD_sine",
         "the name 'SPWM_TABLE_GUARD_sine' begins as the header's include "
         "guards do (SPWM_TABLE_GUARD_): the header of the table named by "
         "the rest defines it as its guard"},
        {"SPWM_TABLE_GUARD_x1",
         "the name 'SPWM_TABLE_GUARD_x1' begins as the header's include "
         "guards do (SPWM_TABLE_GUARD_): the header of the table named by "
         "the rest defines it as its guard"},
    };
    for (const auto& [name, line] : cases)
        EXPECT_EQ(name_problem(name), line);
}

TEST(name_problem, refuses_what_the_toolchains_take_saying_how_and_where)
{
    // Each how and where as the toolchains' headers and manuals have it:
    // gcc's built-ins (sin in ISO C, index only in GNU C), macros of a
    // device header alone (dW_BIT, attiny24a's debugWIRE pin), a name that
    // a device header poisons, a type of <stdint.h>, a macro of sdcc's
    // 8051 headers, macros of <mcs51reg.h> only with the model that its
    // comment asks firmware to define, and a name whose capitals with
    // _LENGTH are a macro of avr-libc's ATmega RF devices.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"sin", "the name 'sin' is a built-in function of gcc"},
        {"printf", "the name 'printf' is a built-in function of gcc"},
        {"index", "the name 'index' is a built-in function of gcc in its "
                  "GNU mode"},
        // The last name in byte order that the toolchains take: gcc's
        // manual lists ynl among the built-ins outside strict ISO C.
        {"ynl", "the name 'ynl' is a built-in function of gcc in its GNU "
                "mode"},
        {"linux", "the name 'linux' is a macro that gcc in its GNU mode "
                  "predefines"},
        {"dW_BIT", "the name 'dW_BIT' is a macro of avr-libc's <avr/io.h> "
                   "for the attiny24a"},
        {"POCRxRB", "the name 'POCRxRB' is declared by avr-libc's "
                    "<avr/io.h> for the atmega32m1"},
        {"uint16_t", "the name 'uint16_t' is declared by glibc's headers"},
        {"std", "the name 'std' is declared by glibc's headers in C++"},
        {"strtok_rP", "the name 'strtok_rP' is declared by avr-libc's "
                      "headers"},
        {"bit_is_set", "the name 'bit_is_set' is a macro of avr-libc's "
                       "headers"},
        {"RxD", "the name 'RxD' is a macro of sdcc's <P89LPC922.h>"},
        {"PcaX2", "the name 'PcaX2' is a macro of sdcc's <mcs51reg.h> with "
                  "MICROCONTROLLER_T89C51RD2 defined"},
        {"SiX2", "the name 'SiX2' is a macro of sdcc's <mcs51reg.h> with "
                 "MICROCONTROLLER_T89C51RD2 defined"},
        {"WdX2", "the name 'WdX2' is a macro of sdcc's <mcs51reg.h> with "
                 "MICROCONTROLLER_T89C51RD2 defined"},
        {"tst_rx", "the name 'tst_rx' would give the header the macro "
                   "TST_RX_LENGTH, a macro of avr-libc's <avr/io.h> for the "
                   "atmega1284rfr2"},
        {"Tst_Rx", "the name 'Tst_Rx' would give the header the macro "
                   "TST_RX_LENGTH, a macro of avr-libc's <avr/io.h> for the "
                   "atmega1284rfr2"},
    };
    for (const auto& [name, line] : cases)
        EXPECT_EQ(name_problem(name), line);
}

TEST(name_problem, finds_names_at_the_edges_of_the_data_buckets)
{
    // The data keeps its names in buckets of 16, each name spelt by what
    // it shares with the one before: the first name in byte order, the
    // last of a bucket and the first of the next, and names beside them
    // that no toolchain takes (longer, shorter, one byte after, before
    // the first name, after the last).
    const std::string atxmega =
        " is a macro of avr-libc's <avr/io.h> for the atxmega128a1";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"ACSR_struct", "the name 'ACSR_struct' is a macro of avr-libc's "
                        "<avr/io.h> for the atmega128rfa1"},
        {"AC_AC0STATE_bp", "the name 'AC_AC0STATE_bp'" + atxmega},
        {"AC_AC1CURR_bm", "the name 'AC_AC1CURR_bm'" + atxmega + "u"},
        {"AC_CALIB2_bp", "the name 'AC_CALIB2_bp'" + atxmega + "u"},
        {"AC_CALIB3_bm", "the name 'AC_CALIB3_bm'" + atxmega + "u"},
        {"yn", "the name 'yn' is a built-in function of gcc in its GNU "
               "mode"},
        {"Aa", ""},
        {"ACSR_structs", ""},
        {"ACSR_strucT", ""},
        {"AC_AC1CURR_b", ""},
        {"AC_AC0STATE_bq", ""},
        {"ynm", ""},
        {"zz", ""},
    };
    for (const auto& [name, line] : cases)
        EXPECT_EQ(name_problem(name), line) << name;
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
