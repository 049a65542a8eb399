/*
 * Plays a controller's clips onto an animator's object and the objects below it, once per animate
 * call of a scene service. Commands such as play, cross_fade or set_float only change state in a
 * Runtime; the next evaluate binds clip channels to tracks if needed, advances the layers' times,
 * starts the tracks at their rest values, lays the layers over them in order and writes the
 * results out. Methods get the Runtime from runtime(), which sets up parameters and layers afresh
 * once the controller has changed, so their indices match the controller's lists. Within a layer
 * poses mix as weighted sums, and a share that no clip covers is filled with the rest value.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/anim/anim.h"
#include "platform/anim/binding.h"
#include "platform/scene/scene.h"

namespace eng {
namespace {

// A float on a component that clips can drive. Entries may share a name as long as accepts picks
// different components for them.
struct PropertyEntry {
  bool (*accepts)(const Component&);
  std::string name;
  std::function<float(const Component&)> get;
  std::function<void(Component&, float)> set;
};

// Entries never move, so tracks keep pointers to them.
std::vector<std::unique_ptr<PropertyEntry>>& property_registry() {
  // Built on the first call, so registering from another file's static initialiser works whatever
  // the initialisation order.
  static std::vector<std::unique_ptr<PropertyEntry>> r;
  return r;
}

// The earliest registered entry wins if several accept the component under this name; null if none
// does.
const PropertyEntry* find_property(const Component& c, std::string_view name) {
  for (const auto& e : property_registry()) {
    if (e->name == name && e->accepts(c)) return e.get();
  }
  return nullptr;
}

// Keys under which the bone references are stored. The order must match kBoneNames, since both are
// indexed by the bone's number.
constexpr const char* kBoneFields[kHumanBoneCount] = {"hips",
                                                      "spine",
                                                      "chest",
                                                      "neck",
                                                      "head",
                                                      "left_upper_arm",
                                                      "left_lower_arm",
                                                      "left_hand",
                                                      "right_upper_arm",
                                                      "right_lower_arm",
                                                      "right_hand",
                                                      "left_upper_leg",
                                                      "left_lower_leg",
                                                      "left_foot",
                                                      "right_upper_leg",
                                                      "right_lower_leg",
                                                      "right_foot"};
// Object names that Animator::bone looks for when no reference is set, indexed by the HumanBone
// value.
constexpr const char* kBoneNames[kHumanBoneCount] = {
    "Hips",         "Spine",    "Chest",         "Neck",          "Head",      "LeftUpperArm",
    "LeftLowerArm", "LeftHand", "RightUpperArm", "RightLowerArm", "RightHand", "LeftUpperLeg",
    "LeftLowerLeg", "LeftFoot", "RightUpperLeg", "RightLowerLeg", "RightFoot"};

// Runs the animators in the order they were enabled. Entries of disabled ones are cleared
// and dropped after the walk, so enabling or disabling during it is safe.
class AnimationService : public Service {
 public:
  explicit AnimationService(Scene& scene) : scene_(scene) {}
  void add(Handle h) { list_.push_back(h); }
  // Overwrites instead of erasing, so that the indices of a walk in progress in animate stay put.
  void remove(Handle h) { std::replace(list_.begin(), list_.end(), h, Handle{}); }
  void animate(float dt) override {
    // Goes by index and reads the size again each time, because evaluate may lead to an add that
    // reallocates the list. An animator added during the walk still gets its turn in the same
    // walk.
    for (size_t i = 0; i < list_.size(); ++i) {
      if (Component* c = scene_.component_at(list_[i])) static_cast<Animator*>(c)->evaluate(dt);
    }
    std::erase(list_, Handle{});
  }

 private:
  Scene& scene_;
  std::vector<Handle> list_;
};

// Negative infinity stands for no start time asked for: play then leaves a state that is already
// current alone, and start_fade begins at 0.
bool is_default_time(float t) { return std::isinf(t) && t < 0; }

}  // namespace

// Without a type, "position.y" gives {Position, 1}, while "position" and "position.w" are Invalid
// and "positions" is a Property. With a type, even "position.x" names a component's property. An
// empty property is Invalid in either case.
ChannelTarget parse_channel_property(const std::string& type, const std::string& property) {
  if (property.empty()) return {};
  if (!type.empty()) return {ChannelTarget::Property, 0};
  static constexpr std::pair<const char*, ChannelTarget::Kind> kinds[] = {
      {"position", ChannelTarget::Position},
      {"rotation", ChannelTarget::Rotation},
      {"scale", ChannelTarget::Scale}};
  for (const auto& [name, kind] : kinds) {
    const size_t n = std::strlen(name);
    // The name must be the whole property or be followed by a dot; otherwise a longer word that
    // starts the same would be taken for a transform.
    if (property.compare(0, n, name) != 0 || (property.size() > n && property[n] != '.')) continue;
    if (property.size() == n + 2 && property[n + 1] >= 'x' && property[n + 1] <= 'z') {
      return {kind, property[n + 1] - 'x'};
    }
    return {};
  }
  return {ChannelTarget::Property, 0};
}

// Playback state behind one animator. params and layers run parallel to the controller's lists and
// feeds runs parallel to clips, so each pair has to be rebuilt together.
struct Animator::Runtime {
  struct Playing {
    // Index into the layer's states; -1 plays nothing.
    int state = -1;
    // One unit is one pass through the state. It is not wrapped here, so 2.25 is a quarter into
    // the third pass; sample wraps or clamps it for each clip.
    float time = 0;  // normalised
  };
  struct Layer {
    Playing cur, prev;  // prev plays only while fading
    // Seconds faded so far and in total, counted in the animator's own time, so speed stretches or
    // shortens a fade.
    float fade = 0, fade_length = 0;
    bool fading = false;
    bool fresh = true;  // entered since the last evaluation: shown before it advances
    float weight = 1;
  };
  // One driven value: a transform's position, rotation or scale, or a registered float.
  struct Track {
    ChannelTarget::Kind kind;
    Ref<Object> object;
    // Empty for transform tracks.
    Ref<Component> component;
    const PropertyEntry* property = nullptr;
    float rest[4] = {};  // the value found at binding: xyz, a quaternion, or one float
    // Sine and cosine of the rest pose's half Euler angles, for axes a clip leaves out.
    float rest_turn[3][2] = {};
    // The value after the layers laid so far; it starts each evaluation at rest.
    float out[4] = {};
    float acc[4] = {};  // the current layer's weighted sum
    // The clip weight that went into acc. What it lacks to 1 is made up from rest.
    float wsum = 0;
    uint32_t stamp = 0;  // the layer pass that last reset acc
  };
  // The curves of one clip that feed one track (x, y, z; a property uses the first).
  struct Feed {
    // An index, not a pointer, because tracks can still grow while bind builds the feeds. It stays
    // valid since tracks are only appended.
    int track;
    // Point into the clip's channels; null for an axis the clip leaves out.
    const Curve* curve[3];
  };

  Asset<Controller> controller;  // the one the layers were set up for
  std::vector<float> params;
  std::vector<Layer> layers;
  // Tracks outlive controller swaps, so values only an old controller drove return to rest.
  std::vector<Track> tracks;
  std::vector<const Clip*> clips;        // every clip of the controller
  std::vector<std::vector<Feed>> feeds;  // per clip
  bool bound = false;
  // Raised for each layer pass. A track whose own stamp differs still holds sums of an earlier
  // pass.
  uint32_t stamp = 0;
  std::vector<int> touched;  // tracks fed in the current layer pass
  std::vector<std::string> warned;
};

namespace {

using Runtime = Animator::Runtime;

// Commands may come every frame, so a text is logged only once per animator. The list survives a
// change of controller.
void warn_once(Runtime& r, const Animator& a, const std::string& what) {
  if (std::find(r.warned.begin(), r.warned.end(), what) != r.warned.end()) return;
  r.warned.push_back(what);
  log_warn(a.object().path(), ": Animator: ", what);
}

// Calls f(clip, weight) for each clip the state plays, by the blend parameter's value.
template <class F>
void for_each_motion(const Runtime& r, const AnimState& s, F&& f) {
  // A negative index marks a state with a single clip. Without a clip f is not called at all, and
  // the state's weight goes to the rest pose.
  if (s.blend_parameter < 0) {
    if (s.clip) f(s.clip.get(), 1.0f);
    return;
  }
  const auto& m = s.blend;
  const float p = r.params[s.blend_parameter];
  const size_t n = m.size();
  // Values outside the thresholds play the end clip alone. This also bounds the search below: the
  // last threshold is above p, so i + 1 stays inside the list.
  if (n == 1 || p <= m[0].threshold) return f(m[0].clip.get(), 1.0f);
  if (p >= m[n - 1].threshold) return f(m[n - 1].clip.get(), 1.0f);
  // With thresholds 0, 2 and 6 and a value of 3, i stops at 1 and t is 0.25, so the second clip
  // gets 0.75 and the third 0.25. The gap can't be zero because parse_controller demands rising
  // thresholds.
  size_t i = 0;
  while (p >= m[i + 1].threshold) ++i;
  const float t = (p - m[i].threshold) / (m[i + 1].threshold - m[i].threshold);
  if (t < 1) f(m[i].clip.get(), 1 - t);
  if (t > 0) f(m[i + 1].clip.get(), t);
}

// Seconds per normalised unit: a blend lasts as long as its clips, weighted.
float state_length(const Runtime& r, const AnimState& s) {
  // Clips of 1 and 2 seconds at weights 0.75 and 0.25 give 1.25 seconds.
  float len = 0;
  for_each_motion(r, s, [&](const Clip* c, float w) { len += c->length * w; });
  // A state that plays nothing counts as one second long, which keeps the division in advance
  // valid.
  return len > 0 ? len : 1;
}

const AnimState& state_of(const Runtime& r, size_t layer, int state) {
  return r.controller->layers[layer].states[state];
}

// Turns seconds into normalised time: a step of 0.1 at state speed 2 in a state of 0.5 seconds
// adds 0.4. As the position is kept normalised, a changing blend parameter alters the rate but
// doesn't make the clips jump.
void advance(const Runtime& r, size_t layer, Runtime::Playing& p, float step) {
  if (p.state < 0) return;
  const AnimState& s = state_of(r, layer, p.state);
  p.time += step * s.speed / state_length(r, s);
}

// q and -q are the same rotation, but summed with opposite signs they would cancel out. So each
// one after the first is flipped to the side of the sum so far. The caller adds w to wsum
// afterwards.
void add_rotation(Runtime::Track& k, Quat q, float w) {
  if (k.wsum > 0 && k.acc[0] * q.x + k.acc[1] * q.y + k.acc[2] * q.z + k.acc[3] * q.w < 0) {
    q = {-q.x, -q.y, -q.z, -q.w};
  }
  k.acc[0] += q.x * w;
  k.acc[1] += q.y * w;
  k.acc[2] += q.z * w;
  k.acc[3] += q.w * w;
}

Quat quat_of(const float* v) { return Quat{v[0], v[1], v[2], v[3]}; }

// Writes the sine, then the cosine, of half the angle: 90 degrees gives about 0.707 for both.
void half_turn(float degrees, float* out) {
  const float h = degrees * kDeg2Rad * 0.5f;
  out[0] = std::sin(h);
  out[1] = std::cos(h);
}

// Quat::euler from precomputed half-angle sines and cosines (x, y, z): Qy * Qx * Qz. The
// figures' clips turn one axis of most bones, so this saves two thirds of the trigonometry.
Quat euler_of(const float (&turn)[3][2]) {
  return Quat{0, turn[1][0], 0, turn[1][1]} * Quat{turn[0][0], 0, 0, turn[0][1]} *
         Quat{0, 0, turn[2][0], turn[2][1]};
}

// Adds the clip's pose, weighted by w, to the sums of the tracks it feeds. The index found here
// also selects the feeds, which works because bind collected the clips of every state.
void sample(Runtime& r, const Clip* clip, float normalised, float w) {
  const size_t ci = std::find(r.clips.begin(), r.clips.end(), clip) - r.clips.begin();
  // A looping clip wraps, so 2.25 becomes 0.25 and, when played backwards, -0.25 becomes 0.75.
  // Others hold their first or last pose.
  const float u = clip->loop ? normalised - std::floor(normalised) : clamp01(normalised);
  const float t = u * clip->length;
  for (const Runtime::Feed& f : r.feeds[ci]) {
    Runtime::Track& k = r.tracks[f.track];
    // First touch in this layer pass: clear the old sums and note the track once for
    // evaluate_layer. Tracks that no clip feeds cost nothing and keep their out value.
    if (k.stamp != r.stamp) {
      k.stamp = r.stamp;
      std::fill(std::begin(k.acc), std::end(k.acc), 0.0f);
      k.wsum = 0;
      r.touched.push_back(f.track);
    }
    switch (k.kind) {
      case ChannelTarget::Position:
      case ChannelTarget::Scale:
        for (int a = 0; a < 3; ++a) {
          // An axis without a curve contributes its rest value, so a clip with only position.y
          // does not pull x and z to zero.
          k.acc[a] += (f.curve[a] ? f.curve[a]->evaluate(t) : k.rest[a]) * w;
        }
        break;
      case ChannelTarget::Rotation: {
        float turn[3][2];
        for (int a = 0; a < 3; ++a) {
          if (f.curve[a]) {
            half_turn(f.curve[a]->evaluate(t), turn[a]);
          } else {
            turn[a][0] = k.rest_turn[a][0], turn[a][1] = k.rest_turn[a][1];
          }
        }
        add_rotation(k, euler_of(turn), w);
        break;
      }
      case ChannelTarget::Property:
        k.acc[0] += f.curve[0]->evaluate(t) * w;
        break;
      case ChannelTarget::Invalid:
        break;
    }
    // Comes after the switch because add_rotation reads a wsum of zero as the first contribution.
    k.wsum += w;
  }
}

// Poses the layer's playing states into acc, then lays the result over out by `weight`.
void evaluate_layer(Runtime& r, size_t li, float weight) {
  // Makes the sums of the previous layer stale without visiting the tracks.
  ++r.stamp;
  r.touched.clear();
  const Runtime::Layer& L = r.layers[li];
  // The share of the current state: 0.1 seconds into a fade of 0.4 it gets 0.25 and prev gets
  // 0.75. start_fade sets fading only with a length above zero.
  const float to = L.fading ? clamp01(L.fade / L.fade_length) : 1;
  auto play = [&](const Runtime::Playing& p, float w) {
    if (p.state < 0 || w <= 0) return;
    for_each_motion(r, state_of(r, li, p.state),
                    [&](const Clip* c, float mw) { sample(r, c, p.time, w * mw); });
  };
  if (L.fading) play(L.prev, 1 - to);
  play(L.cur, to);
  for (const int ti : r.touched) {
    Runtime::Track& k = r.tracks[ti];
    // If one of two evenly blended clips doesn't drive this track, wsum is 0.5 and the rest value
    // gets the other half. Otherwise the sum would shrink towards zero.
    const float missing = 1 - k.wsum;  // clips of the blend that leave this value at rest
    if (k.kind == ChannelTarget::Rotation) {
      if (missing > 0) add_rotation(k, quat_of(k.rest), missing);
      // A weighted sum of unit quaternions is generally shorter than 1, so it has to be normalised
      // before use as a rotation.
      const Quat q = quat_of(k.acc).normalized();
      // At full weight the layer replaces what lies below; otherwise it moves the lower layers'
      // result towards its own pose.
      const Quat o = weight >= 1 ? q : Quat::slerp(quat_of(k.out), q, weight);
      k.out[0] = o.x, k.out[1] = o.y, k.out[2] = o.z, k.out[3] = o.w;
    } else {
      // A property uses only the first of the three; the other two stay zero.
      for (int a = 0; a < 3; ++a) {
        if (missing > 0) k.acc[a] += k.rest[a] * missing;
        k.out[a] = weight >= 1 ? k.acc[a] : lerp_unclamped(k.out[a], k.acc[a], weight);
      }
    }
  }
}

// Returns the index of the track for this target, appending one if there is none. Reuse matters
// when a new controller is bound: the rest value was read before this track first wrote to the
// target, and reading it again would take an animated pose for the rest pose.
int track_for(Runtime& r, ChannelTarget::Kind kind, Object& target, Component* comp,
              const PropertyEntry* property) {
  const Handle oh = target.handle();
  const Handle ch = comp ? comp->handle() : Handle{};
  for (size_t i = 0; i < r.tracks.size(); ++i) {
    const Runtime::Track& k = r.tracks[i];
    if (k.kind == kind && k.object.handle() == oh && k.component.handle() == ch &&
        k.property == property) {
      return static_cast<int>(i);
    }
  }
  Runtime::Track k;
  k.kind = kind;
  k.object = &target;
  k.component = comp;
  k.property = property;
  const Transform& t = target.transform();
  switch (kind) {
    case ChannelTarget::Position:
    case ChannelTarget::Scale: {
      const Vec3 v = kind == ChannelTarget::Position ? t.local_position() : t.local_scale();
      k.rest[0] = v.x, k.rest[1] = v.y, k.rest[2] = v.z;
      break;
    }
    case ChannelTarget::Rotation: {
      const Quat q = t.local_rotation();
      k.rest[0] = q.x, k.rest[1] = q.y, k.rest[2] = q.z, k.rest[3] = q.w;
      // Clips give rotations as Euler angles per axis, so the rest pose is kept in that form too,
      // to stand in for missing axes.
      const Vec3 e = q.to_euler();
      for (int a = 0; a < 3; ++a) half_turn(e[a], k.rest_turn[a]);
      break;
    }
    case ChannelTarget::Property:
      k.rest[0] = property->get(*comp);
      break;
    case ChannelTarget::Invalid:
      break;
  }
  r.tracks.push_back(k);
  return static_cast<int>(r.tracks.size() - 1);
}

// Finds every channel's target below the animator; channels without one are left out.
void bind(Animator& a, Runtime& r) {
  // Tracks are kept on purpose; only the lists that belong to the controller are rebuilt.
  r.clips.clear();
  r.feeds.clear();
  auto add_clip = [&](const Clip* c) {
    // States may share a clip; it is bound once, and sample finds it by its pointer.
    if (c && std::find(r.clips.begin(), r.clips.end(), c) == r.clips.end()) r.clips.push_back(c);
  };
  for (const AnimLayer& l : r.controller->layers) {
    for (const AnimState& s : l.states) {
      add_clip(s.clip.get());
      for (const BlendMotion& m : s.blend) add_clip(m.clip.get());
    }
  }
  for (const Clip* clip : r.clips) {
    std::vector<Runtime::Feed> feeds;
    for (const ClipChannel& ch : clip->channels) {
      // An empty path means the animator's own object.
      Object* target = ch.path.empty() ? &a.object() : a.object().find(ch.path);
      if (!target) {
        warn_once(r, a, "no object '" + ch.path + "' for a clip's " + ch.property);
        continue;
      }
      const ChannelTarget t = parse_channel_property(ch.type, ch.property);
      int ti = -1;
      if (t.kind == ChannelTarget::Property) {
        const ComponentType* wanted = ch.type.empty() ? nullptr : find_component_type(ch.type);
        for (const auto& c : target->components()) {
          // An unknown type leaves wanted null, which skips every component and ends in the
          // warning below. Without a type, the first component with such a property is taken.
          if (!ch.type.empty() && (!wanted || c->type().type != wanted->type)) continue;
          if (const PropertyEntry* p = find_property(*c, ch.property)) {
            ti = track_for(r, t.kind, *target, c.get(), p);
            break;
          }
        }
        if (ti < 0) {
          warn_once(r, a,
                    "no component with '" + ch.property + "' on '" + ch.path + "'" +
                        (ch.type.empty() ? "" : " of type " + ch.type));
          continue;
        }
      } else {
        ti = track_for(r, t.kind, *target, nullptr, nullptr);
      }
      // Channels for the same target merge: position.x and position.y fill two curves of one feed,
      // so the track's weight is counted once per clip.
      auto it = std::find_if(feeds.begin(), feeds.end(),
                             [&](const Runtime::Feed& f) { return f.track == ti; });
      if (it == feeds.end()) it = feeds.insert(feeds.end(), Runtime::Feed{ti, {}});
      it->curve[t.axis] = &ch.curve;
    }
    // Added even when empty, to keep the index equal to the clip's.
    r.feeds.push_back(std::move(feeds));
  }
  r.bound = true;
}

}  // namespace

void HumanoidBones::fields(Fields& f) {
  for (int i = 0; i < kHumanBoneCount; ++i) f(kBoneFields[i], bone[i]);
}

const char* human_bone_name(HumanBone b) { return kBoneNames[static_cast<int>(b)]; }

// Defaulted here, where Runtime is complete, since the unique_ptr in rt_ needs the full type to
// delete it.
Animator::Animator() = default;
Animator::Animator(const Animator& o) = default;
Animator::~Animator() = default;

void Animator::fields(Fields& f) {
  f("controller", controller)("speed", speed)("apply_root_motion", apply_root_motion)("bones",
                                                                                      bones);
}

std::string Animator::validate() const {
  // An empty string means valid. Infinity is refused as well as NaN.
  return std::isfinite(speed) ? "" : "speed must be a number";
}

void Animator::on_enable() {
  // If the service is added later, install_anim picks up the animators that are already enabled.
  if (auto* s = object().scene().service<AnimationService>()) {
    s->add(handle());
  } else {
    warn_once(*runtime(), *this, "the scene has no animation service; it does not play");
  }
}

void Animator::on_disable() {
  if (auto* s = object().scene().service<AnimationService>()) s->remove(handle());
}

// Const because the queries need it as well. It makes the Runtime on first use and compares the
// controller on each call, so a value assigned straight to the field is noticed too.
Animator::Runtime* Animator::runtime() const {
  auto& p = rt_.value;
  if (!p) p = std::make_unique<Runtime>();
  Runtime& r = *p;
  if (r.controller.data != controller.data) {
    r.controller = controller;
    // Leads the next evaluate to bind again; parameters and layers are reset right here, so
    // commands given before that already apply to the new controller.
    r.bound = false;
    r.params.clear();
    r.layers.clear();
    // With no controller both lists stay empty, and the range checks of the layer methods then
    // turn down any index.
    if (const Controller* c = controller.get()) {
      for (const AnimParameter& param : c->parameters) r.params.push_back(param.value);
      for (const AnimLayer& l : c->layers) {
        Runtime::Layer layer;
        layer.cur.state = l.default_state;
        layer.weight = l.weight;
        r.layers.push_back(layer);
      }
    }
  }
  return p.get();
}

void Animator::set_controller(Asset<Controller> c) {
  controller = std::move(c);
  // Sets the layers up at once instead of at the next call. Passing the controller already in use
  // resets nothing.
  runtime();
}

namespace {

// The layer and state for a command, or a warning and {-1, -1}.
std::pair<int, int> find_state(Runtime& r, const Animator& a, std::string_view name, int layer) {
  const Controller* c = r.controller.get();
  if (!c) {
    warn_once(r, a, "no controller to play '" + std::string(name) + "'");
    return {-1, -1};
  }
  if (layer >= static_cast<int>(c->layers.size()) || layer < -1) {
    warn_once(r, a, "no layer " + std::to_string(layer));
    return {-1, -1};
  }
  // Layer -1 searches the layers in order, and the first state of that name wins.
  const int first = layer < 0 ? 0 : layer;
  const int last = layer < 0 ? static_cast<int>(c->layers.size()) - 1 : layer;
  for (int li = first; li <= last; ++li) {
    const auto& states = c->layers[li].states;
    for (size_t si = 0; si < states.size(); ++si) {
      if (states[si].name == name) return {li, static_cast<int>(si)};
    }
  }
  warn_once(r, a, "no state '" + std::string(name) + "'");
  return {-1, -1};
}

void start_fade(Runtime& r, int li, int si, float seconds, float start) {
  Runtime::Layer& L = r.layers[li];
  const Runtime::Playing to{si, is_default_time(start) ? 0 : start};
  // Holds the times for one evaluation, so the new state is shown at its start time and the fade
  // at 0 before either moves on.
  L.fresh = true;
  if (seconds > 0 && L.cur.state >= 0) {
    // Only two states can mix. A fade begun during another one drops the state that was fading out
    // and starts from the one that was fading in.
    L.prev = L.cur;
    L.fading = true;
    L.fade = 0;
    L.fade_length = seconds;
  } else {
    // No duration, or nothing to fade from, makes it a plain cut.
    L.fading = false;
  }
  L.cur = to;
}

}  // namespace

void Animator::play(std::string_view state, int layer, float normalised_time) {
  Runtime& r = *runtime();
  const auto [li, si] = find_state(r, *this, state, layer);
  if (si < 0) return;
  Runtime::Layer& L = r.layers[li];
  // Ends a running fade even if the state asked for is already current.
  L.fading = false;
  // Calling play every frame with the same state therefore doesn't restart it; an explicit time
  // does move it.
  if (is_default_time(normalised_time) && L.cur.state == si) return;
  L.cur = {si, is_default_time(normalised_time) ? 0 : normalised_time};
  L.fresh = true;
}

void Animator::cross_fade(std::string_view state, float duration, int layer,
                          float normalised_time) {
  Runtime& r = *runtime();
  const auto [li, si] = find_state(r, *this, state, layer);
  if (si < 0) return;
  const Runtime::Layer& L = r.layers[li];
  // The duration is a share of the current state's length: 0.25 of a 2 second state fades for 0.5
  // seconds. With no current state it comes to 0, a cut.
  const float from = L.cur.state < 0 ? 0 : state_length(r, state_of(r, li, L.cur.state));
  start_fade(r, li, si, duration * from, normalised_time);
}

void Animator::cross_fade_fixed(std::string_view state, float seconds, int layer,
                                float normalised_time) {
  Runtime& r = *runtime();
  const auto [li, si] = find_state(r, *this, state, layer);
  if (si < 0) return;
  start_fade(r, li, si, seconds, normalised_time);
}

void Animator::set_float(std::string_view name, float value) {
  Runtime& r = *runtime();
  if (const Controller* c = r.controller.get()) {
    for (size_t i = 0; i < c->parameters.size(); ++i) {
      if (c->parameters[i].name != name) continue;
      // A NaN would spread through the blend weights into the poses, so the old value is kept.
      if (std::isnan(value))
        return warn_once(r, *this, "parameter '" + std::string(name) + "' set to NaN");
      r.params[i] = value;
      return;
    }
  }
  warn_once(r, *this, "no parameter '" + std::string(name) + "'");
}

// An unknown name gives 0 without a warning, unlike set_float.
float Animator::get_float(std::string_view name) const {
  const Runtime& r = *runtime();
  if (const Controller* c = r.controller.get()) {
    for (size_t i = 0; i < c->parameters.size(); ++i) {
      if (c->parameters[i].name == name) return r.params[i];
    }
  }
  return 0;
}

// The weight is clamped to [0, 1]. The first layer stores one too, but evaluate plays it at full
// weight regardless.
void Animator::set_layer_weight(int layer, float weight) {
  Runtime& r = *runtime();
  if (layer < 0 || layer >= static_cast<int>(r.layers.size())) {
    return warn_once(r, *this, "no layer " + std::to_string(layer));
  }
  r.layers[layer].weight = clamp01(weight);
}

float Animator::layer_weight(int layer) const {
  const Runtime& r = *runtime();
  return layer >= 0 && layer < static_cast<int>(r.layers.size()) ? r.layers[layer].weight : 0;
}

int Animator::layer_count() const { return static_cast<int>(runtime()->layers.size()); }

// The view points at the name inside the controller, so it must not outlive that.
std::string_view Animator::current_state(int layer) const {
  const Runtime& r = *runtime();
  if (layer < 0 || layer >= static_cast<int>(r.layers.size())) return "";
  return state_of(r, layer, r.layers[layer].cur.state).name;
}

float Animator::normalised_time(int layer) const {
  const Runtime& r = *runtime();
  return layer >= 0 && layer < static_cast<int>(r.layers.size()) ? r.layers[layer].cur.time : 0;
}

bool Animator::in_transition(int layer) const {
  const Runtime& r = *runtime();
  return layer >= 0 && layer < static_cast<int>(r.layers.size()) && r.layers[layer].fading;
}

Object* Animator::bone(HumanBone b) const {
  const int i = static_cast<int>(b);
  // A reference set by hand wins over the search by name.
  if (Object* o = bones.bone[i].get()) return o;
  Object* found = nullptr;
  object().walk([&](Object& o) {
    // The walk goes on after a match; the test on found keeps the first one.
    if (!found && o.name() == kBoneNames[i]) found = &o;
  });
  return found;
}

// Times advance for every layer before any pose is computed, and targets are written only after
// the last layer, so each track is set once with its final value.
void Animator::evaluate(float dt) {
  Runtime& r = *runtime();
  if (!r.controller) return;
  if (!r.bound) bind(*this, r);
  const float step = dt * speed;
  for (size_t li = 0; li < r.layers.size(); ++li) {
    Runtime::Layer& L = r.layers[li];
    if (L.fresh) {
      L.fresh = false;
      continue;
    }
    advance(r, li, L.cur, step);
    if (L.fading) {
      advance(r, li, L.prev, step);
      // The absolute value lets a fade finish when speed is negative and the clips run backwards.
      L.fade += std::fabs(step);
      if (L.fade >= L.fade_length) L.fading = false;
    }
  }
  // Starting from rest, not from last frame's result, keeps partial layer weights from piling up
  // and returns tracks that nothing drives any more.
  for (Runtime::Track& k : r.tracks) std::copy(std::begin(k.rest), std::end(k.rest), k.out);
  for (size_t li = 0; li < r.layers.size(); ++li) {
    const float w = li == 0 ? 1 : r.layers[li].weight;
    if (w > 0) evaluate_layer(r, li, w);
  }
  for (const Runtime::Track& k : r.tracks) {
    if (k.kind == ChannelTarget::Property) {
      // The component or object may have been destroyed since binding; its track is then skipped.
      if (Component* c = k.component.get()) k.property->set(*c, k.out[0]);
      continue;
    }
    Object* o = k.object.get();
    if (!o) continue;
    Transform& t = o->transform();
    const Vec3 v{k.out[0], k.out[1], k.out[2]};
    switch (k.kind) {
      case ChannelTarget::Position:
        t.set_local_position(v);
        break;
      case ChannelTarget::Rotation:
        t.set_local_rotation(quat_of(k.out));
        break;
      case ChannelTarget::Scale:
        t.set_local_scale(v);
        break;
      default:
        break;
    }
  }
}

void register_animated_property(bool (*accepts)(const Component&), std::string property,
                                std::function<float(const Component&)> get,
                                std::function<void(Component&, float)> set) {
  // Registering the same pair again swaps the functions inside the existing entry, so tracks that
  // point to it use the new ones.
  for (auto& e : property_registry()) {
    if (e->accepts == accepts && e->name == property) {
      e->get = std::move(get);
      e->set = std::move(set);
      return;
    }
  }
  property_registry().push_back(std::make_unique<PropertyEntry>(
      PropertyEntry{accepts, std::move(property), std::move(get), std::move(set)}));
}

void install_anim(Scene& scene) {
  // A second call changes nothing, so animators aren't listed twice.
  if (scene.service<AnimationService>()) return;
  auto& s = scene.add_service<AnimationService>(scene);
  // Animators enabled before the service existed.
  for (Object* root : scene.roots()) {
    root->walk(
        [&](Object& o) {
          for (Animator* a : o.get_components<Animator>()) {
            // Disabled ones are left out, as on_enable adds them when their time comes.
            if (a->is_active_and_enabled()) s.add(a->handle());
          }
        },
        false);
  }
}

}  // namespace eng
