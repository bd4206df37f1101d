// Which names a table's header can give the table.
#ifndef SPWM_HEADER_NAME_CHECK_H
#define SPWM_HEADER_NAME_CHECK_H

#include <cstddef>
#include <string>
#include <string_view>

// The longest name taken: C keeps 31 initial characters of an external
// name apart (C99 5.2.4.1), and the header's macros add at most 7.
inline constexpr std::size_t longest_name = 31;

// What is wrong with `name` as the name of a table in its header, on any
// target the header serves (a C or C++ compiler for the host, avr-gcc,
// sdcc, Keil C51, clang or gcc for a bare target), as one line without
// its end; empty when the name serves.
std::string name_problem(std::string_view name);

#endif
