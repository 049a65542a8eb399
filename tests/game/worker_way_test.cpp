#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "bays/pit.h"
#include "core/game.h"
#include "core/level.h"
#include "core/proto.h"
#include "core/room.h"
#include "core/wiring.h"
#include "platform/content/content.h"
#include "platform/nav/nav.h"
#include "platform/physics/physics.h"
#include "platform/prefs/prefs.h"
#include "player/ch.h"
#include "player/gg.h"
#include "player/item.h"
#include "player/key.h"
#include "workers/ee.h"
#include "workers/stand_watch.h"

namespace ww {
namespace {

constexpr float kFrame = 1.0f / 60.0f;

// The first workshop as shipped, its help screen closed and the bay behind the first car open.
struct FirstRoom {
  eng::Scene scene;
  Room* room = nullptr;
  Pit* first = nullptr;
  Pit* behind = nullptr;

  FirstRoom() {
    eng::set_prefs(eng::Prefs::in_memory());
    wire_game(scene);
    const eng::ContentResult r = eng::load_content(scene, eng::default_content_dir());
    EXPECT_TRUE(r.ok) << r.error;
    GAME::_->_ui_Help->set_active(false);
    frames(3);
    eng::Object* area = LEVEL::_->object().find("Area 0");
    room = area ? area->get_component_in_children<Room>() : nullptr;
    EXPECT_TRUE(room);
    if (!room) return;
    eng::Object* slot = room->object().find("Slot 3");
    slot->find_child("Station")->set_active(false);
    slot->find_child("Bay")->set_active(true);
    first = room->object().find("Bay 1")->get_component<Pit>();
    behind = slot->find_child("Bay")->get_component<Pit>();
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) scene.frame(kFrame);
  }
  Key& shelf(const std::string& name) { return *room->object().find(name)->get_component<Key>(); }
  // The car on `bay` wants one part of kind `id` and nothing else.
  void want(Pit& bay, int id) {
    bay._car_Mini_Game = false;
    for (const eng::Ref<Item>& it : bay._item_S) scene.destroy(it->object());
    bay._item_S.clear();
    eng::Object& icon = scene.instantiate(*shelf("Shelf 1")._pref_Item.get(), &bay.object());
    icon.get_component<Item>()->_id = id;
    bay._item_S.push_back(icon.get_component<Item>());
  }
  Ee& hire(eng::Vec3 at) {
    eng::Object& o =
        scene.instantiate(*PROTO::_->_pref_Ee.get(), at, eng::Quat::identity(), &room->object());
    return *o.get_component<Ee>();
  }
};

int part_of(const Key& shelf) { return shelf._pref_Item.get()->get_component<Item>()->_id; }

// From the left shelf to the bay behind the first car the way runs round that car's nose, and
// the next car is handed its part at its own nose: the worker's body neither catches on the
// first car's corner nor stops short of the car it delivers to.
TEST(WorkerWay, RoundTheFirstCarToTheBayBehindIt) {
  FirstRoom f;
  ASSERT_TRUE(f.room && f.first && f.behind);
  int n = 0;
  while ((!f.first->_Car || !f.behind->_Car) && n++ < 10 * 60) f.frames(1);
  f.frames(90);  // both cars on their lifts
  ASSERT_TRUE(f.first->_Car && f.behind->_Car);
  // The other cars wait for a part no shelf hands out; the one behind wants the left shelf's.
  for (const eng::Ref<Pit>& bay : f.room->_pit_S) {
    if (bay && bay.get() != f.behind && bay->_Car) f.want(*bay, 99);
  }
  f.want(*f.behind, part_of(f.shelf("Shelf 1")));

  Ee& ee = f.hire(f.shelf("Shelf 1").transform().position() + eng::Vec3{0, 0, -1});
  StandWatch watch;
  bool delivered = false;
  for (int i = 0; i < 30 * 60 && !delivered; ++i) {
    f.frames(1);
    watch.sample(f.scene.time().time, PROTO::_->_ee_all_S);
    delivered = f.behind->_item_S.empty();
  }
  EXPECT_TRUE(delivered) << "the worker stood at " << ee.transform().position().x << ", "
                         << ee.transform().position().z;
  EXPECT_LT(watch.longest(), 4.0) << "held up with a target";
}

// A worker hands each car of the room its part, fetched from the shelves on either side, the
// long pickup whose tail leaves only a strip of floor by the wall included: on the shipped floor
// and on one baked for wider agents in finer cells, where the nearest place it can stand to its
// delivery spot is off a corner of that car.
TEST(WorkerWay, EveryBayIsServedOnTheShippedFloorAndOnOneForWiderAgents) {
  const struct {
    float agent_radius, cell_size;  // 0: as shipped
  } floors[] = {{0, 0}, {0.5f, 0.15f}};
  for (const auto& floor : floors) {
    FirstRoom f;
    ASSERT_TRUE(f.room);
    eng::Object* slot = f.room->object().find("Slot 4");
    slot->find_child("Station")->set_active(false);
    slot->find_child("Bay")->set_active(true);
    if (floor.agent_radius > 0) {
      eng::NavSurface* nav = LEVEL::_->get_component<eng::NavSurface>();
      nav->agent_radius = floor.agent_radius;
      nav->cell_size = floor.cell_size;
      nav->rebake();
    }
    // Three rounds bring each bay cars of more than one kind.
    for (int round = 0; round < 3; ++round) {
      for (const eng::Ref<Pit>& target : f.room->_pit_S) {
        ASSERT_TRUE(target);
        for (const char* shelf : {"Shelf 1", "Shelf 3"}) {
          // A car that has come in and stood on its lift for a moment.
          for (int i = 0; i < 20 * 60 && (!target->_Car || target->_b_car_Move); ++i) f.frames(1);
          f.frames(60);
          ASSERT_TRUE(target->_Car && !target->_b_car_Move) << target->object().path();
          for (const eng::Ref<Pit>& bay : f.room->_pit_S) f.want(*bay, 99);
          f.want(*target, part_of(f.shelf(shelf)));
          Ee& ee = f.hire(f.shelf(shelf).transform().position() + eng::Vec3{0, 0, -1});
          bool delivered = false;
          for (int i = 0; i < 20 * 60 && !delivered; ++i) {
            f.frames(1);
            delivered = target->_item_S.empty();
          }
          EXPECT_TRUE(delivered) << "agent radius " << floor.agent_radius << ": "
                                 << target->object().path() << " with "
                                 << target->_Car->object().name() << ", from " << shelf
                                 << ": the worker stood at " << ee.transform().position().x << ", "
                                 << ee.transform().position().z;
          f.scene.destroy(ee.object());
          f.frames(1);
        }
      }
    }
  }
}

// How near a way on the floor comes to a box collider, across the floor.
float nearest_approach(const std::vector<eng::Vec3>& way, const eng::BoxCollider& box) {
  float nearest = 1e9f;
  const eng::Vec3 center = box.center, size = box.size;
  for (size_t i = 0; i + 1 < way.size(); ++i) {
    for (float t = 0; t <= 1; t += 0.02f) {
      const eng::Vec3 p = way[i] + (way[i + 1] - way[i]) * t;
      const eng::Vec3 l = box.transform().inverse_transform_point(p) - center;
      const float dx = std::max(std::fabs(l.x) - size.x * 0.5f, 0.0f);
      const float dz = std::max(std::fabs(l.z) - size.z * 0.5f, 0.0f);
      nearest = std::min(nearest, std::hypot(dx, dz));
    }
  }
  return nearest;
}

// The floor's ways past a car on its lift keep a body clear of it, raised body or not: a
// character that follows them never presses against the car it walks round.
TEST(CarCut, WaysRoundACarKeepABodyClearOfIt) {
  FirstRoom f;
  ASSERT_TRUE(f.first);
  int n = 0;
  while (!f.first->_Car && n++ < 10 * 60) f.frames(1);
  f.frames(90);
  ASSERT_TRUE(f.first->_Car);
  const eng::BoxCollider* box =
      f.first->_Car->object().get_component_in_children<eng::BoxCollider>();
  const eng::NavSurface* nav = LEVEL::_->get_component<eng::NavSurface>();
  ASSERT_TRUE(box && nav && nav->baked());
  const float body = GG::_->get_component<eng::CapsuleCollider>()->radius;
  const eng::Vec3 car = f.first->transform().position();
  for (const eng::Vec3 from : {car + eng::Vec3{1, 0, -3}, car + eng::Vec3{-1, 0, -3}}) {
    std::vector<eng::Vec3> way;
    ASSERT_TRUE(nav->find_path(from, car + eng::Vec3{0, 0, 3}, way));
    EXPECT_GE(nearest_approach(way, *box), body) << "from " << from.x << ", " << from.z;
  }
}

// Two workers loading side by side at one shelf nudge each other about, and the shelf's
// occupant is whichever began its last part later. One that has stopped at its shelf keeps
// standing there while its character stands at the shelf, nudged past the distance at which it
// stops: stepping back would cancel the part it is taking, and the two could take turns at that
// for ever.
TEST(WorkerWay, ANudgeAtTheShelfDoesNotCancelTheLoading) {
  FirstRoom f;
  ASSERT_TRUE(f.room && f.first);
  for (int i = 0; i < 20 * 60 && (!f.first->_Car || f.first->_b_car_Move); ++i) f.frames(1);
  f.frames(60);
  f.room->_perk_S[2]._kol = 9;  // room for ten parts
  for (const eng::Ref<Pit>& bay : f.room->_pit_S) f.want(*bay, 99);
  f.want(*f.first, part_of(f.shelf("Shelf 1")));
  const eng::Vec3 at = f.shelf("Shelf 1").transform().position();
  Ee& ee = f.hire(at + eng::Vec3{0, 0, -0.1f});
  for (int i = 0; i < 2 * 60 && ee._Ch->_item_S.empty(); ++i) f.frames(1);
  ASSERT_EQ(ee._Ch->_item_S.size(), 1u) << "loading at the shelf";
  const eng::Vec3 nudged = at + eng::Vec3{0.45f, 0, -0.1f};
  Key& shelf = f.shelf("Shelf 1");
  for (int i = 0; i < 2 * 60; ++i) {
    ee.transform().set_position(nudged);
    shelf._ch_Zanyat = GG::_->_Ch;
    f.frames(1);
    ASSERT_EQ(ee._Ch->_Key.get(), &shelf) << "still at the shelf";
  }
  EXPECT_GE(ee._Ch->_item_S.size(), 5u) << "a part about every 0.29 s while nudged";
}

}  // namespace
}  // namespace ww
