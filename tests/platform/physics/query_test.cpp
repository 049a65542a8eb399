#include "platform/content/content.h"
#include "tests/platform/physics/fixture.h"

namespace eng::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Static and trigger volumes around (0, 5, 0), a floating compound body at x = 3 and colliders
// that must not be found.
struct QueryTest : PhysicsTest {
  Object* late = nullptr;
  Rigidbody* body = nullptr;

  QueryTest() {
    late = &scene.create("Late");
    late->transform().set_position({0, 5, 0});
    late->add_component<SphereCollider>().set_enabled(false);

    scene.create("A").add_component<SphereCollider>().radius = 1;
    scene.find("A")->transform().set_position({0, 5, 0});
    box("Zone", {0, 5, 0}, {4, 4, 4}).get_component<Collider>()->is_trigger = true;

    Object& holder = scene.create("Holder");
    holder.transform().set_position({3, 5, 0});
    body = &holder.add_component<Rigidbody>();
    body->use_gravity = false;
    box("Part1", {3, 5, 0}, {1, 1, 1}, &holder);
    box("Part2", {3, 7, 0}, {1, 1, 1}, &holder);

    box("Off", {0, 5, 0}, {1, 1, 1}).get_component<Collider>()->set_enabled(false);
    box("Hidden", {0, 5, 0}, {1, 1, 1}).set_active(false);
  }
};

TEST_F(QueryTest, OverlapSphereFindsEnabledCollidersInCreationOrder) {
  EXPECT_THAT(names_of(overlap_sphere({0, 5, 0}, 0)), ElementsAre("A", "Zone"));
  // Enabled later, it still comes first: it was created first.
  late->get_component<Collider>()->set_enabled(true);
  EXPECT_THAT(names_of(overlap_sphere({0, 5, 0}, 0)), ElementsAre("Late", "A", "Zone"));
  // Part1's nearest face is 2.5 away; Part2's nearest corner about 2.9.
  EXPECT_THAT(names_of(overlap_sphere({0, 5, 0}, 2.6f)), ElementsAre("Late", "A", "Zone", "Part1"));
  // Each child of a compound is found on its own.
  EXPECT_THAT(names_of(overlap_sphere({3, 7.2f, 0}, 0)), ElementsAre("Part2"));
  EXPECT_THAT(names_of(overlap_sphere({0, 7.05f, 0}, 0)), IsEmpty());
  EXPECT_THAT(names_of(overlap_sphere({0, 7.05f, 0}, 0.1f)), ElementsAre("Zone"));

  // A moved object is found where it now is, before any step.
  scene.find("A")->transform().set_position({-10, 5, 0});
  EXPECT_THAT(names_of(overlap_sphere({-10, 5, 0}, 0)), ElementsAre("A"));
  scene.find("Hidden")->set_active(true);
  EXPECT_THAT(names_of(overlap_sphere({0, 5, 0}, 0)), ElementsAre("Late", "Zone", "Hidden"));
}

// A capsule reaches as far as its radius all along its axis, whichever way the axis lies;
// the Zone spans x from -2 to 2 and y from 3 to 7.
TEST_F(QueryTest, OverlapCapsuleFindsWhatItsWholeBodyTouches) {
  // Standing 0.3 from the Zone's side: the body touches it though the axis stays outside.
  EXPECT_THAT(names_of(overlap_capsule({-2.3f, 4, 0}, {-2.3f, 6, 0}, 0.35f)), ElementsAre("Zone"));
  EXPECT_THAT(names_of(overlap_capsule({-2.3f, 4, 0}, {-2.3f, 6, 0}, 0.25f)), IsEmpty());
  // Only the upper cap reaches the Zone's floor at y = 3.
  EXPECT_THAT(names_of(overlap_capsule({0, 1, -5}, {0, 2.8f, -5}, 0.35f)), IsEmpty());
  EXPECT_THAT(names_of(overlap_capsule({0, 1, 0}, {0, 2.8f, 0}, 0.35f)), ElementsAre("Zone"));
  // Lying along x and tipped in the xz plane.
  EXPECT_THAT(names_of(overlap_capsule({-6, 5, 0}, {-2.5f, 5, 0}, 0.6f)), ElementsAre("Zone"));
  EXPECT_THAT(names_of(overlap_capsule({-6, 5, -6}, {-2.5f, 5, -2.5f}, 0.6f)), IsEmpty());
  // Of no length it is a sphere.
  EXPECT_EQ(names_of(overlap_capsule({0, 7.05f, 0}, {0, 7.05f, 0}, 0.1f)),
            names_of(overlap_sphere({0, 7.05f, 0}, 0.1f)));
}

