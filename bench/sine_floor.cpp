// Floor for the comparison: computes every value of the tables for the
// counts on standard input inline, by the same arithmetic as spwm_value but
// with no call per value, and writes nothing but a checksum at the end, so
// the sine is the only cost.  Built for benchmarks only.
#include <cmath>
#include <cstdint>
#include <cstdio>

// Sums every value of every table, and prints the sum to standard error.
int main()
{
    int n = 0;
    std::uint64_t sum = 0;
    while (std::scanf("%d", &n) == 1) {
        for (std::int32_t i = 0; i < n; ++i) {
            const double step = 3.14 / static_cast<double>(n);
            sum += static_cast<std::uint64_t>(
                std::sin(step * static_cast<double>(i)) * 250.0 + 0.5);
        }
    }
    std::fprintf(stderr, "%llu\n", static_cast<unsigned long long>(sum));
    return 0;
}
