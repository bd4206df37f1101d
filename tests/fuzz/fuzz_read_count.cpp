// Differential fuzzing of read_count against a model built on strtoll: for
// any bytes, every read must agree on the outcome, on the count, and on the
// stream position afterwards (what stays unread), up to the end of input.
#include "console.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "count_model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size)
{
    if (size == 0)
        return 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    std::FILE* in = open_bytes(text);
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
            std::fprintf(stderr, "count %d, model %d\n", count, expected.count);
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
