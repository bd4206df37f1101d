// The run: the arguments, the name, the table, then the header.
#include "run_header.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "header_text.h"
#include "name_check.h"
#include "table_reader.h"

namespace {

// Writes `text` to `errors` as one line that starts "spwm_header: ";
// returns 1, the status of a refusal.
int refuse(std::FILE* errors, const std::string& text)
{
    // Should the message fail to reach `errors`, the status still tells.
    static_cast<void>(std::fprintf(errors, "spwm_header: %s\n", text.c_str()));
    return 1;
}

}  // namespace

int run_header(int argc, const char* const* argv, std::FILE* in, std::FILE* out,
               std::FILE* errors)
{
    if (argc > 2) {
        static_cast<void>(std::fputs("usage: spwm_header [NAME]\n", errors));
        return 1;
    }
    const bool named = argc == 2;
    std::string name = named ? argv[1] : "";
    if (named) {
        const std::string problem = name_problem(name);
        if (!problem.empty())
            return refuse(errors, problem);
    }
    // A fixed array of 64 KiB, whatever the input: static, to keep it off
    // the stack.
    static table_values table;
    const std::string problem = read_table(in, table);
    if (!problem.empty())
        return refuse(errors, problem);
    if (!named)
        name = "spwm_table_" + std::to_string(table.count);
    const std::string header = header_text(name, table);
    errno = 0;
    if (std::fwrite(header.data(), 1, header.size(), out) != header.size() ||
        std::fflush(out) != 0)
        return refuse(
            errors, std::string("write error: ") +
                        (errno != 0 ? std::strerror(errno) : "unknown error"));
    return 0;
}
