#include "tests/platform/physics/fixture.h"

namespace eng::testing {
namespace {

using EventTest = PhysicsTest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

TEST_F(EventTest, ContactEnterGoesOnceToBothSidesPerBegunContact) {
  Object& b = ball("Ball", {0, 2, 0});
  auto& on_ball = b.add_component<Hits>();
  auto& on_floor = floor->add_component<Hits>();
  steps(150);  // falls, lands, rests
  ASSERT_THAT(on_ball.names(), ElementsAre("contact Floor"));
  ASSERT_THAT(on_floor.names(), ElementsAre("contact Ball"));
  EXPECT_EQ(on_ball.hits[0].other_body, nullptr);
  EXPECT_EQ(on_floor.hits[0].other_body, b.get_component<Rigidbody>());
  ASSERT_FALSE(on_ball.hits[0].contacts.empty());
  const ContactPoint& p = on_ball.hits[0].contacts[0];
  EXPECT_NEAR(p.point.y, 0, 0.05f);
  EXPECT_NEAR(p.normal.y, 1, 1e-3f);  // from the floor towards the ball
  EXPECT_NEAR(on_floor.hits[0].contacts[0].normal.y, -1, 1e-3f);

  // Lifted and dropped again: a new contact.
  b.transform().set_position({0, 2, 0});
  steps(100);
  EXPECT_EQ(on_ball.hits.size(), 2u);
  EXPECT_EQ(on_floor.hits.size(), 2u);

  // Resting, asleep, then switched off and on: the contact begins anew, once.
  steps(150);
  ASSERT_TRUE(b.get_component<Rigidbody>()->is_sleeping());
  EXPECT_EQ(on_ball.hits.size(), 2u);
  b.set_active(false);
  steps(1);
  b.set_active(true);
  steps(50);
  EXPECT_EQ(on_ball.hits.size(), 3u);
  EXPECT_EQ(on_floor.hits.size(), 3u);
}

TEST_F(EventTest, ABodyLandingOnASleepingPileBeginsOnlyItsOwnContacts) {
  Object& lower = box("Lower", {0, 0.5f, 0}, {1, 1, 1});
  lower.add_component<Rigidbody>();
  Object& upper = box("Upper", {0, 1.5f, 0}, {1, 1, 1});
  upper.add_component<Rigidbody>();
  auto& on_lower = lower.add_component<Hits>();
  auto& on_upper = upper.add_component<Hits>();
  auto& on_floor = floor->add_component<Hits>();
  steps(200);
  ASSERT_TRUE(lower.get_component<Rigidbody>()->is_sleeping());
  ASSERT_TRUE(upper.get_component<Rigidbody>()->is_sleeping());
  EXPECT_THAT(on_lower.names(), UnorderedElementsAre("contact Floor", "contact Upper"));
  EXPECT_THAT(on_upper.names(), ElementsAre("contact Lower"));

  // The pile wakes under the new box and settles again; what kept touching does not begin anew.
  Object& top = box("Top", {0, 3, 0}, {0.8f, 0.8f, 0.8f});
  top.add_component<Rigidbody>();
  steps(300);
  EXPECT_NEAR(top.transform().position().y, 2.4f, 0.03f);
  EXPECT_TRUE(lower.get_component<Rigidbody>()->is_sleeping());
  EXPECT_THAT(on_lower.names(), UnorderedElementsAre("contact Floor", "contact Upper"));
  EXPECT_THAT(on_upper.names(), ElementsAre("contact Lower", "contact Top"));
  EXPECT_THAT(on_floor.names(), ElementsAre("contact Lower"));

  // Lifted by code from the sleeping pile and dropped back: its contact begins again.
  top.transform().set_position({0, 3, 0});
  steps(100);
  EXPECT_THAT(on_upper.names(), ElementsAre("contact Lower", "contact Top", "contact Top"));
  EXPECT_THAT(on_lower.names(), UnorderedElementsAre("contact Floor", "contact Upper"));
}

TEST_F(EventTest, CompoundContactsReachTheColliderObjectAndTheBodyObject) {
  Object& root = scene.create("Root");
  root.transform().set_position({0, 3, 0});
  root.add_component<Rigidbody>();
  auto& on_root = root.add_component<Hits>();
  Object& foot = box("Foot", {0, 2, 0}, {1, 1, 1}, &root);
  auto& on_foot = foot.add_component<Hits>();
  Object& hat = box("Hat", {0, 4, 0}, {1, 1, 1}, &root);
  auto& on_hat = hat.add_component<Hits>();
  auto& on_floor = floor->add_component<Hits>();
  steps(100);
  EXPECT_THAT(on_foot.names(), ElementsAre("contact Floor"));
  EXPECT_THAT(on_root.names(), ElementsAre("contact Floor"));
  EXPECT_THAT(on_hat.names(), IsEmpty());
  // The floor sees the collider that touched it, with its body.
  ASSERT_THAT(on_floor.names(), ElementsAre("contact Foot"));
  EXPECT_EQ(on_floor.hits[0].other_body, root.get_component<Rigidbody>());
}

TEST_F(EventTest, ContactsBetweenTwoDynamicBodiesAndNoneAmongStaticOrKinematicOnes) {
  Object& lower = ball("Lower", {0, 0.5f, 0});
  Object& upper = ball("Upper", {0, 1.6f, 0});
  upper.get_component<Rigidbody>()->freeze_rotation_x = true;
  auto& on_lower = lower.add_component<Hits>();
  auto& on_upper = upper.add_component<Hits>();
  // A kinematic box resting inside a static one: no events either way.
  Object& wall = box("Wall", {8, 1, 0}, {2, 2, 2});
  auto& on_wall = wall.add_component<Hits>();
  Object& inside = box("Inside", {8, 1, 0}, {1, 1, 1});
  inside.add_component<Rigidbody>().is_kinematic = true;
  steps(60);
  EXPECT_THAT(on_lower.names(), UnorderedElementsAre("contact Floor", "contact Upper"));
  EXPECT_THAT(on_upper.names(), ElementsAre("contact Lower"));
  EXPECT_THAT(on_wall.names(), IsEmpty());
}

TEST_F(EventTest, TriggerEnterOnceWhenABodyMeetsATrigger) {
  Object& zone = box("Zone", {0, 3, 0}, {4, 1, 4});
  zone.get_component<Collider>()->is_trigger = true;
  auto& on_zone = zone.add_component<Hits>();
  Object& b = ball("Ball", {0, 6, 0});
  auto& on_ball = b.add_component<Hits>();
  // A static collider inside a static trigger is no event.
  Object& post = box("Post", {1.5f, 3, 0}, {0.2f, 0.2f, 0.2f});
  auto& on_post = post.add_component<Hits>();
  steps(150);
  // It falls through the trigger and lands on the floor.
  EXPECT_NEAR(b.transform().position().y, 0.5f, 0.03f);
  EXPECT_THAT(on_ball.names(), ElementsAre("trigger Zone", "contact Floor"));
  ASSERT_THAT(on_zone.names(), ElementsAre("trigger Ball"));
  EXPECT_EQ(on_zone.hits[0].other_body, b.get_component<Rigidbody>());
  EXPECT_THAT(on_post.names(), IsEmpty());
}

TEST_F(EventTest, TriggersOnABodyTravelWithItAndIgnoreTheirOwnBody) {
  Object& player = ball("Player", {0, 0.5f, 0});
  auto& rb = *player.get_component<Rigidbody>();
  rb.freeze_rotation_x = rb.freeze_rotation_y = rb.freeze_rotation_z = true;
  auto& on_player = player.add_component<Hits>();
  Object& sensor = scene.create("Sensor", &player);
  auto& s = sensor.add_component<SphereCollider>();
  s.radius = 1;
  s.is_trigger = true;
  Object& shelf = box("Shelf", {5, 0.5f, 0}, {1, 1, 1});
  auto& on_shelf = shelf.add_component<Hits>();
  steps(20);
  EXPECT_THAT(on_player.names(), ElementsAre("contact Floor", "trigger Floor"));
  on_player.hits.clear();
  for (int i = 0; i < 150; ++i) {
    rb.set_velocity({2, rb.velocity().y, 0});
    steps(1);
  }
  // The sensor reached the shelf before the ball did; its entry reaches the body's object too.
  EXPECT_THAT(on_player.names(), ElementsAre("trigger Shelf", "contact Shelf"));
  EXPECT_THAT(on_shelf.names(), ElementsAre("trigger Sensor", "contact Player"));
}

// Switches its victims off from inside its handler.
struct SwitchOff : Component {
  std::vector<Object*> victims;
  int calls = 0;
  void on_trigger_enter(Collider&) override {
    ++calls;
    for (Object* v : victims) v->set_active(false);
  }
};

TEST_F(EventTest, EventsForCollidersSwitchedOffByAnEarlierHandlerAreDropped) {
  Object& zone = box("Zone", {0, 3, 0}, {6, 1, 2});
  zone.get_component<Collider>()->is_trigger = true;
  auto& remover = zone.add_component<SwitchOff>();
  Object& a = ball("A", {-1, 4, 0});
  Object& b = ball("B", {1, 4, 0});
  remover.victims = {&a, &b};
  auto& on_a = a.add_component<Hits>();
  auto& on_b = b.add_component<Hits>();
  steps(40);
  // Both entered in the same step; the first event switched both off, so of the second
  // neither side heard anything.
  EXPECT_EQ(remover.calls, 1);
  EXPECT_FALSE(a.active_self());
  EXPECT_LE(on_a.hits.size() + on_b.hits.size(), 1u);
  EXPECT_THAT(overlap_sphere({0, 3, 0}, 2), ElementsAre(zone.get_component<Collider>()));
}

// Records the step of its first contact; its routine records the step it first sees it at.
struct StepWatcher : Component {
  int64_t contact_step = -1;
  int64_t seen_step = -1;
  void start() override { start_routine(watch()); }
  Routine watch() {
    for (;;) {
      co_await next_physics_step();
      if (contact_step >= 0 && seen_step < 0) seen_step = time().step_count;
    }
  }
  void on_collision_enter(const Collision&) override {
    if (contact_step < 0) contact_step = time().step_count;
  }
};

TEST_F(EventTest, RoutinesWaitingForAStepResumeAfterItsEvents) {
  Object& b = ball("Ball", {0, 1, 0});
  auto& w = b.add_component<StepWatcher>();
  steps(60);
  ASSERT_GE(w.contact_step, 0);
  // The step counter moves on after the events of the step, before its waiting routines.
  EXPECT_EQ(w.seen_step, w.contact_step + 1);
}

TEST_F(EventTest, LayersWithTheAuthoredMatrix) {
  Object& settings = scene.create("Physics");
  auto& ps = settings.add_component<PhysicsSettings>();
  ps.layers = {"Pickup", "Character"};
  ps.ignore = {{"Pickup", "Character"}};
  settings.set_active(false);
  settings.set_active(true);

  Object& character = box("Character", {0, 1, 0}, {2, 2, 2});
  character.get_component<Collider>()->layer = "Character";
  auto& on_character = character.add_component<Hits>();
  Object& pickup = ball("Pickup", {0, 4, 0}, 0.2f);
  pickup.get_component<Collider>()->layer = "Pickup";
  auto& on_pickup = pickup.add_component<Hits>();
  Object& other = ball("Other", {0.5f, 4, 0}, 0.2f);
  steps(150);
  // The pickup passes the character and rests on the floor; a Default ball lands on top.
  EXPECT_NEAR(pickup.transform().position().y, 0.2f, 0.03f);
  EXPECT_NEAR(other.transform().position().y, 2.2f, 0.03f);
  EXPECT_THAT(on_pickup.names(), ElementsAre("contact Floor"));
  EXPECT_THAT(on_character.names(), ElementsAre("contact Other"));

  // Without the settings everything collides again.
  settings.set_active(false);
  pickup.transform().set_position({0, 4, 0});
  steps(100);
  EXPECT_NEAR(pickup.transform().position().y, 2.2f, 0.03f);
}

}  // namespace
}  // namespace eng::testing
