#include <SDL.h>

#include <array>
#include <atomic>
#include <mutex>
#include <thread>

#include "platform/scene/log.h"
#include "platform/services/services.h"

namespace eng {
namespace {

// A few voices are plenty for short effects; a ninth play takes the place of the one nearest
// its end.
constexpr size_t kVoices = 8;

class DeviceAudio final : public Audio {
 public:
  DeviceAudio()
      : opener_([this] {
          open();
          // SDL keeps its error text per thread; a thread it did not start frees it itself.
          SDL_TLSCleanup();
        }) {}
  ~DeviceAudio() override {
    opener_.join();
    if (device_) SDL_CloseAudioDevice(device_);
    if (subsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  DeviceAudio(const DeviceAudio&) = delete;
  DeviceAudio& operator=(const DeviceAudio&) = delete;

 protected:
  void start(const Voice& v) override {
    if (!ready_.load(std::memory_order_acquire)) return;
    std::lock_guard lock(m_);
    start_voice(voices_, v);
  }
  void stop_all() override {
    std::lock_guard lock(m_);
    for (Voice& v : voices_) v.sound.reset();
  }
  void pause_device(bool paused) override {
    std::lock_guard lock(open_);
    paused_ = paused;
    if (device_) SDL_PauseAudioDevice(device_, paused ? 1 : 0);
  }

 private:
  // On the opener thread: connecting to a sound server can take a while.
  void open() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      log_info("audio: no sound (", SDL_GetError(), ")");
      return;
    }
    subsystem_ = true;
    SDL_AudioSpec want{};
    want.freq = kMixRate;
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = 512;  // about 12 ms
    want.callback = &DeviceAudio::fill;
    want.userdata = this;
    // No changes allowed: SDL converts to what the card takes, so the clips stay in one format.
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (!device) {
      log_info("audio: no sound device (", SDL_GetError(), ")");
      return;
    }
    {
      // The game may have gone to the background meanwhile.
      std::lock_guard lock(open_);
      device_ = device;
      SDL_PauseAudioDevice(device_, paused_ ? 1 : 0);
    }
    ready_.store(true, std::memory_order_release);
    log_info("audio: playing through SDL's ", SDL_GetCurrentAudioDriver(), " driver");
  }

  static void SDLCALL fill(void* self, Uint8* stream, int len) {
    auto& a = *static_cast<DeviceAudio*>(self);
    std::lock_guard lock(a.m_);
    mix_voices(a.voices_, {reinterpret_cast<float*>(stream), static_cast<size_t>(len) / 4});
  }

  std::mutex m_;  // the voices, shared with SDL's audio thread
  std::array<Voice, kVoices> voices_;
  std::mutex open_;  // the device and its pause, shared with the opener thread
  bool paused_ = false;
  std::atomic<bool> ready_{false};
  SDL_AudioDeviceID device_ = 0;
  bool subsystem_ = false;
  std::thread opener_;  // last, so that it starts once the rest is in place
};

}  // namespace

std::unique_ptr<Audio> make_device_audio() { return std::make_unique<DeviceAudio>(); }

}  // namespace eng
