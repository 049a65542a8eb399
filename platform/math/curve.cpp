/*
 * Evaluates keyframed curves and builds simple two-key ones. evaluate first brings the time into
 * the span of the keys, then finds the pair of keys around it and blends them with hermite; the
 * search relies on the keys being sorted by time.
 */
#include <cmath>

#include "platform/math/curve.h"
#include "platform/math/scalar.h"

namespace eng {
namespace {

// With start 0 and length 4, t = 5 becomes 1 under Loop, 3 under PingPong and 4 under Clamp.
float wrap_time(float t, float start, float length, WrapMode mode) {
  switch (mode) {
    case WrapMode::Loop:
      return start + repeat(t - start, length);
    case WrapMode::PingPong:
      return start + ping_pong(t - start, length);
    case WrapMode::Clamp:
      break;
  }
  return clamp(t, start, start + length);
}

float hermite(const Keyframe& a, const Keyframe& b, float t) {
  // An infinite tangent would turn the polynomial into inf or NaN, so it makes a step instead.
  if (std::isinf(a.out_tangent) || std::isinf(b.in_tangent)) return a.value;
  const float dt = b.time - a.time;
  const float s = (t - a.time) / dt;
  const float s2 = s * s;
  const float s3 = s2 * s;
  return (2 * s3 - 3 * s2 + 1) * a.value + (s3 - 2 * s2 + s) * dt * a.out_tangent +
         (-2 * s3 + 3 * s2) * b.value + (s3 - s2) * dt * b.in_tangent;
}

}  // namespace

float Curve::evaluate(float t) const {
  if (keys.empty()) return 0;
  if (keys.size() == 1) return keys[0].value;
  const float start = keys.front().time;
  const float length = keys.back().time - start;
  if (length <= 0) return keys.front().value;
  if (t < start) t = wrap_time(t, start, length, pre_wrap);
  if (t > start + length) t = wrap_time(t, start, length, post_wrap);
  if (t <= start) return keys.front().value;
  if (t >= keys.back().time) return keys.back().value;
  // The end checks above leave t strictly inside the span, so the search stops at the last key at
  // the latest.
  size_t i = 1;
  while (keys[i].time < t) ++i;
  const Keyframe& a = keys[i - 1];
  const Keyframe& b = keys[i];
  return b.time == a.time ? b.value : hermite(a, b, t);
}

Curve Curve::constant(float t0, float t1, float value) {
  return {{{t0, value, 0, 0}, {t1, value, 0, 0}}};
}

Curve Curve::linear(float t0, float v0, float t1, float v1) {
  const float slope = t1 == t0 ? 0 : (v1 - v0) / (t1 - t0);
  return {{{t0, v0, 0, slope}, {t1, v1, slope, 0}}};
}

Curve Curve::ease_in_out(float t0, float v0, float t1, float v1) {
  return {{{t0, v0, 0, 0}, {t1, v1, 0, 0}}};
}

}  // namespace eng
