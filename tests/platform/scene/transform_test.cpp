/*
 * Checks world and local poses of objects in a small hierarchy with numbers that can be worked out
 * by hand. Forward is +z, and a turn of 90 degrees about y takes it to +x.
 */
#include <gtest/gtest.h>

#include "tests/platform/expect_vec.h"

#include "platform/scene/scene.h"

namespace eng {
namespace {

TEST(Transform, WorldPoseComposesThroughParents) {
  Scene scene;
  Object& p = scene.create("P");
  Object& c = scene.create("C", &p);
  p.transform().set_position({10, 0, 0});
  p.transform().set_euler_angles({0, 90, 0});
  p.transform().set_local_scale({2, 2, 2});
  // Scaled by 2 this is (0, 0, 2), turned it is (2, 0, 0), and the parent's position makes it (12,
  // 0, 0).
  c.transform().set_local_position({0, 0, 1});
  // The child's local forward offset is the parent's right after a right turn, scaled.
  expect_near(c.transform().position(), {12, 0, 0});
  expect_near(c.transform().forward(), {1, 0, 0});
  expect_near(c.transform().right(), {0, 0, -1});
  expect_near(c.transform().euler_angles(), {0, 90, 0});
  expect_near(c.transform().lossy_scale(), {2, 2, 2});
  expect_near(p.transform().transform_point({0, 0, 1}), {12, 0, 0});
  expect_near(p.transform().inverse_transform_point({12, 0, 0}), {0, 0, 1});
  // The offset from the parent is (0, 4, 0), halved by the parent's scale.
  c.transform().set_position({10, 4, 0});
  expect_near(c.transform().local_position(), {0, 2, 0});
  // Undoing the parent's 90 degrees needs -90, which is reported as 270.
  c.transform().set_rotation(Quat::identity());
  expect_near(c.transform().local_euler_angles(), {0, 270, 0});
}

TEST(Transform, LookAtFacesTheTarget) {
  Scene scene;
  Object& o = scene.create("O");
  o.transform().set_position({1, 0, 1});
  o.transform().look_at({1, 0, 5});
  expect_near(o.transform().forward(), {0, 0, 1});
  o.transform().look_at({-3, 0, 1});
  expect_near(o.transform().forward(), {-1, 0, 0});
  expect_near(o.transform().euler_angles(), {0, 270, 0});
}

}  // namespace
}  // namespace eng
