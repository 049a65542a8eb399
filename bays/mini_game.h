#pragma once

#include "platform/anim/anim.h"
#include "platform/scene/scene.h"

namespace ww {

struct Pit;

// The swipe game of a mini-game car: a copy of the car waits in the staging area with one
// wheel missing while the player swipes down, up, down, up, down; each swipe plays the next
// piece of the authored animation. Then the bay's car is marked finished and pays its bonus.
//
// Template: child 0/0/0/0 is the car anchor (where the missing wheel goes); child 1 is the
// swipe hint, whose child 0 is the arrow (turned upside down to ask for a downward swipe).
struct Mini_Game : eng::Component {
  eng::Ref<eng::Animator> _Ani;
  eng::Ref<Pit> _Pit;

  void fields(eng::Fields& f) override { f("_Ani", _Ani)("_Pit", _Pit); }
  std::string validate() const override;
  // The player stands still while the game runs.
  void late_update() override;
  // A game that goes before its end (a restart) gives the stick back.
  void on_destroy() override;

  eng::Routine ie_A(Pit* _IN_Pit);

 private:
  bool finished_ = false;
};

// The mini game of the bay's room, created in the staging area under the world manager and
// started for this bay; null when the room has none or there is no world manager.
Mini_Game* start_mini_game(Pit& bay);

// The swipe that a frame's finger movement (screen widths, y up) makes: -1 down, +1 up, 0 none
// (still, or more sideways than vertical).
int swipe_of(eng::Vec3 delta);

}  // namespace ww
