/*
 * Provides the 2D and 3D vector values that the rest of the maths and the navigation code work
 * with. Operators return new vectors, and the compound assignments are written in terms of them.
 * Functions that divide by a length first check for a near-zero one and return a defined result,
 * so degenerate input does not spread NaN. In 3D, x is right, y is up and z is forward.
 */
#pragma once

#include <cmath>

#include "platform/math/scalar.h"

namespace eng {

// Lengths below this count as having no direction. normalized then returns an exact zero vector,
// which callers detect with ==, so both must keep agreeing on that value.
inline constexpr float kNormalizeEpsilon = 1e-5f;

struct Vec2 {
  float x = 0, y = 0;

  static constexpr Vec2 zero() { return {0, 0}; }
  static constexpr Vec2 one() { return {1, 1}; }
  static constexpr Vec2 up() { return {0, 1}; }
  static constexpr Vec2 right() { return {1, 0}; }

  constexpr Vec2 operator+(Vec2 o) const { return {x + o.x, y + o.y}; }
  constexpr Vec2 operator-(Vec2 o) const { return {x - o.x, y - o.y}; }
  constexpr Vec2 operator-() const { return {-x, -y}; }
  // Scaling has no range check, and division by a zero s follows the floating-point rules, giving
  // inf or NaN.
  constexpr Vec2 operator*(float s) const { return {x * s, y * s}; }
  constexpr Vec2 operator/(float s) const { return {x / s, y / s}; }
  Vec2& operator+=(Vec2 o) { return *this = *this + o; }
  Vec2& operator-=(Vec2 o) { return *this = *this - o; }
  Vec2& operator*=(float s) { return *this = *this * s; }
  // Exact comparison of the components, without tolerance.
  constexpr bool operator==(const Vec2&) const = default;

  float sqr_length() const { return x * x + y * y; }
  float length() const { return std::sqrt(sqr_length()); }
  Vec2 normalized() const {
    const float l = length();
    return l < kNormalizeEpsilon ? zero() : *this / l;
  }
  static float dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }
  static float distance(Vec2 a, Vec2 b) { return (a - b).length(); }
  static Vec2 lerp(Vec2 a, Vec2 b, float t) { return lerp_unclamped(a, b, clamp01(t)); }
  static Vec2 lerp_unclamped(Vec2 a, Vec2 b, float t) { return a + (b - a) * t; }
  static Vec2 scale(Vec2 a, Vec2 b) { return {a.x * b.x, a.y * b.y}; }
  // Shorter vectors come back unchanged. (3, 4) limited to 2.5 is scaled by 2.5 / 5 to (1.5, 2).
  // The l > 0 test prevents a division by zero when max_length is negative.
  static Vec2 clamp_length(Vec2 v, float max_length) {
    const float l = v.length();
    return l > max_length && l > 0 ? v * (max_length / l) : v;
  }
};

inline constexpr Vec2 operator*(float s, Vec2 v) { return v * s; }

struct Vec3 {
  float x = 0, y = 0, z = 0;

  static constexpr Vec3 zero() { return {0, 0, 0}; }
  static constexpr Vec3 one() { return {1, 1, 1}; }
  static constexpr Vec3 up() { return {0, 1, 0}; }
  static constexpr Vec3 down() { return {0, -1, 0}; }
  static constexpr Vec3 forward() { return {0, 0, 1}; }
  static constexpr Vec3 back() { return {0, 0, -1}; }
  static constexpr Vec3 right() { return {1, 0, 0}; }
  static constexpr Vec3 left() { return {-1, 0, 0}; }

  constexpr Vec3 operator+(Vec3 o) const { return {x + o.x, y + o.y, z + o.z}; }
  constexpr Vec3 operator-(Vec3 o) const { return {x - o.x, y - o.y, z - o.z}; }
  constexpr Vec3 operator-() const { return {-x, -y, -z}; }
  constexpr Vec3 operator*(float s) const { return {x * s, y * s, z * s}; }
  constexpr Vec3 operator/(float s) const { return {x / s, y / s, z / s}; }
  Vec3& operator+=(Vec3 o) { return *this = *this + o; }
  Vec3& operator-=(Vec3 o) { return *this = *this - o; }
  Vec3& operator*=(float s) { return *this = *this * s; }
  Vec3& operator/=(float s) { return *this = *this / s; }
  constexpr bool operator==(const Vec3&) const = default;
  // Index 0 is x, 1 is y, and any other value reaches z, so an index out of range is not reported.
  float& operator[](int i) { return i == 0 ? x : i == 1 ? y : z; }
  float operator[](int i) const { return i == 0 ? x : i == 1 ? y : z; }

  float sqr_length() const { return x * x + y * y + z * z; }
  float length() const { return std::sqrt(sqr_length()); }
  Vec3 normalized() const {
    const float l = length();
    return l < kNormalizeEpsilon ? zero() : *this / l;
  }

  static float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
  // Right cross up gives forward, and up cross forward gives right. Swapping the arguments flips
  // the sign, so the order matters wherever a basis is built.
  static Vec3 cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
  }
  static float distance(Vec3 a, Vec3 b) { return (a - b).length(); }
  static Vec3 lerp(Vec3 a, Vec3 b, float t) { return lerp_unclamped(a, b, clamp01(t)); }
  static Vec3 lerp_unclamped(Vec3 a, Vec3 b, float t) { return a + (b - a) * t; }
  static Vec3 scale(Vec3 a, Vec3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
  // Works per component, so the result may equal neither input. fmin returns the other operand
  // when one is NaN.
  static Vec3 min(Vec3 a, Vec3 b) {
    return {std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmin(a.z, b.z)};
  }
  static Vec3 max(Vec3 a, Vec3 b) {
    return {std::fmax(a.x, b.x), std::fmax(a.y, b.y), std::fmax(a.z, b.z)};
  }
  static Vec3 move_towards(Vec3 from, Vec3 to, float max_delta) {
    const Vec3 d = to - from;
    const float l = d.length();
    // Returning the target itself, not a computed point, makes arrival exact and avoids dividing
    // by a zero distance.
    return l <= max_delta || l == 0 ? to : from + d * (max_delta / l);
  }
  static Vec3 clamp_length(Vec3 v, float max_length) {
    const float l = v.length();
    return l > max_length && l > 0 ? v * (max_length / l) : v;
  }
  // Unsigned angle in degrees; 0 when either vector is near zero.
  static float angle(Vec3 a, Vec3 b) {
    const float d = std::sqrt(a.sqr_length() * b.sqr_length());
    if (d < 1e-15f) return 0;
    // Rounding can push the cosine of parallel vectors just past 1, where acos would return NaN.
    return std::acos(eng::clamp(dot(a, b) / d, -1.0f, 1.0f)) * kRad2Deg;
  }
  // Dividing by the squared length means the normal need not be unit: (3, 4, 0) onto (0, 2, 0) is
  // 8 / 4 = 2 times the normal, (0, 4, 0). For a near-zero normal the projection is zero, so
  // project_on_plane returns v unchanged.
  static Vec3 project(Vec3 v, Vec3 on_normal) {
    const float n = on_normal.sqr_length();
    return n < 1e-15f ? zero() : on_normal * (dot(v, on_normal) / n);
  }
  static Vec3 project_on_plane(Vec3 v, Vec3 plane_normal) { return v - project(v, plane_normal); }
};

inline constexpr Vec3 operator*(float s, Vec3 v) { return v * s; }

}  // namespace eng
