#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/prefs/prefs.h"
#include "tests/app/run_game.h"
#include "tests/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using ww::testing::run_game;

// The bookings a run's profile wrote, as (amount, balance after) rows.
std::vector<std::pair<float, float>> read_bookings(const fs::path& csv) {
  std::ifstream in(csv);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "time,amount,balance");
  std::vector<std::pair<float, float>> rows;
  while (std::getline(in, line)) {
    const size_t a = line.find(','), b = line.find(',', a + 1);
    rows.emplace_back(std::stof(line.substr(a + 1, b - a - 1)), std::stof(line.substr(b + 1)));
  }
  return rows;
}

// Two minutes of the first level played by the autopilot from a fresh store, judged by what a
// player would see: money earned by serving cars, every coin accounted for, an unlock bought,
// the pickups kept in check.
TEST(Autopilot, TwoMinutesOnTheFirstLevelServeCarsAndBuyAnUnlock) {
  const ww::testing::TempFolder folder("ww_autopilot_two_minutes");
  const fs::path& dir = folder.path();
  const std::string state_path = (dir / "state.json").string();
  const std::string prefs_path = (dir / "prefs.sqlite").string();
  const auto r = run_game({"--headless", "--autopilot", "--seconds", "120", "--dump", state_path,
                           "--prefs", prefs_path, "--profile", (dir / "profile").string()});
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

  // The books: each booking moves the balance by its amount from where the last one left it,
  // and together they take a fresh balance of 0 to what is shown and what is stored.
  const auto rows = read_bookings(dir / "profile" / "bookings.csv");
  ASSERT_FALSE(rows.empty());
  double sum = 0, credited = 0;
  float before = 0;
  for (const auto& [amount, after] : rows) {
    EXPECT_NEAR(after, before + amount, 1e-3f * std::max(1.0f, after));
    sum += amount;
    if (amount > 0) credited += amount;
    before = after;
  }
  EXPECT_NEAR(sum, balance, 0.01);
  EXPECT_GE(credited, 200) << "served cars paid out and their money was picked up";
  const auto stored = eng::Prefs::open(prefs_path);
  EXPECT_NEAR(stored->get_float("SCORE"), balance, 0.01) << "the balance survives the run";
}

// Mini-game cars are one in eight: within a few seeds the autopilot meets one early, walks
// into it, swipes the game through and picks the gold up. Gold pickups are worth 3 x 10 each,
// an ordinary car's 10, and no pickups are merged this early.
TEST(Autopilot, PlaysTheMiniGamesItMeetsAndCollectsTheGold) {
  const ww::testing::TempFolder folder("ww_autopilot_mini_game");
  const fs::path& dir = folder.path();
  int gold_seed = 0;
  for (int seed = 1; seed <= 8 && !gold_seed; ++seed) {
    const fs::path profile = dir / std::to_string(seed);
    fs::create_directories(profile);
    const auto r =
        run_game({"--headless", "--autopilot", "--seconds", "20", "--seed", std::to_string(seed),
                  "--prefs", (profile / "prefs.sqlite").string(), "--profile", profile.string()});
    ASSERT_EQ(r.code, 0) << r.output;
    for (const auto& [amount, after] : read_bookings(profile / "bookings.csv")) {
      if (amount == 30) gold_seed = seed;
    }
  }
  EXPECT_NE(gold_seed, 0) << "no gold booked in the first 20 s of eight seeds";
}

// The autopilot in the game's window, on a virtual display: a designer can watch it play.
TEST(Autopilot, PlaysInTheWindow) {
  if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "xvfb-run is not installed (scripts/setup installs it)";
  }
  const ww::testing::TempFolder folder("ww_autopilot_window");
  const fs::path& dir = folder.path();
  const std::string state_path = (dir / "state.json").string();
  const auto r = run_game({"--autopilot", "--seconds", "8", "--dt", "0.0166666667", "--size",
                           "360x640", "--dump", state_path, "--prefs", (dir / "p.sqlite").string()},
                          {"xvfb-run", "-a", "-s", "-screen 0 720x1280x24"});
  ASSERT_EQ(r.code, 0) << r.output;
  EXPECT_THAT(r.output, Not(HasSubstr("[error]"))) << r.output;
  EXPECT_THAT(r.output, HasSubstr("frames 480, simulated 8.000 s"));
  std::ifstream in(state_path);
  const auto state = nlohmann::json::parse(in);
  for (const auto& o : state["objects"]) {
    if (o["path"] == "HUD(Clone) n: 0/Screens/Help Screen") {
      EXPECT_EQ(o["active"], false);
    }
    if (o["path"] == "Player") {
      // It closed the help screen and went off to work from the fallback spot.
      const float dx = o["position"][0].get<float>(), dz = o["position"][2].get<float>() - 75;
      EXPECT_GT(std::hypot(dx, dz), 1) << o.dump();
    }
  }
}

}  // namespace

// A player held in place (here, a body that nothing moves) while the autopilot steers it is a
// fault somewhere: the soak says where instead of idling.
TEST(Autopilot, AnErrorNamesWhereThePlayerStandsStillWhileSteered) {
  const ww::testing::TempFolder folder{"ww_autopilot_still"};
  const fs::path& dir = folder.path();
  const fs::path content = dir / "content";
  fs::copy(WW_CONTENT_DIR, content, fs::copy_options::recursive);
  const fs::path main = content / "scene" / "main.json";
  nlohmann::json scene = nlohmann::json::parse(std::ifstream(main));
  for (auto& node : scene["scene"]) {
    if (node["name"] != "Player") continue;
    for (auto& c : node["components"]) {
      if (c["type"] == "Rigidbody") c["is_kinematic"] = true;
    }
  }
  std::ofstream(main) << scene.dump(1);
  const auto r = run_game({"--headless", "--autopilot", "--seconds", "25", "--content",
                           content.string(), "--prefs", (dir / "p.sqlite").string()});
  EXPECT_EQ(r.code, 0) << r.output;
  EXPECT_THAT(r.output, HasSubstr("[error] autopilot: at "));
  EXPECT_THAT(r.output,
              HasSubstr("s the player has stood within 1.5 units of (0, 0, 75) through 5 s "
                        "of steering towards (0, 0, 1)"));
  fs::remove_all(dir);
}
