#include "platform/nav/nav.h"

#include "platform/physics/physics.h"
#include "platform/scene/scene.h"

#include <DetourAlloc.h>
#include <DetourTileCache.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace eng {
namespace {

constexpr float kFrame = 1.0f / 60.0f;

float flat_distance(Vec3 a, Vec3 b) { return std::hypot(a.x - b.x, a.z - b.z); }

// A level root with a 20 x 20 floor centred on the origin (top at y = 0).
struct NavTest : ::testing::Test {
  Scene scene;
  Object* level = nullptr;
  std::vector<std::string> warnings;

  void SetUp() override {
    install_nav(scene);
    set_log_sink([this](LogLevel l, const std::string& line) {
      if (l >= LogLevel::Warn) warnings.push_back(line);
    });
    level = &scene.create("Level");
  }
  void TearDown() override { set_log_sink({}); }

  Object& box(const char* name, Vec3 pos, Vec3 size, bool walkable, Object* parent = nullptr) {
    Object& o = scene.create(name, parent ? parent : level);
    o.transform().set_position(pos);
    NavGeometry& g = o.add_component<NavGeometry>();
    g.size = size;
    g.walkable = walkable;
    return o;
  }
  void floor() { box("Floor", {0, -0.1f, 0}, {20, 0.2f, 20}, true); }
  NavSurface& bake() { return level->add_component<NavSurface>(); }

