// The run: the arguments, the name, the table, then the header, to standard
// output or into a file that is replaced only once the header is whole.
#include "run_header.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "header_text.h"
#include "name_check.h"
#include "platform.h"
#include "shown_text.h"
#include "table_reader.h"

namespace {

constexpr const char usage[] = " (usage: spwm_header [NAME] [-o FILE])";

// Writes `text` to `errors` as one line that starts "spwm_header: ";
// returns 1, the status of a refusal.
int refuse(std::FILE* errors, const std::string& text)
{
    // Should the message fail to reach `errors`, the status still tells.
    static_cast<void>(std::fprintf(errors, "spwm_header: %s\n", text.c_str()));
    return 1;
}

// The text of the error number `error`, or of an unknown error for 0.
std::string error_text(int error)
{
    return error != 0 ? std::strerror(error) : "unknown error";
}

// What the command line asks for.
struct arguments {
    bool named = false;
    std::string name;
    bool to_file = false;
    std::string file;
};

// Reads the command line into `wanted`; what is wrong with it, and the
// usage, when it is not one name and one -o FILE at most.
std::string read_arguments(int argc, const char* const* argv, arguments& wanted)
{
    for (int at = 1; at < argc; ++at) {
        const std::string word = argv[at];
        if (word == "-o") {
            if (wanted.to_file)
                return std::string("-o given twice") + usage;
            if (at + 1 == argc || argv[at + 1][0] == '\0')
                return std::string("-o needs a file name") + usage;
            wanted.to_file = true;
            wanted.file = argv[++at];
        } else if (word.size() > 1 && word[0] == '-') {
            return "unknown option " + shown_text(word) + usage;
        } else if (wanted.named) {
            return std::string("more than one name") + usage;
        } else {
            wanted.named = true;
            wanted.name = word;
        }
    }
    return {};
}

// Writes `header` to `out` and flushes it; the errno of a failure, or 0.
int write_all(std::FILE* out, const std::string& header)
{
    errno = 0;
    if (std::fwrite(header.data(), 1, header.size(), out) != header.size() ||
        std::fflush(out) != 0)
        return errno != 0 ? errno : EIO;
    return 0;
}

// The most partial names of this process's id tried: a name is taken only
// when a run of an earlier process with the same id was killed, and each
// such run took one more.
constexpr int most_partial_names = 100;

// Creates a new file beside `target` for the header, with the modes of
// `like`: target.PID.partial, or target.PID.K.partial for K = 2, 3, ...
// while a name is taken.  A taken name holds a file that is not this run's
// (left by a killed run whose process had the same id) and is left alone.
// Null, with errno set, when no file can be made; `partial` holds the name.
std::FILE* create_partial(const std::string& target, const existing_file& like,
                          std::string& partial)
{
    const std::string stem = target + "." + std::to_string(process_id());
    for (int attempt = 1;; ++attempt) {
        partial = stem + (attempt == 1 ? "" : "." + std::to_string(attempt)) +
                  ".partial";
        errno = 0;
        std::FILE* const out = create_new_file(partial.c_str(), &like);
        if (out != nullptr || errno != EEXIST || attempt == most_partial_names)
            return out;
    }
}

// Writes `header` into a new file beside the file that `file` names (at
// the end of its links) and moves it over that file once it is whole; the
// new file keeps the modes of the one it replaces.  A file that > could
// not write, or one that is not a regular file, is left alone.  On any
// failure removes what it made, leaves the file as it was and says why.
std::string write_file(const std::string& file, const std::string& header)
{
    const std::string cannot = "cannot write " + file + ": ";
    std::string target;
    int error = follow_links(file, target);
    if (error != 0)
        return cannot + error_text(error);
    const existing_file found = look_at_file(target.c_str());
    if (found.error != 0)
        return cannot + error_text(found.error);
    if (found.exists && !found.regular)
        return cannot + "not a regular file";
    std::string partial;
    std::FILE* const out = create_partial(target, found, partial);
    if (out == nullptr)
        return cannot + error_text(errno);
    error = write_all(out, header);
    errno = 0;
    if (std::fclose(out) != 0 && error == 0)
        error = errno != 0 ? errno : EIO;
    if (error == 0)
        error = replace_file(partial.c_str(), target.c_str());
    if (error == 0)
        return {};
    static_cast<void>(std::remove(partial.c_str()));
    return cannot + error_text(error);
}

}  // namespace

int run_header(int argc, const char* const* argv, std::FILE* in, std::FILE* out,
               std::FILE* errors)
{
    arguments wanted;
    const std::string wrong = read_arguments(argc, argv, wanted);
    if (!wrong.empty())
        return refuse(errors, wrong);
    if (wanted.named) {
        const std::string problem = name_problem(wanted.name);
        if (!problem.empty())
            return refuse(errors, problem);
    }
    // A fixed array of 64 KiB, whatever the input: static, to keep it off
    // the stack.
    static table_values table;
    const std::string problem = read_table(in, table);
    if (!problem.empty())
        return refuse(errors, problem);
    const std::string name = wanted.named
                                 ? wanted.name
                                 : "spwm_table_" + std::to_string(table.count);
    const std::string header = header_text(name, table);
    if (wanted.to_file) {
        const std::string failure = write_file(wanted.file, header);
        return failure.empty() ? 0 : refuse(errors, failure);
    }
    const int error = write_all(out, header);
    return error == 0 ? 0 : refuse(errors, "write error: " + error_text(error));
}
