#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/app/run_game.h"
#include "tests/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ww::testing::run_game;

constexpr float kSpeed = 5;      // the player's speed at full drag, units per second
constexpr float kFullDrag = 72;  // pixels of drag for full speed on a 720 pixel wide screen
const float kCentre[2] = {360, 640};

struct Flat {
  float x = 0, z = 0;
};
Flat flat(const json& pos) { return {pos[0].get<float>(), pos[2].get<float>()}; }
float distance(Flat a, Flat b) { return std::hypot(b.x - a.x, b.z - a.z); }

// Input scripts built from what the game showed, the way a player reacts to the screen.
struct Script {
  json events = json::array();

  void touch(int frame, const char* phase, float x, float y) {
    events.push_back({{"frame", frame}, {"touch", phase}, {"id", 0}, {"x", x}, {"y", y}});
  }
  void close_help() {
    events.push_back({{"frame", 5}, {"mouse", "down"}, {"x", 360}, {"y", 600}});
    events.push_back({{"frame", 7}, {"mouse", "up"}, {"x", 360}, {"y", 600}});
  }
  // A full-speed drag from `from` towards `to`, long enough to get there; the frame it ends.
  int walk(int frame, Flat from, Flat to, int extra = 0) {
    const float d = distance(from, to);
    const float x = kCentre[0] + kFullDrag * (to.x - from.x) / d;
    const float y = kCentre[1] + kFullDrag * (to.z - from.z) / d;
    const int end = frame + 1 + static_cast<int>(std::ceil(d / kSpeed * 60)) + extra;
    touch(frame, "began", kCentre[0], kCentre[1]);
    touch(frame + 1, "moved", x, y);
    touch(end, "ended", x, y);
    return end;
  }
  // A quick vertical stroke, down (dy < 0) or up.
  void stroke(int frame, float dy) {
    touch(frame, "began", kCentre[0], kCentre[1]);
    touch(frame + 1, "moved", kCentre[0], kCentre[1] + dy);
    touch(frame + 2, "ended", kCentre[0], kCentre[1] + dy);
  }
};

struct MiniGameRun : ::testing::Test {
  ww::testing::TempFolder folder{"ww_mini_game_run"};
  const fs::path& dir = folder.path();
  int runs = 0;

  // The scene state after `frames` frames of the script with this seed.
  json run(int seed, int frames, const Script& s, const std::vector<std::string>& extra = {}) {
    const std::string n = std::to_string(++runs);
    const fs::path script = dir / ("script" + n + ".json"), state = dir / ("state" + n + ".json");
    std::ofstream(script) << s.events.dump();
    std::vector<std::string> args = {"--headless",
                                     "--frames",
                                     std::to_string(frames),
                                     "--seed",
                                     std::to_string(seed),
                                     "--script",
                                     script.string(),
                                     "--dump",
                                     state.string(),
                                     "--prefs",
                                     (dir / ("p" + n + ".sqlite")).string()};
    args.insert(args.end(), extra.begin(), extra.end());
    const auto r = run_game(args);
    EXPECT_EQ(r.code, 0) << r.output;
    std::ifstream in(state);
    return json::parse(in);
  }
  static const json* object(const json& state, const std::string& path) {
    for (const auto& o : state["objects"]) {
      if (o["path"] == path) return &o;
    }
    return nullptr;
  }
};

// The player walks into a mini-game car of the first room, swipes down and up until the game
// is over, then walks round to the gold the car threw out. The books show the bonus.
TEST_F(MiniGameRun, APlayersSwipesEarnTheGoldPayoutInTheBooks) {
  Script s;
  s.close_help();
  // A seed whose first cars include a mini-game car in the first room.
  int seed = 0;
  Flat car, player;
  for (int k = 1; k <= 40 && !seed; ++k) {
    const json state = run(k, 190, s);
    player = flat((*object(state, "Player"))["position"]);
    for (const auto& o : state["objects"]) {
      const std::string p = o["path"];
      for (const auto& c : o["components"]) {
        if (seed || c["type"] != "Pit" || p.find("/Room 1/") == std::string::npos ||
            c["fields"]["_car_Mini_Game"] != true) {
          continue;
        }
        seed = k;
        car = flat((*object(state, c["fields"]["_Car"]))["position"]);
      }
    }
  }
  ASSERT_NE(seed, 0) << "no mini-game car among the first cars of 40 seeds";

  // Into the car; then strokes down and up by turns until the game is surely over: a stroke
  // the game does not ask for is ignored, so each pair moves it on by at least one piece.
  int frame = s.walk(195, player, car, 30) + 20;
  for (int k = 0; k < 20; ++k, frame += 25) s.stroke(frame, k % 2 ? 100.0f : -100.0f);
  frame += 120;
  const json after = run(seed, frame, s);
  std::vector<Flat> gold;
  for (const auto& o : after["objects"]) {
    const std::string p = o["path"];
    EXPECT_EQ(p.find("Mini Game"), std::string::npos) << "the game is over: " << p;
    if (p.size() > 11 && p.compare(p.size() - 11, 11, "Gold(Clone)") == 0) {
      gold.push_back(flat(o["position"]));
    }
  }
  ASSERT_EQ(gold.size(), 9u) << "three gold pickups for each of the room's three shelves";

  // Round the gold, nearest first.
  Flat at = flat((*object(after, "Player"))["position"]);
  while (!gold.empty()) {
    auto next = std::min_element(gold.begin(), gold.end(),
                                 [&](Flat a, Flat b) { return distance(at, a) < distance(at, b); });
    if (distance(at, *next) > 2) {
      frame = s.walk(frame + 2, at, *next) + 1;
      at = *next;
    }
    gold.erase(next);
  }
  run(seed, frame + 60, s, {"--profile", (dir / "profile").string()});

  std::ifstream csv(dir / "profile" / "bookings.csv");
  std::string line;
  std::getline(csv, line);
  int pickups = 0;
  while (std::getline(csv, line)) {
    const size_t a = line.find(','), b = line.find(',', a + 1);
    const float amount = std::stof(line.substr(a + 1, b - a - 1));
    // Passive income of rooms without workers books 0.
    EXPECT_TRUE(amount == 0 || amount == 30) << line;
    pickups += amount == 30;
  }
  EXPECT_EQ(pickups, 9) << "every gold pickup, worth three times 10, reached the balance";
}

}  // namespace
