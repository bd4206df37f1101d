// What differs between Windows and POSIX, all in this one place (with the
// Windows write loop in platform_windows.h): the line end the program
// writes, how standard input and output are set up, the write of a piece of
// output with its error, and the byte read; and for spwm_header the making
// of a new file and its move into place.
#ifndef SPWM_PLATFORM_H
#define SPWM_PLATFORM_H

#include <cstddef>
#include <cstdio>

namespace platform {
#ifdef _WIN32
// The program writes its CR LF itself, straight to the OS (write_piece).
inline constexpr char line_end[] = "\r\n";
#else
inline constexpr char line_end[] = "\n";
#endif
}  // namespace platform

// Sets standard output up so that each piece handed to write_piece
// reaches the OS as it stands: on POSIX without a stdio buffer of its own;
// on a Windows console in writes of at most 16 KiB, which is all a console
// takes at once.  False, with errno set where the runtime sets it, when
// standard output cannot be set up.
bool prepare_standard_output();

// Writes `size` bytes to `stream` and flushes them; a write the OS takes
// only in part is continued.  Returns 0, or the errno that says why the
// bytes could not all be written.  On Windows the bytes go to the OS handle
// with WriteFile, past the C runtime, whose errno for a closed pipe is
// EINVAL (or, after a partial write, nothing at all): the loop in
// platform_windows.h maps the OS error to the errno that names it.
int write_piece(std::FILE* stream, const char* data, std::size_t size);

// Sets standard input up for long runs of input: on Windows a 64 KiB
// buffer in place of the runtime's 4 KiB.  Standard input stays in text
// mode there, so Ctrl-Z still ends input.  Should the runtime refuse, input
// still works, in smaller reads.
void prepare_standard_input();

// True when standard input and output are both POSIX terminals, where
// end of input (Ctrl-D) leaves the cursor after the prompt.  Always false
// on Windows, where a console has moved to a new line with the Enter that
// follows Ctrl-Z.
bool input_and_output_are_terminals();

// Reads one byte like getc, without taking the stream's lock: the program
// has one thread, and under Wine 64 MiB of blanks took 1.19 s with getc and
// 0.10 s without the lock (17.5 against 1.2 ns a byte once the 0.02 s of a
// run's start are taken off).  Determined with: wine
// build/windows-release/spwm_table.exe < blanks > /dev/null, blanks being
// 64 MiB of blanks and a count, a wineserver kept running, medians of seven
// interleaved runs, on the release build and on one with getc.
inline int read_byte(std::FILE* in)
{
#ifdef _WIN32
    return _getc_nolock(in);
#else
    return getc_unlocked(in);
#endif
}

// Creates the file `path` for writing in text mode, only if no file of
// that name exists: the file comes with the modes a new file gets (0666
// less the umask on POSIX), never another program's file opened.  Null,
// with errno set (EEXIST when the name is taken), when it cannot.
std::FILE* create_new_file(const char* path);

// Moves the file `from` to `to`, replacing a file `to` in one step where
// the OS allows it, so that `to` is at every moment either the old file or
// the new one.  Returns 0, or the errno that says why not.
int replace_file(const char* from, const char* to);

#endif
