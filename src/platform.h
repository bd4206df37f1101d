// What differs between Windows and POSIX, all in this one place: the line
// end the program writes, how standard input and output are set up, and the
// byte read.
#ifndef SPWM_PLATFORM_H
#define SPWM_PLATFORM_H

#include <cstddef>
#include <cstdio>

#ifdef _WIN32
// Standard output is in binary mode, so the program writes CR LF itself.
inline constexpr char line_end[] = "\r\n";
#else
inline constexpr char line_end[] = "\n";
#endif

// Sets standard output up so that each piece of a block handed over
// reaches the OS in one write, on a console or NUL as on a pipe, and puts it
// in binary mode on Windows (standard input stays in text mode, so Ctrl-Z
// still ends input there).  Returns the largest piece to hand over at once:
// `block_size`, or 16 KiB on a Windows console; 0, with errno
// set where the runtime sets it, when standard output cannot be set up.
std::size_t prepare_standard_output(std::size_t block_size);

// Sets standard input up for long runs of input: on Windows a 64 KiB
// buffer in place of the runtime's 4 KiB.  Standard input stays in text
// mode there, so Ctrl-Z still ends input.  Should the runtime refuse, input
// still works, in smaller reads.
void prepare_standard_input();

// Reads one byte like getc, without taking the stream's lock: the program
// has one thread, and under Wine 64 MiB of blanks took 1.61 s with getc and
// 0.17 s without the lock (24 against 2.5 ns a byte, medians of five runs).
inline int read_byte(std::FILE* in)
{
#ifdef _WIN32
    return _getc_nolock(in);
#else
    return getc_unlocked(in);
#endif
}

#endif
