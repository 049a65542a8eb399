#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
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

// The first workshop with its first room's two free bays and the second room bought.
constexpr const char* kWorld = "011000100000000000000000";

// Where the player starts: exactly on the spot, just beside it, or at the level's entrance.
enum class Start { Kept, Beside, Entrance };

struct Spot {
  const char* where;
  float x, z;
  Start start;
};

// Spots of the first workshop: clear floor, spots where the player's body touches what acts on
// arrival, and one inside a wall (a level changed since). The second is 0.23 outside the perk
// station's box: only the body reaches it.
const Spot kSpots[] = {
    {"clear floor in the first room", 0, 80, Start::Kept},
    // Past the second room, in the third room's area, at the price of that closed room.
    {"waiting at the closed third room's station", 0, 140.25f, Start::Kept},
    {"beside the first room's perk station", -9.71f, 81.13f, Start::Beside},
    {"on the first room's worker zone", -10.5f, 73.5f, Start::Beside},
    {"on an unlock station of the second room", 8.5f, 122, Start::Beside},
    {"at a shelf of the first room", -6, 77.6f, Start::Beside},
    // The zone's figure is made as the zone starts, after the player has.
    {"at the figure of the second room's worker zone", -10.59f, 118.4f, Start::Beside},
    {"inside the workshop's left wall", -13, 90, Start::Beside},
    // A saved world that no longer has the third room open, the player saved in it by its perk
    // station: every spot round about is that closed room's floor.
    {"in the closed third room", -8.8f, 156, Start::Entrance},
};

const Json* component(const Json& object, const std::string& type) {
  for (const Json& c : object["components"]) {
    if (c["type"] == type) return &c["fields"];
  }
  return nullptr;
}

// A restart on a spot, with money for everything there, shows the help screen over the workshop
// as it was: nothing opens, fills, is bought or picked up, and the player stands on the spot or
// just beside what it touched.
TEST(SavedSpotTest, ARestartSetsOffNothingThePlayerStoodOn) {
  for (const Spot& spot : kSpots) {
    SCOPED_TRACE(spot.where);
    const ww::testing::TempFolder folder("ww_saved_spot");
    const std::string prefs = folder.file("prefs.sqlite"), dump = folder.file("state.json");
    {
      const auto store = eng::Prefs::open(prefs);
      store->set_string("Workshop A(Clone)", kWorld);
      store->set_float("SCORE", 1000);
      store->set_float("_x_pos", spot.x);
      store->set_float("_z_pos", spot.z);
      store->commit();
    }
    // Two and a half seconds under the help screen: long enough for any fill to finish.
    const auto r = run_game({"--headless", "--frames", "150", "--prefs", prefs, "--dump", dump,
                             "--log-level", "debug"});
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_THAT(r.output, Not(HasSubstr("perk station")));
    std::ifstream in(dump);
    const Json state = Json::parse(in);
    bool found_player = false;
    Json entrance;
    for (const Json& o : state["objects"]) {
      if (o["path"].get<std::string>().ends_with("/Entrance")) entrance = o["position"];
    }
    ASSERT_FALSE(entrance.is_null());
    for (const Json& o : state["objects"]) {
      const std::string path = o["path"];
      if (path.ends_with("/Perk Panel")) {
        EXPECT_FALSE(o["active"].get<bool>()) << "perk panel";
      }
      if (const Json* s = component(o, "SCORE")) {
        EXPECT_FLOAT_EQ((*s)["_many"], 1000);
      }
      EXPECT_EQ(component(o, "Ee"), nullptr) << "a worker was hired: " << path;
      if (path != "Player") continue;
      found_player = true;
      EXPECT_TRUE((*component(o, "Ch"))["_item_S"].empty()) << "the player picked up a part";
      EXPECT_NEAR(o["position"][1].get<float>(), 0, 0.05f) << "the player stands on the floor";
      const float dx = o["position"][0].get<float>() - spot.x;
      const float dz = o["position"][2].get<float>() - spot.z;
      if (spot.start == Start::Kept) {
        EXPECT_NEAR(std::hypot(dx, dz), 0, 1e-3f);
      } else if (spot.start == Start::Entrance) {
        EXPECT_NEAR(o["position"][0].get<float>(), entrance[0].get<float>(), 1e-3f);
        EXPECT_NEAR(o["position"][2].get<float>(), entrance[2].get<float>(), 1e-3f);
      } else {
        EXPECT_GT(std::hypot(dx, dz), 0.1f);
        EXPECT_LT(std::hypot(dx, dz), 2.5f) << "the player starts beside the spot";
        // Where it starts nothing shoves it: it still stands there.
        const std::string said = "starts beside it at (";
        const size_t at = r.output.rfind(said);
        ASSERT_NE(at, std::string::npos) << r.output;
        float x = 0, z = 0;
        ASSERT_EQ(std::sscanf(r.output.c_str() + at + said.size(), "%f, %f", &x, &z), 2);
        EXPECT_NEAR(o["position"][0].get<float>(), x, 0.02f);
        EXPECT_NEAR(o["position"][2].get<float>(), z, 0.02f);
      }
    }
    EXPECT_TRUE(found_player);
    const auto store = eng::Prefs::open(prefs);
    EXPECT_EQ(store->get_string("Workshop A(Clone)"), kWorld);
    EXPECT_EQ(store->get_int("Workshop A(Clone)Room 1Workers"), 0);
  }
}

}  // namespace
