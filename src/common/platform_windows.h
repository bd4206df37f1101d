// The Windows write loop, apart from the OS calls it makes: the program runs
// it with WriteFile and GetLastError (platform.cpp), a unit test with a
// stand-in that answers as the OS might; and the errno of each OS error.  Only
// the Windows build and its tests include this header.
#ifndef SPWM_PLATFORM_WINDOWS_H
#define SPWM_PLATFORM_WINDOWS_H

#include <windows.h>

#include <cerrno>
#include <cstddef>

// The errno that names the Windows error `error` of a failed write: a
// closed pipe (whichever of its three errors the OS gives), a full disk, a
// handle not open for writing; any other as an I/O error.
inline int errno_of(DWORD error)
{
    switch (error) {
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
    case ERROR_PIPE_NOT_CONNECTED:
        return EPIPE;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_ACCESS_DENIED:
    case ERROR_INVALID_HANDLE:
        return EBADF;
    default:
        return EIO;
    }
}

// The errno that names the Windows error `error` of a file that could not
// be looked at, or moved over another (MoveFileEx): a name of no file or
// folder, a file denied to the user or held open by another program, a
// full disk, a read-only medium, a name too long; any other as an I/O
// error.
inline int errno_of_move(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_WRITE_PROTECT:
        return EROFS;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    default:
        return EIO;
    }
}

// Writes `size` bytes to `handle` in writes of at most `write_limit` bytes
// with `os_write(handle, data, size, &written)`, which answers as
// WriteFile does, and `os_last_error()`, which answers as GetLastError does;
// a write the OS takes only in part is continued from where it stopped.
// Returns 0, or the errno of the first failure, after which nothing more is
// written, so that the output never has a gap.  A template over the two
// calls, which costs the program nothing (docs/development.md,
// Performance).
template <typename os_write_call, typename os_last_error_call>
int write_to_handle(HANDLE handle, const char* data, std::size_t size,
                    DWORD write_limit, os_write_call os_write,
                    os_last_error_call os_last_error)
{
    if (handle == INVALID_HANDLE_VALUE)
        return EBADF;
    while (size > 0) {
        const DWORD count =
            size < write_limit ? static_cast<DWORD>(size) : write_limit;
        DWORD written = 0;
        if (os_write(handle, data, count, &written) == FALSE)
            return errno_of(os_last_error());
        // A write that takes nothing and says nothing: the device is full,
        // as the C runtime reports it.
        if (written == 0)
            return ENOSPC;
        data += written;
        size -= written;
    }
    return 0;
}

#endif
