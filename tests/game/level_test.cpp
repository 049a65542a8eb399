/*
 * Runs game worlds through level choice, start-up, win and loss, reset, money and vibration, and
 * compares what the player sees with what the store holds. Tests that need saved state fill an
 * in-memory store first and then build the Workshop, because counters and balance are read while
 * the world is built. From there they act through the shared pointers ALL::_, GAME::_ and SCORE::_
 * and step frames to let routines finish. Those pointers follow the current world, so they are
 * read again after each rebuild.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "core/game.h"
#include "core/level.h"
#include "core/proto.h"
#include "core/room.h"
#include "core/score.h"
#include "fx/vibration.h"
#include "platform/prefs/prefs.h"
#include "platform/scene/log.h"
#include "platform/services/services.h"
#include "tests/game/fixture.h"

namespace ww {
namespace {

using testing::Workshop;

// The counter and the template index are fed back into next_level win after win. With 3 templates
// the index goes from 0 to 1, 2, 0, 1 while the counter climbs 1, 2, 3, 4; with a single template
// it stays 0.
TEST(LevelChoice, RepeatedWinsCycleTheTemplatesWhileTheCounterRises) {
  struct Case {
    int count;
    std::vector<int> templates;  // after wins 1, 2, 3, ...
  };
  const Case cases[] = {{3, {1, 2, 0, 1, 2, 0, 1}}, {1, {0, 0, 0, 0}}};
  for (const Case& c : cases) {
    int n = 0, r = 0;
    for (size_t w = 0; w < c.templates.size(); ++w) {
      std::tie(n, r) = next_level(n, c.count);
      EXPECT_EQ(n, static_cast<int>(w) + 1);
      EXPECT_EQ(r, c.templates[w]) << "count " << c.count << " win " << w + 1;
    }
  }
  // The last argument is the template count. A counter below it gives the plain form, "n: 2"; from
  // the count on, as with 3 of 3, the name also carries the template index.
  EXPECT_EQ(hud_name("HUD(Clone)", 0, 0, 3), "HUD(Clone) n: 0");
  EXPECT_EQ(hud_name("HUD(Clone)", 2, 2, 3), "HUD(Clone) n: 2");
  EXPECT_EQ(hud_name("HUD(Clone)", 3, 0, 3), "HUD(Clone) n-3   rnd-0");
}

// The counter starts at 0 but the player reads it plus one: the current level shows as 1 and the
// next as 2. The level object hangs below the HUD, so looking it up from the HUD also proves the
// parenting.
TEST(LevelStart, AFreshStoreBuildsTheFirstLevelWithItsHud) {
  Workshop w;
  ASSERT_TRUE(ALL::_);
  EXPECT_EQ(ALL::_->_n_Lvl, 0);
  eng::Object* hud = w.find("HUD(Clone) n: 0");
  ASSERT_NE(hud, nullptr);
  EXPECT_NE(hud->find("Level0(Clone)"), nullptr);
  EXPECT_EQ(&LEVEL::_->object(), hud->find("Level0(Clone)"));
  EXPECT_EQ(GAME::_->_txt_N_Lvl[0]->text, "1");
  EXPECT_EQ(GAME::_->_txt_N_Lvl[1]->text, "2");
  EXPECT_EQ(hud->find("Screens/Game/Title")->get_component<eng::Text>()->text, "Level 1");
}

// A room or a closed bay without the unlock station its place in the hierarchy promises could
// never open, a part no bay can fit could never be delivered, and a perk panel's close control
// taken for its buttons would buy: the load stops and names what is wrong.
TEST(LevelStart, ContentThatCannotBePlayedIsRefusedNamingWhat) {
  // This must match the fixture's text character for character, since the cases edit the content
  // as a string. The trailing comma belongs to it, so that cutting the entry leaves valid JSON and
  // moves the later siblings down one place.
  const std::string station =
      R"({ "name": "Room Station", "components": [ { "type": "Key", "_cena": 50 } ] },)";
  const std::string bay_station =
      R"({ "name": "Bay Station", "components": [ { "type": "Key", "_cena": 10 } ] },)";
  // One text edit of the valid workshop: `from` becomes `to`, and `names` is a part of the error
  // message that must result.
  struct Case {
    std::string from, to, names;
    bool everywhere = false;  // every occurrence of `from`, not only the first
  };
  // Positions in the messages count from zero. 'Paint' is the second name in its list and is
  // reported as entry 1; the panel's "Close" is the fourth child and is reported as child 3.
  const Case cases[] = {
      {station, "", "room 'Level0/Area 0/Room 0' must be child 1 of its area"},
      {station,
       R"({ "name": "Room Station", "components": [ { "type": "Key", "_pref_Item": "Part" } ] },)",
       "room 'Level0/Area 0/Room 0' must be child 1"},
      {bay_station, "", "bay 'Level0/Area 0/Room 0/Slot B/Bay' starts closed"},
      {bay_station, R"({ "name": "Bay Station" },)", "bay 'Level0/Area 0/Room 0/Slot B/Bay'"},
      {R"({ "type": "Item", "_id": 2 })", R"({ "type": "Item", "_id": 8 })",
       "shelf 'Level0/Area 0/Room 0/Shelf' hands out part id 8, for which bay "
       "'Level0/Area 0/Room 0/Slot A/Bay' has no repair effect"},
      {R"({ "type": "Pit" })",
       R"({ "type": "Pit", "_name_id": ["ie_fx_Disk", "Paint", "ie_fx_Color"] })",
       "bay 'Level0/Area 0/Room 0/Slot A/Bay': _name_id entry 1 ('Paint') names no repair effect"},
      {"Room 1", "Room 0", "room 'Level0/Area 1/Room 0' shares its name with another room", true},
      {R"("_perk_S": [ { "_name": "Workers")",
       R"("_perk_S": [ { "_name": "Speed" }, { "_name": "Speed" }, { "_name": "Workers")",
       "room 'Level0/Area 0/Room 0' has two perks named 'Speed'"},
      {R"("_pref_Item": "Part")", R"("_pref_Item": "Ring")",
       "shelf 'Level0/Area 0/Room 0/Shelf': part template 'Ring' has no Item on its root"},
      {R"("type": "Room", )", R"("type": "Room", "_pref_Car_X": ["Ring"], )",
       "room 'Level0/Area 0/Room 0': car template 'Ring' has no Car on its root"},
      {R"("_pref_LEVEL_S": ["Level0"])", R"("_pref_LEVEL_S": [])",
       "ALL on 'Entry': _pref_LEVEL_S must name at least one level template"},
      {R"("_pref_GAME": "HUD", )", "", "ALL on 'Entry': _pref_GAME must name the level HUD"},
      {R"({ "name": "Perk Panel", "active": false })",
       R"({ "name": "Perk Panel", "active": false, "children": [ { "name": "Notice" },
            { "name": "Title" }, { "name": "Hint" },
            { "name": "Close", "components": [ { "type": "Button" } ] } ] })",
       "PROTO on 'HUD': child 3 of the perk panel 'Perk Panel' must hold the four perk buttons"},
  };
  for (const Case& c : cases) {
    // Each case starts from unedited content, so one fault at a time is loaded and the message can
    // be tied to it.
    std::string content = testing::workshop_content(1);
    size_t at = content.find(c.from);
    // Without this check a change in the fixture's wording would leave the content valid and the
    // case would test nothing.
    ASSERT_NE(at, std::string::npos);
    do {
      content.replace(at, c.from.size(), c.to);
      // The search resumes behind the inserted text, so a replacement that contained `from` would
      // not be replaced again without end.
      at = content.find(c.from, at + c.to.size());
    } while (c.everywhere && at != std::string::npos);
    eng::Scene scene;
    wire_game(scene);
    const eng::ContentResult r = eng::load_content_files(scene, {{"scene/w.json", content}});
    EXPECT_FALSE(r.ok) << c.names;
    EXPECT_THAT(r.error, ::testing::HasSubstr("scene/w.json:")) << c.names;
    EXPECT_THAT(r.error, ::testing::HasSubstr(c.names));
  }
}

// Four wins over three templates choose 1, 2, 0, 1, so the stored pair 4 and 1 is one that play
// can reach. The counter is past the template count, hence the longer HUD name, while the texts
// show 4 + 1 and 4 + 2.
TEST(LevelStart, HudTextsAtLevelCounterFour) {
  eng::set_prefs(eng::Prefs::in_memory());
  eng::prefs().set_int("_n_Lvl", 4);
  eng::prefs().set_int("_r_Lvl", 1);
  Workshop w(3, true);
  eng::Object* hud = w.find("HUD(Clone) n-4   rnd-1");
  ASSERT_NE(hud, nullptr);
  EXPECT_EQ(GAME::_->_txt_N_Lvl[0]->text, "5");
  EXPECT_EQ(GAME::_->_txt_N_Lvl[1]->text, "6");
  for (const char* p : {"Screens/Game/Title", "Screens/Game/Title/Outline"}) {
    EXPECT_EQ(hud->find(p)->get_component<eng::Text>()->text, "Level 5") << p;
  }
  EXPECT_FLOAT_EQ(GAME::_->_bar_Prog->transform().local_scale().x, 0);
  EXPECT_TRUE(GAME::_->_ui_Help->active_self());
  EXPECT_TRUE(GAME::_->_ui_Game->active_self());
  EXPECT_FALSE(GAME::_->_ui_Vin->active_self());
  EXPECT_NE(hud->find("Level1(Clone)"), nullptr);
}

TEST(LevelStart, StoredCountersOutOfRangeStartTheFirstLevelWithAWarning) {
  std::vector<std::string> warnings;
  eng::set_log_sink([&](eng::LogLevel l, const std::string& line) {
    if (l >= eng::LogLevel::Warn) warnings.push_back(line);
  });
  // Each pair has one unusable number: a counter with no room left to add one, a negative counter,
  // an index beyond the three templates, and a negative index. Either kind sends both back to the
  // first level.
  for (const auto& [n, r] : {std::pair{std::numeric_limits<int>::max(), 0}, std::pair{-3, 0},
                             std::pair{5, 99}, std::pair{1, -1}}) {
    SCOPED_TRACE(std::to_string(n) + " " + std::to_string(r));
    warnings.clear();
    eng::set_prefs(eng::Prefs::in_memory());
    eng::prefs().set_int("_n_Lvl", n);
    eng::prefs().set_int("_r_Lvl", r);
    Workshop w(3, true);
    eng::Object* hud = w.find("HUD(Clone) n: 0");
    ASSERT_NE(hud, nullptr);
    EXPECT_NE(hud->find("Level0(Clone)"), nullptr);
    EXPECT_EQ(GAME::_->_txt_N_Lvl[0]->text, "1");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("out of range"), std::string::npos) << warnings[0];
    // The repaired counter is also written back, so the bad value does not return at the next
    // start.
    EXPECT_EQ(eng::prefs().get_int("_n_Lvl"), 0);
  }
  eng::set_log_sink({});
}

// Starts on the last of three templates, so the win takes the counter from 2 to 3 and the index
// back round to 0. The new counters are stored while the old HUD still stands; closing the win
// screen is what triggers the rebuild.
TEST(WinAndLoss, AWinAdvancesAndALossReplaysOnceTheirScreenCloses) {
  eng::set_prefs(eng::Prefs::in_memory());
  eng::prefs().set_int("_n_Lvl", 2);
  eng::prefs().set_int("_r_Lvl", 2);
  Workshop w(3, true);
  GAME::_->_ui_Help->set_active(false);
  GAME::_->start_routine(GAME::_->ie_Vin());
  // No frame has run since the routine was started: it executes up to its first wait inside
  // start_routine.
  EXPECT_EQ(GAME::_->_vic, 1);
  EXPECT_TRUE(GAME::_->_ui_Vin->active_self());
  EXPECT_FALSE(GAME::_->_ui_Game->active_self());
  w.frames(40);  // half a second of effects, then the next level is chosen
  EXPECT_EQ(eng::prefs().get_int("_n_Lvl"), 3);
  EXPECT_EQ(eng::prefs().get_int("_r_Lvl"), 0);
  EXPECT_NE(w.find("HUD(Clone) n: 2"), nullptr);  // waits for the screen to close
  GAME::_->_ui_Vin->set_active(false);
  w.frames(2);
  EXPECT_EQ(w.find("HUD(Clone) n: 2"), nullptr);
  ASSERT_NE(w.find("HUD(Clone) n-3   rnd-0"), nullptr);
  EXPECT_EQ(GAME::_->_txt_N_Lvl[0]->text, "4");

  GAME::_->start_routine(GAME::_->ie_Los());
  EXPECT_EQ(GAME::_->_vic, -1);
  EXPECT_TRUE(GAME::_->_ui_Los->active_self());
  GAME::_->_ui_Los->set_active(false);
  w.frames(2);
  // A loss rebuilds under the same name, because neither the counter nor the index moved.
  EXPECT_NE(w.find("HUD(Clone) n-3   rnd-0"), nullptr);
  EXPECT_EQ(ALL::_->_n_Lvl, 3);
  EXPECT_EQ(ALL::_->_r_Lvl, 0);
}

// Saved worlds are keyed by the level object's name, and perks by that name followed by room and
// perk. The reset is called on the third level, so clearing the first level's keys shows that it
// reaches beyond the level being played.
TEST(Reset, OnTheThirdLevelClearsEveryLevelsPerksAndWorldString) {
  eng::set_prefs(eng::Prefs::in_memory());
  eng::Prefs& p = eng::prefs();
  p.set_int("_n_Lvl", 2);
  p.set_int("_r_Lvl", 2);
  p.set_float("SCORE", 300);
  p.set_string("Level0(Clone)", "0100");
  p.set_string("Level2(Clone)", "0010");
  p.set_int("Level2(Clone)Room 1Workers", 3);
  p.set_int("Level0(Clone)Room 1Workers", 2);
  Workshop w(3, true);
  ALL::_->fn_Reset();
  EXPECT_EQ(p.get_int("_n_Lvl"), 0);
  EXPECT_FLOAT_EQ(p.get_float("SCORE"), 0);
  EXPECT_EQ(p.get_string("Level0(Clone)"), "");
  EXPECT_EQ(p.get_string("Level2(Clone)"), "");
  // The test did not store this key, so its presence shows that the reset writes an entry for a
  // template without seeded state.
  EXPECT_TRUE(p.has_key("Level1(Clone)"));
  EXPECT_EQ(p.get_int("Level2(Clone)Room 1Workers"), 0);
  EXPECT_EQ(p.get_int("Level0(Clone)Room 1Workers"), 0);
  w.frames(1);  // the reload: the first level again
  EXPECT_NE(w.find("HUD(Clone) n: 0"), nullptr);
}

// A booking is refused when the result would be negative or not finite: 99.5 - 100 is -0.5, and
// the largest float added to itself overflows to infinity. Refusal leaves balance, store and scale
// alone. A delta of 0 is accepted and stored, but gives no pulse.
TEST(Balance, BookingTable) {
  struct Case {
    float balance, delta;
    bool ok;
    float after;
    bool pulse;
  };
  const Case cases[] = {
      {100, -100, true, 0, true},
      {99.5f, -100, false, 99.5f, false},
      {37, 0, true, 37, false},
      {10, 25.5f, true, 35.5f, true},
      {10, std::numeric_limits<float>::quiet_NaN(), false, 10, false},
      {10, -std::numeric_limits<float>::infinity(), false, 10, false},
      {std::numeric_limits<float>::max(), std::numeric_limits<float>::max(), false,
       std::numeric_limits<float>::max(), false},
  };
  for (const Case& c : cases) {
    Workshop w;
    SCORE& s = *SCORE::_;
    s._many = c.balance;
    eng::prefs().set_float("SCORE", -1);  // marks "not stored"
    // Loading a balance can itself leave the counter enlarged to 1.1, so the scale is set back
    // before the booking is measured.
    s.transform().set_local_scale(eng::Vec3::one());
    EXPECT_EQ(s.fn_Chek(c.delta), c.ok);
    EXPECT_FLOAT_EQ(s._many, c.after);
    EXPECT_FLOAT_EQ(eng::prefs().get_float("SCORE"), c.ok ? c.after : -1);
    EXPECT_FLOAT_EQ(s.transform().local_scale().x, c.pulse ? 1.1f : 1.0f);
  }
}

TEST(Balance, LoadsTheStoredBalanceAndTheCounterSettlesOnItsIntegerPart) {
  eng::set_prefs(eng::Prefs::in_memory());
  eng::prefs().set_float("SCORE", 250);
  Workshop w(3, true);
  SCORE& s = *SCORE::_;
  EXPECT_FLOAT_EQ(s._many, 250);
  EXPECT_FLOAT_EQ(s.transform().local_scale().x, 1.1f);
  w.frames(180);
  EXPECT_EQ(s._Txt->text, "250");
  EXPECT_NEAR(s.transform().local_scale().x, 1, 1e-3f);
  // The display comes down from 250 to the first value and up from 120 to the second. A whole
  // amount settles on itself, while 120.5 settles on 121.
  for (const auto& [balance, shown] : {std::pair{120.0f, "120"}, std::pair{120.5f, "121"}}) {
    s._many = balance;
    w.frames(180);
    EXPECT_EQ(s._Txt->text, shown);
  }
  s._many = 0;  // as the developer key O does: the display follows, the store does not
  w.frames(180);
  EXPECT_EQ(s._Txt->text, "0");
  EXPECT_FLOAT_EQ(eng::prefs().get_float("SCORE"), 250);
}

// Neither value would behave as money: comparisons with NaN are false, and infinity less any price
// is still infinity. Both are replaced by 0 in memory and in the store, after which a booking of
// -1 is refused.
TEST(Balance, AStoredBalanceThatIsNoAmountStartsFromZeroWithAWarning) {
  std::vector<std::string> warnings;
  eng::set_log_sink([&](eng::LogLevel l, const std::string& line) {
    if (l >= eng::LogLevel::Warn) warnings.push_back(line);
  });
  for (const float stored :
       {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    warnings.clear();
    eng::set_prefs(eng::Prefs::in_memory());
    eng::prefs().set_float("SCORE", stored);
    Workshop w(3, true);
    EXPECT_EQ(SCORE::_->_many, 0);
    EXPECT_EQ(eng::prefs().get_float("SCORE"), 0);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("stored balance"), std::string::npos) << warnings[0];
    EXPECT_FALSE(SCORE::_->fn_Chek(-1)) << "nothing became free";
  }
  eng::set_log_sink({});
  // The largest balance still shows as digits.
  Workshop w;
  SCORE::_->_many = std::numeric_limits<float>::max();
  w.frames(60);
  // The balance, about 3.4e38, is far beyond a 64-bit integer, so the text stops at a ceiling;
  // these digits are 9e18 as the nearest float holds it.
  EXPECT_EQ(SCORE::_->_Txt->text, "9000000202358128640");
}

// Notes the frame of each pulse so that delays can be measured. The list is held by pointer
// because the recorder itself is handed over to the engine, while the test keeps reading the list.
struct RecordingHaptics : eng::Haptics {
  std::vector<std::pair<int64_t, int64_t>>* pulses;  // (frame, ms)
  explicit RecordingHaptics(std::vector<std::pair<int64_t, int64_t>>* p) : pulses(p) {}
  void vibrate(int64_t ms) override { pulses->push_back({eng::time().frame_count, ms}); }
  void play_pattern(const std::vector<int64_t>&) override {}
};

// The pattern is read in pairs of a delay in seconds and a length in milliseconds: 100 ms at once,
// then 200 ms after 0.5 s. At 60 frames a second that is 30 frames, so 29 frames still show one
// pulse and 31 show two.
TEST(Vibration, PatternPlaysPulsesAfterTheirDelays) {
  std::vector<std::pair<int64_t, int64_t>> pulses;
  eng::set_haptics(std::make_unique<RecordingHaptics>(&pulses));
  Workshop w;
  w.frames(1);  // the controller is ready from its first frame
  GAME::_->start_routine(GAME::_->ie_Vibro({0, 100, 0.5f, 200}));
  ASSERT_EQ(pulses.size(), 1u);
  EXPECT_EQ(pulses[0], (std::pair<int64_t, int64_t>{1, 100}));
  w.frames(29, 1.0f / 60);
  EXPECT_EQ(pulses.size(), 1u);
  w.frames(2, 1.0f / 60);
  ASSERT_EQ(pulses.size(), 2u);
  EXPECT_EQ(pulses[1].second, 200);
  // The tolerance of 0.04 s is a little over two frames, room for the wait to end on a frame
  // boundary.
  EXPECT_NEAR(static_cast<double>(pulses[1].first - pulses[0].first) / 60, 0.5, 0.04);
  // An odd list plays its pairs and skips the dangling delay.
  pulses.clear();
  GAME::_->start_routine(GAME::_->ie_Vibro({0, 30, 1}));
  w.frames(90);
  EXPECT_EQ(pulses.size(), 1u);
  eng::set_haptics(nullptr);
}

}  // namespace
}  // namespace ww
