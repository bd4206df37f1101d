// Table text: bytes, line layout, large tables and failing writes, and
// flush_output with a stand-in write.
#include "console.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

// The heading in GBK: a copy of heading_text in src/table/console.cpp, kept
// apart on purpose so that the test does not take it from the program.
const std::string heading = "\xCA\xAE\xBD\xF8\xD6\xC6SPWM\xB1\xED\xA3\xBA\n";

// The line end the program must write: CR LF on Windows, LF elsewhere.
#ifdef _WIN32
const std::string expected_line_end = "\r\n";
#else
const std::string expected_line_end = "\n";
#endif

// `text` with each line feed as the platform's line end.
std::string with_line_ends(const std::string& text)
{
    std::string result;
    for (char c : text) {
        if (c == '\n')
            result += expected_line_end;
        else
            result += c;
    }
    return result;
}

// The table value by its rule, written here independently of the program:
// the step 3.14 / N first, then its product with the index, the sine scaled
// to 250 and rounded halves up.
int model_value(std::int32_t n, std::int32_t i)
{
    const double step = 3.14 / n;
    return static_cast<int>(std::sin(step * i) * 250.0 + 0.5);
}

// The text write_table gives for `sample_count`, handed to a file and read
// back.
std::string table_text(std::int32_t sample_count)
{
    std::FILE* stream = std::tmpfile();
    if (stream == nullptr) {
        ADD_FAILURE() << "no temporary file";
        return {};
    }
    auto out = std::make_unique<output_buffer>();
    out->stream = stream;
    EXPECT_TRUE(write_table(*out, sample_count));
    EXPECT_TRUE(flush_output(*out));
    std::string text;
    std::rewind(stream);
    char block[4096];
    std::size_t got;
    while ((got = std::fread(block, 1, sizeof block, stream)) > 0)
        text.append(block, got);
    std::fclose(stream);
    return text;
}

// Small tables, empty ones and the first line break, against their bytes
// written out here.
TEST(write_table, writes_exact_bytes)
{
    struct bytes_case {
        std::int32_t n;
        const char* table;  // after the heading, with LF for the line end
    };
    const bytes_case cases[] = {
        {8, "sin[8]={0,96,177,231,250,231,177,96,}\n"},
        {1, "sin[1]={0,}\n"},
        {2, "sin[2]={0,250,}\n"},
        {0, "sin[0]={}\n"},
        {-5, "sin[-5]={}\n"},
        {std::numeric_limits<std::int32_t>::min(), "sin[-2147483648]={}\n"},
        {21, "sin[21]={0,37,74,108,141,170,195,216,233,244,249,249,244,233,"
             "217,196,170,141,109,74,38,\n}\n"},
    };
    for (const bytes_case& c : cases)
        EXPECT_EQ(table_text(c.n), with_line_ends(heading + c.table))
            << "N=" << c.n;
}

// Rebuilds the expected text of a table value by value, with the line feed
// after every index from 20 on that is divisible by 20.
std::string expected_table(std::int32_t n)
{
    std::string text = heading + "sin[" + std::to_string(n) + "]={";
    for (std::int32_t i = 0; i < n; ++i) {
        text += std::to_string(model_value(n, i)) + ",";
        if (i >= 20 && i % 20 == 0)
            text += '\n';
    }
    return with_line_ends(text + "}\n");
}

// The whole text for counts around every line break, and tables many times
// the size of the output block, whose boundary falls inside lines and
// items: the same bytes, in order.
TEST(write_table, writes_the_whole_table)
{
    const std::int32_t counts[] = {19, 20, 21, 22,  40,   41,     42,
                                   60, 61, 62, 101, 1000, 100000, 300007};
    for (const std::int32_t n : counts)
        EXPECT_EQ(table_text(n), expected_table(n)) << "N=" << n;
}

TEST(write_table, stops_at_the_first_failed_write)
{
    // A stream opened for reading refuses every write.
    const char* const name = "write_table_test.tmp";
    std::FILE* created = std::fopen(name, "wb");
    ASSERT_NE(created, nullptr);
    std::fclose(created);
    std::FILE* read_only = std::fopen(name, "rb");
    ASSERT_NE(read_only, nullptr);
    auto out = std::make_unique<output_buffer>();
    out->stream = read_only;
    // The largest table would take hours; a failed write must end it at once.
    EXPECT_FALSE(write_table(*out, std::numeric_limits<std::int32_t>::max()));
    EXPECT_EQ(out->error_number, EBADF);
    std::fclose(read_only);
    std::remove(name);
}

// The stand-in write of flush_output's test: notes every piece it is handed
// and answers each with `error_number`.
struct piece_script {
    std::FILE* stream = nullptr;
    int error_number = 0;
    std::vector<std::string> pieces;
};
piece_script script;

// A piece_writer that answers from `script`.
int scripted_write(std::FILE* stream, const char* data, std::size_t size)
{
    EXPECT_EQ(stream, script.stream);
    script.pieces.emplace_back(data, size);
    return script.error_number;
}

// What is gathered goes out as one piece, and the block is emptied whether
// the write took it or not; the errno kept is the first failure's, and an
// empty block writes nothing.
TEST(write_table, flush_hands_over_the_block_and_keeps_the_first_error)
{
    struct flush_case {
        const char* text;
        int write_error;    // what the stand-in answers
        int earlier_error;  // out.error_number before the flush
        bool result;
        int error_number;  // out.error_number after it
        std::vector<std::string> pieces;
    };
    const flush_case cases[] = {
        {"abcdefghijklmn", 0, 0, true, 0, {"abcdefghijklmn"}},
        {"abcdefghijklmn", ENOSPC, 0, false, ENOSPC, {"abcdefghijklmn"}},
        {"abcdefghijklmn", ENOSPC, EPIPE, false, EPIPE, {"abcdefghijklmn"}},
        {"", ENOSPC, 0, true, 0, {}},
    };
    for (const flush_case& c : cases) {
        auto out = std::make_unique<output_buffer>();
        out->stream = stderr;  // never written: the stand-in takes it all
        out->error_number = c.earlier_error;
        const std::string text = c.text;
        text.copy(out->data, text.size());
        out->used = text.size();
        script = piece_script{stderr, c.write_error, {}};
        EXPECT_EQ(flush_output(*out, scripted_write), c.result) << c.text;
        EXPECT_EQ(out->error_number, c.error_number) << c.text;
        EXPECT_EQ(out->used, 0u) << c.text;
        EXPECT_EQ(script.pieces, c.pieces) << c.text;
    }
}

}  // namespace
