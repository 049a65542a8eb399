/*
 * Converts component and record fields to and from JSON. A caller's visit function hands each
 * field, as a name and a FieldValue, to a Fields object: Reader looks the name up and parses into
 * the field, Writer stores the field's value under that name. Both pick an overload by the type
 * held in the FieldValue and recurse through records and lists, so a new field type needs an
 * overload in each. Reader reports a bad value by throwing ContentError with the JSON pointer of
 * the place; fields read before it keep their new values.
 */
#include "platform/content/field_json.h"

#include <cmath>
#include <limits>
#include <set>

#include "platform/content/content.h"
#include "platform/content/line_index.h"
#include "platform/scene/event.h"
#include "platform/scene/scene.h"

namespace eng {
namespace {

using nlohmann::json;

// A value as an error message quotes it: cut short, since a wrong value may be a whole list.
std::string shown(const json& j) {
  // A 100-byte text becomes its first 77 bytes plus "...", 80 in all.
  constexpr size_t kLongest = 80;
  std::string text = j.dump();
  if (text.size() > kLongest) text = text.substr(0, kLongest - 3) + "...";
  return text;
}

const char* wrap_name(WrapMode m) {
  switch (m) {
    case WrapMode::Loop:
      return "loop";
    case WrapMode::PingPong:
      return "ping_pong";
    case WrapMode::Clamp:
      break;
  }
  return "clamp";
}

// Reads one JSON object, or a single value through read(). It keeps references to the JSON and the
// resolver, so both must outlive it.
class Reader final : public Fields {
 public:
  Reader(const json& j, std::string pointer, const RefResolver& refs)
      : json_(j), pointer_(std::move(pointer)), refs_(refs) {}

  void visit(const char* name, FieldValue value) override {
    // A field absent from the JSON keeps the value it already had.
    const auto it = json_.find(name);
    if (it == json_.end()) return;
    used_.insert(name);
    read(value, *it, pointer_child(pointer_, name));
  }

  void read(FieldValue& value, const json& j, const std::string& ptr) {
    std::visit([&](auto& f) { read_one(f, j, ptr); }, value.v);
  }

  // Call this after the visit, since used_ holds only the names found so far. A misspelt key such
  // as "postion" matches no field and throws, unless `skip` lists it.
  void check_unused(std::initializer_list<const char*> skip) const {
    for (const auto& [key, v] : json_.items()) {
      if (used_.count(key)) continue;
      bool skipped = false;
      for (const char* s : skip) skipped |= key == s;
      if (!skipped) throw ContentError(pointer_child(pointer_, key), "unknown field '" + key + "'");
    }
  }

 private:
  static float number(const json& j, const std::string& ptr) {
    if (!j.is_number()) throw ContentError(ptr, "expected a number, got " + shown(j));
    const double d = j.get<double>();
    // Checked as a double before the cast: 1e39 is a valid double but too large for a float, and
    // casting it would be undefined.
    if (!std::isfinite(d) || std::fabs(d) > std::numeric_limits<float>::max()) {
      throw ContentError(ptr, "number out of range");
    }
    return static_cast<float>(d);
  }

  // Accepts lo to hi entries inclusive, so callers that pass 3 and 4 must look at the size before
  // using n[3].
  static std::vector<float> numbers(const json& j, const std::string& ptr, size_t lo, size_t hi,
                                    const char* what) {
    if (!j.is_array() || j.size() < lo || j.size() > hi) {
      throw ContentError(ptr, std::string("expected ") + what + ", got " + shown(j));
    }
    std::vector<float> out;
    for (size_t i = 0; i < j.size(); ++i) out.push_back(number(j[i], pointer_child(ptr, i)));
    return out;
  }

  static WrapMode wrap(const json& j, const std::string& ptr) {
    if (j == "clamp") return WrapMode::Clamp;
    if (j == "loop") return WrapMode::Loop;
    if (j == "ping_pong") return WrapMode::PingPong;
    throw ContentError(ptr, "expected \"clamp\", \"loop\" or \"ping_pong\", got " + shown(j));
  }

  Object* object_at(const json& j, const std::string& ptr) const {
    if (!j.is_string()) throw ContentError(ptr, "expected an object path or null, got " + shown(j));
    Object* o = refs_.object(j.get<std::string>());
    if (!o) throw ContentError(ptr, "no object at '" + j.get<std::string>() + "'");
    return o;
  }

