#include "fx/vibration.h"

#include "platform/services/services.h"

namespace ww {

// Off a phone the app installs no vibrator, so every request falls silent there.
void VibrationController::start() { ready_.value = true; }

void VibrationController::vibrate(int64_t ms) {
  if (ready_.value) eng::haptics().vibrate(ms);
}

void VibrationController::pattern(const std::vector<int64_t>& p) {
  if (ready_.value) eng::haptics().play_pattern(p);
}

}  // namespace ww
