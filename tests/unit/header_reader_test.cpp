// spwm_header's table reader on small inputs: what it takes, the values
// it keeps, and each refusal with its line.
#include "table_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

// The prompt and the heading in GBK: copies of spwm_table's texts, kept
// apart on purpose so that the test does not take them from a program.
const std::string prompt =
    "\xC7\xEB\xCA\xE4\xC8\xEB\xB2\xC9\xD1\xF9\xB5\xE3\xCA\xFD\xA3\xBA";
const std::string heading = "\xCA\xAE\xBD\xF8\xD6\xC6SPWM\xB1\xED\xA3\xBA";

// spwm_table's output for "8", from the README's session.
const std::string output_8 =
    prompt + heading + "\nsin[8]={0,96,177,231,250,231,177,96,}\n" + prompt;

// What reading `bytes` gives: the problem, or "" and the values read.
struct read_result {
    std::string problem;
    std::vector<int> values;
};

// Reads `bytes` as spwm_header's input, from a temporary file.
read_result read_bytes(const std::string& bytes)
{
    std::FILE* in = std::tmpfile();
    if (in == nullptr) {
        ADD_FAILURE() << "no temporary file";
        return {};
    }
    std::fwrite(bytes.data(), 1, bytes.size(), in);
    std::rewind(in);
    auto table = std::make_unique<table_values>();
    read_result result{read_table(in, *table), {}};
    std::fclose(in);
    if (result.problem.empty())
        result.values.assign(table->values.begin(),
                             table->values.begin() + table->count);
    return result;
}

// Closes the file descriptor under `stream`, which stays open; 0 on
// success.
int close_descriptor(std::FILE* stream)
{
#ifdef _WIN32
    return _close(_fileno(stream));
#else
    return close(fileno(stream));
#endif
}

// `text` with each LF as CR LF, as the Windows build writes it.
std::string with_crlf(const std::string& text)
{
    std::string result;
    for (const char c : text)
        result += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return result;
}

// The table text for the values 1, 2, ..., n laid out as spwm_table does:
// 21 on the first line, 20 on each further one.
std::string numbered_table(int n)
{
    std::string text = "sin[" + std::to_string(n) + "]={";
    for (int i = 0; i < n; ++i) {
        text += std::to_string(i % 250 + 1) + ",";
        if (i >= 20 && i % 20 == 0)
            text += "\n";
    }
    return text + "}\n";
}

TEST(read_table, keeps_the_values_of_spwm_tables_output)
{
    const std::vector<int> values_8 = {0, 96, 177, 231, 250, 231, 177, 96};
    const std::vector<std::pair<std::string, std::vector<int>>> cases = {
        {output_8, values_8},
        {with_crlf(output_8), values_8},
        // Bad lines typed before the count give more prompts.
        {prompt + prompt + output_8, values_8},
        // A table alone, and one whose input ends at its brace.
        {"sin[3]={0,216,217,}\n", {0, 216, 217}},
        {"sin[1]={0,}", {0}},
        // Text after the table, a table's opening too when not at the
        // start of a line.
        {"sin[1]={7,}\nxyz sin[2]={1,2,}\n", {7}},
        {"sin[1]={7,}sin[2]={1,2,}\n", {7}},
        // Line ends after a value's comma wherever they stand.
        {"sin[3]={1,\n2,\r\n3,\n}\n", {1, 2, 3}},
        // Leading zeros read as in decimal.
        {"sin[003]={000,010,250,}\n", {0, 10, 250}},
        // A CR without its LF ends no line: an opening after it, on what is
        // still the table's line, is no second table.
        {"sin[1]={7,}\rsin[2]={1,2,}\n", {7}},
        {"sin[1]={7,}\r\rsin[2]={1,2,}\n", {7}},
    };
    for (const auto& [input, values] : cases) {
        const read_result result = read_bytes(input);
        EXPECT_EQ(result.problem, "") << input;
        EXPECT_EQ(result.values, values) << input;
    }
}

