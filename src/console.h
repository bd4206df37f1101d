// The console loop: prompt, read a count, write its table, again.
#ifndef SPWM_CONSOLE_H
#define SPWM_CONSOLE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

// What one attempt to read a count found.
enum class read_outcome {
    count,         // a count was read and stored
    bad_line,      // no count here: the rest of the line was dropped
    end_of_input,  // only white space was left
};

// Reads one count the way "%d" does: white space is skipped, then an
// optional sign and decimal digits; the byte that ends the number stays
// unread.  Input that is not a number, or a number outside the signed 32-bit
// range, drops the rest of its line instead.  Uses one byte of pushback and
// no memory beyond the stream's own buffer, whatever the line length.
read_outcome read_count(std::FILE* in, std::int32_t& sample_count);

// Output gathered in one fixed block and handed to the stream in large
// writes; nothing here grows with the table.  16 KiB is the largest write
// that every Windows console takes (older ones fail bigger writes for want
// of space), and against 64 KiB it costs nothing measurable: one more write
// per 4000 values.
struct output_buffer {
    std::FILE* stream;
    std::size_t used;
    int error_number;  // errno of the first failed write, 0 while none failed
    char data[1 << 14];
};

// Hands everything gathered to the stream and flushes it; false on failure.
bool flush_output(output_buffer& out);

// Gathers the heading and the whole table for `sample_count`; false when a
// write on the way failed (the table is then abandoned at once).
bool write_table(output_buffer& out, std::int32_t sample_count);

// Runs the loop until end of input and returns the exit status: 0 at end of
// input, 1 after a read or write error (reported on standard error).
int run_console(std::FILE* in, std::FILE* out);

#endif
