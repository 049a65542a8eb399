#pragma once

#include <string>

#include "platform/math/vec.h"
#include "platform/scene/fwd.h"
#include "platform/scene/object.h"
#include "platform/services/services.h"
#include "platform/ui/ui.h"

namespace ww {

// The moments of play that make a sound.
enum class Cue { Pick, Hand, Coin, Buy, Hire, Upgrade, Won, SwipeRight, SwipeWrong, Dummy };

struct SoundCue {
  eng::Asset<eng::Sound> clip;
  float volume = 1;
  void fields(eng::Fields& f) { f("clip", clip)("volume", volume); }
};

// Which clip each moment plays, and how sounds fade with their distance from the player.
// The sound's on/off choice is kept in the preference store and applied when this wakes.
struct Sounds : eng::Component {
  static inline eng::Ref<Sounds> _;
  static constexpr const char* kMutedKey = "sound_off";

  SoundCue pick, hand, coin, buy, hire, upgrade, won, swipe_right, swipe_wrong, dummy;
  float coin_step = 1;    // semitones each coin of a quick run climbs
  int coin_top = 12;      // steps the climb stops at
  float coin_gap = 0.6f;  // seconds without a coin that end a run
  // Coins closer together than this (a burst arriving in one frame) clink once.
  float coin_spacing = 0.05f;
  float full_within = 10;   // metres from the player heard at full volume
  float heard_within = 25;  // metres from the player beyond which nothing is heard

  void fields(eng::Fields& f) override;
  std::string validate() const override;
  void awake() override;

  void play(Cue cue, float volume = 1);
  // The pitch of the next coin of the run at time `now`, as a playback rate.
  float next_coin_rate(double now);

 private:
  SoundCue& cue(Cue c);
  eng::Local<int> coin_run_;
  eng::Local<double> last_coin_;
};

void play_sound(Cue cue);
// Quieter the further `at` is from the player; nothing when out of hearing.
void play_sound(Cue cue, eng::Vec3 at);
// Turns the sound off or back on, for now and the next starts.
void set_sound_muted(bool muted);

// The HUD's speaker button: a click turns the sound off or on, and its icon shows which.
struct SoundButton : eng::Component {
  eng::Ref<eng::Image> _icon;
  eng::Asset<eng::Texture> _tx_on;
  eng::Asset<eng::Texture> _tx_off;

  void fields(eng::Fields& f) override { f("_icon", _icon)("_tx_on", _tx_on)("_tx_off", _tx_off); }
  void on_enable() override;
  void ToggleSound();

 private:
  void show();
};

}  // namespace ww
