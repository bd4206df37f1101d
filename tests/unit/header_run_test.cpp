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
    const run_result usage = run_with({"a", "b"}, table_3);
    EXPECT_EQ(usage.status, 1);
    EXPECT_EQ(usage.errors, "usage: spwm_header [NAME]\n");
    EXPECT_EQ(usage.out, "");
    EXPECT_EQ(usage.input_read, 0);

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

}  // namespace
