#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/game.h"
#include "core/level.h"
#include "core/proto.h"
#include "core/room.h"
#include "core/score.h"
#include "economy/menu.h"
#include "player/gg.h"
#include "player/key.h"
#include "tests/game/fixture.h"

namespace ww {
namespace {

using testing::Workshop;

// The fixture's level has sixteen keys, four per room area in this order: the room's station,
// the stations of bay slots A and B, the shelf.
constexpr int kSlotB0 = 2;        // Area 0/Room 0/Slot B/Bay Station, authored on
constexpr int kRoomStation2 = 8;  // Area 2/Room Station, opens the closed Room 2
constexpr int kSlotB2 = 10;       // Area 2/Room 2/Slot B/Bay Station, inside that room

std::string bought(std::initializer_list<int> keys) {
  std::string s(16, '0');
  for (int k : keys) s[k] = '1';
  return s;
}

// Buys a station as a player does: its parent's children flip, then the world is stored.
void buy(int index) {
  Key& key = *PROTO::_->_key_S.at(index);
  for (eng::Object* c : std::vector<eng::Object*>(key.object().parent()->children()))
    c->set_active(!c->active_self());
  key._b_use = true;
  PROTO::_->fn_Save();
}

struct Warnings {
  std::vector<std::string> lines;
  Warnings() {
    eng::set_log_sink([this](eng::LogLevel l, const std::string& s) {
      if (l >= eng::LogLevel::Warn) lines.push_back(s);
    });
  }
  ~Warnings() { eng::set_log_sink({}); }
};

eng::Object& area(int i) { return *LEVEL::_->object().child(i); }

eng::Object& add_station(eng::Scene& s, eng::Object& room) {
  eng::Object& st = s.create("Perk Station", &room);
  s.create("Sign", &st);
  s.create("Deco", &st);
  st.add_component<Menu>();
  return st;
}

TEST(WorldSave, AFreshStoreLeavesTheLevelAsAuthored) {
  Warnings warnings;
  Workshop w;
  w.frames(1);
  EXPECT_EQ(PROTO::_->_key_S.size(), 16u);
  for (const eng::Ref<Key>& k : PROTO::_->_key_S) EXPECT_FALSE(k->_b_use);
  for (const eng::Ref<Room>& r : PROTO::_->_room_S) EXPECT_EQ(r->_perk_S[0]._kol, 0);
  EXPECT_TRUE(area(0).find("Room 0/Slot B/Bay Station")->active_self());
  EXPECT_FALSE(area(2).find("Room 2")->active_self());
  EXPECT_THAT(warnings.lines, ::testing::IsEmpty());
}

TEST(WorldSave, BoughtStationsAreStoredAndReplayedRoomBeforeItsOwnStations) {
  eng::set_prefs(eng::Prefs::in_memory());
  {
    Workshop w(3, true);
    w.frames(1);
    buy(kSlotB0);
    buy(kRoomStation2);
    buy(kSlotB2);
    EXPECT_EQ(eng::prefs().get_string("Level0(Clone)"), bought({kSlotB0, kRoomStation2, kSlotB2}));
  }
  Workshop w(3, true);
  w.frames(1);
  for (int k : {kSlotB0, kRoomStation2, kSlotB2}) {
    const Key& key = *PROTO::_->_key_S[k];
    EXPECT_TRUE(key._b_use) << k;
    EXPECT_FALSE(key.object().active_self()) << k;
    EXPECT_TRUE(key.object().parent()->child(1)->active_self()) << k << ": what it opens";
  }
  EXPECT_FALSE(PROTO::_->_key_S[kSlotB0 - 1]->_b_use);
  // The room's own station stays closed: only station kSlotB2 was bought in it.
  EXPECT_FALSE(area(2).find("Room 2/Slot A/Bay Station")->active_self());
}

TEST(WorldSave, AStringOfTheWrongLengthIsIgnoredButPerksAndWorkersAreRestored) {
  eng::set_prefs(eng::Prefs::in_memory());
  eng::prefs().set_string("Level0(Clone)", bought({kSlotB0}).substr(1));  // one key was added
  eng::prefs().set_int("Level0(Clone)Room 0Workers", 1);
  Warnings warnings;
  Workshop w(3, true);
  eng::Object& worker = w.scene.create_template("Worker");
  PROTO::_->_pref_Ee.root = &worker;
  add_station(w.scene, *area(0).find("Room 0"));
  w.frames(1);
  EXPECT_FALSE(PROTO::_->_key_S[kSlotB0]->_b_use);
  EXPECT_TRUE(area(0).find("Room 0/Slot B/Bay Station")->active_self());
  EXPECT_EQ(PROTO::_->_room_S[0]->_perk_S[0]._kol, 1);
  EXPECT_NE(area(0).find("Room 0/Worker(Clone)"), nullptr);
  ASSERT_EQ(warnings.lines.size(), 1u);
  EXPECT_THAT(warnings.lines[0], ::testing::HasSubstr("'Level0(Clone)'"));
  EXPECT_THAT(warnings.lines[0], ::testing::HasSubstr("has 15 characters"));
  EXPECT_THAT(warnings.lines[0], ::testing::HasSubstr("has 16 "));
}

// Ones the game cannot have written: the open first room's station, a bay station inside the
// closed Room 2, a shelf. Replayed, the first would close Room 0; the real purchase is kept.
TEST(WorldSave, OnesForWhatCannotHaveBeenBoughtAreIgnoredWithAWarning) {
  eng::set_prefs(eng::Prefs::in_memory());
  eng::prefs().set_string("Level0(Clone)", bought({0, kSlotB0, 3, kSlotB2}));
  Warnings warnings;
  Workshop w(3, true);
  w.frames(1);
  EXPECT_TRUE(area(0).find("Room 0")->active_self()) << "the first room stays open";
  EXPECT_TRUE(PROTO::_->_key_S[kSlotB0]->_b_use);
  EXPECT_TRUE(area(0).find("Room 0/Slot B")->child(1)->active_self()) << "the bought bay";
  for (int k : {0, 3, kSlotB2}) EXPECT_FALSE(PROTO::_->_key_S[k]->_b_use) << k;
  EXPECT_FALSE(area(2).find("Room 2")->active_self());
  EXPECT_TRUE(area(2).find("Room 2/Slot B/Bay Station")->active_self()) << "as authored";
  ASSERT_EQ(warnings.lines.size(), 1u);
  EXPECT_THAT(warnings.lines[0], ::testing::HasSubstr("characters 1, 4, 11"));
}

TEST(WorldSave, ThreeWorkersStandInAnArcInFrontOfTheStation) {
  eng::set_prefs(eng::Prefs::in_memory());
  eng::prefs().set_int("Level0(Clone)Room 0Workers", 3);
  Workshop w(3, true);
  eng::Object& worker = w.scene.create_template("Worker");
  PROTO::_->_pref_Ee.root = &worker;
  eng::Object& room = *area(0).find("Room 0");
  room.get_component<Room>()->_perk_S[0]._cena = {100, 200, 300};
  eng::Object& station = add_station(w.scene, room);
  station.transform().set_position({-3, 0, 2});
  station.transform().set_rotation(eng::Quat::euler(0, 90, 0));  // facing +x
  w.frames(1);
  std::vector<eng::Object*> workers;
  for (eng::Object* c : room.children())
    if (c->name() == "Worker(Clone)") workers.push_back(c);
  ASSERT_EQ(workers.size(), 3u);
  const eng::Vec3 front{-2.5f, 0, 2};
  for (int m = 0; m < 3; ++m) {
    const eng::Vec3 d = workers[m]->transform().position() - front;
    EXPECT_NEAR(d.length(), 0.25f, 1e-4f) << m;
    EXPECT_NEAR(std::atan2(d.x, d.z) * 180 / 3.14159265f, 30.0f * m, 1e-2f) << m;
    EXPECT_NEAR(workers[m]->transform().euler_angles().y, 180, 1e-2f) << "the player turned round";
  }
}

TEST(WorldSave, PerkLevelsBeyondTheirPricesAreCutToTheTopWithAWarning) {
  eng::set_prefs(eng::Prefs::in_memory());
  eng::prefs().set_int("Level0(Clone)Room 1Workers", 7);
  eng::prefs().set_int("Level0(Clone)Room 2Workers", -2);
  eng::prefs().set_int("Level0(Clone)Room 3Workers", 1);
  Warnings warnings;
  Workshop w(3, true);
  w.frames(1);
  EXPECT_EQ(PROTO::_->_room_S[1]->_perk_S[0]._kol, 1);
  EXPECT_EQ(PROTO::_->_room_S[2]->_perk_S[0]._kol, 0);
  EXPECT_EQ(PROTO::_->_room_S[3]->_perk_S[0]._kol, 1);
  // Each level cut says so, once; a level within the prices says nothing.
  std::vector<std::string> cut;
  for (const std::string& l : warnings.lines) {
    if (l.find("saved world") != std::string::npos) cut.push_back(l);
  }
  ASSERT_EQ(cut.size(), 2u);
  EXPECT_THAT(cut[0], ::testing::HasSubstr("Room 1's Workers stands at level 7, outside 0 to 1"));
  EXPECT_THAT(cut[1], ::testing::HasSubstr("Room 2's Workers stands at level -2, outside 0 to 1"));
}

TEST(WorldSave, TheTemplateReplayedAfterTheLastLoadsItsEarlierWorld) {
  eng::set_prefs(eng::Prefs::in_memory());
  eng::prefs().set_int("_n_Lvl", 3);
  eng::prefs().set_int("_r_Lvl", 0);
  eng::prefs().set_string("Level0(Clone)", bought({kSlotB0}));
  Workshop w(3, true);
  w.frames(1);
  EXPECT_TRUE(PROTO::_->_key_S[kSlotB0]->_b_use);
  EXPECT_TRUE(area(0).find("Room 0/Slot B/Bay")->active_self());
}

TEST(SavedPosition, AClosedRoomOrOutsideTheLevelStartsAtTheEntrance) {
  struct Case {
    float x, z;
    std::string stored;  // the world string
    bool kept;
  };
  const Case cases[] = {
      {2, 33, "", true},                                  // room 1, open
      {2, 63, "", false},                                 // room 2, closed
      {2, 63, bought({kRoomStation2}), true},             // room 2, bought
      {2, 63, bought({kRoomStation2}).substr(1), false},  // bought, but the level changed
      {40, 33, "", false},                                // beside the level
      {2, 300, "", false},                                // beyond its far end
  };
  for (const Case& c : cases) {
    eng::set_prefs(eng::Prefs::in_memory());
    eng::prefs().set_float("_x_pos", c.x);
    eng::prefs().set_float("_z_pos", c.z);
    eng::prefs().set_string("Level0(Clone)", c.stored);
    Workshop w(3, true);
    w.frames(1);
    const eng::Vec3 want = c.kept ? eng::Vec3{c.x, 0, c.z} : PROTO::entrance();
    const eng::Vec3 p = GG::_->transform().position();
    EXPECT_NEAR(p.x, want.x, 1e-4f) << c.x << "," << c.z << " " << c.stored;
    EXPECT_NEAR(p.z, want.z, 1e-4f) << c.x << "," << c.z << " " << c.stored;
  }
}

// A balance no booking can leave (below 0, not a number) starts from 0, said once, and the
// store holds 0 from then on.
TEST(SavedBalance, OneNoBookingCanLeaveStartsFromNothing) {
  for (const float stored : {-50.0f, std::numeric_limits<float>::quiet_NaN()}) {
    SCOPED_TRACE(stored);
    eng::set_prefs(eng::Prefs::in_memory());
    eng::prefs().set_float("SCORE", stored);
    Warnings warnings;
    Workshop w(3, true);
    w.frames(1);
    EXPECT_EQ(SCORE::_->_many, 0);
    EXPECT_EQ(eng::prefs().get_float("SCORE"), 0);
    ASSERT_EQ(warnings.lines.size(), 1u);
    EXPECT_THAT(warnings.lines[0], ::testing::HasSubstr("is not an amount"));
  }
}

// Damaged numbers in the store: a coordinate that is not finite starts at the entrance, a
// heading that is not an angle leaves the player's own facing; neither may reach the body.
TEST(SavedPosition, NumbersThatAreNotFiniteNeverReachThePlayer) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float x, z, heading;
    bool kept;
  };
  for (const Case& c : {Case{nan, 33, 90, false}, Case{2, inf, 90, false}, Case{2, 33, nan, true},
                        Case{2, 33, -inf, true}}) {
    SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.z) + ", " +
                 std::to_string(c.heading));
    eng::set_prefs(eng::Prefs::in_memory());
    eng::prefs().set_float("_x_pos", c.x);
    eng::prefs().set_float("_z_pos", c.z);
    eng::prefs().set_float("_a_pos", c.heading);
    Workshop w(3, true);
    const eng::Quat own = GG::_->transform().rotation();
    w.frames(30);
    const eng::Transform& t = GG::_->transform();
    const eng::Vec3 want = c.kept ? eng::Vec3{2, 0, 33} : PROTO::entrance();
    EXPECT_NEAR(t.position().x, want.x, 0.05f);
    EXPECT_NEAR(t.position().z, want.z, 0.05f);
    if (c.kept) {
      EXPECT_NEAR(eng::Quat::angle(t.rotation(), own), 0, 0.5f);
    }
  }
}

}  // namespace
}  // namespace ww
