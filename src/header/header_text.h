// The text of a table's firmware header.
#ifndef SPWM_HEADER_HEADER_TEXT_H
#define SPWM_HEADER_HEADER_TEXT_H

#include <string>
#include <string_view>

#include "table_reader.h"

// `name` in capitals, as the header's macros spell it (NAME_LENGTH,
// NAME_AT, NAME_EXTERN): its ASCII lower-case letters upper case, every
// other byte as it is.
std::string in_capitals(std::string_view name);

// The header for the table `name` of the values in `table`, with LF line
// ends: the include guard, NAME_LENGTH, NAME_AT(i) and the table's extern
// declaration for every target (Keil C51's code memory, AVR's PROGMEM read
// with pgm_read_byte, a plain const uint8_t array elsewhere), then the
// table's definition unless NAME_EXTERN is defined, its values laid out as
// spwm_table writes them.  `name` is one that name_problem takes.
std::string header_text(std::string_view name, const table_values& table);

#endif