  NavAgent& agent(Vec3 at, Object* parent = nullptr) {
    Object& o = scene.create("Agent", parent ? parent : level);
    o.transform().set_position(at);
    return o.add_component<NavAgent>();
  }
  // Frames until `done` holds (checked after each frame) or `seconds` pass; true when done.
  bool run_until(float seconds, const std::function<bool()>& done,
                 const std::function<void()>& each = {}) {
    for (int i = 0; i < static_cast<int>(seconds / kFrame); ++i) {
      scene.frame(kFrame);
      if (each) each();
      if (done()) return true;
    }
    return false;
  }
  void run(float seconds, const std::function<void()>& each = {}) {
    run_until(
        seconds, [] { return false; }, each);
  }
  bool logged(const std::string& part) const {
    return std::any_of(warnings.begin(), warnings.end(),
                       [&](const std::string& w) { return w.find(part) != std::string::npos; });
  }
};

TEST_F(NavTest, BakesTheFloorIncludingInactiveObjects) {
  floor();
  Object& hidden = scene.create("Hidden", level);
  box("Ledge", {30, -0.1f, 0}, {6, 0.2f, 6}, true, &hidden);
  hidden.set_active(false);
  NavSurface& s = bake();
  ASSERT_TRUE(s.baked());
  EXPECT_GT(s.tile_count(), 1);
  Vec3 p;
  ASSERT_TRUE(s.nearest_point({3, 0.5f, -4}, p));
  EXPECT_NEAR(p.x, 3, 0.01f);
  EXPECT_NEAR(p.z, -4, 0.01f);
  EXPECT_NEAR(p.y, 0, 0.01f);
  ASSERT_TRUE(s.nearest_point({30, 0.5f, 0}, p)) << "the switched-off part is baked too";
  EXPECT_NEAR(p.x, 30, 0.01f);
}

TEST_F(NavTest, BakesStaticCollidersMarkedAsGeometry) {
  install_physics(scene);
  const auto marked = [&](const char* name, Vec3 pos, bool walkable) -> Object& {
    Object& o = scene.create(name, level);
    o.transform().set_position(pos);
    NavGeometry& g = o.add_component<NavGeometry>();
    g.colliders = true;
    g.walkable = walkable;
    return o;
  };
  MeshCollider& ground = marked("Floor", {0, 0, 0}, true).add_component<MeshCollider>();
  ground.mesh = Asset<Mesh>{{"plane", builtin_mesh("plane")}};
  marked("Wall", {0, 1, 0}, false).add_component<BoxCollider>().size = {10, 2, 0.5f};
  marked("Post", {3, 1, 3}, false).add_component<CapsuleCollider>().radius = 0.5f;
  marked("Ball", {-3, 0, 3}, false).add_component<SphereCollider>().radius = 1;
  Object& crate = marked("Crate", {-3, 0.5f, -3}, false);
  crate.add_component<BoxCollider>();
  crate.add_component<Rigidbody>();
  Object& zone = marked("Zone", {3, 0.5f, -3}, false);
  zone.add_component<BoxCollider>().is_trigger = true;
  NavSurface& s = bake();
  ASSERT_TRUE(s.baked());
  const auto walkable = [&](Vec3 p) {
    Vec3 q;
    return s.nearest_point(p, q, 0.5f) && flat_distance(p, q) < 0.01f;
  };
  EXPECT_TRUE(walkable({0, 0, 2}));
  EXPECT_FALSE(walkable({0, 0, 0})) << "the wall";
  EXPECT_FALSE(walkable({3, 0, 3})) << "the capsule";
  EXPECT_FALSE(walkable({-3, 0, 3})) << "the sphere";
  EXPECT_TRUE(walkable({-3, 0, -3})) << "a body's collider moves: not baked";
  EXPECT_TRUE(walkable({3, 0, -3})) << "a trigger is not solid";
  EXPECT_FALSE(walkable({0, 0, 8})) << "the plane is 10 across";
}

TEST_F(NavTest, NoWalkableGeometryLogsAndAgentsStayPut) {
  box("Wall", {0, 1, 0}, {4, 2, 0.5f}, false);
  NavAgent& a = agent({1, 0, 3});
  NavSurface& s = bake();
  EXPECT_FALSE(s.baked());
  EXPECT_TRUE(logged("no walkable geometry"));
  EXPECT_TRUE(a.set_destination({5, 0, 5}));
  run(1);
  EXPECT_EQ(a.transform().position(), (Vec3{1, 0, 3}));
  EXPECT_FALSE(a.on_mesh());
}

// Each of these once overflowed the bake's sizes or took minutes and gigabytes; now each is
// refused at once with the reason.
TEST_F(NavTest, AbsurdFloorsAreRefusedQuickly) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    Vec3 size;
    Vec3 at;
    bool walkable;  // else beside a floor of 20 x 20
    int tile_size;
    const char* reason;
  };
  const Case cases[] = {
      {"ten thousand units",
       {1e4f, 0.2f, 1e4f},
       {},
       true,
       48,
       "the floor spans 10000 x 10000 units"},
      {"ten million units", {1e7f, 0.2f, 20}, {}, true, 48, "tiles of 7.2 units"},
      {"past any int", {1e9f, 0.2f, 1e9f}, {}, true, 48, "a bake covers"},
      {"big tiles", {900, 0.2f, 900}, {}, true, 200, "cells of 0.15 units"},
      {"a tower", {1, 2000, 1}, {5, 0, 5}, false, 48, "units tall"},
      {"not a number", {1, 1, 1}, {nan, 0, 0}, false, 48, "not a finite number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene other;
    install_nav(other);
    Object& root = other.create("Level");
    if (!c.walkable)
      other.create("Floor", &root).add_component<NavGeometry>().size = {20, 0.2f, 20};
    Object& o = other.create("Box", &root);
    o.transform().set_position(c.at);
    NavGeometry& g = o.add_component<NavGeometry>();
    g.size = c.size;
    g.walkable = c.walkable;
    NavSurface& s = root.add_component<NavSurface>();
    warnings.clear();
    s.tile_size = c.tile_size;
    s.rebake();
    EXPECT_FALSE(s.baked());
    EXPECT_TRUE(logged(c.reason)) << (warnings.empty() ? "" : warnings.back());
  }
}

// A tile cache that fails to start must still be freed without touching tiles it never got.
TEST_F(NavTest, ATileCacheThatCannotStartIsFreed) {
  static size_t refused_size = 0;
  refused_size = sizeof(dtTileCacheObstacle) * 1000;
  dtAllocSetCustom(
      [](size_t size, dtAllocHint) { return size == refused_size ? nullptr : std::malloc(size); },
      std::free);
  floor();
  NavSurface& s = level->add_component<NavSurface>();
  s.max_obstacles = 1000;
  s.rebake();
  dtAllocSetCustom(nullptr, nullptr);
  EXPECT_FALSE(s.baked());
  EXPECT_TRUE(logged("tile cache could not start"));
  s.rebake();
  EXPECT_TRUE(s.baked());
}

