#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "tests/app/run_game.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using ww::testing::run_game;

// Two minutes of the first level played by the autopilot from a fresh store, judged by what a
// player would see: money earned by serving cars, an unlock bought, the pickups kept in check.
TEST(Autopilot, TwoMinutesOnTheFirstLevelServeCarsAndBuyAnUnlock) {
  const fs::path dir = fs::temp_directory_path() / "ww_autopilot_two_minutes";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string state_path = (dir / "state.json").string();
  const auto r = run_game({"--headless", "--autopilot", "--seconds", "120", "--dump", state_path,
                           "--prefs", (dir / "prefs.sqlite").string()});
  ASSERT_EQ(r.code, 0) << r.output;
  EXPECT_THAT(r.output, Not(HasSubstr("[error]"))) << r.output;
  EXPECT_THAT(r.output, HasSubstr("frames 7200, simulated 120.000 s"));

  std::ifstream in(state_path);
  const auto state = nlohmann::json::parse(in);
  float balance = -1;
  float spent = 0;
  std::vector<std::string> bought;
  size_t most_pickups = 0;
  for (const auto& o : state["objects"]) {
    for (const auto& c : o["components"]) {
      const auto& f = c["fields"];
      if (c["type"] == "SCORE") balance = f["_many"].get<float>();
      if (c["type"] == "Key" && f["_b_use"] == true) {
        bought.push_back(o["path"]);
        spent += f["_cena"].get<float>();
      }
      if (c["type"] == "Room") most_pickups = std::max(most_pickups, f["_many_S"].size());
    }
  }
  // A fresh store starts at 0 and no room earns passively before a worker is hired, so the
  // balance plus what the stations cost came from served cars; one car pays 90 on this level.
  EXPECT_GE(balance + spent, 200) << "several cars were served and their money picked up";
  EXPECT_FALSE(bought.empty()) << "an unlock station was bought";
  EXPECT_LE(most_pickups, 33u);
  fs::remove_all(dir);
}

}  // namespace
