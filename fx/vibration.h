#pragma once

#include <cstdint>
#include <vector>

#include "platform/scene/fwd.h"
#include "platform/scene/object.h"

namespace ww {

// The game's one way to the vibration motor. Requests before its first frame are ignored.
struct VibrationController : eng::Component {
  static inline eng::Ref<VibrationController> _;

  void awake() override { _ = this; }
  void start() override;

  void PopVibration() { vibrate(50); }
  void PeekVibration() { vibrate(100); }
  void NopeVibration() { pattern({0, 50, 50, 50}); }
  void AndroidCustomVibrationDuration(int64_t millisecconds) { vibrate(millisecconds); }
  void AndroidCustomVibrationPattern(const std::vector<int64_t>& p) { pattern(p); }
  void VibrateDeafault() {}

 private:
  void vibrate(int64_t ms);
  void pattern(const std::vector<int64_t>& p);
  eng::Local<bool> ready_;
};

}  // namespace ww
