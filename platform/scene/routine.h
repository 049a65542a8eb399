#pragma once

// Timed routines: C++20 coroutines that the scene resumes at their waits.
//
//   eng::Routine Pit::ie_Up() {
//     co_await eng::seconds(0.5f);
//     co_await start_routine(other());   // waits until `other` ends
//     co_await eng::next_frame();
//   }
//
// A routine stops when its host's object is destroyed or leaves the scene, or when the host
// calls stop_all_routines(); it is never resumed after that. Waiting for a stopped routine
// ends at the next frame.
//
// Order: starting a routine runs it at once, up to its first wait. Routines whose waits are
// over in the same phase of a frame resume in the order they were started (not in the order
// of the scene's routine table), each once; a routine started during that phase waits for the
// next one. A routine waiting for another one goes on as soon as that one ends.

#include <coroutine>
#include <cstdint>

#include "platform/scene/handle.h"

namespace eng {

class Routine {
 public:
  struct promise_type {
    uint32_t slot = 0;
    Routine get_return_object() {
      return Routine(std::coroutine_handle<promise_type>::from_promise(*this));
    }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception();
  };
  using CoHandle = std::coroutine_handle<promise_type>;

  Routine(Routine&& o) noexcept : h_(o.h_) { o.h_ = {}; }
  Routine& operator=(Routine&&) = delete;
  ~Routine() {
    if (h_) h_.destroy();
  }
  CoHandle release() {
    CoHandle h = h_;
    h_ = {};
    return h;
  }

 private:
  explicit Routine(CoHandle h) : h_(h) {}
  CoHandle h_;
};

// A started routine. Awaiting it waits until it has ended.
class RoutineRef {
 public:
  RoutineRef() = default;
  explicit RoutineRef(Handle h) : h_(h) {}
  bool running() const;
  Handle handle() const { return h_; }

  bool await_ready() const { return !running(); }
  void await_suspend(Routine::CoHandle waiter) const;
  void await_resume() const {}

 private:
  Handle h_;
};

struct NextFrame {
  bool await_ready() const { return false; }
  void await_suspend(Routine::CoHandle h) const;
  void await_resume() const {}
};

struct NextPhysicsStep {
  bool await_ready() const { return false; }
  void await_suspend(Routine::CoHandle h) const;
  void await_resume() const {}
};

struct WaitSeconds {
  float seconds;
  bool await_ready() const { return false; }
  void await_suspend(Routine::CoHandle h) const;
  void await_resume() const {}
};

inline NextFrame next_frame() { return {}; }
inline NextPhysicsStep next_physics_step() { return {}; }
// Scaled time; resumes on the first frame at which the time has passed.
inline WaitSeconds seconds(float s) { return {s}; }

}  // namespace eng
