/*
 * Plays the game through its command line and judges a run by what it leaves behind: exit code,
 * printed output, state dump, profile, screenshot, analytics file and preference store. A test
 * builds paths in the fixture's temporary folder, hands them to run_game as options and then reads
 * back the files written there. Where files are parsed afterwards, the exit code is asserted
 * first, because a run that failed may have left nothing to parse. Runs within one test that use
 * prefs() share a store, so their order matters: a later run starts from what an earlier one
 * saved.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "platform/prefs/prefs.h"
#include "tests/app/run_game.h"
#include "tests/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;
using ww::testing::run_game;

struct AppTest : ::testing::Test {
  ww::testing::TempFolder folder{"ww_app"};
  // A reference into folder, so folder has to stay declared above it: members are initialised in
  // the order of their declaration.
  const fs::path& dir = folder.path();
  // Only joins the names and creates nothing, so it also serves for paths that are meant not to
  // exist, such as "missing/state.json".
  std::string path(const char* name) const { return (dir / name).string(); }
  std::string prefs() const { return path("prefs.sqlite"); }
};

TEST_F(AppTest, HeadlessRunWritesTheStateAndTheLastLine) {
  const auto r =
      run_game({"--headless", "--frames", "600", "--dump", path("state.json"), "--prefs", prefs()});
  ASSERT_EQ(r.code, 0) << r.output;
  // The pattern ends in a newline and the end of the text, so the summary must be the last thing
  // printed. No --dt is given: 600 frames making 10.000 s pins the default frame time at 1/60 s.
  EXPECT_THAT(r.output, ContainsRegex("frames 600, simulated 10\\.000 s, wall [0-9.]+ s, "
                                      "[0-9.]+ frames/s\n$"));
  std::ifstream in(path("state.json"));
  const auto state = nlohmann::json::parse(in);
  EXPECT_EQ(state["frame"], 600);
  // Gives the first object with that exact path, or a null value if there is none. Null is not an
  // object and its fields compare unequal to what is expected, so a lost object shows up as a
  // failed check.
  auto find = [&](const std::string& p) {
    for (const auto& o : state["objects"]) {
      if (o["path"] == p) return o;
    }
    return nlohmann::json();
  };
  // A fresh store: the first level under its HUD, the help screen up, the player at the
  // fallback spot.
  EXPECT_TRUE(find("HUD(Clone) n: 0/Workshop A(Clone)").is_object());
  EXPECT_EQ(find("HUD(Clone) n: 0/Screens/Help Screen")["active"], true);
  // An exact comparison is possible because the run has no input: after 600 frames the player must
  // still be on the very spot where it was placed.
  EXPECT_EQ(find("Player")["position"], nlohmann::json({0.0, 0.0, 75.0}));
}

TEST_F(AppTest, AScriptClosesTheHelpScreenAndDragsThePlayer) {
  // The click at frames 5 to 7 is for the help screen and has to come before the drag. The touch
  // then moves 70 pixels to the right and never ends, so the finger stays down from frame 22 to
  // the end at frame 140: 118 frames, or about two seconds.
  std::ofstream(path("drag.json")) << R"([
    { "frame": 5, "mouse": "down", "x": 360, "y": 600 },
    { "frame": 7, "mouse": "up", "x": 360, "y": 600 },
    { "frame": 20, "touch": "began", "id": 0, "x": 360, "y": 400 },
    { "frame": 22, "touch": "moved", "id": 0, "x": 430, "y": 400 } ])";
  const auto r = run_game({"--headless", "--frames", "140", "--script", path("drag.json"), "--dump",
                           path("state.json"), "--prefs", prefs()});
  ASSERT_EQ(r.code, 0) << r.output;
  std::ifstream in(path("state.json"));
  const auto state = nlohmann::json::parse(in);
  for (const auto& o : state["objects"]) {
    if (o["path"] == "Player") {
      // Two seconds of a drag to the right: the player ran towards +x and turned that way.
      EXPECT_GT(o["position"][0].get<float>(), 3) << o.dump();
      EXPECT_GT(o["rotation"][1].get<float>(), 45) << o.dump();
    }
  }
}

// The workshop loop through the player's input: stand at the paint shelf until three cans are
// stacked, walk into the first bay, wait for the repairs and the payout, pick the money up. The
// seed gives that bay a first car that wants the paint.
TEST_F(AppTest, AScriptedRunServesACarAndCollectsItsMoney) {
  // Seed and script belong together: the script's timing is fixed, and another seed may send a
  // different car to that bay. A change in how the game draws its random numbers can therefore
  // call for a new seed here.
  const auto r = run_game({"--headless", "--frames", "1000", "--seed", "28", "--script",
                           std::string(WW_TESTS_DIR) + "/app/serve_a_car.json", "--dump",
                           path("state.json"), "--prefs", prefs()});
  ASSERT_EQ(r.code, 0) << r.output;
  std::ifstream in(path("state.json"));
  const auto state = nlohmann::json::parse(in);
  // Starts below any balance the check accepts, so a dump with no SCORE component fails it.
  float balance = -1;
  for (const auto& o : state["objects"]) {
    for (const auto& c : o["components"]) {
      if (c["type"] == "SCORE") balance = c["fields"]["_many"].get<float>();
    }
  }
  EXPECT_GE(balance, 30) << "the served car's pickups reached the balance";
}

// Running into the dummy in the first room knocks it over; a fresh one stands in its place
// a few seconds later.
TEST_F(AppTest, AScriptedRunKnocksTheDummyOverAndAFreshOneStandsUpLater) {
  struct Case {
    const char* frames;
    const char* dummy;  // the root's name
    bool down;
  };
  const std::string room = "HUD(Clone) n: 0/Workshop A(Clone)/Area 0/Room 1/";
  for (const Case c :
       {Case{"200", "Crash Dummy", true}, Case{"600", "Crash Dummy(Clone)", false}}) {
    // The same script is cut off at two moments: 200 frames are about 3.3 s and 600 are 10 s. The
    // frame count also names the preference file, which gives each case a fresh store.
    const auto r = run_game({"--headless", "--frames", c.frames, "--script",
                             std::string(WW_TESTS_DIR) + "/app/knock_the_dummy.json", "--dump",
                             path("state.json"), "--prefs", path(c.frames)});
    ASSERT_EQ(r.code, 0) << r.output;
    std::ifstream in(path("state.json"));
    const auto state = nlohmann::json::parse(in);
    int dummies = 0;
    for (const auto& o : state["objects"]) {
      const std::string p = o["path"];
      // Counts only direct children of the room: a further slash after the room's prefix means a
      // part of the dummy. "Crash Dummy" is counted, "Crash Dummy/Figure/Hips" is not.
      if (p.starts_with(room + "Crash Dummy") && p.find('/', room.size()) == std::string::npos) {
        ++dummies;
        EXPECT_EQ(p, room + c.dummy);
      }
      if (p == room + c.dummy + "/Figure/Hips") {
        // The two limits leave a gap between 0.5 and 0.8, so hips caught halfway satisfy neither
        // case.
        const float y = o["position"][1];
        if (c.down) {
          EXPECT_LT(y, 0.5f) << "the hips lie on the floor";
        } else {
          EXPECT_GT(y, 0.8f) << "the fresh dummy stands";
        }
      }
    }
    // Exactly one: the fallen dummy must be gone by the time the fresh one stands, and must not be
    // replaced while it still lies there.
    EXPECT_EQ(dummies, 1) << c.frames;
  }
}

// Headless runs leave the user's data folder alone unless given a file; the file gets the
// start-up burst at once and the heartbeat, its product report flushed by quit at the latest.
TEST_F(AppTest, AnalyticsGoOnlyToTheFileAHeadlessRunIsGiven) {
  // The test never creates this folder, so finding it after a run means that the game did.
  const std::string data = path("data");
  // Both variables are set because the XDG convention falls back to a folder under HOME when
  // XDG_DATA_HOME is not used; either way the data would land in this folder.
  const std::vector<std::string> env = {"env", "XDG_DATA_HOME=" + data, "HOME=" + data};
  // The run without --analytics has to come first: the events file written by the other run would
  // still be there and spoil the check that none appears.
  for (const bool given : {false, true}) {
    std::vector<std::string> args = {"--headless", "--seconds", "10.5", "--prefs", prefs()};
    if (given) args.insert(args.end(), {"--analytics", path("events.jsonl")});
    const auto r = run_game(args, env);
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_FALSE(fs::exists(data)) << "nothing in the data folder";
    EXPECT_EQ(fs::exists(path("events.jsonl")), given);
  }
  std::ifstream in(path("events.jsonl"));
  std::vector<std::string> names;
  std::set<std::string> sessions;
  for (std::string line; std::getline(in, line);) {
    const auto j = nlohmann::json::parse(line);
    names.push_back(j["name"]);
    // A set keeps one copy of each id, so a size of 1 below means that the events all carry the
    // same session.
    sessions.insert(j["session"].get<std::string>());
  }
  // Comparing whole lists checks the order and the number of events too: a repeated or additional
  // one fails.
  EXPECT_EQ(names, (std::vector<std::string>{"af_registration_method", "af_login", "start_level",
                                             "level_finish", "timer"}));
  EXPECT_EQ(sessions.size(), 1u);
}

TEST_F(AppTest, AProfileSplitsTheFrameAndTimesTheStartUp) {
  const auto r =
      run_game({"--headless", "--frames", "120", "--profile", path("profile"), "--prefs", prefs()});
  ASSERT_EQ(r.code, 0) << r.output;
  std::ifstream in(path("profile/summary.json"));
  const auto s = nlohmann::json::parse(in);
  EXPECT_EQ(s["frames"], 120);
  for (const char* k : {"frame", "physics", "navigation", "game_updates_and_routines", "animation",
                        "wall_per_frame", "cpu_per_frame"}) {
    // Real timings differ from machine to machine, so the test relies on a relation that holds on
    // all of them: a maximum is never below its mean.
    EXPECT_GE(s[k]["max_ms"].get<double>(), s[k]["mean_ms"].get<double>()) << k;
  }
  // The frames' CPU times add up to the span's; its wall covers every frame's phases.
  const auto& span = s["span"];
  EXPECT_GT(span["cpu_s"].get<double>(), 0);
  // The tolerance is relative: with a mean of 2 ms the two figures may differ by 0.1 ms.
  EXPECT_NEAR(span["cpu_per_frame_ms"].get<double>(), s["cpu_per_frame"]["mean_ms"].get<double>(),
              0.05 * s["cpu_per_frame"]["mean_ms"].get<double>());
  // Seconds are turned into milliseconds to match: at a mean of 4 ms the 120 frames take 480 ms,
  // so the span must be at least 0.48 s.
  EXPECT_GE(span["wall_s"].get<double>() * 1e3, 120 * s["frame"]["mean_ms"].get<double>());
  // The usual three load averages, over 1, 5 and 15 minutes.
  EXPECT_EQ(span["load_average_start"].size(), 3u);
  EXPECT_EQ(span["load_average_end"].size(), 3u);
  EXPECT_GT(s["peak_memory_mb"].get<double>(), 1);
  // 120 frames are two simulated seconds, hence one entry at the start and two more.
  EXPECT_EQ(s["balance"].size(), 3u);  // at the start, then one a simulated second

  // Start-up stages in the order they happen, each ending after the one before, the last one
  // the first frame.
  std::vector<std::string> stages;
  // Carries the end of the previous stage through the loop. Equal times pass, since a stage may be
  // too short to measure; after the loop it holds the end of the last stage.
  double at = 0;
  for (const auto& stage : s["startup"]) {
    stages.push_back(stage["stage"]);
    EXPECT_GE(stage["at_s"].get<double>(), at) << stages.back();
    EXPECT_GE(stage["took_s"].get<double>(), 0) << stages.back();
    at = stage["at_s"].get<double>();
  }
  // Ignores order and allows further stages, so a new start-up stage does not break the test.
  // Order is covered by the times in the loop above.
  EXPECT_THAT(stages, ::testing::IsSupersetOf({"main entered", "fonts baked", "navigation baked",
                                               "content loaded", "first frame simulated"}));
  EXPECT_EQ(stages.back(), "first frame simulated");
  EXPECT_GE(s["first_frame_seconds"].get<double>(), at);

  // One row a frame, simulated time rising by the frame time.
  std::ifstream csv(path("profile/frames.csv"));
  std::string line;
  // Takes the header off first, so that the loop below counts data rows only.
  std::getline(csv, line);
  EXPECT_THAT(line, HasSubstr("physics_ms,"));
  EXPECT_THAT(line, HasSubstr(",cpu_ms"));
  int rows = 0;
  while (std::getline(csv, line)) {
    ++rows;
    // The time is the second column: the text after the first comma is passed on, and stod stops
    // at the next comma.
    const auto time = std::stod(line.substr(line.find(',') + 1));
    // Rows count from 1, so a row carries the time at the end of its frame: 1/60 s in the first, 2
    // s in the last.
    EXPECT_NEAR(time, rows / 60.0, 1e-4) << line;
  }
  EXPECT_EQ(rows, 120);
}

TEST_F(AppTest, ADrawnProfileTimesTheDisplayAndTheFirstFrameDrawn) {
  const auto r = run_game({"--offscreen", "--frames", "2", "--size", "180x320", "--profile",
                           path("profile"), "--prefs", prefs()});
  ASSERT_EQ(r.code, 0) << r.output;
  std::ifstream in(path("profile/summary.json"));
  const auto s = nlohmann::json::parse(in);
  std::vector<std::string> stages;
  for (const auto& stage : s["startup"]) stages.push_back(stage["stage"]);
  EXPECT_THAT(stages, ::testing::Contains("display open"));
  // Must stop the test here, because back() on an empty vector is undefined.
  ASSERT_FALSE(stages.empty());
  EXPECT_EQ(stages.back(), "first frame drawn");
  EXPECT_GT(s["render"]["mean_ms"].get<double>(), 0);
}

TEST_F(AppTest, HeadlessScreenshotIsAPng) {
  const auto r = run_game({"--headless", "--frames", "3", "--size", "180x320", "--screenshot",
                           path("shot.png"), "--prefs", prefs()});
  ASSERT_EQ(r.code, 0) << r.output;
  std::ifstream in(path("shot.png"), std::ios::binary);
  // Zero-filled, so a missing or very short file compares unequal instead of leaving stray bytes
  // to be read.
  char magic[8] = {};
  in.read(magic, 8);
  // A PNG file starts with the byte 0x89 and then these three letters, so the first byte is
  // skipped.
  EXPECT_EQ(std::string(magic + 1, 3), "PNG");
}

TEST_F(AppTest, SecondsAndDtSetTheFrameCount) {
  // 0.1 has no exact binary form, so the division must not end up at 9 or 11 frames.
  const auto r = run_game({"--headless", "--seconds", "1", "--dt", "0.1", "--prefs", prefs()});
  ASSERT_EQ(r.code, 0) << r.output;
  EXPECT_THAT(r.output, HasSubstr("frames 10, simulated 1.000 s"));
}

// A window's frames take what they take; --seconds still means seconds of game time.
TEST_F(AppTest, SecondsInTheWindowAreGameTimeNotAFrameCount) {
  // A machine without the virtual display skips the test instead of failing it.
  if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "xvfb-run is not installed (scripts/setup installs it)";
  }
  // The -a option makes xvfb-run look for a free display number, so tests running side by side do
  // not collide.
  const auto r = run_game({"--seconds", "2", "--size", "180x320", "--prefs", prefs()},
                          {"xvfb-run", "-a", "-s", "-screen 0 720x1280x24"});
  ASSERT_EQ(r.code, 0) << r.output;
  std::smatch m;
  // Stops the test if nothing matched, since stod would throw on the empty text of m[1].
  ASSERT_TRUE(std::regex_search(r.output, m, std::regex("simulated ([0-9.]+) s"))) << r.output;
  const double simulated = std::stod(m[1]);
  // The run ends with the first frame that reaches two seconds. One capped frame more gives at
  // most about 2.33 s, which stays under the limit below.
  EXPECT_GE(simulated, 2.0);
  EXPECT_LT(simulated, 2.4) << "at most one frame past the time (capped at a third of a second)";
}

TEST_F(AppTest, BadOptionsStopWithOneMessage) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"--headless"}, "--headless needs --frames N or --seconds S"},
      {{"--headless", "--frames", "-3"}, "--frames: '-3' is not a frame count"},
      {{"--headless", "--frames"}, "--frames needs a value"},
      {{"--headless", "--seconds", "1", "--dt", "0"}, "--dt: '0' is not a frame time"},
      {{"--headless", "--frames", "1", "--seconds", "1"}, "cannot be used together"},
      {{"--log-level", "loud"}, "--log-level: 'loud' is not"},
      {{"--headless", "--frames", "1", "--size", "720by1280"}, "--size: '720by1280' is not a size"},
  };
  for (const Case& c : cases) {
    const auto r = run_game(c.args);
    // Mistakes in the options themselves end with 2; the tests below expect 1 when the options are
    // well formed but a file or folder they name cannot be used.
    EXPECT_EQ(r.code, 2) << c.message;
    EXPECT_THAT(r.output, HasSubstr(c.message));
  }
}

// Outputs written at the end of a run are checked at its start: a long run that cannot write
// its results stops before it plays.
TEST_F(AppTest, UnwritableOutputsStopTheRunAtStartUp) {
  // An ordinary file standing where a parent folder is needed: nothing can be created at
  // plain_file/profile.
  std::ofstream(path("plain_file")) << "x";
  std::ofstream(path("kept.json")) << "kept";
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // The last case pairs a writable dump with a screenshot that cannot be written. The run must be
  // refused without harm to the dump file that already exists.
  const Case cases[] = {
      {{"--dump", path("missing/state.json")},
       "--dump: cannot write '" + path("missing/state.json") + "': No such file or directory"},
      {{"--screenshot", dir.string()},
       "--screenshot: cannot write '" + dir.string() + "': it is a folder"},
      {{"--profile", path("plain_file/profile")},
       "--profile: cannot write '" + path("plain_file/profile") + "'"},
      {{"--dump", path("kept.json"), "--screenshot", path("missing/shot.png")},
       "--screenshot: cannot write '" + path("missing/shot.png") + "'"},
  };
  for (const Case& c : cases) {
    // A million frames are over four and a half hours of game time, so a check made only at the
    // end would hardly go unnoticed.
    std::vector<std::string> args = {"--headless", "--frames", "1000000", "--prefs", prefs()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = run_game(args);
    EXPECT_EQ(r.code, 1) << r.output;
    EXPECT_THAT(r.output, HasSubstr("wrenchworks: " + c.message));
    EXPECT_THAT(r.output, Not(HasSubstr("frames "))) << "stopped before the run";
  }
  std::ifstream kept(path("kept.json"));
  // The start-up check must not empty a file it finds: the old text is still there after the
  // refused run.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "kept");
}

TEST_F(AppTest, BadContentStopsWithFileLineAndPath) {
  fs::create_directories(dir / "content" / "scene");
  // The unknown type stands on the third line of this text, and the message must name that line as
  // well as the path inside the JSON. The stream is a temporary, so the file is closed before the
  // game starts.
  std::ofstream(dir / "content" / "scene" / "main.json")
      << "{ \"scene\": [\n  { \"name\": \"A\",\n    \"components\": [ { \"type\": \"Nope\" } ] } ] "
         "}";
  const auto r = run_game(
      {"--headless", "--frames", "1", "--content", (dir / "content").string(), "--prefs", prefs()});
  EXPECT_EQ(r.code, 1);
  EXPECT_THAT(r.output, HasSubstr("wrenchworks: scene/main.json:3: /scene/0/components/0/type: "
                                  "unknown component type 'Nope'"));
  const auto missing = run_game(
      {"--headless", "--frames", "1", "--content", (dir / "nowhere").string(), "--prefs", prefs()});
  EXPECT_EQ(missing.code, 1);
  EXPECT_THAT(missing.output, HasSubstr("no such folder"));
}

TEST_F(AppTest, ABadScriptStopsWithFileAndLine) {
  std::ofstream(path("script.json"))
      << "[\n  { \"frame\": 1, \"key\": \"down\", \"name\": \"A\" },\n  { \"frame\": 2, "
         "\"touch\": \"sideways\" }\n]";
  const auto r = run_game(
      {"--headless", "--frames", "3", "--script", path("script.json"), "--prefs", prefs()});
  EXPECT_EQ(r.code, 1);
  EXPECT_THAT(r.output, HasSubstr("script.json:3: \"touch\" must be"));
  // 1e999 is well-formed JSON but beyond the largest double, about 1.8e308. The JSON library
  // reports that as a different kind of error from bad syntax, and it must still reach the user
  // with file and line.
  std::ofstream(path("huge.json")) << "[\n  { \"frame\": 1e999 }\n]";
  const auto huge =
      run_game({"--headless", "--frames", "3", "--script", path("huge.json"), "--prefs", prefs()});
  EXPECT_EQ(huge.code, 1);
  EXPECT_THAT(huge.output, HasSubstr("huge.json:2: not valid JSON: number overflow"));
  // The counterpart to the failures above: with the same options a correct script runs through.
  std::ofstream(path("good.json")) << "[ { \"frame\": 1, \"key\": \"down\", \"name\": \"A\" } ]";
  EXPECT_EQ(
      run_game({"--headless", "--frames", "3", "--script", path("good.json"), "--prefs", prefs()})
          .code,
      0);
}

TEST_F(AppTest, ADamagedPreferenceFileIsSetAsideAndTheGameRuns) {
  // SQLite knows its files by a fixed header, which this text lacks.
  std::ofstream(prefs()) << "this is not a database, just some bytes that got in the way";
  const auto r = run_game({"--headless", "--frames", "2", "--prefs", prefs()});
  ASSERT_EQ(r.code, 0) << r.output;
  EXPECT_THAT(r.output, HasSubstr("prefs: "));
  bool aside = false;
  for (const auto& e : fs::directory_iterator(dir)) {
    // Folder entries come in no fixed order, so matches are gathered over all of them. Only the
    // start of the name is compared, as the rest is not fixed here.
    aside |= e.path().filename().string().starts_with("prefs.sqlite.damaged-");
  }
  EXPECT_TRUE(aside);
}

// The notice on the HUD, from a state dump.
std::string save_notice(const std::string& dump) {
  std::ifstream in(dump);
  const auto state = nlohmann::json::parse(in);
  for (const auto& o : state["objects"]) {
    if (o["path"] != "HUD(Clone) n: 0/Save Notice") continue;
    for (const auto& c : o["components"]) {
      if (c["type"] == "Text") return c["fields"]["text"];
    }
  }
  // Differs from an empty string on purpose: "" means that the notice exists and says nothing,
  // this means that the object or its Text was not found.
  return "<no notice>";
}

TEST_F(AppTest, ASecondGameOnTheSameProgressSaysSoAndSavesNothing) {
  // The developer key M books 500.
  std::ofstream(path("money.json")) << R"([ { "frame": 1, "key": "down", "name": "M" } ])";
  // Both runs below use the same arguments, so only the hold on the store differs. The second run
  // overwrites the first one's dump.
  const std::vector<std::string> args = {"--headless",       "--frames",         "3",
                                         "--script",         path("money.json"), "--dump",
                                         path("state.json"), "--prefs",          prefs()};
  {
    // Has to live until the run and its checks are over: closing it at the end of the block is
    // what frees the progress for later.
    const auto first = eng::Prefs::open(prefs());  // the game that has the progress
    first->set_float("SCORE", 40);
    // Puts the 40 in the file before the game starts, so that the block below can tell an
    // untouched store from one that was never written.
    first->flush();
    const auto r = run_game(args);
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr("is in use by another running game"));
    EXPECT_EQ(save_notice(path("state.json")),
              "Progress will not be saved:\nanother running game has it open");
  }
  {
    // In a block of its own so that it is closed before the next run, which would otherwise find
    // the progress in use again.
    const auto kept = eng::Prefs::open(prefs());
    // The run booked 500 through the M key, so an unchanged 40 shows that its balance was not
    // stored.
    EXPECT_EQ(kept->get_float("SCORE"), 40);
    EXPECT_FALSE(kept->has_key("_z_pos")) << "the player's spot is written at quit";
  }
  // Once the progress is free again the game saves, and says nothing.
  ASSERT_EQ(run_game(args).code, 0);
  EXPECT_EQ(save_notice(path("state.json")), "");
  const auto saved = eng::Prefs::open(prefs());
  EXPECT_NE(saved->get_float("SCORE"), 40);
  EXPECT_TRUE(saved->has_key("_z_pos"));
}

}  // namespace
