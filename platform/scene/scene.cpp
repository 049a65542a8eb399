/*
 * Owns objects and components in slot tables, turns handles back into pointers, and drives the
 * lifecycle from creation through frames to destruction. Creation fills a slot, links the object
 * into the hierarchy and lets refresh_activity run awake and on_enable; run_starts and run_hook
 * then serve the components that are live. destroy only queues a handle, and end_of_frame carries
 * it out. Dead components and objects stay in memory until compact_hook_lists has dropped the raw
 * pointers to them. Because hooks can create, switch or destroy things, loops that call them go by
 * index or over copied lists and check state again after each call.
 */
#include "platform/scene/scene.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cstdlib>

namespace eng {
namespace {

// Live scenes by the slot their handles name (slot 0: none), and in the order they were made:
// the last is the current one.
std::vector<Scene*>& scene_slots() {
  // Index 0 holds null from the start, so a handle whose scene is 0 resolves to no scene.
  static std::vector<Scene*> slots{nullptr};
  return slots;
}
std::vector<Scene*>& live_scenes() {
  static std::vector<Scene*> live;
  return live;
}
// One counter serves objects and components of all scenes. A scene may take over the table slot of
// a destroyed one, and handles to the old scene still fail to match there because their serials
// were not handed out again.
uint32_t g_serial = 0;

uint32_t next_serial() { return ++g_serial; }

// Takes a single hook bit, not a mask; whatever is neither fixed update nor update lands in the
// late update list.
int hook_index(uint32_t bit) {
  switch (bit) {
    case kHookFixedUpdate:
      return 0;
    case kHookUpdate:
      return 1;
    default:
      return 2;
  }
}

}  // namespace

Object* resolve_object(Handle h) {
  const Scene* s = Scene::of(h);
  return s ? s->object_at(h) : nullptr;
}
Component* resolve_component(Handle h) {
  const Scene* s = Scene::of(h);
  return s ? s->component_at(h) : nullptr;
}
Handle handle_of(const Object* o) { return o ? o->handle() : Handle{}; }
Handle handle_of(const Component* c) { return c ? c->handle() : Handle{}; }

Scene::Scene() {
  // Slot 0 of each table stays empty so that a zero handle is null.
  object_slots_.emplace_back();
  owned_.emplace_back();
  component_slots_.emplace_back();
  routines_.emplace_back();
  std::vector<Scene*>& slots = scene_slots();
  const auto free = std::find(slots.begin() + 1, slots.end(), nullptr);
  // When no slot is free, `free` is end(), so this is the size of the table, which is the index
  // push_back is about to fill.
  slot_ = static_cast<uint32_t>(free - slots.begin());
  if (free == slots.end()) {
    slots.push_back(this);
  } else {
    *free = this;
  }
  live_scenes().push_back(this);
}

// The order matters. clear() runs on_disable and on_destroy hooks, which may still use services
// and resolve handles, so the services go after it and the scene leaves the tables last.
Scene::~Scene() {
  clear();
  clear_templates();
  for (uint32_t i = 1; i < routines_.size(); ++i) {
    if (routines_[i].co) routines_[i].co.destroy();
  }
  services_.clear();
  scene_slots()[slot_] = nullptr;
  std::erase(live_scenes(), this);
}

// Aborts when no scene is alive, so code that may run outside a scene's lifetime has to ask
// exists() first.
Scene& Scene::current() {
  if (live_scenes().empty()) {
    log_error("game code asked for the scene while none is alive");
    std::abort();
  }
  return *live_scenes().back();
}

bool Scene::exists() { return !live_scenes().empty(); }

Time& time() { return Scene::current().time(); }
Random& random() { return Scene::current().random(); }

Scene* Scene::of(Handle h) {
  const std::vector<Scene*>& slots = scene_slots();
  return h.scene < slots.size() ? slots[h.scene] : nullptr;
}

Scene& Scene::resuming() {
  // Waits are awaited only in a routine's body, and bodies run only inside resume().
  assert(resuming_);
  return *resuming_;
}

// A slot is reused after its object dies, so the index alone proves nothing. If slot 5 held serial
// 12 and now holds serial 40, a handle {5, 12} gives null instead of the newcomer.
Object* Scene::object_at(Handle h) const {
  if (h.index == 0 || h.index >= object_slots_.size()) return nullptr;
  const ObjectSlot& s = object_slots_[h.index];
  return s.serial == h.serial ? s.ptr : nullptr;
}

Component* Scene::component_at(Handle h) const {
  if (h.index == 0 || h.index >= component_slots_.size()) return nullptr;
  const ComponentSlot& s = component_slots_[h.index];
  return s.serial == h.serial ? s.ptr : nullptr;
}

// ---- Creation ----

Object& Scene::new_object(std::string name, Object* parent, bool is_template) {
  const uint32_t index = take_slot(object_slots_, free_object_slots_);
  // owned_ runs parallel to object_slots_, but take_slot grows only the latter, so it is extended
  // here when the index is new.
  if (owned_.size() <= index) owned_.resize(index + 1);
  owned_[index].reset(new Object(*this));
  Object& o = *owned_[index];
  o.handle_ = {index, next_serial(), slot_};
  object_slots_[index] = {&o, o.handle_.serial};
  o.name_ = std::move(name);
  // Set before attach, which picks between templates_ and roots_ by this flag. A child of a
  // template is a template too, whatever the caller passed.
  o.template_ = is_template || (parent && parent->template_);
  attach(o, parent);
  return o;
}

void Scene::attach(Object& o, Object* parent) {
  ++Object::hierarchy_changes_;
  o.parent_ = parent;
  o.transform_.invalidate();
  if (parent) {
    parent->children_.push_back(&o);
  } else {
    (o.template_ ? templates_ : roots_).push_back(&o);
  }
}

// Expects the object to be in the list that its parent and template flag select. Both must be
// unchanged since attach, or the search looks in the wrong list.
void Scene::detach(Object& o) {
  ++Object::hierarchy_changes_;
  auto& list = o.parent_ ? o.parent_->children_ : (o.template_ ? templates_ : roots_);
  list.erase(std::find(list.begin(), list.end(), &o));
  o.parent_ = nullptr;
}

Object& Scene::create(std::string name, Object* parent) {
  Object& o = new_object(std::move(name), parent, false);
  // new_object runs no hooks; this gives the object its activity, which stays off under an
  // inactive or template parent.
  refresh_activity(o);
  return o;
}

Object& Scene::create_template(std::string name) {
  return new_object(std::move(name), nullptr, true);
}

Object* Scene::find_template(std::string_view name) const {
  for (Object* t : templates_) {
    if (t->name() == name) return t;
  }
  return nullptr;
}

// For "a/b/c" the head is "a" and Object::find gets "b/c". Root names may repeat: if the first "a"
// has no such child, the next root called "a" is tried.
Object* Scene::find(std::string_view path) const {
  const size_t slash = path.find('/');
  const std::string_view head = path.substr(0, slash);
  for (Object* r : roots_) {
    if (r->name() != head) continue;
    if (slash == std::string_view::npos) return r;
    if (Object* o = r->find(path.substr(slash + 1))) return o;
  }
  return nullptr;
}

Component& Scene::register_component(Object& o, std::unique_ptr<Component> c,
                                     const ComponentType& type) {
  const uint32_t index = take_slot(component_slots_, free_component_slots_);
  // Taken before the pointer is moved into the object's list; the component itself does not move,
  // so the reference stays good.
  Component& ref = *c;
  ref.object_ = &o;
  ref.type_ = &type;
  ref.handle_ = {index, next_serial(), slot_};
  component_slots_[index] = {&ref, ref.handle_.serial};
  o.components_.push_back(std::move(c));
  ++Object::hierarchy_changes_;
  // Template components are left out of the hook lists, so run_hook does not meet them.
  if (!o.template_) {
    for (uint32_t bit : {kHookFixedUpdate, kHookUpdate, kHookLateUpdate}) {
      if (type.hooks & bit) hook_lists_[hook_index(bit)].push_back(&ref);
    }
  }
  return ref;
}

// Copies depth first and appends each new object to `made`, whose front is the root of the first
// copy. No references are corrected and no hooks run here; callers follow with remap_references
// and, for live copies, refresh_activity.
Object& Scene::copy_tree(const Object& src, Object* parent, bool is_template,
                         std::vector<Object*>& made) {
  Object& o = new_object(src.name_, parent, is_template);
  made.push_back(&o);
  // Pairs the original with its copy for Remap to look up. This is scratch state on an otherwise
  // const source, and remap_references must clear it.
  const_cast<Object&>(src).copy_ = &o;
  o.active_self_ = src.active_self_;
  o.transform_.pos_ = src.transform_.pos_;
  o.transform_.rot_ = src.transform_.rot_;
  o.transform_.set_local_scale(src.transform_.scale_);
  o.components_.reserve(src.components_.size());
  for (const auto& c : src.components_) {
    c->copy_ = &register_component(o, c->type_->clone(*c), *c->type_);
  }
  // A copy placed inside its own original must not copy itself.
  for (const Object* child : src.children_) {
    if (child != made.front()) copy_tree(*child, &o, is_template, made);
  }
  return o;
}

// Points every reference into the original hierarchy at its counterpart in the copy.
class Scene::Remap final : public Fields {
 public:
  void visit(const char*, FieldValue value) override { apply(value); }

