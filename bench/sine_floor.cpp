// Floor for the comparison: evaluates spwm_value for every index of the
// tables for the counts on standard input and writes nothing but a checksum
// at the end, so the sine is the only cost.  Built for benchmarks only.
#include <cstdint>
#include <cstdio>

#include "spwm_value.h"

// Sums every value of every table, and prints the sum to standard error.
int main()
{
    int n = 0;
    std::uint64_t sum = 0;
    while (std::scanf("%d", &n) == 1)
        for (std::int32_t i = 0; i < n; ++i)
            sum += static_cast<std::uint64_t>(spwm_value(n, i));
    std::fprintf(stderr, "%llu\n", static_cast<unsigned long long>(sum));
    return 0;
}
