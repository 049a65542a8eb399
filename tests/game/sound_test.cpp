// The game's sounds: which moments play which clip, the coins' climbing pitch, the speaker
// button's choice kept across starts, and bad clips stopping the content.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bays/mini_game.h"
#include "bays/pit.h"
#include "core/game.h"
#include "core/proto.h"
#include "core/room.h"
#include "core/score.h"
#include "core/wiring.h"
#include "economy/menu.h"
#include "fx/sounds.h"
#include "platform/content/content.h"
#include "platform/input/input.h"
#include "platform/prefs/prefs.h"
#include "platform/scene/scene.h"
#include "platform/services/services.h"
#include "platform/ui/ui.h"
#include "player/joy.h"
#include "tests/temp_folder.h"

namespace ww {
namespace {

// The clips asked for since `from` plays ago.
std::vector<eng::PlayedSound> plays_since(int64_t from) {
  const auto& recent = eng::audio().recent_plays();
  const int64_t n =
      std::min<int64_t>(eng::audio().play_count() - from, static_cast<int64_t>(recent.size()));
  return {recent.end() - n, recent.end()};
}

struct Shipped {
  eng::Scene scene;
  explicit Shipped(uint64_t seed = 1) {
    eng::set_screen_size(720, 1280);
    scene.random().seed_with(seed);
    wire_game(scene);
    const eng::ContentResult r = eng::load_content(scene, eng::default_content_dir());
    EXPECT_TRUE(r.ok) << r.error;
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) scene.frame(1.0f / 60);
  }
};

// The recorded run that serves the first car (the seed gives it a car that wants the shelf's
// part): a part off the shelf, handed to the car, and its coins collected, the coins of one
// quick run climbing in pitch.
TEST(Sounds, ServingACarPlaysThePickTheHandOverAndClimbingCoins) {
  eng::set_prefs(eng::Prefs::in_memory());
  eng::set_audio(nullptr);
  eng::audio().set_muted(false);
  std::string error;
  std::optional<eng::InputScript> script =
      eng::load_input_script(WW_TESTS_DIR "/app/serve_a_car.json", error);
  ASSERT_TRUE(script) << error;
  const int64_t before = eng::audio().play_count();
  Shipped game(28);
  eng::play_input_script(game.scene, std::move(*script));
  game.frames(1000);
  const std::vector<eng::PlayedSound> plays = plays_since(before);
  auto first = [&](const std::string& clip) {
    for (size_t i = 0; i < plays.size(); ++i) {
      if (plays[i].sound == clip) return static_cast<int>(i);
    }
    return -1;
  };
  const int pick = first("sounds/pick.wav"), hand = first("sounds/hand.wav");
  const int coin = first("sounds/coin.wav");
  ASSERT_GE(pick, 0);
  ASSERT_GT(hand, pick) << "the part is handed over after it was picked";
  ASSERT_GT(coin, hand) << "the car pays after it got its part";
  float top = 0;
  for (const eng::PlayedSound& p : plays) {
    if (p.sound == "sounds/coin.wav") top = std::max(top, p.rate);
  }
  EXPECT_GT(top, 1.05f) << "a run of coins climbs above the clip's own pitch";
}

bool played(int64_t from, const std::string& clip) {
  for (const eng::PlayedSound& p : plays_since(from)) {
    if (p.sound == clip) return true;
  }
  return false;
}

// Running into the dummy (the recorded run), buying an upgrade and a hire at the perk panel,
// and winning the level each play their clip.
TEST(Sounds, TheDummyTheUpgradesAndAWonLevelPlayTheirClips) {
  eng::set_prefs(eng::Prefs::in_memory());
  eng::audio().set_muted(false);
  std::string error;
  std::optional<eng::InputScript> script =
      eng::load_input_script(WW_TESTS_DIR "/app/knock_the_dummy.json", error);
  ASSERT_TRUE(script) << error;
  Shipped game;
  eng::play_input_script(game.scene, std::move(*script));
  int64_t from = eng::audio().play_count();
  game.frames(200);
  EXPECT_TRUE(played(from, "sounds/dummy.wav"));

  const Sounds& s = *Sounds::_;
  Room* room = PROTO::_->_room_S.front().get();
  ASSERT_TRUE(room && room->_Menu);
  SCORE::_->fn_Chek(5000);
  open_perk_panel(*room->_Menu);
  game.frames(1);
  for (int perk : {1, 0}) {
    from = eng::audio().play_count();
    PROTO::_->fn_Pekr_But(perk);
    EXPECT_TRUE(played(from, (perk == 0 ? s.hire : s.upgrade).clip.name)) << "perk " << perk;
  }
  PROTO::_->_ui_Perk->set_active(false);

  from = eng::audio().play_count();
  GAME::_->start_routine(GAME::_->ie_Vin());
  game.frames(1);
  EXPECT_TRUE(played(from, "sounds/won.wav"));
}

// The mini game: a stroke against the arrow sounds wrong once, a sideways one says nothing, and
// the asked one sounds right.
TEST(Sounds, TheMiniGamesSwipesSoundRightOrWrong) {
  eng::set_prefs(eng::Prefs::in_memory());
  eng::audio().set_muted(false);
  Shipped game;
  game.frames(2);
  GAME::_->_ui_Help->set_active(false);
  const Room* room = nullptr;
  for (const eng::Ref<Room>& r : PROTO::_->_room_S) {
    if (r && r->_pref_Mini_Game) room = r.get();
  }
  ASSERT_TRUE(room);
  eng::Object& copy = game.scene.instantiate(*room->_pref_Mini_Game.get(), {-35, 0, 70},
                                             eng::Quat::identity(), &PROTO::_->object());
  Mini_Game& mini = *copy.get_component<Mini_Game>();
  mini.start_routine(mini.ie_A(nullptr));
  game.frames(60);  // the first piece plays before the first swipe is asked
  const eng::Vec2 finger{600, 640};
  auto stroke = [&](eng::Vec2 d, int held) {
    eng::input().feed({eng::InputEvent::Kind::TouchDown, 0, finger, {}});
    game.frames(1);
    for (int i = 1; i <= held; ++i) {
      eng::input().feed(
          {eng::InputEvent::Kind::TouchMove, 0, finger + d * static_cast<float>(i), {}});
      game.frames(1);
    }
    eng::input().feed(
        {eng::InputEvent::Kind::TouchUp, 0, finger + d * static_cast<float>(held), {}});
    game.frames(1);
  };
  struct Case {
    eng::Vec2 d;
    int held;
    int wrong, right;
  };
  const Case cases[] = {{{0, 40}, 3, 1, 0}, {{60, 0}, 2, 0, 0}, {{0, -60}, 1, 0, 1}};
  for (const Case& c : cases) {
    const int64_t from = eng::audio().play_count();
    stroke(c.d, c.held);
    int wrong = 0, right = 0;
    for (const eng::PlayedSound& p : plays_since(from)) {
      wrong += p.sound == "sounds/swipe_wrong.wav";
      right += p.sound == "sounds/swipe_right.wav";
    }
    EXPECT_EQ(wrong, c.wrong) << c.d.x << ", " << c.d.y;
    EXPECT_EQ(right, c.right) << c.d.x << ", " << c.d.y;
  }
  JOY::reset_slots();
}

TEST(Sounds, CoinsClimbThroughAQuickRunUpToTheTopAndFallBackAfterAPause) {
  Sounds s;
  s.coin_step = 1;
  s.coin_top = 3;
  s.coin_gap = 0.5f;
  const float semitone = std::pow(2.0f, 1.0f / 12);
  struct Step {
    double at;
    int semitones;
  };
  const Step steps[] = {{0.0, 0}, {0.1, 1}, {0.3, 2}, {0.7, 3}, {1.0, 3},
                        {1.2, 3}, {2.0, 0}, {2.2, 1}, {2.6, 2}, {3.2, 0}};
  for (const Step& st : steps) {
    EXPECT_NEAR(s.next_coin_rate(st.at), std::pow(semitone, st.semitones), 1e-4)
        << "coin at " << st.at << " s";
  }
}

// Far from the player a worker's delivery is quieter, and out of hearing it is not played.
TEST(Sounds, MomentsFarFromThePlayerAreQuieterOrSilent) {
  eng::set_prefs(eng::Prefs::in_memory());
  eng::audio().set_muted(false);
  Shipped game;
  game.frames(2);
  const eng::Vec3 player = eng::scene().find("Player")->transform().position();
  const Sounds& s = *Sounds::_;
  struct Case {
    float distance;
    std::optional<float> volume;  // share of the clip's own; none when silent
  };
  const Case cases[] = {{0, 1.0f},
                        {s.full_within, 1.0f},
                        {(s.full_within + s.heard_within) / 2, 0.5f},
                        {s.heard_within, std::nullopt},
                        {s.heard_within * 3, std::nullopt}};
  for (const Case& c : cases) {
    const int64_t before = eng::audio().play_count();
    play_sound(Cue::Hand, player + eng::Vec3{c.distance, 0, 0});
    const std::vector<eng::PlayedSound> plays = plays_since(before);
    if (!c.volume) {
      EXPECT_TRUE(plays.empty()) << c.distance << " m";
      continue;
    }
    ASSERT_EQ(plays.size(), 1u) << c.distance << " m";
    EXPECT_NEAR(plays[0].volume, s.hand.volume * *c.volume, 1e-4) << c.distance << " m";
  }
}

// Coins that arrive together clink once; the next one a moment later climbs a step.
TEST(Sounds, ABurstOfCoinsClinksOnce) {
  eng::set_prefs(eng::Prefs::in_memory());
  eng::audio().set_muted(false);
  Shipped game;
  game.frames(2);
  const int64_t before = eng::audio().play_count();
  for (int i = 0; i < 5; ++i) play_sound(Cue::Coin);
  game.frames(6);
  play_sound(Cue::Coin);
  const std::vector<eng::PlayedSound> plays = plays_since(before);
  ASSERT_EQ(plays.size(), 2u);
  EXPECT_FLOAT_EQ(plays[0].rate, 1);
  EXPECT_NEAR(plays[1].rate, std::pow(2.0f, Sounds::_->coin_step / 12), 1e-4);
}

// A game sent to the background is silent until it comes back.
TEST(Sounds, TheGameInTheBackgroundMakesNoSound) {
  eng::set_prefs(eng::Prefs::in_memory());
  eng::audio().set_muted(false);
  Shipped game;
  game.frames(2);
  game.scene.pause(true);
  const int64_t before = eng::audio().play_count();
  play_sound(Cue::Won);
  EXPECT_EQ(eng::audio().play_count(), before);
  game.scene.pause(false);
  play_sound(Cue::Won);
  EXPECT_EQ(eng::audio().play_count(), before + 1);
}

// The speaker button turns the sound off and on; a start after it finds the choice it left.
TEST(Sounds, TheSpeakerButtonsChoiceComesBackOnTheNextStart) {
  const testing::TempFolder dir("ww_sounds");
  const std::string store = dir.file("prefs.sqlite");
  auto button = [] {
    return GAME::_->object().find("Screens/Game Screen/Sound")->get_component<SoundButton>();
  };
  auto icon_shows = [&](const char* texture) {
    return button()->_icon->texture.name == std::string("textures/ui/") + texture;
  };
  {
    eng::set_prefs(nullptr);  // the last start's store lets go of the file first
    eng::set_prefs(eng::Prefs::open(store));
    eng::audio().set_muted(false);
    Shipped game;
    game.frames(2);
    EXPECT_TRUE(icon_shows("speaker_on.png"));
    button()->object().get_component<eng::Button>()->click();
    EXPECT_TRUE(eng::audio().muted());
    EXPECT_TRUE(icon_shows("speaker_off.png"));
    const int64_t before = eng::audio().play_count();
    play_sound(Cue::Won);
    EXPECT_EQ(eng::audio().play_count(), before) << "nothing plays while the sound is off";
    game.frames(1);
    eng::prefs().flush();
  }
  eng::audio().set_muted(false);  // as a new process starts
  {
    eng::set_prefs(nullptr);  // the last start's store lets go of the file first
    eng::set_prefs(eng::Prefs::open(store));
    Shipped game;
    game.frames(2);
    EXPECT_TRUE(eng::audio().muted());
    EXPECT_TRUE(icon_shows("speaker_off.png"));
    button()->object().get_component<eng::Button>()->click();
    EXPECT_FALSE(eng::audio().muted());
    EXPECT_TRUE(icon_shows("speaker_on.png"));
    game.frames(1);
    eng::prefs().flush();
  }
  eng::audio().set_muted(true);
  {
    eng::set_prefs(nullptr);  // the last start's store lets go of the file first
    eng::set_prefs(eng::Prefs::open(store));
    Shipped game;
    EXPECT_FALSE(eng::audio().muted());
  }
  eng::set_prefs(nullptr);
}

// A clip that is missing or no sound stops the content with the file, the line and the field.
TEST(Sounds, AMissingOrBadClipIsAContentError) {
  const testing::TempFolder dir("ww_sounds");
  std::filesystem::create_directories(dir.path() / "scene");
  std::filesystem::create_directories(dir.path() / "sounds");
  std::ofstream(dir.file("sounds/bad.wav")) << "RIFF, but no sound";
  struct Case {
    const char* clip;
    const char* says;
  };
  for (const Case& c : {Case{"sounds/gone.wav", "gone.wav"}, Case{"sounds/bad.wav", "not a WAV"}}) {
    std::ofstream(dir.file("scene/sounds.json"))
        << "{\n \"scene\": [\n  {\n   \"name\": \"Sounds\",\n   \"components\": [\n"
           "    {\"type\": \"Sounds\",\n     \"coin\": {\"clip\": \""
        << c.clip << "\"}}\n   ]\n  }\n ]\n}\n";
    eng::Scene scene;
    wire_game(scene);
    const eng::ContentResult r = eng::load_content(scene, dir.path().string());
    ASSERT_FALSE(r.ok) << c.clip;
    EXPECT_EQ(r.error.find("scene/sounds.json:7: /scene/0/components/0/coin/clip: "), 0u)
        << r.error;
    EXPECT_NE(r.error.find(c.says), std::string::npos) << r.error;
  }
}

}  // namespace
}  // namespace ww
