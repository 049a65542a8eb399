#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "tests/app/run_game.h"
#include "tests/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using ww::testing::run_game;

// A tap with one finger far from the help screen's play button, in the bottom left corner.
std::string tap_off_the_button(int frame) {
  return R"({ "frame": )" + std::to_string(frame) +
         R"(, "touch": "began", "id": 0, "x": 60, "y": 100 },
    { "frame": )" +
         std::to_string(frame + 1) + R"(, "touch": "ended", "id": 0, "x": 60, "y": 100 })";
}

struct HudRestartTest : ::testing::Test {
  ww::testing::TempFolder folder{"ww_hud"};
  const fs::path& dir = folder.path();

  // Plays the script on a fresh store and returns, by their path under the HUD that is live at
  // the end, the HUD's interface objects: position and whether they show.
  std::map<std::string, nlohmann::json> hud_after(const std::string& name,
                                                  const std::string& events) {
    const fs::path script = dir / (name + ".json"), dump = dir / (name + "_state.json");
    std::ofstream(script) << "[ " << events << " ]";
    const auto r = run_game({"--headless", "--frames", "200", "--script", script.string(), "--dump",
                             dump.string(), "--prefs", (dir / (name + ".sqlite")).string()});
    EXPECT_EQ(r.code, 0) << r.output;
    std::ifstream in(dump);
    const auto state = nlohmann::json::parse(in);
    std::map<std::string, nlohmann::json> out;
    for (const auto& o : state["objects"]) {
      const std::string path = o["path"];
      // The camera outlives the HUD: its win effects must not stay on into the next level.
      if (path.starts_with("Camera Rig/Main Camera/") &&
          std::count(path.begin(), path.end(), '/') == 2) {
        out[path] = {nullptr, o["active"]};
        continue;
      }
      const size_t screens = path.find("/Screens");
      if (!path.starts_with("HUD(Clone)") || screens == std::string::npos) continue;
      out[path.substr(screens)] = {o["position"], o["active"]};
    }
    return out;
  }
};

// A restart builds a new HUD copy while the screen keeps its size; that copy must be laid out
// as the first one, and its help screen must close with a tap anywhere.
TEST_F(HudRestartTest, NextRetryAndResetLayTheHudOutAsAFreshStart) {
  const auto fresh = hud_after("fresh", tap_off_the_button(5));
  ASSERT_GT(fresh.size(), 10u);
  EXPECT_EQ(fresh.at("/Screens/Help Screen")[1], false) << "a tap off the button closes help";
  EXPECT_EQ(fresh.at("/Screens/Game Screen/Title")[1], true);
  EXPECT_EQ(fresh.at("Camera Rig/Main Camera/Win Light")[1], false);

  struct Case {
    const char* name;
    std::string events;
  };
  const Case cases[] = {
      {"next", tap_off_the_button(5) + R"(,
          { "frame": 10, "key": "down", "name": "V" }, { "frame": 11, "key": "up", "name": "V" },
          { "frame": 80, "click": "HUD(Clone) n: 0/Screens/Win Screen/Next" }, )" +
                   tap_off_the_button(140)},
      {"retry", tap_off_the_button(5) + R"(,
          { "frame": 10, "key": "down", "name": "C" }, { "frame": 11, "key": "up", "name": "C" },
          { "frame": 40, "click": "HUD(Clone) n: 0/Screens/Lose Screen/Retry" }, )" +
                    tap_off_the_button(140)},
      {"reset", tap_off_the_button(5) + R"(,
          { "frame": 10, "key": "down", "name": "R" }, { "frame": 11, "key": "up", "name": "R" }, )" +
                    tap_off_the_button(140)},
  };
  for (const Case& c : cases) {
    const auto after = hud_after(c.name, c.events);
    EXPECT_EQ(after.size(), fresh.size()) << c.name;
    for (const auto& [path, seen] : fresh) {
      ASSERT_TRUE(after.contains(path)) << c.name << ": " << path;
      EXPECT_EQ(after.at(path)[1], seen[1]) << c.name << ": " << path << " shows";
      // The title banner pulses in size, so where its stacked layers stand depends on how long
      // it has been shown; the banner itself is laid out like the rest.
      if (path.starts_with("/Screens/Game Screen/Title/") || seen[0].is_null()) continue;
      for (int k = 0; k < 2; ++k) {
        EXPECT_NEAR(after.at(path)[0][k].get<double>(), seen[0][k].get<double>(), 1e-3)
            << c.name << ": " << path;
      }
    }
  }
}

}  // namespace