// Queries in a row reuse the synced world only while nothing has moved: a moved parent carries
// its children's colliders, and a shape edited by code counts from the next frame on.
TEST_F(QueryTest, QueriesInARowSeeMovedParentsAndEditedShapes) {
  Object& frame = scene.create("Frame");
  box("Plate", {8, 5, 0}, {1, 1, 1}, &frame);
  EXPECT_THAT(names_of(overlap_sphere({8, 5, 0}, 0)), ElementsAre("Plate"));
  frame.transform().set_position({0, 0, 8});
  EXPECT_THAT(names_of(overlap_sphere({8, 5, 0}, 0)), IsEmpty());
  EXPECT_THAT(names_of(overlap_sphere({8, 5, 8}, 0)), ElementsAre("Plate"));
  scene.find("A")->get_component<SphereCollider>()->radius = 3;
  scene.frame(0.02f);
  EXPECT_THAT(names_of(overlap_sphere({0, 7.5f, 0}, 0)), ElementsAre("A"));
}

// Static colliders keep the pose they were given until something above them moves.
TEST_F(PhysicsTest, StaticCollidersFollowTheirAncestorsIntoQueriesAndContacts) {
  Object& room = scene.create("Room");
  Object& shelf = scene.create("Shelf", &room);
  shelf.transform().set_local_position({-5, 0, 0});
  box("Plate", {-5, 1, 0}, {2, 0.2f, 2}, &shelf);
  Object& ball_obj = ball("Ball", {5, 3, 0}, 0.25f);
  auto& hits = ball_obj.add_component<Hits>();
  EXPECT_THAT(names_of(overlap_sphere({-5, 1, 0}, 0)), ElementsAre("Plate"));
  steps(2);

  // The grandparent moves between steps: queries see it at once, the falling ball lands on it.
  room.transform().set_position({10, 0, 0});
  EXPECT_THAT(names_of(overlap_sphere({-5, 1, 0}, 0)), IsEmpty());
  RaycastHit hit;
  ASSERT_TRUE(raycast({5.5f, 5, 0}, {0, -1, 0}, hit));
  EXPECT_EQ(hit.collider->object().name(), "Plate");
  EXPECT_NEAR(hit.point.y, 1.1f, 1e-3f);
  steps(60);
  EXPECT_THAT(hits.names(), ElementsAre("contact Plate"));
  EXPECT_NEAR(ball_obj.transform().position().y, 1.35f, 0.02f);

  // A scale above it reshapes it by the next step, even when a query in between has read the
  // scaled object's new pose.
  EXPECT_THAT(names_of(overlap_sphere({5, 1, 0}, 0)), ElementsAre("Plate"));
  shelf.transform().set_local_scale({1, 1, 3});
  EXPECT_THAT(names_of(overlap_sphere({5, 1, 0}, 0)), ElementsAre("Plate"));
  steps(1);
  EXPECT_THAT(names_of(overlap_sphere({5, 1, 2.5f}, 0)), ElementsAre("Plate"));
}

