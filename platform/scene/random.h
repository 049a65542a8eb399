#pragma once

#include <cstdint>

#include "platform/math/math.h"

namespace eng {

// One seedable stream (PCG32): the same seed and the same input give the same run.
class Random {
 public:
  explicit Random(uint64_t seed = 1) { seed_with(seed); }
  void seed_with(uint64_t seed);

  uint32_t next_u32();
  // [a, b); a when b <= a.
  int range(int a, int b);
  // [a, b], both ends included.
  float range(float a, float b);
  float value() { return range(0.0f, 1.0f); }
  Vec2 inside_unit_circle();
  Vec3 inside_unit_sphere();
  Vec3 on_unit_sphere();

 private:
  uint64_t state_ = 0;
  uint64_t inc_ = 0;
};

}  // namespace eng
