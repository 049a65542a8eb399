/*
 * Decodes WAV clips through SDL and holds the process's current Audio service. A clip is loaded,
 * turned into mono floats and checked for length before it becomes an asset. Audio::play() applies
 * the limits and keeps the history, then hands a Voice to the virtual start(), which a derived
 * service overrides to make sound.
 */
#include <SDL.h>

#include <algorithm>
#include <cstring>

#include "platform/content/content.h"
#include "platform/services/services.h"

namespace eng {
namespace {

constexpr double kLongestClip = 10;  // seconds

std::unique_ptr<Audio>& slot() {
  static std::unique_ptr<Audio> a = std::make_unique<Audio>();
  return a;
}

// The clip's samples as mono floats at the clip's own rate; false with a message.
bool convert(const SDL_AudioSpec& spec, const Uint8* data, Uint32 len, std::vector<float>& out,
             std::string& error) {
  SDL_AudioCVT cvt;
  if (SDL_BuildAudioCVT(&cvt, spec.format, spec.channels, spec.freq, AUDIO_F32SYS, 1, spec.freq) <
      0) {
    error = std::string("cannot convert its samples (") + SDL_GetError() + ")";
    return false;
  }
  // SDL converts in place, so the buffer needs room for the largest step. 400 bytes of 16-bit
  // stereo grow to 800 as floats, then shrink to 400 as mono: 100 samples.
  std::vector<Uint8> buffer(static_cast<size_t>(len) * static_cast<size_t>(cvt.len_mult));
  std::memcpy(buffer.data(), data, len);
  cvt.buf = buffer.data();
  cvt.len = static_cast<int>(len);
  if (SDL_ConvertAudio(&cvt) != 0) {
    error = std::string("cannot convert its samples (") + SDL_GetError() + ")";
    return false;
  }
  out.resize(static_cast<size_t>(cvt.len_cvt) / sizeof(float));
  std::memcpy(out.data(), buffer.data(), out.size() * sizeof(float));
  return true;
}

std::shared_ptr<Sound> read_wav(std::string_view bytes, std::string& error) {
  SDL_RWops* in = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
  SDL_AudioSpec spec;
  Uint8* data = nullptr;
  Uint32 len = 0;
  // The 1 makes SDL close the stream, also when loading fails.
  if (!in || !SDL_LoadWAV_RW(in, 1, &spec, &data, &len)) {
    error = std::string("not a WAV file SDL can read (") + SDL_GetError() + ")";
    return nullptr;
  }
  auto sound = std::make_shared<Sound>();
  // An empty clip skips the conversion and gets its own message below. The samples are copied out
  // by now, so SDL's buffer is freed on success and failure alike.
  const bool ok = len == 0 || convert(spec, data, len, sound->samples, error);
  SDL_FreeWAV(data);
  if (!ok) return nullptr;
  sound->rate = spec.freq;
  const double seconds = static_cast<double>(sound->samples.size()) / spec.freq;
  if (sound->samples.empty()) {
    error = "the clip holds no samples";
    return nullptr;
  }
  if (seconds > kLongestClip) {
    error = "the clip lasts " + std::to_string(static_cast<int>(seconds)) +
            " s; sounds are clips of at most 10 s";
    return nullptr;
  }
  return sound;
}

std::shared_ptr<const Sound> load_sound_asset(const std::string& name, std::string& error) {
  std::string path, text;
  if (!read_content_file(name, path, text, error)) return nullptr;
  auto sound = read_wav(text, error);
  if (!sound) {
    error = path + ": " + error;
    return nullptr;
  }
  sound->name = name;
  return sound;
}

}  // namespace

std::shared_ptr<const Sound> decode_wav(std::string_view bytes, std::string& error) {
  return read_wav(bytes, error);
}

void register_sound_loader() { register_asset_loader<Sound>("sound", load_sound_asset); }

void Audio::play(const std::shared_ptr<const Sound>& sound, float volume, float rate) {
  volume = std::clamp(volume, 0.0f, 1.0f);
  rate = std::clamp(rate, 0.25f, 4.0f);
  // Written as !(volume > 0) so that a NaN, which passes through the clamp, is turned away as
  // well.
  if (muted_ || paused_ || !sound || !(volume > 0)) return;
  if (recent_.size() == kKeptPlays) recent_.pop_front();
  recent_.push_back({sound->name, volume, rate});
  ++count_;
  start({.sound = sound,
         .volume = volume,
         .rate = rate * static_cast<float>(sound->rate) / static_cast<float>(kMixRate)});
}

void Audio::set_muted(bool muted) {
  muted_ = muted;
  if (muted) stop_all();
}

void Audio::set_paused(bool paused) {
  if (paused == paused_) return;
  paused_ = paused;
  // The voices are dropped, not held, so resuming does not play the rest of old effects.
  if (paused) stop_all();
  pause_device(paused);
}

Audio& audio() { return *slot(); }

void set_audio(std::unique_ptr<Audio> a) {
  // Read before the slot is replaced, since that destroys the old service. The setters then run
  // the new service's own stop and pause hooks.
  const bool muted = slot()->muted(), paused = slot()->paused();
  slot() = a ? std::move(a) : std::make_unique<Audio>();
  slot()->set_muted(muted);
  slot()->set_paused(paused);
}

}  // namespace eng