  void read_one(bool* b, const json& j, const std::string& ptr) {
    if (!j.is_boolean()) throw ContentError(ptr, "expected true or false, got " + shown(j));
    *b = j.get<bool>();
  }
  void read_one(int* i, const json& j, const std::string& ptr) {
    if (!j.is_number_integer() || j.get<int64_t>() < std::numeric_limits<int>::min() ||
        j.get<int64_t>() > std::numeric_limits<int>::max()) {
      throw ContentError(ptr, "expected an integer, got " + shown(j));
    }
    *i = j.get<int>();
  }
  void read_one(float* f, const json& j, const std::string& ptr) { *f = number(j, ptr); }
  void read_one(std::string* s, const json& j, const std::string& ptr) {
    if (!j.is_string()) throw ContentError(ptr, "expected a string, got " + shown(j));
    *s = j.get<std::string>();
  }
  void read_one(Vec2* v, const json& j, const std::string& ptr) {
    const auto n = numbers(j, ptr, 2, 2, "[x, y]");
    *v = {n[0], n[1]};
  }
  void read_one(Vec3* v, const json& j, const std::string& ptr) {
    const auto n = numbers(j, ptr, 3, 3, "[x, y, z]");
    *v = {n[0], n[1], n[2]};
  }
  // The count picks the form: [0, 90, 0] is Euler angles, while [0, 0, 0, 2] is a quaternion and
  // is scaled to [0, 0, 0, 1].
  void read_one(Quat* q, const json& j, const std::string& ptr) {
    const auto n = numbers(j, ptr, 3, 4, "Euler angles [x, y, z] or a quaternion [x, y, z, w]");
    *q = n.size() == 3 ? Quat::euler(n[0], n[1], n[2]) : Quat{n[0], n[1], n[2], n[3]}.normalized();
  }
  void read_one(Color* c, const json& j, const std::string& ptr) {
    if (j.is_string()) {
      const auto parsed = Color::from_hex(j.get<std::string>());
      if (!parsed)
        throw ContentError(ptr, "expected \"#rrggbb\" or \"#rrggbbaa\", got " + shown(j));
      *c = *parsed;
      return;
    }
    // Alpha is 1 when left out. Components are not limited to 0..1, so [2, 1, 1] is kept as it
    // stands.
    const auto n = numbers(j, ptr, 3, 4, "[r, g, b] or [r, g, b, a] or \"#rrggbb\"");
    *c = {n[0], n[1], n[2], n.size() == 4 ? n[3] : 1.0f};
  }
  // A bare number is short for a constant curve. The object form is built in `out` and assigned
  // last, so an error leaves the field's old curve in place.
  void read_one(Curve* c, const json& j, const std::string& ptr) {
    if (j.is_number()) {
      *c = Curve::constant(0, 1, number(j, ptr));
      return;
    }
    if (!j.is_object()) throw ContentError(ptr, "expected a curve {\"keys\": [[t, v], ...]}");
    Curve out;
    for (const auto& [key, v] : j.items()) {
      const std::string p = pointer_child(ptr, key);
      if (key == "pre_wrap") {
        out.pre_wrap = wrap(v, p);
      } else if (key == "post_wrap") {
        out.post_wrap = wrap(v, p);
      } else if (key == "keys") {
        if (!v.is_array()) throw ContentError(p, "expected a list of keys");
        for (size_t i = 0; i < v.size(); ++i) {
          const std::string kp = pointer_child(p, i);
          const auto n = numbers(v[i], kp, 2, 4, "[time, value] or [time, value, in, out]");
          // numbers() lets 2 to 4 entries through, so 3 is stopped here; with 2, both tangents
          // become 0.
          if (n.size() == 3) throw ContentError(kp, "a key has both tangents or neither");
          Keyframe k{n[0], n[1], n.size() == 4 ? n[2] : 0, n.size() == 4 ? n[3] : 0};
          // Equal times pass: times 0, 1, 1 are accepted, while 0, 1, 0.5 fail at the third key.
          if (!out.keys.empty() && k.time < out.keys.back().time) {
            throw ContentError(kp, "keys must be in time order");
          }
          out.keys.push_back(k);
        }
      } else {
        throw ContentError(p, "unknown curve entry '" + key + "'");
      }
    }
    *c = std::move(out);
  }
  void read_one(ObjectRefField& f, const json& j, const std::string& ptr) {
    if (j.is_null()) {
      f.ref->reset();
      return;
    }
    *f.ref = object_at(j, ptr);
  }
  void read_one(ComponentRefField& f, const json& j, const std::string& ptr) {
    if (j.is_null()) {
      f.ref->reset();
      return;
    }
    Object* o = object_at(j, ptr);
    // The first component the field accepts wins, in the object's own order, so a path cannot
    // reach a later one of that type.
    for (const auto& c : o->components()) {
      if (f.accepts(c.get())) {
        *f.ref = c.get();
        return;
      }
    }
    throw ContentError(ptr, "'" + j.get<std::string>() + "' has no " +
                                (*f.type_name ? f.type_name : "component of the field's type"));
  }
  void read_one(TemplateField& f, const json& j, const std::string& ptr) {
    if (j.is_null()) {
      f.ref->root.reset();
      return;
    }
    if (!j.is_string()) throw ContentError(ptr, "expected a template name or null");
    Object* t = refs_.template_root(j.get<std::string>());
    if (!t) throw ContentError(ptr, "unknown template '" + j.get<std::string>() + "'");
    f.ref->root = t;
  }
  void read_one(AssetField& f, const json& j, const std::string& ptr) {
    if (j.is_null()) {
      *f.ref = AssetRefBase{};
      return;
    }
    if (!j.is_string()) throw ContentError(ptr, "expected an asset name or null");
    std::string error;
    // Goes through the shared cache, so two fields naming one asset get the same data. Name and
    // data are set only after a successful load, so they stay a matching pair.
    auto data = load_asset_data(f.type, j.get<std::string>(), error);
    if (!data) throw ContentError(ptr, "asset '" + j.get<std::string>() + "': " + error);
    f.ref->name = j.get<std::string>();
    f.ref->data = std::move(data);
  }
  void read_one(StructField& f, const json& j, const std::string& ptr) {
    if (!j.is_object()) throw ContentError(ptr, "expected an object, got " + shown(j));
    // The record gets a Reader of its own, so its used names are kept apart from the outer
    // object's and its unknown keys are reported under its own pointer.
    Reader inner(j, ptr, refs_);
    f.visit(f.value, inner);
    inner.check_unused({});
    // The event check comes after the fields are read, as it needs the target and call they fill
    // in. The typeid match is what makes the cast of f.value valid.
    if (*f.type == typeid(EventCall)) {
      const auto& call = *static_cast<const EventCall*>(f.value);
      if (!call.target) throw ContentError(ptr, "an event call needs a target");
      if (const std::string problem = call.problem(); !problem.empty()) {
        throw ContentError(ptr, problem);
      }
    }
  }
  void read_one(ListField& f, const json& j, const std::string& ptr) {
    if (!j.is_array()) throw ContentError(ptr, "expected a list, got " + shown(j));
    // Resized before reading so that at() has an element for each index; a shorter array drops the
    // surplus and [] empties the list.
    f.resize(f.list, j.size());
    for (size_t i = 0; i < j.size(); ++i) {
      FieldValue e = f.at(f.list, i);
      read(e, j[i], pointer_child(ptr, i));
    }
  }