 private:
  // A reference whose target has a copy moves to that copy; one to something outside the copied
  // hierarchy finds no copy_ and is left alone. Structs and list elements are followed
  // recursively, so references nested in them are reached as well.
  void apply(FieldValue& value) {
    if (auto* f = std::get_if<ObjectRefField>(&value.v)) {
      if (Object* t = f->ref->get(); t && t->copy_) *f->ref = t->copy_;
    } else if (auto* f = std::get_if<ComponentRefField>(&value.v)) {
      if (Component* t = f->ref->get(); t && t->copy_) *f->ref = t->copy_;
    } else if (auto* f = std::get_if<StructField>(&value.v)) {
      f->visit(f->value, *this);
    } else if (auto* f = std::get_if<ListField>(&value.v)) {
      for (size_t i = 0, n = f->size(f->list); i < n; ++i) {
        FieldValue e = f->at(f->list, i);
        apply(e);
      }
    }
  }
};

void Scene::remap_references(const std::vector<Object*>& made,
                             const std::vector<const Object*>& originals) {
  Remap remap;
  // Runs after the whole hierarchy is copied, since a component may refer to an object that is
  // copied later than itself.
  for (Object* o : made) {
    for (const auto& c : o->components_) c->fields(remap);
  }
  // Forgets the pairing. A copy_ left behind would make a later copy redirect outside references
  // to objects from this one.
  for (const Object* original : originals) {
    original->walk([](Object& o) {
      o.copy_ = nullptr;
      for (const auto& c : o.components_) c->copy_ = nullptr;
    });
  }
}

Object& Scene::copy_one(const Object& original, Object* parent, bool is_template) {
  std::vector<Object*> made;
  Object& root = copy_tree(original, parent, is_template, made);
  remap_references(made, {&original});
  return root;
}

Object& Scene::instantiate(const Object& original, Object* parent) {
  if (parent && parent->template_) {
    log_error("instantiate: cannot copy '", original.name_, "' under template '", parent->path(),
              "'");
    parent = nullptr;
  }
  Object& root = copy_one(original, parent, false);
  root.name_ = original.name_ + "(Clone)";
  // Comes last because it runs awake and on_enable, which should find the references remapped and
  // the final name in place.
  refresh_activity(root);
  return root;
}

Object& Scene::instantiate(const Object& original, Vec3 position, Quat rotation, Object* parent) {
  if (parent && parent->template_) parent = nullptr;
  Object& root = copy_one(original, parent, false);
  root.name_ = original.name_ + "(Clone)";
  // The pose is set before activation so that awake already sees the requested position and
  // rotation.
  root.transform_.set_position_and_rotation(position, rotation);
  refresh_activity(root);
  return root;
}

Object& Scene::copy_into_template(const Object& original, Object* template_parent) {
  assert(!template_parent || template_parent->template_);
  return copy_one(original, template_parent, true);
}

// Makes all the copies first and remaps them in one go, so a reference from one child of the
// holder to another ends up at the sibling's copy. Activation waits until every root is ready.
void Scene::instantiate_children_as_roots(const Object& holder) {
  std::vector<Object*> made;
  std::vector<Object*> roots;
  std::vector<const Object*> originals;
  for (const Object* child : holder.children_) {
    roots.push_back(&copy_tree(*child, nullptr, false, made));
    originals.push_back(child);
  }
  remap_references(made, originals);
  for (Object* r : roots) refresh_activity(*r);
}

// Frees without running hooks, since refresh_activity keeps templates inactive. Each tree is
// listed before anything in it is freed, and as no object is detached, templates_ is emptied in
// one step afterwards.
void Scene::clear_templates() {
  for (Object* t : std::vector<Object*>(templates_)) {
    std::vector<Object*> order;
    t->walk([&](Object& x) { order.push_back(&x); });
    for (Object* x : order) free_object(*x);
  }
  templates_.clear();
  compact_hook_lists();
}

// ---- Activity ----

void Scene::refresh_activity(Object& root) {
  std::vector<Object*> order;
  root.walk([&](Object& o) { order.push_back(&o); });
  // The whole subtree takes its new activity before any hook runs, so that a component that
  // wakes sees its children as they will be.
  std::vector<std::pair<Object*, bool>> changed;
  for (Object* o : order) {
    if (o->dead_) continue;
    // Reads the parent's new value, so it depends on walk listing parents before their children.
    const bool now =
        !o->template_ && o->active_self_ && (!o->parent_ || o->parent_->active_in_scene_);
    // Unchanged objects are skipped, which makes a repeated refresh harmless: their hooks do not
    // run again.
    if (now == o->active_in_scene_) continue;
    o->active_in_scene_ = now;
    ++Object::hierarchy_changes_;
    changed.emplace_back(o, now);
  }
  for (const auto& [o, now] : changed) {
    // A hook may have switched this object again; its own refresh ran the hooks for that.
    if (o->dead_ || o->active_in_scene_ != now) continue;
    // Components added by these hooks were handled by add_component itself.
    const size_t n = o->components_.size();
    // The count is fixed beforehand, and the loop stops as soon as a hook switches the object,
    // because the nested refresh has then dealt with its components.
    for (size_t i = 0; i < n && o->active_in_scene_ == now; ++i) {
      Component& c = *o->components_[i];
      if (now) {
        activate_component(c);
      } else {
        deactivate_component(c);
      }
    }
  }
}

void Scene::activate_component(Component& c) {
  if (c.dead_) return;
  // The flag is set before awake so that a nested refresh cannot wake the component twice. Queuing
  // before awake also puts it ahead of components that its own awake creates, so starts follow the
  // order of waking.
  if (!c.awoken_) {
    c.awoken_ = true;
    pending_start_.push_back(&c);
    c.awake();
  }
  // Checked after awake, which may have disabled the component or deactivated its object;
  // on_enable is then held back until a later activation.
  if (c.enabled_ && !c.live_ && c.object_->active_in_scene_) {
    c.live_ = true;
    c.on_enable();
  }
}

void Scene::deactivate_component(Component& c) {
  if (c.live_) {
    c.live_ = false;
    c.on_disable();
  }
  // Outside the live_ test, so routines of a disabled component stop too, as do those that
  // on_disable has just started.
  stop_routines_of(c);
}

// ---- Frame ----

void Scene::run_starts() {
  // The size is read afresh on each pass, so components woken by a start() are started in this
  // same run.
  for (size_t i = 0; i < pending_start_.size(); ++i) {
    Component* c = pending_start_[i];
    // A component that is not live keeps its entry and gets its start in the first run after it is
    // enabled and active.
    if (!c || !c->live_ || c->started_) continue;
    c->started_ = true;
    // Cleared before the call, since start() may grow the vector; the null is swept out after the
    // loop.
    pending_start_[i] = nullptr;
    c->start();
  }
  std::erase(pending_start_, nullptr);
}

void Scene::run_hook(uint32_t bit) {
  std::vector<Component*>& list = hook_lists_[hook_index(bit)];
  // Components registered by a hook are appended beyond n and wait for a later run. Going by index
  // keeps the loop valid if the list reallocates.
  const size_t n = list.size();
  for (size_t i = 0; i < n; ++i) {
    Component* c = list[i];
    // A component that woke after the last run_starts is passed over, so no update hook comes
    // before start().
    if (!c->live_ || !c->started_) continue;
    switch (bit) {
      case kHookFixedUpdate:
        c->fixed_update();
        break;
      case kHookUpdate:
        c->update();
        break;
      default:
        c->late_update();
        break;
    }
  }
}

// Works off the accumulated time in fixed steps and carries the rest over. With a 0.02 s step, a
// 0.05 s frame runs two steps and leaves 0.01 s for the next frame.
void Scene::run_physics_steps() {
  fixed_accumulator_ += time_.delta_time;
  const float frame_dt = time_.delta_time;
  // The small slack keeps a 0.02 s frame from losing a step to rounding.
  while (fixed_accumulator_ >= time_.fixed_delta_time - 1e-6) {
    fixed_accumulator_ -= time_.fixed_delta_time;
    time_.in_physics_step = true;
    // Hooks and routines in a step read delta_time as the fixed step; the frame's own value is put
    // back after each one.
    time_.delta_time = time_.fixed_delta_time;
    run_starts();
    run_hook(kHookFixedUpdate);
    for (auto& s : services_) s->physics_step(time_.fixed_delta_time);
    ++time_.step_count;
    resume_routines(Wait::Step);
    time_.in_physics_step = false;
    time_.delta_time = frame_dt;
  }
}

namespace {

// Adds the time since the last mark to `into` and moves the mark.
struct Stopwatch {
  std::chrono::steady_clock::time_point mark = std::chrono::steady_clock::now();
  void lap(double& into) {
    const auto now = std::chrono::steady_clock::now();
    into = std::chrono::duration<double>(now - mark).count();
    mark = now;
  }
};

}  // namespace

void Scene::frame(float real_dt) {
  Stopwatch watch;
  FrameTimings& t = timings_;
  for (auto& s : services_) s->begin_frame();
  watch.lap(t.input);

  real_dt = std::max(real_dt, 0.0f);
  time_.unscaled_delta_time = real_dt;
  // The cap applies before the scale: 1 s of real time with a cap of 0.1 and a scale of 0.5
  // advances the game by 0.05 s, while realtime below still gains the full second.
  time_.delta_time = std::min(real_dt, time_.max_delta_time) * time_.time_scale;
  time_.time += time_.delta_time;
  time_.realtime += real_dt;
  ++time_.frame_count;

  run_physics_steps();
  watch.lap(t.physics);

  run_starts();
  run_hook(kHookUpdate);
  watch.lap(t.update);
  for (auto& s : services_) s->after_update(time_.delta_time);
  watch.lap(t.navigation);

  resume_routines(Wait::Frame);
  watch.lap(t.routines);

  for (auto& s : services_) s->animate(time_.delta_time);
  watch.lap(t.animation);

  run_hook(kHookLateUpdate);
  watch.lap(t.late_update);

  end_of_frame();
  if (reload_requested_) {
    // Reset before the handler runs, so a reload requested from inside it is kept for the next
    // frame.
    reload_requested_ = false;
    clear();
    if (reload_handler_) reload_handler_(*this);
  }
  for (auto& s : services_) s->end_frame();
  watch.lap(t.end);
}

void Scene::pause(bool paused) {
  // Walks a copy of the root list, since a hook may add roots. Components that have not been
  // awoken are not told.
  for (Object* r : std::vector<Object*>(roots_)) {
    r->walk([&](Object& o) {
      for (size_t i = 0; i < o.components_.size(); ++i) {
        if (o.components_[i]->awoken_) o.components_[i]->on_application_pause(paused);
      }
    });
  }
  for (auto& s : services_) s->on_application_pause(paused);
}

void Scene::quit() {
  for (Object* r : std::vector<Object*>(roots_)) {
    r->walk([&](Object& o) {
      for (size_t i = 0; i < o.components_.size(); ++i) {
        if (o.components_[i]->awoken_) o.components_[i]->on_application_quit();
      }
    });
  }
}

// ---- Destruction ----

void Scene::destroy(Object& o, float delay) {
  if (o.template_) {
    log_error("destroy: '", o.name_, "' is a template");
    return;
  }
  // Stores a handle instead of a pointer: if the object dies earlier, say along with its parent or
  // through a second destroy, the entry resolves to null and is ignored. Queued at time 3 with a
  // delay of 2, it falls due at the end of the first frame whose time reaches 5.
  pending_destroy_.push_back({o.handle_, {}, time_.time + std::max(delay, 0.0f)});
}

void Scene::destroy(Component& c, float delay) {
  pending_destroy_.push_back({{}, c.handle_, time_.time + std::max(delay, 0.0f)});
}

void Scene::end_of_frame() {
  bool any = false;
  for (size_t i = 0; i < pending_destroy_.size(); ++i) {
    // A copy, because on_destroy may queue more destructions and reallocate the vector. Those
    // queued without delay are due already and are handled later in this same loop.
    const Pending p = pending_destroy_[i];
    if (p.due > time_.time) continue;
    // Marks the entry as done before any hook runs. Real due times are not negative, so -1 cannot
    // be mistaken for one.
    pending_destroy_[i].due = -1;
    any = true;
    if (Object* o = object_at(p.object)) destroy_now(*o);
    if (Component* c = component_at(p.component)) destroy_component_now(*c);
  }
  if (any) std::erase_if(pending_destroy_, [](const Pending& p) { return p.due < 0; });
  compact_hook_lists();
}

// Works in passes over the subtree: on_disable for what was active, then on_destroy, then
// detaching and freeing. Nothing is freed until each on_destroy has run, so those hooks can still
// reach the rest of the hierarchy.
void Scene::destroy_now(Object& o) {
  std::vector<Object*> order;
  o.walk([&](Object& x) { order.push_back(&x); });
  o.active_self_ = false;
  refresh_activity(o);
  for (Object* x : order) {
    for (size_t i = 0; i < x->components_.size(); ++i) {
      Component& c = *x->components_[i];
      // Needed for objects that were inactive already: refresh_activity skipped them and did not
      // stop their routines.
      stop_routines_of(c);
      if (c.awoken_ && !c.dead_) c.on_destroy();
    }
  }
  detach(o);
  for (Object* x : order) free_object(*x);
}

void Scene::destroy_component_now(Component& c) {
  deactivate_component(c);
  if (c.awoken_) c.on_destroy();
  // Repeated because on_destroy may have started a routine on this component.
  stop_routines_of(c);
  c.dead_ = true;
  component_slots_[c.handle_.index] = {};
  free_component_slots_.push_back(c.handle_.index);
  hook_lists_dirty_ = true;
  auto& list = c.object_->components_;
  auto it = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.get() == &c; });
  // Ownership moves to the graveyard because hook_lists_ and pending_start_ may still point at the
  // component and compact_hook_lists reads its dead_ flag.
  graveyard_.push_back(std::move(*it));
  list.erase(it);
  ++Object::hierarchy_changes_;
}

