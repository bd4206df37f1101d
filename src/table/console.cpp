// The console loop and the program's entry function.
//
// Each cycle writes the prompt, reads one count, then writes the heading and
// the table "sin[N]={v,v,...,}" with 21 values on its first line and 20 on
// each further one.  Values are formatted the moment they are computed;
// nothing is stored, so memory does not depend on N or on the input.
#include "console.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "platform.h"
#include "spwm_value.h"
#include "table_lines.h"

namespace {

using platform::line_end;

// The tests and the benchmark hold their own copies of these two texts, on
// purpose (tests/system/support.py, tests/unit/write_table_test.cpp,
// tests/unit/header_reader_test.cpp, tests/fuzz/fuzz_console.cpp,
// bench/printf_baseline.cpp): change them together.
//
// "Please enter the number of sample points:" in GBK, with no line end.
constexpr char prompt_text[] =
    "\xC7\xEB\xCA\xE4\xC8\xEB\xB2\xC9\xD1\xF9\xB5\xE3\xCA\xFD\xA3\xBA";
// "Decimal SPWM table:" in GBK; its line end follows.
constexpr char heading_text[] = "\xCA\xAE\xBD\xF8\xD6\xC6"
                                "SPWM"
                                "\xB1\xED\xA3\xBA";

// The text of one table item: a value's digits and its comma, padded to four
// bytes so that every item is stored with one fixed-size copy.
struct value_item {
    char text[4];
    std::uint8_t length;
};

// Every value spwm_value can return has an item, of at most three digits.
static_assert(spwm_value_max >= 0 && spwm_value_max <= 999,
              "a table value's item holds at most three digits and a comma");

// Builds the items for the values 0...spwm_value_max.
constexpr std::array<value_item, spwm_value_max + 1> make_value_items()
{
    std::array<value_item, spwm_value_max + 1> items{};
    for (std::int32_t value = 0; value <= spwm_value_max; ++value) {
        value_item& item = items[static_cast<std::size_t>(value)];
        std::uint8_t length = 0;
        if (value >= 100)
            item.text[length++] = static_cast<char>('0' + (value / 100));
        if (value >= 10)
            item.text[length++] = static_cast<char>('0' + ((value / 10) % 10));
        item.text[length++] = static_cast<char>('0' + (value % 10));
        item.text[length++] = ',';
        item.length = length;
    }
    return items;
}

// Looking up the finished item beats formatting each value
// (docs/development.md, Performance).
constexpr std::array<value_item, spwm_value_max + 1> value_items =
    make_value_items();

// Room one table line can take: 21 items of at most four bytes and its line
// end, rounded up.
constexpr std::size_t line_room = 128;

// True for the bytes that "%d" skips: blank, tab, LF, VT, FF and CR.
bool is_space(int c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// True for the decimal digits.
bool is_digit(int c)
{
    return c >= '0' && c <= '9';
}

// Reads and drops bytes from `c` up to and including the next line feed.
void drop_line(std::FILE* in, int c)
{
    while (c != '\n' && c != EOF)
        c = read_byte(in);
}

// Makes room for `size` more bytes, flushing first when the block is full.
bool reserve(output_buffer& out, std::size_t size)
{
    return sizeof out.data - out.used >= size || flush_output(out);
}

// Appends `size` bytes; the caller has reserved room for them.
void append(output_buffer& out, const char* text, std::size_t size)
{
    std::memcpy(out.data + out.used, text, size);
    out.used += size;
}

// Appends a text given as a string literal, without its terminating NUL.
template <std::size_t size>
bool append_text(output_buffer& out, const char (&text)[size])
{
    if (!reserve(out, size - 1))
        return false;
    append(out, text, size - 1);
    return true;
}

// The table opening "sin[N]={" around the count N.
constexpr char opening_start[] = "sin[";
constexpr char opening_end[] = "]={";
// The longest count in decimal: the most negative one.
constexpr std::size_t count_digits_max = sizeof "-2147483648" - 1;

// Appends "sin[N]={" with N in decimal.
bool append_opening(output_buffer& out, std::int32_t sample_count)
{
    if (!reserve(out, sizeof opening_start - 1 + count_digits_max +
                          sizeof opening_end - 1))
        return false;
    append(out, opening_start, sizeof opening_start - 1);
    char* const start = out.data + out.used;
    char* const end =
        std::to_chars(start, start + count_digits_max, sample_count).ptr;
    out.used += static_cast<std::size_t>(end - start);
    append(out, opening_end, sizeof opening_end - 1);
    return true;
}

// Writes the error of the failed operation `what` on standard error.
void report_error(const char* what, int error_number)
{
    // Should standard error fail too, the exit status still tells.
    static_cast<void>(std::fprintf(
        stderr, "spwm_table: %s error: %s\n", what,
        error_number != 0 ? std::strerror(error_number) : "unknown error"));
}

}  // namespace

read_outcome read_count(std::FILE* in, std::int32_t& sample_count)
{
    int c = read_byte(in);
    while (is_space(c))
        c = read_byte(in);
    if (c == EOF)
        return read_outcome::end_of_input;

    bool negative = false;
    if (c == '+' || c == '-') {
        negative = c == '-';
        c = read_byte(in);
    }
    if (!is_digit(c)) {
        drop_line(in, c);
        return read_outcome::bad_line;
    }

    // Accumulate while the magnitude fits; past the limit, only mark the
    // number too large and go on consuming its digits.
    const std::uint32_t limit = negative ? 2147483648u : 2147483647u;
    std::uint32_t magnitude = 0;
    bool too_large = false;
    for (; is_digit(c); c = read_byte(in)) {
        const auto digit = static_cast<std::uint32_t>(c - '0');
        if (magnitude > (limit - digit) / 10)
            too_large = true;
        else
            magnitude = magnitude * 10 + digit;
    }
    if (too_large) {
        drop_line(in, c);
        return read_outcome::bad_line;
    }
    // One byte just read can always be pushed back.
    if (c != EOF)
        static_cast<void>(std::ungetc(c, in));
    sample_count =
        negative
            ? static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude))
            : static_cast<std::int32_t>(magnitude);
    return read_outcome::count;
}

