// Reading the one table of spwm_table's output.
#ifndef SPWM_HEADER_TABLE_READER_H
#define SPWM_HEADER_TABLE_READER_H

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

// The most values a table may hold: they are kept in a fixed array, and
// the header's firmware steps through them with a 16-bit index, for which
// `for (uint16_t i = 0; i < NAME_LENGTH; ++i)` still ends.
inline constexpr std::int32_t max_table_values = 65535;

// The values of one table.
struct table_values {
    std::int32_t count = 0;  // how many values the table holds
    std::array<std::uint8_t, max_table_values> values{};
};

// Reads spwm_table's output from `in`: anything before the first line
// that starts with "sin[" (the prompt and the heading), the table
// "sin[N]={v,v,...,}" with a line end after any value's comma, and
// anything after it but a second table.  Line ends are LF or CR LF.
// Returns what is wrong with the input as one line without its end, or
// an empty string once the whole input has been read and the table holds
// N values from 0 to 250, which are then in `table`.
std::string read_table(std::FILE* in, table_values& table);

#endif
