// The header's text: a fixed text around the table's values, with the
// table's name, its name in capitals and its count put in.
#include "header_text.h"

#include <charconv>

#include "table_lines.h"

namespace {

// The header up to the table's values.  @name@ is the table's name,
// @NAME@ the same in capitals, @count@ its count.  The macros' parameter
// is upper case, as no table's name can be: a lower-case one, i, would
// take the place of a table named i in the macro's body.  The include
// guard holds the name as it is given, after a stem of this program's
// own: no other header's guard or macro is spelt so, and two names that
// differ in case keep their tables apart (their other macros do not).
constexpr std::string_view text_before_values =
    R"(/* @name@.h: SPWM table of @count@ values from 0 to 250, from spwm_table.
   Include it in every file that reads the table.  One of them defines
   the table; each other file does #define @NAME@_EXTERN before the
   #include, and gets only its declaration.  Read value i with
   @NAME@_AT(i). */
#ifndef SPWM_TABLE_GUARD_@name@
#define SPWM_TABLE_GUARD_@name@

#define @NAME@_LENGTH @count@

#ifdef __C51__
/* Keil C51 keeps const data in the data memory of its memory model;
   the code memory type puts the table in program memory. */
#define @NAME@_AT(I) (@name@[(I)])
extern const unsigned char code @name@[@NAME@_LENGTH];
#else
#include <stdint.h>
#ifdef __AVR__
/* AVR keeps const data in RAM unless it is PROGMEM; PROGMEM data must
   be read with pgm_read_byte, not by indexing, and on a chip with more
   than 64 KiB of flash with the far read, which reaches past it. */
#include <avr/pgmspace.h>
#ifdef __AVR_HAVE_ELPM__
#define @NAME@_AT(I) \
    pgm_read_byte_far(__extension__ pgm_get_far_address(@name@) + (I))
#else
#define @NAME@_AT(I) pgm_read_byte(&@name@[(I)])
#endif
#else
#define @NAME@_AT(I) (@name@[(I)])
#endif
extern const uint8_t @name@[@NAME@_LENGTH];
#endif

#ifndef @NAME@_EXTERN
/* The table, in the one file without @NAME@_EXTERN; the extern line
   above gives it external linkage in C++ too. */
#if defined(__C51__)
const unsigned char code @name@[@NAME@_LENGTH] = {
#elif defined(__AVR__)
const uint8_t @name@[@NAME@_LENGTH] PROGMEM = {
#else
const uint8_t @name@[@NAME@_LENGTH] = {
#endif
)";

// The header after the table's values.
constexpr std::string_view text_after_values = R"(};
#endif

#endif
)";

// Appends `text` to `out` with each @name@, @NAME@ and @count@ put in.
void append_filled(std::string& out, std::string_view text,
                   std::string_view name, std::string_view upper_name,
                   std::string_view count)
{
    for (;;) {
        const std::size_t at = text.find('@');
        out += text.substr(0, at);
        if (at == std::string_view::npos)
            return;
        text.remove_prefix(at);
        if (text.substr(0, 6) == "@name@") {
            out += name;
            text.remove_prefix(6);
        } else if (text.substr(0, 6) == "@NAME@") {
            out += upper_name;
            text.remove_prefix(6);
        } else if (text.substr(0, 7) == "@count@") {
            out += count;
            text.remove_prefix(7);
        } else {
            out += '@';
            text.remove_prefix(1);
        }
    }
}

// Appends `value` in decimal to `out`.
void append_number(std::string& out, std::int32_t value)
{
    char digits[16];
    const char* const end =
        std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, static_cast<std::size_t>(end - digits));
}

}  // namespace

std::string in_capitals(std::string_view name)
{
    std::string capitals(name);
    for (char& c : capitals)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return capitals;
}

std::string header_text(std::string_view name, const table_values& table)
{
    const std::string upper_name = in_capitals(name);
    std::string count;
    append_number(count, table.count);

    std::string out;
    append_filled(out, text_before_values, name, upper_name, count);
    for (std::int32_t index = 0; index < table.count; ++index) {
        append_number(out, table.values[static_cast<std::size_t>(index)]);
        out += ',';
        if (index + 1 == table.count ||
            (index >= values_per_line && index % values_per_line == 0))
            out += '\n';
    }
    out += text_after_values;
    return out;
}
