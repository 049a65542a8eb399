#pragma once

#include <limits>
#include <vector>

namespace eng {

enum class WrapMode { Clamp, Loop, PingPong };

struct Keyframe {
  float time = 0;
  float value = 0;
  float in_tangent = 0;   // slope arriving at the key; infinite holds the previous value
  float out_tangent = 0;  // slope leaving the key; infinite holds this value to the next key
};

// Cubic Hermite curve through keys sorted by time. Outside its keys it gives the end values,
// unless a wrap mode repeats it.
struct Curve {
  std::vector<Keyframe> keys;
  WrapMode pre_wrap = WrapMode::Clamp;
  WrapMode post_wrap = WrapMode::Clamp;

  float evaluate(float t) const;
  float start_time() const { return keys.empty() ? 0 : keys.front().time; }
  float end_time() const { return keys.empty() ? 0 : keys.back().time; }

  static Curve constant(float t0, float t1, float value);
  static Curve linear(float t0, float v0, float t1, float v1);
  static Curve ease_in_out(float t0, float v0, float t1, float v1);
};

}  // namespace eng
