#include "fx/sounds.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

#include "platform/prefs/prefs.h"
#include "platform/scene/scene.h"
#include "player/gg.h"

namespace ww {

namespace {

// Each moment's name in the content and its field, in the order of `Cue`.
constexpr std::pair<const char*, SoundCue Sounds::*> kCues[] = {
    {"pick", &Sounds::pick},
    {"hand", &Sounds::hand},
    {"coin", &Sounds::coin},
    {"buy", &Sounds::buy},
    {"hire", &Sounds::hire},
    {"upgrade", &Sounds::upgrade},
    {"won", &Sounds::won},
    {"swipe_right", &Sounds::swipe_right},
    {"swipe_wrong", &Sounds::swipe_wrong},
    {"dummy", &Sounds::dummy},
};
static_assert(std::size(kCues) == static_cast<size_t>(Cue::Dummy) + 1, "a field for every moment");

}  // namespace

void Sounds::fields(eng::Fields& f) {
  for (const auto& [name, member] : kCues) f(name, this->*member);
  f("coin_step", coin_step)("coin_top", coin_top)("coin_gap", coin_gap)(
      "coin_spacing", coin_spacing)("full_within", full_within)("heard_within", heard_within);
}

std::string Sounds::validate() const {
  for (const auto& [name, member] : kCues) {
    const SoundCue& c = this->*member;
    if (!c.clip) return std::string(name) + ": no clip; every moment needs a sound file";
    if (!(c.volume >= 0 && c.volume <= 1)) return std::string(name) + ": volume is not in [0, 1]";
  }
  if (!(full_within >= 0 && heard_within > full_within)) {
    return "heard_within must lie beyond full_within, and full_within at 0 or more";
  }
  if (coin_top < 0 || !(coin_gap > 0) || !(coin_spacing >= 0 && coin_spacing < coin_gap)) {
    return "coin_top must be 0 or more, coin_gap above 0 and coin_spacing from 0 to below it";
  }
  return "";
}

namespace {

// The stored choice is the one that holds; whichever of the two wakes first applies it.
void apply_saved_choice() { eng::audio().set_muted(eng::prefs().get_int(Sounds::kMutedKey) != 0); }

}  // namespace

void Sounds::awake() {
  _ = this;
  apply_saved_choice();
}

SoundCue& Sounds::cue(Cue c) { return this->*kCues[static_cast<size_t>(c)].second; }

float Sounds::next_coin_rate(double now) {
  int& run = coin_run_.value;
  // The run starts again after a pause, and on the first coin ever.
  run = now - last_coin_.value > coin_gap || run == 0 ? 1 : run + 1;
  last_coin_.value = now;
  const int step = std::min(run - 1, coin_top);
  return std::pow(2.0f, static_cast<float>(step) * coin_step / 12.0f);
}

void Sounds::play(Cue c, float volume) {
  const SoundCue& s = cue(c);
  const double now = eng::time().time;
  if (c == Cue::Coin && coin_run_.value > 0 && now - last_coin_.value < coin_spacing) return;
  const float rate = c == Cue::Coin ? next_coin_rate(now) : 1.0f;
  eng::audio().play(std::static_pointer_cast<const eng::Sound>(s.clip.data), s.volume * volume,
                    rate);
}

void play_sound(Cue cue) {
  if (Sounds* s = Sounds::_.get()) s->play(cue);
}

void play_sound(Cue cue, eng::Vec3 at) {
  Sounds* s = Sounds::_.get();
  const GG* player = GG::_.get();
  if (!s) return;
  const float d = player ? (at - player->transform().position()).length() : 0;
  if (d >= s->heard_within) return;
  s->play(cue,
          d <= s->full_within ? 1.0f : (s->heard_within - d) / (s->heard_within - s->full_within));
}

void set_sound_muted(bool muted) {
  eng::audio().set_muted(muted);
  eng::prefs().set_int(Sounds::kMutedKey, muted ? 1 : 0);
}

void SoundButton::on_enable() {
  apply_saved_choice();
  show();
}

void SoundButton::ToggleSound() {
  set_sound_muted(!eng::audio().muted());
  show();
}

void SoundButton::show() {
  if (eng::Image* icon = _icon.get()) icon->texture = eng::audio().muted() ? _tx_off : _tx_on;
}

}  // namespace ww
