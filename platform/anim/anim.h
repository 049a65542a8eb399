#pragma once

// Animation: clips of keyframed properties, controllers (layers of states, float parameters,
// 1-D blends) and the Animator component that plays a controller on its object's hierarchy.
//
// Clip files (asset kind "clip"), JSON:
//   { "length": 0.6 (seconds; default the last key's time, or 1 for a pose), "loop": true,
//     "channels": [ { "path": "Hips/Spine", "property": "rotation.x", "curve": { "keys": ... } },
//                   { "path": "Panel", "type": "Image", "property": "color.a", "curve": ... } ] }
//   A channel's path is below the animator's object ("" is the object itself). Properties:
//   "position.x|y|z" and "scale.x|y|z" (local), "rotation.x|y|z" (local Euler degrees; axes a
//   clip leaves out keep the rest pose's), or a float registered with
//   register_animated_property, on the component named by "type" (default: the first
//   component of the target that has it). Paths and components are looked up when a
//   controller is first evaluated; a channel whose target is missing is logged and left out.
// Controller files (asset kind "controller"), JSON:
//   { "parameters": [ { "name": "Move", "value": 0 } ],
//     "layers": [
//       { "name": "Base", "weight": 1, "default": "Move",
//         "states": [
//           { "name": "Move", "speed": 1,
//             "blend": { "parameter": "Move",
//                        "motions": [ { "clip": "anim/idle.json", "threshold": 0 },
//                                     { "clip": "anim/run.json", "threshold": 0.2 } ] } },
//           { "name": "Wave", "clip": "anim/wave.json" },
//           { "name": "Still" } ] } ] }
//   A state plays one clip, a blend of clips by a parameter (thresholds rising), or nothing.
//   The default state is "default", or the first one.
//
// Evaluation (frame step 6, after routines and before late_update): layer 0 poses every
// property that any clip of the controller drives, from the rest pose (the values found when
// the animator first bound them); each further layer overrides the properties its playing
// clips drive, by its weight. A state entered by play or cross_fade is shown at its start
// time on the next evaluation and advances from the one after.

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/scene/fwd.h"
#include "platform/scene/object.h"
#include "platform/scene/service.h"

namespace eng {

struct ClipChannel {
  std::string path;
  std::string type;
  std::string property;
  Curve curve;
};

struct Clip {
  float length = 1;  // seconds, above 0
  bool loop = false;
  std::vector<ClipChannel> channels;
};

struct BlendMotion {
  Asset<Clip> clip;
  float threshold = 0;
};

struct AnimState {
  std::string name;
  float speed = 1;
  Asset<Clip> clip;                // a single clip, or
  int blend_parameter = -1;        // a 1-D blend of `blend` by this parameter
  std::vector<BlendMotion> blend;  // thresholds rising
};

struct AnimLayer {
  std::string name;
  float weight = 1;  // the starting weight; layer 0 always counts as 1
  int default_state = 0;
  std::vector<AnimState> states;
};

struct AnimParameter {
  std::string name;
  float value = 0;  // the starting value
};

struct Controller {
  std::vector<AnimParameter> parameters;
  std::vector<AnimLayer> layers;  // at least one, each with a state
};

// Parses clip or controller JSON; null with "<file>:<line>: <json path>: <what>" in `error`.
// Clips named by a controller load through the content's asset loader.
std::shared_ptr<const Clip> parse_clip(const std::string& text, const std::string& file,
                                       std::string& error);
std::shared_ptr<const Controller> parse_controller(const std::string& text, const std::string& file,
                                                   std::string& error);

enum class HumanBone {
  Hips,
  Spine,
  Chest,
  Neck,
  Head,
  LeftUpperArm,
  LeftLowerArm,
  LeftHand,
  RightUpperArm,
  RightLowerArm,
  RightHand,
  LeftUpperLeg,
  LeftLowerLeg,
  LeftFoot,
  RightUpperLeg,
  RightLowerLeg,
  RightFoot,
};
inline constexpr int kHumanBoneCount = 17;
// "Hips", "LeftUpperArm", ...: the role's standard bone name.
const char* human_bone_name(HumanBone b);

// The humanoid bone map authored with a figure ("hips", "left_upper_arm", ...).
struct HumanoidBones {
  Ref<Object> bone[kHumanBoneCount];
  void fields(Fields& f);
};

class Animator : public Component {
 public:
  // Playing from the start, or (play) going on where the state already is.
  static constexpr float kDefaultTime = -std::numeric_limits<float>::infinity();

