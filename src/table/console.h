// The console loop: prompt, read a count, write its table, again.
#ifndef SPWM_CONSOLE_H
#define SPWM_CONSOLE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform.h"

// What one attempt to read a count found.
enum class read_outcome : std::uint8_t {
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

// Output gathered in one fixed block and handed to the stream whole, each
// time it is full and wherever the program waits; nothing here grows with
// the table.
struct output_buffer {
    std::FILE* stream = nullptr;
    std::size_t used = 0;
    int error_number = 0;  // errno of the first failed write, 0 while none
    char data[1 << 16];
};

// Writes one piece of output as write_piece does: 0, or the errno that says
// why the bytes could not all be written.
using piece_writer = int (*)(std::FILE* stream, const char* data,
                             std::size_t size);

// Hands everything gathered to the stream as one piece with `write` (a test
// hands in a stand-in) and empties the block; keeps the errno of the first
// failure in `out`.  False on failure.
bool flush_output(output_buffer& out, piece_writer write = write_piece);

// Gathers the heading and the whole table for `sample_count`; false when a
// write on the way failed (the table is then abandoned at once).
bool write_table(output_buffer& out, std::int32_t sample_count);

// Runs the loop until end of input and returns the exit status: 0 at end of
// input, 1 after a read or write error (reported on standard error, the
// first failure only).  With `end_the_last_line`, end of input also ends
// the line of the last prompt.
int run_console(std::FILE* in, std::FILE* out, bool end_the_last_line = false);

#endif
