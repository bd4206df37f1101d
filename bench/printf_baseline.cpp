// Baseline for the comparison: the same loop written the obvious way, one
// printf per value through stdio.  Built for benchmarks only.
#include <cstdint>
#include <cstdio>

#include "spwm_value.h"

// Writes the tables for the counts on standard input, one printf a value.
int main()
{
    int n = 0;
    for (;;) {
        // The prompt in GBK, a copy of prompt_text in src/table/console.cpp.
        std::printf(
            "\xC7\xEB\xCA\xE4\xC8\xEB\xB2\xC9\xD1\xF9\xB5\xE3\xCA\xFD\xA3\xBA");
        std::fflush(stdout);
        if (std::scanf("%d", &n) != 1)
            return 0;
        std::printf("\xCA\xAE\xBD\xF8\xD6\xC6SPWM\xB1\xED\xA3\xBA\n");
        std::printf("sin[%d]={", n);
        for (std::int32_t i = 0; i < n; ++i) {
            std::printf("%d,", spwm_value(n, i));
            if (i >= 20 && i % 20 == 0)
                std::printf("\n");
        }
        std::printf("}\n");
    }
}
