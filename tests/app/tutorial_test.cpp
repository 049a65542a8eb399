#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/app/run_game.h"
#include "tests/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using ww::testing::run_game;

// A new player who does what the hints say (tools/follow_hints.py recorded the input): fetch
// the parts the cars show, bring them, buy the free bays once the bay hint shows, then follow
// the guide arrow to the second room's station. The script's last event marks the frame by
// which that room is open; its decisions were taken every 12 frames at most. A change to the
// first room's layout or economy needs the script recorded anew.
TEST(Tutorial, ANewPlayerWhoFollowsTheHintsOpensTheSecondRoom) {
  const std::string script = WW_TESTS_DIR "/app/follow_the_hints.json";
  std::ifstream in_script(script);
  const auto events = nlohmann::json::parse(in_script);
  ASSERT_FALSE(events.empty());
  const int last = events.back()["frame"].get<int>();

  ww::testing::TempFolder folder{"ww_tutorial"};
  const auto dump = [&](int frames) {
    const std::string name = "state" + std::to_string(frames) + ".json";
    const auto r = run_game({"--headless", "--frames", std::to_string(frames), "--script", script,
                             "--dump", (folder.path() / name).string(), "--prefs",
                             (folder.path() / (name + ".sqlite")).string()});
    EXPECT_EQ(r.code, 0) << r.output;
    std::ifstream in(folder.path() / name);
    const auto state = nlohmann::json::parse(in);
    std::map<std::string, nlohmann::json> objects;
    for (const auto& o : state["objects"]) objects[o["path"]] = o;
    return objects;
  };
  const std::string room = "HUD(Clone) n: 0/Workshop A(Clone)/Area 0/Room 1/";
  const std::string second = "HUD(Clone) n: 0/Workshop A(Clone)/Area 1/Room 2";

  const auto before = dump(last - 13);
  EXPECT_FALSE(before.at(second)["active_self"]) << "not yet open";
  const auto after = dump(last + 60);
  EXPECT_TRUE(after.at(second)["active_self"]) << "the second room is open";
  for (const char* hint : {"Hint Shelf", "Hint Car", "Hint Bay"}) {
    EXPECT_FALSE(after.at(room + hint)["active_self"]) << hint << ": the tutorial is over";
  }
  int bays = 0;
  for (const auto& [path, o] : after) {
    if (!path.starts_with(room) || !o["active"]) continue;
    for (const auto& c : o["components"]) bays += c["type"] == "Pit";
  }
  EXPECT_EQ(bays, 4) << "both free bays of the first room were bought";
}

}  // namespace
