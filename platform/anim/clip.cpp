/*
 * Reads clips and controllers from JSON and registers their loaders along with the Animator
 * component. The text goes into plain structs first; a check then validates them and builds the
 * result, and the first fault ends the parse with a message that names file and line. The
 * animator's playing code relies on what is checked here without testing it again: layers have
 * states, blends have motions with rising thresholds, and parameter names are resolved to valid
 * indices.
 */
#include <algorithm>
#include <nlohmann/json.hpp>

#include "platform/anim/anim.h"
#include "platform/anim/binding.h"
#include "platform/content/content.h"
#include "platform/content/field_json.h"
#include "platform/content/line_index.h"
#include "platform/json/parse.h"

namespace eng {
namespace {

using nlohmann::json;

// The files' shapes, read through the content's field reader so that unknown keys and wrong
// types are reported like everywhere else.
struct ChannelFile {
  std::string path, type, property;
  Curve curve;
  void fields(Fields& f) { f("path", path)("type", type)("property", property)("curve", curve); }
};
struct ClipFile {
  // The 0 is not taken as a length: parse_clip looks in the document to see whether one was given.
  float length = 0;
  bool loop = false;
  std::vector<ChannelFile> channels;
  void fields(Fields& f) { f("length", length)("loop", loop)("channels", channels); }
};

struct MotionFile {
  Asset<Clip> clip;
  float threshold = 0;
  void fields(Fields& f) { f("clip", clip)("threshold", threshold); }
};
struct BlendFile {
  std::string parameter;
  std::vector<MotionFile> motions;
  void fields(Fields& f) { f("parameter", parameter)("motions", motions); }
};
struct StateFile {
  std::string name;
  float speed = 1;
  Asset<Clip> clip;
  // Holds defaults when the state has no blend, so parse_controller asks the document whether the
  // key is there.
  BlendFile blend;
  void fields(Fields& f) { f("name", name)("speed", speed)("clip", clip)("blend", blend); }
};
struct LayerFile {
  std::string name;
  float weight = 1;
  // Name of the state the layer starts in. Left empty, AnimLayer keeps its own default index.
  std::string default_state;
  std::vector<StateFile> states;
  void fields(Fields& f) {
    f("name", name)("weight", weight)("default", default_state)("states", states);
  }
};
struct ParameterFile {
  std::string name;
  float value = 0;
  void fields(Fields& f) { f("name", name)("value", value); }
};
struct ControllerFile {
  std::vector<ParameterFile> parameters;
  std::vector<LayerFile> layers;
  void fields(Fields& f) { f("parameters", parameters)("layers", layers); }
};

// Parses `text` into R, runs `check` (which throws ContentError for authored faults) and
// formats any problem as "<file>:<line>: <pointer>: <what>".
template <class R, class Check>
bool read_file(const std::string& text, const std::string& file, R& out, std::string& error,
               Check&& check) {
  json doc;
  // Text that isn't valid JSON has no document to point into, so the parser's own line is used.
  if (JsonProblem problem; !parse_json(text, doc, problem)) {
    error = file + ":" + std::to_string(problem.line) + ": " +
            (problem.pointer.empty() ? "" : problem.pointer + ": ") + problem.what;
    return false;
  }
  try {
    // The fields are read before check runs, so check can rely on their types. It also gets the
    // document, since a struct can't tell a missing key from one set to its default.
    read_fields([&](Fields& f) { out.fields(f); }, doc, "", {});
    check(doc);
    return true;
  } catch (const ContentError& e) {
    // The fault carries only a JSON pointer; the line index that turns it into a line is built
    // here, on failure alone. An empty pointer, the whole document, is printed as "/".
    error = file + ":" + std::to_string(LineIndex(text).line_of(e.pointer)) + ": " +
            (e.pointer.empty() ? "/" : e.pointer) + ": " + e.what();
    return false;
  }
}

// Builds the pointer to a key of a list entry: at("channels", 2, "property") is
// "/channels/2/property".
std::string at(const char* list, size_t i, const char* key) {
  return pointer_child(pointer_child(std::string("/") + list, i), key);
}

// Hands parse the path that read_content_file found, not the asset's name, so messages show the
// file to open.
template <class T>
std::shared_ptr<const T> load_file(const std::string& name, std::string& error,
                                   std::shared_ptr<const T> (*parse)(const std::string&,
                                                                     const std::string&,
                                                                     std::string&)) {
  std::string path, text;
  if (!read_content_file(name, path, text, error)) return nullptr;
  return parse(text, path, error);
}

}  // namespace

// Returns null and fills error on a fault. Entries move from the file structs into the clip one by
// one, so the checks on a channel have to come before its move.
std::shared_ptr<const Clip> parse_clip(const std::string& text, const std::string& file,
                                       std::string& error) {
  ClipFile f;
  auto clip = std::make_shared<Clip>();
  const bool ok = read_file(text, file, f, error, [&](const json& doc) {
    float last_key = 0;
    for (size_t i = 0; i < f.channels.size(); ++i) {
      ChannelFile& c = f.channels[i];
      // The same function that bind uses, so a channel accepted here has a kind the animator can
      // handle.
      const ChannelTarget t = parse_channel_property(c.type, c.property);
      if (t.kind == ChannelTarget::Invalid) {
        throw ContentError(
            at("channels", i, "property"),
            c.property.empty()
                ? "a channel needs a property"
                : "'" + c.property + "' is not position, rotation or scale .x, .y or .z");
      }
      if (c.curve.keys.empty())
        throw ContentError(at("channels", i, "curve"), "a curve needs keys");
      // Two channels for one value would overwrite each other's curve when bound. The comparison
      // uses the clip's channels because the earlier entries of f.channels have already been moved
      // from.
      for (size_t k = 0; k < i; ++k) {
        const ClipChannel& o = clip->channels[k];
        if (o.path == c.path && o.type == c.type && o.property == c.property) {
          throw ContentError(at("channels", i, "property"), "'" + c.path + "' " + c.property +
                                                                " is already animated by channel " +
                                                                std::to_string(k));
        }
      }
      // Has to be read before the curve is moved away below.
      last_key = std::max(last_key, c.curve.end_time());
      clip->channels.push_back(
          {std::move(c.path), std::move(c.type), std::move(c.property), std::move(c.curve)});
    }
    if (doc.contains("length")) {
      // Written as a negation so that NaN fails too.
      if (!(f.length > 0)) throw ContentError("/length", "a clip's length must be above 0");
      clip->length = f.length;
    } else {
      // Curves ending at 0.5 and 1.2 seconds give a length of 1.2. If the only keys are at 0, the
      // clip lasts 1 second, which avoids a length of zero.
      clip->length = last_key > 0 ? last_key : 1;
    }
    clip->loop = f.loop;
  });
  return ok ? clip : nullptr;
}

// Parameters are built before the layers because blends look them up by name. A fault anywhere
// discards the whole controller, so a caller never gets a partly built one.
std::shared_ptr<const Controller> parse_controller(const std::string& text, const std::string& file,
                                                   std::string& error) {
  ControllerFile f;
  auto out = std::make_shared<Controller>();
  const bool ok = read_file(text, file, f, error, [&](const json& doc) {
    for (size_t i = 0; i < f.parameters.size(); ++i) {
      const ParameterFile& p = f.parameters[i];
      if (p.name.empty())
        throw ContentError(at("parameters", i, "name"), "a parameter needs a name");
      for (size_t k = 0; k < i; ++k) {
        if (f.parameters[k].name == p.name) {
          throw ContentError(at("parameters", i, "name"), "a second parameter '" + p.name + "'");
        }
      }
      out->parameters.push_back({p.name, p.value});
    }
    if (f.layers.empty()) throw ContentError("/layers", "a controller needs a layer");
    for (size_t li = 0; li < f.layers.size(); ++li) {
      LayerFile& l = f.layers[li];
      const std::string lp = pointer_child("/layers", li);
      // The negated form also turns down NaN.
      if (!(l.weight >= 0 && l.weight <= 1)) {
        throw ContentError(pointer_child(lp, "weight"), "a layer's weight is in [0, 1]");
      }
      if (l.states.empty())
        throw ContentError(pointer_child(lp, "states"), "a layer needs a state");
      AnimLayer layer;
      layer.name = l.name;
      layer.weight = l.weight;
      for (size_t si = 0; si < l.states.size(); ++si) {
        StateFile& s = l.states[si];
        const std::string sp = pointer_child(pointer_child(lp, "states"), si);
        if (s.name.empty()) throw ContentError(pointer_child(sp, "name"), "a state needs a name");
        // Commands find a state by name, so a second one of the same name in a layer could never
        // be reached. Other layers may reuse the name.
        for (size_t k = 0; k < si; ++k) {
          if (l.states[k].name == s.name) {
            throw ContentError(pointer_child(sp, "name"), "a second state '" + s.name + "'");
          }
        }
        AnimState state;
        state.name = s.name;
        state.speed = s.speed;
        state.clip = s.clip;
        // Asks the document, so that an empty blend object is reported and not taken for a state
        // without a blend. The lookups on the const document need their keys to exist, which the
        // loops over layers and states ensure.
        if (doc["layers"][li]["states"][si].contains("blend")) {
          const std::string bp = pointer_child(sp, "blend");
          if (s.clip) throw ContentError(bp, "a state plays a clip or a blend, not both");
          const auto& params = out->parameters;
          const auto it = std::find_if(params.begin(), params.end(), [&](const AnimParameter& p) {
            return p.name == s.blend.parameter;
          });
          if (it == params.end()) {
            throw ContentError(pointer_child(bp, "parameter"),
                               "no parameter '" + s.blend.parameter + "'");
          }
          // The runtime's parameter values are stored in the same order, so this index reads them
          // directly.
          state.blend_parameter = static_cast<int>(it - params.begin());
          if (s.blend.motions.empty()) {
            throw ContentError(pointer_child(bp, "motions"), "a blend needs motions");
          }
          for (size_t m = 0; m < s.blend.motions.size(); ++m) {
            const MotionFile& mf = s.blend.motions[m];
            const std::string mp = pointer_child(pointer_child(bp, "motions"), m);
            if (!mf.clip) throw ContentError(pointer_child(mp, "clip"), "a motion needs a clip");
            // for_each_motion divides by the gap between neighbours, so equal thresholds are
            // refused too: 0, 2, 2 fails at the third motion.
            if (m > 0 && !(mf.threshold > s.blend.motions[m - 1].threshold)) {
              throw ContentError(pointer_child(mp, "threshold"),
                                 "thresholds must rise from motion to motion");
            }
            state.blend.push_back({mf.clip, mf.threshold});
          }
        }
        layer.states.push_back(std::move(state));
      }
      // Looked up only once the layer's states are all built, so the default may name any of them.
      if (!l.default_state.empty()) {
        const auto it = std::find_if(layer.states.begin(), layer.states.end(),
                                     [&](const AnimState& s) { return s.name == l.default_state; });
        if (it == layer.states.end()) {
          throw ContentError(pointer_child(lp, "default"),
                             "no state '" + l.default_state + "' in this layer");
        }
        layer.default_state = static_cast<int>(it - layer.states.begin());
      }
      out->layers.push_back(std::move(layer));
    }
  });
  return ok ? out : nullptr;
}

// Makes the names "Animator", "clip" and "controller" known to the content system. Both loaders go
// through load_file and differ only in the parse function.
void register_anim_types() {
  register_component<Animator>("Animator");
  register_asset_loader<Clip>("clip", [](const std::string& name, std::string& error) {
    return load_file<Clip>(name, error, &parse_clip);
  });
  register_asset_loader<Controller>("controller", [](const std::string& name, std::string& error) {
    return load_file<Controller>(name, error, &parse_controller);
  });
}

}  // namespace eng
