#pragma once

// Outside services: analytics sinks, the vibration motor and the loudspeaker.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace eng {

// ---- Analytics ----

using AnalyticsValue = std::variant<int64_t, double, std::string, bool>;

// The attribution service: events with a name and string parameters, taken as they come.
class AttributionSink {
 public:
  virtual ~AttributionSink() = default;
  virtual void send(const std::string& name, const std::map<std::string, std::string>& params) = 0;
};

// The product-analytics service's reporter: events with typed values, held until flush().
class ProductSink {
 public:
  virtual ~ProductSink() = default;
  virtual void report(const std::string& name,
                      const std::map<std::string, AnalyticsValue>& values) = 0;
  // Sends what was reported since the last flush.
  virtual void flush() = 0;
};

struct AnalyticsOptions {
  std::string path;             // the live file; rotated ones are path.1, path.2, ...
  int64_t max_bytes = 1 << 20;  // a file that would grow past this is rotated first
  int keep = 4;                 // rotated files kept; older ones are deleted
  size_t max_queued = 4096;     // lines waiting for the writer; beyond that they are dropped
};

// Our analytics backend: both services write one JSON line per event to one file,
//   {"time":1798100000.125,"session":"5c1f09ad3e7b2a61","service":"attribution",
//    "name":"af_login","params":{}}
// "time" is wall-clock seconds since 1970 (UTC); "session" is random per log.
// Callers only queue finished lines; a writer thread does the file work, so an event never
// waits for the disk (a full queue drops lines and warns instead). Each line reaches the file
// in one append, so a killed process leaves complete lines only, with earlier ones intact.
// The folder holds at most (keep + 1) x max_bytes. A file that cannot be written logs once
// and the events are dropped.
class AnalyticsLog : public std::enable_shared_from_this<AnalyticsLog> {
 public:
  static std::shared_ptr<AnalyticsLog> open(AnalyticsOptions options);
  virtual ~AnalyticsLog() = default;  // writes everything queued, then stops the writer
  virtual const std::string& session() const = 0;
  // Returns once every line queued before the call is in the file and synced.
  virtual void drain() = 0;
  virtual int64_t dropped() const = 0;
  // The two services over this log; each keeps it open. The product sink flushes when it
  // is destroyed.
  virtual std::unique_ptr<AttributionSink> attribution_sink() = 0;
  virtual std::unique_ptr<ProductSink> product_sink() = 0;
};

// The services the game uses; until set they drop every event. product_analytics() is the
// shared reporter.
AttributionSink& attribution();
ProductSink& product_analytics();
void set_attribution(std::unique_ptr<AttributionSink> sink);
void set_product_analytics(std::unique_ptr<ProductSink> sink);

// The live analytics file in the user's data folder; its folder holds only analytics files.
std::string default_analytics_path();

// ---- Haptics ----

// The device's vibration motor. Requests return at once; the device plays them.
class Haptics {
 public:
  virtual ~Haptics() = default;
  virtual void vibrate(int64_t ms) = 0;
  // Alternating off and on durations in ms, starting with off; played once.
  virtual void play_pattern(const std::vector<int64_t>& pattern) = 0;
};

// The default: the first haptic device SDL finds, silent when there is none.
std::unique_ptr<Haptics> make_device_haptics();
Haptics& haptics();
void set_haptics(std::unique_ptr<Haptics> h);
// Whether the game runs on a phone or tablet.
bool is_mobile_platform();

// ---- Audio ----

// The mixer's output, which the device is opened in: mono float samples at this rate.
inline constexpr int kMixRate = 44100;

// A short clip as mono float samples, converted once when it is loaded. It keeps its own rate:
// the mixer steps through clips at any rate anyway, and a clip made at half the mixer's rate
// takes half the memory.
struct Sound {
  std::string name;
  std::vector<float> samples;
  int rate = kMixRate;  // samples a second
};

// Reads a WAV file's bytes (any layout the format allows) into mono float samples. Null, with
// a message in `error`, for bytes that are no WAV, an empty clip or one longer than 10 s.
std::shared_ptr<const Sound> decode_wav(std::string_view bytes, std::string& error);
// Makes WAV files content assets of type Sound ("sound": a path under the content folder).
void register_sound_loader();

// One clip playing in the mixer; a voice without a sound is a free slot.
struct Voice {
  std::shared_ptr<const Sound> sound;
  double at = 0;     // position in the clip, in samples
  float volume = 1;  // 0 to 1
  float rate = 1;    // clip samples per output sample: 2 plays an octave up in half the time
};

// Puts the voice in a free slot, or when every slot is busy in place of the voice with the
// least left to play.
void start_voice(std::span<Voice> voices, Voice v);
// Overwrites `out` with the sum of the voices, each scaled by its volume, clipped to [-1, 1].
// A voice that reaches the end of its clip frees its slot.
void mix_voices(std::span<Voice> voices, std::span<float> out);

struct PlayedSound {
  std::string sound;
  float volume = 0;
  float rate = 0;
};

// The loudspeaker. This base plays nothing and only keeps the last plays, which is what
// headless runs and tests use; the device's service mixes them for the sound card too.
class Audio {
 public:
  static constexpr size_t kKeptPlays = 64;
  virtual ~Audio() = default;
  // Starts a clip; volume is clamped to [0, 1] and rate (1 plays the clip as made, 2 an octave
  // up) to [0.25, 4]. While muted or paused,
  // or at volume 0, nothing plays and nothing is kept.
  void play(const std::shared_ptr<const Sound>& sound, float volume = 1, float rate = 1);
  // Muting also stops whatever is playing.
  void set_muted(bool muted);
  bool muted() const { return muted_; }
  // While the game is in the background: silent like the mute, and the device stops asking
  // for samples.
  void set_paused(bool paused);
  bool paused() const { return paused_; }
  // The last kKeptPlays plays, oldest first, and how many there were in all.
  const std::deque<PlayedSound>& recent_plays() const { return recent_; }
  int64_t play_count() const { return count_; }

 protected:
  virtual void start(const Voice&) {}
  virtual void stop_all() {}
  virtual void pause_device(bool) {}

 private:
  bool muted_ = false;
  bool paused_ = false;
  std::deque<PlayedSound> recent_;
  int64_t count_ = 0;
};

// The first sound device, opened on a thread of its own so that the caller never waits for
// it; plays before it is open are dropped. Without a device it plays nothing and says so once
// in the log. SDL's video must be set up first.
std::unique_ptr<Audio> make_device_audio();
Audio& audio();
// Null goes back to the base service. The mute and the pause carry over to the new service.
void set_audio(std::unique_ptr<Audio> a);

}  // namespace eng
