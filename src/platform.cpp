// Standard output set-up for Windows and POSIX.
#include "platform.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

// Binary mode on Windows, then `buffer` as a full buffer, of `size` bytes or
// of the console's limit.
//
// Without a buffer of its own the Windows C runtime writes a block to a
// console or NUL in 4 KiB pieces and the remainder one byte per OS write
// (3170 writes for a 3000-value table under Wine); in text mode it also
// splits every write into pieces of at most 2 KiB to add the CRs.  glibc
// buffers in pieces of the device's block size (4 KiB on /dev/null) unless
// handed a buffer.  With a buffer of the piece's size each piece is one
// write on both.  Only a console gets pieces smaller than the block: under
// Wine, 16 KiB pieces made a table to NUL up to 10% slower than 64 KiB ones.
std::size_t prepare_standard_output(char* buffer, std::size_t size)
{
#ifdef _WIN32
    const int fd = _fileno(stdout);
    if (_setmode(fd, _O_BINARY) == -1)
        return 0;
    DWORD mode = 0;
    if (GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), &mode) &&
        size > console_write_limit)
        size = console_write_limit;
#endif
    return std::setvbuf(stdout, buffer, _IOFBF, size) == 0 ? size : 0;
}
