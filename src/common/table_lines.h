// How a table's values fall into lines: spwm_table writes its tables so,
// and spwm_header's headers keep the same lines.
#ifndef SPWM_TABLE_LINES_H
#define SPWM_TABLE_LINES_H

#include <cstdint>

// Values on the first line are indices 0..20; later lines hold 20 each, so
// a line ends after every index from 20 on that is divisible by 20.
inline constexpr std::int32_t values_per_line = 20;

#endif
