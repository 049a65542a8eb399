#pragma once

#include <string>
#include <vector>

#include "platform/anim/anim.h"
#include "platform/physics/physics.h"
#include "platform/scene/scene.h"

namespace ww {

// A physics-boned figure: kinematic bone bodies while the animation drives it, a ragdoll once
// knocked, and a short blend from any pose into an animation state. The figure's skeleton is
// under child 1 of the animated model's object.
struct Ragdoll : eng::Component {
  std::vector<eng::Ref<eng::Rigidbody>> _Rig_S;
  eng::Ref<eng::Animator> _Ani;
  std::vector<eng::Ref<eng::Object>> _bone_S;
  std::vector<eng::Vec3> _v_bone_S;
  std::vector<eng::Quat> _q_bone_S;
  float _t_bone = 1;  // blend progress; 1 or more is no blend

  void fields(eng::Fields& f) override {
    f("_Rig_S", _Rig_S)("_Ani", _Ani)("_bone_S", _bone_S)("_v_bone_S", _v_bone_S)(
        "_q_bone_S", _q_bone_S)("_t_bone", _t_bone);
  }
  void awake() override;
  void update() override;
  void late_update() override;

  // Jumps layer 0 to the state at the normalised time and blends the bones from the pose they
  // have now into it over a tenth of a second.
  void fn_Anim_Blend(const std::string& _anim_name, float _time_normal);
  // Lets the bodies fall: `_rig_Dmg` flies along the hit, the spine the other way.
  eng::Routine ie_Ragdoll(eng::Ref<eng::Rigidbody> _rig_Dmg, eng::Vec3 _v_Speed);

 private:
  // The local rotations the animation left before a blended frame changed them: objects it
  // does not drive (the bones' meshes) get theirs back before the next frame's animation.
  std::vector<eng::Quat> animated_;
  bool restore_ = false;
};

}  // namespace ww
