/*
 * Implements the object tree: cached world poses, parent links, activity switches and the
 * process-wide list of component types. Setting a pose marks the object and what hangs below it
 * stale, and reading a world pose fills the caches again from the ancestors down. Moves between
 * parents and activity changes are handed to the Scene, which keeps the lists of roots and
 * templates. Component types are found by C++ type or by registered name.
 */
#include <algorithm>
#include <cassert>
#include <map>

#include "platform/scene/scene.h"

namespace eng {

// ---- Transform ----

void Transform::set_local_position(Vec3 p) {
  pos_ = p;
  invalidate();
}
void Transform::set_local_rotation(Quat q) {
  rot_ = q.normalized();
  invalidate();
}
void Transform::set_local_scale(Vec3 s) {
  scale_ = s;
  invalidate();
}

// changes_ counts each call, version_ only the step from fresh to stale: three sets with no read
// between them add three to changes_ but at most one to version_.
void Transform::invalidate() {
  ++changes_;
  if (!fresh_) return;
  fresh_ = false;
  matrix_fresh_ = false;
  ++version_;
  for (Object* c : owner_->children()) c->transform_.invalidate();
}

const Transform::World& Transform::world() const {
  if (fresh_) return world_;
  if (const Object* parent = owner_->parent()) {
    const Transform& up = parent->transform_;
    // Refreshes the parent first, so a fresh object has only fresh ancestors; invalidate() relies
    // on this when it stops early.
    const World& w = up.world();
    // The position needs the parent's whole matrix: local (1,0,0) under an unrotated root at
    // (10,0,0) with scale 2 lands at (12,0,0).
    world_ = {up.matrix().transform_point(pos_), w.rotation * rot_, Vec3::scale(w.scale, scale_)};
  } else {
    world_ = {pos_, rot_, scale_};
  }
  fresh_ = true;
  return world_;
}

const Mat4& Transform::matrix() const {
  if (matrix_fresh_) return matrix_;
  world();  // fresh, so that a change above reaches this object again
  const Mat4 local = Mat4::trs(pos_, rot_, scale_);
  const Object* parent = owner_->parent();
  // Multiplies whole matrices instead of rebuilding one from the world pose: a turned child under
  // an unevenly scaled parent is skewed, which a position, rotation and scale cannot express.
  matrix_ = parent ? parent->transform_.matrix() * local : local;
  matrix_fresh_ = true;
  return matrix_;
}

Mat4 Transform::local_to_world() const { return matrix(); }
Vec3 Transform::position() const { return world().position; }
Quat Transform::rotation() const { return world().rotation; }
Vec3 Transform::lossy_scale() const { return world().scale; }

void Transform::set_position(Vec3 p) {
  const Object* parent = owner_->parent();
  pos_ = parent ? parent->transform().inverse_transform_point(p) : p;
  invalidate();
}

void Transform::set_rotation(Quat q) {
  const Object* parent = owner_->parent();
  // World rotation is parent * local, so the parent's inverse goes on the left: a parent turned 90
  // degrees about up and a wanted 120 about up leave 30 local.
  rot_ = (parent ? parent->transform().rotation().inverse() * q : q).normalized();
  invalidate();
}

void Transform::set_position_and_rotation(Vec3 p, Quat q) {
  set_position(p);
  set_rotation(q);
}

Vec3 Transform::transform_point(Vec3 p) const { return local_to_world().transform_point(p); }

Vec3 Transform::inverse_transform_point(Vec3 p) const {
  return world_to_local().transform_point(p);
}

void Transform::look_at(Vec3 target, Vec3 up) {
  const Vec3 dir = target - position();
  // Closer than 1e-5 units there is no usable direction, so the rotation stays as it is.
  if (dir.sqr_length() < 1e-10f) return;
  set_rotation(Quat::look_rotation(dir, up));
}

// ---- Component ----

Transform& Component::transform() const { return object_->transform(); }
const std::string& Component::name() const { return object_->name(); }

void Component::set_enabled(bool on) {
  if (enabled_ == on) return;
  enabled_ = on;
  ++Object::hierarchy_changes_;
  // Before awake, or while the object is inactive, only the flag is recorded and no hook runs.
  if (!awoken_ || !object_->active_in_scene()) return;
  if (on && !live_) {
    // Set before the hook, so an on_enable that disables its own component still gets the matching
    // on_disable.
    live_ = true;
    on_enable();
  } else if (!on && live_) {
    live_ = false;
    on_disable();
  }
}

bool Component::is_active_and_enabled() const { return live_; }

RoutineRef Component::start_routine(Routine r) {
  return object_->scene().start_routine(std::move(r), *this);
}
void Component::stop_routine(RoutineRef r) { object_->scene().stop_routine(r); }
void Component::stop_all_routines() { object_->scene().stop_routines_of(*this); }

// ---- Object ----

void Object::set_active(bool on) {
  if (active_self_ == on) return;
  active_self_ = on;
  ++hierarchy_changes_;
  scene_->refresh_activity(*this);
}

size_t Object::sibling_index() const {
  // An object without a parent is listed among either the scene's templates or its live roots. The
  // search is linear.
  const auto& list =
      parent_ ? parent_->children_ : (template_ ? scene_->templates_ : scene_->roots_);
  return static_cast<size_t>(std::find(list.begin(), list.end(), this) - list.begin());
}

void Object::set_parent(Object* parent, bool keep_world_pose) {
  if (parent == parent_) return;
  // A cycle would make the parent walks in path() and is_descendant_of() endless.
  if (parent && (parent == this || parent->is_descendant_of(*this))) {
    log_error("set_parent: '", path(), "' cannot go under its own descendant '", parent->path(),
              "'");
    return;
  }
  if (parent && parent->template_ != template_) {
    log_error("set_parent: '", path(), "' and '", parent->path(),
              "' are not both templates or both live");
    return;
  }
  // Read before the move, because afterwards the world pose would be derived through the new
  // parent.
  const Vec3 pos = transform_.position();
  const Quat rot = transform_.rotation();
  const Vec3 scale = transform_.lossy_scale();
  scene_->detach(*this);
  scene_->attach(*this, parent);
  if (keep_world_pose) {
    transform_.set_position_and_rotation(pos, rot);
    const Vec3 ps = parent ? parent->transform_.lossy_scale() : Vec3::one();
    // World scale 6 under a parent of scale 2 becomes local 3; on an axis where the parent's scale
    // is 0, the world value is kept as the local one.
    auto div = [](float a, float b) { return b != 0 ? a / b : a; };
    transform_.set_local_scale({div(scale.x, ps.x), div(scale.y, ps.y), div(scale.z, ps.z)});
  }
  scene_->refresh_activity(*this);
}

Object* Object::find_child(std::string_view name) const {
  for (Object* c : children_) {
    if (c->name_ == name) return c;
  }
  return nullptr;
}

// Empty parts and "." stay on the same object, so "a//b" and "./a/b" equal "a/b", and an empty
// path gives this object. Of several children with one name only the first is followed, even if
// the rest of the path exists just under another.
Object* Object::find(std::string_view path) const {
  const Object* o = this;
  while (!path.empty() && o) {
    const size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    o = part.empty() || part == "." ? o : o->find_child(part);
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
  }
  return const_cast<Object*>(o);
}

std::string Object::path() const { return parent_ ? parent_->path() + "/" + name_ : name_; }

bool Object::is_descendant_of(const Object& ancestor) const {
  for (const Object* o = parent_; o; o = o->parent_) {
    if (o == &ancestor) return true;
  }
  return false;
}

Component& Object::add_component(const ComponentType& type) {
  Component& c = scene_->register_component(*this, type.make(), type);
  if (active_in_scene_) scene_->activate_component(c);
  return c;
}

// ---- Component types ----

namespace {

// Built on first use, so it exists even for calls made during static initialisation. The records
// are held by pointer because callers keep references to them while the list grows.
std::vector<std::unique_ptr<ComponentType>>& type_list() {
  static std::vector<std::unique_ptr<ComponentType>> list;
  return list;
}

}  // namespace

const ComponentType* find_component_type(std::string_view name) {
  // Types that were never named carry an empty name, and would otherwise match here.
  if (name.empty()) return nullptr;
  for (const auto& t : type_list()) {
    if (t->name == name) return t.get();
  }
  return nullptr;
}

const ComponentType* find_component_type(std::type_index type) {
  for (const auto& t : type_list()) {
    if (t->type == type) return t.get();
  }
  return nullptr;
}

const ComponentType& add_component_type(ComponentType t) {
  assert(!find_component_type(t.type));
  type_list().push_back(std::make_unique<ComponentType>(std::move(t)));
  return *type_list().back();
}

void name_component_type(const ComponentType& t, std::string_view name) {
  const ComponentType* other = find_component_type(name);
  assert(!other || other == &t);
  (void)other;
  // Records are handed out as const; a name given later replaces the earlier one in place.
  const_cast<ComponentType&>(t).name = std::string(name);
}

const char* registered_name(std::type_index type) {
  const ComponentType* t = find_component_type(type);
  return t ? t->name.c_str() : "";
}

}  // namespace eng
