// The name check: first what makes no C name at all, then the names of the
// lists below (each spelt out, as no rule covers them), then the rules for
// whole families of names that a C or C++ implementation, avr-libc or the
// header itself keeps for its own use.
#include "name_check.h"

#include <algorithm>

#include "shown_text.h"

namespace {

// Names that no rule covers, each with what it is.  Found in the
// standards, in the compilers' manuals, and by listing what the headers
// the header includes define on each target, for instance with
//   avr-gcc -mmcu=atmega328p -E -dM -x c - <<< '#include <avr/pgmspace.h>'
// (its macros) and the same with -E alone (its declarations), and likewise
// for sdcc's, clang's, glibc's and picolibc's <stdint.h>: the lower-case
// names left over once the rules below have done their part.
struct name_list {
    const char* what;   // what these names are, after "is"
    const char* names;  // the names, separated by blanks
};

constexpr name_list name_lists[] = {
    // C23's keywords (ISO/IEC 9899:2024, 6.4.1), its _Pragma operator, and
    // C++20's keywords with its alternative tokens ([lex.key],
    // [lex.digraph]).
    {"a keyword of C or C++",
     "_Alignas _Alignof _Atomic _BitInt _Bool _Complex _Decimal128 "
     "_Decimal32 _Decimal64 _Generic _Imaginary _Noreturn _Pragma "
     "_Static_assert _Thread_local alignas alignof and and_eq asm auto "
     "bitand bitor bool break case catch char char16_t char32_t char8_t "
     "class co_await co_return co_yield compl concept const const_cast "
     "consteval constexpr constinit continue decltype default delete do "
     "double dynamic_cast else enum explicit export extern false float for "
     "friend goto if inline int long mutable namespace new noexcept not "
     "not_eq nullptr operator or or_eq private protected public register "
     "reinterpret_cast requires restrict return short signed sizeof static "
     "static_assert static_cast struct switch template this thread_local "
     "throw true try typedef typeid typename typeof typeof_unqual union "
     "unsigned using virtual void volatile wchar_t while xor xor_eq"},
    // Keil C51's keywords without underscores, and those of sdcc's before
    // it spelt them with two (__code): older versions still take them.
    // Their using is C++'s too, and listed above.
    {"a keyword of Keil C51 or sdcc",
     "alien at banked bdata bit code compact critical data eeprom far "
     "flash idata interrupt large naked near nonbanked pdata reentrant "
     "sbit sfr sfr16 sfr32 shadowregs small wparam xdata"},
    {"C's entry function", "main"},
    // C++'s <stdint.h> may declare its types in namespace std too.
    {"the namespace of C++'s library", "std"},
    {"a macro of <avr/io.h>, which <avr/pgmspace.h> includes",
     "bit_is_clear bit_is_set loop_until_bit_is_clear "
     "loop_until_bit_is_set"},
    {"a function of <avr/pgmspace.h>", "strtok_rP"},
    {"a macro of <stddef.h>, which <avr/pgmspace.h> includes",
     "offsetof unreachable"},
    {"a macro that gcc and clang define in their GNU modes", "i386 linux unix"},
};

// Header macros that the included headers define too: a name that is
// their stem in capitals would make the header's own macro of that name
// (SPWM_256_H for spwm_256).  <avr/io.h> defines SREG_H, a bit of the
// status register, for every device, and TST_RX_LENGTH for the ATmega RF
// devices.
struct taken_macro {
    const char* stem;   // the name in capitals
    const char* macro;  // the header's macro that is taken
};

constexpr taken_macro taken_macros[] = {
    {"SREG", "SREG_H"},
    {"TST_RX", "TST_RX_LENGTH"},
};

// The lower-case endings that avr-libc's device headers give upper-case
// names: interrupt vectors (ADC_vect, ADC_vect_num), and on XMEGA bit
// masks and positions, group masks, positions and configurations, and
// the types of the modules (PORT_struct).
constexpr const char* avr_device_endings =
    "vect vect_num bm bp gm gp gc enum struct";

// True when the blank-separated `words` hold `word`.
bool holds_word(std::string_view words, std::string_view word)
{
    while (!words.empty()) {
        const std::size_t blank = words.find(' ');
        if (words.substr(0, blank) == word)
            return true;
        if (blank == std::string_view::npos)
            return false;
        words.remove_prefix(blank + 1);
    }
    return false;
}

// True for the bytes of a C name: ASCII letters, digits and underscores.
bool is_name_byte(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           (c >= '0' && c <= '9') || c == '_';
}

// True for the lower-case ASCII letters.
bool is_lower(char c)
{
    return c >= 'a' && c <= 'z';
}

// `name` in capitals, as the header's macros spell it.
std::string in_capitals(std::string_view name)
{
    std::string capitals(name);
    for (char& c : capitals)
        if (is_lower(c))
            c = static_cast<char>(c - 'a' + 'A');
    return capitals;
}

// True when `name` starts with `start`.
bool starts_with(std::string_view name, std::string_view start)
{
    return name.substr(0, start.size()) == start;
}

// True when `name` ends with `end`.
bool ends_with(std::string_view name, std::string_view end)
{
    return name.size() >= end.size() &&
           name.substr(name.size() - end.size()) == end;
}

// The name as avr-libc names a device's vectors and bit masks: upper case
// up to an underscore, then one of its lower-case endings.
bool is_avr_device_name(std::string_view name)
{
    const std::size_t at = name.find_first_of("abcdefghijklmnopqrstuvwxyz");
    return at > 0 && at != std::string_view::npos && name[at - 1] == '_' &&
           holds_word(avr_device_endings, name.substr(at));
}

}  // namespace