  const json& json_;
  std::string pointer_;
  const RefResolver& refs_;
  std::set<std::string> used_;
};

// Builds one JSON object from the visited fields; a nested record gets a Writer of its own.
class Writer final : public Fields {
 public:
  json out = json::object();

  void visit(const char* name, FieldValue value) override { out[name] = write(value); }

  static json write(FieldValue& value) {
    return std::visit([](auto& f) { return write_one(f); }, value.v);
  }

 private:
  static json write_one(bool* b) { return *b; }
  static json write_one(int* i) { return *i; }
  static json write_one(float* f) { return *f; }
  static json write_one(std::string* s) { return *s; }
  static json write_one(Vec2* v) { return {v->x, v->y}; }
  static json write_one(Vec3* v) { return {v->x, v->y, v->z}; }
  // Written as three Euler angles, which Reader recognises by their count, so the quaternion's own
  // four numbers are not kept.
  static json write_one(Quat* q) {
    const Vec3 e = q->to_euler();
    return {e.x, e.y, e.z};
  }
  static json write_one(Color* c) { return {c->r, c->g, c->b, c->a}; }
  static json write_one(Curve* c) {
    // Tangents are written in full, so a key read from [1, 5] comes out as [1, 5, 0, 0].
    json keys = json::array();
    for (const Keyframe& k : c->keys)
      keys.push_back({k.time, k.value, k.in_tangent, k.out_tangent});
    return {{"keys", keys},
            {"pre_wrap", wrap_name(c->pre_wrap)},
            {"post_wrap", wrap_name(c->post_wrap)}};
  }
  // An empty reference becomes null, which Reader turns back into an empty one.
  static json write_one(ObjectRefField& f) {
    const Object* o = f.ref->get();
    return o ? json(o->path()) : json(nullptr);
  }
  static json write_one(ComponentRefField& f) {
    const Component* c = f.ref->get();
    return c ? json(c->object().path()) : json(nullptr);
  }
  static json write_one(TemplateField& f) {
    const Object* o = f.ref->get();
    return o ? json(o->name()) : json(nullptr);
  }
  // The data decides, not the name: load_asset keeps the name when a load fails, and such a
  // reference is written as null.
  static json write_one(AssetField& f) { return f.ref->data ? json(f.ref->name) : json(nullptr); }
  static json write_one(StructField& f) {
    Writer inner;
    f.visit(f.value, inner);
    return inner.out;
  }
  static json write_one(ListField& f) {
    json arr = json::array();
    for (size_t i = 0, n = f.size(f.list); i < n; ++i) {
      FieldValue e = f.at(f.list, i);
      arr.push_back(write(e));
    }
    return arr;
  }
};

}  // namespace

void read_fields(const std::function<void(Fields&)>& visit, const json& j,
                 const std::string& pointer, const RefResolver& refs,
                 std::initializer_list<const char*> skip) {
  // The object test has to come first: null has no members, so without it a null would pass with
  // no field read.
  if (!j.is_object()) throw ContentError(pointer, "expected an object, got " + shown(j));
  Reader r(j, pointer, refs);
  visit(r);
  r.check_unused(skip);
}

void read_value(FieldValue value, const json& j, const std::string& pointer,
                const RefResolver& refs) {
  // Only read() is used, so `j` may be any JSON type the field accepts, not just an object.
  Reader r(j, pointer, refs);
  r.read(value, j, pointer);
}

json write_fields(const std::function<void(Fields&)>& visit) {
  Writer w;
  visit(w);
  return w.out;
}

}  // namespace eng
