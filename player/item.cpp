/*
 * Sends parts flying and draws the progress ring. Both public throws go through throw_off, which
 * makes the body dynamic, tumbles it and starts the ie_A countdown that destroys the object. The
 * ring is redrawn from the progress passed to fn_Buy, while late_update keeps it turned to the
 * camera.
 */
#include "player/item.h"

#include <cmath>

#include "platform/physics/physics.h"
#include "platform/scene/scene.h"
#include "player/ch.h"
#include "player/key.h"

namespace ww {

void Item::turn_for_carrying() {
  if (eng::Object* model = object().child(0)) {
    eng::Transform& t = model->transform();
    // The turn multiplies from the left, so it acts in the parent's axes on top of the rotation
    // the model already has; a second call would turn it again.
    t.set_local_rotation(eng::Quat::euler(carry_turn.x, carry_turn.y, carry_turn.z) *
                         t.local_rotation());
  }
}

Item* Item::fn_() {
  throw_off({0, 3.8f, 2});
  return this;
}

Item* Item::fn_Add() {
  if (eng::Object* c0 = object().child(0)) c0->set_active(true);
  throw_off({0, 2, 0});
  return this;
}

void Item::throw_off(eng::Vec3 lift) {
  eng::Random& r = eng::random();
  if (auto* body = get_component<eng::Rigidbody>()) {
    body->is_kinematic = false;
    body->set_velocity({0, -2, 0});
    body->set_angular_velocity(
        {static_cast<float>(r.range(-90, 90)), 0, static_cast<float>(r.range(-90, 90))});
  }
  transform().translate(lift);
  const float x = static_cast<float>(r.range(0, 360));
  const float y = static_cast<float>(r.range(0, 360));
  const float z = static_cast<float>(r.range(0, 360));
  transform().set_rotation(eng::Quat::euler(x, y, z));
  start_routine(ie_A());
}

eng::Routine Item::ie_A() {
  for (float t = 0; t < 1;) {
    t += eng::time().delta_time * 0.2f;
    co_await eng::next_frame();
  }
  eng::scene().destroy(object());
}

void Info::fields(eng::Fields& f) {
  f("_Line", _Line)("_Key", _Key)("_Ch", _Ch)("_Tx", _Tx)("_ren_Icon", _ren_Icon);
}

void Info::awake() {
  _Ch = object().get_component_in_parent<Ch>(true);
  _Line = object().get_component_in_children<eng::LineRenderer>(true);
  if (eng::LineRenderer* line = _Line.get()) line->set_position_count(37);
  eng::Object* c3 = object().child(3);
  _ren_Icon = c3 ? c3->get_component<eng::Renderer>() : nullptr;
}

Info* Info::fn_(Ch*, Key*, float _t) { return fn_Buy(_t); }

Info* Info::fn_Buy(float _t) {
  eng::LineRenderer* line = _Line.get();
  if (!line) return this;
  for (int k = 0; k < 37; ++k) {
    // The 37 points make 36 steps of 10 * _t degrees, clockwise from the top: 0 leaves them all at
    // 90 degrees, 0.5 ends at -90 for half a ring, 1 closes it at -270.
    const float a = (90 - 10 * k * _t) * eng::kDeg2Rad;
    line->set_position(k, eng::Vec3{std::cos(a), std::sin(a), 0} * 0.5f);
  }
  return this;
}

void Info::late_update() {
  if (eng::Camera* cam = eng::Camera::main()) transform().set_rotation(cam->transform().rotation());
}

}  // namespace ww
