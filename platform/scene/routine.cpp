/*
 * Runs coroutines hosted by components, each in a slot of the scene's table. Starting a routine
 * resumes it at once; when it awaits something, the awaiter records the condition in its slot
 * through the scene being resumed. Later walks over the start order resume the routines whose
 * condition holds. Slots are reused, so a handle or start-order entry counts only while its serial
 * matches the slot's.
 */
#include "platform/scene/routine.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "platform/scene/scene.h"

namespace eng {

void Routine::promise_type::unhandled_exception() {
  log_error("a routine threw an exception");
  std::abort();
}

bool RoutineRef::running() const {
  const Scene* s = Scene::of(h_);
  return s && s->routine_running(h_);
}

void RoutineRef::await_suspend(Routine::CoHandle waiter) const {
  Scene::resuming().suspend_current(waiter, Scene::Wait::Routine, 0, h_);
}

void NextFrame::await_suspend(Routine::CoHandle h) const {
  Scene::resuming().suspend_current(h, Scene::Wait::Frame, 0, {});
}

void NextPhysicsStep::await_suspend(Routine::CoHandle h) const {
  Scene::resuming().suspend_current(h, Scene::Wait::Step, 0, {});
}

void WaitSeconds::await_suspend(Routine::CoHandle h) const {
  Scene& s = Scene::resuming();
  // The wake time is absolute: 0.5 seconds awaited at time 2.0 ends in the first frame walk at 2.5
  // or later. Zero seconds still waits for a later frame.
  s.suspend_current(h, Scene::Wait::Time, s.time().time + seconds, {});
}

bool Scene::routine_running(Handle h) const {
  return h.index != 0 && h.index < routines_.size() && routines_[h.index].serial == h.serial &&
         routines_[h.index].co;
}

RoutineRef Scene::start_routine(Routine r, Component& host) {
  // The host's object must be in the scene; a disabled component may still run routines, and
  // awake (before on_enable) may start them.
  if (!host.object_->active_in_scene_ || host.dead_) {
    log_warn("routine not started: '", host.object_->path(), "' is not active in the scene");
    return {};
  }
  const uint32_t index = take_slot(routines_, free_routines_);
  RoutineSlot& slot = routines_[index];
  slot = RoutineSlot{};
  slot.co = r.release();
  slot.co.promise().slot = index;
  slot.serial = next_routine_serial_++;
  slot.host = host.handle_;
  host.routines_.push_back(index);
  ++live_routines_;
  // Taken before the first resume, which may grow the table and leave slot dangling, or even
  // finish the routine; the returned reference is then already not running.
  const Handle h{index, slot.serial, slot_};
  // Listed before it runs, so routines it starts itself come after it in the order.
  start_order_.push_back({index, slot.serial});
  resume(index);
  return RoutineRef(h);
}

void Scene::suspend_current(Routine::CoHandle h, Wait kind, double wake, Handle target) {
  RoutineSlot& slot = routines_[h.promise().slot];
  slot.wait = kind;
  slot.stamp = kind == Wait::Step ? time_.step_count : time_.frame_count;
  slot.wake = wake;
  slot.target = target;
  // If the target has already ended nothing is registered, and the next frame walk resumes the
  // waiter.
  if (kind == Wait::Routine && routine_running(target)) {
    routines_[target.index].waiters.push_back(h.promise().slot);
  }
}

void Scene::resume(uint32_t index) {
  routines_[index].running = true;
  routines_[index].wait = Wait::None;
  // Resumes nest when a routine starts another, so the outer scene is put back for the awaits that
  // follow.
  Scene* const outer = std::exchange(resuming_, this);
  routines_[index].co.resume();
  resuming_ = outer;
  // The table may have grown while the routine ran.
  RoutineSlot& slot = routines_[index];
  slot.running = false;
  // Tested before done(): a stopped routine does not wake its waiters here, they go on in a frame
  // walk.
  if (slot.stop) {
    free_routine(index);
  } else if (slot.co.done()) {
    finish_routine(index);
  }
}

void Scene::finish_routine(uint32_t index) {
  const Handle done{index, routines_[index].serial, slot_};
  // Moved out first, because freeing the slot clears it.
  std::vector<uint32_t> waiters = std::move(routines_[index].waiters);
  free_routine(index);
  // A routine that waited for this one goes on at once, as if the call had returned.
  for (uint32_t w : waiters) {
    const RoutineSlot& s = routines_[w];
    // The list holds bare slot indices, and a waiter may since have been stopped and its slot
    // reused, so it must still be waiting for exactly this routine.
    if (s.co && !s.running && s.wait == Wait::Routine && s.target == done) resume(w);
  }
}

void Scene::free_routine(uint32_t index) {
  RoutineSlot& slot = routines_[index];
  if (Component* host = component_at(slot.host)) std::erase(host->routines_, index);
  slot.co.destroy();
  slot = RoutineSlot{};
  free_routines_.push_back(index);
  --live_routines_;
}

void Scene::stop_routine(RoutineRef r) {
  if (!routine_running(r.handle())) return;
  RoutineSlot& slot = routines_[r.handle().index];
  if (slot.running) {
    slot.stop = true;  // freed as soon as it suspends
  } else {
    free_routine(r.handle().index);
  }
}

void Scene::stop_routines_of(Component& host) {
  // Walks a copy, since freeing a routine erases it from the host's list.
  for (const uint32_t index : std::vector<uint32_t>(host.routines_)) {
    stop_routine(RoutineRef(Handle{index, routines_[index].serial, slot_}));
  }
}

void Scene::resume_routines(Wait kind) {
  // Routines started during the walk wait for the next one.
  const size_t n = start_order_.size();
  for (size_t k = 0; k < n; ++k) {
    // Copied, because a resumed routine may start others and so reallocate start_order_.
    const StartedRoutine e = start_order_[k];
    const RoutineSlot& s = routines_[e.index];
    if (s.serial != e.serial || !s.co || s.running || s.stop) continue;
    bool ready = false;
    switch (s.wait) {
      case Wait::Frame:
        // The stamp keeps a routine that suspended in this frame from going on again before the
        // next.
        ready = kind == Wait::Frame && s.stamp < time_.frame_count;
        break;
      case Wait::Time:
        ready = kind == Wait::Frame && s.stamp < time_.frame_count && time_.time >= s.wake;
        break;
      case Wait::Step:
        ready = kind == Wait::Step && s.stamp < time_.step_count;
        break;
      case Wait::Routine:
        ready = kind == Wait::Frame && !routine_running(s.target);
        break;
      case Wait::None:
        break;
    }
    if (ready) resume(e.index);
  }
  // Ended routines are dropped only after the walk, so that the positions it counts through do not
  // shift.
  std::erase_if(start_order_, [&](const StartedRoutine& e) {
    return routines_[e.index].serial != e.serial || !routines_[e.index].co;
  });
}

}  // namespace eng
