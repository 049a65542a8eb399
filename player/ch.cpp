#include "player/ch.h"

#include "bays/pit.h"
#include "core/proto.h"
#include "player/gg.h"
#include "player/key.h"

namespace ww {

float turn_rate(const eng::Transform& t, eng::Vec3 move) {
  if (move == eng::Vec3::zero()) return 0;
  const float side = t.inverse_transform_point(t.position() + move).x;
  return 33 * side;
}

void Ch::fields(eng::Fields& f) {
  f("_speed", _speed)("_max_item", _max_item)("_collector", _collector)("_Rig", _Rig)("_Ani", _Ani)(
      "_Ee", _Ee)("_Info", _Info)("_Menu", _Menu)("_v_Mov", _v_Mov)("_v_Rot", _v_Rot)(
      "_q_Rot", _q_Rot)("_item_S", _item_S)("_v_Delta", _v_Delta)("_f_dist", _f_dist)(
      "_Item", _Item)("_Pit", _Pit)("_Garb", _Garb)("_b_Work", _b_Work)("_Many", _Many)(
      "_col_S", _col_S)("_corut_key", _corut_key)("_Key", _Key);
}

bool Ch::is_player() const { return GG::_ && GG::_->_Ch.get() == this; }

void Ch::awake() {
  _Rig = get_component<eng::Rigidbody>();
  PROTO* proto = PROTO::_.get();
  if (proto && proto->_pref_Info) {
    eng::Object& info = eng::scene().instantiate(*proto->_pref_Info.get(),
                                                 transform().position() + eng::Vec3::up() * 4.0f,
                                                 eng::Quat::identity(), &object());
    info.set_active(false);
    _Info = &info;
  }
  _q_Rot = transform().rotation();
  if (eng::Rigidbody* rig = _Rig.get()) rig->max_angular_velocity = 9999999;
}

void Ch::on_enable() {
  _Key.reset();
  stop_all_routines();
}

void Ch::update() {
  if (eng::Animator* a = _Ani.get()) {
    if (a->layer_count() > 1) a->set_layer_weight(1, _item_S.empty() ? 0 : 1);
    a->set_float("Move", _v_Mov.length() * _speed * 0.1f);
  }
}

void Ch::steer() {
  eng::Rigidbody* rig = _Rig.get();
  if (!rig) return;
  const eng::Vec3 v = rig->velocity();
  rig->set_velocity({_v_Mov.x * _speed, v.y, _v_Mov.z * _speed});
}

void Ch::fixed_update() {
  _Item.reset();
  _Pit.reset();
  if (eng::Rigidbody* rig = _Rig.get()) {
    if (is_player()) {
      steer();
      rig->set_angular_velocity({0, turn_rate(transform(), _v_Mov), 0});
    } else {
      rig->set_angular_velocity(eng::Vec3::zero());
    }
  }
  find_shelf();
}

void Ch::find_shelf() {
  Key* found = nullptr;
  _col_S.clear();
  for (eng::Collider* c : eng::overlap_sphere(transform().position(), 0.3f)) {
    _col_S.push_back(c);
    if (!found) found = c->object().get_component_in_parent<Key>();
  }
  Key* current = _Key.get();
  if (!found) {
    if (current && current->_ch_Zanyat.get() == this) current->_ch_Zanyat.reset();
    _Key.reset();
    return;
  }
  if (current && current != found) current->_ch_Zanyat.reset();
  _Key = found;
}

// A bump must not stop the run: the requested velocity goes back on at once.
void Ch::on_collision_enter(const eng::Collision&) { steer(); }

}  // namespace ww