TEST_F(NavTest, ReachesADestinationAroundAWall) {
  floor();
  box("Wall", {0, 1, 0}, {12, 2, 0.5f}, false);
  bake();
  NavAgent& a = agent({0, 0, -5});
  const Vec3 goal{0, 0, 5};
  a.set_destination(goal);
  float widest = 0;
  bool crossed_wall = false;
  const bool arrived = run_until(
      15, [&] { return !a.has_path(); },
      [&] {
        const Vec3 p = a.transform().position();
        widest = std::max(widest, std::fabs(p.x));
        crossed_wall |= std::fabs(p.x) < 6 && std::fabs(p.z) < 0.25f + a.radius * 0.9f;
      });
  ASSERT_TRUE(arrived);
  EXPECT_LT(flat_distance(a.transform().position(), goal), 0.05f);
  EXPECT_GT(widest, 6.0f) << "went round the end of the wall";
  EXPECT_FALSE(crossed_wall);
}

TEST_F(NavTest, APathGoesRoundAWallAndEndsNearestToAGoalWalledOff) {
  floor();
  box("Wall", {0, 1, 0}, {12, 2, 0.5f}, false);
  // A pen in the corner that nothing reaches.
  for (float x : {6.5f, 9.5f}) box("Pen side", {x, 1, 8}, {0.4f, 2, 3.4f}, false);
  for (float z : {6.5f, 9.5f}) box("Pen end", {8, 1, z}, {3.4f, 2, 0.4f}, false);
  NavSurface& s = bake();
  std::vector<Vec3> corners;
  ASSERT_TRUE(s.find_path({0, 0, -5}, {0, 0, 5}, corners));
  ASSERT_GE(corners.size(), 3u);
  EXPECT_LT(flat_distance(corners.front(), {0, 0, -5}), 0.05f);
  EXPECT_LT(flat_distance(corners.back(), {0, 0, 5}), 0.05f);
  for (size_t i = 1; i + 1 < corners.size(); ++i) {
    EXPECT_GT(std::fabs(corners[i].x), 6.0f) << "corner " << i << " is at an end of the wall";
  }

  ASSERT_TRUE(s.find_path({-8, 0, 5}, {8, 0, 8}, corners));
  const Vec3 end = corners.back();
  EXPECT_GT(flat_distance(end, {8, 0, 8}), 1.5f) << "the pen's inside is not reached";
  EXPECT_LT(flat_distance(end, {8, 0, 8}), 3.0f) << "but the way ends next to it";

  EXPECT_FALSE(s.find_path({0, 0, -5}, {500, 0, 500}, corners));
  EXPECT_TRUE(corners.empty());
}

TEST_F(NavTest, SpeedAndAccelerationBoundTheMotion) {
  floor();
  bake();
  NavAgent& a = agent({-8, 0, 0});
  a.speed = 2;
  a.acceleration = 4;
  a.set_destination({8, 0, 0});
  Vec3 last = a.transform().position();
  float last_speed = 0, top = 0;
  int frames_to_top = -1, frame = 0;
  run_until(
      12, [&] { return !a.has_path(); },
      [&] {
        const Vec3 p = a.transform().position();
        const float v = flat_distance(p, last) / kFrame;
        EXPECT_LE(v, a.speed * 1.001f + 1e-3f) << "frame " << frame;
        EXPECT_LE(std::fabs(v - last_speed), a.acceleration * kFrame * 1.01f + 1e-3f)
            << "frame " << frame;
        if (v > a.speed * 0.99f && frames_to_top < 0) frames_to_top = frame;
        top = std::max(top, v);
        last = p;
        last_speed = v;
        ++frame;
      });
  EXPECT_GT(top, a.speed * 0.99f);
  // From rest to full speed takes speed / acceleration = 0.5 s.
  EXPECT_NEAR(frames_to_top * kFrame, 0.5f, 0.05f);
}

