// One value of a decimal SPWM table: a half sine scaled to 0...250.
#ifndef SPWM_VALUE_H
#define SPWM_VALUE_H

#include <cstdint>

// Returns the table value at `index` (0 <= index < sample_count) of a table
// of `sample_count` samples: round(sin(3.14 / N * i) * 250), halves up.
std::int32_t spwm_value(std::int32_t sample_count, std::int32_t index);

#endif
