#pragma once

#include "platform/physics/physics.h"
#include "platform/scene/scene.h"
#include "player/ragdoll.h"

namespace ww {

// The crash-test dummy: a character running into its trigger knocks it over with the
// character's velocity, and `_t_Back` seconds later a fresh copy stands in its place and
// blends into its idle.
struct Dummy : eng::Component {
  eng::Ref<Ragdoll> _Ragdoll;
  eng::Template _pref_Dummy;
  float _t_Back = 4;
  float _f_Speed = 1;  // the slowest run that knocks it over
  bool _b_Down = false;

  void fields(eng::Fields& f) override {
    f("_Ragdoll", _Ragdoll)("_pref_Dummy", _pref_Dummy)("_t_Back", _t_Back)("_f_Speed", _f_Speed)(
        "_b_Down", _b_Down);
  }
  void start() override;
  void on_trigger_enter(eng::Collider& other) override;
  eng::Routine ie_Back();
};

}  // namespace ww
