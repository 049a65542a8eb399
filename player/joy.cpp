/*
 * Turns touches, mouse and keys into static per-slot state and draws the stick from it. JOY's
 * late_update first settles whether the press belongs to the interface, then passes the pointers
 * through Josic_Mathf to fn_Normal, and adds the direction keys last. JOY_Ui reads slot 0 and the
 * hit list in its own late_update. Speed and deltas are worked out from what the previous call
 * left in the slot, so the order of steps inside fn_Normal matters.
 */
#include "player/joy.h"

#include "platform/input/input.h"
#include "platform/render/render.h"
#include "platform/scene/scene.h"

namespace ww {
namespace {

eng::Vec3 ground(eng::Vec3 v) { return {v.x, 0, v.y}; }

float screen_w() { return static_cast<float>(eng::screen_width()); }

}  // namespace

void JOY::fn_Reset() { eng::scene().request_reload(); }

void JOY::fields(eng::Fields& f) {
  f("m_Raycaster", m_Raycaster)("_v_3d_Norm", _v_3d_Norm)("_v_3d_End", _v_3d_End)(
      "_v_3d_Real", _v_3d_Real)("_v_3d_Delt", _v_3d_Delt)("_Enum", _Enum)("_b_But", _b_But);
}

// The slots are static and so outlive the component and a scene reload. The _v_3d_ copies belong
// to each component and are left as they are.
void JOY::reset_slots() {
  _b_Lost = _b_Began = _b_Touch = _b_Move = _b_Ended = {};
  _v_Start = _v_Lost = _v_Speed = _v_Norm = _v_Real = _v_Delta = _v_End = {};
  _f_Time = {};
  _i_Azim = {};
}

void JOY::awake() {
  _ = this;
  eng::Object* c0 = object().child(0);
  m_Raycaster = c0 ? c0->get_component<eng::HitTester>() : nullptr;
}

void JOY::fn_But_Dw(int _i) {
  if (_i >= 0 && _i < static_cast<int>(_b_But.size())) _b_But[_i] = 1;
}

void JOY::fn_But_Up(int _i) {
  if (_i >= 0 && _i < static_cast<int>(_b_But.size())) _b_But[_i] = 0;
}

void JOY::late_update() {
  eng::Input& in = eng::input();
  const auto& touches = in.touches();
  const bool primary_held =
      in.mouse_button(0) || (!touches.empty() && touches[0].phase != eng::TouchPhase::Ended &&
                             touches[0].phase != eng::TouchPhase::Canceled);
  const bool press_began =
      touches.empty() ? in.mouse_button_down(0) : touches[0].phase == eng::TouchPhase::Began;
  // A press that went down on a control stays the interface's until it is released: sliding
  // off the control must not turn it into a drag of the stick.
  if (primary_held && (press_began || !press_on_ui_)) {
    // Once a press has begun on the interface this block is skipped until release, so _ui_raycast
    // keeps its first hits and the stick stays hidden. A drag begun elsewhere is tested again each
    // frame.
    m_Pointer.position = touches.empty() ? in.mouse_position() : touches[0].position;
    _ui_raycast = {};
    if (eng::HitTester* h = m_Raycaster.get()) h->raycast(m_Pointer, _ui_raycast);
    if (press_began) press_on_ui_ = !_ui_raycast.empty();
  }
  for (const eng::Touch& t : touches) {
    const bool held = t.phase == eng::TouchPhase::Moved || t.phase == eng::TouchPhase::Stationary;
    Josic_Mathf(t.id, t.phase == eng::TouchPhase::Began, held, t.phase == eng::TouchPhase::Ended,
                {t.position.x, t.position.y, 0});
  }
  if (touches.empty()) {
    const eng::Vec2 m = in.mouse_position();
    Josic_Mathf(0, in.mouse_button_down(0), in.mouse_button(0), in.mouse_button_up(0),
                {m.x, m.y, 0});
  }
  eng::Vec3 k;
  if (in.key("W") || _b_But[0]) k.y += 1;
  if (in.key("S") || _b_But[1]) k.y -= 1;
  if (in.key("D") || _b_But[2]) k.x += 1;
  if (in.key("A") || _b_But[3]) k.x -= 1;
  // The keys count for both half-screen slots but not for slot 0, so the stick widget does not
  // move with them. The ground copies are taken again because fn_Normal made its own before the
  // keys were added.
  for (int slot : {1, 2}) {
    _v_Real[slot] += k;
    _v_Norm[slot] += k.normalized();
    _v_3d_Norm[slot] = ground(_v_Norm[slot]);
    _v_3d_Real[slot] = ground(_v_Real[slot]);
  }
}

void JOY::Josic_Mathf(int, bool _b_begin, bool _b_touch, bool _b_ended, eng::Vec3 _vvv) {
  fn_Normal(0, _vvv, _b_begin, _b_touch, _b_ended);
  fn_Normal(_vvv.x < 0.5f * screen_w() ? 1 : 2, _vvv, _b_begin, _b_touch, _b_ended);
}

void JOY::fn_Normal(int i, eng::Vec3 p, bool began, bool held, bool ended) {
  const float dt = eng::time().delta_time;
  const float w = screen_w();
  // This line and the next read what the previous call left, so they must come before the clearing
  // below. _v_End thus keeps the last held direction after release, and a dt of 0 gives no speed
  // instead of a division by zero.
  _v_Speed[i] = held && !began && dt > 0 ? _v_Delta[i] / dt : eng::Vec3::zero();
  if (_b_Touch[i]) _v_End[i] = _v_Norm[i];
  _b_Began[i] = _b_Touch[i] = _b_Ended[i] = false;
  _v_Delta[i] = _v_Norm[i] = _v_Real[i] = eng::Vec3::zero();
  if (began) {
    _v_Start[i] = p;
    _v_Lost[i] = p;
    _v_End[i] = eng::Vec3::zero();
  }
  _b_Began[i] = began;
  _b_Touch[i] = held;
  _b_Ended[i] = ended;
  _v_Norm[i] = (p - _v_Start[i]) / w;
  if (_b_Touch[i]) _v_Real[i] = _v_Norm[i];
  // The dead zone is the root of 0.00001, about 0.0032 screen widths: on a screen 1000 pixels wide
  // a drag of 3 pixels has no direction, one of 4 does. _v_Real keeps even the smaller
  // displacement.
  _v_Norm[i] = _v_Norm[i].sqr_length() > 0.00001f && _b_Touch[i] ? _v_Norm[i] / _v_Norm[i].length()
                                                                 : eng::Vec3::zero();
  _v_3d_Norm[i] = ground(_v_Norm[i]);
  _v_3d_End[i] = ground(_v_End[i]);
  _v_3d_Real[i] = ground(_v_Real[i]);
  _v_Delta[i] = _b_Touch[i] && !_b_Began[i] ? (p - _v_Lost[i]) / w : eng::Vec3::zero();
  _v_Lost[i] = p;
  _f_Time[i] += dt;
  if (_b_Began[i]) _f_Time[i] = 0;
}

void JOY_Ui::awake() {
  _ = this;
  eng::Object* o = object().child(0);
  o = o ? o->child(0) : nullptr;
  _ui_Joy = o ? o->child(1) : nullptr;
  if (_ui_Joy) _ui_Joy->set_active(false);
}

void JOY_Ui::late_update() {
  eng::Object* joy = _ui_Joy.get();
  if (!joy) return;
  if (!_b_enable) {
    joy->set_active(false);
    return;
  }
  // The widget lives in canvas units, the touches in pixels.
  const eng::Canvas* canvas = get_component<eng::Canvas>();
  const float unit = canvas ? 1 / canvas->scale() : 1;
  const float w = screen_w() * unit;
  joy->transform().set_position({JOY::_v_Start[0].x * unit, JOY::_v_Start[0].y * unit, 0});
  // The ring is drawn round the knob's reach on the reference screen, a tenth of its width; on
  // a screen of another width the reach differs and the widget grows or shrinks with it.
  const float reference_w = canvas ? canvas->reference_size.x : 0;
  const float s = reference_w > 0 ? w / reference_w : 1;
  joy->transform().set_local_scale({s, s, s});
  if (eng::Object* knob = joy->child(1)) {
    // The knob follows the finger up to a tenth of the width: with w at 1000, a displacement of
    // 0.05 puts it 50 units out, and 0.3 is held at 100.
    const eng::Vec3 d =
        eng::Vec3::clamp_length({JOY::_v_Real[0].x * w, JOY::_v_Real[0].y * w, 0}, 0.1f * w);
    knob->transform().set_position(joy->transform().position() + d);
  }
  const JOY* j = JOY::_.get();
  joy->set_active(JOY::_b_Touch[0] && (!j || j->_ui_raycast.empty()));
}

}  // namespace ww
