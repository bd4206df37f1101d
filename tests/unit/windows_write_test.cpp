// The Windows write loop driven by a stand-in for WriteFile and GetLastError:
// partial writes, writes that take nothing, a missing handle, a console's
// write limit, the OS errors and their errno, and no write after a failure;
// and the errno of each OS error of a file moved into place.
// Built for Windows only.
#include "platform_windows.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace {

// One answer of the stand-in to a WriteFile: what it returns, the count it
// says it wrote, and what GetLastError gives after it.
struct os_answer {
    BOOL result;
    DWORD written;
    DWORD error;
};

// WriteFile and GetLastError, answering from a script and noting each call.
struct scripted_os {
    std::vector<os_answer> script;
    const char* start = nullptr;  // the first byte of the text written
    std::size_t next = 0;         // the answer the next WriteFile gets
    DWORD last_error = 0;
    std::string delivered;  // the bytes the "OS" took, in order
    std::string calls;      // one entry a call, as the table below has them
};

// The handle the stand-in expects: the pseudo-handle of this thread, which
// is not INVALID_HANDLE_VALUE (that of the process would be).
HANDLE const some_handle = GetCurrentThread();

// The text every case writes: ten bytes, each of them different.
const std::string text = "0123456789";

// Runs the loop on `text` with `os` standing in for the OS, to `handle`,
// in writes of at most `write_limit` bytes.
int write_scripted(scripted_os& os, HANDLE handle, DWORD write_limit = MAXDWORD)
{
    os.start = text.data();
    return write_to_handle(
        handle, text.data(), text.size(), write_limit,
        [&os](HANDLE to, const char* data, DWORD size, DWORD* written) {
            EXPECT_EQ(to, some_handle);
            os.calls += "write " + std::to_string(data - os.start) + "+" +
                        std::to_string(size) + "; ";
            // Past the script's end, a failure: a loop that will not stop
            // shows in the calls, and ends.
            const os_answer answer =
                os.next < os.script.size()
                    ? os.script[os.next]
                    : os_answer{FALSE, 0, ERROR_GEN_FAILURE};
            ++os.next;
            *written = answer.written <= size ? answer.written : size;
            if (answer.result != FALSE)
                os.delivered.append(data, *written);
            os.last_error = answer.error;
            return answer.result;
        },
        [&os] {
            os.calls += "error; ";
            return os.last_error;
        });
}

TEST(windows_write, answers_of_the_os)
{
    struct write_case {
        const char* what;
        HANDLE handle;
        DWORD write_limit;
        std::vector<os_answer> script;
        int error_number;       // what the loop must return
        std::size_t delivered;  // how many of text's bytes the OS got
        const char* calls;      // WriteFile as "write offset+size"
    };
    // After the answer that ends a case, the script goes on with one that
    // would take everything: a loop that writes on gets it, and shows.
    const os_answer all = {TRUE, 10, 0};
    const write_case cases[] = {
        {"all at once", some_handle, MAXDWORD, {all}, 0, 10, "write 0+10; "},
        {"in three parts",
         some_handle,
         MAXDWORD,
         {{TRUE, 3, 0}, {TRUE, 4, 0}, {TRUE, 3, 0}},
         0,
         10,
         "write 0+10; write 3+7; write 7+3; "},
        {"nothing taken, success said",
         some_handle,
         MAXDWORD,
         {{TRUE, 0, 0}, all},
         ENOSPC,
         0,
         "write 0+10; "},
        {"a part, then nothing taken",
         some_handle,
         MAXDWORD,
         {{TRUE, 4, 0}, {TRUE, 0, 0}, all},
         ENOSPC,
         4,
         "write 0+10; write 4+6; "},
        {"no handle", INVALID_HANDLE_VALUE, MAXDWORD, {all}, EBADF, 0, ""},
        {"a part, then a closed pipe",
         some_handle,
         MAXDWORD,
         {{TRUE, 6, 0}, {FALSE, 0, ERROR_NO_DATA}, all},
         EPIPE,
         6,
         "write 0+10; write 6+4; error; "},
        {"in writes of the limit",
         some_handle,
         4,
         {all, all, all},
         0,
         10,
         "write 0+4; write 4+4; write 8+2; "},
        {"the limit, one write taken in part",
         some_handle,
         4,
         {{TRUE, 3, 0}, all, all, all},
         0,
         10,
         "write 0+4; write 3+4; write 7+3; "},
        {"the limit, the second write failing",
         some_handle,
         4,
         {all, {FALSE, 0, ERROR_BROKEN_PIPE}, all},
         EPIPE,
         4,
         "write 0+4; write 4+4; error; "},
    };
    for (const write_case& c : cases) {
        scripted_os os;
        os.script = c.script;
        EXPECT_EQ(write_scripted(os, c.handle, c.write_limit), c.error_number)
            << c.what;
        EXPECT_EQ(os.delivered, text.substr(0, c.delivered)) << c.what;
        EXPECT_EQ(os.calls, c.calls) << c.what;
    }
}

