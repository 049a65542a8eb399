#pragma once

#include "platform/math/vec.h"

namespace eng {

// Unit quaternion. Euler angles are degrees and compose as Qy * Qx * Qz (z first, then x,
// then y); read back they lie in [0, 360).
struct Quat {
  float x = 0, y = 0, z = 0, w = 1;

  static constexpr Quat identity() { return {0, 0, 0, 1}; }
  static Quat euler(Vec3 degrees);
  static Quat euler(float x, float y, float z) { return euler(Vec3{x, y, z}); }
  static Quat angle_axis(float degrees, Vec3 axis);
  // +z along forward, +y as close to up as it can be; identity for a zero forward.
  static Quat look_rotation(Vec3 forward, Vec3 up = Vec3::up());
  static Quat from_to_rotation(Vec3 from, Vec3 to);
  static Quat from_basis(Vec3 right, Vec3 up, Vec3 forward);

  Vec3 to_euler() const;
  Quat inverse() const { return {-x, -y, -z, w}; }
  Quat normalized() const;
  constexpr bool operator==(const Quat&) const = default;

  Quat operator*(Quat o) const {
    return {w * o.x + x * o.w + y * o.z - z * o.y, w * o.y + y * o.w + z * o.x - x * o.z,
            w * o.z + z * o.w + x * o.y - y * o.x, w * o.w - x * o.x - y * o.y - z * o.z};
  }
  Vec3 operator*(Vec3 v) const;

  static float dot(Quat a, Quat b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
  // Angle in degrees between two rotations.
  static float angle(Quat a, Quat b);
  static Quat slerp(Quat a, Quat b, float t) { return slerp_unclamped(a, b, clamp01(t)); }
  static Quat slerp_unclamped(Quat a, Quat b, float t);
  static Quat lerp(Quat a, Quat b, float t);
  static Quat rotate_towards(Quat from, Quat to, float max_degrees);
};

}  // namespace eng