bool flush_output(output_buffer& out, piece_writer write)
{
    const int error_number =
        out.used > 0 ? write(out.stream, out.data, out.used) : 0;
    out.used = 0;
    if (error_number != 0 && out.error_number == 0)
        out.error_number = error_number;
    return error_number == 0;
}

bool write_table(output_buffer& out, std::int32_t sample_count)
{
    if (!append_text(out, heading_text) || !append_text(out, line_end) ||
        !append_opening(out, sample_count))
        return false;

    // One pass per line: room for the whole line is reserved once, so the
    // inner loop has neither a bounds check nor a line-break test per value.
    // Bounds are 64-bit so that the last line of a table near 2^31 values
    // cannot overflow.
    const std::int64_t last_index = std::int64_t{sample_count} - 1;
    std::int64_t line_last = values_per_line;  // the first line ends at 20
    std::int32_t index = 0;
    for (;;) {
        const std::int64_t end =
            last_index < line_last ? last_index : line_last;
        if (!reserve(out, line_room))
            return false;
        char* text = out.data + out.used;
        for (; index <= end; ++index) {
            const value_item& item = value_items[static_cast<std::size_t>(
                spwm_value(sample_count, index))];
            std::memcpy(text, item.text, sizeof item.text);
            text += item.length;
        }
        if (end < line_last) {
            out.used = static_cast<std::size_t>(text - out.data);
            break;
        }
        // The line end after every index from 20 on divisible by 20.
        std::memcpy(text, line_end, sizeof line_end - 1);
        text += sizeof line_end - 1;
        out.used = static_cast<std::size_t>(text - out.data);
        line_last += values_per_line;
    }
    return append_text(out, "}") && append_text(out, line_end);
}

int run_console(std::FILE* in, std::FILE* out_stream, bool end_the_last_line)
{
    output_buffer out;
    out.stream = out_stream;

    // The one way out on a failure, below: what failed, and its errno
    // (a write's is kept in `out`).
    const char* failed = "write";
    int read_error = 0;
    for (;;) {
        // The prompt must be on the screen before the program waits.
        if (!append_text(out, prompt_text) || !flush_output(out))
            break;
        std::int32_t sample_count = 0;
        const read_outcome outcome = read_count(in, sample_count);
        if (std::ferror(in) != 0) {
            failed = "read";
            read_error = errno;
            break;
        }
        if (outcome == read_outcome::end_of_input) {
            if (!end_the_last_line ||
                (append_text(out, line_end) && flush_output(out)))
                return 0;
            break;
        }
        if (outcome == read_outcome::count && !write_table(out, sample_count))
            break;
    }
    report_error(failed, read_error != 0 ? read_error : out.error_number);
    return 1;
}

#ifndef SPWM_TABLE_NO_MAIN
// Runs the table loop on standard input and output; arguments are ignored.
// End of input typed at the prompt of a terminal leaves the cursor after
// the prompt: the loop then ends that line, so the shell's prompt gets its
// own.
int main()
{
    prepare_standard_input();
    if (!prepare_standard_output()) {
        report_error("write", errno);
        return 1;
    }
    return run_console(stdin, stdout, input_and_output_are_terminals());
}
#endif