std::string name_problem(std::string_view name)
{
    if (name.empty())
        return "the name is empty";
    const std::string shown = "the name " + shown_text(name);
    if (!std::all_of(name.begin(), name.end(), is_name_byte))
        return shown + " is not a C name: it may hold only ASCII letters, "
                       "digits and underscores";
    if (name[0] >= '0' && name[0] <= '9')
        return shown + " is not a C name: it starts with a digit";
    if (name.size() > longest_name)
        return shown + " is longer than 31 characters, the most that C "
                       "keeps apart in an external name";
    for (const name_list& list : name_lists)
        if (holds_word(list.names, name))
            return shown + " is " + list.what;
    if (name[0] == '_')
        return shown + " starts with an underscore: C reserves such names";
    if (name.find("__") != std::string_view::npos)
        return shown + " holds two underscores in a row: C++ reserves "
                       "such names, and sdcc's keywords are spelt so";
    if (std::none_of(name.begin(), name.end(), is_lower))
        return shown + " has no lower-case letter: such names are left to "
                       "macros (<stdint.h>'s INT8_MAX, avr-libc's PROGMEM "
                       "and registers, the header's own NAME_LENGTH)";
    if (ends_with(name, "_t"))
        return shown + " ends in _t, as the types of <stdint.h> do";
    if ((starts_with(name, "PRI") || starts_with(name, "SCN")) &&
        name.size() > 3 && (is_lower(name[3]) || name[3] == 'X'))
        return shown + " starts as the macros of <inttypes.h> do (PRI or "
                       "SCN, then a lower-case letter or X; "
                       "<avr/pgmspace.h> includes it)";
    if (starts_with(name, "pgm_"))
        return shown + " starts with pgm_, as the macros of "
                       "<avr/pgmspace.h> do";
    if (ends_with(name, "_P") || ends_with(name, "_PF"))
        return shown + " ends in _P or _PF, as the functions of "
                       "<avr/pgmspace.h> do";
    if (is_avr_device_name(name))
        return shown + " is shaped as avr-libc's names of a device's "
                       "vectors and bit masks (ADC_vect, PIN0_bm)";
    for (const taken_macro& taken : taken_macros)
        if (in_capitals(name) == taken.stem)
            return shown + " would give the header the macro " + taken.macro +
                   ", which <avr/io.h> defines";
    return {};
}