TEST_F(NavTest, AutomaticBrakingTable) {
  floor();
  bake();
  for (const bool braking : {false, true}) {
    SCOPED_TRACE(braking ? "braking" : "no braking");
    NavAgent& a = agent({-6, 0, 0});
    a.speed = 4;
    a.acceleration = 16;
    a.auto_braking = braking;
    const Vec3 goal{6, 0, 0};
    a.set_destination(goal);
    Vec3 last = a.transform().position();
    float slowest_full = 1e9f;  // without braking: over frames that end short of the goal
    float worst_excess = 0;     // with braking: speed above what still stops at the goal
    run_until(
        8, [&] { return !a.has_path(); },
        [&] {
          const Vec3 p = a.transform().position();
          const float v = flat_distance(p, last) / kFrame;
          const float left = goal.x - p.x;
          if (last.x > 0 && left > 1e-3f) slowest_full = std::min(slowest_full, v);
          if (left > 0)
            worst_excess = std::max(worst_excess, v - std::sqrt(2 * a.acceleration * left));
          last = p;
        });
    EXPECT_FALSE(a.has_path());
    if (braking) {
      EXPECT_LE(worst_excess, a.acceleration * kFrame + 0.01f);
    } else {
      EXPECT_GE(slowest_full, a.speed * 0.99f);
    }
    // Without braking it stops from full speed at its acceleration: v^2 / 2a past the goal.
    run(1);
    const float overshoot = a.transform().position().x - goal.x;
    EXPECT_LE(overshoot, braking ? 0.02f : a.speed * a.speed / (2 * a.acceleration) + 0.02f);
    EXPECT_GE(overshoot, -0.02f);
    scene.destroy(a.object());
    scene.frame(kFrame);
  }
}

TEST_F(NavTest, StoppingDistanceEndsShortOfTheGoal) {
  floor();
  bake();
  NavAgent& a = agent({-6, 0, 2});
  a.stopping_distance = 1.5f;
  a.set_destination({4, 0, 2});
  ASSERT_TRUE(run_until(8, [&] { return !a.has_path(); }));
  run(1);
  EXPECT_NEAR(a.transform().position().x, 2.5f, 0.05f);
}

TEST_F(NavTest, TurnsTowardsTheTravelDirectionAtItsAngularSpeed) {
  floor();
  bake();
  NavAgent& a = agent({0, 0, 0});
  a.angular_speed = 90;
  a.set_destination({8, 0, 0});  // due right of its facing (+z)
  float last_yaw = a.transform().euler_angles().y;
  run(0.5f, [&] {
    const float yaw = a.transform().euler_angles().y;
    EXPECT_LE(std::fabs(yaw - last_yaw), 90 * kFrame + 0.01f);
    last_yaw = yaw;
  });
  run(1.0f);
  EXPECT_NEAR(a.transform().euler_angles().y, 90, 1.0f);
}

TEST_F(NavTest, CrossingAgentsDoNotPassThroughEachOther) {
  floor();
  bake();
  NavAgent& a = agent({-6, 0, 0});
  NavAgent& b = agent({6, 0, 0.05f});
  a.set_destination({6, 0, 0});
  b.set_destination({-6, 0, 0});
  float closest = 1e9f;
  const bool both = run_until(
      15, [&] { return !a.has_path() && !b.has_path(); },
      [&] {
        closest =
            std::min(closest, flat_distance(a.transform().position(), b.transform().position()));
      });
  EXPECT_TRUE(both);
  EXPECT_GE(closest, (a.radius + b.radius) * 0.85f);
  EXPECT_LT(flat_distance(a.transform().position(), {6, 0, 0}), 0.3f);
  EXPECT_LT(flat_distance(b.transform().position(), {-6, 0, 0}), 0.3f);
}

