// What differs between Windows and POSIX, all in this one place (with the
// Windows write loop in platform_windows.h): the line end the program
// writes, how standard input and output are set up, the write of a piece of
// output with its error, and the byte read; and for spwm_header the links
// it follows, the file it replaces, the making of a new file and its move
// into place.
#ifndef SPWM_PLATFORM_H
#define SPWM_PLATFORM_H

#include <cstddef>
#include <cstdio>
#include <string>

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
// has one thread, and under Wine the lock costs many times the read itself
// (docs/development.md, Performance).
inline int read_byte(std::FILE* in)
{
#ifdef _WIN32
    return _getc_nolock(in);
#else
    return getc_unlocked(in);
#endif
}

// What spwm_header -o finds under the name of the file it is to replace.
struct existing_file {
    int error = 0;         // errno: the name cannot be looked at, names
                           // a folder (EISDIR) or a file the user may not
                           // write (EACCES)
    bool exists = false;   // a file (of any kind) has the name
    bool regular = false;  // it is a regular file
    unsigned mode = 0;     // its permission bits (POSIX; 0 on Windows)
};

// Follows `path` through the symbolic links it names, a chain of them as
// well, to the name of the file at its end, which need not exist (a
// dangling link names the file it would make); `path` itself when it is no
// link, and always on Windows.  Returns 0, or the errno that says why the
// links cannot be followed (ELOOP past 40 links).
int follow_links(const std::string& path, std::string& target);

// Looks at the file `path` without following a link: whether it exists,
// is a regular file, its modes, and whether the user may write it, as the
// shell's > asks (on POSIX access(W_OK), which root passes; on Windows the
// read-only attribute).
existing_file look_at_file(const char* path);

// This process's id, which names its partial files.
long process_id();

// Creates the file `path` for writing in text mode, only if no file of
// that name exists, so that another program's file is never opened.  The
// file gets the modes of `like`, the file it is to replace, when there is
// one (POSIX: its permission bits, readable by the owner alone till then),
// or else the modes that > gives a new file: 0666 less the umask on POSIX,
// on Windows not read-only.  Null, with errno set (EEXIST when the name is
// taken), when it cannot.
std::FILE* create_new_file(const char* path, const existing_file* like);

// Moves the file `from` to `to`, replacing a file `to` in one step where
// the OS allows it, so that `to` is at every moment either the old file or
// the new one.  Returns 0, or the errno that says why not (on Windows
// errno_of_move in platform_windows.h names the OS error).
int replace_file(const char* from, const char* to);

#endif
