// A deliberately wrong table value for the harness guard: the rounding offset
// is left out, so about half of all values come out one too small.  Linked
// with the real console loop in place of the real value, it gives a program
// that the end-to-end and fault suites must reject; a guard test that
// expects them to fail shows that their exit status reaches the test runner.
#include "spwm_value.h"

#include <cmath>

// Returns sin(3.14 / N * i) * 250 truncated, without rounding.
std::int32_t spwm_value(std::int32_t sample_count, std::int32_t index)
{
    const double step = 3.14 / static_cast<double>(sample_count);
    return static_cast<std::int32_t>(
        std::sin(step * static_cast<double>(index)) * 250.0);
}
