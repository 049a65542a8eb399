#pragma once

#include <vector>

#include "platform/anim/anim.h"
#include "platform/math/curve.h"
#include "platform/nav/nav.h"
#include "platform/physics/physics.h"
#include "platform/scene/scene.h"

namespace ww {

struct Ch;
struct Room;
struct Key;
struct Pit;

// A hired worker: it picks a bay of its room that wants a part, fetches that part from a
// shelf up to its capacity, walks it to the bay and delivers, on its own navigation agent.
// Its speed, capacity and money reach follow the room's perks 1 to 3 every frame.
struct Ee : eng::Component {
  eng::Curve _cur_Nav_Speed;
  eng::Curve _cur_Nav_Mass;
  eng::Ref<Ch> _Ch;
  eng::Ref<eng::CapsuleCollider> _Col;
  eng::Ref<eng::NavAgent> _Nav;
  eng::Ref<Room> _Room;
  float _t_stop = 0;
  eng::Vec3 _v_Lost;
  eng::Vec3 _v_Delta;
  std::vector<eng::Ref<eng::Collider>> _col_S;
  eng::Ref<Key> _key_Trg;
  eng::Ref<Pit> _pit_Trg;
  float _dist = 0;

  void fields(eng::Fields& f) override;
  void awake() override;
  // The character's shelf routines stopped with the object: the worker starts over.
  void on_enable() override;
  void update() override;

  // Picks a random bay of the room and, for its wanted parts, a shelf that hands one out;
  // leaves the targets as they are when nothing matches.
  void fn_Find();
  // One frame of braking to a stand: the agent's speed falls to 0 in 0.2 s.
  void fn_Stop();
  // One frame of walking towards `v`, faster as it closes in.
  void fn_Move(eng::Vec3 v);

  // Starting, searching, fetching and delivering: each hands over to the next by starting it.
  eng::Routine ie_Start();
  eng::Routine ie_Radar();
  eng::Routine ie_move_Item();
  eng::Routine ie_move_Pit();

 private:
  void dress_model();
  // The worker's body is at one of the bay's colliders.
  bool touches(const Pit& bay) const;
};

// Worker and preview figures are smaller than the player's, with a smaller head.
inline constexpr float kWorkerScale = 0.85f;
inline constexpr float kWorkerHeadScale = 0.5f;
// Scales a worker figure (the copy of a room's character model) and gives it the world
// manager's animation controller; returns its animator, if it has one.
eng::Animator* dress_worker_figure(eng::Object& model);

}  // namespace ww
