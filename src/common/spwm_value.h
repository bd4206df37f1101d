// One value of a decimal SPWM table: a half sine scaled to 0...250.
#ifndef SPWM_VALUE_H
#define SPWM_VALUE_H

#include <cstdint>

// The sine's scale and rounding, in a namespace of their own so that their
// short names meet nothing in the files that include this header.
namespace spwm_scale {
// Scale of the sine: the table's peak value.  The console's lookup of each
// value's text is sized from spwm_value_max, which follows from it.
inline constexpr double amplitude = 250.0;
// Added before truncation, so that the truncation rounds halves up.
inline constexpr double rounding_offset = 0.5;
}  // namespace spwm_scale

// The largest value spwm_value returns: the sine at its largest, 1.0,
// scaled and rounded as spwm_value rounds.  The smallest is 0.
inline constexpr std::int32_t spwm_value_max = static_cast<std::int32_t>(
    (1.0 * spwm_scale::amplitude) + spwm_scale::rounding_offset);

// Returns the table value at `index` (0 <= index < sample_count) of a table
// of `sample_count` samples: round(sin(3.14 / N * i) * amplitude), halves
// up, in 0...spwm_value_max.
std::int32_t spwm_value(std::int32_t sample_count, std::int32_t index);

#endif