TEST_F(QueryTest, RaycastReturnsTheNearestColliderAndSkipsTriggersUnlessAsked) {
  RaycastHit hit;
  ASSERT_TRUE(raycast({0, 10, 0}, {0, -2, 0}, hit));
  EXPECT_EQ(hit.collider->object().name(), "A");
  EXPECT_EQ(hit.rigidbody, nullptr);
  EXPECT_NEAR(hit.distance, 4, 1e-3f);
  EXPECT_NEAR(hit.point.y, 6, 1e-3f);
  EXPECT_NEAR(hit.normal.y, 1, 1e-3f);

  ASSERT_TRUE(raycast({0, 10, 0}, {0, -1, 0}, hit, 100, true));
  EXPECT_EQ(hit.collider->object().name(), "Zone");
  EXPECT_NEAR(hit.distance, 3, 1e-3f);

  ASSERT_TRUE(raycast({3, 10, 0}, {0, -1, 0}, hit));
  EXPECT_EQ(hit.collider->object().name(), "Part2");
  EXPECT_EQ(hit.rigidbody, body);
  EXPECT_NEAR(hit.distance, 2.5f, 1e-3f);

  EXPECT_FALSE(raycast({0, 10, 0}, {0, -1, 0}, hit, 3.5f));
  EXPECT_FALSE(raycast({0, 10, 0}, {0, 1, 0}, hit));
  EXPECT_FALSE(raycast({0, 10, 0}, {0, 0, 0}, hit));
}

TEST_F(PhysicsTest, MeshColliderIsScaledLevelGeometry) {
  Object& ramp = scene.create("Ramp");
  ramp.transform().set_position({0, 2, 0});
  ramp.transform().set_local_scale({0.5f, 1, 0.5f});
  ramp.add_component<MeshCollider>().mesh = Asset<Mesh>{{"plane", builtin_mesh("plane")}};
  Object& on = ball("On", {2, 4, 0});
  Object& off = ball("Off", {3, 4, 0});  // outside the plane, scaled to 5 x 5
  steps(120);
  EXPECT_NEAR(on.transform().position().y, 2.5f, 0.03f);
  EXPECT_NEAR(off.transform().position().y, 0.5f, 0.03f);
  EXPECT_THAT(names_of(overlap_sphere({1, 2, 1}, 0.1f)), ElementsAre("Ramp"));
  RaycastHit hit;
  ASSERT_TRUE(raycast({-1, 5, -1}, {0, -1, 0}, hit));
  EXPECT_EQ(hit.collider, ramp.get_component<Collider>());
}

TEST(PhysicsValidation, BadAuthoredValuesAreRejected) {
  Scene scene;
  Object& o = scene.create_template("T");
  auto& box = o.add_component<BoxCollider>();
  auto& sphere = o.add_component<SphereCollider>();
  auto& capsule = o.add_component<CapsuleCollider>();
  auto& mesh = o.add_component<MeshCollider>();
  auto& body = o.add_component<Rigidbody>();
  auto& settings = o.add_component<PhysicsSettings>();
  EXPECT_EQ(box.validate(), "");
  EXPECT_EQ(sphere.validate(), "");
  EXPECT_EQ(capsule.validate(), "");
  EXPECT_EQ(body.validate(), "");
  EXPECT_EQ(settings.validate(), "");
  EXPECT_THAT(mesh.validate(), HasSubstr("no mesh"));

  struct Case {
    const char* name;
    std::function<void()> spoil;
    const Component& c;
    const char* message;
  };
  const Case cases[] = {
      {"zero box size",
       [&] {
         box.size = {1, 0, 1};
       },
       box, "size must be above 0"},
      {"negative box size",
       [&] {
         box.size = {-1, 1, 1};
       },
       box, "size must be above 0"},
      {"zero radius", [&] { sphere.radius = 0; }, sphere, "radius must be above 0"},
      {"negative capsule radius", [&] { capsule.radius = -1; }, capsule, "radius must be above 0"},
      {"zero capsule height", [&] { capsule.height = 0; }, capsule, "height must be above 0"},
      {"capsule axis 3", [&] { capsule.axis = 3; }, capsule, "axis must be"},
      {"negative mass", [&] { body.mass = -1; }, body, "mass must not be negative"},
      {"negative drag", [&] { body.drag = -0.1f; }, body, "drag must not be negative"},
      {"duplicate layer",
       [&] {
         settings.layers = {"A", "A"};
       },
       settings, "listed twice"},
      {"unknown ignored layer",
       [&] {
         settings.layers = {"A"};
         settings.ignore = {{"A", "B"}};
       },
       settings, "unknown layer 'B'"},
  };
  for (const Case& c : cases) {
    c.spoil();
    EXPECT_THAT(c.c.validate(), HasSubstr(c.message)) << c.name;
    box.size = Vec3::one();
    sphere.radius = 0.5f;
    capsule.radius = 0.5f;
    capsule.height = 2;
    capsule.axis = 1;
    body.mass = 1;
    body.drag = 0;
    settings.layers.clear();
    settings.ignore.clear();
  }
}

