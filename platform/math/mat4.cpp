/*
 * Builds and combines the 4x4 matrices for object placement, camera views and projections, and
 * applies them to points and directions. The builders start from a default Mat4, which is the
 * identity, and write only the entries that differ. Vectors are columns, so in a product the
 * right-hand matrix acts first. look_at depends on trs and inverse: it builds the camera's
 * placement and then inverts it.
 */
#include <cmath>

#include "platform/math/mat4.h"

namespace eng {

// Columns 0 to 2 are the rotated axes, each stretched by its own scale, and column 3 is the
// translation. A point is therefore scaled first, then rotated, then moved.
Mat4 Mat4::trs(Vec3 t, Quat r, Vec3 s) {
  const Vec3 x = r * Vec3::right() * s.x;
  const Vec3 y = r * Vec3::up() * s.y;
  const Vec3 z = r * Vec3::forward() * s.z;
  Mat4 o;
  o.m[0] = x.x, o.m[1] = x.y, o.m[2] = x.z;
  o.m[4] = y.x, o.m[5] = y.y, o.m[6] = y.z;
  o.m[8] = z.x, o.m[9] = z.y, o.m[10] = z.z;
  o.m[12] = t.x, o.m[13] = t.y, o.m[14] = t.z;
  return o;
}

// Inverting the camera's placement in the world gives the world-to-camera transform, which moves
// eye to the origin. When eye equals target, look_rotation falls back to the identity rotation.
Mat4 Mat4::look_at(Vec3 eye, Vec3 target, Vec3 up) {
  const Quat r = Quat::look_rotation(target - eye, up);
  return trs(eye, r, Vec3::one()).inverse();
}

// m[11] = 1 copies the view depth into w, and m[15] must be cleared or w would be depth + 1. With
// near 1 and far 3, m[10] is 2 and m[14] is -3: depth 1 gives -1 / 1 = -1 and depth 3 gives 3 / 3
// = 1.
Mat4 Mat4::perspective(float fov_y_degrees, float aspect, float near, float far) {
  const float f = 1.0f / std::tan(fov_y_degrees * kDeg2Rad * 0.5f);
  Mat4 o;
  o.m[0] = f / aspect;
  o.m[5] = f;
  o.m[10] = (far + near) / (far - near);
  o.m[11] = 1;
  o.m[14] = -2 * far * near / (far - near);
  o.m[15] = 0;
  return o;
}

// m[15] stays 1, so w is 1 and size does not depend on depth. Opposite planes must differ, as
// their distance is a divisor.
Mat4 Mat4::orthographic(float l, float r, float b, float t, float n, float f) {
  Mat4 o;
  o.m[0] = 2 / (r - l);
  o.m[5] = 2 / (t - b);
  o.m[10] = 2 / (f - n);
  o.m[12] = -(r + l) / (r - l);
  o.m[13] = -(t + b) / (t - b);
  o.m[14] = -(f + n) / (f - n);
  return o;
}

// The sums go into a separate matrix, so either operand may also be the target of the assignment,
// as in a = a * b.
Mat4 Mat4::operator*(const Mat4& o) const {
  Mat4 p;
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += at(r, k) * o.at(k, c);
      p.at(r, c) = s;
    }
  }
  return p;
}

Vec3 Mat4::transform_point(Vec3 p) const {
  const float x = m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12];
  const float y = m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13];
  const float z = m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14];
  const float w = m[3] * p.x + m[7] * p.y + m[11] * p.z + m[15];
  // Affine matrices give w = 1 and skip the division; w = 0 would divide by zero, so the raw
  // coordinates are returned.
  return w == 1.0f || w == 0.0f ? Vec3{x, y, z} : Vec3{x / w, y / w, z / w};
}

// The translation column and w are left out: a direction does not change when the object moves.
Vec3 Mat4::transform_vector(Vec3 v) const {
  return {m[0] * v.x + m[4] * v.y + m[8] * v.z, m[1] * v.x + m[5] * v.y + m[9] * v.z,
          m[2] * v.x + m[6] * v.y + m[10] * v.z};
}

Mat4 Mat4::transpose() const {
  Mat4 t;
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) t.at(r, c) = at(c, r);
  }
  return t;
}

Mat4 Mat4::inverse() const {
  // Cofactor expansion; a singular matrix (a zero scale) gives the identity.
  const float* a = m;
  // inv receives the transposed cofactors, so dividing by the determinant is all that remains. The
  // first four products below reuse inv[0], inv[4], inv[8] and inv[12] to expand the determinant
  // along column 0.
  float inv[16];
  inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
           a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
  inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] -
           a[8] * a[7] * a[14] - a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
  inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
           a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
  inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] -
            a[8] * a[6] * a[13] - a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
  inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] -
           a[9] * a[3] * a[14] - a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
  inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
           a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
  inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
           a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
  inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
            a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
  inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
           a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
  inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
           a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
  inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
            a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
  inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
            a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
  inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
           a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
  inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
           a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
  inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
            a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
  inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
            a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
  const float det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
  // The limit is absolute, so a very small scale counts as singular as well: a uniform scale of
  // 1e-7 has a determinant of 1e-21.
  if (std::fabs(det) < 1e-20f) return identity();
  Mat4 o;
  for (int i = 0; i < 16; ++i) o.m[i] = inv[i] / det;
  return o;
}

}  // namespace eng
