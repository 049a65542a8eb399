#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/game.h"
#include "core/proto.h"
#include "core/room.h"
#include "core/score.h"
#include "core/wiring.h"
#include "economy/arrow_room.h"
#include "player/ch.h"
#include "player/gg.h"
#include "player/item.h"
#include "player/key.h"
#include "tests/game/fixture.h"

namespace ww {
namespace {

using testing::Workshop;

// The workshop with only its first room open, whose children 1, 2 and 3 are the hints.
std::string one_room_content() {
  std::string c = testing::workshop_content(1);
  const auto replace = [&c](const std::string& from, const std::string& to) {
    const size_t at = c.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    c.replace(at, from.size(), to);
  };
  replace(R"("name": "Room 1", "active": true)", R"("name": "Room 1", "active": false)");
  replace(R"({ "name": "Slot B")", R"({ "name": "Hint 1", "active": false },
      { "name": "Hint 2", "active": false }, { "name": "Hint 3", "active": false },
      { "name": "Slot B")");
  return c;
}

struct OneRoomWorld {
  eng::Scene scene;
  explicit OneRoomWorld(float saved_balance) {
    eng::set_prefs(eng::Prefs::in_memory());
    eng::prefs().set_float("SCORE", saved_balance);
    wire_game(scene);
    const eng::ContentResult r =
        eng::load_content_files(scene, {{"scene/workshop.json", one_room_content()}});
    EXPECT_TRUE(r.ok) << r.error;
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) scene.frame(1.0f / 60.0f);
  }
  Room& first() const { return *PROTO::_->_room_S[0]; }
  // Which of hints 1, 2 and 3 show, as a string like "1--".
  std::string hints() const {
    std::string s;
    for (size_t i = 1; i <= 3; ++i) {
      s += first().object().child(i)->active_self() ? static_cast<char>('0' + i) : '-';
    }
    return s;
  }
};

TEST(Tutorial, ANewPlayerSeesOneHintAtATimeUntilTheSecondRoomIsOffered) {
  OneRoomWorld w(0);
  w.frames(1);
  GG::_->transform().set_position({10, 0, 5});  // away from the shelf and the bays
  w.frames(5);
  EXPECT_EQ(w.hints(), "---") << "nothing while the help screen shows";

  GAME::_->_ui_Help->set_active(false);
  w.frames(2);
  EXPECT_EQ(w.hints(), "1--");

  Ch& ch = *GG::_->_Ch;
  Item& part = w.scene.create("Carried Part").add_component<Item>();
  ch._item_S.push_back(&part);
  w.frames(2);
  EXPECT_EQ(w.hints(), "-2-") << "carrying a part";
  ch._item_S.clear();
  w.frames(3);
  EXPECT_EQ(w.hints(), "1--") << "back to the shelf after delivering";

  SCORE::_->fn_Chek(9);
  w.frames(3);
  EXPECT_EQ(w.hints(), "1--") << "9 is not rich yet";
  SCORE::_->fn_Chek(1);
  w.frames(3);
  EXPECT_EQ(w.hints(), "--3");
  SCORE::_->fn_Chek(-8);
  ch._item_S.push_back(&part);
  w.frames(5);
  EXPECT_EQ(w.hints(), "--3") << "the bay hint stays once shown";

  PROTO::_->_room_S[1]->area()->child(0)->set_active(true);
  w.frames(2);
  EXPECT_EQ(w.hints(), "---") << "the second room's station is up: the tutorial is over";
}

// A restart in the first room keeps what was earned there: it goes straight to the bay hint.
TEST(Tutorial, AReturningPlayerKeepsTheSavedBalance) {
  OneRoomWorld w(50);
  w.frames(1);
  GG::_->transform().set_position({10, 0, 5});
  GAME::_->_ui_Help->set_active(false);
  w.frames(3);
  EXPECT_EQ(SCORE::_->_many, 50);
  EXPECT_EQ(eng::prefs().get_float("SCORE"), 50);
  EXPECT_EQ(w.hints(), "--3");
}

TEST(Tutorial, AWorldWithASecondRoomKeepsItsBalanceAndItsAuthoredChildren) {
  eng::set_prefs(eng::Prefs::in_memory());
  eng::prefs().set_float("SCORE", 50);
  Workshop w(1, true);
  const eng::Object& first = PROTO::_->_room_S[0]->object();
  ASSERT_GE(first.child_count(), 3u);
  std::vector<bool> authored;
  for (const eng::Object* c : first.children()) authored.push_back(c->active_self());
  GAME::_->_ui_Help->set_active(false);
  w.frames(10);
  EXPECT_EQ(SCORE::_->_many, 50);
  for (size_t i = 0; i < authored.size(); ++i) {
    EXPECT_EQ(first.child(i)->active_self(), authored[i]) << "child " << i;
  }
}

// The guide arrow on the workshop of four rooms, the first two open; the stations of rooms 1,
// 2 and 3 stand at z = 30, 60 and 90, each priced 50.
struct GuideArrowTest : ::testing::Test {
  Workshop w{1};
  Arrow_Room* arrow = nullptr;
  eng::Object* pointer = nullptr;

