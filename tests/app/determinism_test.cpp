#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/run_game.h"
#include "tests/temp_folder.h"

namespace {

using ww::testing::run_game;

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Two headless runs with the same seed and the same input give byte-identical dumps: a replay
// shows what the player saw. A third run with another seed shows the dump depends on it.
TEST(Determinism, TheSameSeedAndInputGiveTheSameDump) {
  struct Case {
    const char* name;
    std::vector<std::string> input;
  };
  const Case cases[] = {
      {"input script", {"--frames", "900", "--script", WW_TESTS_DIR "/app/serve_a_car.json"}},
      {"autopilot", {"--seconds", "30", "--autopilot"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ww::testing::TempFolder dir("ww_determinism");
    auto run = [&](const std::string& seed, const std::string& name) {
      std::vector<std::string> args = {"--headless",
                                       "--seed",
                                       seed,
                                       "--dump",
                                       dir.file(name),
                                       "--prefs",
                                       dir.file(name + ".sqlite")};
      args.insert(args.end(), c.input.begin(), c.input.end());
      const auto r = run_game(args);
      EXPECT_EQ(r.code, 0) << r.output;
      return read_all(dir.file(name));
    };
    const std::string first = run("7", "first.json"), second = run("7", "second.json");
    ASSERT_FALSE(first.empty());
    EXPECT_TRUE(first == second) << "the dumps differ";
    EXPECT_NE(run("8", "other.json"), first) << "the seed does not reach the game";
  }
}

}  // namespace
