/*
 * Compares two vectors axis by axis; a mismatch does not stop the test.
 */
#pragma once

#include <gtest/gtest.h>

#include "platform/math/math.h"

namespace eng {

inline void expect_near(Vec3 a, Vec3 b, float eps = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

}  // namespace eng
