/*
 * Pins down the conventions of the vector, quaternion, matrix, colour and curve types with values
 * worked out by hand. Angles are in degrees, with +x right, +y up and +z forward. The tests share
 * no state and can run in any order. Rounded results go through a tolerance, while exact equality
 * is kept for results that must be a particular value, such as the zero vector or the target
 * rotation itself.
 */
#include <gtest/gtest.h>

#include "tests/platform/expect_vec.h"

#include "platform/math/math.h"

namespace eng {
namespace {

TEST(Rotation, PositiveYawTurnsForwardToTheRight) {
  expect_near(Quat::euler(0, 90, 0) * Vec3::forward(), Vec3::right());
  expect_near(Quat::angle_axis(90, Vec3::up()) * Vec3::forward(), Vec3::right());
  // Pitch +90 about +x turns forward down; roll +90 about +z turns right up.
  expect_near(Quat::euler(90, 0, 0) * Vec3::forward(), Vec3::down());
  expect_near(Quat::euler(0, 0, 90) * Vec3::right(), Vec3::up());
}

TEST(Rotation, EulerTurnsZThenXThenY) {
  const Quat q = Quat::euler(30, 60, 45);
  // Quaternion products apply from right to left: the roll of 45 comes first, then the pitch of
  // 30, then the yaw of 60.
  const Quat composed = Quat::angle_axis(60, Vec3::up()) * Quat::angle_axis(30, Vec3::right()) *
                        Quat::angle_axis(45, Vec3::forward());
  // Three unequal components, none of them zero, so a wrong order cannot hide behind a vector
  // lying on an axis.
  const Vec3 v{0.3f, -0.5f, 0.8f};
  expect_near(q * v, composed * v);
}

TEST(Rotation, EulerReadsBackInZeroTo360) {
  struct Case {
    Vec3 in, out;
  };
  // Angles wrap into 0 to 360: -10 reads back as 350 and 450 as 90. The pitches stay within 90
  // degrees of level, since beyond that the same rotation has another reading with a smaller
  // pitch.
  const Case cases[] = {
      {{0, 0, 0}, {0, 0, 0}},    {{10, 20, 30}, {10, 20, 30}},     {{-10, -90, 0}, {350, 270, 0}},
      {{0, 450, 0}, {0, 90, 0}}, {{80, 200, 300}, {80, 200, 300}},
  };
  for (const Case& c : cases) expect_near(Quat::euler(c.in).to_euler(), c.out, 2e-3f);
  // Straight down: the lock folds the roll into the yaw but the rotation is the same.
  const Quat locked = Quat::euler(90, 30, 20);
  // At pitch 90 the roll axis points straight down, so a roll of 20 equals a yaw of -20: yaw 30
  // and roll 20 read back as yaw 10 and roll 0.
  const Vec3 e = locked.to_euler();
  EXPECT_NEAR(e.x, 90, 1e-2f);
  EXPECT_NEAR(e.z, 0, 1e-6f);
  expect_near(Quat::euler(e) * Vec3{1, 2, 3}, locked * Vec3{1, 2, 3}, 1e-3f);
}

TEST(Rotation, LookRotationPutsForwardAlongTheDirectionAndUpUpwards) {
  const Vec3 dirs[] = {{1, 0, 0}, {0, 0, -1}, {1, 1, 1}, {-3, 0.5f, 2}};
  for (Vec3 d : dirs) {
    const Quat q = Quat::look_rotation(d);
    expect_near(q * Vec3::forward(), d.normalized());
    // A level right vector together with an up vector on the upper side means that the rotation
    // adds no roll.
    EXPECT_NEAR(Vec3::dot(q * Vec3::right(), Vec3::up()), 0, 1e-5f);
    EXPECT_GT((q * Vec3::up()).y, 0);
  }
  expect_near(Quat::look_rotation(Vec3::right()).to_euler(), {0, 90, 0});
  // A zero direction gives no heading, so the result is exactly the identity. Looking straight up
  // leaves the roll open, so the next check covers the forward vector alone.
  EXPECT_EQ(Quat::look_rotation(Vec3::zero()), Quat::identity());
  expect_near(Quat::look_rotation(Vec3::up()) * Vec3::forward(), Vec3::up());
}

TEST(Rotation, SlerpClampsAndRotateTowardsStopsAtTheTarget) {
  const Quat a = Quat::identity();
  const Quat b = Quat::euler(0, 90, 0);
  expect_near(Quat::slerp(a, b, 0.5f).to_euler(), {0, 45, 0});
  expect_near(Quat::slerp(a, b, 2.0f).to_euler(), {0, 90, 0});
  expect_near(Quat::slerp_unclamped(a, b, 2.0f).to_euler(), {0, 180, 0});
  EXPECT_NEAR(Quat::angle(a, b), 90, 1e-3f);
  expect_near(Quat::rotate_towards(a, b, 30).to_euler(), {0, 30, 0});
  // The step of 200 is more than the 90 degrees left, so the target itself comes back, equal to
  // the last bit.
  EXPECT_EQ(Quat::rotate_towards(a, b, 200), b);
  expect_near(Quat::from_to_rotation(Vec3::forward(), Vec3::right()) * Vec3::forward(),
              Vec3::right());
  // Opposite vectors have a zero cross product and so give no axis; a half turn about any
  // perpendicular one will do, and only where forward ends up is checked.
  expect_near(Quat::from_to_rotation(Vec3::forward(), Vec3::back()) * Vec3::forward(),
              Vec3::back());
}

TEST(Vector, NormalizeOfANearZeroVectorIsZero) {
  // Below a small length the result is zero, not a unit vector built from rounding noise.
  EXPECT_EQ((Vec3{1e-6f, 0, 0}).normalized(), Vec3::zero());
  EXPECT_EQ((Vec2{0, 1e-6f}).normalized(), Vec2::zero());
  expect_near(Vec3{3, 0, 4}.normalized(), {0.6f, 0, 0.8f});
}

TEST(Vector, LerpClampsUnlessUnclamped) {
  expect_near(Vec3::lerp({0, 0, 0}, {2, 4, 6}, 1.5f), {2, 4, 6});
  expect_near(Vec3::lerp({0, 0, 0}, {2, 4, 6}, -1), {0, 0, 0});
  expect_near(Vec3::lerp_unclamped({0, 0, 0}, {2, 4, 6}, 1.5f), {3, 6, 9});
  // The step is a distance, not a fraction: 3 of 10 units gets to 3, while 3 of 1 unit stops at
  // the target.
  expect_near(Vec3::move_towards({0, 0, 0}, {10, 0, 0}, 3), {3, 0, 0});
  expect_near(Vec3::move_towards({0, 0, 0}, {1, 0, 0}, 3), {1, 0, 0});
  EXPECT_NEAR(Vec3::angle(Vec3::forward(), Vec3::right()), 90, 1e-4f);
  EXPECT_FLOAT_EQ(lerp(2, 4, 3), 4);
  // The shortest signed turn: 10 - 350 is -340, which is the same as +20.
  EXPECT_FLOAT_EQ(delta_angle(350, 10), 20);
  EXPECT_FLOAT_EQ(delta_angle(10, 350), -20);
}

TEST(Matrix, TrsInverseAndLookAtAgree) {
  const Mat4 m = Mat4::trs({1, 2, 3}, Quat::euler(10, 40, 70), {2, 3, 4});
  const Vec3 p{0.5f, -1, 2};
  expect_near(m.inverse().transform_point(m.transform_point(p)), p);
  // Scale comes first, then rotation, then the move: (0, 0, 1) doubles to (0, 0, 2), yaw 90 makes
  // that (2, 0, 0), and adding (1, 2, 3) gives (3, 2, 3).
  expect_near(Mat4::trs({1, 2, 3}, Quat::euler(0, 90, 0), {2, 2, 2}).transform_point({0, 0, 1}),
              {3, 2, 3});
  // The view matrix puts the target straight ahead on +z.
  const Mat4 view = Mat4::look_at({0, 5, -5}, {0, 0, 0}, Vec3::up());
  const Vec3 t = view.transform_point({0, 0, 0});
  EXPECT_NEAR(t.x, 0, 1e-4f);
  EXPECT_NEAR(t.y, 0, 1e-4f);
  // The distance from eye to target: 5 down and 5 forward, the root of 25 + 25.
  EXPECT_NEAR(t.z, std::sqrt(50.0f), 1e-4f);
}

TEST(Colour, ParsesHex) {
  EXPECT_EQ(Color::from_hex("#ff0000"), Color::red());
  const Color c = *Color::from_hex("#00000080");
  EXPECT_NEAR(c.a, 128 / 255.0f, 1e-6f);
  // Only a # followed by six or eight hex digits is accepted; these break the rule by a missing #,
  // a wrong length or a letter that is no hex digit.
  for (const char* bad : {"", "ff0000", "#ff00", "#gg0000", "#ff0000ff00"}) {
    EXPECT_FALSE(Color::from_hex(bad)) << bad;
  }
}

TEST(Curve, HermiteBetweenKeysAndEndsOutside) {
  const Curve c = Curve::linear(0, 0, 2, 4);
  EXPECT_FLOAT_EQ(c.evaluate(1), 2);
  EXPECT_FLOAT_EQ(c.evaluate(-1), 0);
  EXPECT_FLOAT_EQ(c.evaluate(5), 4);
  const Curve e = Curve::ease_in_out(0, 0, 1, 1);
  EXPECT_FLOAT_EQ(e.evaluate(0.5f), 0.5f);
  EXPECT_LT(e.evaluate(0.1f), 0.1f);  // flat tangents start slowly
  EXPECT_FLOAT_EQ(Curve{}.evaluate(3), 0);
  EXPECT_FLOAT_EQ(Curve::constant(0, 1, 7).evaluate(0.3f), 7);
  // The infinite tangent on the first key makes a step: the value stays 1 until the next key
  // instead of blending towards 5.
  Curve step{{{0, 1, 0, INFINITY}, {1, 5, 0, 0}}};
  EXPECT_FLOAT_EQ(step.evaluate(0.9f), 1);
  // Three keys: the middle key is met exactly and its tangent shapes both sides.
  const Curve bump{{{0, 0, 0, 0}, {1, 2, 0, 0}, {2, 0, 0, 0}}};
  EXPECT_FLOAT_EQ(bump.evaluate(1), 2);
  EXPECT_FLOAT_EQ(bump.evaluate(0.5f), 1);
  EXPECT_FLOAT_EQ(bump.evaluate(1.5f), 1);
}

TEST(Curve, WrapModes) {
  Curve c = Curve::linear(0, 0, 2, 4);
  struct Case {
    WrapMode mode;
    float t, value;
  };
  // The keys span times 0 to 2 with value 2t. Loop takes 3 to 1 (value 2) and -0.5 to 1.5 (value
  // 3). PingPong runs back after 2, so 3.5 lands on 0.5 (value 1) and 4 is at the start again
  // (value 0).
  const Case cases[] = {
      {WrapMode::Loop, 3, 2},     {WrapMode::Loop, 4.5f, 1},     {WrapMode::Loop, -0.5f, 3},
      {WrapMode::PingPong, 3, 2}, {WrapMode::PingPong, 3.5f, 1}, {WrapMode::PingPong, -1, 2},
      {WrapMode::PingPong, 4, 0}, {WrapMode::Clamp, -3, 0},      {WrapMode::Clamp, 9, 4},
  };
  for (const Case& k : cases) {
    // Both sides are set because the cases have times before the first key as well as after the
    // last.
    c.pre_wrap = c.post_wrap = k.mode;
    EXPECT_NEAR(c.evaluate(k.t), k.value, 1e-5f) << static_cast<int>(k.mode) << " t=" << k.t;
  }
}

}  // namespace
}  // namespace eng
