// Reading counts: the forms "%d" accepts, and what happens to the rest.
#include "console.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace {

// A stream holding `bytes`, read from the start.
std::FILE* stream_of(const std::string& bytes)
{
    std::FILE* stream = std::tmpfile();
    if (stream == nullptr)
        return nullptr;
    std::fwrite(bytes.data(), 1, bytes.size(), stream);
    std::rewind(stream);
    return stream;
}

// What successive reads give, written as text: each count in decimal,
// "bad" for a dropped line, and "end" for the end of input.
std::vector<std::string> reads_of(const std::string& bytes)
{
    std::vector<std::string> reads;
    std::FILE* in = stream_of(bytes);
    if (in == nullptr) {
        ADD_FAILURE() << "no temporary file";
        return reads;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::int32_t count = -1;
        const read_outcome outcome = read_count(in, count);
        if (outcome == read_outcome::end_of_input) {
            reads.push_back("end");
            break;
        }
        reads.push_back(outcome == read_outcome::count ? std::to_string(count)
                                                       : "bad");
    }
    std::fclose(in);
    return reads;
}

struct read_case {
    const char* name;
    std::string input;
    std::vector<std::string> reads;
};

const read_case read_cases[] = {
    {"plain", "16\n", {"16", "end"}},
    {"all white space", " \t\n\r\v\f\n\n8", {"8", "end"}},
    {"signs and zeros", "+8 008 -5 -0 +000", {"8", "8", "-5", "0", "0", "end"}},
    {"two on a line", "8 16\n", {"8", "16", "end"}},
    {"crlf lines", "8\r\n16\r\n", {"8", "16", "end"}},
    {"end right after a number", "42", {"42", "end"}},
    {"only white space", "  \n\t\n", {"end"}},
    {"nothing", "", {"end"}},
    {"letter drops its line", "x 8\n16", {"bad", "16", "end"}},
    {"suffix stays for the next read", "8x 9\n7", {"8", "bad", "7", "end"}},
    {"byte after number", "8;9\n3", {"8", "bad", "3", "end"}},
    {"lone signs",
     "-\n+ 5\n--5\n+-5\n7",
     {"bad", "bad", "bad", "bad", "7", "end"}},
    {"lone sign at end", "-", {"bad", "end"}},
    {"junk at end", "abc", {"bad", "end"}},
    {"nul and high bytes",
     std::string("\0\n", 2) + "\xC7\xEB 5\n\x80\n\xFF\n4",
     {"bad", "bad", "bad", "bad", "4", "end"}},
    {"signed 32-bit limits",
     "2147483647 -2147483648",
     {"2147483647", "-2147483648", "end"}},
    {"just past the limits",
     "2147483648 5\n-2147483649 6\n7",
     {"bad", "bad", "7", "end"}},
    {"far past the limits",
     "99999999999999999999999999\n4294967296\n1",
     {"bad", "bad", "1", "end"}},
    {"huge number at end", "123456789012345678901234567890", {"bad", "end"}},
    {"leading zeros do not overflow",
     "0000000000000000000000012",
     {"12", "end"}},
    {"leading zeros up to the limits",
     "0002147483647 -0002147483648 0002147483648\n1",
     {"2147483647", "-2147483648", "bad", "1", "end"}},
    // Numbers past the limits whose later digits would fit again, or that
    // wrap to a small count in 32 or 64 bits: 21474836480 must not give
    // the 2147483640 that its digits around the one past the limit make.
    {"a digit after the one past the limit",
     "21474836480\n3",
     {"bad", "3", "end"}},
    {"the largest such digit", "21474836487\n3", {"bad", "3", "end"}},
    {"two digits more", "214748364800\n3", {"bad", "3", "end"}},
    {"a zero after the largest count", "21474836470\n3", {"bad", "3", "end"}},
    {"eleven nines", "99999999999\n3", {"bad", "3", "end"}},
    {"negative, a digit more", "-21474836490\n3", {"bad", "3", "end"}},
    {"negative, past by a zero", "-21474836480\n3", {"bad", "3", "end"}},
    {"negative, two digits more", "-214748364900\n3", {"bad", "3", "end"}},
    {"plus sign", "+21474836480\n3", {"bad", "3", "end"}},
    {"2^32, which wraps to 0", "4294967296\n3", {"bad", "3", "end"}},
    {"2^32 + 8, which wraps to 8", "4294967304\n3", {"bad", "3", "end"}},
    {"negative 2^32 + 8", "-4294967304\n3", {"bad", "3", "end"}},
    {"2^64, which wraps to 0", "18446744073709551616\n3", {"bad", "3", "end"}},
    {"2^64 + 8, which wraps to 8",
     "18446744073709551624\n3",
     {"bad", "3", "end"}},
    {"the rest of its line goes too", "4294967304 5\n3", {"bad", "3", "end"}},
    {"past the limit at the end of input", "21474836480", {"bad", "end"}},
};

TEST(read_count, reads_like_percent_d_and_drops_bad_lines)
{
    for (const read_case& c : read_cases)
        EXPECT_EQ(reads_of(c.input), c.reads) << c.name;
}

TEST(read_count, drops_a_long_junk_line_whole)
{
    const std::string junk(1 << 20, 'j');
    EXPECT_EQ(reads_of(junk + " 5\n6\n"),
              (std::vector<std::string>{"bad", "6", "end"}));
    EXPECT_EQ(reads_of(std::string(1 << 20, ' ') + "9"),
              (std::vector<std::string>{"9", "end"}));
}

TEST(read_count, leaves_the_byte_after_a_number_unread)
{
    std::FILE* in = stream_of("+0012;rest");
    ASSERT_NE(in, nullptr);
    std::int32_t count = 0;
    EXPECT_EQ(read_count(in, count), read_outcome::count);
    EXPECT_EQ(count, 12);
    EXPECT_EQ(std::getc(in), ';');
    std::fclose(in);
}

}  // namespace
