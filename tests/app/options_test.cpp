/*
 * Checks how command-line words become an `ww::Options` value or an error text, by calling the
 * parser directly through one helper, without starting the game.
 */
#include <gtest/gtest.h>

#include "app/options.h"

namespace {

// Takes only the words after the program name and puts a name in slot 0, as in a real argv. The
// result is empty when the parser refuses the words.
std::optional<ww::Options> parse(std::vector<const char*> args, std::string& error) {
  args.insert(args.begin(), "wrenchworks");
  return ww::parse_options(static_cast<int>(args.size()), const_cast<char**>(args.data()), error);
}

TEST(Options, ReadsEveryHeadlessOption) {
  std::string error;
  const auto o =
      parse({"--headless", "--frames", "600", "--dt", "0.02", "--seed", "9", "--prefs", "p.sqlite",
             "--content", "c", "--script", "s.json", "--dump", "d.json", "--log-level", "warn"},
            error);
  // Stops the test here on a refusal, since the lines below dereference `o`.
  ASSERT_TRUE(o) << error;
  EXPECT_TRUE(o->headless);
  EXPECT_EQ(*o->frames, 600);
  EXPECT_FLOAT_EQ(*o->dt, 0.02f);
  EXPECT_EQ(*o->seed, 9u);
  EXPECT_EQ(o->prefs, "p.sqlite");
  EXPECT_EQ(o->content, "c");
  EXPECT_EQ(o->script, "s.json");
  EXPECT_EQ(o->dump, "d.json");
  EXPECT_EQ(o->log_level, eng::LogLevel::Warn);
}

TEST(Options, RejectsTrailingGarbageInNumbers) {
  std::string error;
  // The number must use up the whole word: "10x" is refused, not read as 10.
  EXPECT_FALSE(parse({"--headless", "--frames", "10x"}, error));
  EXPECT_FALSE(parse({"--headless", "--seconds", "nan"}, error));
  EXPECT_FALSE(parse({"--seed", "-1"}, error));
  EXPECT_FALSE(parse({"--prefs", ""}, error));
}

TEST(Options, WorldScaleIsTheContentsUnlessGivenAndRefusedOutOfRange) {
  std::string error;
  auto o = parse({}, error);
  ASSERT_TRUE(o) << error;
  EXPECT_FALSE(o->world_scale);
  o = parse({"--world-scale", "0.7"}, error);
  ASSERT_TRUE(o) << error;
  EXPECT_FLOAT_EQ(*o->world_scale, 0.7f);
  for (const char* bad : {"0", "0.2", "1.5", "-1", "nan", "0.7x"}) {
    EXPECT_FALSE(parse({"--world-scale", bad}, error)) << bad;
    // With start position 0, `rfind` can match only at the very beginning, so this tests that the
    // message starts with the option's name.
    EXPECT_EQ(error.rfind("--world-scale: ", 0), 0u) << error;
  }
  EXPECT_FALSE(parse({"--world-scale", "2"}, error));
  EXPECT_EQ(error, "--world-scale: world_scale must be in [0.25, 1]");
}

}  // namespace
