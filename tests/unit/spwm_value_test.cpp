// Values of whole small tables and of points in the largest table.
#include "spwm_value.h"

#include <gtest/gtest.h>

#include <cmath>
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

struct order_witness {
    std::int32_t sample_count;
    std::int32_t index;
    std::int32_t value;        // step 3.14 / N first, then times the index
    std::int32_t other_value;  // 3.14 times the index first, then over N
};

// Points where the order of the arithmetic decides the value: 3.14 * i / N
// differs from (3.14 / N) * i in the last bit, and the sine times 250 plus
// 0.5 lands on the other side of an integer.  Found by a search over every
// count from 1 to 2^31 - 1: for each tie k - 0.5 (k = 1...250) on the rising
// and the falling side of the arch, only the indices next to
// asin((k - 0.5) / 250) * N / 3.14 were computed both ways (in C, -O2
// -ffp-contract=off, glibc's sine), and every pair found was checked again
// in both orders with Python's floats and math.sin, as the model in
// tests/system/support.py computes.  Of the 30954 pairs, these keep each
// order's sine at least 5 ulps from a flip (beside each: the ulps the
// step-first sine, then the other one, can move toward the tie without
// changing its value), so that a sine one ulp off glibc's, as MinGW-w64's
// was for 1277 of 10^6 angles tried, gives the same values; a small C
// program built with MinGW-w64 gave both values of each under Wine.  None
// is on the rising side: there the two orders' sums lie only one or two
// ulps apart, and in each of the 5388 pairs there one order's value changes
// with a sine one ulp off.
const order_witness order_witnesses[] = {
    {101658789, 96704618, 39, 38},     // 9 and 5 ulps
    {108858304, 107040522, 14, 13},    // 22 and 41 ulps
    {1000127133, 961678923, 31, 30},   // 24 and 7 ulps
    {2142929858, 1971572177, 63, 62},  // 5 and 5 ulps
    {2144661877, 2075960948, 25, 26},  // 16 and 15 ulps
    {2146275580, 2143263014, 1, 2},    // 400 and 111 ulps
};

// The value takes the step before the product; computed here in the other
// order, the same point gives the other value, so the pair still tells the
// two orders apart with this build's sine.
TEST(spwm_value, takes_the_step_before_the_product)
{
    for (const order_witness& point : order_witnesses) {
        EXPECT_EQ(spwm_value(point.sample_count, point.index), point.value)
            << "N=" << point.sample_count << " i=" << point.index;
        const double n = static_cast<double>(point.sample_count);
        const double i = static_cast<double>(point.index);
        const double other_sum = (std::sin(3.14 * i / n) * 250.0) + 0.5;
        EXPECT_EQ(static_cast<std::int32_t>(other_sum), point.other_value)
            << "N=" << point.sample_count << " i=" << point.index;
    }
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
