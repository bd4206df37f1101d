// spwm_header's whole run on temporary files: the header only on success,
// one line on the error stream otherwise, and the name checked before any
// input is read.
#include "run_header.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// A temporary file holding `bytes`, read from the start.
std::FILE* file_of(const std::string& bytes)
{
    std::FILE* file = std::tmpfile();
    if (file != nullptr) {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::rewind(file);
    }
    return file;
}

// All that `file` holds.
std::string contents(std::FILE* file)
{
    std::string text;
    std::rewind(file);
    char block[4096];
    std::size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0)
        text.append(block, got);
    return text;
}

// What one run gave.
struct run_result {
    int status = -1;
    std::string out;
    std::string errors;
    long input_read = -1;  // bytes of the input read
};

// Runs spwm_header with `arguments` after its name on the input `bytes`.
run_result run_with(const std::vector<const char*>& arguments,
                    const std::string& bytes)
{
    std::vector<const char*> argv = {"spwm_header"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::FILE* in = file_of(bytes);
    std::FILE* out = std::tmpfile();
    std::FILE* errors = std::tmpfile();
    run_result result;
    if (in == nullptr || out == nullptr || errors == nullptr) {
        ADD_FAILURE() << "no temporary file";
        return result;
    }
    result.status =
        run_header(static_cast<int>(argv.size()), argv.data(), in, out, errors);
    result.input_read = std::ftell(in);
    result.out = contents(out);
    result.errors = contents(errors);
    for (std::FILE* file : {in, out, errors})
        std::fclose(file);
    return result;
}

const std::string table_3 = "sin[3]={0,216,217,}\n";

// The line end of a file that spwm_header writes with -o: CR LF on
// Windows, whose C runtime writes a text file so, as it writes standard
// output for the same header.
#ifdef _WIN32
const std::string file_line_end = "\r\n";
#else
const std::string file_line_end = "\n";
#endif

TEST(run_header, writes_the_header_under_the_name_given_or_spwm_table_n)
{
    const run_result named = run_with({"pwm"}, table_3);
    EXPECT_EQ(named.status, 0);
    EXPECT_EQ(named.errors, "");
    EXPECT_EQ(named.out.substr(0, 65),
              "/* pwm.h: SPWM table of 3 values from 0 to 250, from "
              "spwm_table.\n");
    EXPECT_NE(named.out.find("\n0,216,217,\n};\n#endif\n\n#endif\n"),
              std::string::npos);
    const run_result unnamed = run_with({}, table_3);
    EXPECT_EQ(unnamed.status, 0);
    EXPECT_EQ(unnamed.out.substr(0, 30), "/* spwm_table_3.h: SPWM table ");
    EXPECT_NE(unnamed.out.find("\n#define SPWM_TABLE_3_LENGTH 3\n"),
              std::string::npos);
}

TEST(run_header, refuses_with_one_line_and_no_output)
{
    // Command lines that ask for nothing sound: refused before any input
    // is read.
    const struct {
        std::vector<const char*> arguments;
        const char* line;
    } wrong_lines[] = {
        {{"a", "b"}, "more than one name"},
        {{"a", "-o"}, "-o needs a file name"},
        {{"-o", ""}, "-o needs a file name"},
        {{"-o", "a.h", "-o", "b.h"}, "-o given twice"},
        {{"-x"}, "unknown option '-x'"},
        {{"a", "--output=a.h"}, "unknown option '--output=a.h'"},
    };
    for (const auto& wrong : wrong_lines) {
        const run_result usage = run_with(wrong.arguments, table_3);
        EXPECT_EQ(usage.status, 1) << wrong.line;
        EXPECT_EQ(usage.errors, std::string("spwm_header: ") + wrong.line +
                                    " (usage: spwm_header [NAME] [-o FILE])\n");
        EXPECT_EQ(usage.out, "");
        EXPECT_EQ(usage.input_read, 0);
    }

    // The name is refused before any input is read.
    const run_result name = run_with({"main"}, table_3);
    EXPECT_EQ(name.status, 1);
    EXPECT_EQ(name.errors,
              "spwm_header: the name 'main' is C's entry function\n");
    EXPECT_EQ(name.out, "");
    EXPECT_EQ(name.input_read, 0);

    const run_result input = run_with({"t"}, "sin[3]={0,216,}\n");
    EXPECT_EQ(input.status, 1);
    EXPECT_EQ(input.errors,
              "spwm_header: the table says 3 values but holds 2\n");
    EXPECT_EQ(input.out, "");
}

TEST(run_header, reports_a_write_error)
{
    // A stream open for reading alone fails the write of the header.
    const std::string path = "header_run_test.tmp";
    std::FILE* made = std::fopen(path.c_str(), "wb");
    ASSERT_NE(made, nullptr);
    std::fclose(made);
    std::FILE* read_only = std::fopen(path.c_str(), "rb");
    ASSERT_NE(read_only, nullptr);
    std::FILE* in = file_of(table_3);
    std::FILE* errors = std::tmpfile();
    ASSERT_NE(in, nullptr);
    ASSERT_NE(errors, nullptr);
    const char* const argv[] = {"spwm_header", "t"};
    EXPECT_EQ(run_header(2, argv, in, read_only, errors), 1);
    const std::string line = contents(errors);
    for (std::FILE* file : {read_only, in, errors})
        std::fclose(file);
    std::remove(path.c_str());
    EXPECT_EQ(line.substr(0, 26), "spwm_header: write error: ");
    EXPECT_GT(line.size(), 27U);
    EXPECT_EQ(line.back(), '\n');
    EXPECT_EQ(line.find('\n'), line.size() - 1);
}

// All that the file at `path` holds; "(none)" when there is no such file.
std::string file_contents(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return "(none)";
    const std::string text = contents(file);
    std::fclose(file);
    return text;
}

// Writes `bytes` to the file at `path`.
void make_file(const std::string& path, const std::string& bytes)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

TEST(run_header, writes_the_file_of_minus_o_only_when_the_header_is_whole)
{
    const std::string path = "header_run_test_o.h";
    make_file(path, "old header\n");

    // A refused table, a cut one and a refused name leave the old file, and
    // no other file beside it.
    const struct {
        std::vector<const char*> arguments;
        std::string input;
    } refused[] = {
        {{"t", "-o", path.c_str()}, "sin[3]={0,216,}\n"},
        {{"-o", path.c_str(), "t"}, "sin[41]={0,19,38,"},
        {{"-o", path.c_str(), "main"}, table_3},
    };
    for (const auto& run : refused) {
        const run_result result = run_with(run.arguments, run.input);
        EXPECT_EQ(result.status, 1) << run.input;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(file_contents(path), "old header\n") << run.input;
        EXPECT_EQ(file_contents(path + ".1.partial"), "(none)");
    }

    // A whole table replaces it, in the name's order or the other, and
    // nothing goes to standard output.
    for (const auto& arguments :
         {std::vector<const char*>{"t", "-o", path.c_str()},
          std::vector<const char*>{"-o", path.c_str(), "t"}}) {
        const run_result made = run_with(arguments, table_3);
        EXPECT_EQ(made.status, 0);
        EXPECT_EQ(made.out, "");
        EXPECT_EQ(made.errors, "");
        const std::string header = file_contents(path);
        EXPECT_EQ(header.substr(0, 22), "/* t.h: SPWM table of ");
        const std::string end = "\n0,216,217,\n};\n#endif\n\n#endif\n";
        std::string expected_end;
        for (const char c : end)
            expected_end += c == '\n' ? file_line_end : std::string(1, c);
        ASSERT_GE(header.size(), expected_end.size());
        EXPECT_EQ(header.substr(header.size() - expected_end.size()),
                  expected_end);
        EXPECT_EQ(file_contents(path + ".1.partial"), "(none)");
        make_file(path, "old header\n");
    }

    // A partial file of another run is left alone.
    make_file(path + ".1.partial", "another run\n");
    EXPECT_EQ(run_with({"t", "-o", path.c_str()}, table_3).status, 0);
    EXPECT_EQ(file_contents(path + ".1.partial"), "another run\n");
    EXPECT_EQ(file_contents(path + ".2.partial"), "(none)");
    EXPECT_NE(file_contents(path).find("0,216,217,"), std::string::npos);
    std::remove((path + ".1.partial").c_str());
    std::remove(path.c_str());
}

TEST(run_header, says_why_the_file_of_minus_o_cannot_be_written)
{
    const run_result result =
        run_with({"t", "-o", "no_such_folder/t.h"}, table_3);
    EXPECT_EQ(result.status, 1);
    const std::string start = "spwm_header: cannot write no_such_folder/t.h: ";
    EXPECT_EQ(result.errors.substr(0, start.size()), start);
    EXPECT_GT(result.errors.size(), start.size() + 1);
    EXPECT_EQ(result.errors.find('\n'), result.errors.size() - 1);
    EXPECT_EQ(file_contents("no_such_folder/t.h"), "(none)");
}

}  // namespace