// Two slow agents walking along a rack's front come face to face (one just leaving its shelf):
// pushing each other apart must not cancel their walk, or they stand face to face, or circle,
// before one steps round the other.
TEST_F(NavTest, SlowAgentsMeetingFaceToFaceAtARackStepRoundEachOther) {
  struct Case {
    float speed, gap;
  };
  for (const Case& c : {Case{2, 1}, Case{2, 1.5f}, Case{3.5f, 1}}) {
    SCOPED_TRACE(testing::Message() << "speed " << c.speed << ", gap " << c.gap);
    scene.clear();
    level = &scene.create("Level");
    floor();
    box("Rack", {0, 1, 0.8f}, {2.2f, 2, 0.6f}, false);
    NavSurface& s = bake();
    s.agent_radius = 0.4f;
    s.cell_size = 0.25f;
    s.rebake();
    NavAgent& a = agent({-c.gap / 2, 0, 0.1f});
    NavAgent& b = agent({c.gap / 2, 0, 0.1f});
    for (NavAgent* n : {&a, &b}) {
      n->speed = c.speed;
      n->radius = 0.35f;
    }
    const Vec3 a_goal{5, 0, 0.1f}, b_goal{-5, 0, 0.1f};
    a.set_destination(a_goal);
    b.set_destination(b_goal);
    float closest = 1e9f, passed = -1, t = 0;
    const bool both = run_until(
        10 / c.speed + 2,
        [&] {
          return flat_distance(a.transform().position(), a_goal) < 0.4f &&
                 flat_distance(b.transform().position(), b_goal) < 0.4f;
        },
        [&] {
          t += kFrame;
          if (passed < 0 && a.transform().position().x > b.transform().position().x) passed = t;
          closest =
              std::min(closest, flat_distance(a.transform().position(), b.transform().position()));
        });
    EXPECT_TRUE(both);
    // Walking straight through would take gap / speed; the rest is room to step aside.
    EXPECT_GE(passed, 0.0f);
    EXPECT_LT(passed, 1.5f + c.gap / c.speed);
    EXPECT_GE(closest, (a.radius + b.radius) * 0.85f);
  }
}

// Walks from z = -6 to z = 6 (or back) and returns the largest sideways offset on the way.
// One agent leaves a rack's front round its end as another comes round that end to the rack's
// front: both steer for the same corner from either side, and without a way to break it off they
// can stand there face to face, each walking into the other. They step aside and go on, for
// several meeting points, delays and speeds.
TEST_F(NavTest, AgentsMeetingAtARacksEndDoNotStandThereFaceToFace) {
  for (const float bx : {-2.5f, -2.0f, -1.5f}) {
    for (const float bz : {1.5f, 2.5f}) {
      for (const float delay : {0.0f, 0.2f, 0.4f}) {
        for (const float speed : {2.0f, 3.5f, 5.0f}) {
          SCOPED_TRACE(testing::Message() << "from " << bx << ", " << bz << ", " << delay
                                          << " s later, speed " << speed);
          scene.clear();
          level = &scene.create("Level");
          floor();
          box("Rack", {1.25f, 1, 1.3f}, {2.0f, 2, 0.6f}, false);
          NavSurface& s = bake();
          s.agent_radius = 0.4f;
          s.cell_size = 0.25f;
          s.tile_size = 32;
          s.rebake();
          const Vec3 front{1.25f, 0, 0.35f}, away{-6, 0, 5};
          NavAgent& a = agent(front);
          NavAgent& b = agent({bx, 0, bz});
          for (NavAgent* n : {&a, &b}) {
            n->speed = speed;
            n->radius = 0.35f;
            n->acceleration = 99999;
            n->auto_braking = false;
          }
          b.set_destination(front);
          float t = 0;
          // Alone, the longer way takes about 4.3 s at the lowest speed.
          EXPECT_TRUE(run_until(
              12,
              [&] {
                return flat_distance(a.transform().position(), away) < 0.4f &&
                       flat_distance(b.transform().position(), front) < 0.4f;
              },
              [&] {
                t += kFrame;
                if (t >= delay) a.set_destination(away);
              }))
              << "stood at " << a.transform().position().x << ", " << a.transform().position().z
              << " and " << b.transform().position().x << ", " << b.transform().position().z;
        }
      }
    }
  }
}

