// Standard input and output set-up for Windows and POSIX.
#include "platform.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace {

// The largest single write a Windows console takes: older consoles fail
// bigger ones for want of room in their shared heap.
constexpr std::size_t console_write_limit = 1 << 14;

}  // namespace
#endif

// Windows: binary mode and a full buffer of the piece's size.  Without a
// buffer of its own the C runtime writes a block to a console or NUL in
// 4 KiB pieces and the remainder one byte per OS write (3170 writes for a
// 3000-value table under Wine); in text mode it also splits every write into
// pieces of at most 2 KiB to add the CRs.  With the buffer each piece is one
// write.  Only a console gets pieces smaller than the block: under Wine,
// 16 KiB pieces made a table to NUL up to 10% slower than 64 KiB ones.
//
// POSIX: no buffer at all.  glibc then hands each piece to one write as it
// stands; a buffer of its own would cost a copy of every byte (3.7
// instructions a value, against 100 for the value itself).
std::size_t prepare_standard_output(std::size_t block_size)
{
#ifdef _WIN32
    const int fd = _fileno(stdout);
    if (_setmode(fd, _O_BINARY) == -1)
        return 0;
    std::size_t piece = block_size;
    DWORD mode = 0;
    if (GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), &mode) &&
        piece > console_write_limit)
        piece = console_write_limit;
    return std::setvbuf(stdout, nullptr, _IOFBF, piece) == 0 ? piece : 0;
#else
    return std::setvbuf(stdout, nullptr, _IONBF, 0) == 0 ? block_size : 0;
#endif
}

// Windows: every refill of the input buffer is one ReadFile, which under
// Wine costs some 6 us more than the bytes it brings: with 64 KiB in place of
// 4 KiB, 64 MiB of blanks took 0.22 s instead of 0.33 s (medians of five
// runs).  A console still hands over one line a read.  glibc's reads cost
// little, and it would take a larger buffer only from the caller's memory.
void prepare_standard_input()
{
#ifdef _WIN32
    std::setvbuf(stdin, nullptr, _IOFBF, 1 << 16);
#endif
}