  Asset<Controller> controller;
  float speed = 1;  // playback speed of every layer and fade
  bool apply_root_motion = false;
  HumanoidBones bones;

  Animator();
  Animator(const Animator& o);
  ~Animator() override;

  void fields(Fields& f) override;
  std::string validate() const override;
  void on_enable() override;
  void on_disable() override;

  // A new controller starts its layers' default states with its own parameters and weights;
  // properties that only the old one drove go back to their rest pose.
  void set_controller(Asset<Controller> c);

  // layer -1 is the first layer that has the state. An unknown state logs and does nothing.
  void play(std::string_view state, int layer = -1, float normalised_time = kDefaultTime);
  // Fades from the layer's current state over `duration` times that state's length.
  void cross_fade(std::string_view state, float duration, int layer = -1,
                  float normalised_time = kDefaultTime);
  // The same with the duration in seconds.
  void cross_fade_fixed(std::string_view state, float seconds, int layer = -1,
                        float normalised_time = kDefaultTime);

  void set_float(std::string_view name, float value);
  float get_float(std::string_view name) const;
  void set_layer_weight(int layer, float weight);
  float layer_weight(int layer) const;
  int layer_count() const;

  // The state faded to last ("" without a controller), its normalised time (1 per length;
  // past 1 a looping state is in its next round) and whether a fade is running.
  std::string_view current_state(int layer = 0) const;
  float normalised_time(int layer = 0) const;
  bool in_transition(int layer = 0) const;

  // The mapped bone, else the first object below named after the role; null when neither.
  Object* bone(HumanBone b) const;

  // Advances by dt times speed and poses the targets (the animation service calls it).
  void evaluate(float dt);

  struct Runtime;

 private:
  Runtime* runtime() const;
  mutable Local<std::unique_ptr<Runtime>> rt_;
};

// A float of a component type (and the types derived from it) that clip channels can drive,
// e.g. "color.a" of an interface element. The animator does not need to know the type.
void register_animated_property(bool (*accepts)(const Component&), std::string property,
                                std::function<float(const Component&)> get,
                                std::function<void(Component&, float)> set);
template <class T>
void register_animated_property(std::string property, std::function<float(const T&)> get,
                                std::function<void(T&, float)> set) {
  register_animated_property(
      [](const Component& c) { return dynamic_cast<const T*>(&c) != nullptr; }, std::move(property),
      [get](const Component& c) { return get(static_cast<const T&>(c)); },
      [set](Component& c, float v) { set(static_cast<T&>(c), v); });
}
// "<name>.r", ".g", ".b" and ".a" of a colour member.
template <class T>
void register_animated_color(const std::string& name, Color T::*member) {
  float Color::*parts[4] = {&Color::r, &Color::g, &Color::b, &Color::a};
  const char* suffix[4] = {".r", ".g", ".b", ".a"};
  for (int i = 0; i < 4; ++i) {
    float Color::*p = parts[i];
    register_animated_property<T>(
        name + suffix[i], [member, p](const T& t) { return t.*member.*p; },
        [member, p](T& t, float v) { t.*member.*p = v; });
  }
}

// Registers Animator under "Animator" and the "clip" and "controller" loaders; idempotent.
void register_anim_types();
// Adds the animation service that evaluates enabled animators each frame; idempotent.
void install_anim(Scene& scene);

}  // namespace eng