struct Leg {
  NavTest& t;
  NavAgent& a;
  float operator()(float to_z) {
    a.set_destination({0, 0, to_z});
    float widest = 0;
    const bool arrived = t.run_until(
        15, [&] { return !a.has_path(); },
        [&] { widest = std::max(widest, std::fabs(a.transform().position().x)); });
    EXPECT_TRUE(arrived);
    EXPECT_LT(std::fabs(a.transform().position().z - to_z), 0.05f);
    return widest;
  }
};

TEST_F(NavTest, CarvingBoxDivertsThePathUntilRemoved) {
  const char* removals[] = {"switched off", "disabled", "destroyed", "carving off"};
  floor();
  bake();
  for (const char* removal : removals) {
    SCOPED_TRACE(removal);
    NavAgent& a = agent({0, 0, -6});
    Leg leg{*this, a};
    EXPECT_LT(leg(6), 0.15f) << "straight with nothing in the way";

    Object& car = scene.create("Car", level);
    car.transform().set_position({0, 0.5f, 0});
    NavObstacle& o = car.add_component<NavObstacle>();
    o.size = {4, 1, 1};
    o.carving = true;
    bool inside = false;
    a.set_destination({0, 0, -6});
    run_until(
        15, [&] { return !a.has_path(); },
        [&] {
          const Vec3 p = a.transform().position();
          inside |= std::fabs(p.x) < 2 && std::fabs(p.z) < 0.5f;
        });
    EXPECT_TRUE(o.carved());
    EXPECT_FALSE(inside);
    EXPECT_GT(leg(6), 2.0f) << "went round the box";

    if (std::string(removal) == "switched off") car.set_active(false);
    if (std::string(removal) == "disabled") o.set_enabled(false);
    if (std::string(removal) == "destroyed") scene.destroy(car);
    if (std::string(removal) == "carving off") o.carving = false;
    EXPECT_LT(leg(-6), 0.15f) << "straight again";
    if (std::string(removal) != "destroyed") scene.destroy(car);
    scene.destroy(a.object());
    scene.frame(kFrame);
  }
}

TEST_F(NavTest, ObstacleSizeAndPoseChangesRecarve) {
  floor();
  NavSurface& s = bake();
  Object& car = scene.create("Car", level);
  car.transform().set_position({0, 0.5f, 0});
  NavObstacle& o = car.add_component<NavObstacle>();
  o.size = {4, 1, 1};
  o.carving = true;
  scene.frame(kFrame);
  const auto walkable = [&](Vec3 p) {
    Vec3 q;
    return s.nearest_point(p, q, 0.5f) && flat_distance(p, q) < 0.01f;
  };
  // The cut reaches the agents' radius (0.5) beyond the box.
  EXPECT_FALSE(walkable({2.2f, 0, 0}));
  EXPECT_TRUE(walkable({3.2f, 0, 0}));

  o.size = o.size * 0.5f;  // scaled after creation
  scene.frame(kFrame);
  EXPECT_TRUE(walkable({2.2f, 0, 0}));
  EXPECT_FALSE(walkable({1.2f, 0, 0}));

  // Moving it lifts the cut until it has stood still for time_to_stationary.
  car.transform().set_position({0, 0.5f, 5});
  scene.frame(kFrame);
  EXPECT_FALSE(o.carved());
  EXPECT_TRUE(walkable({0, 0, 0}));
  run(o.time_to_stationary + 0.1f);
  EXPECT_TRUE(o.carved());
  EXPECT_FALSE(walkable({0, 0, 5}));

  // Turned a quarter: the long side now runs along z.
  car.transform().set_rotation(Quat::euler(0, 90, 0));
  run(o.time_to_stationary + 0.1f);
  EXPECT_FALSE(walkable({0, 0, 6.2f}));
  EXPECT_TRUE(walkable({1.2f, 0, 5}));
}

