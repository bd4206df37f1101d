// Values of whole small tables and of points in the largest table.
#include "spwm_value.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

struct known_table {
    std::int32_t sample_count;
    std::vector<std::int32_t> values;
};

// Whole tables whose values are known; 3, 20 and 21 show that 3.14 falls
// short of pi (the two halves are not mirror images).
const known_table known_tables[] = {
    {1, {0}},
    {2, {0, 250}},
    {3, {0, 216, 217}},
    {8, {0, 96, 177, 231, 250, 231, 177, 96}},
    {16,
     {0, 49, 96, 139, 177, 208, 231, 245, 250, 245, 231, 208, 177, 139, 96,
      49}},
    {20, {0,   39,  77,  113, 147, 177, 202, 223, 238, 247,
          250, 247, 238, 223, 202, 177, 147, 114, 78,  39}},
    {21, {0,   37,  74,  108, 141, 170, 195, 216, 233, 244, 249,
          249, 244, 233, 217, 196, 170, 141, 109, 74,  38}},
};

TEST(spwm_value, gives_known_tables)
{
    for (const known_table& table : known_tables) {
        ASSERT_EQ(table.values.size(),
                  static_cast<std::size_t>(table.sample_count));
        for (std::int32_t i = 0; i < table.sample_count; ++i)
            EXPECT_EQ(spwm_value(table.sample_count, i),
                      table.values[static_cast<std::size_t>(i)])
                << "N=" << table.sample_count << " i=" << i;
    }
}

struct known_point {
    std::int32_t sample_count;
    std::int32_t index;
    std::int32_t value;
};

// Values of tables past 2^24 samples, from the Python model.  A count or an
// index that went through a float (24-bit significand) on its way to the
// double, or a step rounded to a float, gives the value noted beside it.
const known_point large_points[] = {
    {16777217, 1796890, 82},
    {16777217, 1796891, 82},  // the count through a float: 83
    {16777217, 1796892, 83},
    {33554433, 17461689, 249},  // the index through a float: 250
    {33554433, 18816329, 246},  // the count through a float: 245
    {33554433, 21034335, 230},  // the step as a float: 231
    {33554433, 33550080, 1},    // the count through a float: 0
    {2147483647, 0, 0},
    {2147483647, 17783715, 6},      // the index through a float: 7
    {2147483647, 1073741823, 250},  // sin(1.57) = 0.99999968
    {2147483647, 2147483646, 0},    // sin(3.14) * 250 = 0.398
    {2147483600, 2147204987, 1},    // the step as a float: 0
    {2147483600, 2147205011, 0},    // the count or the index through a float: 1
};

TEST(spwm_value, gives_known_points_of_the_largest_tables)
{
    for (const known_point& point : large_points)
        EXPECT_EQ(spwm_value(point.sample_count, point.index), point.value)
            << "N=" << point.sample_count << " i=" << point.index;
}

// Every table starts at 0, stays within 0...250, and rises to its peak and
// falls again; a wrong angle span or scale breaks one of these.
TEST(spwm_value, every_table_is_one_arch_within_range)
{
    for (std::int32_t n = 1; n <= 2000; ++n) {
        EXPECT_EQ(spwm_value(n, 0), 0) << "N=" << n;
        bool falling = false;
        std::int32_t previous = 0;
        for (std::int32_t i = 0; i < n; ++i) {
            const std::int32_t value = spwm_value(n, i);
            ASSERT_GE(value, 0) << "N=" << n << " i=" << i;
            ASSERT_LE(value, 250) << "N=" << n << " i=" << i;
            if (value < previous) {
                falling = true;
            } else if (falling) {
                ASSERT_EQ(value, previous)
                    << "rises again: N=" << n << " i=" << i;
            }
            previous = value;
        }
    }
}

}  // namespace
