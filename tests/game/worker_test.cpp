/*
 * Plays hired workers through whole trips and checks what they leave in the shared state: the
 * room's and PROTO's worker lists, the bay's wanted items and the stack their character carries. A
 * test sets perks, balance or wanted parts, hires through the crew, steps frames and then reads
 * the worker's two targets, _pit_Trg for the bay and _key_Trg for the shelf. The waiting loops
 * have a frame limit, so a worker that gets stuck ends in a failed check and not in a hang. The
 * last test feeds StandWatch by hand, with no frames run between its samples.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tests/game/crew.h"
#include "workers/stand_watch.h"

namespace ww {
namespace {

using testing::Crew;
using testing::kFrame;

// Leaves out y, so a change of height alone does not count as having moved.
float flat_distance(eng::Vec3 a, eng::Vec3 b) { return std::hypot(a.x - b.x, a.z - b.z); }

TEST(Worker, JoinsItsRoomWithASmallFigureAndAFastAgent) {
  Crew c;
  Ee& ee = c.hire({0, 0, 0});
  EXPECT_EQ(ee._Room.get(), c.room);
  ASSERT_EQ(c.room->_ee_S.size(), 1u);
  EXPECT_EQ(c.room->_ee_S[0].get(), &ee);
  ASSERT_EQ(PROTO::_->_ee_all_S.size(), 1u);
  ASSERT_TRUE(ee._Ch && ee._Nav && ee._Col);
  EXPECT_EQ(ee._Ch->_Ee.get(), &ee);
  const eng::Object* model = ee.object().find_child("Model(Clone)");
  ASSERT_TRUE(model);
  EXPECT_FLOAT_EQ(model->transform().local_scale().x, 0.85f);
  EXPECT_FLOAT_EQ(ee._Nav->angular_speed, 3600);
  EXPECT_FLOAT_EQ(ee._Nav->acceleration, 99999);
  // With auto braking off, slowing down is left to the worker's own _t_stop, which the braking
  // test below follows from 1 to 0.
  EXPECT_FALSE(ee._Nav->auto_braking);
}

// Perks 1 to 3 set every worker of the room the next frame, bought at the perk panel.
TEST(Worker, ThePerkPanelsUpgradesReachEveryWorkerOfTheRoom) {
  Crew c;
  Ee& a = c.hire({-2, 0, 0});
  Ee& b = c.hire({2, 0, 0});
  c.frames(1);
  for (Ee* e : {&a, &b}) {
    EXPECT_FLOAT_EQ(e->_Ch->_speed, 2);
    EXPECT_EQ(e->_Ch->_max_item, 1);
    EXPECT_FLOAT_EQ(e->_Ch->_collector, 0);
  }
  // The panel's buttons act on the room held here, so it has to be set before the first press.
  GG::_->_Room = c.room;
  c.set_balance(1000);
  // Perk 2 is bought twice, for 10 and then 20, which takes the capacity from 1 to 3. With 10 each
  // for perks 1 and 3 the four presses cost 50 and leave 950.
  for (int i : {1, 2, 2, 3}) PROTO::_->fn_Pekr_But(i);
  c.frames(1);
  for (Ee* e : {&a, &b}) {
    EXPECT_FLOAT_EQ(e->_Ch->_speed, 3);
    EXPECT_EQ(e->_Ch->_max_item, 3);
    EXPECT_FLOAT_EQ(e->_Ch->_collector, 1);
  }
  EXPECT_FLOAT_EQ(SCORE::_->_many, 1000 - 10 - 10 - 20 - 10);
}

TEST(Worker, WithNothingWantedItBrakesToAStandAndStaysPut) {
  Crew c;
  Ee& ee = c.hire({0, 0, 0});
  c.frames(3);
  ee.fn_Move({6, 0, 0});  // as if it had been walking
  ASSERT_FLOAT_EQ(ee._t_stop, 1);
  c.frames(11);
  // Looked at just before and just after the braking should end, so both a stop that comes too
  // early and one that drags on fail.
  EXPECT_GT(ee._t_stop, 0);
  c.frames(2);  // 0.2 s in all
  EXPECT_FLOAT_EQ(ee._t_stop, 0);
  EXPECT_FLOAT_EQ(ee._Nav->speed, 0);
  EXPECT_EQ(ee._Ch->_v_Mov, eng::Vec3::zero());
  EXPECT_TRUE(ee._Ch->_Rig->is_kinematic);
  const eng::Vec3 stood = ee.transform().position();
  c.seconds(3);
  EXPECT_LT(flat_distance(ee.transform().position(), stood), 0.1f);
  EXPECT_FALSE(ee._pit_Trg);
  EXPECT_FALSE(ee._key_Trg);
}

TEST(Worker, SpeedsUpAsItClosesInOnItsDestination) {
  Crew c;
  Ee& ee = c.hire({0, 0, 0});
  c.frames(1);
  struct Case {
    float away, speed;
  };
  // The extra over the base speed of 2 is one divided by the distance: 0.5 away adds 1 / 0.5 = 2,
  // 2 away adds 0.5 and 10 away adds 0.1.
  for (const Case& k : {Case{0.5f, 2 + 2}, Case{2, 2 + 0.5f}, Case{10, 2 + 0.1f}}) {
    ee.fn_Move(ee.transform().position() + eng::Vec3{k.away, 0, 0});
    EXPECT_NEAR(ee._Nav->speed, k.speed, 1e-4f) << k.away;
    EXPECT_NEAR(ee._dist, k.away, 1e-4f);
  }
  // The destinations all lie along +x, yet the move vector is (0, 0, 1): it tells that the
  // character walks, not which way it goes in the world.
  EXPECT_EQ(ee._Ch->_v_Mov, (eng::Vec3{0, 0, 1}));
  EXPECT_FALSE(ee._Ch->_Rig->is_kinematic);
}

// Capacity 1: one part a trip, fetched from the shelf of that part and handed over at the bay.
TEST(Worker, FetchesAPartAndDeliversItAtTheBayThatWantsIt) {
  Crew c;
  c.want(*c.bay_a, {"Part"});
  Ee& ee = c.hire({0, 0, 0});
  int most_carried = 0;
  bool targeted = false;

  for (int i = 0; i < 20 * 60 && !c.bay_a->_item_S.empty(); ++i) {
    c.frames(1);
    most_carried = std::max(most_carried, static_cast<int>(ee._Ch->_item_S.size()));
    // Remembered from frame to frame, because the bay target is cleared again once the part is
    // handed over. Bay and shelf must be set in the same frame to count.
    targeted = targeted || (ee._pit_Trg.get() == c.bay_a && ee._key_Trg.get() == c.shelf);
  }
  EXPECT_TRUE(targeted);
  EXPECT_TRUE(c.bay_a->_item_S.empty()) << "the part never arrived";
  EXPECT_EQ(c.bay_a->_fx_id_S, std::vector<int>{2});
  EXPECT_EQ(most_carried, 1);
  c.frames(2);
  EXPECT_TRUE(ee._Ch->_item_S.empty());
  EXPECT_FALSE(ee._pit_Trg) << "back to searching";
}

// The routes back to searching, each with the stack dropped.
TEST(Worker, DropsItsPartsWhenTheTargetBayStopsTakingThem) {
  struct Case {
    const char* what;
    void (*spoil)(Crew&);
  };
  const Case cases[] = {
      {"the car drives off", [](Crew& c) { c.bay_a->_b_car_Move = true; }},
      {"a mini-game car", [](Crew& c) { c.bay_a->_car_Mini_Game = true; }},
      {"the bay is gone", [](Crew& c) { c.scene.destroy(c.bay_a->object()); }},
  };
  for (const Case& k : cases) {
    // Each case gets a crew of its own, since spoiling the bay would carry over into the next
    // case.
    Crew c;
    c.room->_perk_S[2]._kol = 1;  // capacity 2
    c.want(*c.bay_a, {"Part", "Part"});
    Ee& ee = c.hire({0, 0, 0});
    int n = 0;
    while (ee._Ch->_item_S.size() < 2 && n++ < 20 * 60) c.frames(1);
    ASSERT_EQ(ee._Ch->_item_S.size(), 2u) << k.what;
    k.spoil(c);
    c.frames(2);
    EXPECT_TRUE(ee._Ch->_item_S.empty()) << k.what;
    // The order of the conditions matters: the bay's flags are read only if the worker still
    // points at it, so the destroyed bay of the last case is not touched.
    EXPECT_FALSE(ee._pit_Trg && ee._pit_Trg.get() == c.bay_a && !c.bay_a->_b_car_Move &&
                 !c.bay_a->_car_Mini_Game)
        << k.what;
  }
}

// Touching the target bay while still fetching hands over what matches and drops the rest;
// the fetch goes on.
TEST(Worker, TouchingItsBayEarlyDeliversWhatMatchesAndFetchesOn) {
  Crew c;
  c.room->_perk_S[2]._kol = 2;  // capacity 3
  c.want(*c.bay_a, {"Part", "Part", "Part"});
  Ee& ee = c.hire({0, 0, 0});
  int n = 0;
  while (ee._Ch->_item_S.empty() && n++ < 20 * 60) c.frames(1);
  ASSERT_EQ(ee._pit_Trg.get(), c.bay_a);
  eng::Object& stray = c.scene.instantiate(*c.scene.find_template("Other Part"), &ee._Ch->object());
  // Put at the front of the stack, so the hand-over has to get past a part the bay does not want
  // to reach the one behind it.
  ee._Ch->_item_S.insert(ee._Ch->_item_S.begin(), stray.get_component<Item>());
  eng::Collision touch;
  touch.collider = c.bay_a->object().find("Car")->get_component<eng::Collider>();
  // Called directly in place of a real contact, so the touch comes while the worker is still
  // fetching.
  ee._Ch->on_collision_enter(touch);
  EXPECT_EQ(c.bay_a->_fx_id_S, std::vector<int>{2});
  EXPECT_TRUE(ee._Ch->_item_S.empty());
  c.frames(1);
  EXPECT_EQ(ee._pit_Trg.get(), c.bay_a);
  EXPECT_EQ(ee._key_Trg.get(), c.shelf) << "still fetching for the two parts left";
}

// Nothing coordinates workers or the player: both workers fetch for the one wanted part, the
// player hands it over first, and the workers' parts are dropped at the bay.
TEST(Worker, TwoWorkersAndThePlayerOnOneWantedPartLeaveNoPartBehind) {
  Crew c;
  c.want(*c.bay_b, {"Other Part"});
  Ee& a = c.hire({-1, 0, 0});
  Ee& b = c.hire({1, 0, 0});
  Ch& player = *GG::_->_Ch;
  player._item_S.push_back(
      c.scene.instantiate(*c.scene.find_template("Other Part"), &player.object())
          .get_component<Item>());
  bool both = false, handed = false;
  for (int i = 0; i < 25 * 60; ++i) {
    c.frames(1);
    both = both || (a._pit_Trg.get() == c.bay_b && b._pit_Trg.get() == c.bay_b);
    // The player's touch waits until both workers have been seen heading for this bay in one
    // frame; any earlier and they might never have set out for the part.
    if (both && !handed) {
      eng::Collision touch;
      touch.collider = c.bay_b->object().find("Car")->get_component<eng::Collider>();
      player.on_collision_enter(touch);
      handed = true;
    }
    if (handed && a._Ch->_item_S.empty() && b._Ch->_item_S.empty() && !a._pit_Trg && !b._pit_Trg) {
      break;
    }
  }
  ASSERT_TRUE(both);
  EXPECT_TRUE(player._item_S.empty());
  EXPECT_EQ(c.bay_b->_fx_id_S, std::vector<int>{5}) << "one part taken, from the player";
  EXPECT_TRUE(a._Ch->_item_S.empty());
  EXPECT_TRUE(b._Ch->_item_S.empty());
}

TEST(Worker, StartsOverWhenSwitchedBackOn) {
  Crew c;
  c.want(*c.bay_a, {"Part"});
  Ee& ee = c.hire({0, 0, 0});
  c.frames(5);
  ASSERT_TRUE(ee._pit_Trg);
  // A value other than 0, so that the reset can be seen.
  ee._Ch->_corut_key = 1;
  ee.object().set_active(false);
  ee.object().set_active(true);
  // Read before another frame runs: the targets are cleared by the switching itself, not by the
  // next search.
  EXPECT_FALSE(ee._pit_Trg);
  EXPECT_EQ(ee._Ch->_corut_key, 0);
  c.frames(3);
  EXPECT_TRUE(ee._pit_Trg);
}

// The run profile's count of workers held up: standing more than 10 s with somewhere to go.
TEST(StandWatch, CountsLongSpellsWithATargetOnceAndNothingElse) {
  struct Case {
    const char* what;
    bool target, active;
    float walk;  // units moved over the spell
    int counted;
  };
  const Case cases[] = {
      {"held up", true, true, 0.2f, 1},
      {"walking on", true, true, 3, 0},
      {"nothing to do", false, true, 0, 0},
      {"room out of view", true, false, 0, 0},
  };
  for (const Case& k : cases) {
    Crew c;
    Ee& ee = c.hire({0, 0, 0});
    c.frames(1);
    StandWatch watch;
    const std::vector<eng::Ref<Ee>> all{&ee};
    if (!k.active) ee.object().set_active(false);
    // Samples run from 0 to 12 s in steps of 0.25 s, 2 s past the limit of 10 s, so a spell that
    // goes on after it was counted must not be counted again.
    for (int i = 0; i <= 12 * 4; ++i) {
      ee._pit_Trg = k.target ? c.bay_a : nullptr;
      ee._key_Trg = k.target ? c.shelf : nullptr;
      // Spreads the walk evenly over the spell: 3 units make 0.0625 a sample, which is walking,
      // while 0.2 units over the whole 12 s still pass for standing.
      ee.transform().set_position({k.walk * static_cast<float>(i) / 48, 0, 0});
      watch.sample(i * 0.25, all);
    }
    EXPECT_EQ(watch.long_stands(), k.counted) << k.what;
  }
}

}  // namespace
}  // namespace ww