  void SetUp() override {
    w.frames(1);
    GAME::_->_ui_Help->set_active(false);
    eng::Object& o = w.scene.create("Guide Arrow");
    o.set_active(false);
    pointer = &w.scene.create("Pointer", &o);
    arrow = &o.add_component<Arrow_Room>();
    o.set_active(true);
  }
  Key& station(int room) const {
    return *PROTO::_->_room_S[room]->area()->child(0)->get_component<Key>();
  }
  // Opens (switches off) or offers (switches on) the stations of rooms 1 to 3.
  void stations(bool s1, bool s2, bool s3) {
    station(1).object().set_active(s1);
    station(2).object().set_active(s2);
    station(3).object().set_active(s3);
  }
  void player_at(float z) { GG::_->transform().set_position({0, 0, z}); }
  void balance(float v) { SCORE::_->_many = v; }
  // Where child 0 points, flattened.
  eng::Vec3 heading() const { return pointer->transform().forward(); }
};

TEST_F(GuideArrowTest, ShowsFromABalanceEqualToThePriceAndKeepsTurningWhileHidden) {
  stations(false, true, true);
  player_at(0);
  balance(50);
  w.frames(4);
  EXPECT_EQ(arrow->_key_End.get(), &station(2));
  EXPECT_TRUE(pointer->active_self()) << "a balance equal to the price";

  balance(49.5f);
  w.frames(1);
  EXPECT_FALSE(pointer->active_self());
  const eng::Vec3 before = heading();
  station(2).transform().set_position({40, 0, 60});
  player_at(45);  // the open station of room 1 is no nearer the goal than the player
  w.frames(1);
  EXPECT_FALSE(pointer->active_self());
  EXPECT_GT(eng::Vec3::distance(before, heading()), 0.1f) << "it turned while hidden";
  // The heading is the flat direction from the arrow to the target plus two forward.
  const eng::Vec3 want = (eng::Vec3{40, 0, 60} -
                          Arrow_Room::fn_V_Y0(arrow->transform().position()) + eng::Vec3{0, 0, 2})
                             .normalized();
  EXPECT_NEAR(eng::Vec3::distance(heading(), want), 0, 1e-4f);
}

TEST_F(GuideArrowTest, AnOpenStationIsTheWaypointWithinTwoSquareUnitsOfSlack) {
  stations(false, true, true);  // room 1's station open at z = 30, the goal at z = 60
  balance(100);
  struct Case {
    float player_z;
    int target_room;
  };
  // At z = 30 the player is as far from the goal as the waypoint; at 30.02 nearer by 1.2
  // square units, inside the slack; at 31.5 nearer by 87.75, outside it.
  for (const Case c : {Case{30, 1}, Case{30.02f, 1}, Case{31.5f, 2}, Case{0, 1}}) {
    player_at(c.player_z);
    w.frames(4);
    EXPECT_EQ(arrow->_key_Trg.get(), &station(c.target_room)) << "player at z " << c.player_z;
    EXPECT_EQ(arrow->_key_End.get(), &station(2));
  }
}

TEST_F(GuideArrowTest, WithEveryStationBoughtItHidesUntilTheNextStationIsRevealed) {
  stations(false, false, false);
  balance(100);
  pointer->set_active(true);
  w.frames(4);
  EXPECT_FALSE(pointer->active_self());
  EXPECT_FALSE(arrow->_key_End);
  pointer->set_active(true);
  w.frames(3);
  EXPECT_TRUE(pointer->active_self()) << "the routine has ended and leaves it alone";

  // Room 1 has two bays once its second bay is bought: room 2's station appears and the
  // arrow starts guiding again. The player stands in room 1 so that its area is streamed in.
  player_at(25);
  w.frames(1);
  PROTO::_->level_root()->find("Area 1/Room 1/Slot B/Bay")->set_active(true);
  w.frames(2);
  ASSERT_TRUE(station(2).object().active_self());
  pointer->set_active(false);
  w.frames(3);
  EXPECT_EQ(arrow->_key_End.get(), &station(2));
  EXPECT_TRUE(pointer->active_self());
}

TEST_F(GuideArrowTest, ASingleRoomLevelEndsTheRoutineOnTheThirdFrame) {
  // A new arrow: its list is built two frames after its first.
  eng::Object& o = w.scene.create("Second Arrow");
  o.set_active(false);
  eng::Object& shown = w.scene.create("Pointer", &o);
  o.add_component<Arrow_Room>();
  PROTO::_->_room_S.resize(1);
  o.set_active(true);
  w.frames(2);
  EXPECT_TRUE(shown.active_self());
  w.frames(1);
  EXPECT_FALSE(shown.active_self());
}

}  // namespace
}  // namespace ww
