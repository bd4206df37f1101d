// The table reader: one pass over the input, byte by byte, keeping only
// the values and, of a piece it refuses, the start that its message shows.
#include "table_reader.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include "shown_text.h"
#include "spwm_value.h"

namespace {

// The largest value of a table: the largest spwm_table writes.
constexpr std::int64_t largest_value = spwm_value_max;

// Where a piece's magnitude stops growing: above every count and value.
constexpr std::int64_t magnitude_cap = std::int64_t{1} << 40;

// The bytes of the input one at a time, with CR LF read as one LF.
class input_bytes {
  public:
    // Reads from `in`.
    explicit input_bytes(std::FILE* in) : in_(in) {}

    // The next byte, '\n' for CR LF, or EOF.
    int next()
    {
        const int c = std::getc(in_);
        if (c != '\r')
            return c;
        const int after = std::getc(in_);
        if (after == '\n')
            return '\n';
        // One byte just read can always be pushed back.
        if (after != EOF)
            static_cast<void>(std::ungetc(after, in_));
        return c;
    }

    // The read error that ended the input early, or "" at its true end.
    [[nodiscard]] std::string error() const
    {
        if (std::ferror(in_) == 0)
            return {};
        return std::string("read error: ") + std::strerror(errno);
    }

  private:
    std::FILE* in_;
};

// A piece of the table's text: the bytes up to one of its ending bytes,
// as a decimal number with an optional minus sign when it is one.
struct piece {
    std::string start;  // its first bytes: one more than a message shows
    std::size_t size = 0;
    bool negative = false;       // it starts with a minus sign
    bool is_number = false;      // the rest is one decimal digit or more
    std::int64_t magnitude = 0;  // the digits' value, at most magnitude_cap
    int end = EOF;               // the byte that ended it, or EOF
};

// Reads a piece up to the first of the bytes `ends` or the end of input,
// and the byte that ends it.
piece read_piece(input_bytes& input, std::string_view ends)
{
    piece read;
    bool digits_only = true;
    std::size_t digits = 0;
    for (int c = input.next();; c = input.next()) {
        if (c == EOF ||
            ends.find(static_cast<char>(c)) != std::string_view::npos) {
            read.end = c;
            break;
        }
        if (read.start.size() <= shown_limit)
            read.start += static_cast<char>(c);
        if (read.size++ == 0 && c == '-') {
            read.negative = true;
        } else if (c >= '0' && c <= '9') {
            ++digits;
            if (read.magnitude < magnitude_cap)
                read.magnitude = read.magnitude * 10 + (c - '0');
        } else {
            digits_only = false;
        }
    }
    read.is_number = digits_only && digits > 0;
    return read;
}

// A number piece as a message shows it: its start, then "..." for more.
std::string number_text(const piece& number)
{
    if (number.size <= shown_limit)
        return number.start;
    return number.start.substr(0, shown_limit) + "...";
}

// Reads up to and including the next "sin[" that starts a line; the first
// byte read is at the start of a line when `line_start` is true.  False
// at the end of the input.
bool find_table(input_bytes& input, bool line_start)
{
    constexpr std::string_view opening = "sin[";
    std::size_t matched = 0;
    for (int c = input.next(); c != EOF; c = input.next()) {
        if ((line_start || matched > 0) && c == opening[matched]) {
            if (++matched == opening.size())
                return true;
        } else {
            matched = 0;
        }
        line_start = c == '\n';
    }
    return false;
}

// Reads the rest of the table's opening after "sin[": the count, then
// "]={".  Stores a count of 1 to max_table_values in `count`; returns what
// is wrong otherwise.
std::string read_opening(input_bytes& input, std::int32_t& count)
{
    const piece counted = read_piece(input, "]\n");
    if (counted.end == EOF)
        return "the input ends in the table's opening";
    if (!counted.is_number)
        return "the table's count is not a decimal number: " +
               shown_text(counted.start);
    if (counted.end != ']' || input.next() != '=' || input.next() != '{')
        return "the table does not open with sin[N]={";
    if (counted.negative || counted.magnitude < 1)
        return "a table of " + number_text(counted) +
               " values makes no C array";
    if (counted.magnitude > max_table_values)
        return "a table of " + number_text(counted) +
               " values is more than the " + std::to_string(max_table_values) +
               " that spwm_header takes";
    count = static_cast<std::int32_t>(counted.magnitude);
    return {};
}

// How a message names the value at `index`.
std::string value_at(std::int64_t index)
{
    return "the value at index " + std::to_string(index);
}

// Reads the values after the opening up to the closing brace, storing the
// first `table.count`; a line end may follow a value's comma.  Returns
// what is wrong with them, or "".
std::string read_values(input_bytes& input, table_values& table)
{
    std::int64_t index = 0;
    bool after_comma = false;
    for (;;) {
        const piece value = read_piece(input, ",}\n");
        if (value.size == 0 && value.end == '\n' && after_comma) {
            after_comma = false;
            continue;
        }
        if (value.size == 0 && value.end == '}')
            break;
        if (value.end == EOF)
            return "the input ends inside the table, after " +
                   std::to_string(index) + " of its " +
                   std::to_string(table.count) + " values";
        if (value.size == 0)
            return value_at(index) + " is missing";
        if (value.negative || !value.is_number ||
            value.magnitude > largest_value)
            return value_at(index) + " is not a number from 0 to " +
                   std::to_string(largest_value) + ": " +
                   shown_text(value.start);
        if (value.end != ',')
            return value_at(index) + " is not followed by a comma";
        if (index < table.count)
            table.values[static_cast<std::size_t>(index)] =
                static_cast<std::uint8_t>(value.magnitude);
        ++index;
        after_comma = true;
    }
    if (index != table.count)
        return "the table says " + std::to_string(table.count) +
               " values but holds " + std::to_string(index);
    return {};
}

// The first problem of a read so far: `problem`, or else the read error
// that may have ended the input early.
std::string first_problem(const input_bytes& input, const std::string& problem)
{
    const std::string error = input.error();
    return error.empty() ? problem : error;
}

}  // namespace

std::string read_table(std::FILE* in, table_values& table)
{
    input_bytes input(in);
    if (!find_table(input, true))
        return first_problem(input, "no table in the input");
    std::string problem = read_opening(input, table.count);
    if (problem.empty())
        problem = read_values(input, table);
    // What follows the closing brace on its line is no table's start.
    if (problem.empty() && find_table(input, false))
        problem = "a second table in the input: spwm_header makes one "
                  "header of one table";
    return first_problem(input, problem);
}
