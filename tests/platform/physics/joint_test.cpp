#include <cmath>

#include "tests/platform/physics/fixture.h"

namespace eng::testing {
namespace {

struct JointTest : PhysicsTest {
  // A box link of length `len` along +x from its object's origin, which is the joint point.
  Object& link(const std::string& name, Vec3 at, float len = 0.5f, float mass = 1) {
    Object& o = scene.create(name);
    o.transform().set_position(at);
    auto& c = o.add_component<BoxCollider>();
    c.size = {len, 0.1f, 0.1f};
    c.center = {len / 2, 0, 0};
    auto& b = o.add_component<Rigidbody>();
    b.mass = mass;
    b.center_of_mass = c.center;
    b.drag = 0.2f;  // so that a swing dies down within the test
    b.angular_drag = 1;
    return o;
  }
  template <class J>
  J& join(Object& o, Object* to, Vec3 axis) {
    J& j = o.add_component<J>();
    j.axis = axis;
    if (to) j.connected_body = to->get_component<Rigidbody>();
    return j;
  }
};

// The world position of b's joint point as seen from a's end: both must stay together.
float gap(const Object& a, float len, const Object& b) {
  const Vec3 end = a.transform().position() + a.transform().rotation() * Vec3{len, 0, 0};
  return (end - b.transform().position()).length();
}

TEST_F(JointTest, AChainHangingFromAStaticAnchorStaysJoinedForTenSeconds) {
  for (const bool hinges : {true, false}) {
    SCOPED_TRACE(hinges ? "hinges" : "cone-twists");
    std::vector<Object*> chain;
    for (int i = 0; i < 5; ++i) {
      chain.push_back(&link("Link" + std::to_string(i), {i * 0.5f, 8, 0}));
      Object* parent = i ? chain[i - 1] : nullptr;
      if (hinges) {
        join<HingeJoint>(*chain[i], parent, {0, 0, 1});
      } else {
        auto& j = join<ConeTwistJoint>(*chain[i], parent, {1, 0, 0});
        j.swing_limit = j.swing_limit_2 = 60;
      }
    }
    chain[4]->get_component<Rigidbody>()->set_velocity({0, 0, 2});  // some swing across too
    float worst = 0;
    for (int step = 0; step < 500; ++step) {
      steps(1);
      worst = std::max(worst, chain[0]->transform().position().length() - Vec3{0, 8, 0}.length());
      for (int i = 1; i < 5; ++i) worst = std::max(worst, gap(*chain[i - 1], 0.5f, *chain[i]));
    }
    EXPECT_LT(worst, 0.02f);
    EXPECT_LT(chain[4]->transform().position().y, 6.5f);  // it swung down
    for (Object* o : chain) scene.destroy(*o);
    steps(1);
  }
}

TEST_F(JointTest, LimitsHoldAgainstGravity) {
  struct Case {
    const char* name;
    bool hinge;
    float low, high;  // hinge degrees; a cone's swing limit is `high`
    float most;       // the largest angle below the horizontal on the way, degrees: a limit
                      // stops the swing within the step that reaches it
    float rest;       // the angle at the end; negative when it may still swing
  };
  const Case cases[] = {
      {"hinge that may turn 30 degrees down", true, -30, 0, 36, 30},
      {"hinge that may only turn up rests level", true, 0, 30, 1, 0},
      {"free hinge swings down past both", true, 0, 0, 89, -1},
      {"cone of 40 degrees", false, 0, 40, 43, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Object& o = link("Arm", {0, 8, 0});
    if (c.hinge) {
      auto& j = join<HingeJoint>(o, nullptr, {0, 0, 1});
      j.use_limits = c.low != c.high;
      j.min_angle = c.low;
      j.max_angle = c.high;
    } else {
      auto& j = join<ConeTwistJoint>(o, nullptr, {1, 0, 0});
      j.swing_limit = j.swing_limit_2 = c.high;
    }
    float most = -90, below = 0;
    for (int i = 0; i < 300; ++i) {
      steps(1);
      const Vec3 dir = o.transform().rotation() * Vec3{1, 0, 0};
      below = std::asin(std::clamp(-dir.y, -1.0f, 1.0f)) * 180 / 3.14159265f;
      most = std::max(most, below);
    }
    if (c.rest >= 0) {
      EXPECT_LE(most, c.most);
      EXPECT_NEAR(below, c.rest, 1.5f);
    } else {
      EXPECT_GE(most, c.most);
    }
    EXPECT_NEAR(o.transform().position().y, 8, 0.01f);
    scene.destroy(o);
    steps(1);
  }
}

TEST_F(JointTest, JoinedBodiesDoNotTouchEachOther) {
  for (const bool joined : {false, true}) {
    Object& a = link("A", {0, 5, 0});
    Object& b = link("B", {0.3f, 5, 0});  // overlapping a
    a.get_component<Rigidbody>()->use_gravity = false;
    b.get_component<Rigidbody>()->use_gravity = false;
    auto& hits = a.add_component<Hits>();
    if (joined) join<ConeTwistJoint>(b, &a, {1, 0, 0});
    steps(20);
    if (joined) {
      EXPECT_TRUE(hits.hits.empty());
      EXPECT_NEAR(b.transform().position().x - a.transform().position().x, 0.3f, 1e-3f);
    } else {
      EXPECT_EQ(hits.names(), std::vector<std::string>{"contact B"});
    }
    scene.destroy(a);
    scene.destroy(b);
    steps(1);
  }
}

TEST_F(JointTest, AJointHoldsOnlyWhileBothBodiesAreInTheWorldAndOneIsDynamic) {
  Object& top = link("Top", {0, 8, 0});
  Object& low = link("Low", {0.5f, 8, 0});
  top.get_component<Rigidbody>()->is_kinematic = true;
  auto& j = join<HingeJoint>(low, &top, {0, 0, 1});
  steps(1);
  EXPECT_TRUE(j.is_holding());
  low.get_component<Rigidbody>()->is_kinematic = true;
  steps(1);
  EXPECT_FALSE(j.is_holding());
  low.get_component<Rigidbody>()->is_kinematic = false;
  steps(1);
  EXPECT_TRUE(j.is_holding());

  // Switched off, the top takes the joint with it, and the low link falls freely.
  top.set_active(false);
  const float y = low.transform().position().y;
  steps(10);
  EXPECT_FALSE(j.is_holding());
  EXPECT_LT(low.transform().position().y, y - 0.15f);
  top.set_active(true);
  steps(1);
  EXPECT_TRUE(j.is_holding());

  // Destroyed, it is gone for good: the stepping world never sees a dangling body.
  const float before = low.transform().position().y;
  scene.destroy(top);
  steps(40);
  EXPECT_FALSE(j.is_holding());
  EXPECT_LT(low.transform().position().y, before - 1);
}

}  // namespace
}  // namespace eng::testing
