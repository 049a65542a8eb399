/*
 * Checks how the world is priced, opened and shown around the player. The price and streaming
 * rules are tried first as plain functions with tables of numbers, then through a Workshop, where
 * the level's objects are looked up by path and frames are stepped to let its routines act.
 * Several checks depend on which frame a change shows up in, so the frame counts between steps are
 * part of what is tested. The fog test needs its level counters stored before the Workshop is
 * built.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bays/pit.h"
#include "core/game.h"
#include "core/level.h"
#include "core/proto.h"
#include "core/room.h"
#include "platform/render/render.h"
#include "player/gg.h"
#include "player/key.h"
#include "tests/game/fixture.h"

namespace ww {
namespace {

using testing::Workshop;

// The price is taken one and a half times and cut down to a whole ten: 150 gives 225 and so 220,
// 999 gives 1498.5 and so 1490, and 6 gives 9 and so 0.
TEST(Prices, ScalingExamples) {
  const std::pair<float, float> cases[] = {{100, 150}, {150, 220}, {500, 750}, {10, 10},
                                           {6, 0},     {0, 0},     {999, 1490}};
  for (const auto& [p, s] : cases) EXPECT_FLOAT_EQ(scaled_price(p), s) << p;
}

TEST(Prices, LaterRoomsBuildOnTheScaledRoomBeforeThem) {
  Workshop w;
  PROTO& proto = *PROTO::_;
  ASSERT_EQ(proto._room_S.size(), 4u);
  const float perk[] = {100, 100, 150, 220};  // rooms 2 and 3 were authored at 999
  // Each price follows from the one before it: 60 gives 90, and 90 gives 135, cut to 130. Scaling
  // all rooms from the first would give other numbers.
  const float bay[] = {40, 60, 90, 130};
  for (int i = 0; i < 4; ++i) {
    Room& room = *proto._room_S[i];
    EXPECT_EQ(room._nomer, i);
    EXPECT_FLOAT_EQ(room._perk_S[0]._cena[0], perk[i]) << "room " << i;
    // The station is found by position, as the first child next to the price object, so the order
    // of children in the fixture's bay slots matters here.
    Key* station = room._pit_Cena_S[0]->object().parent()->child(0)->get_component<Key>();
    EXPECT_FLOAT_EQ(station->_cena, bay[i]) << "room " << i;
  }
  EXPECT_EQ(proto._door_S.size(), 4u);
}

TEST(ClosedMarkers, InactiveBayStationsAndClosedRoomsAreMarked) {
  Workshop w;
  w.frames(1);
  eng::Object& level = LEVEL::_->object();
  auto marker_of = [&](const std::string& key_path) {
    Key* k = level.find(key_path)->get_component<Key>();
    return k->_trn_Close.get();
  };
  // Open rooms: the inactive bay station is marked, the offered one is not.
  eng::Object* closed_bay = marker_of("Area 0/Room 0/Slot A/Bay Station");
  ASSERT_NE(closed_bay, nullptr);
  EXPECT_EQ(closed_bay->parent(), level.find("Area 0/Room 0"));
  EXPECT_NEAR(closed_bay->child(0)->transform().euler_angles().x, 90, 1e-3f);
  EXPECT_EQ(marker_of("Area 0/Room 0/Slot B/Bay Station"), nullptr);
  // A closed room's station goes off and gets a closed-room marker in its area.
  EXPECT_EQ(marker_of("Area 1/Room Station"), nullptr);
  Key* station2 = level.find("Area 2/Room Station")->get_component<Key>();
  EXPECT_FALSE(station2->object().active_self());
  ASSERT_TRUE(station2->_trn_Close);
  // The marker hangs on the area and not on the station, because a child of the switched-off
  // station would be hidden with it.
  EXPECT_EQ(station2->_trn_Close->parent(), level.find("Area 2"));
  EXPECT_EQ(station2->_trn_Close->name(), "Closed Room(Clone)");
}

TEST(OpeningTest, TheNextRoomIsOfferedOneFrameAfterTheBayThatFinishesARoom) {
  Workshop w;
  w.frames(1);
  // Keep every area on, as the player stands in room 1.
  GG::_->transform().set_position({0, 0, 20});
  w.frames(2);
  eng::Object& level = LEVEL::_->object();
  eng::Object* station2 = level.find("Area 2/Room Station");
  Room& room1 = *level.find("Area 1/Room 1")->get_component<Room>();
  EXPECT_EQ(room1._pit_S.size(), 1u);
  EXPECT_FALSE(station2->active_self());
  Key& marker_owner = *station2->get_component<Key>();
  // Held apart from the station, so that the marker's own end can be seen after the station has
  // let go of it.
  eng::Ref<eng::Object> marker = marker_owner._trn_Close;
  level.find("Area 1/Room 1/Slot B/Bay")->set_active(true);  // the second bay, bought
  // The bay joins its room's list as it is switched on, with no frame in between; only the offer
  // of the next room waits for a frame.
  EXPECT_EQ(room1._pit_S.size(), 2u);
  EXPECT_FALSE(station2->active_self());
  w.frames(1);
  EXPECT_TRUE(station2->active_self());
  w.frames(1);
  EXPECT_FALSE(marker);  // the station dropped its closed marker
}

TEST(Streaming, AreasAroundTheNearestDoor) {
  struct Case {
    int door, rooms;
    std::vector<std::pair<int, bool>> steps;
  };
  // The door's own area and its neighbours go on, and the areas two away go off. Steps outside the
  // level are left out: door 0 of 5 yields 0 and 1 on and 2 off, with nothing said of 3 and 4.
  const Case cases[] = {
      {2, 5, {{0, false}, {1, true}, {2, true}, {3, true}, {4, false}}},
      {0, 5, {{0, true}, {1, true}, {2, false}}},
      {4, 5, {{2, false}, {3, true}, {4, true}}},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<int, bool>> got;
    for (const StreamStep& s : stream_areas(c.door, c.rooms)) got.push_back({s.room, s.on});
    EXPECT_EQ(got, c.steps) << "door " << c.door;
  }
  const std::vector<eng::Vec3> doors = {{0, 0, 0}, {0, 0, 10}, {0, 0, 20}};
  // The last argument is the answer when no door qualifies, as in the two final checks. Here both
  // of the first doors are 5 away, and the earlier one wins.
  EXPECT_EQ(nearest_door(doors, {0, 0, 5}, 2), 0);  // a tie goes to the lower index
  EXPECT_EQ(nearest_door(doors, {0, 0, 19}, 0), 2);
  EXPECT_EQ(nearest_door({}, {0, 0, 0}, 1), 1);
  EXPECT_EQ(nearest_door({{0, 0, 2e6f}}, {0, 0, 0}, 1), 1);  // nothing nearer than 999999
}

TEST(Streaming, TheRoutineSwitchesAreasAsThePlayerWalks) {
  Workshop w;
  eng::Object& level = LEVEL::_->object();
  auto on = [&](int i) { return level.find("Area " + std::to_string(i))->active_self(); };
  w.frames(1);
  GG::_->transform().set_position({0, 0, 0});  // nearest door 0 (z = -10)
  w.frames(2);
  EXPECT_TRUE(on(0));
  EXPECT_TRUE(on(1));
  EXPECT_FALSE(on(2));
  EXPECT_FALSE(on(3));
  GG::_->transform().set_position({0, 0, 50});  // door 2
  w.frames(1);
  EXPECT_FALSE(on(0));
  EXPECT_TRUE(on(1));
  EXPECT_TRUE(on(2));
  EXPECT_TRUE(on(3));
}

TEST(Fog, TheLevelCounterPicksTheColourCyclically) {
  // Three colours for four counters: the last entry repeats the first, since counter 3 wraps round
  // to 0.
  const eng::Color fog[] = {*eng::Color::from_hex("#ff0000"), *eng::Color::from_hex("#00ff00"),
                            *eng::Color::from_hex("#0000ff"), *eng::Color::from_hex("#ff0000")};
  for (int n = 0; n < 4; ++n) {
    // New preferences for each pass keep the last pass's counters out, and they must be filled
    // before the Workshop below starts.
    eng::set_prefs(eng::Prefs::in_memory());
    eng::prefs().set_int("_n_Lvl", n);
    eng::prefs().set_int("_r_Lvl", n % 3);
    Workshop w(3, true);
    w.frames(2);
    EXPECT_EQ(eng::render_settings().fog_color, fog[n]) << "counter " << n;
    EXPECT_EQ(eng::Camera::main()->clear_color, fog[n]) << "the sky matches, counter " << n;
  }
}

}  // namespace
}  // namespace ww