struct PhysicsContent : ::testing::Test {
  static void SetUpTestSuite() { register_physics_types(); }
  Scene scene;
  PhysicsContent() { install_physics(scene); }
};

TEST_F(PhysicsContent, BodiesCollidersAndLayersComeFromContent) {
  const char* text = R"({ "scene": [
    { "name": "Physics", "components": [ { "type": "PhysicsSettings",
        "layers": ["Pickup", "Character"], "ignore": [ { "a": "Pickup", "b": "Character" } ] } ] },
    { "name": "Floor", "position": [0, -0.5, 0],
      "components": [ { "type": "BoxCollider", "size": [20, 1, 20] } ] },
    { "name": "Character", "position": [0, 1, 0],
      "components": [ { "type": "CapsuleCollider", "radius": 0.5, "height": 2, "layer": "Character" } ] },
    { "name": "Pickup", "position": [0, 4, 0],
      "components": [ { "type": "Rigidbody", "mass": 0.2, "drag": 0.5 },
                      { "type": "SphereCollider", "radius": 0.2, "layer": "Pickup" } ] },
    { "name": "Late", "position": [3, 4, 0],
      "components": [ { "type": "Rigidbody", "freeze_rotation_y": true },
                      { "type": "BoxCollider", "enabled": false, "center": [0, 0.5, 0] } ] }
  ] })";
  const ContentResult r = load_content_files(scene, {{"scene/level.json", text}});
  ASSERT_TRUE(r.ok) << r.error;
  for (int i = 0; i < 150; ++i) scene.frame(0.02f);
  EXPECT_NEAR(scene.find("Pickup")->transform().position().y, 0.2f, 0.03f);
  EXPECT_LT(scene.find("Late")->transform().position().y, -1);  // no collider yet
  auto* body = scene.find("Pickup")->get_component<Rigidbody>();
  EXPECT_FLOAT_EQ(body->mass, 0.2f);
  EXPECT_TRUE(scene.find("Late")->get_component<Rigidbody>()->freeze_rotation_y);
}

TEST_F(PhysicsContent, BadValuesAreContentErrorsWithFileLineAndPath) {
  const char* text =
      "{ \"scene\": [\n { \"name\": \"Crate\", \"components\": [\n"
      "  { \"type\": \"Rigidbody\" },\n"
      "  { \"type\": \"BoxCollider\", \"size\": [1, 0, 1] } ] } ] }";
  const ContentResult r = load_content_files(scene, {{"scene/bad.json", text}});
  EXPECT_FALSE(r.ok);
  EXPECT_THAT(r.error, HasSubstr("scene/bad.json:4: /scene/0/components/1"));
  EXPECT_THAT(r.error, HasSubstr("size must be above 0"));
  const char* mass =
      "{ \"scene\": [ { \"name\": \"Crate\", \"components\": [\n"
      "  { \"type\": \"Rigidbody\", \"mass\": -2 } ] } ] }";
  EXPECT_THAT(load_content_files(scene, {{"scene/m.json", mass}}).error,
              HasSubstr("scene/m.json:2: /scene/0/components/0: rigid body mass"));
}

}  // namespace
}  // namespace eng::testing
