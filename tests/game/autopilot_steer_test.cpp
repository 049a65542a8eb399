// The autopilot's steering round what its way does not know about.
#include <gtest/gtest.h>

#include <algorithm>

#include "autopilot/autopilot.h"
#include "core/game.h"
#include "core/proto.h"
#include "core/room.h"
#include "platform/physics/physics.h"
#include "platform/prefs/prefs.h"
#include "player/gg.h"
#include "player/key.h"
#include "tests/game/fixture.h"

namespace ww {
namespace {

// A bar at chest height, like a car's body on its lift, stands across the straight way to a
// bay's unlock station: rays along the floor pass under it, the body does not.
TEST(AutopilotSteering, GoesRoundABarRaisedOffTheFloorOnTheWayToAStation) {
  eng::set_prefs(eng::Prefs::in_memory());
  eng::prefs().set_float("SCORE", 100);  // the station's 10 and the autopilot's reserve
  testing::Workshop w(1, true);
  install_autopilot(w.scene);
  w.frames(1);
  GAME::_->_ui_Help->set_active(false);
  const Key* station =
      PROTO::_->_room_S[1]->object().find("Slot B/Bay Station")->get_component<Key>();
  ASSERT_TRUE(station && station->is_unlock_station());
  const eng::Vec3 goal = station->transform().position();
  GG::_->transform().set_position(goal + eng::Vec3{0, 0, 10});
  eng::Object& bar = w.scene.create("Bar");
  bar.transform().set_position(goal + eng::Vec3{0, 1.2f, 5});
  bar.add_component<eng::BoxCollider>().size = {1.6f, 0.6f, 0.3f};
  float nearest = 1e9f;
  for (int i = 0; i < 60 * 10 && nearest > 0.5f; ++i) {
    w.frames(1);
    const eng::Vec3 p = GG::_->transform().position();
    nearest = std::min(nearest, eng::Vec3::distance({p.x, 0, p.z}, {goal.x, 0, goal.z}));
  }
  EXPECT_LT(nearest, 0.5f) << "the player got no nearer than " << nearest;
}

}  // namespace
}  // namespace ww
