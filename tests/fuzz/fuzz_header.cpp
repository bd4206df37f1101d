// Fuzzing of spwm_header's whole run: for any input and any name (or none),
// a refusal writes nothing on standard output and one line of printable
// ASCII on standard error, and a header is written only for an input whose
// first table, as a plain model reads it, holds the header's values in
// the header's layout.  The first byte of the fuzzer's data gives the
// name: with its top bit set there is none, else its low 7 bits are the
// length of the name that follows; the rest is the input.
#include "run_header.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Reports the bad run `what` and aborts, which libFuzzer takes as a crash.
[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "bad run: %s\n", what);
    std::abort();
}

// The values of the first table of `input` as a plain model reads them:
// CR LF taken as LF, the first line that starts with "sin[", its values up
// to the first closing brace, line ends dropped, split at the commas.
std::vector<std::string> model_values(std::string input)
{
    std::string text;
    for (std::size_t i = 0; i < input.size(); ++i)
        if (!(input[i] == '\r' && i + 1 < input.size() && input[i + 1] == '\n'))
            text += input[i];
    std::size_t start = text.rfind("sin[", 0) == 0 ? 0 : text.find("\nsin[");
    if (start == std::string::npos)
        fail("a header without a table in the input");
    start = text.find('{', start) + 1;
    const std::size_t end = text.find('}', start);
    std::vector<std::string> values;
    std::string value;
    for (std::size_t i = start; i < end; ++i) {
        if (text[i] == ',') {
            values.push_back(value);
            value.clear();
        } else if (text[i] != '\n') {
            value += text[i];
        }
    }
    return values;
}

// Checks a header written for `name` (empty for none) from `input`.
void check_header(const std::string& header, const std::string& name,
                  const std::string& input)
{
    const std::vector<std::string> values = model_values(input);
    const std::string count = std::to_string(values.size());
    const std::string called = name.empty() ? "spwm_table_" + count : name;
    const std::string start =
        "/* " + called + ".h: SPWM table of " + count + " values ";
    if (header.compare(0, start.size(), start) != 0)
        fail("a header with another name or count");
    const std::string opening = " = {\n#endif\n";
    const std::string closing = "};\n#endif\n\n#endif\n";
    std::size_t pos = header.find(opening);
    if (pos == std::string::npos || header.size() < closing.size() ||
        header.compare(header.size() - closing.size(), closing.size(),
                       closing) != 0)
        fail("a header without its table's opening or closing");
    pos += opening.size();
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Each value as the model read it, less its leading zeros.
        const std::size_t digits = values[i].find_first_not_of('0');
        const std::string expected =
            digits == std::string::npos ? "0" : values[i].substr(digits);
        if (header.compare(pos, expected.size() + 1, expected + ",") != 0)
            fail("a header with other values");
        if (std::stoi(expected) > 250)
            fail("a header with a value above 250");
        pos += expected.size() + 1;
        const bool line_ends =
            i + 1 == values.size() || (i >= 20 && i % 20 == 0);
        if (line_ends && header[pos++] != '\n')
            fail("a header whose lines are not 21, then 20 values");
    }
    if (pos != header.size() - closing.size())
        fail("a header with more values than its table");
}

// True for a C name of 1 to 31 ASCII letters, digits and underscores that
// starts with a letter and holds no two underscores in a row.
bool is_plain_name(const std::string& name)
{
    if (name.empty() || name.size() > 31 || name.find("__") != name.npos)
        return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && (i == 0 || !((c >= '0' && c <= '9') || c == '_')))
            return false;
    }
    return true;
}

// All that the memory stream `file`, closed here, wrote to `data`.
std::string closed_contents(std::FILE* file, char*& data, std::size_t& size)
{
    std::fclose(file);
    std::string text(data, size);
    std::free(data);
    return text;
}

}  // namespace

// Runs spwm_header on one fuzzer input and checks what it wrote.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size)
{
    if (size == 0)
        return 0;
    const bool named = (data[0] & 0x80U) == 0;
    const std::size_t name_size = named ? data[0] & 0x7fU : 0;
    if (1 + name_size > size)
        return 0;
    // The name as an argument holds it: up to its first NUL byte.
    std::string name(reinterpret_cast<const char*>(data) + 1, name_size);
    name.resize(name.find('\0') == std::string::npos ? name.size()
                                                     : name.find('\0'));
    std::string input(reinterpret_cast<const char*>(data) + 1 + name_size,
                      size - 1 - name_size);

    std::FILE* in = fmemopen(input.data(), input.size(), "rb");
    char* out_data = nullptr;
    std::size_t out_size = 0;
    char* error_data = nullptr;
    std::size_t error_size = 0;
    std::FILE* out = open_memstream(&out_data, &out_size);
    std::FILE* errors = open_memstream(&error_data, &error_size);
    if ((in == nullptr && !input.empty()) || out == nullptr ||
        errors == nullptr)
        std::abort();
    // fmemopen takes no empty buffer everywhere; an empty file serves.
    if (in == nullptr)
        in = std::tmpfile();
    const char* const argv[] = {"spwm_header", name.c_str()};
    const int status = run_header(named ? 2 : 1, argv, in, out, errors);
    std::fclose(in);
    const std::string header = closed_contents(out, out_data, out_size);
    const std::string message = closed_contents(errors, error_data, error_size);

    if (status == 0) {
        if (!message.empty())
            fail("a message beside the header");
        if (named && !is_plain_name(name))
            fail("a header for a name that is no plain C name");
        check_header(header, named ? name : "", input);
        return 0;
    }
    if (status != 1)
        fail("a status other than 0 and 1");
    if (!header.empty())
        fail("output beside a refusal");
    if (message.compare(0, 13, "spwm_header: ") != 0 || message.back() != '\n')
        fail("a refusal without its line");
    for (std::size_t i = 0; i + 1 < message.size(); ++i)
        if (message[i] < 0x20 || message[i] > 0x7e)
            fail("a refusal's line with a byte that is not printable ASCII");
    return 0;
}
