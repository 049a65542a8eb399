/*
 * Mixes clips into one block of output, resampling each by stepping through it at the voice's
 * rate. Voice::at carries the position from one block to the next, so the same voices must be
 * passed each time.
 */
#include <algorithm>

#include "platform/services/services.h"

namespace eng {
namespace {

// Output samples the voice still has to play.
double left_to_play(const Voice& v) {
  // With 22050 samples left at rate 0.5, 44100 output samples remain.
  return (static_cast<double>(v.sound->samples.size()) - v.at) / v.rate;
}

}  // namespace

void start_voice(std::span<Voice> voices, Voice v) {
  if (voices.empty() || !v.sound || v.sound->samples.empty() || !(v.rate > 0)) return;
  const auto free = std::ranges::find_if(voices, [](const Voice& x) { return !x.sound; });
  Voice& slot =
      free != voices.end()
          ? *free
          : *std::ranges::min_element(voices, {}, [](const Voice& x) { return left_to_play(x); });
  slot = std::move(v);
}

void mix_voices(std::span<Voice> voices, std::span<float> out) {
  std::ranges::fill(out, 0.0f);
  for (Voice& v : voices) {
    if (!v.sound) continue;
    const std::vector<float>& s = v.sound->samples;
    const double end = static_cast<double>(s.size());
    for (float& o : out) {
      if (v.at >= end) break;
      // Between two samples the clip is read on the straight line joining them.
      const auto i = static_cast<size_t>(v.at);
      const auto frac = static_cast<float>(v.at - static_cast<double>(i));
      const float a = s[i];
      // Past the last sample the line runs down to silence. Between 0.4 and 0.8, a fraction of
      // 0.25 reads 0.5.
      const float b = i + 1 < s.size() ? s[i + 1] : 0.0f;
      o += (a + (b - a) * frac) * v.volume;
      v.at += v.rate;
    }
    if (v.at >= end) v.sound.reset();
  }
  for (float& o : out) o = std::clamp(o, -1.0f, 1.0f);
}

}  // namespace eng