// A destination inside a car's cut is the nearest point of the floor round it, also where the
// polygons next to the cut have bounds reaching over the destination while their own nearest
// point lies further off than a polygon just beyond: by the car's end for a point near its end,
// by its side for one near its side, whichever way the car stands in its bay. The floor is baked
// as the workshops' are.
TEST_F(NavTest, ADestinationInsideACutGoesToTheNearestFloorRoundIt) {
  floor();
  NavSurface& s = bake();
  s.agent_radius = 0.4f;
  s.cell_size = 0.25f;
  s.tile_size = 32;
  s.rebake();
  // The cut's edge is a cell or two off the box widened by the agents' radius once rasterised.
  const float slack = 2 * s.cell_size;
  // A coupe's box, its cut shrunk as a bay's car has it.
  const Vec3 half = Vec3{2.05f, 1.26f, 4.14f} * (0.93f * 0.5f);
  for (const float yaw : {0.0f, 8.0f, 84.0f, 90.0f, 98.0f, 135.0f, 278.0f}) {
    Object& car = scene.create("Car", level);
    car.transform().set_position({1, 0.5f, -2});
    car.transform().set_rotation(Quat::euler(0, yaw, 0));
    NavObstacle& o = car.add_component<NavObstacle>();
    o.size = half * 2;
    o.carving = true;
    scene.frame(kFrame);
    ASSERT_TRUE(o.carved());
    // In the car's frame, across and along it, and how far from there the cut's nearest edge is.
    const float end = half.z + s.agent_radius, side = half.x + s.agent_radius;
    const struct {
      float x, z, edge;
    } inside[] = {{0, 1.5f, end - 1.5f},
                  {0.2f, -1.6f, end - 1.6f},
                  {0.7f, 0, side - 0.7f},
                  {-0.8f, 0.4f, side - 0.8f},
                  {0.3f, 1.9f, end - 1.9f}};
    for (const auto& p : inside) {
      SCOPED_TRACE("yaw " + std::to_string(yaw) + " at " + std::to_string(p.x) + ", " +
                   std::to_string(p.z));
      const Vec3 target = car.transform().transform_point({p.x, -0.5f, p.z});
      NavAgent& a = agent(car.transform().transform_point({0, -0.5f, 6}));
      scene.frame(kFrame);
      a.set_destination(target);
      scene.frame(kFrame);
      EXPECT_LT(flat_distance(a.destination(), target), p.edge + slack);
      std::vector<Vec3> way;
      ASSERT_TRUE(s.find_path(a.transform().position(), target, way));
      EXPECT_LT(flat_distance(way.back(), target), p.edge + slack);
      Vec3 near;
      ASSERT_TRUE(s.nearest_point(target, near, 3));
      EXPECT_LT(flat_distance(near, target), p.edge + slack);
      scene.destroy(a.object());
    }
    scene.destroy(car);
    scene.frame(kFrame);
  }
}

TEST_F(NavTest, AgentSurvivesItsObjectSwitchedOffAndOn) {
  floor();
  bake();
  NavAgent& a = agent({-6, 0, 0});
  NavAgent& other = agent({0, 0, 6});
  const Vec3 goal{6, 0, 0};
  a.set_destination(goal);
  other.set_destination({0, 0, -6});
  run(1);
  const Vec3 paused_at = a.transform().position();
  EXPECT_GT(paused_at.x, -5.5f);
  a.object().set_active(false);
  EXPECT_FALSE(a.on_mesh());
  run(1);
  EXPECT_EQ(a.transform().position(), paused_at);
  a.object().set_active(true);
  ASSERT_TRUE(run_until(10, [&] { return !a.has_path(); }));
  EXPECT_LT(flat_distance(a.transform().position(), goal), 0.05f);
  EXPECT_NEAR(a.transform().position().y, 0, 0.01f) << "stands on the floor";
  EXPECT_TRUE(a.on_mesh());

  // Destroyed while walking: the others walk on.
  scene.destroy(a.object());
  EXPECT_TRUE(run_until(10, [&] { return !other.has_path(); }));
}

