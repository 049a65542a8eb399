#pragma once

#include "platform/math/quat.h"

namespace eng {

// Column-major 4x4 matrix (m[column * 4 + row]), as GL expects it.
struct Mat4 {
  float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

  static Mat4 identity() { return {}; }
  static Mat4 trs(Vec3 t, Quat r, Vec3 s);
  // Left-handed view looking from eye towards target; the camera looks down +z.
  static Mat4 look_at(Vec3 eye, Vec3 target, Vec3 up);
  // Left-handed projections into GL clip space (z in [-1, 1]).
  static Mat4 perspective(float fov_y_degrees, float aspect, float near, float far);
  static Mat4 orthographic(float left, float right, float bottom, float top, float near, float far);

  float& at(int row, int col) { return m[col * 4 + row]; }
  float at(int row, int col) const { return m[col * 4 + row]; }
  Mat4 operator*(const Mat4& o) const;
  Vec3 transform_point(Vec3 p) const;
  Vec3 transform_vector(Vec3 v) const;
  Mat4 inverse() const;
  Mat4 transpose() const;
};

}  // namespace eng
