/*
 * Creates rotations from angles, axes and directions, converts them back to Euler angles and
 * blends between them. Degenerate input, such as a zero axis or a zero direction, gives the
 * identity instead of NaN. Many builders lead to the same few steps: look_rotation goes through
 * from_basis or from_to_rotation, and rotate_towards through angle and slerp_unclamped. Because q
 * and -q are the same rotation, comparing and blending first allow for the sign.
 */
#include <cmath>

#include "platform/math/quat.h"

namespace eng {
namespace {

float wrap_degrees(float d) {
  d = std::fmod(d, 360.0f);
  if (d < 0) d += 360.0f;
  // A tiny negative angle such as -1e-6 rounds to exactly 360 when 360 is added, which would break
  // the half-open range.
  return d >= 360.0f ? 0.0f : d;
}

}  // namespace

Quat Quat::angle_axis(float degrees, Vec3 axis) {
  const Vec3 n = axis.normalized();
  if (n == Vec3::zero()) return identity();
  // A quaternion stores half the angle: 90 degrees about up gives y = sin 45 = 0.707 and w =
  // 0.707.
  const float h = degrees * kDeg2Rad * 0.5f;
  const float s = std::sin(h);
  return {n.x * s, n.y * s, n.z * s, std::cos(h)};
}

Quat Quat::euler(Vec3 d) {
  return angle_axis(d.y, Vec3::up()) * angle_axis(d.x, Vec3::right()) *
         angle_axis(d.z, Vec3::forward());
}

Vec3 Quat::to_euler() const {
  // Entries of the rotation matrix R = Ry * Rx * Rz that fix the three angles.
  const float m12 = 2 * (y * z - w * x);
  const float m02 = 2 * (x * z + w * y);
  const float m22 = 1 - 2 * (x * x + y * y);
  const float m10 = 2 * (x * y + w * z);
  const float m11 = 1 - 2 * (x * x + z * z);
  // atan2 with the cosine from the other entries stays exact near +-90, where asin does not.
  const float cx = std::hypot(m02, m22);
  Vec3 e;
  e.x = std::atan2(-m12, cx);
  if (cx > 1e-4f) {
    e.y = std::atan2(m02, m22);
    e.z = std::atan2(m10, m11);
  } else {
    // Gimbal lock: only y + z or y - z is known, so z takes none of it.
    const float m00 = 1 - 2 * (y * y + z * z);
    const float m20 = 2 * (x * z - w * y);
    e.y = std::atan2(-m20, m00);
    e.z = 0;
  }
  return {wrap_degrees(e.x * kRad2Deg), wrap_degrees(e.y * kRad2Deg), wrap_degrees(e.z * kRad2Deg)};
}

Quat Quat::normalized() const {
  const float l = std::sqrt(dot(*this, *this));
  if (l < 1e-10f) return identity();
  return {x / l, y / l, z / l, w / l};
}

// Expands q * v * conjugate(q) into two cross products, which holds only for a unit quaternion;
// any other length distorts the vector.
Vec3 Quat::operator*(Vec3 v) const {
  const Vec3 u{x, y, z};
  const Vec3 t = Vec3::cross(u, v) * 2.0f;
  return v + t * w + Vec3::cross(u, t);
}

// Expects orthonormal axes. Each branch takes the root for a component that is large enough to
// divide by; with a positive trace that is w, and s, which equals 4w, is above 2. Otherwise the
// largest diagonal entry picks x, y or z.
Quat Quat::from_basis(Vec3 r, Vec3 u, Vec3 f) {
  // Columns of the rotation matrix are right, up and forward.
  const float trace = r.x + u.y + f.z;
  Quat q;
  if (trace > 0) {
    const float s = std::sqrt(trace + 1.0f) * 2;
    q = {(u.z - f.y) / s, (f.x - r.z) / s, (r.y - u.x) / s, 0.25f * s};
  } else if (r.x > u.y && r.x > f.z) {
    const float s = std::sqrt(1.0f + r.x - u.y - f.z) * 2;
    q = {0.25f * s, (u.x + r.y) / s, (f.x + r.z) / s, (u.z - f.y) / s};
  } else if (u.y > f.z) {
    const float s = std::sqrt(1.0f + u.y - r.x - f.z) * 2;
    q = {(u.x + r.y) / s, 0.25f * s, (f.y + u.z) / s, (f.x - r.z) / s};
  } else {
    const float s = std::sqrt(1.0f + f.z - r.x - u.y) * 2;
    q = {(f.x + r.z) / s, (f.y + u.z) / s, 0.25f * s, (r.y - u.x) / s};
  }
  return q.normalized();
}

Quat Quat::look_rotation(Vec3 forward, Vec3 up) {
  const Vec3 f = forward.normalized();
  if (f == Vec3::zero()) return identity();
  const Vec3 r = Vec3::cross(up, f).normalized();
  // Forward along up: no plane to roll in, so take the shortest turn onto forward.
  if (r == Vec3::zero()) return from_to_rotation(Vec3::forward(), f);
  return from_basis(r, Vec3::cross(f, r), f);
}

Quat Quat::from_to_rotation(Vec3 from, Vec3 to) {
  const Vec3 a = from.normalized();
  const Vec3 b = to.normalized();
  if (a == Vec3::zero() || b == Vec3::zero()) return identity();
  const float d = Vec3::dot(a, b);
  // Opposite directions have a zero cross product and so no axis. Any perpendicular axis serves
  // for the half turn; up replaces right when a itself lies along x.
  if (d < -0.999999f) {
    Vec3 axis = Vec3::cross(Vec3::right(), a);
    if (axis.sqr_length() < 1e-6f) axis = Vec3::cross(Vec3::up(), a);
    return angle_axis(180.0f, axis);
  }
  const Vec3 c = Vec3::cross(a, b);
  // The cross product has length sin(angle) and w is 1 + cos(angle). Both are 2 * cos(angle / 2)
  // times the half-angle values, so normalizing finishes the job without trigonometry.
  return Quat{c.x, c.y, c.z, 1.0f + d}.normalized();
}

float Quat::angle(Quat a, Quat b) {
  const float d = std::fmin(std::fabs(dot(a, b)), 1.0f);
  return d > 0.9999999f ? 0.0f : std::acos(d) * 2.0f * kRad2Deg;
}

Quat Quat::slerp_unclamped(Quat a, Quat b, float t) {
  float d = dot(a, b);
  // Negating b keeps its rotation but makes the blend take the shorter arc.
  if (d < 0) {
    b = {-b.x, -b.y, -b.z, -b.w};
    d = -d;
  }
  // For nearly equal rotations sin(theta) nears zero and the weights below lose precision, so a
  // normalized linear blend stands in.
  if (d > 0.9995f) {
    return Quat{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t,
                a.w + (b.w - a.w) * t}
        .normalized();
  }
  const float theta = std::acos(d);
  const float s = std::sin(theta);
  const float wa = std::sin((1 - t) * theta) / s;
  const float wb = std::sin(t * theta) / s;
  return Quat{a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb}
      .normalized();
}

Quat Quat::lerp(Quat a, Quat b, float t) {
  t = clamp01(t);
  if (dot(a, b) < 0) b = {-b.x, -b.y, -b.z, -b.w};
  return Quat{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t,
              a.w + (b.w - a.w) * t}
      .normalized();
}

Quat Quat::rotate_towards(Quat from, Quat to, float max_degrees) {
  const float a = angle(from, to);
  if (a <= max_degrees) return to;
  // Rotations 90 degrees apart with a limit of 30 give t = 1/3.
  return slerp_unclamped(from, to, std::fmin(1.0f, max_degrees / a));
}

}  // namespace eng
