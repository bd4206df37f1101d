// Standard output set-up for Windows and POSIX.
#include "platform.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

// Binary mode on Windows, then `buffer` as a full buffer.
//
// Without a buffer of its own the Windows C runtime writes a block to a
// console or NUL in 4 KiB pieces and the remainder one byte per OS write
// (3170 writes for a 3000-value table under Wine); in text mode it also
// splits every write into pieces of at most 2 KiB to add the CRs.  glibc
// buffers in pieces of the device's block size (4 KiB on /dev/null) unless
// handed a buffer.  With a buffer of the block's size each flush is one
// write of at most `size` bytes on both, which also keeps every write to a
// console within what old consoles accept.
bool prepare_standard_output(char* buffer, std::size_t size)
{
#ifdef _WIN32
    if (_setmode(_fileno(stdout), _O_BINARY) == -1)
        return false;
#endif
    return std::setvbuf(stdout, buffer, _IOFBF, size) == 0;
}
