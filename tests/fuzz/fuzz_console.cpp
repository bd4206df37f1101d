// Fuzzing of the whole loop: for any input, the output must be made only of
// prompts, headings and well-formed tables (N values for sin[N], each within
// 0...250, 21 on the first line and 20 on each further one), one table for
// every count the input holds, in order, and the loop must end with status 0
// at end of input.  The counts expected come from the strtoll model.
#include "console.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "count_model.h"

namespace {

// The prompt and the heading in GBK: copies of prompt_text and
// heading_text in src/table/console.cpp, kept apart so that the check does
// not take them from the program.
const std::string prompt =
    "\xC7\xEB\xCA\xE4\xC8\xEB\xB2\xC9\xD1\xF9\xB5\xE3\xCA\xFD\xA3\xBA";
const std::string heading = "\xCA\xAE\xBD\xF8\xD6\xC6SPWM\xB1\xED\xA3\xBA\n";

// Tables larger than this in total make an input too slow to be useful.
constexpr long long value_budget = 200000;

[[noreturn]] void fail(const char* what, std::size_t at)
{
    std::fprintf(stderr, "bad output: %s at byte %zu\n", what, at);
    std::abort();
}

// The counts of the input in order, by the model.
std::vector<long long> model_counts(const std::string& text)
{
    std::vector<long long> counts;
    for (model_read read = read_model(text, 0);
         read.outcome != read_outcome::end_of_input;
         read = read_model(text, read.next))
        if (read.outcome == read_outcome::count)
            counts.push_back(read.count);
    return counts;
}

// Reads the bytes at `pos` as `expected`, or fails.
void expect_text(const std::string& out, std::size_t& pos,
                 const std::string& expected, const char* what)
{
    if (out.compare(pos, expected.size(), expected) != 0)
        fail(what, pos);
    pos += expected.size();
}

// Reads a decimal number (an optional minus sign, digits) at `pos`.
long long expect_number(const std::string& out, std::size_t& pos)
{
    const std::size_t start = pos;
    if (pos < out.size() && out[pos] == '-')
        ++pos;
    long long value = 0;
    std::size_t digits = 0;
    while (pos < out.size() && out[pos] >= '0' && out[pos] <= '9' &&
           digits < 12) {
        value = value * 10 + (out[pos++] - '0');
        ++digits;
    }
    if (digits == 0 || (digits > 1 && out[start + (out[start] == '-')] == '0'))
        fail("malformed number", start);
    return out[start] == '-' ? -value : value;
}

// Checks one table of `count` values, starting after the heading.
void expect_table(const std::string& out, std::size_t& pos, long long count)
{
    expect_text(out, pos, "sin[", "table opening");
    if (expect_number(out, pos) != count)
        fail("wrong count in sin[N]", pos);
    expect_text(out, pos, "]={", "table opening");
    for (long long i = 0; i < count; ++i) {
        const long long value = expect_number(out, pos);
        if (value < 0 || value > 250)
            fail("value out of range", pos);
        expect_text(out, pos, ",", "comma after value");
        if (i >= 20 && i % 20 == 0)
            expect_text(out, pos, "\n", "line break");
    }
    expect_text(out, pos, "}\n", "table closing");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size)
{
    if (size == 0)
        return 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    const std::vector<long long> counts = model_counts(text);
    long long values = 0;
    for (long long count : counts)
        values += count > 0 ? count : 0;
    if (values > value_budget)
        return 0;

    std::FILE* in = open_bytes(text);
    char* out_data = nullptr;
    std::size_t out_size = 0;
    std::FILE* out = open_memstream(&out_data, &out_size);
    if (out == nullptr)
        std::abort();
    if (run_console(in, out) != 0)
        fail("exit status not 0", 0);
    std::fclose(in);
    std::fclose(out);
    const std::string output(out_data, out_size);
    std::free(out_data);

    // Prompts, each followed by a table or by another prompt; the counts
    // seen must be the model's, in order, and the output ends in a prompt.
    std::size_t pos = 0;
    std::size_t tables = 0;
    for (;;) {
        expect_text(output, pos, prompt, "prompt");
        if (pos == output.size())
            break;
        if (output.compare(pos, prompt.size(), prompt) == 0)
            continue;
        expect_text(output, pos, heading, "heading");
        if (tables == counts.size())
            fail("table with no count in the input", pos);
        expect_table(output, pos, counts[tables++]);
    }
    if (tables != counts.size())
        fail("a count in the input gave no table", pos);
    return 0;
}
