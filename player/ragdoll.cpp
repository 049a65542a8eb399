/*
 * Switches a figure between animation and physics. On waking it makes the bone bodies kinematic
 * and sizes the pose arrays to the skeleton's list. fn_Anim_Blend records the current pose and
 * restarts _t_bone, after which late_update blends and sets restore_, so that the next update puts
 * the animated rotations back. ie_Ragdoll turns the animator off and frees the bodies.
 */
#include "player/ragdoll.h"

namespace ww {

void Ragdoll::awake() {
  _Rig_S.clear();
  for (eng::Rigidbody* rb : object().get_components_in_children<eng::Rigidbody>(true)) {
    rb->is_kinematic = true;
    _Rig_S.push_back(rb);
  }
  _Ani = object().get_component_in_children<eng::Animator>(true);
  _bone_S.clear();
  if (eng::Animator* ani = _Ani.get()) {
    if (eng::Object* skeleton = ani->object().child(1)) {
      skeleton->walk([&](eng::Object& o) { _bone_S.push_back(&o); });
    }
  }
  _v_bone_S.assign(_bone_S.size(), eng::Vec3{});
  _q_bone_S.assign(_bone_S.size(), eng::Quat{});
}

void Ragdoll::fn_Anim_Blend(const std::string& _anim_name, float _time_normal) {
  for (size_t i = 0; i < _bone_S.size(); ++i) {
    if (eng::Object* bone = _bone_S[i].get()) {
      _v_bone_S[i] = bone->transform().position();
      _q_bone_S[i] = bone->transform().rotation();
    }
  }
  if (eng::Animator* ani = _Ani.get()) ani->play(_anim_name, 0, _time_normal);
  _t_bone = 0;
}

void Ragdoll::update() {
  if (!restore_) return;
  restore_ = false;
  for (size_t i = 0; i < _bone_S.size(); ++i) {
    if (eng::Object* bone = _bone_S[i].get()) bone->transform().set_local_rotation(animated_[i]);
  }
}

void Ragdoll::late_update() {
  if (_t_bone >= 1) return;
  // At 0.02 s a frame this adds 0.2, and it is added before the blend, so the first blended frame
  // is already a fifth of the way there.
  _t_bone += eng::time().delta_time * 10;
  // Every bone blends towards the pose the animation gave it, read before any parent moved.
  std::vector<eng::Quat> target(_bone_S.size());
  animated_.resize(_bone_S.size());
  for (size_t i = 0; i < _bone_S.size(); ++i) {
    if (eng::Object* bone = _bone_S[i].get()) {
      target[i] = bone->transform().rotation();
      animated_[i] = bone->transform().local_rotation();
    }
  }
  for (size_t i = 0; i < _bone_S.size(); ++i) {
    if (eng::Object* bone = _bone_S[i].get()) {
      bone->transform().set_rotation(eng::Quat::slerp(_q_bone_S[i], target[i], _t_bone));
    }
  }
  restore_ = true;
}

eng::Routine Ragdoll::ie_Ragdoll(eng::Ref<eng::Rigidbody> _rig_Dmg, eng::Vec3 _v_Speed) {
  if (eng::Animator* ani = _Ani.get()) ani->set_enabled(false);
  co_await eng::next_physics_step();
  for (const auto& rb : _Rig_S) {
    if (eng::Rigidbody* b = rb.get()) b->is_kinematic = false;
  }
  co_await eng::next_physics_step();
  // Only the direction of the run counts: (3, 0, 0) gives the spine (-20, 0, 0) and the hit body
  // (40, 0, 0). The hit body is written last, so its velocity stands when it is the spine itself.
  const eng::Vec3 dir = _v_Speed.normalized();
  eng::Animator* ani = _Ani.get();
  eng::Object* spine = ani ? ani->bone(eng::HumanBone::Spine) : nullptr;
  if (eng::Rigidbody* body = spine ? spine->get_component<eng::Rigidbody>() : nullptr) {
    body->set_velocity(dir * -20.0f);
  }
  if (eng::Rigidbody* hit = _rig_Dmg.get()) hit->set_velocity(dir * 40.0f);
}

}  // namespace ww
