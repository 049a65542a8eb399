#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/prefs/prefs.h"
#include "tests/app/run_game.h"
#include "tests/temp_folder.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ww::testing::run_game;
using Json = nlohmann::json;

struct ProgressTest : ::testing::Test {
  ww::testing::TempFolder folder{"ww_progress"};
  std::string prefs() const { return folder.file("prefs.sqlite"); }

  // Runs the game headless on the store and returns its state dump.
  Json play(std::vector<std::string> args) {
    const std::string dump = folder.file("state.json");
    args.insert(args.end(), {"--headless", "--prefs", prefs(), "--dump", dump});
    const auto r = run_game(args);
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_THAT(r.output, Not(HasSubstr("[error]"))) << r.output;
    EXPECT_THAT(r.output, Not(HasSubstr("[warn] saved world"))) << r.output;
    std::ifstream in(dump);
    return Json::parse(in);
  }
};

const Json* component(const Json& object, const std::string& type) {
  for (const Json& c : object["components"]) {
    if (c["type"] == type) return &c["fields"];
  }
  return nullptr;
}

// What a restart must bring back, by path: bought stations, perk levels, workers, the level.
struct Progress {
  std::vector<std::string> bought;
  std::map<std::string, std::vector<int>> perks;
  int workers = 0;
  std::string level;
  float balance = -1;
  Json player;
};

Progress progress_of(const Json& state) {
  Progress p;
  for (const Json& o : state["objects"]) {
    const std::string path = o["path"];
    if (const Json* k = component(o, "Key"); k && (*k)["_b_use"] == true) p.bought.push_back(path);
    if (const Json* r = component(o, "Room")) {
      for (const Json& perk : (*r)["_perk_S"]) p.perks[path].push_back(perk["_kol"]);
    }
    if (component(o, "Ee")) ++p.workers;
    if (component(o, "LEVEL")) p.level = path;
    if (const Json* s = component(o, "SCORE")) p.balance = (*s)["_many"];
    if (path == "Player") p.player = o["position"];
  }
  return p;
}

// Two workers hired in the first room and money to spend, 75 s of the autopilot, then a
// restart on the same store: the same workshop, with the player where it stood and the workers
// back.
TEST_F(ProgressTest, ARestartShowsTheWorkshopAsItWasLeft) {
  {
    const auto store = eng::Prefs::open(prefs());
    store->set_int("Workshop A(Clone)Room 1Workers", 2);
    store->set_float("SCORE", 600);
    store->commit();
  }
  const Progress before = progress_of(play({"--autopilot", "--seconds", "75", "--seed", "3"}));
  ASSERT_GE(before.bought.size(), 3u) << "the autopilot bought stations";
  EXPECT_GE(before.workers, 2);
  const Progress after = progress_of(play({"--frames", "2"}));
  EXPECT_EQ(after.level, before.level);
  EXPECT_EQ(after.bought, before.bought);
  EXPECT_EQ(after.perks, before.perks);
  EXPECT_EQ(after.workers, before.workers);
  EXPECT_FLOAT_EQ(after.balance, before.balance);
  EXPECT_NEAR(after.player[0].get<float>(), before.player[0].get<float>(), 1e-3f);
  EXPECT_NEAR(after.player[2].get<float>(), before.player[2].get<float>(), 1e-3f);
}

// Quitting at moments of a run, from the first room's start to the second room, and starting
// again: what was bought and earned is all there, and the player stands where it was, or just
// beside it when it stood at a shelf or on a zone.
TEST_F(ProgressTest, ARestartAtAnyMomentKeepsWhatWasEarned) {
  struct Moment {
    const char* seed;
    const char* seconds;
  };
  for (const Moment m : {Moment{"1", "20"}, Moment{"2", "47"}, Moment{"4", "90"}}) {
    SCOPED_TRACE(std::string("seed ") + m.seed + ", " + m.seconds + " s");
    std::filesystem::remove(prefs());
    const Progress before =
        progress_of(play({"--autopilot", "--seconds", m.seconds, "--seed", m.seed}));
    ASSERT_GT(before.balance, 0);
    const std::string dump = folder.file("restart.json");
    const auto r = run_game({"--headless", "--frames", "2", "--prefs", prefs(), "--dump", dump});
    ASSERT_EQ(r.code, 0) << r.output;
    std::ifstream in(dump);
    const Progress after = progress_of(Json::parse(in));
    EXPECT_EQ(after.level, before.level);
    EXPECT_EQ(after.bought, before.bought);
    EXPECT_EQ(after.perks, before.perks);
    EXPECT_EQ(after.workers, before.workers);
    EXPECT_FLOAT_EQ(after.balance, before.balance);
    const float moved = std::hypot(after.player[0].get<float>() - before.player[0].get<float>(),
                                   after.player[2].get<float>() - before.player[2].get<float>());
    if (r.output.find("starts beside it") == std::string::npos) {
      EXPECT_NEAR(moved, 0, 1e-3f);
    } else {
      EXPECT_LT(moved, 2.5f);
    }
  }
}

