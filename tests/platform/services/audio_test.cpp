/*
 * Tests sound from the bottom up: mixing voices into a buffer, choosing a slot for a new voice,
 * decoding WAV bytes, and the Audio service that decides whether a play counts. Clips are built in
 * memory with simple sample values so the output can be worked out by hand. A voice holds its
 * sound and its progress between calls to the mixer, and an empty sound marks a free slot.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/services/services.h"

namespace eng {
namespace {

// The rate stays at the default of Sound, so these clips advance one sample per output sample when
// played at rate 1.
std::shared_ptr<const Sound> clip(std::vector<float> samples, std::string name = "clip") {
  auto s = std::make_shared<Sound>();
  s->name = std::move(name);
  s->samples = std::move(samples);
  return s;
}

std::vector<float> mixed(std::span<Voice> voices, size_t n) {
  std::vector<float> out(n, 9.0f);  // the mixer overwrites, never adds to what was there
  mix_voices(voices, out);
  return out;
}

TEST(Mixer, VoicesSumScaledByVolumeAndClipAtFullScale) {
  struct Case {
    const char* what;
    float a, va, b, vb;
    float expected;
  };
  // The second case works out as 0.8 * 0.5 + 0.2 * 0.25 = 0.45. The last two sum to 1.3 and -1.2
  // and are cut to full scale.
  const Case cases[] = {
      {"two voices sum", 0.25f, 1, 0.5f, 1, 0.75f},
      {"volume scales", 0.8f, 0.5f, 0.2f, 0.25f, 0.45f},
      {"clipped above", 0.7f, 1, 0.6f, 1, 1.0f},
      {"clipped below", -0.9f, 1, -0.3f, 1, -1.0f},
  };
  for (const Case& c : cases) {
    Voice v[2] = {{.sound = clip({c.a, c.a, c.a}), .volume = c.va},
                  {.sound = clip({c.b, c.b, c.b}), .volume = c.vb}};
    const std::vector<float> out = mixed(v, 3);
    for (float x : out) EXPECT_FLOAT_EQ(x, c.expected) << c.what;
  }
}

TEST(Mixer, ARateChangesTheLengthAndAFinishedVoiceFreesItsSlot) {
  const std::vector<float> ramp = {0, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f};
  struct Case {
    float rate;
    size_t length;  // output samples the 8-sample clip lasts
  };
  // The length is 8 divided by the rate, rounded up: at 1.5 that is 5.33, so a sixth output sample
  // is still needed.
  for (const Case c : {Case{1, 8}, Case{2, 4}, Case{0.5f, 16}, Case{1.5f, 6}}) {
    Voice v[1] = {{.sound = clip(ramp), .rate = c.rate}};
    const std::vector<float> out = mixed(v, 20);
    size_t sounding = 0;
    // Starts at 1 because the ramp's first sample is 0 and would look like silence; the check
    // below adds it back.
    for (size_t i = 1; i < out.size(); ++i) sounding += out[i] != 0;
    EXPECT_EQ(sounding + 1, c.length) << "rate " << c.rate;  // the ramp starts at 0
    EXPECT_FALSE(v[0].sound) << "rate " << c.rate << ": the slot is free once the clip ended";
  }
  // Half rate reads between the samples.
  Voice slow[1] = {{.sound = clip(ramp), .rate = 0.5f}};
  // Output sample 3 at half rate reads position 1.5, midway between 0.1 and 0.2.
  EXPECT_NEAR(mixed(slow, 4)[3], 0.15f, 1e-6);
}

TEST(Mixer, AVoiceCarriesOnAcrossBuffersUntilItsEnd) {
  Voice v[1] = {{.sound = clip(std::vector<float>(10, 0.5f))}};
  EXPECT_EQ(mixed(v, 6), std::vector<float>(6, 0.5f));
  EXPECT_TRUE(v[0].sound);
  // Six of the ten samples are used up, so four remain and the rest of the buffer is silence.
  const std::vector<float> rest = mixed(v, 6);
  EXPECT_EQ(rest, (std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f, 0, 0}));
  EXPECT_FALSE(v[0].sound);
}

TEST(Mixer, MorePlaysThanVoicesTakeTheSlotWithLeastLeft) {
  Voice v[3];
  start_voice(v, {.sound = clip(std::vector<float>(100, 0.1f), "long")});
  start_voice(v, {.sound = clip(std::vector<float>(10, 0.1f), "short")});
  start_voice(v, {.sound = clip(std::vector<float>(50, 0.1f), "middle")});
  // All three slots are busy, and the short clip in slot 1 has the fewest samples left, so it
  // gives way.
  start_voice(v, {.sound = clip(std::vector<float>(60, 0.1f), "fourth")});
  EXPECT_EQ(v[0].sound->name, "long");
  EXPECT_EQ(v[1].sound->name, "fourth");
  EXPECT_EQ(v[2].sound->name, "middle");
  // A freed slot is taken before any busy one.
  v[2].sound.reset();
  start_voice(v, {.sound = clip(std::vector<float>(5, 0.1f), "fifth")});
  EXPECT_EQ(v[2].sound->name, "fifth");
  EXPECT_EQ(v[1].sound->name, "fourth");
  // Nothing to play takes no slot.
  start_voice(v, {.sound = clip({}, "empty")});
  start_voice(v, {});
  // The fifth clip has only 5 samples left, so it would have been the one replaced if either empty
  // play had taken a slot.
  EXPECT_EQ(v[2].sound->name, "fifth");
}

// A WAV file of 16-bit mono samples at `rate`.
std::string wav(const std::vector<int16_t>& samples, int rate) {
  std::string out;
  auto u32 = [&](uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { out.append(reinterpret_cast<const char*>(&v), 2); };
  const auto data = static_cast<uint32_t>(samples.size() * 2);
  out += "RIFF";
  // The size counts what follows this field: 36 bytes of headers and then the samples.
  u32(36 + data);
  out += "WAVEfmt ";
  u32(16);
  // Format 1 is plain PCM, and the 1 after it is the number of channels.
  u16(1);
  u16(1);
  u32(static_cast<uint32_t>(rate));
  // Bytes per second, with one channel of two bytes per sample.
  u32(static_cast<uint32_t>(rate) * 2);
  u16(2);
  u16(16);
  out += "data";
  u32(data);
  out.append(reinterpret_cast<const char*>(samples.data()), data);
  return out;
}

// Keeps the voices it is asked to start, as the device's mixer would get them.
class VoiceLog : public Audio {
 public:
  std::vector<Voice> started;

 protected:
  // Replaces the step that would hand a voice to a device, so play's own checks and settings still
  // apply to what is recorded.
  void start(const Voice& v) override { started.push_back(v); }
};

TEST(SoundFiles, AClipKeepsItsRateAndPlaysForItsLengthAndBadFilesSayWhy) {
  // A tenth of a second of a 441 Hz tone at half scale, at half the mixer's rate.
  std::vector<int16_t> tone(2205);
  for (size_t i = 0; i < tone.size(); ++i) {
    // 16384 is half of the 16-bit full scale of 32768, hence the peak of about 0.5 expected after
    // decoding.
    tone[i] = static_cast<int16_t>(16384 * std::sin(2 * M_PI * 441.0 * i / 22050.0));
  }
  std::string error;
  const auto s = decode_wav(wav(tone, 22050), error);
  ASSERT_TRUE(s) << error;
  EXPECT_EQ(s->rate, 22050);
  EXPECT_EQ(s->samples.size(), tone.size());
  float peak = 0;
  for (float x : s->samples) peak = std::max(peak, std::abs(x));
  EXPECT_NEAR(peak, 0.5f, 0.03f);
  // Played as made it lasts its tenth of a second of the mixer's output, an octave up half that.
  VoiceLog log;
  log.play(s);
  log.play(s, 1, 2);
  ASSERT_EQ(log.started.size(), 2u);
  for (auto [voice, output] :
       {std::pair{&log.started[0], 4410}, std::pair{&log.started[1], 2205}}) {
    // Filled with ones, so a mixer that left the tail untouched would make the clip seem to last
    // the whole buffer.
    std::vector<float> out(5000, 1.0f);
    mix_voices(std::span(voice, 1), out);
    // Searches from the back for the last sample that is not zero, because the tone itself passes
    // through zero on its way.
    const auto sounding = static_cast<int>(
        std::ranges::find_if(out.rbegin(), out.rend(), [](float x) { return x != 0; }).base() -
        out.begin());
    EXPECT_NEAR(sounding, output, 2);
  }

  struct Bad {
    std::string bytes;
    const char* says;
  };
  const Bad bad[] = {
      {"not a sound at all", "not a WAV file"},
      {wav({}, 22050), "no samples"},
      {wav(std::vector<int16_t>(size_t{22050} * 11), 22050), "at most 10 s"},
  };
  for (const Bad& b : bad) {
    // Emptied so that a message from the case before cannot satisfy the check.
    error.clear();
    EXPECT_FALSE(decode_wav(b.bytes, error)) << b.says;
    EXPECT_NE(error.find(b.says), std::string::npos) << error;
  }
}

TEST(AudioService, KeepsWhatPlayedAndPlaysNothingWhileMuted) {
  Audio a;
  const auto pop = clip({0.1f}, "pop");
  a.play(pop, 0.5f, 2);
  // Volume 3 is cut to 1 and rate 99 to 4, as the second entry shows below.
  a.play(pop, 3, 99);  // clamped
  a.play(pop, 0);      // silent: not a play
  a.play(nullptr);
  ASSERT_EQ(a.play_count(), 2);
  EXPECT_EQ(a.recent_plays()[0].sound, "pop");
  EXPECT_FLOAT_EQ(a.recent_plays()[0].volume, 0.5f);
  EXPECT_FLOAT_EQ(a.recent_plays()[0].rate, 2);
  EXPECT_FLOAT_EQ(a.recent_plays()[1].volume, 1);
  EXPECT_FLOAT_EQ(a.recent_plays()[1].rate, 4);
  a.set_muted(true);
  a.play(pop);
  EXPECT_EQ(a.play_count(), 2);
  a.set_muted(false);
  a.set_paused(true);
  a.play(pop);
  EXPECT_EQ(a.play_count(), 2) << "nothing plays in the background either";
  a.set_paused(false);
  for (int i = 0; i < 100; ++i) a.play(clip({0.1f}, std::to_string(i)));
  // The two plays from the start plus these hundred. The count goes on growing while the list of
  // recent plays is held to kKeptPlays, with the newest at the back.
  EXPECT_EQ(a.play_count(), 102);
  ASSERT_EQ(a.recent_plays().size(), Audio::kKeptPlays);
  EXPECT_EQ(a.recent_plays().back().sound, "99");
}

TEST(AudioService, AReplacedServiceKeepsTheMute) {
  audio().set_muted(true);
  // The mute was set on the service being replaced, so it has to be carried over to the new one.
  set_audio(std::make_unique<Audio>());
  EXPECT_TRUE(audio().muted());
  // The service is shared by the whole program, so the mute is lifted again before the test ends.
  // Even after a null is set, audio() still gives a usable service.
  audio().set_muted(false);
  set_audio(nullptr);
  EXPECT_FALSE(audio().muted());
}

// The device's service opens and closes SDL's dummy driver, playing and muting in between,
// without waiting on the device or leaving its thread behind.
TEST(AudioService, TheDeviceOpensAndClosesOnTheDummyDriver) {
  // Set before the device is made, so that SDL picks the dummy driver and no sound hardware is
  // needed.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  // The service is destroyed at the end of each round, so the second round shows that the device
  // can be opened again after closing.
  for (int i = 0; i < 2; ++i) {
    auto a = make_device_audio();
    a->play(clip(std::vector<float>(4410, 0.2f)));
    a->set_muted(true);
    a->set_muted(false);
    a->set_paused(true);
    a->set_paused(false);
    a->play(clip(std::vector<float>(4410, 0.2f)));
    // Both plays fall outside the muted and paused spells, so both count.
    EXPECT_EQ(a->play_count(), 2);
  }
  unsetenv("SDL_AUDIODRIVER");
}

}  // namespace
}  // namespace eng
