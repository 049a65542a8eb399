#pragma once

#include "platform/math/curve.h"
#include "platform/scene/scene.h"

namespace ww {

// Plays an authored position, angle and scale tween of its own object along one curve: once
// or looping, after a (random) delay, optionally in unscaled time, optionally destroying the
// object at the end. Every activation replays it from the pose captured at creation.
struct fx_Trn_Loop : eng::Component {
  eng::Curve _cur;
  bool _b_loop = true;
  float _wait = 0;
  bool _b_wait_rnd = false;
  float _speed = 1;
  eng::Vec3 _v_pos_o;
  eng::Vec3 _v_pos_e;
  eng::Vec3 _v_ang_o;
  eng::Vec3 _v_ang_e;
  eng::Vec3 _v_scl_o;
  eng::Vec3 _v_scl_e;
  bool _b_pos = false;
  bool _b_ang = false;
  bool _b_scl = false;
  bool _b_Pause = false;
  bool _b_Destroy = false;

  void fields(eng::Fields& f) override;
  void awake() override;
  void on_enable() override;
  eng::Routine ie_A();

 private:
  void apply(float c);
};

// Pops its object in: scales it along an authored curve for one second each time it becomes
// active, from the scale it was created with.
struct fx_Enable : eng::Component {
  eng::Curve _cur_On;
  eng::Vec3 _v_s;

  void fields(eng::Fields& f) override { f("_cur_On", _cur_On)("_v_s", _v_s); }
  void awake() override { _v_s = transform().local_scale(); }
  void on_enable() override { start_routine(ie_A()); }
  eng::Routine ie_A();
};

}  // namespace ww
