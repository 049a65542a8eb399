#pragma once

#include "platform/physics/physics.h"
#include "platform/scene/fwd.h"
#include "platform/scene/object.h"

namespace ww {

struct Room;
struct Ch;

// One money pickup: thrown out, it pops in, gets its collider, becomes collectable a second
// later and flies into a character with a money magnet.
struct Many : eng::Component {
  eng::Ref<eng::Rigidbody> _Rig;
  eng::Ref<eng::Collider> _Col;
  bool _b_magnit = false;
  eng::Vec3 _v_pos;
  float _plus = 0;
  eng::Ref<eng::Object> _parent;
  eng::Ref<Room> _Room;

  void fields(eng::Fields& f) override;
  void awake() override;
  void start() override;
  // A pickup that went out of view is collectable as soon as it is back, and one whose pop-in
  // the hiding stopped comes back whole: without its collider it would fall through the floor
  // where no magnet finds it.
  void on_disable() override;
  void on_enable() override;

  // Called by whoever has just created the pickup: its throw, value and room.
  Many* fn_(eng::Vec3 _IN_v_pos, float _IN_plus, eng::Object* _IN_parent, Room* _IN_room,
            bool _b_Gold);
  eng::Routine ie_Start();

 private:
  bool popping_in_ = false;
  bool pop_in_cut_ = false;
};

// A character's money magnet: pulls collectable pickups within 3 x `_collector` and books
// those that reach it.
void collect_money(Ch& ch);

// Merges random pairs of a room's pickups until at most 33 are left; a merged value stops
// at 3 x the room's `_many_plus`.
void merge_pickups(Room& room);
inline constexpr size_t kMaxPickups = 33;

// What a room out of view earns every 15 s.
float room_income(const Room& room);
inline constexpr float kIncomePeriod = 15;

// A room coming into view throws its payout from its bays.
void room_payout(Room& room);

}  // namespace ww
