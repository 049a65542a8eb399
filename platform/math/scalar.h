/*
 * Supplies the scalar helpers for clamping, blending, wrapping and comparing that the vector,
 * quaternion and curve code builds on. Angles here are in degrees.
 */
#pragma once

#include <algorithm>
#include <cmath>

namespace eng {

inline constexpr float kPi = 3.14159265358979f;
inline constexpr float kDeg2Rad = kPi / 180.0f;
inline constexpr float kRad2Deg = 180.0f / kPi;

// The upper bound is applied last, so hi wins if the bounds are crossed.
inline float clamp(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }
inline int clamp(int v, int lo, int hi) { return std::min(std::max(v, lo), hi); }
inline float clamp01(float v) { return clamp(v, 0.0f, 1.0f); }
inline float lerp_unclamped(float a, float b, float t) { return a + (b - a) * t; }
inline float lerp(float a, float b, float t) { return lerp_unclamped(a, b, clamp01(t)); }
// 0 when a == b, so callers can divide safely.
inline float inverse_lerp(float a, float b, float v) {
  return a == b ? 0.0f : clamp01((v - a) / (b - a));
}
// Lands exactly on the target once it is within reach, so repeated steps do not overshoot or
// oscillate.
inline float move_towards(float from, float to, float max_delta) {
  return std::fabs(to - from) <= max_delta ? to : from + std::copysign(max_delta, to - from);
}
// t wrapped into [0, length).
inline float repeat(float t, float length) {
  // For length 360, -1 becomes 359. The clamp catches rounding that would leave the range
  // slightly.
  return clamp(t - std::floor(t / length) * length, 0.0f, length);
}
// t bouncing between 0 and length.
inline float ping_pong(float t, float length) {
  t = repeat(t, length * 2.0f);
  return length - std::fabs(t - length);
}
// Shortest signed difference between two angles in degrees, in (-180, 180].
inline float delta_angle(float from, float to) {
  // From 350 to 10 the raw -340 wraps to 20; from 10 to 350, 340 becomes -20.
  float d = repeat(to - from, 360.0f);
  return d > 180.0f ? d - 360.0f : d;
}
// The tolerance is absolute for values up to 1 and relative above: around 1000 the default allows
// 0.01.
inline bool approximately(float a, float b, float eps = 1e-5f) {
  return std::fabs(a - b) <= eps * std::max(1.0f, std::max(std::fabs(a), std::fabs(b)));
}

}  // namespace eng
