// Table values, computed from scratch for every index.
//
// The arithmetic order is part of the result: the step 3.14 / N comes first
// and is then multiplied by the index, because 3.14 * i / N can differ in the
// last bit and so flip a rounding (the test
// spwm_value.takes_the_step_before_the_product, in
// tests/unit/spwm_value_test.cpp, holds pairs of N and i where it does).
// The build keeps every operation of this unit a plain IEEE double one (no
// fused multiply-add, no x87 extended precision).  The sine is the C
// library's: the Windows build's, MinGW-w64's, runs on the x87 unit, so that
// Linux and Windows give the same tables is measured (the end-to-end and
// fault suites compare both builds' output with one model), not guaranteed.
#include "spwm_value.h"

#include <cmath>

namespace {

// Angle span of the table in radians; 3.14 on purpose, not pi.
constexpr double half_period = 3.14;

using spwm_scale::amplitude;
using spwm_scale::rounding_offset;

}  // namespace

// Returns round(sin(half_period / N * i) * amplitude), halves up.
std::int32_t spwm_value(std::int32_t sample_count, std::int32_t index)
{
    const double step = half_period / static_cast<double>(sample_count);
    const double angle = step * static_cast<double>(index);
    const double scaled = std::sin(angle) * amplitude;
    // Every angle lies in [0, 3.14) and 3.14 < pi, so the sine is in
    // [0, 1] and the sum in [0.5, amplitude + 0.5]: truncation toward zero
    // is the rounding, and the result lies in 0...spwm_value_max.  (The
    // sine does reach 1.0: N = 13801, i = 6904 gives 250.5, truncated to
    // 250.)
    return static_cast<std::int32_t>(scaled + rounding_offset);
}
