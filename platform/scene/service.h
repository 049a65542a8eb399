#pragma once

namespace eng {

// An engine service that takes part in the frame (physics, navigation, animation, ...).
class Service {
 public:
  virtual ~Service() = default;
  virtual void begin_frame() {}
  virtual void physics_step(float /*dt*/) {}
  virtual void after_update(float /*dt*/) {}
  virtual void animate(float /*dt*/) {}
  virtual void end_frame() {}
  virtual void on_application_pause(bool /*paused*/) {}
};

}  // namespace eng
