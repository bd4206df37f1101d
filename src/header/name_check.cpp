// The name check: first what makes no C name at all, then the keywords,
// then the rules for whole families of names that C, C++ or the header
// itself keeps, and last the names that the toolchains the header serves
// take for their own, as tools/toolchain_names.py asked them.
#include "name_check.h"

#include <algorithm>
#include <cstdint>

#include "header_text.h"
#include "shown_text.h"

namespace {

// Names that no toolchain defines but the languages and their manuals
// keep, each with what it is.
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
    // The keywords that Keil C51's manual lists beside C's, but for those
    // with underscores (_at_, _priority_, _task_), which a rule below
    // refuses, and using, which is C++'s too.  The header serves Keil C51
    // (its __C51__ branch), which cannot run here to be asked.
    {"a keyword of Keil C51",
     "alien bdata bit code compact data far idata interrupt large pdata "
     "reentrant sbit sfr sfr16 small xdata"},
    // gcc warns of a main that is no function only where it is defined.
    {"C's entry function", "main"},
};

// An ending of the names that a firmware's start-up code gives its
// interrupt handlers, whose own name is defined weak: a table of such a
// name links without a word and is the handler.
struct handler_ending {
    const char* ending;   // the ending, as the names are spelt
    const char* whose;    // whose names end so, after "ends as"
    const char* becomes;  // what the table would be, after "would be"
};

// avr-libc's names of interrupt vectors (ADC_vect, ADC_vect_num) are the
// vector's handler on every device that has the vector; Cortex-M
// start-up files alias a weak handler to each name of their vector table
// (SysTick_Handler, USART1_IRQHandler, and SERCOM0_Handler for
// interrupts too).  The shapes are refused even where no device or
// start-up file has the name.  _IRQHandler is no case of _Handler: no
// underscore stands before its Handler.
constexpr handler_ending handler_endings[] = {
    {"_vect", "avr-libc's interrupt vectors", "the vector's handler"},
    {"_vect_num", "avr-libc's interrupt vectors", "the vector's handler"},
    {"_IRQHandler", "the interrupt handlers of Cortex-M start-up files",
     "the interrupt's handler"},
    {"_Handler",
     "the exception and interrupt handlers of Cortex-M start-up files",
     "the handler of that exception or interrupt"},
};

// The stem of the header's include guard, which the name follows as it
// is given: a name that begins so is the guard of another table's header.
constexpr std::string_view guard_stem = "SPWM_TABLE_GUARD_";

// The endings of the header's own macros, after the name in capitals.
constexpr const char* macro_endings[] = {"_LENGTH", "_AT", "_EXTERN"};

// How a toolchain takes a name.
enum class name_kind : std::uint8_t { builtin, predefined, declared, macro };

// How and where a toolchain takes a name: `place` is an index of
// toolchain_places.
struct toolchain_find {
    name_kind kind;
    std::uint8_t place;
};

// The data: toolchain_places, toolchain_finds, and the names in buckets
// of one block of text (toolchain_name_text, toolchain_name_buckets), so
// that no name needs a pointer of its own.
#include "toolchain_names.inc"

// What the toolchains' `found` is, after "is" or "the macro NAME,".
std::string what_it_is(const toolchain_find& found)
{
    const std::string place(toolchain_places[found.place]);
    switch (found.kind) {
    case name_kind::builtin:
        return "a built-in function of " + place;
    case name_kind::predefined:
        return "a macro that " + place + " predefines";
    case name_kind::declared:
        return "declared by " + place;
    case name_kind::macro:
        break;
    }
    return "a macro of " + place;
}

// The byte of the names' text at `offset`, as a count or an index.
std::size_t text_byte(std::size_t offset)
{
    return static_cast<unsigned char>(toolchain_name_text[offset]);
}

// The first name of the bucket that begins at `offset`, which shares
// nothing with a name before it.
std::string_view first_name(std::uint32_t offset)
{
    return {toolchain_name_text + offset + 2, text_byte(offset + 1)};
}

// How and where the toolchains take `name`, or null when none takes it:
// the last bucket whose first name is not after `name`, read name by
// name.
const toolchain_find* taken_by_toolchains(std::string_view name)
{
    const std::uint32_t* const begin = std::begin(toolchain_name_buckets);
    const std::uint32_t* const end = std::end(toolchain_name_buckets);
    const std::uint32_t* const after = std::upper_bound(
        begin, end, name, [](std::string_view wanted, std::uint32_t offset) {
            return wanted < first_name(offset);
        });
    if (after == begin)
        return nullptr;
    std::size_t at = after[-1];
    const std::size_t stop = after == end ? sizeof toolchain_name_text : *after;
    std::string spelt;
    while (at < stop) {
        const std::size_t rest = text_byte(at + 1);
        spelt.resize(text_byte(at));
        spelt.append(toolchain_name_text + at + 2, rest);
        if (spelt == name)
            return &toolchain_finds[text_byte(at + 2 + rest)];
        at += 3 + rest;
    }
    return nullptr;
}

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

// True when `name` ends with `end`.
bool ends_with(std::string_view name, std::string_view end)
{
    return name.size() >= end.size() &&
           name.substr(name.size() - end.size()) == end;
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
    if (name.substr(0, guard_stem.size()) == guard_stem)
        return shown + " begins as the header's include guards do (" +
               std::string(guard_stem) +
               "): the header of the table named by the rest defines it "
               "as its guard";
    if (std::none_of(name.begin(), name.end(), is_lower))
        return shown + " has no lower-case letter: such names are left to "
                       "macros (<stdint.h>'s INT8_MAX, avr-libc's PROGMEM "
                       "and registers, the header's own NAME_LENGTH)";
    for (const handler_ending& handler : handler_endings)
        if (ends_with(name, handler.ending))
            return shown + " ends as " + handler.whose + " do (" +
                   handler.ending + "): the table would be " + handler.becomes;
    if (const toolchain_find* const found = taken_by_toolchains(name))
        return shown + " is " + what_it_is(*found);
    for (const char* ending : macro_endings) {
        const std::string macro = in_capitals(name) + ending;
        if (const toolchain_find* const found = taken_by_toolchains(macro)) {
            std::string line = shown;
            line += " would give the header the macro ";
            line += macro;
            line += ", ";
            line += what_it_is(*found);
            return line;
        }
    }
    return {};
}
