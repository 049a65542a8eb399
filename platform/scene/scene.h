#pragma once

// The scene: objects, components, lifecycle, the frame loop, routines, time and chance.
//
// Frame order (frame()):
//   1. input is sampled (services' begin_frame)
//   2. time advances
//   3. physics steps, zero or more: start, fixed_update, the world step and its events
//      (services' physics_step), then routines waiting for a physics step
//   4. start, then update of every enabled component active in the scene
//      (services' after_update follows: navigation)
//   5. routines waiting for the next frame, or whose timed wait has elapsed
//   6. animation (services' animate)
//   7. late_update
//   8. end of frame: destructions take effect, a requested reload runs, services' end_frame
//
// Components created during a phase join the next one; destruction always waits for the
// end of the frame, so no walk is ever invalidated.

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include "platform/scene/fields.h"
#include "platform/scene/log.h"
#include "platform/scene/object.h"
#include "platform/scene/random.h"
#include "platform/scene/routine.h"
#include "platform/scene/service.h"
#include "platform/scene/time.h"

namespace eng {

// Where the last frame's time went, in seconds of wall time.
struct FrameTimings {
  double input = 0;       // services' begin_frame
  double physics = 0;     // fixed_update, the world steps and their events
  double update = 0;      // start and update of the components
  double navigation = 0;  // services' after_update
  double routines = 0;
  double animation = 0;
  double late_update = 0;
  double end = 0;  // destructions, reload, services' end_frame
  double total() const {
    return input + physics + update + navigation + routines + animation + late_update + end;
  }
};

class Scene {
 public:
  Scene();
  ~Scene();
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  // The scene game code's time(), random() and scene() speak of: the most recently
  // constructed live one. Handles do not depend on it: each resolves through its own scene.
  static Scene& current();
  static bool exists();
  // The live scene a handle belongs to, or null once that scene is gone.
  static Scene* of(Handle h);

  // A new empty object, active, under parent (a root when null). Under a template it is inert.
  Object& create(std::string name, Object* parent = nullptr);
  // A new inert template root.
  Object& create_template(std::string name);
  // Copies a template or a live object with every component, remapping references that point
  // inside it. The root is named after the original with "(Clone)" appended. awake/on_enable
  // run for every object of the copy active in the scene, depth first, before this returns.
  Object& instantiate(const Object& original, Object* parent = nullptr);
  Object& instantiate(const Object& original, Vec3 position, Quat rotation,
                      Object* parent = nullptr);
  // An inert copy of `original` keeping its name: under a template object, or a new template
  // root when the parent is null (nested templates and template variants).
  Object& copy_into_template(const Object& original, Object* template_parent);
  // Live copies of every child of `holder` as scene roots with their own names, copied
  // together so that references between them are remapped (the scene of a content file).
  void instantiate_children_as_roots(const Object& holder);
  // Frees every template (nothing may be running from them).
  void clear_templates();
  // Takes effect at the end of the frame (or of the first frame after `delay` seconds).
  void destroy(Object& o, float delay = 0);
  void destroy(Component& c, float delay = 0);

  const std::vector<Object*>& roots() const { return roots_; }
  const std::vector<Object*>& templates() const { return templates_; }
  Object* find_template(std::string_view name) const;
  // "root/child/..." among the scene's roots.
  Object* find(std::string_view path) const;

  void frame(float real_dt);
  // Pause or resume of the application: components' and services' hooks.
  void pause(bool paused);
  // Quit: every live component's on_application_quit.
  void quit();

  Time& time() { return time_; }
  const Time& time() const { return time_; }
  const FrameTimings& timings() const { return timings_; }
  Random& random() { return random_; }

  // Services are owned by the scene and run in the order they were added.
  template <class S, class... A>
  S& add_service(A&&... args);
  template <class S>
  S* service() const;

  // Rebuilds the scene at the end of the frame with the handler (set by content loading).
  void request_reload() { reload_requested_ = true; }
  void set_reload_handler(std::function<void(Scene&)> h) { reload_handler_ = std::move(h); }
  // Destroys every root object at once (hooks run); templates stay.
  void clear();

  // Routines (see routine.h); components call these through their own helpers.
  RoutineRef start_routine(Routine r, Component& host);
  void stop_routine(RoutineRef r);
  void stop_routines_of(Component& host);
  bool routine_running(Handle h) const;
  size_t routine_count() const { return live_routines_; }

  // Handles.
  Object* object_at(Handle h) const;
  Component* component_at(Handle h) const;

 private:
  friend class Object;
  friend class Component;
  friend class Transform;
  friend struct NextFrame;
  friend struct NextPhysicsStep;
  friend struct WaitSeconds;
  friend class RoutineRef;