// Releases the slots, so handles stop resolving at once, but keeps the memory until compaction.
// Runs no hooks and does not unlink the object from its parent or root list; callers see to both.
void Scene::free_object(Object& o) {
  for (auto& c : o.components_) {
    c->dead_ = true;
    component_slots_[c->handle_.index] = {};
    free_component_slots_.push_back(c->handle_.index);
    graveyard_.push_back(std::move(c));
  }
  o.components_.clear();
  o.dead_ = true;
  hook_lists_dirty_ = true;
  const uint32_t index = o.handle_.index;
  object_slots_[index] = {};
  free_object_slots_.push_back(index);
  dead_objects_.push_back(std::move(owned_[index]));
}

void Scene::compact_hook_lists() {
  if (!hook_lists_dirty_) return;
  hook_lists_dirty_ = false;
  auto dead = [](const Component* c) { return c->dead_; };
  for (auto& list : hook_lists_) std::erase_if(list, dead);
  std::erase_if(pending_start_, [](const Component* c) { return !c || c->dead_; });
  // Must follow the sweeps above, which read dead_ through pointers to these very components.
  graveyard_.clear();
  dead_objects_.clear();
}

// Takes roots until none is left, so roots created by the hooks of dying ones are destroyed as
// well. Delayed destructions still queued are dropped.
void Scene::clear() {
  while (!roots_.empty()) destroy_now(*roots_.back());
  pending_destroy_.clear();
  compact_hook_lists();
}

}  // namespace eng
