// Micro-benchmarks: one table value, the table writer, and ways to format
// a value (the finished-item lookup the writer uses against the obvious
// alternatives).
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "console.h"
#include "spwm_value.h"

namespace {

constexpr std::int32_t table_size = 1000000;

// One value at a time across a table of 10^6.
void bm_spwm_value(benchmark::State& state)
{
    std::int32_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(spwm_value(table_size, i));
        if (++i == table_size)
            i = 0;
    }
}
BENCHMARK(bm_spwm_value);

// The whole writer, values included, on a table of 10^6 into a null file.
void bm_write_table(benchmark::State& state)
{
    std::FILE* sink = std::fopen("/dev/null", "wb");
    if (sink == nullptr) {
        state.SkipWithError("cannot open /dev/null");
        return;
    }
    auto out = std::make_unique<output_buffer>();
    out->stream = sink;
    for (auto _ : state) {
        if (!write_table(*out, table_size) || !flush_output(*out))
            state.SkipWithError("write failed");
    }
    state.SetItemsProcessed(state.iterations() * table_size);
    std::fclose(sink);
}
BENCHMARK(bm_write_table)->Unit(benchmark::kMillisecond);

// Formatting alone, on the values of a 10^6 table computed once up front.
struct formatted_values {
    std::unique_ptr<std::uint8_t[]> values{new std::uint8_t[table_size]};
    formatted_values()
    {
        for (std::int32_t i = 0; i < table_size; ++i)
            values[static_cast<std::size_t>(i)] =
                static_cast<std::uint8_t>(spwm_value(table_size, i));
    }
};
const formatted_values& sample_values()
{
    static const formatted_values sample;
    return sample;
}

// std::to_chars and a comma per value.
void bm_format_to_chars(benchmark::State& state)
{
    const std::uint8_t* values = sample_values().values.get();
    static char text[table_size * 4];
    for (auto _ : state) {
        char* p = text;
        for (std::int32_t i = 0; i < table_size; ++i) {
            p = std::to_chars(p, p + 3, values[i]).ptr;
            *p++ = ',';
        }
        benchmark::DoNotOptimize(p);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * table_size);
}
BENCHMARK(bm_format_to_chars)->Unit(benchmark::kMillisecond);

// Two-digit pairs from a table of "00".."99", a branch per digit count.
void bm_format_two_digit_table(benchmark::State& state)
{
    static char pairs[200];
    for (int v = 0; v < 100; ++v) {
        pairs[2 * v] = static_cast<char>('0' + v / 10);
        pairs[2 * v + 1] = static_cast<char>('0' + v % 10);
    }
    const std::uint8_t* values = sample_values().values.get();
    static char text[table_size * 4];
    for (auto _ : state) {
        char* p = text;
        for (std::int32_t i = 0; i < table_size; ++i) {
            unsigned v = values[i];
            if (v >= 100) {
                *p++ = static_cast<char>('0' + v / 100);
                v %= 100;
                std::memcpy(p, pairs + 2 * v, 2);
                p += 2;
            } else if (v >= 10) {
                std::memcpy(p, pairs + 2 * v, 2);
                p += 2;
            } else {
                *p++ = static_cast<char>('0' + v);
            }
            *p++ = ',';
        }
        benchmark::DoNotOptimize(p);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * table_size);
}
BENCHMARK(bm_format_two_digit_table)->Unit(benchmark::kMillisecond);

// snprintf("%d,") per value: the general formatting machinery.
void bm_format_snprintf(benchmark::State& state)
{
    const std::uint8_t* values = sample_values().values.get();
    static char text[table_size * 5];
    for (auto _ : state) {
        char* p = text;
        for (std::int32_t i = 0; i < table_size; ++i)
            p += std::snprintf(p, 5, "%d,", values[i]);
        benchmark::DoNotOptimize(p);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * table_size);
}
BENCHMARK(bm_format_snprintf)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