// The text that the C runtime gives for `error_number`, as the program's
// messages end.
std::string message_of(int error_number)
{
    return std::strerror(error_number);
}

// Each Windows error against the errno that names it, written out here by
// its name and by the text the program's message ends with: the errno
// macros are the runtime's, the texts are those of its strerror.
struct error_case {
    DWORD error;
    int error_number;
    const char* text;
};

TEST(windows_write, errno_of_each_os_error)
{
    const error_case cases[] = {
        {ERROR_BROKEN_PIPE, EPIPE, "Broken pipe"},
        {ERROR_NO_DATA, EPIPE, "Broken pipe"},
        {ERROR_PIPE_NOT_CONNECTED, EPIPE, "Broken pipe"},
        {ERROR_DISK_FULL, ENOSPC, "No space left on device"},
        {ERROR_HANDLE_DISK_FULL, ENOSPC, "No space left on device"},
        {ERROR_ACCESS_DENIED, EBADF, "Bad file descriptor"},
        {ERROR_INVALID_HANDLE, EBADF, "Bad file descriptor"},
        {ERROR_GEN_FAILURE, EIO, "Input/output error"},
        {ERROR_NOT_ENOUGH_MEMORY, EIO, "Input/output error"},
    };
    for (const error_case& c : cases) {
        EXPECT_EQ(errno_of(c.error), c.error_number)
            << "Windows error " << c.error;
        EXPECT_EQ(message_of(errno_of(c.error)), c.text)
            << "Windows error " << c.error;
        scripted_os os;
        // The failure first, then an answer that would take everything.
        os.script = {{FALSE, 0, c.error}, {TRUE, 10, 0}};
        EXPECT_EQ(write_scripted(os, some_handle), c.error_number)
            << "Windows error " << c.error;
        EXPECT_EQ(os.delivered, "") << "Windows error " << c.error;
        EXPECT_EQ(os.calls, "write 0+10; error; ")
            << "Windows error " << c.error;
    }
}

TEST(windows_write, errno_of_each_error_of_a_move)
{
    const error_case cases[] = {
        {ERROR_FILE_NOT_FOUND, ENOENT, "No such file or directory"},
        {ERROR_PATH_NOT_FOUND, ENOENT, "No such file or directory"},
        {ERROR_ACCESS_DENIED, EACCES, "Permission denied"},
        {ERROR_SHARING_VIOLATION, EACCES, "Permission denied"},
        {ERROR_LOCK_VIOLATION, EACCES, "Permission denied"},
        {ERROR_DISK_FULL, ENOSPC, "No space left on device"},
        {ERROR_HANDLE_DISK_FULL, ENOSPC, "No space left on device"},
        {ERROR_WRITE_PROTECT, EROFS, "Read-only file system"},
        {ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG, "File name too long"},
        {ERROR_GEN_FAILURE, EIO, "Input/output error"},
        {ERROR_NOT_SAME_DEVICE, EIO, "Input/output error"},
        {ERROR_INVALID_NAME, EIO, "Input/output error"},
    };
    for (const error_case& c : cases) {
        EXPECT_EQ(errno_of_move(c.error), c.error_number)
            << "Windows error " << c.error;
        EXPECT_EQ(message_of(errno_of_move(c.error)), c.text)
            << "Windows error " << c.error;
    }
}

}  // namespace