TEST_F(NavTest, DestinationsOffTheMeshAndNotANumber) {
  floor();
  bake();
  NavAgent& a = agent({0, 0, 0});
  EXPECT_TRUE(a.set_destination({0, 3, 40}));
  ASSERT_TRUE(run_until(15, [&] { return !a.has_path(); }));
  // The floor's edge, less the agents' radius.
  EXPECT_NEAR(a.transform().position().z, 10 - 0.5f, 0.2f);
  EXPECT_NEAR(a.destination().z, 10 - 0.5f, 0.2f);

  // Walled in on three sides and by the floor's edge: the nearest point it can reach.
  box("Pen", {0, 1, -6}, {4, 2, 0.3f}, false);
  box("Pen", {-2, 1, -8}, {0.3f, 2, 4}, false);
  box("Pen", {2, 1, -8}, {0.3f, 2, 4}, false);
  level->get_component<NavSurface>()->rebake();
  EXPECT_TRUE(a.set_destination({0, 0, -7}));
  ASSERT_TRUE(run_until(15, [&] { return !a.has_path(); }));
  EXPECT_LT(flat_distance(a.transform().position(), {0, 0, -6 + 0.15f + 0.5f}), 0.2f)
      << a.transform().position().x << " " << a.transform().position().z;

  a.set_destination({0, 0, 0});
  scene.frame(kFrame);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(a.set_destination({nan, 0, 0}));
  EXPECT_TRUE(logged("not a number"));
  EXPECT_TRUE(a.has_path()) << "the earlier destination still stands";
  ASSERT_TRUE(run_until(10, [&] { return !a.has_path(); }));
  EXPECT_LT(flat_distance(a.transform().position(), {0, 0, 0}), 0.05f);
}

TEST_F(NavTest, FollowsOutsideMovesAndJumps) {
  floor();
  bake();
  NavAgent& a = agent({-6, 0, 0});
  a.set_destination({6, 0, 0});
  // A small sideways drift every frame is kept, not undone.
  run(1, [&] { a.transform().translate({0, 0, 0.5f * kFrame}); });
  EXPECT_GT(a.transform().position().z, 0.3f);
  // A jump re-places the agent where it was put; it walks on from there.
  a.transform().set_position({0, 0, -8});
  scene.frame(kFrame);
  EXPECT_LT(flat_distance(a.transform().position(), {0, 0, -8}), 0.2f);
  ASSERT_TRUE(run_until(10, [&] { return !a.has_path(); }));
  EXPECT_LT(flat_distance(a.transform().position(), {6, 0, 0}), 0.05f);

  // warp() places at once; reset_path() stops where it is.
  a.set_destination({-6, 0, 6});
  a.warp({5, 3, 5});
  EXPECT_LT(Vec3::distance(a.transform().position(), {5, 0, 5}), 0.01f);
  run(0.5f);
  a.reset_path();
  EXPECT_FALSE(a.has_path());
  run(0.5f);
  const Vec3 stopped = a.transform().position();
  EXPECT_LT(stopped.x, 4.5f) << "walked from the warp point";
  run(0.5f);
  EXPECT_LT(Vec3::distance(a.transform().position(), stopped), 1e-4f);
}

TEST_F(NavTest, ReplacedLevelReleasesItsMeshAndTheNewOneWorks) {
  floor();
  bake();
  NavAgent& old_agent = agent({0, 0, 0});
  old_agent.set_destination({5, 0, 0});
  run(0.2f);

  // The next level sits elsewhere; both exist until the end of the frame.
  Object& next = scene.create("Level2");
  Object& f = scene.create("Floor", &next);
  f.transform().set_position({100, -0.1f, 0});
  f.add_component<NavGeometry>().size = {10, 0.2f, 10};
  scene.destroy(*level);
  NavSurface& s2 = next.add_component<NavSurface>();
  ASSERT_TRUE(s2.baked());
  NavAgent& a = agent({100, 0, 0}, &next);
  a.set_destination({103, 0, 3});
  ASSERT_TRUE(run_until(5, [&] { return !a.has_path(); }));
  EXPECT_LT(flat_distance(a.transform().position(), {103, 0, 3}), 0.05f);

  // An agent without a surface above it uses the newest one.
  Object& root = scene.create("Loose");
  root.transform().set_position({102, 0, -2});
  NavAgent& loose = root.add_component<NavAgent>();
  loose.set_destination({98, 0, -2});
  EXPECT_TRUE(run_until(5, [&] { return !loose.has_path(); }));
}

}  // namespace
}  // namespace eng