TEST(read_table, takes_full_last_lines_and_the_largest_table)
{
    // At N = 21 the brace stands alone on its line.
    for (const int n : {21, 41, 256, 65535}) {
        const read_result result =
            read_bytes(prompt + heading + "\n" + numbered_table(n) + prompt);
        EXPECT_EQ(result.problem, "") << n;
        ASSERT_EQ(result.values.size(), static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(result.values[static_cast<std::size_t>(i)], i % 250 + 1)
                << n << " " << i;
    }
}

TEST(read_table, refuses_what_makes_no_header_with_its_line)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "no table in the input"},
        {prompt, "no table in the input"},
        {"8\nsin 8\n", "no table in the input"},
        {" sin[8]={0,}\n", "no table in the input"},
        {"sin[8", "the input ends in the table's opening"},
        {"sin[x]={0,}", "the table's count is not a decimal number: 'x'"},
        {"sin[]={0,}", "the table's count is not a decimal number: ''"},
        {"sin[-]={0,}", "the table's count is not a decimal number: '-'"},
        {"sin[+8]={0,}", "the table's count is not a decimal number: '+8'"},
        {"sin[8\n]={0,}", "the table does not open with sin[N]={"},
        {"sin[8]=0,", "the table does not open with sin[N]={"},
        {"sin[0]={}\n", "a table of 0 values makes no C array"},
        {"sin[-5]={}\n", "a table of -5 values makes no C array"},
        {"sin[-2147483648]={}\n",
         "a table of -2147483648 values makes no C array"},
        {"sin[65536]={}\n", "a table of 65536 values is more than the "
                            "65535 that spwm_header takes"},
        {"sin[2147483647]={0,}\n", "a table of 2147483647 values is more "
                                   "than the 65535 that spwm_header takes"},
        {"sin[" + std::string(41, '9') + "]={}",
         "a table of " + std::string(40, '9') +
             "... values is more than the 65535 that spwm_header takes"},
        {"sin[3]={0,216,", "the input ends inside the table, after 2 of its "
                           "3 values"},
        {"sin[3]={0,216,217", "the input ends inside the table, after 2 of "
                              "its 3 values"},
        {"sin[3]={0,216,217,", "the input ends inside the table, after 3 of "
                               "its 3 values"},
        {"sin[3]={0,216,}\n", "the table says 3 values but holds 2"},
        {"sin[3]={0,216,217,1,}\n", "the table says 3 values but holds 4"},
        {"sin[3]={}\n", "the table says 3 values but holds 0"},
        {"sin[3]={0,251,217,}\n", "the value at index 1 is not a number "
                                  "from 0 to 250: '251'"},
        {"sin[3]={0,-1,217,}\n", "the value at index 1 is not a number "
                                 "from 0 to 250: '-1'"},
        {"sin[3]={0, 1,217,}\n", "the value at index 1 is not a number "
                                 "from 0 to 250: ' 1'"},
        {"sin[3]={0,1\r,217,}\n", "the value at index 1 is not a number "
                                  "from 0 to 250: '1\\r'"},
        // Line ends are LF or CR LF alone: a stray CR, or two, is a byte of
        // the piece it stands in, wherever it stands.
        {"x\rsin[1]={0,}\n", "no table in the input"},
        {"x\r\rsin[1]={0,}\n", "no table in the input"},
        {"sin[3\r\r]={0,1,2,}\n",
         "the table's count is not a decimal number: '3\\r\\r'"},
        {"sin[3]={0,1,\r\r217,}\n", "the value at index 2 is not a number "
                                    "from 0 to 250: '\\r\\r217'"},
        {"sin[3]={0,1,\r\r\n217,}\n", "the value at index 2 is not a "
                                      "number from 0 to 250: '\\r'"},
        {"sin[3]={0,1\r\r,217,}\n", "the value at index 1 is not a number "
                                    "from 0 to 250: '1\\r\\r'"},
        {"sin[3]={0,1,217,\r\r}\n", "the value at index 3 is not a number "
                                    "from 0 to 250: '\\r\\r'"},
        {"sin[3]={0,1,\r217,}\n", "the value at index 2 is not a number "
                                  "from 0 to 250: '\\r217'"},
        {"sin[3]={0," + std::string(41, '1') + ",1,}\n",
         "the value at index 1 is not a number from 0 to 250: '" +
             std::string(40, '1') + "...'"},
        {"sin[3]={0,,217,}\n", "the value at index 1 is missing"},
        {"sin[3]={0,\n\n217,}\n", "the value at index 1 is missing"},
        {"sin[3]={\n0,1,2,}\n", "the value at index 0 is missing"},
        {"sin[3]={0,216,217}\n", "the value at index 2 is not followed by "
                                 "a comma"},
        {"sin[3]={0,216,217\n}\n", "the value at index 2 is not followed by "
                                   "a comma"},
        // spwm_table's output for "8 3": two tables.
        {output_8 + heading + "\nsin[3]={0,216,217,}\n" + prompt,
         "a second table in the input: spwm_header makes one header of one "
         "table"},
        {"sin[1]={7,}\r\nsin[", "a second table in the input: spwm_header "
                                "makes one header of one table"},
    };
    for (const auto& [input, line] : cases)
        EXPECT_EQ(read_bytes(input).problem, line) << input;
}

TEST(read_table, reports_a_read_error)
{
    // A stream whose file descriptor is closed under it fails its reads.
    std::FILE* in = std::tmpfile();
    ASSERT_NE(in, nullptr);
    ASSERT_EQ(close_descriptor(in), 0);
    auto table = std::make_unique<table_values>();
    const std::string problem = read_table(in, *table);
    // Its descriptor is closed already.
    static_cast<void>(std::fclose(in));
    EXPECT_EQ(problem.substr(0, 12), "read error: ");
    EXPECT_GT(problem.size(), 12U);
}

}  // namespace
