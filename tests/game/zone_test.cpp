/*
 * Covers the pads that sell something to a player who stands on them: the one that hires workers
 * and the one that clears crates away. Most tests start a zone's purchase routine directly, while
 * the Fill tests leave it to the player's second of standing still. Balance, the first perk's
 * count and the room's worker list change together on a hire, so the tests read all three. The
 * perk panel is tried as a second way to hire, and the content checks at the end load rooms from
 * JSON to see which ones are accepted.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "core/game.h"
#include "economy/menu.h"
#include "fx/tween.h"
#include "player/joy.h"
#include "tests/game/crew.h"

namespace ww {
namespace {

using testing::Crew;

// Looks the zone up by name on each call and dereferences the result at once, so it must not be
// called after the zone has been removed. Tests that outlive their zone hold a Ref instead.
Buy& worker_zone(Crew& c) { return *c.room->object().find("Worker Zone")->get_component<Buy>(); }
Buy& crates(Crew& c) { return *c.room->object().find("Crates")->get_component<Buy>(); }
// The first perk of a room is its hiring: _kol counts the hires made and _cena holds the price of
// each one in turn.
const Perk& hires(Crew& c) { return c.room->_perk_S[0]; }
size_t workers(Crew& c) { return c.room->_ee_S.size(); }

// Runs the zone's purchase as the player's fill does once it completes.
void buy(Buy& zone) { GG::_->start_routine(zone.ie_A()); }

TEST(WorkerZone, ShowsTheNextPriceWithItsBorderCopyAndAPreviewBehindThePad) {
  Crew c;
  Buy& zone = worker_zone(c);
  EXPECT_FLOAT_EQ(zone._Cena, 50);
  EXPECT_EQ(zone._Text->text, "50");
  eng::Object& label = zone._Text->object();
  ASSERT_EQ(label.child_count(), 1u);
  const eng::TextMesh* border = label.child(0)->get_component<eng::TextMesh>();
  ASSERT_TRUE(border);
  EXPECT_EQ(border->text, "50");
  const eng::Vec3 offset = border->transform().position() - label.transform().position();
  EXPECT_NEAR(offset.x, 0.05f, 1e-4f);
  EXPECT_NEAR(offset.z, -0.04f, 1e-4f);
  // The later tests rely on this order: child 0 goes off while the zone cools down, child 1 stays
  // on, and child 2 is the preview.
  ASSERT_EQ(zone.object().child_count(), 3u);
  eng::Object& preview = *zone.object().child(2);
  EXPECT_TRUE(preview.get_component<eng::CapsuleCollider>());
  EXPECT_FLOAT_EQ(preview.transform().local_scale().x, 0.85f);
  // The zone faces -z: the preview stands 1.5 behind it, at +z.
  EXPECT_NEAR(preview.transform().position().z, zone.transform().position().z + 1.5f, 1e-4f);
}

TEST(WorkerZone, AHireTakesThePriceAndCoolsDownForTwoSecondsShowingTheNextPrice) {
  Crew c;
  Buy& zone = worker_zone(c);
  // A balance equal to the price is enough, and it ends at exactly 0.
  c.set_balance(50);  // exactly the price
  buy(zone);
  EXPECT_FLOAT_EQ(SCORE::_->_many, 0);
  EXPECT_EQ(hires(c)._kol, 1);
  ASSERT_EQ(workers(c), 1u);
  // The worker appears where the preview stood, 1.5 behind the pad.
  EXPECT_NEAR(c.room->_ee_S[0]->transform().position().z, zone.transform().position().z + 1.5f,
              1e-3f);
  // The next price is up at once, while the zone is still cooling down, and the border copy has to
  // change along with the label.
  EXPECT_EQ(zone._Text->text, "80");
  EXPECT_EQ(zone._Text->object().child(0)->get_component<eng::TextMesh>()->text, "80");
  EXPECT_FALSE(zone.object().child(0)->active_self());
  EXPECT_TRUE(zone.object().child(1)->active_self());
  EXPECT_FALSE(zone.object().child(2)->active_self());
  // The two waits close in on the 2 s: still off after 1.9 s, back on after 2.1 s.
  c.seconds(1.9f);
  EXPECT_FALSE(zone.object().child(0)->active_self());
  c.seconds(0.2f);
  EXPECT_TRUE(zone.object().child(0)->active_self());
  EXPECT_TRUE(zone.object().child(2)->active_self());
}

// The next hire's price keeps within the pad at any length, on the label and on its border
// copy, and a short one after it reads at the authored size again.
TEST(WorkerZone, ALongNextPriceShrinksOnTheLabelAndItsBorderAndAShortOneKeepsItsSize) {
  Crew c;
  Buy& zone = worker_zone(c);
  Perk& p = c.room->_perk_S[0];
  // The first price is already on the label. Paying 50 brings up 1234567, and paying that brings
  // up 150, so the loop sees the long price first and the short one after it.
  p._cena = {50, 1234567, 150, 200};
  const eng::TextMesh& label = *zone._Text;
  const eng::TextMesh& border = *label.object().child(0)->get_component<eng::TextMesh>();
  // Taken before the first purchase, because the size on the label changes once the long price is
  // shown.
  const float authored = label.size;
  const eng::Font& font = *eng::default_font();
  for (const char* next : {"1234567", "150"}) {
    c.set_balance(zone._Cena);
    buy(zone);
    // Waits out the cool-down of 2 s before the label is read and the next purchase starts.
    c.seconds(2.1f);
    for (const eng::TextMesh* t : {&label, &border}) {
      EXPECT_EQ(t->text, next);
      // Width on the pad is the font's measure times the text size; the limit is 2.6 times the
      // authored size, whatever the number of digits.
      EXPECT_LE(font.measure(t->text).x * t->size, 2.6f * authored + 1e-4f) << next;
      if (std::string(next) == "150") {
        EXPECT_FLOAT_EQ(t->size, authored);
      }
    }
  }
}

TEST(WorkerZone, AHiredWorkerComesAtItsOwnSizeWithoutThePopInOfNewObjects) {
  Crew c;
  eng::Object& worker = *c.scene.find_template("Worker");
  worker.transform().set_local_scale({1.2f, 1.2f, 1.2f});
  // Both the size and the effect go onto the template before the hire, as the worker is copied
  // from it. The curve starts at 0, so a pop-in still running after two frames would show as a
  // scale well short of 1.2.
  worker.add_component<fx_Enable>()._cur_On = eng::Curve::linear(0, 0, 1, 1);
  c.set_balance(50);
  buy(worker_zone(c));
  ASSERT_EQ(workers(c), 1u);
  const eng::Object& hired = c.room->_ee_S[0]->object();
  c.frames(2);
  EXPECT_EQ(hired.get_component<fx_Enable>(), nullptr);
  EXPECT_FLOAT_EQ(hired.transform().local_scale().x, 1.2f);
}

TEST(WorkerZone, ABalanceBelowThePriceBuysNothing) {
  Crew c;
  // One short of the price of 50, so a comparison that is off by the smallest step in whole money
  // would show.
  c.set_balance(49);
  buy(worker_zone(c));
  EXPECT_FLOAT_EQ(SCORE::_->_many, 49);
  EXPECT_EQ(hires(c)._kol, 0);
  EXPECT_EQ(workers(c), 0u);
  EXPECT_TRUE(worker_zone(c).object().child(0)->active_self());
}

TEST(WorkerZone, TheLastHireRemovesTheZoneInTheSameFrame) {
  Crew c;
  c.room->_perk_S[0]._kol = 2;
  c.set_balance(500);
  Buy& zone = worker_zone(c);
  // Set by hand because changing the perk's count above does not bring the zone's price up to
  // date. The third hire then costs 120 and leaves 380 of 500.
  zone._Cena = 120;
  // The zone reference is dead once the frame has run, so only this Ref may be asked whether the
  // object still exists.
  const eng::Ref<eng::Object> gone = &zone.object();
  buy(zone);
  EXPECT_EQ(hires(c)._kol, 3);
  EXPECT_EQ(workers(c), 1u);
  EXPECT_FLOAT_EQ(SCORE::_->_many, 380);
  c.frames(1);
  EXPECT_FALSE(gone);
}

TEST(WorkerZone, ASoldOutZoneIsGoneOnItsFirstFrame) {
  Crew c;
  // The count must be at its end before the copy is made, as the copy finds out on its first frame
  // that nothing is left to sell.
  c.room->_perk_S[0]._kol = 3;
  eng::Object& copy = c.scene.instantiate(*c.scene.find_template("Worker Zone"), &c.room->object());
  EXPECT_EQ(copy.get_component<Buy>()->_Text->text, "") << "an authored price of 0 shows nothing";
  const eng::Ref<eng::Object> gone = &copy;
  c.frames(1);
  EXPECT_FALSE(gone);
}

TEST(RemovalZone, AtPriceZeroShowsNoLabelAndGoesWithoutTakingMoney) {
  Crew c;
  Buy& zone = crates(c);
  EXPECT_EQ(zone._Text->text, "");
  c.set_balance(30);
  const eng::Ref<eng::Object> gone = &zone.object();
  buy(zone);
  c.frames(1);
  EXPECT_FALSE(gone);
  EXPECT_FLOAT_EQ(SCORE::_->_many, 30);
}

TEST(RemovalZone, ANameOfNoPurchaseDoesNothing) {
  Crew c;
  Buy& zone = crates(c);
  // The name selects what the zone does when it is bought; one that matches no purchase leaves the
  // zone standing.
  zone._ie_Name = "ie_Teleport";
  const eng::Ref<eng::Object> kept = &zone.object();
  buy(zone);
  c.frames(1);
  EXPECT_TRUE(kept);
}

// The player's fill: standing still on an affordable zone for a second buys it.
struct Fill : ::testing::Test {
  Crew c;
  Buy* zone = nullptr;
  Info* ring = nullptr;
  void SetUp() override {
    zone = &worker_zone(c);
    ring = GG::_->_Ch->_Info.get();
    // Each test begins with the player already on the pad, so the balance it sets first decides
    // whether the fill starts.
    c.park_player(zone->transform().position());
  }
};

TEST_F(Fill, ABalanceShortOfThePriceShowsNothing) {
  c.set_balance(40);
  // Twice the time a fill needs, so a missing purchase is down to the balance and not to a short
  // wait.
  c.seconds(2);
  EXPECT_FALSE(ring->object().active_self());
  EXPECT_EQ(hires(c)._kol, 0);
}

TEST_F(Fill, ASecondOfStandingBuysAndTheRingClosesFirst) {
  c.set_balance(50);
  c.seconds(0.5f);
  EXPECT_TRUE(ring->object().active_self());
  EXPECT_EQ(hires(c)._kol, 0);
  // Brings the standing time to 1.05 s, just over the second that a fill takes.
  c.seconds(0.55f);
  EXPECT_FALSE(ring->object().active_self());
  EXPECT_EQ(hires(c)._kol, 1);
  EXPECT_FLOAT_EQ(SCORE::_->_many, 0);
}

TEST_F(Fill, MovingOffAtEightTenthsHidesTheRingAndAReturnStartsFromZero) {
  c.set_balance(100);
  c.seconds(0.8f);
  JOY::_v_Real[0] = {0.05f, 0, 0};  // the stick pushed: the player runs off the pad
  c.frames(2);
  EXPECT_FALSE(ring->object().active_self());
  // The stick is let go before the player is put back, or the player would run off again. The
  // value is static and would otherwise stay pushed after this test.
  JOY::_v_Real[0] = {};
  c.frames(1);
  c.park_player(zone->transform().position());
  // Had the first 0.8 s been kept, the total of 1.6 s would have bought by now. The further 0.3 s
  // below makes 1.1 s since the return, and that does buy.
  c.seconds(0.8f);
  EXPECT_EQ(hires(c)._kol, 0) << "the fill began again from 0";
  c.seconds(0.3f);
  EXPECT_EQ(hires(c)._kol, 1);
}

TEST(PerkPanel, TheHiddenFirstButtonHiresAWorkerBehindThePlayer) {
  Crew c;
  eng::Object& st = c.scene.create("Perk Station", &c.room->object());
  c.scene.create("Sign", &st);
  c.scene.create("Deco", &st);
  GG::_->_Menu = &st.add_component<Menu>();
  GG::_->_Room = c.room;
  // Turned away from the default heading, so that a worker placed behind the world's forward axis
  // and not behind the player would be caught.
  GG::_->transform().set_rotation(eng::Quat::angle_axis(90, eng::Vec3::up()));
  c.set_balance(60);
  PROTO::_->fn_Pekr_But(0);
  EXPECT_FLOAT_EQ(SCORE::_->_many, 10);
  EXPECT_EQ(hires(c)._kol, 1);
  ASSERT_EQ(workers(c), 1u);
  const Ee& ee = *c.room->_ee_S[0];
  EXPECT_EQ(ee.object().parent(), &c.room->object());
  const eng::Vec3 behind = GG::_->transform().position() - GG::_->transform().forward();
  EXPECT_LT(eng::Vec3::distance(ee.transform().position(), behind), 1e-3f);
  // A dot product near -1 means opposite headings: the new worker faces the other way from the
  // player.
  EXPECT_LT(eng::Vec3::dot(ee.transform().forward(), GG::_->transform().forward()), -0.99f);
}

// A room with workers reads perks 1 to 3: the content check refuses one with fewer perks.
TEST(ContentCheck, ARoomWithWorkersNeedsFourPerks) {
  struct Case {
    const char* what;
    const char* perks;
    const char* child;
    bool ok;
  };
  const std::string four =
      R"([ { "_name": "W", "_cena": [1] }, { "_name": "S" }, { "_name": "C" }, { "_name": "M" } ])";
  const std::string zone =
      R"({ "name": "Zone", "components": [ { "type": "Buy", "_ie_Name": "ie_Worker" } ] })";
  // A room counts as having workers either through a worker zone or through a hire already
  // authored in its first perk. A zone that only removes something asks for no further perks. The
  // strings above must outlive this table, which keeps bare pointers into them.
  const Case cases[] = {
      {"a worker zone and one perk", R"([ { "_name": "W", "_cena": [1] } ])", zone.c_str(), false},
      {"a worker zone and no perks", "[]", zone.c_str(), false},
      {"a hire authored and three perks", R"([ { "_kol": 1, "_cena": [1] }, {}, {} ])",
       R"({ "name": "Pad" })", false},
      {"a worker zone and four perks", four.c_str(), zone.c_str(), true},
      {"a removal zone and one perk", R"([ { "_cena": [1] } ])",
       R"({ "name": "Crates", "components": [ { "type": "Buy", "_ie_Name": "ie_Destroy" } ] })",
       true},
  };
  for (const Case& k : cases) {
    eng::Scene scene;
    register_game();
    const std::string json = R"({ "templates": [ { "name": "Hall", "children": [
        { "name": "Room 1", "components": [ { "type": "Room", "_perk_S": )" +
                             std::string(k.perks) + R"( } ], "children": [ )" + k.child +
                             " ] } ] } ] }";
    const eng::ContentResult r = eng::load_content_files(scene, {{"scene/hall.json", json}});
    EXPECT_EQ(r.ok, k.ok) << k.what << ": " << r.error;
    if (!k.ok) {
      // The message has to name the room by its full path, so that an author can find it among
      // many.
      EXPECT_NE(r.error.find("room 'Hall/Room 1'"), std::string::npos) << r.error;
    }
  }
}

// Every room of the shipped levels sells workers, and the first room can clear its crates.
TEST(ContentCheck, TheDefaultRoomsHaveWorkerZonesAndARemovalZone) {
  eng::Scene scene;
  // In-memory preferences go in before the game is wired, which keeps progress saved on the
  // machine out of the test.
  eng::set_prefs(eng::Prefs::in_memory());
  wire_game(scene);
  const eng::ContentResult r = eng::load_content(scene, eng::default_content_dir());
  ASSERT_TRUE(r.ok) << r.error;
  const PROTO* proto = PROTO::_.get();
  ASSERT_TRUE(proto);
  EXPECT_TRUE(proto->_pref_Ee && proto->_Control && proto->_mat_border_Text_Z);
  for (const char* level : {"Workshop A", "Workshop B"}) {
    const eng::Object* t = scene.find_template(level);
    ASSERT_TRUE(t) << level;
    int removal = 0;
    for (const Buy* b : t->get_components_in_children<Buy>(true)) {
      if (b->_ie_Name == "ie_Destroy") ++removal;
    }
    EXPECT_GE(removal, 1) << level;
    const std::vector<Room*> rooms = t->get_components_in_children<Room>(true);
    EXPECT_EQ(rooms.size(), 4u) << level;
    for (const Room* room : rooms) {
      const std::vector<Buy*> zones = room->object().get_components_in_children<Buy>(true);
      const bool sells =
          std::any_of(zones.begin(), zones.end(), [](const Buy* b) { return b->is_worker_zone(); });
      EXPECT_TRUE(sells) << room->object().path();
      EXPECT_TRUE(room->_pref_Ch) << room->object().path();
      // The same minimum that the content check asks of a room with workers, here held against
      // every room in both levels.
      EXPECT_GE(room->_perk_S.size(), 4u) << room->object().path();
    }
  }
}

}  // namespace
}  // namespace ww
