// Runs every reproduction folder (see README.md here) and checks the facts of its dump.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/app/run_game.h"
#include "tests/repro/facts.h"
#include "tests/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ww::testing::check_fact;

// Folders without a repro.json are passed over, so other content can sit beside the reproductions.
std::vector<std::string> repro_names() {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(WW_REPRO_DIR)) {
    if (fs::exists(e.path() / "repro.json")) names.push_back(e.path().filename().string());
  }
  // Directory iteration has no specified order; sorting keeps the order of the tests the same
  // between runs.
  std::sort(names.begin(), names.end());
  return names;
}

class Repro : public ::testing::TestWithParam<std::string> {};

// One run of the game per folder: the command line is built from repro.json, the game writes its
// state to a temporary folder, and each expected fact is checked against that state.
TEST_P(Repro, HoldsItsFacts) {
  const fs::path dir = fs::path(WW_REPRO_DIR) / GetParam();
  std::ifstream in(dir / "repro.json");
  const json repro = json::parse(in);
  ASSERT_TRUE(repro.contains("shows") && repro.contains("expect")) << "repro.json needs both";

  // Must outlive the reading of the dump, since its destructor deletes the folder. Preferences go
  // there as well, so each run has its own file.
  const ww::testing::TempFolder out("ww_repro");
  std::vector<std::string> args = {"--headless", "--prefs", out.file("prefs.sqlite"), "--dump",
                                   out.file("state.json")};
  for (const auto& a : repro.value("args", json::array())) args.push_back(a.get<std::string>());
  // Both options name files relative to the reproduction's folder, so they are joined to it and do
  // not depend on the working directory.
  for (const char* option : {"script", "content"}) {
    if (!repro.contains(option)) continue;
    args.push_back(std::string("--") + option);
    args.push_back((dir / repro[option].get<std::string>()).string());
  }

  const auto r = ww::testing::run_game(args);
  // Fatal, unlike the checks below: after a failed run the dump may be absent or incomplete, and
  // the parse would hide the real cause behind its own error.
  ASSERT_EQ(r.code, 0) << r.output;
  // A reproduction that expects error lines in the output sets `errors` to true; otherwise a
  // single one fails the test even if the facts hold.
  if (!repro.value("errors", false)) {
    EXPECT_THAT(r.output, ::testing::Not(::testing::HasSubstr("[error]"))) << r.output;
  }
  std::ifstream dump_in(out.file("state.json"));
  const json dump = json::parse(dump_in);
  // A fact that fails does not stop the loop, so one run reports every wrong fact, each with what
  // the reproduction shows.
  for (const auto& fact : repro["expect"]) {
    const std::string wrong = check_fact(dump, fact);
    EXPECT_TRUE(wrong.empty()) << repro["shows"].get<std::string>() << "\n  " << wrong;
  }
}

// GoogleTest allows only letters, digits and underscores in these names, so a folder `door-stuck`
// runs as `door_stuck`. Names must stay unique after the replacement: `a-b` and `a_b` would
// collide.
INSTANTIATE_TEST_SUITE_P(Folders, Repro, ::testing::ValuesIn(repro_names()), [](const auto& info) {
  std::string n = info.param;
  std::replace_if(
      n.begin(), n.end(), [](char c) { return !std::isalnum(c); }, '_');
  return n;
});

// The checker itself: facts that hold pass, and each kind of wrong fact says what is wrong.
TEST(ReproFacts, HoldOrSayWhatIsWrong) {
  // `_many` is written as 40.0 while a case below expects 40, which covers comparing a float with
  // an integer.
  const json dump = json::parse(R"({ "objects": [
      { "path": "A", "active": true, "active_self": true, "position": [1, 2, 3],
        "components": [ { "type": "SCORE", "fields": { "_many": 40.0, "_Txt": "A/T" } } ] } ] })");
  struct Case {
    const char* fact;
    const char* wrong;  // empty when the fact holds
  };
  // Expected texts are fragments of the message, so rewording check_fact means updating them here.
  const Case cases[] = {
      {R"({"path": "A", "component": "SCORE", "field": "_many", "at_least": 30})", ""},
      {R"({"path": "A", "component": "SCORE", "field": "_many", "equals": 40})", ""},
      {R"({"path": "A", "component": "SCORE", "field": "_Txt", "equals": "A/T"})", ""},
      {R"({"path": "A", "active": true})", ""},
      {R"({"path": "B", "exists": false})", ""},
      {R"({"path": "A", "component": "SCORE", "field": "_many", "at_most": 30})", "more than 30"},
      {R"({"path": "A", "component": "SCORE", "field": "_many", "at_least": 50})", "less than 50"},
      {R"({"path": "A", "component": "SCORE", "field": "_Txt", "at_least": 1})", "not a number"},
      {R"({"path": "A", "component": "SCORE", "field": "_gone", "equals": 1})", "no such field"},
      {R"({"path": "A", "component": "Pit", "field": "_x", "equals": 1})", "no such component"},
      {R"({"path": "A", "position": [0, 0, 0]})", "'A' position is [1,2,3]"},
      {R"({"path": "A", "exists": false})", "still in the dump"},
      {R"({"path": "B", "active": true})", "'B' is not in the dump"},
      {R"({"path": "A"})", "names no component"},
      {R"({"path": "A", "component": "SCORE", "field": "_many"})", "neither equals"},
  };
  for (const Case& c : cases) {
    // Adds the fact's JSON to a failure, since the loop gives every case the same source line.
    SCOPED_TRACE(c.fact);
    const std::string wrong = check_fact(dump, json::parse(c.fact));
    if (*c.wrong) {
      EXPECT_THAT(wrong, ::testing::HasSubstr(c.wrong));
    } else {
      EXPECT_EQ(wrong, "");
    }
  }
}

}  // namespace
