// spwm_header's whole run, on streams of the caller's.
#ifndef SPWM_HEADER_RUN_HEADER_H
#define SPWM_HEADER_RUN_HEADER_H

#include <cstdio>

// Runs spwm_header with the `argc` arguments in `argv` (the program's
// name first): reads spwm_table's output from `in` and writes the header
// to `out`, only once the whole table has been read and checked.  Returns
// the exit status: 0 when the header was written; 1, with one line on
// `errors` and nothing on `out`, for more than one argument (the usage
// line), a name or an input it refuses, or a read error; 1 also when
// writing the header failed.
int run_header(int argc, const char* const* argv, std::FILE* in, std::FILE* out,
               std::FILE* errors);

#endif
