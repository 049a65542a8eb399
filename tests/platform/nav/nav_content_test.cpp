/*
 * Loads navigation components from JSON levels, one that must work and several that must be
 * refused. Component types and the mesh loader are registered once for the suite, and navigation
 * is installed in each test's scene before load_content_files builds the objects. The good level
 * is baked by the time loading returns, and its agent then walks as the test steps frames. A bad
 * setting must fail the load with a message that names both the setting and the place in the file.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/content/content.h"
#include "platform/nav/nav.h"
#include "platform/scene/scene.h"

namespace eng {
namespace {

// A level template as the workshop authors it, copied in when the scene starts.
const char* kLevel = R"({
  "templates": [
    { "name": "Level",
      "components": [ { "type": "NavSurface", "agent_radius": 0.3, "cell_size": 0.1,
                        "tile_size": 64 } ],
      "children": [
        { "name": "Floor", "components": [ { "type": "NavGeometry", "mesh": "plane" } ] },
        { "name": "Shelf", "position": [0, 0.75, 2],
          "components": [ { "type": "NavGeometry", "size": [3, 1.5, 0.6], "walkable": false } ] },
        { "name": "Car", "position": [-3, 0.6, -2],
          "components": [ { "type": "NavObstacle", "size": [1.8, 1.2, 4], "carving": true } ] },
        { "name": "Worker", "position": [0, 0, -4],
          "components": [ { "type": "NavAgent", "speed": 2, "angular_speed": 3600,
                            "acceleration": 99999, "auto_braking": false,
                            "stopping_distance": 0.2, "radius": 0.3 } ] }
      ] }
  ],
  "scene": [ { "instance": "Level" } ]
})";

struct NavContentTest : ::testing::Test {
  // This has to run before the first load, because the content refers to components by type name
  // and the floor asks for a mesh.
  static void SetUpTestSuite() {
    register_nav_types();
    register_mesh_loader();
  }
  Scene scene;
  void SetUp() override { install_nav(scene); }
};

TEST_F(NavContentTest, AuthoredLevelBakesAndItsAgentWalks) {
  const ContentResult r = load_content_files(scene, {{"scene/level.json", kLevel}});
  ASSERT_TRUE(r.ok) << r.error;
  Object* level = scene.find("Level");
  ASSERT_NE(level, nullptr);
  NavSurface* s = level->get_component<NavSurface>();
  ASSERT_NE(s, nullptr);
  EXPECT_FLOAT_EQ(s->agent_radius, 0.3f);
  // No frame has been stepped yet, so the bake belongs to loading.
  EXPECT_TRUE(s->baked());
  NavAgent* a = level->find("Worker")->get_component<NavAgent>();
  ASSERT_NE(a, nullptr);
  EXPECT_FALSE(a->auto_braking);
  EXPECT_FLOAT_EQ(a->stopping_distance, 0.2f);

  // The shelf covers x -1.5 to 1.5 and z 1.7 to 2.3, right across the straight line from the
  // worker at z = -4, so the agent has to walk round it.
  a->set_destination({0, 0, 4});  // behind the shelf
  // 600 frames are 10 seconds, or 20 units at speed 2, against a route of a little over 8. The
  // check after the loop tells arrival from running out of time.
  for (int i = 0; i < 600 && a->has_path(); ++i) scene.frame(1.0f / 60);
  EXPECT_FALSE(a->has_path());
  const Vec3 p = a->transform().position();
  // The agent ends its walk 0.2 from the goal, its stopping distance; without braking but with a
  // huge acceleration it stops almost on the spot.
  EXPECT_NEAR(std::hypot(p.x, p.z - 4), 0.2f, 0.05f);
  EXPECT_TRUE(level->find("Car")->get_component<NavObstacle>()->carved());
}

TEST_F(NavContentTest, BadSettingsAreRejectedAtLoad) {
  // Each expected text is only a fragment of the message. The values include the limits
  // themselves: a cell size of 0, a slope of 90 and a box with one side of 0 are refused, not just
  // negative numbers.
  const struct {
    const char* component;
    const char* expected;
  } cases[] = {
      {R"({ "type": "NavSurface", "cell_size": 0 })", "cell sizes"},
      {R"({ "type": "NavSurface", "max_slope": 90 })", "max slope"},
      {R"({ "type": "NavAgent", "radius": -1 })", "radius"},
      {R"({ "type": "NavAgent", "speed": -2 })", "speed"},
      {R"({ "type": "NavObstacle", "size": [1, -1, 1] })", "size"},
      {R"({ "type": "NavGeometry", "size": [0, 1, 1] })", "box size"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.component);
    // A scene for each case, without install_nav: the settings are refused by loading itself, not
    // by a later bake.
    Scene s;
    const std::string text = std::string(R"({ "scene": [ { "name": "Level", "components": [ )") +
                             c.component + " ] } ] }";
    const ContentResult r = load_content_files(s, {{"scene/bad.json", text}});
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find(c.expected), std::string::npos) << r.error;
    EXPECT_NE(r.error.find("scene/bad.json:1"), std::string::npos) << r.error;
  }
}

}  // namespace
}  // namespace eng