  class Remap;
  enum class Wait : uint8_t { None, Frame, Step, Time, Routine };
  struct RoutineSlot {
    Routine::CoHandle co;
    uint32_t serial = 0;
    Handle host;
    Wait wait = Wait::None;
    int64_t stamp = 0;  // frame or step number at suspension
    double wake = 0;
    Handle target;
    std::vector<uint32_t> waiters;
    bool running = false;
    bool stop = false;
  };
  struct Pending {
    Handle object;
    Handle component;
    double due;
  };
  struct ObjectSlot {
    Object* ptr = nullptr;
    uint32_t serial = 0;
  };
  struct ComponentSlot {
    Component* ptr = nullptr;
    uint32_t serial = 0;
  };

  Object& new_object(std::string name, Object* parent, bool is_template);
  void attach(Object& o, Object* parent);
  void detach(Object& o);
  Component& register_component(Object& o, std::unique_ptr<Component> c, const ComponentType& type);
  Object& copy_tree(const Object& src, Object* parent, bool is_template,
                    std::vector<Object*>& made);
  // Remaps the references of `made` (copies of `originals`), then forgets the pairing.
  void remap_references(const std::vector<Object*>& made,
                        const std::vector<const Object*>& originals);
  Object& copy_one(const Object& original, Object* parent, bool is_template);

  void refresh_activity(Object& root);
  void activate_component(Component& c);
  void deactivate_component(Component& c);
  void component_enabled_changed(Component& c, bool was_running);
  bool runs(const Component& c) const;

  void run_starts();
  void run_hook(uint32_t bit);
  void run_physics_steps();
  void resume_routines(Wait kind);
  void resume(uint32_t slot);
  void finish_routine(uint32_t slot);
  void free_routine(uint32_t slot);
  void suspend_current(Routine::CoHandle h, Wait kind, double wake, Handle target);
  // The scene whose routine is running (the one a wait suspends in).
  static Scene& resuming();

  void end_of_frame();
  void destroy_now(Object& o);
  void destroy_component_now(Component& c);
  void free_object(Object& o);
  void compact_hook_lists();

  std::vector<ObjectSlot> object_slots_;
  std::vector<uint32_t> free_object_slots_;
  std::vector<ComponentSlot> component_slots_;
  std::vector<uint32_t> free_component_slots_;
  std::vector<std::unique_ptr<Object>> owned_;  // by slot index
  std::vector<Object*> roots_;
  std::vector<Object*> templates_;

  // Components that override a hook, in creation order; nulls are compacted at frame end.
  std::vector<Component*> hook_lists_[3];
  bool hook_lists_dirty_ = false;
  std::vector<Component*> pending_start_;

  std::vector<RoutineSlot> routines_;
  std::vector<uint32_t> free_routines_;
  // Routines in the order they were started; entries of ended ones go at the next walk.
  struct StartedRoutine {
    uint32_t index, serial;
  };
  std::vector<StartedRoutine> start_order_;
  size_t live_routines_ = 0;
  uint32_t next_routine_serial_ = 1;

  std::vector<Pending> pending_destroy_;
  // Destroyed this frame; freed once the hook lists no longer point at them.
  std::vector<std::unique_ptr<Component>> graveyard_;
  std::vector<std::unique_ptr<Object>> dead_objects_;
  std::vector<std::unique_ptr<Service>> services_;
  std::vector<std::type_index> service_types_;

  Time time_;
  FrameTimings timings_;
  Random random_;
  double fixed_accumulator_ = 0;
  bool reload_requested_ = false;
  std::function<void(Scene&)> reload_handler_;
  uint32_t slot_ = 0;  // in the table of live scenes that handles name
  static inline Scene* resuming_ = nullptr;
};

// A free slot of a table whose slot 0 stays empty: a released one, or a new one at the end.
template <class T>
uint32_t take_slot(std::vector<T>& table, std::vector<uint32_t>& free) {
  if (!free.empty()) {
    const uint32_t i = free.back();
    free.pop_back();
    return i;
  }
  table.emplace_back();
  return static_cast<uint32_t>(table.size() - 1);
}

// The current scene, for game code.
inline Scene& scene() { return Scene::current(); }

template <class S, class... A>
S& Scene::add_service(A&&... args) {
  auto s = std::make_unique<S>(std::forward<A>(args)...);
  S& ref = *s;
  services_.push_back(std::move(s));
  service_types_.push_back(typeid(S));
  return ref;
}

template <class S>
S* Scene::service() const {
  for (size_t i = 0; i < services_.size(); ++i) {
    if (service_types_[i] == typeid(S)) return static_cast<S*>(services_[i].get());
  }
  return nullptr;
}

}  // namespace eng
