/*
 * Checks the step to the next or previous level, first the arithmetic on level number and template
 * index, then the whole move through ALL::fn_Tele. Without waiting for a frame, that call stores
 * the new numbers, builds the new level, switches the old one off and shifts player and camera by
 * 38 units. If the shifted spot is in a closed room or off the floor, the player is put at
 * PROTO::entrance() instead.
 */
#include <gtest/gtest.h>

#include "core/game.h"
#include "core/level.h"
#include "core/proto.h"
#include "core/room.h"
#include "core/wiring.h"
#include "platform/content/content.h"
#include "platform/nav/nav.h"
#include "platform/prefs/prefs.h"
#include "platform/render/render.h"
#include "player/gg.h"
#include "player/key.h"
#include "tests/game/fixture.h"

namespace ww {
namespace {

using testing::Workshop;

eng::Object& rig() { return *eng::Camera::main()->object().parent(); }

// Joins both title texts, so one comparison fails if either was not updated.
std::string title() {
  return GAME::_->_ui_Game->child(2)->get_component<eng::Text>()->text + " / " +
         GAME::_->_ui_Game->child(2)->child(0)->get_component<eng::Text>()->text;
}

// n counts levels with no upper end, while r picks the template and wraps at count. A step back
// from n = 0 leaves n at 0 but still wraps r from 0 to 2, so neither can be worked out from the
// other.
TEST(Teleport, TheTemplateIndexWrapsAtBothEndsAndTheCounterStopsAtZero) {
  struct Case {
    int n, r, go, count;
    std::pair<int, int> to;
  };
  const Case cases[] = {
      {0, 0, 1, 3, {1, 1}},  {1, 2, 1, 3, {2, 0}},  {5, 2, 1, 3, {6, 0}},
      {2, 2, -1, 3, {1, 1}}, {0, 0, -1, 3, {0, 2}}, {0, 0, 1, 1, {1, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(teleport_level(c.n, c.r, c.go, c.count), c.to)
        << c.n << "," << c.r << " go " << c.go << " of " << c.count;
  }
}

// Both cases start at level 1. Forward from z = 50 lands at 50 - 38 = 12, and back from z = -20
// lands at -20 + 38 = 18.
TEST(Teleport, MovesThePlayerAndCameraAndBuildsTheNextLevelWithItsStoredWorld) {
  struct Case {
    int go;
    float from_z;
    int n, r;
    const char* title;
  };
  const Case cases[] = {{1, 50, 2, 2, "Level 3 / Level 3"}, {-1, -20, 0, 0, "Level 1 / Level 1"}};
  for (const Case& c : cases) {
    eng::set_prefs(eng::Prefs::in_memory());
    eng::Prefs& p = eng::prefs();
    // Stored before the Workshop is built, because the starting level comes from these values.
    p.set_int("_n_Lvl", 1);
    p.set_int("_r_Lvl", 1);
    // A stored world is keyed by the template index r, not by the level number n.
    const std::string next = "Level" + std::to_string(c.r) + "(Clone)";
    p.set_string(next, "0010000000000000");
    p.set_int(next + "Room 1Workers", 1);
    Workshop w(3, true);
    w.frames(1);
    GAME::_->_ui_Help->set_active(false);
    // The old level outlives the call but not the next frame; the Ref turns false when it is
    // destroyed.
    const eng::Ref<eng::Object> old_level = &LEVEL::_->object();
    GG::_->transform().set_position({1, 0, c.from_z});
    rig().transform().set_position({1, 17, c.from_z - 12});

    ALL::_->fn_Tele(c.go);

    const float z = c.from_z - 38.0f * c.go;
    EXPECT_NEAR(GG::_->transform().position().z, z, 1e-4f) << c.go;
    EXPECT_NEAR(GG::_->transform().position().x, 1, 1e-4f) << c.go;
    EXPECT_NEAR(rig().transform().position().z, z - 12, 1e-4f) << c.go;
    EXPECT_EQ(ALL::_->_n_Lvl, c.n);
    EXPECT_EQ(ALL::_->_r_Lvl, c.r);
    EXPECT_EQ(p.get_int("_n_Lvl"), c.n);
    EXPECT_EQ(p.get_int("_r_Lvl"), c.r);
    EXPECT_EQ(title(), c.title);
    EXPECT_EQ(GAME::_->_txt_N_Lvl[0]->text, std::to_string(c.n + 1));
    EXPECT_FALSE(old_level->active_self()) << "the old level is off at once";
    eng::Object& level = LEVEL::_->object();
    EXPECT_EQ(level.name(), next);
    EXPECT_EQ(level.parent(), &PROTO::_->object());
    // The world manager works on the new level: its rooms, keys and stored world.
    ASSERT_EQ(PROTO::_->_room_S.size(), 4u);
    // Old and new level both exist here, so a list still holding the old rooms could pass the size
    // check alone.
    for (const eng::Ref<Room>& r : PROTO::_->_room_S)
      EXPECT_TRUE(r->object().is_descendant_of(level));
    // Character 2 of the stored string, counted from 0, belongs to _key_S[2].
    EXPECT_TRUE(PROTO::_->_key_S[2]->_b_use);
    EXPECT_EQ(PROTO::_->_room_S[1]->_perk_S[0]._kol, 1);
    EXPECT_EQ(PROTO::_->_room_all_S.size(), 2u) << "the two open rooms of the new level";
    w.frames(1);
    EXPECT_FALSE(old_level) << "the old level is gone after the frame";
  }
}

TEST(Teleport, WalkingIntoAGateTeleportsAndAClosedRoomOnArrivalGivesTheEntrance) {
  Workshop w;
  w.frames(1);
  GAME::_->_ui_Help->set_active(false);
  // Room 2 of the next level is closed: 38 units back from z = 100 is z = 62, inside it.
  eng::Object& gate = w.scene.create("Gate", LEVEL::_->object().find("Area 0/Room 0"));
  // The gate hangs under a room of the old level, so it goes away with that level.
  gate.add_component<Tele>();
  gate.add_component<eng::BoxCollider>().is_trigger = true;
  gate.transform().set_position({0, 0, 100});
  GG::_->transform().set_position({0, 0, 100});
  w.frames(2);
  EXPECT_EQ(LEVEL::_->object().name(), "Level1(Clone)");
  const eng::Vec3 at = PROTO::entrance();
  EXPECT_NEAR(GG::_->transform().position().z, at.z, 0.1f);
  EXPECT_NEAR(GG::_->transform().position().x, at.x, 0.1f);
  EXPECT_EQ(ALL::_->_n_Lvl, 1);
}

// A gate 38 units from the front wall lands the player in front of the next workshop, over its
// painted yard: within the level's plan, but with no floor to stand on.
TEST(Teleport, ArrivingOffTheFloorGivesTheEntrance) {
  eng::set_prefs(eng::Prefs::in_memory());
  eng::Scene scene;
  wire_game(scene);
  const eng::ContentResult r = eng::load_content(scene, eng::default_content_dir());
  ASSERT_TRUE(r.ok) << r.error;
  scene.frame(1.0f / 60);
  // 38 units back from z = 101 is z = 63, out in front of the front wall at z = 66.
  GG::_->transform().set_position({0, 0, 101});

  ALL::_->fn_Tele(1);

  const eng::Vec3 at = GG::_->transform().position();
  // No frame has run since the teleport, so the new level's surface must already be baked when
  // fn_Tele returns.
  const eng::NavSurface* nav = LEVEL::_->get_component<eng::NavSurface>();
  ASSERT_TRUE(nav && nav->baked());
  eng::Vec3 ground;
  ASSERT_TRUE(nav->nearest_point(at, ground, 0.5f)) << at.x << ", " << at.z;
  EXPECT_NEAR(at.z, PROTO::entrance().z, 0.1f);
}

}  // namespace
}  // namespace ww
