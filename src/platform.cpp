// Standard input and output for Windows and POSIX: set-up, writes and their
// errors, and whether the session is on a terminal; new files and their
// move into place.
#include "platform.h"

#include <cerrno>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include "platform_windows.h"

namespace {

// The largest single write a Windows console takes: older consoles fail
// bigger ones for want of room in their shared heap.
constexpr DWORD console_write_limit = 1 << 14;

// The largest single write of standard output, as prepare_standard_output
// found it: the console's limit on a console, none on a file or pipe.  The
// program writes nothing else with write_piece.
DWORD write_limit = MAXDWORD;

// The OS handle behind `stream`; INVALID_HANDLE_VALUE when it has none.
HANDLE os_handle(std::FILE* stream)
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

}  // namespace
#else
#include <fcntl.h>
#include <unistd.h>
#endif

// Windows: the stream itself needs no set-up, as write_piece hands each
// piece to WriteFile, so neither the runtime's text mode nor its buffering
// touches standard output; only a console gets the piece in writes smaller
// than the output block, at no cost that Wine shows: the table of 10^7
// values to a character device took 0.384 s in 16 KiB writes and 0.382 s
// in 64 KiB ones (determined with: echo 10000000 | wine
// build/windows-release/spwm_table.exe > /dev/null, a wineserver kept
// running, medians of seven interleaved runs, on the release build and on
// one that takes every output for a console).
//
// POSIX: no buffer at all.  glibc then hands each piece to one write as it
// stands; with its own buffer it would copy whatever is smaller than that
// buffer, and gain nothing: 98.14 instructions a value at N = 10^6 with the
// default buffer, 98.07 without (determined with: echo 1000000 | valgrind
// --tool=callgrind build/release/spwm_table >/dev/null, on the release
// build and on one without this setvbuf; the same count in five runs of
// each).
bool prepare_standard_output()
{
#ifdef _WIN32
    DWORD mode = 0;
    if (GetConsoleMode(os_handle(stdout), &mode))
        write_limit = console_write_limit;
    return true;
#else
    return std::setvbuf(stdout, nullptr, _IONBF, 0) == 0;
#endif
}

#ifdef _WIN32
// The loop of platform_windows.h with the OS's own calls, as lambdas so that
// they are called directly.
int write_piece(std::FILE* stream, const char* data, std::size_t size)
{
    return write_to_handle(
        os_handle(stream), data, size, write_limit,
        [](HANDLE handle, const char* bytes, DWORD count, DWORD* written) {
            return WriteFile(handle, bytes, count, written, nullptr);
        },
        [] { return GetLastError(); });
}
#else
int write_piece(std::FILE* stream, const char* data, std::size_t size)
{
    errno = 0;
    if (std::fwrite(data, 1, size, stream) == size && std::fflush(stream) == 0)
        return 0;
    return errno != 0 ? errno : EIO;
}
#endif

// Windows: every refill of the input buffer is one ReadFile, which under
// Wine costs far more than the bytes it brings: with 64 KiB in place of 4
// KiB, 64 MiB of blanks took 0.10 s instead of 0.13 s (determined as for
// read_byte in platform.h, on one build with this setvbuf and one
// without).  A console still hands over one line a read.  glibc's reads
// cost little, and it would take a larger buffer only from the caller's
// memory.
void prepare_standard_input()
{
#ifdef _WIN32
    std::setvbuf(stdin, nullptr, _IOFBF, 1 << 16);
#endif
}

bool input_and_output_are_terminals()
{
#ifdef _WIN32
    return false;
#else
    return isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1;
#endif
}

#ifdef _WIN32
std::FILE* create_new_file(const char* path)
{
    const int descriptor = _open(path, _O_CREAT | _O_EXCL | _O_WRONLY | _O_TEXT,
                                 _S_IREAD | _S_IWRITE);
    if (descriptor < 0)
        return nullptr;
    std::FILE* const file = _fdopen(descriptor, "w");
    if (file == nullptr)
        _close(descriptor);
    return file;
}

// MoveFileEx replaces an existing `to`, which the C runtime's rename
// refuses to do; its error is named by the nearest errno.
int replace_file(const char* from, const char* to)
{
    if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != 0)
        return 0;
    switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        return EACCES;
    default:
        return EIO;
    }
}
#else
std::FILE* create_new_file(const char* path)
{
    const int descriptor =
        open(path, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
    if (descriptor < 0)
        return nullptr;
    std::FILE* const file = fdopen(descriptor, "w");
    if (file == nullptr)
        close(descriptor);
    return file;
}

int replace_file(const char* from, const char* to)
{
    return std::rename(from, to) == 0 ? 0 : errno;
}
#endif
