/*
 * Tests how rigid bodies and colliders behave when a scene is stepped. A test builds a few objects
 * with the fixture's helpers, advances time with steps(n) at 0.02 s a step, then reads the results
 * back from the transforms and bodies. Data passes both ways: code writes positions, velocities
 * and settings, the next step takes them up, and the step writes the simulated pose back to the
 * objects. Expected numbers come from summing those fixed steps or from the height at which a
 * shape rests on the floor, whose top is at y = 0.
 */
#include <cmath>
#include <functional>
#include <limits>
#include <string_view>

#include "platform/scene/log.h"
#include "tests/platform/physics/fixture.h"

namespace eng::testing {
namespace {

using BodyTest = PhysicsTest;

TEST_F(BodyTest, FallsUnderGravityAndComesToRestOnTheFloor) {
  Object& b = ball("Ball", {0, 3, 0});
  steps(10);
  // Ten steps of 0.02 s: each adds g dt to the speed, then moves by the speed.
  EXPECT_NEAR(b.transform().position().y, 3 - 9.81f * 0.02f * 0.02f * 55, 1e-4f);
  // Ten steps make 0.2 s, so the speed is 9.81 * 0.2 = 1.962 downwards.
  EXPECT_NEAR(b.get_component<Rigidbody>()->velocity().y, -9.81f * 0.2f, 1e-4f);
  steps(150);
  EXPECT_NEAR(b.transform().position().y, 0.5f, 0.02f);
  EXPECT_NEAR(b.transform().position().x, 0, 1e-4f);
  EXPECT_LT(b.get_component<Rigidbody>()->velocity().length(), 0.05f);
}

TEST_F(BodyTest, ThrownBodyTravelsAndSpinsAboutWorldAxes) {
  Object& b = ball("Ball", {0, 5, 0});
  auto& rb = *b.get_component<Rigidbody>();
  rb.use_gravity = false;
  // Without drag the spin stays at 2 rad/s, so 50 steps (1 s) give an angle of exactly 2 radians
  // and a travel of 3 units.
  rb.angular_drag = 0;
  rb.set_velocity({3, 0, 0});
  rb.set_angular_velocity({0, 2, 0});
  steps(50);
  EXPECT_NEAR(b.transform().position().x, 3, 1e-3f);
  EXPECT_NEAR(b.transform().position().y, 5, 1e-4f);
  // Two radians about +y turn +z towards +x.
  const Vec3 f = b.transform().forward();
  EXPECT_NEAR(f.x, std::sin(2.0f), 1e-3f);
  EXPECT_NEAR(f.z, std::cos(2.0f), 1e-3f);
  EXPECT_NEAR(rb.angular_velocity().y, 2, 1e-4f);
}

TEST_F(BodyTest, AngularVelocityIsCappedByItsMaximum) {
  struct Case {
    float max;
    float expected;
  };
  // The body is asked for 20 rad/s each time: a cap of 7 leaves 7, a huge cap leaves all 20, and a
  // cap of 0 is a real limit that stops the spin, not a sign for "no limit".
  for (const Case c : {Case{7, 7}, Case{9999999, 20}, Case{0, 0}}) {
    Object& b = ball("Ball", {0, 5, 0});
    auto& rb = *b.get_component<Rigidbody>();
    rb.use_gravity = false;
    rb.angular_drag = 0;
    rb.max_angular_velocity = c.max;
    rb.set_angular_velocity({0, 20, 0});
    steps(1);
    EXPECT_NEAR(rb.angular_velocity().length(), c.expected, 1e-3f) << c.max;
    // The next round puts its ball at the same place, so this one has to go first or the two would
    // overlap.
    scene.destroy(b);
  }
}

TEST_F(BodyTest, RotationLocksHoldUnderCodeAndContacts) {
  Object& b = ball("Spinner", {0, 5, 0});
  auto& rb = *b.get_component<Rigidbody>();
  rb.use_gravity = false;
  rb.angular_drag = 0;
  rb.freeze_rotation_x = rb.freeze_rotation_z = true;
  // Spin is requested about all three axes, but only y is free. Turning about y leaves the up
  // vector alone, which is why up().y must still be 1 after the steps.
  rb.set_angular_velocity({3, 3, 3});
  steps(20);
  EXPECT_NEAR(rb.angular_velocity().x, 0, 1e-5f);
  EXPECT_NEAR(rb.angular_velocity().z, 0, 1e-5f);
  EXPECT_NEAR(rb.angular_velocity().y, 3, 1e-4f);
  EXPECT_NEAR(b.transform().up().y, 1, 1e-5f);

  // A standing capsule shoved sideways topples over, unless it is locked upright.
  for (bool locked : {false, true}) {
    Object& c = scene.create(locked ? "Locked" : "Free");
    // Ten units lie between the two capsules, and both are shoved along z, so they do not meet.
    c.transform().set_position({locked ? 5.0f : -5.0f, 1, 0});
    c.add_component<CapsuleCollider>();
    auto& body = c.add_component<Rigidbody>();
    body.freeze_rotation_x = body.freeze_rotation_z = locked;
    steps(1);
    body.set_velocity({0, 0, 6});
    steps(60);
    if (locked) {
      EXPECT_GT(c.transform().up().y, 0.999f);
    } else {
      // An up().y of 0.9 is a tilt of about 26 degrees; the locked capsule's 0.999 allows less
      // than 3.
      EXPECT_LT(c.transform().up().y, 0.9f);
    }
  }
}

TEST_F(BodyTest, KinematicBodyFollowsItsObjectAndPushesDynamicOnes) {
  Object& pusher = box("Pusher", {-2, 0.5f, 0}, {1, 1, 1});
  auto& kb = pusher.add_component<Rigidbody>();
  kb.is_kinematic = true;
  Object& b = ball("Ball", {0, 0.5f, 0});
  steps(5);
  // Thirty moves of 0.1 take the pusher from x = -2 to 1, with its front face at 1.5. The ball
  // started at 0, so it can only end beyond 1.45 by being pushed.
  for (int i = 0; i < 30; ++i) {
    pusher.transform().translate({0.1f, 0, 0});
    steps(1);
  }
  EXPECT_NEAR(pusher.transform().position().x, 1, 1e-4f);
  EXPECT_NEAR(pusher.transform().position().y, 0.5f, 1e-5f);  // no gravity on it
  EXPECT_GT(b.transform().position().x, 1.45f);

  // Switched to dynamic at run time, it falls.
  pusher.transform().set_position({-5, 4, 0});
  kb.is_kinematic = false;
  // Twenty steps of free fall cover 9.81 * 0.02 * 0.02 * 210 = 0.82 units, from 4 to about 3.18.
  steps(20);
  EXPECT_LT(pusher.transform().position().y, 3.5f);
}

TEST_F(BodyTest, AKinematicBodyCarriedByAMovingBodyPushesWhatItMeets) {
  // A flying body carries a kinematic one below it, as a character carries what it holds.
  Object& flyer = ball("Flyer", {0, 3, 0});
  auto& rb = *flyer.get_component<Rigidbody>();
  rb.use_gravity = false;
  // The box is a child of the flyer but gets a body of its own, so it is not merged into the
  // flyer's compound. The position given here is in world space.
  Object& held = box("Held", {0, 0.5f, 0}, {0.5f, 0.5f, 0.5f}, &flyer);
  held.add_component<Rigidbody>().is_kinematic = true;
  Object& target = ball("Target", {2, 0.5f, 0}, 0.5f);
  steps(120);
  // The target must be asleep first, so that the test also shows that a carried kinematic body
  // wakes what it runs into.
  ASSERT_TRUE(target.get_component<Rigidbody>()->is_sleeping());
  for (int i = 0; i < 100; ++i) {
    // Set anew before each step to hold the speed: 2 units/s over 100 steps of 0.02 s is the 4
    // units expected of the held box.
    rb.set_velocity({2, 0, 0});
    steps(1);
  }
  EXPECT_NEAR(held.transform().position().x, 4, 0.05f);
  EXPECT_GT(target.transform().position().x, 3);
}

TEST_F(BodyTest, MovingAnObjectByCodeMovesItsBodyAndKeepsTheVelocity) {
  Object& b = ball("Ball", {0, 10, 0});
  auto& rb = *b.get_component<Rigidbody>();
  steps(10);
  const float vy = rb.velocity().y;
  const float y = b.transform().position().y;
  // Only x changes; y is written back as read, so the checks below see one ordinary step of
  // gravity added to the old speed.
  b.transform().set_position({5, y, 0});
  steps(1);
  EXPECT_NEAR(b.transform().position().x, 5, 1e-5f);
  EXPECT_NEAR(rb.velocity().y, vy - 9.81f * 0.02f, 1e-4f);
  EXPECT_NEAR(b.transform().position().y, y + rb.velocity().y * 0.02f, 1e-4f);
}

TEST_F(BodyTest, ChildCollidersWithoutABodyJoinTheParentsCompound) {
  Object& root = scene.create("Root");
  root.transform().set_position({0, 5, 0});
  auto& rb = root.add_component<Rigidbody>();
  Object& leg = box("Leg", {0, 4, 0}, {1, 1, 1}, &root);
  Object& own = scene.create("Own", &root);
  // Three units to the side keeps this sphere clear of the leg while both fall.
  own.transform().set_local_position({3, 0, 0});
  own.add_component<SphereCollider>();
  auto& own_body = own.add_component<Rigidbody>();
  steps(1);
  EXPECT_EQ(leg.get_component<Collider>()->attached_rigidbody(), &rb);
  EXPECT_EQ(own.get_component<Collider>()->attached_rigidbody(), &own_body);
  steps(150);
  // The leg reaches one unit below the root; the child with its own body falls on its own.
  EXPECT_NEAR(root.transform().position().y, 1.5f, 0.03f);
  EXPECT_NEAR(leg.transform().position().y, 0.5f, 0.03f);
  EXPECT_NEAR(own.transform().position().y, 0.5f, 0.03f);
  EXPECT_NEAR(own.transform().position().x, 3, 0.05f);
}

TEST_F(BodyTest, ACollidersObjectMovedUnderABodyJoinsIt) {
  Object& lid = box("Lid", {5, 6, 0}, {1, 0.2f, 1});
  Object& crate = ball("Crate", {5, 5, 0});
  steps(1);
  EXPECT_EQ(lid.get_component<Collider>()->attached_rigidbody(), nullptr);
  lid.set_parent(&crate);
  steps(100);
  // Joining happens through the new parent alone: the lid has no body, so its collider is attached
  // to the nearest one above it, the crate's.
  EXPECT_EQ(lid.get_component<Collider>()->attached_rigidbody(), crate.get_component<Rigidbody>());
  EXPECT_LT(lid.transform().position().y, 2);
  lid.set_parent(nullptr);
  // Read after the parent is removed. From here the lid is static again, so the later comparison
  // can be exact.
  const Vec3 left = lid.transform().position();
  steps(20);
  EXPECT_EQ(lid.get_component<Collider>()->attached_rigidbody(), nullptr);
  EXPECT_EQ(lid.transform().position(), left);
}

TEST_F(BodyTest, ObjectScaleAndColliderCentreShapeTheBody) {
  struct Case {
    const char* name;
    Vec3 scale;
    Vec3 centre;
    bool sphere;
    // The height of the object's origin, not of its shape, so it can be below the floor. With
    // scale 2 and centre 1, the box's middle is 2 above the origin and its half height is 1, so
    // the origin rests at 1 - 2 = -1.
    float rest_y;
  };
  const Case cases[] = {
      {"sphere scaled 2", {2, 2, 2}, {}, true, 1.0f},
      {"sphere scaled unevenly takes the largest axis", {1, 3, 1}, {}, true, 1.5f},
      {"box scaled 0.5", {0.5f, 0.5f, 0.5f}, {}, false, 0.25f},
      {"box centred above its object", {1, 1, 1}, {0, 1, 0}, false, -0.5f},
      {"centre scales with the object", {2, 2, 2}, {0, 1, 0}, false, -1.0f},
  };
  float x = -8;
  for (const Case& c : cases) {
    Object& o = scene.create(c.name);
    o.transform().set_position({x += 3, 4, 0});
    o.transform().set_local_scale(c.scale);
    if (c.sphere) {
      o.add_component<SphereCollider>().center = c.centre;
    } else {
      o.add_component<BoxCollider>().center = c.centre;
    }
    auto& rb = o.add_component<Rigidbody>();
    // Locked against turning, so that a box whose centre is off its origin cannot tip and change
    // the height measured.
    rb.freeze_rotation_x = rb.freeze_rotation_y = rb.freeze_rotation_z = true;
  }
  steps(150);
  for (const Case& c : cases) {
    EXPECT_NEAR(scene.find(c.name)->transform().position().y, c.rest_y, 0.03f) << c.name;
  }
}

TEST_F(BodyTest, CollidersAddedOrEnabledAtRunTimeTakePart) {
  Object& late = ball("Late", {-3, 3, 0});
  late.get_component<Collider>()->set_enabled(false);
  Object& bare = scene.create("Bare");
  bare.transform().set_position({3, 3, 0});
  bare.add_component<Rigidbody>();
  // Five steps without a shape drop both by only about 0.06 units, so they are still well above
  // the floor when their colliders arrive.
  steps(5);
  late.get_component<Collider>()->set_enabled(true);
  bare.add_component<BoxCollider>();
  steps(100);
  EXPECT_NEAR(late.transform().position().y, 0.5f, 0.03f);
  EXPECT_NEAR(bare.transform().position().y, 0.5f, 0.03f);

  // Switched off again, it drops through the floor.
  late.get_component<Collider>()->set_enabled(false);
  // Thirty steps of fall cover about 1.8 units, enough to take the centre from 0.5 to below zero.
  steps(30);
  EXPECT_LT(late.transform().position().y, 0);
}

TEST_F(BodyTest, SwitchedOffObjectsLeaveTheWorldAndComeBack) {
  Object& b = ball("Ball", {0, 0.5f, 0});
  auto& rb = *b.get_component<Rigidbody>();
  steps(200);
  EXPECT_TRUE(rb.is_sleeping());
  // The ball is asleep on this floor; losing its support has to wake it, or it would hang at 0.5.
  floor->set_active(false);
  steps(20);
  EXPECT_LT(b.transform().position().y, 0.2f);
  floor->set_active(true);
  // By now the ball has sunk through the place of the floor, so it is lifted above it before
  // landing is tested again.
  b.transform().set_position({0, 2, 0});
  steps(100);
  EXPECT_NEAR(b.transform().position().y, 0.5f, 0.03f);

  // A body switched off stays where it is; switched on it carries on with its velocity.
  b.transform().set_position({0, 8, 0});
  rb.set_velocity({1, 0, 0});
  steps(1);
  b.set_active(false);
  const Vec3 frozen = b.transform().position();
  steps(20);
  EXPECT_EQ(b.transform().position(), frozen);
  b.set_active(true);
  steps(1);
  EXPECT_NEAR(rb.velocity().x, 1, 1e-3f);
  EXPECT_NEAR(b.transform().position().x, frozen.x + 0.02f, 1e-3f);
}

// Writes one float field the way a loader or an inspector does, through the field list.
struct SetFloat final : Fields {
  const char* name;
  float value;
  SetFloat(const char* n, float v) : name(n), value(v) {}
  void visit(const char* field, FieldValue v) override {
    // Compares the text, not the pointers. Other fields are passed over, and a name that matches
    // none writes nothing. The named field must be a float, as std::get throws for another type.
    if (std::string_view(field) == name) *std::get<float*>(v.v) = value;
  }
};

TEST_F(BodyTest, ASleepingBodyTakesUpWhatCodeChangesWhileItSleeps) {
  struct Case {
    const char* name;
    std::function<void(Object&, Rigidbody&)> change;
    std::function<void(Object&)> check;                // after 50 steps
    // Left empty by the cases that need no preparation, so it is tested before it is called.
    std::function<void(Rigidbody&)> before = nullptr;  // before it falls asleep
  };
  const Case cases[] = {
      {"moved up, it falls back",
       [](Object& o, Rigidbody&) {
         o.transform().set_position(o.transform().position() + Vec3{0, 3, 0});
       },
       [](Object& o) { EXPECT_NEAR(o.transform().position().y, 0.5f, 0.03f); }},
      {"drag, then pushed",
       [](Object&, Rigidbody& rb) {
         rb.drag = 20;
         // Drag must be taken up together with the push: at 20 the ball stops after roughly 4 / 20
         // = 0.2 units, while without it the ball would go far past 0.5.
         rb.set_velocity({4, 0, 0});
       },
       [](Object& o) { EXPECT_LT(o.transform().local_position().x, 0.5f); }},
      {"no gravity, then thrown up",
       [](Object&, Rigidbody& rb) {
         rb.use_gravity = false;
         // One second at 2 units/s lifts it from 0.5 to about 2.5. If gravity still acted, it
         // would be back on the floor by then.
         rb.set_velocity({0, 2, 0});
       },
       [](Object& o) { EXPECT_GT(o.transform().position().y, 2.3f); }},
      {"scaled",
       [](Object& o, Rigidbody&) {
         o.transform().set_local_scale({2, 2, 2});
       },
       [](Object& o) { EXPECT_NEAR(o.transform().position().y, 1.0f, 0.03f); }},
      {"its parent scaled",
       [](Object& o, Rigidbody&) {
         // Neither the ball nor its collider is touched here; the change comes only from above.
         // The holder stands at y = 0, so the ball's height doubles to 1 along with its radius.
         o.parent()->transform().set_local_scale({2, 2, 2});
       },
       [](Object& o) { EXPECT_NEAR(o.transform().position().y, 1.0f, 0.03f); }},
      {"a larger radius",
       [](Object& o, Rigidbody&) { o.get_component<SphereCollider>()->radius = 1; },
       [](Object& o) { EXPECT_NEAR(o.transform().position().y, 1.0f, 0.03f); }},
      {"a larger radius through its fields",
       [](Object& o, Rigidbody&) {
         // Ends like the case before, but the new radius arrives through a plain float pointer
         // instead of an assignment to the member.
         SetFloat set("radius", 1);
         o.get_component<SphereCollider>()->fields(set);
       },
       [](Object& o) { EXPECT_NEAR(o.transform().position().y, 1.0f, 0.03f); }},
      {"made a trigger, it falls through the floor",
       [](Object& o, Rigidbody&) { o.get_component<Collider>()->is_trigger = true; },
       [](Object& o) { EXPECT_LT(o.transform().position().y, -1); }},
      {"spun about the axes it may not turn about",
       [](Object&, Rigidbody& rb) {
         rb.set_angular_velocity({0, 5, 0});
       },
       [](Object& o) { EXPECT_NEAR(std::fabs(o.transform().rotation().w), 1, 1e-4f); },
       [](Rigidbody& rb) {
         // Locked before sleep, so that the spin is the only thing changed while the ball sleeps.
         rb.freeze_rotation_x = rb.freeze_rotation_y = rb.freeze_rotation_z = true;
       }},
  };
  std::vector<Object*> balls;
  float x = -8;
  for (const Case& c : cases) {
    Object& holder = scene.create("Holder");
    // The holder shares the ball's x, so the ball's local x starts at 0 and shows directly how far
    // it moved. Two units of spacing keep the balls apart while they settle.
    holder.transform().set_position({x += 2, 0, 0});
    Object& o = ball(c.name, {x, 0.5f, 0});
    o.set_parent(&holder);
    if (c.before) c.before(*o.get_component<Rigidbody>());
    balls.push_back(&o);
  }
  steps(200);
  // One change at a time, the others asleep: each is all that changed in its steps.
  for (size_t i = 0; i < balls.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    Rigidbody& rb = *balls[i]->get_component<Rigidbody>();
    // Also checks that the changes made to earlier balls have not woken this one.
    ASSERT_TRUE(rb.is_sleeping());
    cases[i].change(*balls[i], rb);
    steps(50);
    cases[i].check(*balls[i]);
  }
}

TEST_F(BodyTest, DestroyedBodiesAndCollidersLeaveNothingBehind) {
  std::vector<Object*> made;
  for (int i = 0; i < 12; ++i) {
    Object& b = ball("B" + std::to_string(i), {i * 1.5f - 8, 1 + i * 0.3f, 0});
    box("Arm", {i * 1.5f - 8, 2 + i * 0.3f, 0}, {0.3f, 1, 0.3f}, &b);
    made.push_back(&b);
  }
  steps(30);
  // Removes balls 0, 3, 6 and 9 with their arms. Their pointers in the list dangle from here on,
  // so the code below uses only 1 and 2.
  for (int i = 0; i < 12; i += 3) scene.destroy(*made[i]);
  // Only the collider component goes; the arm object stays and can still be asked for its
  // colliders later.
  scene.destroy(*made[1]->child(0)->get_component<Collider>());
  scene.destroy(*made[2]->get_component<Rigidbody>());
  steps(1);
  // Without its body, the ball's own collider is level geometry where it stood.
  EXPECT_EQ(made[2]->get_component<Collider>()->attached_rigidbody(), nullptr);
  const Vec3 stays = made[2]->transform().position();
  steps(30);
  EXPECT_EQ(made[2]->transform().position(), stays);
  EXPECT_EQ(made[1]->child(0)->get_components<Collider>().size(), 0u);
  // Takes the floor along too, so the wide query below must find nothing at all, and stepping an
  // empty world has to work.
  scene.clear();
  steps(2);
  EXPECT_TRUE(overlap_sphere({0, 0, 0}, 100).empty());
}

TEST_F(BodyTest, NonFiniteVelocitiesAreRefusedWithALogLine) {
  std::vector<std::string> lines;
  set_log_sink([&](LogLevel, const std::string& s) { lines.push_back(s); });
  Object& b = ball("Ball", {0, 5, 0});
  auto& rb = *b.get_component<Rigidbody>();
  rb.set_velocity({1, 2, 3});
  const float inf = std::numeric_limits<float>::infinity();
  // One bad component refuses the whole vector: the velocity stays {1, 2, 3} and does not become a
  // mix of old and new.
  rb.set_velocity({std::nanf(""), 0, 0});
  rb.set_angular_velocity({0, inf, 0});
  // The sink holds a reference to the local list, so it is removed before the ASSERT below, which
  // can leave the test early.
  set_log_sink({});
  EXPECT_EQ(rb.velocity(), (Vec3{1, 2, 3}));
  EXPECT_EQ(rb.angular_velocity(), Vec3::zero());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("refused velocity"), std::string::npos);
  EXPECT_NE(lines[0].find("Ball"), std::string::npos);
  // A NaN that had got into the body would spread to its position in this step.
  steps(1);
  EXPECT_TRUE(std::isfinite(b.transform().position().x));
}

}  // namespace
}  // namespace eng::testing
