#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "platform/math/math.h"
#include "platform/scene/fields.h"
#include "platform/scene/handle.h"
#include "platform/scene/routine.h"

namespace eng {

class Scene;
class Object;
class Collider;
struct Collision;
struct ComponentType;

// Local pose of an object. The world pose is derived through the parents and kept until this
// object or one above it changes.
class Transform {
 public:
  Vec3 local_position() const { return pos_; }
  Quat local_rotation() const { return rot_; }
  Vec3 local_scale() const { return scale_; }
  Vec3 local_euler_angles() const { return rot_.to_euler(); }
  void set_local_position(Vec3 p);
  void set_local_rotation(Quat q);
  void set_local_scale(Vec3 s);
  void set_local_euler_angles(Vec3 e) { set_local_rotation(Quat::euler(e)); }

  Vec3 position() const;
  Quat rotation() const;
  Vec3 lossy_scale() const;
  Vec3 euler_angles() const { return rotation().to_euler(); }
  void set_position(Vec3 p);
  void set_rotation(Quat q);
  void set_euler_angles(Vec3 e) { set_rotation(Quat::euler(e)); }
  void set_position_and_rotation(Vec3 p, Quat q);

  Vec3 forward() const { return rotation() * Vec3::forward(); }
  Vec3 right() const { return rotation() * Vec3::right(); }
  Vec3 up() const { return rotation() * Vec3::up(); }

  Mat4 local_to_world() const;
  Mat4 world_to_local() const { return local_to_world().inverse(); }
  Vec3 transform_point(Vec3 p) const;
  Vec3 inverse_transform_point(Vec3 p) const;
  Vec3 transform_direction(Vec3 d) const { return rotation() * d; }
  Vec3 inverse_transform_direction(Vec3 d) const { return rotation().inverse() * d; }

  void translate(Vec3 world_delta) { set_position(position() + world_delta); }
  // Turns by Euler angles about the object's own axes.
  void rotate(Vec3 euler) { set_local_rotation(rot_ * Quat::euler(euler)); }
  void look_at(Vec3 target, Vec3 up = Vec3::up());

  // Counts the changes of every local pose and parent in the process: world poses read after
  // two equal counts are equal, so a cache of them (the physics world's) can be kept.
  static uint64_t changes() { return changes_; }
  // Changes whenever the world pose or scale may have changed since it was last read, so a
  // reader that keeps the pose it read can tell when to read it again.
  uint32_t world_version() const { return version_; }

 private:
  friend class Object;
  friend class Scene;
  struct World {
    Vec3 position;
    Quat rotation;
    Vec3 scale;
  };
  const World& world() const;
  // Worked out only when asked for: a pose read needs the parents' matrices, not its own.
  const Mat4& matrix() const;
  // A stale object's descendants are all stale, so the walk stops at the first stale one.
  void invalidate();

  Object* owner_ = nullptr;
  Vec3 pos_;
  Quat rot_;
  Vec3 scale_ = Vec3::one();
  static inline uint64_t changes_ = 0;
  mutable World world_;
  mutable Mat4 matrix_;
  mutable bool fresh_ = false;
  mutable bool matrix_fresh_ = false;  // only while fresh_
  uint32_t version_ = 0;
};

// Run-time state that a copy of its component does not take: copies start from T{}.
// Library objects (bodies, agents, GL buffers) live in one of these.
template <class T>
struct Local {
  T value{};
  Local() = default;
  Local(const Local&) {}
  Local& operator=(const Local&) { return *this; }
  T* operator->() { return &value; }
  const T* operator->() const { return &value; }
};

// Hooks a component type overrides; the scene calls only those.
enum HookBits : uint32_t {
  kHookFixedUpdate = 1u << 0,
  kHookUpdate = 1u << 1,
  kHookLateUpdate = 1u << 2,
};

class Component {
 public:
  Component() = default;
  // A copy starts a new identity: only the authored state comes along.
  Component(const Component& o) : enabled_(o.enabled_) {}
  Component& operator=(const Component&) = delete;
  virtual ~Component() = default;