// A store in which every station of the first workshop is bought and the player stands `before`
// units in front of its gate; returns the world string.
std::string done_first_workshop(ProgressTest& t, float before) {
  const Json fresh = t.play({"--frames", "1"});
  // Objects come in hierarchy order, so each parent's children in sibling order.
  std::map<std::string, std::vector<const Json*>> children;
  auto parent_of = [](const std::string& path) { return path.substr(0, path.rfind('/')); };
  for (const Json& o : fresh["objects"]) children[parent_of(o["path"])].push_back(&o);
  std::string world;
  Json gate;
  for (const Json& o : fresh["objects"]) {
    // Every station that opens something closed: the first room is open from the start.
    if (const Json* k = component(o, "Key")) {
      const auto& siblings = children[parent_of(o["path"])];
      const bool opens_closed = siblings.size() > 1 && !(*siblings[1])["active_self"].get<bool>();
      world += (*k)["_pref_Item"].is_null() && opens_closed ? '1' : '0';
    }
    if (component(o, "Tele")) gate = o["position"];
  }
  EXPECT_FALSE(gate.is_null()) << "the first workshop has a gate";
  if (gate.is_null()) return world;
  const auto store = eng::Prefs::open(t.prefs());
  store->set_string("Workshop A(Clone)", world);
  store->set_float("_x_pos", gate[0].get<float>() + 0.5f);
  store->set_float("_z_pos", gate[2].get<float>() - before);
  store->commit();
  return world;
}

// A drag forward walks the player into the gate and on into the second workshop.
TEST_F(ProgressTest, AScriptWalksThroughTheGateIntoTheSecondWorkshop) {
  const std::string world = done_first_workshop(*this, 4);
  const Json state =
      play({"--frames", "240", "--script", WW_TESTS_DIR "/app/through_the_gate.json"});
  const Progress p = progress_of(state);
  EXPECT_THAT(p.level, HasSubstr("/Workshop B(Clone)"));
  int titles = 0;
  for (const Json& o : state["objects"]) {
    const std::string path = o["path"];
    const Json* text = component(o, "Text");
    if (text && path.find("/Screens/Game Screen/Title") != std::string::npos) {
      EXPECT_EQ((*text)["text"], "Level 2") << path;
      ++titles;
    }
  }
  EXPECT_GT(titles, 0);
  for (const Json& o : state["objects"]) {
    if (const Json* arrow = component(o, "Arrow_Room")) {
      EXPECT_FALSE((*arrow)["_key_S"].empty()) << "the guide arrow has the new stations";
      for (const Json& k : (*arrow)["_key_S"])
        EXPECT_THAT(k.get<std::string>(), HasSubstr("/Workshop B(Clone)/"));
    }
  }
  const auto store = eng::Prefs::open(prefs());
  EXPECT_EQ(store->get_int("_n_Lvl"), 1);
  EXPECT_EQ(store->get_int("_r_Lvl"), 1);
  EXPECT_EQ(store->get_string("Workshop A(Clone)"), world) << "the first workshop stays bought";
}

// It leaves a done workshop through its gate, and plays on in the next one even when that one
// is done too (it was played before), rather than going to and fro between them.
TEST_F(ProgressTest, TheAutopilotLeavesADoneWorkshopThroughItsGate) {
  const std::string world = done_first_workshop(*this, 12);
  {
    const auto store = eng::Prefs::open(prefs());
    store->set_string("Workshop B(Clone)", world);
    store->commit();
  }
  const Progress p = progress_of(play({"--autopilot", "--seconds", "30"}));
  EXPECT_THAT(p.level, HasSubstr("/Workshop B(Clone)"));
  EXPECT_EQ(eng::Prefs::open(prefs())->get_int("_n_Lvl"), 1);
}

}  // namespace
