/*
 * Checks the random generator by drawing many values from fixed seeds, so that a failure repeats
 * exactly. The cases cover the bounds of ranges, equal streams from equal seeds, and points within
 * or on unit shapes.
 */
#include <gtest/gtest.h>

#include "platform/scene/random.h"

namespace eng {
namespace {

TEST(Random, IntRangeExcludesTheTopAndFloatRangeIncludesBothEnds) {
  Random r(42);
  bool seen_lo = false, seen_top = false;
  for (int i = 0; i < 2000; ++i) {
    const int v = r.range(0, 3);
    ASSERT_GE(v, 0);
    ASSERT_LT(v, 3);
    seen_lo |= v == 0;
    // The largest value allowed, as 3 itself is excluded.
    seen_top |= v == 2;
    const float f = r.range(-1.0f, 1.0f);
    ASSERT_GE(f, -1.0f);
    ASSERT_LE(f, 1.0f);
  }
  EXPECT_TRUE(seen_lo && seen_top);
  EXPECT_EQ(r.range(5, 5), 5);
  // An empty or reversed range gives its first argument.
  EXPECT_EQ(r.range(5, 2), 5);
  EXPECT_EQ(r.range(2.5f, 2.5f), 2.5f);
  EXPECT_EQ(r.range(-3, -2), -3);
  // The width of this range, 4294967294, does not fit in an int.
  const int big = r.range(-2147483647, 2147483647);
  EXPECT_LT(big, 2147483647);
}

TEST(Random, TheSameSeedGivesTheSameStream) {
  Random a(7), b(7), c(8);
  bool differs = false;
  for (int i = 0; i < 100; ++i) {
    const uint32_t x = a.next_u32();
    EXPECT_EQ(x, b.next_u32());
    differs |= x != c.next_u32();
  }
  EXPECT_TRUE(differs);
  // Seeding again restarts the stream, even after a hundred draws.
  a.seed_with(7);
  Random d(7);
  EXPECT_EQ(a.next_u32(), d.next_u32());
}

TEST(Random, UnitShapes) {
  Random r(1);
  for (int i = 0; i < 500; ++i) {
    ASSERT_LE(r.inside_unit_circle().length(), 1.0f + 1e-6f);
    ASSERT_LE(r.inside_unit_sphere().length(), 1.0f + 1e-6f);
    ASSERT_NEAR(r.on_unit_sphere().length(), 1.0f, 1e-5f);
  }
}

}  // namespace
}  // namespace eng
