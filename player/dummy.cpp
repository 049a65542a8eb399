/*
 * Makes one hit last for the object's whole life: the trigger handler sets _b_Down and no code
 * here clears it, then two routines run side by side, the fall on the ragdoll and the replacement
 * on this component.
 */
#include "player/dummy.h"

#include <limits>

#include "fx/sounds.h"
#include "player/ch.h"

namespace ww {

void Dummy::start() {
  if (Ragdoll* r = _Ragdoll.get()) r->fn_Anim_Blend("Idle", 0);
}

void Dummy::on_trigger_enter(eng::Collider& other) {
  Ragdoll* ragdoll = _Ragdoll.get();
  eng::Rigidbody* runner = other.attached_rigidbody();
  if (_b_Down || !ragdoll || !runner || !runner->object().get_component<Ch>()) return;
  const eng::Vec3 v = runner->velocity();
  if (v.length() < _f_Speed) return;
  // The bone the runner's chest meets takes the hit.
  const eng::Vec3 chest = runner->object().transform().position() + eng::Vec3{0, 1, 0};
  eng::Rigidbody* hit = nullptr;
  float nearest = std::numeric_limits<float>::infinity();
  for (const auto& ref : ragdoll->_Rig_S) {
    eng::Rigidbody* rb = ref.get();
    if (!rb) continue;
    const eng::Transform& t = rb->object().transform();
    // center_of_mass is relative to the body, so it is rotated into world space before the
    // distance is measured. With no live bodies hit stays null, which ie_Ragdoll accepts.
    const float d = (t.position() + t.rotation() * rb->center_of_mass - chest).length();
    if (d < nearest) {
      nearest = d;
      hit = rb;
    }
  }
  _b_Down = true;
  play_sound(Cue::Dummy, transform().position());
  ragdoll->start_routine(ragdoll->ie_Ragdoll(hit, v));
  start_routine(ie_Back());
}

eng::Routine Dummy::ie_Back() {
  co_await eng::seconds(_t_Back);
  if (eng::Object* t = _pref_Dummy.get()) {
    eng::Transform& here = transform();
    // The copy is made first, while this object's place and parent can still be read.
    eng::scene().instantiate(*t, here.position(), here.rotation(), object().parent());
  }
  eng::scene().destroy(object());
}

}  // namespace ww
