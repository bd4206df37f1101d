// Differential fuzzing of read_count against a model built on strtoll: for
// any bytes, every read must agree on the outcome, on the count, and on the
// stream position afterwards (what stays unread), up to the end of input.
#include "console.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct model_read {
    read_outcome outcome;
    std::int32_t count;
    std::size_t next;  // position of the first unread byte
};

// The position just past the line feed that ends the line holding `pos`.
std::size_t past_line(const std::string& text, std::size_t pos)
{
    const std::size_t newline = text.find('\n', pos);
    return newline == std::string::npos ? text.size() : newline + 1;
}

// One read by the model: skip C-locale space, convert with strtoll, and drop
// the rest of the line where nothing converts or the value does not fit.
model_read read_model(const std::string& text, std::size_t pos)
{
    while (pos < text.size() &&
           std::isspace(static_cast<unsigned char>(text[pos])))
        ++pos;
    if (pos == text.size())
        return {read_outcome::end_of_input, 0, pos};
    const char* start = text.c_str() + pos;
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(start, &end, 10);
    if (end == start)
        return {read_outcome::bad_line, 0, past_line(text, pos)};
    const std::size_t after = pos + static_cast<std::size_t>(end - start);
    if (errno == ERANGE || value < INT32_MIN || value > INT32_MAX)
        return {read_outcome::bad_line, 0, past_line(text, after)};
    return {read_outcome::count, static_cast<std::int32_t>(value), after};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size)
{
    if (size == 0)
        return 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    std::FILE* in = fmemopen(const_cast<char*>(text.data()), size, "rb");
    if (in == nullptr)
        std::abort();
    std::size_t pos = 0;
    for (std::size_t step = 0; step <= size; ++step) {
        const model_read expected = read_model(text, pos);
        std::int32_t count = 0;
        const read_outcome outcome = read_count(in, count);
        if (outcome != expected.outcome) {
            std::fprintf(stderr, "outcome %d, model %d at byte %zu\n",
                         static_cast<int>(outcome),
                         static_cast<int>(expected.outcome), pos);
            std::abort();
        }
        if (outcome == read_outcome::count && count != expected.count) {
            std::fprintf(stderr, "count %d, model %d\n", count,
                         expected.count);
            std::abort();
        }
        const long where = std::ftell(in);
        if (where < 0 || static_cast<std::size_t>(where) != expected.next) {
            std::fprintf(stderr, "stream at %ld, model at %zu\n", where,
                         expected.next);
            std::abort();
        }
        if (outcome == read_outcome::end_of_input)
            break;
        pos = expected.next;
    }
    std::fclose(in);
    return 0;
}