  virtual void fields(Fields&) {}
  // Why the authored fields cannot work ("" when they can); content loading reports it with
  // the file and line of the component.
  virtual std::string validate() const { return ""; }

  virtual void awake() {}
  virtual void on_enable() {}
  virtual void start() {}
  virtual void fixed_update() {}
  virtual void update() {}
  virtual void late_update() {}
  virtual void on_collision_enter(const Collision&) {}
  virtual void on_trigger_enter(Collider&) {}
  virtual void on_disable() {}
  virtual void on_destroy() {}
  virtual void on_application_pause(bool) {}
  virtual void on_application_quit() {}

  Object& object() const { return *object_; }
  Transform& transform() const;
  const std::string& name() const;
  const ComponentType& type() const { return *type_; }
  Handle handle() const { return handle_; }

  bool enabled() const { return enabled_; }
  void set_enabled(bool on);
  bool is_active_and_enabled() const;

  RoutineRef start_routine(Routine r);
  void stop_routine(RoutineRef r);
  void stop_all_routines();

  template <class T>
  T* get_component() const;

 private:
  friend class Scene;
  friend class Object;
  Object* object_ = nullptr;
  const ComponentType* type_ = nullptr;
  Handle handle_;
  std::vector<uint32_t> routines_;  // slots of the routines this component hosts
  Component* copy_ = nullptr;       // counterpart during a copy
  bool enabled_ = true;
  bool awoken_ = false;
  bool live_ = false;  // on_enable ran and on_disable has not yet
  bool started_ = false;
  bool dead_ = false;
};

class Object {
 public:
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  const std::string& name() const { return name_; }
  void set_name(std::string n) { name_ = std::move(n); }
  Transform& transform() { return transform_; }
  const Transform& transform() const { return transform_; }
  Scene& scene() const { return *scene_; }
  Handle handle() const { return handle_; }

  bool active_self() const { return active_self_; }
  bool active_in_scene() const { return active_in_scene_; }
  // Runs awake/on_enable or on_disable for every object whose scene activity changes.
  void set_active(bool on);
  // Templates and everything under them never run.
  bool is_template() const { return template_; }

  Object* parent() const { return parent_; }
  size_t child_count() const { return children_.size(); }
  Object* child(size_t i) const { return i < children_.size() ? children_[i] : nullptr; }
  const std::vector<Object*>& children() const { return children_; }
  size_t sibling_index() const;
  void set_parent(Object* parent, bool keep_world_pose = true);
  Object* find_child(std::string_view name) const;
  // "a/b/c" below this object.
  Object* find(std::string_view path) const;
  // Names from the root down, joined by '/'.
  std::string path() const;
  bool is_descendant_of(const Object& ancestor) const;

  template <class T>
  T& add_component();
  Component& add_component(const ComponentType& type);
  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

  template <class T>
  T* get_component() const;
  template <class T>
  std::vector<T*> get_components() const;
  template <class T>
  T* get_component_in_parent(bool include_inactive = false) const;
  template <class T>
  T* get_component_in_children(bool include_inactive = false) const;
  template <class T>
  std::vector<T*> get_components_in_children(bool include_inactive = false) const;

  // Depth first, parent before children, children in sibling order.
  template <class F>
  void walk(F&& f, bool include_inactive = true) const;

  // Counts the changes of the hierarchy in the process: objects made, destroyed or moved to
  // another parent, switched on or off, and components added, destroyed, enabled or disabled.
  // While it stays the same, what a walk or a lookup found is still what it would find.
  static uint64_t hierarchy_changes() { return hierarchy_changes_; }

 private:
  friend class Scene;
  friend class Transform;
  friend class Component;
  explicit Object(Scene& scene) : scene_(&scene) { transform_.owner_ = this; }

