#include "fx/tween.h"

namespace ww {

void fx_Trn_Loop::fields(eng::Fields& f) {
  f("_cur", _cur)("_b_loop", _b_loop)("_wait", _wait)("_b_wait_rnd", _b_wait_rnd)("_speed", _speed)(
      "_v_pos_o", _v_pos_o)("_v_pos_e", _v_pos_e)("_v_ang_o", _v_ang_o)("_v_ang_e", _v_ang_e)(
      "_v_scl_o", _v_scl_o)("_v_scl_e", _v_scl_e)("_b_pos", _b_pos)("_b_ang", _b_ang)(
      "_b_scl", _b_scl)("_b_Pause", _b_Pause)("_b_Destroy", _b_Destroy);
}

void fx_Trn_Loop::awake() {
  if (_b_wait_rnd) _wait = eng::random().range(0.0f, 1.0f);
  const eng::Transform& t = transform();
  _v_pos_o = t.local_position();
  _v_ang_o = t.local_euler_angles();
  _v_scl_o = t.local_scale();
}

void fx_Trn_Loop::on_enable() {
  stop_all_routines();
  start_routine(ie_A());
}

void fx_Trn_Loop::apply(float c) {
  eng::Transform& t = transform();
  if (_b_pos) t.set_local_position(_v_pos_o + _v_pos_e * c);
  if (_b_ang) t.set_local_euler_angles(_v_ang_o + _v_ang_e * c);
  if (_b_scl) t.set_local_scale(_v_scl_o + _v_scl_e * c);
}

eng::Routine fx_Trn_Loop::ie_A() {
  // The delay counts scaled time even for a tween that plays through a pause.
  for (float t = 0; t < _wait;) {
    t += eng::time().delta_time;
    co_await eng::next_frame();
  }
  float t = 0;
  for (;;) {
    const eng::Time& time = eng::time();
    t += (_b_Pause ? time.unscaled_delta_time : time.delta_time) * _speed;
    if (!_b_loop && t > 1) t = 1;
    apply(_cur.evaluate(t));
    if (!_b_loop && t == 1) break;
    co_await eng::next_frame();
  }
  if (_b_Destroy) eng::scene().destroy(object());
}

eng::Routine fx_Enable::ie_A() {
  float t = 0;
  do {
    t += eng::time().delta_time;
    transform().set_local_scale(_v_s * _cur_On.evaluate(t));
    co_await eng::next_frame();
  } while (t < 1);
}

}  // namespace ww
