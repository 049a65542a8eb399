#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/game.h"
#include "core/level.h"
#include "core/proto.h"
#include "core/room.h"
#include "core/score.h"
#include "core/wiring.h"
#include "economy/many.h"
#include "platform/content/content.h"
#include "platform/prefs/prefs.h"
#include "platform/scene/scene.h"
#include "player/ch.h"
#include "player/gg.h"

namespace ww {
namespace {

// Money lying under the player's feet flies at a point inside the body: it must not carry the
// body up with it (the player then rose for ever and fell through the world once it stopped).
TEST(PickupLift, MoneyUnderThePlayersFeetIsCollectedAndLeavesHimOnTheFloor) {
  eng::set_prefs(eng::Prefs::in_memory());
  eng::Scene scene;
  wire_game(scene);
  const eng::ContentResult r = eng::load_content(scene, eng::default_content_dir());
  ASSERT_TRUE(r.ok) << r.error;
  GAME::_->_ui_Help->set_active(false);
  for (int i = 0; i < 3; ++i) scene.frame(1.0f / 60);
  ASSERT_GT(GG::_->_Ch->_collector, 0);
  Room* room = LEVEL::_->object().find("Area 0")->get_component_in_children<Room>();
  ASSERT_TRUE(room);
  const eng::Vec3 feet = GG::_->transform().position();
  const float before = SCORE::_->_many;
  for (const eng::Object* kind : {PROTO::_->_pref_Many.get(), PROTO::_->_pref_Gold.get()}) {
    for (int i = 0; i < 4; ++i) {
      const float a = 1.57f * static_cast<float>(i);
      const eng::Vec3 at = feet + eng::Vec3{0.15f * std::cos(a), 0.1f, 0.15f * std::sin(a)};
      eng::Object& o = scene.instantiate(*kind, at, eng::Quat::identity(), &room->object());
      Many& m = *o.get_component<Many>();
      m.fn_(at, 10, nullptr, room, kind == PROTO::_->_pref_Gold.get());
    }
  }
  float highest = 0;
  for (int i = 0; i < 5 * 60; ++i) {
    scene.frame(1.0f / 60);
    highest = std::max(highest, GG::_->transform().position().y - feet.y);
  }
  EXPECT_LT(highest, 0.3f) << "lifted off the floor";
  EXPECT_FLOAT_EQ(SCORE::_->_many, before + 80) << "every pickup booked";
}

}  // namespace
}  // namespace ww