  Scene* scene_;
  Handle handle_;
  std::string name_;
  Transform transform_;
  Object* parent_ = nullptr;
  std::vector<Object*> children_;
  std::vector<std::unique_ptr<Component>> components_;
  Object* copy_ = nullptr;  // counterpart during a copy
  bool active_self_ = true;
  bool active_in_scene_ = false;
  bool template_ = false;
  bool dead_ = false;
  static inline uint64_t hierarchy_changes_ = 0;
};

struct ComponentType {
  std::string name;
  std::type_index type;
  uint32_t hooks;
  std::unique_ptr<Component> (*make)();
  std::unique_ptr<Component> (*clone)(const Component&);
};

template <class T>
constexpr uint32_t hooks_of() {
  uint32_t h = 0;
  if constexpr (!std::is_same_v<decltype(&T::fixed_update), void (Component::*)()>) {
    h |= kHookFixedUpdate;
  }
  if constexpr (!std::is_same_v<decltype(&T::update), void (Component::*)()>) h |= kHookUpdate;
  if constexpr (!std::is_same_v<decltype(&T::late_update), void (Component::*)()>) {
    h |= kHookLateUpdate;
  }
  return h;
}

const ComponentType* find_component_type(std::string_view name);
const ComponentType* find_component_type(std::type_index type);
const ComponentType& add_component_type(ComponentType t);

template <class T>
const ComponentType& make_component_type() {
  static_assert(std::is_base_of_v<Component, T>);
  if (const ComponentType* t = find_component_type(typeid(T))) return *t;
  return add_component_type(
      ComponentType{"", typeid(T), hooks_of<T>(), [] { return std::unique_ptr<Component>(new T); },
                    [](const Component& c) {
                      return std::unique_ptr<Component>(new T(static_cast<const T&>(c)));
                    }});
}

// The type record of T, made on first use.
template <class T>
const ComponentType& component_type() {
  static const ComponentType& t = make_component_type<T>();
  return t;
}

void name_component_type(const ComponentType& t, std::string_view name);

// Makes T known to content files under `name`.
template <class T>
void register_component(std::string_view name) {
  name_component_type(component_type<T>(), name);
}

template <class T>
T& Object::add_component() {
  return static_cast<T&>(add_component(component_type<T>()));
}

template <class T>
T* Object::get_component() const {
  for (const auto& c : components_) {
    if (auto* t = dynamic_cast<T*>(c.get())) return t;
  }
  return nullptr;
}

template <class T>
std::vector<T*> Object::get_components() const {
  std::vector<T*> out;
  for (const auto& c : components_) {
    if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
  }
  return out;
}

template <class T>
T* Object::get_component_in_parent(bool include_inactive) const {
  for (const Object* o = this; o; o = o->parent_) {
    if (!include_inactive && !o->active_in_scene_) continue;
    if (T* t = o->get_component<T>()) return t;
  }
  return nullptr;
}

template <class F>
void Object::walk(F&& f, bool include_inactive) const {
  if (!include_inactive && !active_in_scene_) return;
  f(const_cast<Object&>(*this));
  for (const Object* c : children_) c->walk(f, include_inactive);
}

template <class T>
T* Object::get_component_in_children(bool include_inactive) const {
  if (!include_inactive && !active_in_scene_) return nullptr;
  if (T* t = get_component<T>()) return t;
  for (const Object* c : children_) {
    if (T* t = c->get_component_in_children<T>(include_inactive)) return t;
  }
  return nullptr;
}

template <class T>
std::vector<T*> Object::get_components_in_children(bool include_inactive) const {
  std::vector<T*> out;
  walk(
      [&](Object& o) {
        for (const auto& c : o.components_) {
          if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
        }
      },
      include_inactive);
  return out;
}

template <class T>
T* Component::get_component() const {
  return object_->get_component<T>();
}

}  // namespace eng
