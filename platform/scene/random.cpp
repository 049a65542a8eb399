/*
 * Steps a 64-bit state to give 32-bit draws, and shapes those into ranges and points. The samplers
 * use a varying number of draws, so the order of calls is part of what a seed reproduces.
 */
#include "platform/scene/random.h"

#include <cmath>

namespace eng {

void Random::seed_with(uint64_t seed) {
  state_ = 0;
  // The increment must be odd for the state to run through its full period.
  inc_ = (seed << 1u) | 1u;
  next_u32();
  state_ += 0x853c49e6748fea9bULL ^ seed;
  next_u32();
}

uint32_t Random::next_u32() {
  const uint64_t old = state_;
  state_ = old * 6364136223846793005ULL + inc_;
  const auto xorshifted = static_cast<uint32_t>(((old >> 18u) ^ old) >> 27u);
  const auto rot = static_cast<uint32_t>(old >> 59u);
  // The mask turns the shift by 32, undefined when rot is 0, into a shift by 0.
  return (xorshifted >> rot) | (xorshifted << ((32u - rot) & 31u));
}

int Random::range(int a, int b) {
  if (b <= a) return a;
  // Widened first, since b - a can overflow an int.
  const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(b) - a);
  // Multiply-shift keeps the bias below 2^-32 without a division.
  const uint64_t r = (static_cast<uint64_t>(next_u32()) * span) >> 32;
  return static_cast<int>(a + static_cast<int64_t>(r));
}

float Random::range(float a, float b) {
  // Dividing by 2^32 - 1 lets both ends come up.
  const double u = static_cast<double>(next_u32()) / 4294967295.0;
  return static_cast<float>(a + (static_cast<double>(b) - a) * u);
}

Vec2 Random::inside_unit_circle() {
  for (;;) {
    const Vec2 p{range(-1.0f, 1.0f), range(-1.0f, 1.0f)};
    if (p.sqr_length() <= 1.0f) return p;
  }
}

Vec3 Random::inside_unit_sphere() {
  for (;;) {
    const Vec3 p{range(-1.0f, 1.0f), range(-1.0f, 1.0f), range(-1.0f, 1.0f)};
    if (p.sqr_length() <= 1.0f) return p;
  }
}

Vec3 Random::on_unit_sphere() {
  for (;;) {
    const Vec3 p = inside_unit_sphere();
    // Points within 0.01 of the centre are redrawn, as they normalize poorly.
    if (p.sqr_length() > 1e-4f) return p.normalized();
  }
}

}  // namespace eng
