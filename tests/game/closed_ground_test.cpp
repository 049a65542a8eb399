#include <gtest/gtest.h>

#include "core/game.h"
#include "core/level.h"
#include "core/proto.h"
#include "core/room.h"
#include "core/wiring.h"
#include "platform/content/content.h"
#include "platform/prefs/prefs.h"
#include "platform/scene/scene.h"

namespace ww {
namespace {

// A fresh first workshop: the first room open, the others closed. A closed room's floor reaches
// from its contents to the walls round them, the strips between included, but not the way up to its
// unlock station.
TEST(ClosedGround, AClosedRoomReachesToItsWallsButNotToItsStation) {
  eng::Scene scene;
  eng::set_prefs(eng::Prefs::in_memory());
  wire_game(scene);
  const eng::ContentResult r = eng::load_content(scene, eng::default_content_dir());
  ASSERT_TRUE(r.ok) << r.error;
  scene.frame(1.0f / 60);
  const PROTO& proto = *PROTO::_;
  ASSERT_EQ(proto._room_S.size(), 4u);
  ASSERT_TRUE(proto._room_S[0]->object().active_self());
  ASSERT_FALSE(proto._room_S[2]->object().active_self());
  const struct {
    const char* where;
    float x, z;
    bool closed;
  } spots[] = {
      {"clear floor of the open first room", 0, 80, false},
      {"by the open first room's wall", -12.3f, 95, false},
      {"by the closed second room's station, waiting to buy it", 0, 110.25f, false},
      {"among the closed third room's bays", -5, 156, true},
      {"between the third room's far bays and the wall behind them", 0, 165.5f, true},
      {"between the third room's perk station and the left wall", -12.4f, 156.5f, true},
      {"between the third room's near bay and the right wall", 12.4f, 150, true},
      {"in the third room's corner by its entrance", -11.5f, 139, true},
      {"in the closed fourth room's far corner", 12.3f, 199.5f, true},
  };
  for (const auto& s : spots) {
    EXPECT_EQ(proto.in_closed_room({s.x, 0, s.z}), s.closed) << s.where;
  }
}

}  // namespace
}  // namespace ww
