/*
 * Drives the vibration motor through SDL, with a silent service in its place when no device can
 * rumble. make_device_haptics() picks one of the two, and set_haptics() puts the choice in the
 * slot that haptics() reads.
 */
#include <SDL.h>

#include <cstring>

#include "platform/scene/log.h"
#include "platform/services/services.h"

namespace eng {
namespace {

class Silent final : public Haptics {
 public:
  void vibrate(int64_t) override {}
  void play_pattern(const std::vector<int64_t>&) override {}
};

// Rumble on the first haptic device. A pattern plays its "on" parts as one rumble of their
// total length after the first pause, since SDL rumbles have no waveform.
class SdlHaptics final : public Haptics {
 public:
  explicit SdlHaptics(SDL_Haptic* h) : h_(h) {}
  // Owns both the device and the subsystem reference; the device is closed while the subsystem is
  // still up.
  ~SdlHaptics() override {
    SDL_HapticClose(h_);
    SDL_QuitSubSystem(SDL_INIT_HAPTIC);
  }
  void vibrate(int64_t ms) override {
    // The cap of a minute also keeps the 64-bit value within Uint32.
    if (ms > 0) SDL_HapticRumblePlay(h_, 0.75f, static_cast<Uint32>(std::min<int64_t>(ms, 60000)));
  }
  void play_pattern(const std::vector<int64_t>& pattern) override {
    int64_t on = 0;
    // Odd entries are the "on" parts: {100, 200, 50, 300} gives 500 ms. Negative entries count as
    // 0.
    for (size_t i = 1; i < pattern.size(); i += 2) on += std::max<int64_t>(pattern[i], 0);
    vibrate(on);
  }

 private:
  SDL_Haptic* h_;
};

std::unique_ptr<Haptics>& slot() {
  static std::unique_ptr<Haptics> h = std::make_unique<Silent>();
  return h;
}

}  // namespace

std::unique_ptr<Haptics> make_device_haptics() {
  if (SDL_InitSubSystem(SDL_INIT_HAPTIC) != 0) return std::make_unique<Silent>();
  SDL_Haptic* h = SDL_NumHaptics() > 0 ? SDL_HapticOpen(0) : nullptr;
  if (!h || SDL_HapticRumbleInit(h) != 0) {
    // SDL_HapticRumbleInit() can fail on an open device, which must then be closed.
    if (h) SDL_HapticClose(h);
    SDL_QuitSubSystem(SDL_INIT_HAPTIC);
    return std::make_unique<Silent>();
  }
  log_debug("haptics: ", SDL_HapticName(0));
  return std::make_unique<SdlHaptics>(h);
}

Haptics& haptics() { return *slot(); }
void set_haptics(std::unique_ptr<Haptics> h) {
  slot() = h ? std::move(h) : std::make_unique<Silent>();
}

bool is_mobile_platform() {
  const char* p = SDL_GetPlatform();
  return std::strcmp(p, "Android") == 0 || std::strcmp(p, "iOS") == 0;
}

}  // namespace eng
