// The authored workshops as a player meets them from the game camera.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "bays/pit.h"
#include "core/level.h"
#include "core/proto.h"
#include "core/room.h"
#include "core/wiring.h"
#include "platform/content/content.h"
#include "platform/prefs/prefs.h"
#include "platform/render/render.h"
#include "platform/scene/scene.h"
#include "player/key.h"

namespace ww {
namespace {

eng::Vec3 flat(eng::Vec3 v) { return {v.x, 0, v.z}; }

struct Workshops : ::testing::Test {
  eng::Scene scene;
  void SetUp() override {
    eng::set_prefs(eng::Prefs::in_memory());
    wire_game(scene);
    const eng::ContentResult r = eng::load_content(scene, eng::default_content_dir());
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_TRUE(ALL::_ && eng::Camera::main());
  }
  // Every level template once, as the templates hold them (nothing runs in a template).
  std::vector<const eng::Object*> levels() const {
    std::vector<const eng::Object*> out;
    for (const eng::Template& t : ALL::_->_pref_LEVEL_S) out.push_back(t.get());
    return out;
  }
};

TEST_F(Workshops, EveryShelfShowsItsFrontToTheCamera) {
  // The camera looks along its rig's forward; a shelf's front is its back side, -forward.
  const eng::Vec3 towards_camera = flat(-eng::Camera::main()->transform().forward()).normalized();
  for (const eng::Object* level : levels()) {
    int shelves = 0;
    for (const Key* k : level->get_components_in_children<Key>(true)) {
      if (k->is_unlock_station()) continue;
      ++shelves;
      const eng::Vec3 front = flat(-k->transform().forward()).normalized();
      EXPECT_GT(eng::Vec3::dot(front, towards_camera), std::cos(20 * eng::kPi / 180))
          << level->name() << ": " << k->object().path();
    }
    EXPECT_GE(shelves, 9) << level->name();
  }
}

// Both ways into a level, a fresh store and the level's entrance after a win or a gate, put the
// player a few seconds' walk (at the run speed of 5) from a shelf and a bay of the first room.
TEST_F(Workshops, BothStartsAreAFewStepsFromTheFirstShelfAndBay) {
  for (const eng::Object* level : levels()) {
    const eng::Object* entrance = level->find("Entrance");
    ASSERT_NE(entrance, nullptr) << level->name();
    const Room* first = level->get_component_in_children<Room>(true);
    ASSERT_NE(first, nullptr);
    for (const eng::Vec3 start : {eng::Vec3{0, 0, 75}, entrance->transform().position()}) {
      float shelf = std::numeric_limits<float>::infinity(), bay = shelf;
      for (const Key* k : first->object().get_components_in_children<Key>(true)) {
        if (!k->is_unlock_station()) {
          shelf = std::min(shelf, eng::Vec3::distance(flat(k->transform().position()), start));
        }
      }
      for (const Pit* p : first->object().get_components_in_children<Pit>(true)) {
        if (!p->object().active_self()) continue;  // a bay still to buy
        bay = std::min(bay, eng::Vec3::distance(flat(p->transform().position()), start));
      }
      EXPECT_LT(shelf, 3 * 5.0f) << level->name() << " from z " << start.z;
      EXPECT_LT(bay, 3 * 5.0f) << level->name() << " from z " << start.z;
    }
  }
}

// Round the building the camera sees ground, not the sky: the floor and the yard's strips meet
// without a gap, a few camera views out from every side of the floor.
TEST_F(Workshops, TheYardMeetsTheFloorOnEverySide) {
  struct Rect {
    float x0, z0, x1, z1;
  };
  auto rect = [](const eng::Object& plane) {  // the built-in plane is 10 x 10
    const eng::Vec3 c = plane.transform().position(), s = plane.transform().lossy_scale() * 5;
    return Rect{c.x - s.x, c.z - s.z, c.x + s.x, c.z + s.z};
  };
  for (const eng::Object* level : levels()) {
    const eng::Object* floor = level->find("Floor");
    const eng::Object* yard = level->find("Dressing/Yard");
    ASSERT_TRUE(floor && yard) << level->name();
    std::vector<Rect> ground{rect(*floor)};
    for (const eng::Object* strip : yard->children()) ground.push_back(rect(*strip));
    const Rect f = ground[0];
    for (float x = f.x0 - 12; x <= f.x1 + 12; x += 0.5f) {
      for (float z = f.z0 - 12; z <= f.z1 + 12; z += 0.5f) {
        const bool covered = std::any_of(ground.begin(), ground.end(), [&](const Rect& r) {
          return x >= r.x0 && x <= r.x1 && z >= r.z0 && z <= r.z1;
        });
        ASSERT_TRUE(covered) << level->name() << ": no ground at (" << x << ", " << z << ")";
      }
    }
  }
}

}  // namespace
}  // namespace ww
