// Standard input and output for Windows and POSIX: set-up, writes and their
// errors, and whether the session is on a terminal; new files and their
// move into place.
#include "platform.h"

#include <cerrno>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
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
#include <sys/stat.h>
#include <unistd.h>
#endif

// Windows: the stream itself needs no set-up, as write_piece hands each
// piece to WriteFile, so neither the runtime's text mode nor its buffering
// touches standard output; only a console gets the piece in writes smaller
// than the output block, at no cost that Wine shows (docs/development.md,
// Performance).
//
// POSIX: no buffer at all.  glibc then hands each piece to one write as it
// stands; with its own buffer it would copy whatever is smaller than that
// buffer, and gain nothing (docs/development.md, Performance).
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
// Wine costs far more than the bytes it brings, so the buffer is 64 KiB in
// place of 4 KiB (docs/development.md, Performance).  A console still
// hands over one line a read.  glibc's reads cost little, and it would take
// a larger buffer only from the caller's memory.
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
// The OS follows the links when it opens the file, and names the file it
// opened.  A name that opens no file is that of a new file, or of one that
// look_at_file says why it cannot be written.
int follow_links(const std::string& path, std::string& target)
{
    target = path;
    const HANDLE file = CreateFileA(
        path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    std::string name(MAX_PATH, '\0');
    DWORD size = GetFinalPathNameByHandleA(file, name.data(),
                                           static_cast<DWORD>(name.size()), 0);
    if (size >= name.size()) {
        // Too small: size is the room the name needs, its NUL with it.
        name.resize(size);
        size = GetFinalPathNameByHandleA(file, name.data(), size, 0);
    }
    const DWORD error = GetLastError();
    CloseHandle(file);
    if (size == 0 || size >= name.size())
        return errno_of_move(error);
    name.resize(size);
    target = name;
    return 0;
}

// A file is read-only by its attribute, which > refuses too ("Access is
// denied"), and MoveFileEx would.
existing_file look_at_file(const char* path)
{
    existing_file found;
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
            found.error = errno_of_move(error);
        return found;
    }
    found.exists = true;
    found.regular =
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        found.error = EISDIR;
    else if ((attributes & FILE_ATTRIBUTE_READONLY) != 0)
        found.error = EACCES;
    return found;
}

long process_id()
{
    return _getpid();
}

// _S_IREAD | _S_IWRITE: not read-only, as > leaves a new file.  The
// runtime's _umask, which this program never sets, would take bits off.
// A file replaced is never read-only either (look_at_file), and takes no
// other modes along.
std::FILE* create_new_file(const char* path, const existing_file* /*like*/)
{
    const int descriptor = _open(path, _O_CREAT | _O_EXCL | _O_WRONLY | _O_TEXT,
                                 _S_IREAD | _S_IWRITE);
    if (descriptor < 0)
        return nullptr;
    std::FILE* const file = _fdopen(descriptor, "w");
    if (file == nullptr) {
        const int error = errno;
        _close(descriptor);
        static_cast<void>(_unlink(path));
        errno = error;
    }
    return file;
}

// MoveFileEx replaces an existing `to`, which the C runtime's rename
// refuses to do.
int replace_file(const char* from, const char* to)
{
    if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != 0)
        return 0;
    return errno_of_move(GetLastError());
}
#else
namespace {

// The most links followed, as Linux's own path walk allows.
constexpr int most_links = 40;

// A link's text, read until readlink has room to spare.  Empty, with errno
// set, when it cannot be read.
std::string link_text(const std::string& link)
{
    std::string text(256, '\0');
    for (;;) {
        const ssize_t size = readlink(link.c_str(), text.data(), text.size());
        if (size < 0)
            return {};
        if (static_cast<std::size_t>(size) < text.size()) {
            text.resize(static_cast<std::size_t>(size));
            return text;
        }
        text.resize(text.size() * 2);
    }
}

}  // namespace

// A link's text relative to the link's folder: relative links name a file
// from there.  A name that ends at no file (ENOENT) is that of a new file.
int follow_links(const std::string& path, std::string& target)
{
    target = path;
    for (int links = 0;; ++links) {
        struct stat status = {};
        if (lstat(target.c_str(), &status) != 0)
            return errno == ENOENT ? 0 : errno;
        if (!S_ISLNK(status.st_mode))
            return 0;
        if (links == most_links)
            return ELOOP;
        errno = 0;
        const std::string text = link_text(target);
        if (text.empty())
            return errno != 0 ? errno : ENOENT;
        const std::size_t slash = target.rfind('/');
        if (text[0] == '/' || slash == std::string::npos) {
            target = text;
        } else {
            target.resize(slash + 1);
            target += text;
        }
    }
}

existing_file look_at_file(const char* path)
{
    existing_file found;
    struct stat status = {};
    if (lstat(path, &status) != 0) {
        if (errno != ENOENT)
            found.error = errno;
        return found;
    }
    found.exists = true;
    found.regular = S_ISREG(status.st_mode);
    found.mode = static_cast<unsigned>(status.st_mode) & 0777U;
    if (S_ISDIR(status.st_mode))
        found.error = EISDIR;
    else if (found.regular && access(path, W_OK) != 0)
        found.error = errno;
    return found;
}

long process_id()
{
    return static_cast<long>(getpid());
}

// Owner alone first, when a file is replaced: its modes may be narrower
// than the umask's.  fchmod, unlike open, is not cut by the umask.
std::FILE* create_new_file(const char* path, const existing_file* like)
{
    const bool replacing = like != nullptr && like->exists;
    const int descriptor = open(path, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC,
                                replacing ? 0600 : 0666);
    if (descriptor < 0)
        return nullptr;
    if (replacing && fchmod(descriptor, static_cast<mode_t>(like->mode)) != 0) {
        const int error = errno;
        close(descriptor);
        static_cast<void>(unlink(path));
        errno = error;
        return nullptr;
    }
    std::FILE* const file = fdopen(descriptor, "w");
    if (file == nullptr) {
        const int error = errno;
        close(descriptor);
        static_cast<void>(unlink(path));
        errno = error;
    }
    return file;
}

int replace_file(const char* from, const char* to)
{
    return std::rename(from, to) == 0 ? 0 : errno;
}
#endif
