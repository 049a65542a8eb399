/*
 * Checks how money is spent and earned: perk purchases on the panel, stations that open it,
 * pickups thrown, pulled, collected and merged, and the income of rooms. Tests using Hall start
 * with perk levels at zero so that no other income disturbs the balance, then call the game's own
 * functions and step frames before reading what the frame updates. The player, the balance and the
 * room list are shared through GG::_, SCORE::_ and PROTO::_. Bought levels also go to the
 * preferences store, under a key joined from the level, room and perk names.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "bays/pit.h"
#include "core/level.h"
#include "core/proto.h"
#include "core/room.h"
#include "core/score.h"
#include "economy/many.h"
#include "economy/menu.h"
#include "player/ch.h"
#include "player/gg.h"
#include "tests/game/fixture.h"

namespace ww {
namespace {

using testing::Workshop;

// There is no range check; the fixture's levels have four rooms, so i runs from 0 to 3.
Room& room_at(int i) { return *PROTO::_->_room_S[i]; }

// Sets the balance and does not add to it: the old amount is cleared before v is booked, so a test
// may go from 50 to 100 with one call.
void set_balance(float v) {
  SCORE::_->_many = 0;
  SCORE::_->fn_Chek(v);
}

// A money pickup: a body without gravity, a sphere collider authored off, a note stack.
eng::Object& money_template(eng::Scene& s) {
  // The notes must be the first child, since the pickup sizes its stack through child 0.
  eng::Object& t = s.create_template("Money");
  eng::Rigidbody& rig = t.add_component<eng::Rigidbody>();
  // With neither gravity nor drag a pickup keeps the velocity it is given, which lets the magnet
  // tests expect 7 or 0 almost exactly.
  rig.use_gravity = false;
  rig.drag = 0;
  eng::SphereCollider& col = t.add_component<eng::SphereCollider>();
  col.radius = 0.2f;
  col.set_enabled(false);
  s.create("Notes", &t);
  t.add_component<Many>();
  // A pickup's pop-in scales it along this curve. The curve ends at 1, so a whole pickup has scale
  // 1.
  PROTO::_->_cur_Acc = eng::Curve::linear(0, 0, 1, 1);
  return t;
}

// Copies the template under the room and starts the throw with fn_, which also enters the pickup
// in the room's _many_S. The value is what collecting it books.
Many& throw_pickup(eng::Scene& s, const eng::Object& tmpl, Room& room, eng::Vec3 at,
                   float value = 10) {
  eng::Object& o = s.instantiate(tmpl, at, eng::Quat::identity(), &room.object());
  return *o.get_component<Many>()->fn_(at, value, &room.object(), &room, false);
}

// The player stands in room 0 with every room's perks cleared, so no payout or income runs.
struct Hall : Workshop {
  // Both pointers are set last in the constructor, after the frames that bring the level up.
  Room* room;
  eng::Object* tmpl;
  // One frame runs before the perks are replaced, because perk levels are read from the store in
  // the first frame. The player is put at the origin, in room 0, to keep that room in view.
  Hall() {
    frames(1);
    GG::_->transform().set_position({0, 0, 0});
    // A perk is written as level, name and prices. Level 0 of the first perk means no workers, and
    // without workers a room earns nothing.
    for (const eng::Ref<Room>& r : PROTO::_->_room_S) r->_perk_S = {{0, "W", {1}}};
    frames(2);
    room = &room_at(0);
    tmpl = &money_template(scene);
  }
};

// The HUD's perk panel filled in: notice, back, title, and two buttons under child 3.
struct Panel {
  // button[i] belongs to perk i of the room on show, and text[i] is the label under it.
  eng::Object* notice;
  eng::Button* button[2];
  eng::Text* text[2];

  explicit Panel(eng::Scene& s) {
    eng::Object& panel = *PROTO::_->_ui_Perk;
    notice = &s.create("Notice", &panel);
    s.create("Back", &panel);
    s.create("Title", &panel);
    eng::Object& holder = s.create("Buttons", &panel);
    for (int i = 0; i < 2; ++i) {
      eng::Object& b = s.create("Button " + std::to_string(i), &holder);
      button[i] = &b.add_component<eng::Button>();
      text[i] = &s.create("Label", &b).add_component<eng::Text>();
    }
    // A button that is switched off, to show that perk_buttons leaves such a button out: the list
    // must hold two entries, not three.
    eng::Object& spare = s.create("Spare", &holder);
    spare.add_component<eng::Button>();
    spare.set_active(false);
    // The fixture's panel is loaded without buttons, so the list is filled again here from those
    // just created. Its order decides which perk a click buys.
    PROTO::_->_but_Perk_S.clear();
    for (eng::Button* b : perk_buttons(holder)) PROTO::_->_but_Perk_S.push_back(b);
  }
};

// Room 0 with hired workers K0 and a speed perk priced 100 and 250.
void author_perks(Room& room, int k0) {
  // The number of prices is the top level, and the current level picks the next price: Speed costs
  // 100 at level 0, 250 at level 1 and is full at level 2.
  room._perk_S = {{k0, "Workers", {100}}, {0, "Speed", {100, 250}}};
}

// The sign has to be child 0, the one a station switches on and off. The Menu comes last, when the
// children exist and the object already hangs under the room it is to find.
Menu& add_station(eng::Scene& s, Room& room) {
  eng::Object& st = s.create("Perk Station", &room.object());
  s.create("Sign", &st);
  s.create("Deco", &st);
  return st.add_component<Menu>();
}

TEST(PerkPanel, DrawsLevelsAndPricesThroughBothPurchasesAndStopsAtTheTop) {
  Hall w;
  Panel panel(w.scene);
  ASSERT_EQ(PROTO::_->_but_Perk_S.size(), 2u) << "the spare button is switched off";
  Room& room = room_at(0);
  author_perks(room, 1);
  open_perk_panel(add_station(w.scene, room));
  EXPECT_TRUE(PROTO::_->_ui_Perk->active_self());
  EXPECT_EQ(GG::_->_Room.get(), &room);
  EXPECT_EQ(GG::_->_Ch->_v_Mov, eng::Vec3::zero());
  EXPECT_FALSE(panel.notice->active_self());
  EXPECT_FALSE(panel.button[0]->object().active_self());
  EXPECT_TRUE(panel.button[1]->object().active_self());
  EXPECT_EQ(panel.text[0]->text, "Workers 1/1");

  // Exactly the sum of both Speed prices, so the second purchase also covers the case of a balance
  // equal to the price.
  set_balance(350);
  struct Step {
    const char* text;
    float balance;
    bool interactable;
  };
  const Step steps[] = {{"Speed 0/2\n100$", 350, true},
                        {"Speed 1/2\n250$", 250, true},
                        {"Speed 2/2", 0, false},
                        {"Speed 2/2", 0, false}};  // a stale click at the top changes nothing
  // Entry 0 is the panel before any click; each later entry follows one click on perk 1 and one
  // frame. The balance goes 350 - 100 = 250, then 250 - 250 = 0, and the third click leaves it at
  // 0.
  for (size_t i = 0; i < std::size(steps); ++i) {
    if (i > 0) PROTO::_->fn_Pekr_But(1);
    w.frames(1);
    EXPECT_EQ(panel.text[1]->text, steps[i].text) << i;
    EXPECT_FLOAT_EQ(SCORE::_->_many, steps[i].balance) << i;
    EXPECT_EQ(panel.button[1]->interactable, steps[i].interactable) << i;
  }
  EXPECT_EQ(room._perk_S[1]._kol, 2);
  // The key is "Level0(Clone)", "Room 0" and "Speed" run together, so renaming any of the three
  // loses the stored level.
  EXPECT_EQ(eng::prefs().get_int("Level0(Clone)Room 0Speed"), 2) << "every purchase is stored";
}

TEST(PerkPanel, BalanceBelowThePriceDisablesTheButtonAndBooksNothing) {
  Hall w;
  Panel panel(w.scene);
  Room& room = room_at(0);
  author_perks(room, 1);
  open_perk_panel(add_station(w.scene, room));
  set_balance(99);
  w.frames(1);
  EXPECT_FALSE(panel.button[1]->interactable);
  // Calls the purchase directly, past the disabled button, so the purchase must check the balance
  // itself: 99 is one short of 100.
  PROTO::_->fn_Pekr_But(1);
  EXPECT_FLOAT_EQ(SCORE::_->_many, 99);
  EXPECT_EQ(room._perk_S[1]._kol, 0);
  EXPECT_EQ(panel.text[1]->text, "Speed 0/2\n100$");
}

// A price reads alike on the panel, a shelf's label and a zone's: a seven-digit price whole,
// a fraction as it is.
TEST(PerkPanel, PricesReadAsOnThePads) {
  // 1234567 is below 2^24 and so exact as a float; six significant digits, the usual stream
  // default, would show it as 1.23457e+06. 22.5 is exact as well, so no rounding hides in the
  // comparison.
  const struct {
    float price;
    const char* shown;
  } cases[] = {{150, "150"}, {22.5f, "22.5"}, {1234567, "1234567"}, {0, "0"}};
  for (const auto& c : cases) {
    Perk p;
    p._name = "Speed";
    p._cena = {c.price};
    EXPECT_EQ(p.label(), std::string("Speed 0/1\n") + c.shown + "$");
    EXPECT_EQ(money_text(c.price), c.shown);
  }
}

// Differs from the purchase test only in the workers' level, 0 in place of 1: the same prices now
// leave both buttons hidden and the notice shown.
TEST(PerkPanel, WithoutWorkersOnlyTheNoticeShows) {
  Hall w;
  Panel panel(w.scene);
  author_perks(room_at(0), 0);
  open_perk_panel(add_station(w.scene, room_at(0)));
  EXPECT_TRUE(panel.notice->active_self());
  EXPECT_FALSE(panel.button[0]->object().active_self());
  EXPECT_FALSE(panel.button[1]->object().active_self());
}

// Running into a station's volume stops the player on the spot and opens the panel on that
// station's room; the next volume entered that is no station forgets it.
TEST(PerkStation, WalkingInOpensThePanelForItsRoomAndStopsThePlayer) {
  Hall w;
  Panel panel(w.scene);
  // The player starts in room 0, so finding room 1 on the panel shows that the room comes from the
  // station and not from where the player stands.
  Room& room = room_at(1);
  author_perks(room, 1);
  Menu& station = add_station(w.scene, room);
  // The zone spans z 2 to 4 and the player waits at the origin with a radius of 0.3, so nothing
  // touches until the move below.
  station.transform().set_position({0, 0, 3});
  eng::BoxCollider& zone = station.object().add_component<eng::BoxCollider>();
  zone.is_trigger = true;
  zone.size = {2, 2, 2};
  eng::Object& other = w.scene.create("Other Zone");
  other.transform().set_position({0, 0, -3});
  other.add_component<eng::BoxCollider>().is_trigger = true;
  w.frames(2);
  ASSERT_FALSE(PROTO::_->_ui_Perk->active_self());

  Ch& ch = *GG::_->_Ch;
  // A movement other than zero, so that the zero checked afterwards proves the stop.
  ch._v_Mov = {0, 0, 1};
  GG::_->transform().set_position({0, 0, 3});
  w.frames(3);
  EXPECT_TRUE(PROTO::_->_ui_Perk->active_self());
  EXPECT_EQ(GG::_->_Menu.get(), &station);
  EXPECT_EQ(GG::_->_Room.get(), &room);
  EXPECT_EQ(ch._v_Mov, eng::Vec3::zero());
  EXPECT_TRUE(panel.button[1]->object().active_self()) << "the panel was drawn for the room";

  GG::_->transform().set_position({0, 0, -3});
  w.frames(3);
  EXPECT_EQ(GG::_->_Menu.get(), nullptr);
}

TEST(PerkStation, FindsItsRoomAndItsSignIgnoresPerkZero) {
  Hall w;
  Room& room = room_at(0);
  // A balance of 50 would pay for Workers at 10 but not for Speed at 100. The sign staying off at
  // 50 shows that perk 0 does not count, and at 100 that a balance equal to the price is enough.
  room._perk_S = {{0, "Workers", {10}}, {0, "Speed", {100}}};
  Menu& st = add_station(w.scene, room);
  EXPECT_EQ(st._Room.get(), &room);
  EXPECT_EQ(room._Menu.get(), &st);
  eng::Object& sign = *st.object().child(0);
  set_balance(50);
  w.frames(1);
  EXPECT_FALSE(st._b_buy);
  EXPECT_FALSE(sign.active_self());
  EXPECT_EQ(sign.transform().local_scale(), (eng::Vec3{0.1f, 0.1f, 0.1f}));
  set_balance(100);
  w.frames(1);
  EXPECT_TRUE(st._b_buy);
  EXPECT_TRUE(sign.active_self());
  // The decoration sways towards a tilt of -20..-6 degrees about x.
  w.frames(30);
  // The angle is read in the range 0 to 360, so -20 degrees appears as 340 and -6 as 354; the
  // small margin allows for rounding on the way through the quaternion.
  const float x = st._q_Gerl.to_euler().x;
  EXPECT_TRUE(x >= 340 - 1e-3f && x <= 354 + 1e-3f) << x;
  EXPECT_GE(st._t_Gerl, 0);
  EXPECT_LE(st._t_Gerl, 3);
}

TEST(Pickup, StoresItsThrowGrowsItsStackAndBecomesCollectableAfterItsPopIn) {
  Hall h;
  Many& m = throw_pickup(h.scene, *h.tmpl, *h.room, {5, 1, 5}, 10);
  EXPECT_EQ(h.room->_many_S.size(), 1u);
  EXPECT_EQ(m.object().child(0)->transform().local_scale(), (eng::Vec3{0.6f, 0.3f, 0.5f}));
  EXPECT_FALSE(m._Col->enabled());
  h.frames(40);  // about 0.67 s: popped in, collider on, still waiting
  EXPECT_TRUE(m._Col->enabled());
  EXPECT_NEAR(m.transform().local_scale().x, 1, 1e-5f);
  EXPECT_FALSE(m._b_magnit);
  // 100 frames in all, about 1.67 s, which is past the pop-in and the wait after it. The magnet
  // tests step 100 frames for the same reason.
  h.frames(60);
  EXPECT_TRUE(m._b_magnit);
}

TEST(Pickup, HiddenDuringItsWaitIsCollectableWhenShown) {
  Hall h;
  Many& m = throw_pickup(h.scene, *h.tmpl, *h.room, {5, 1, 5});
  h.frames(40);
  ASSERT_TRUE(m._Col->enabled());
  m.object().set_active(false);
  h.frames(2);
  m.object().set_active(true);
  // Read with no frame in between: the activation itself must end the interrupted wait.
  EXPECT_TRUE(m._b_magnit);
}

// A room streamed out of view stops the pop-ins of its pickups with them. One hidden halfway
// through its pop-in comes back whole: at its full size, with the collider that stops it on the
// floor and that magnets find, and collectable.
TEST(Pickup, HiddenDuringItsPopInComesBackWholeAndCollectable) {
  Hall h;
  Many& m = throw_pickup(h.scene, *h.tmpl, *h.room, {5, 1, 5});
  // About 0.17 s, well inside the pop-in; the assertion below guards against a shorter pop-in that
  // would turn this into the waiting case.
  h.frames(10);
  ASSERT_FALSE(m._Col->enabled()) << "still popping in";
  m.object().set_active(false);
  h.frames(2);
  m.object().set_active(true);
  h.frames(1);
  EXPECT_TRUE(m._Col->enabled());
  EXPECT_NEAR(m.transform().local_scale().x, PROTO::_->_cur_Acc.evaluate(1), 1e-5f);
  EXPECT_TRUE(m._b_magnit);
}

// The reach is 3 at collector 1 and 6 at collector 2. 2.9 and 5.9 lie just inside; 3.4 is outside
// even after taking off the pickup's own radius of 0.2. A collector of 0 reaches nothing.
TEST(Magnet, RadiusIsThreeTimesTheCollectorAndThePullIsSevenUnitsPerSecond) {
  struct Case {
    float collector;
    float distance;
    bool pulled;
  };
  const Case cases[] = {{0, 1.5f, false}, {1, 2.9f, true}, {1, 3.4f, false}, {2, 5.9f, true}};
  for (const Case& c : cases) {
    Hall h;
    Ch& ch = *GG::_->_Ch;
    ch._collector = c.collector;
    const eng::Vec3 p = ch.transform().position() + eng::Vec3{c.distance, 0, 0};
    Many& m = throw_pickup(h.scene, *h.tmpl, *h.room, p);
    h.frames(100);
    // The pickup may have moved while becoming collectable, so it is put back at the tested
    // distance and stopped; the single frame that follows then shows the pull alone.
    m.transform().set_position(ch.transform().position() + eng::Vec3{c.distance, 0, 0});
    m._Rig->set_velocity(eng::Vec3::zero());
    h.frames(1);
    const eng::Vec3 d = ch.transform().position() - m.transform().position() + eng::Vec3::up();
    const eng::Vec3 v = m._Rig->velocity();
    if (c.pulled) {
      EXPECT_NEAR(v.length(), 7, 1e-3f) << c.collector;
      // The dot product over both lengths is the cosine of the angle between them; above 0.99
      // means within about 8 degrees of the target point.
      EXPECT_GT(eng::Vec3::dot(v, d), 0.99f * 7 * d.length()) << "towards one unit up";
    } else {
      EXPECT_NEAR(v.length(), 0, 1e-3f) << c.collector << " at " << c.distance;
    }
  }
}

TEST(Magnet, LeavesPickupsInTheirPopInAndBooksThoseThatArrive) {
  Hall h;
  Ch& ch = *GG::_->_Ch;
  ch._collector = 2;
  set_balance(0);
  const eng::Vec3 at = ch.transform().position();
  // Four units away is well within the reach of 6, so only the unfinished pop-in keeps this pickup
  // from being pulled.
  Many& early = throw_pickup(h.scene, *h.tmpl, *h.room, at + eng::Vec3{4, 0.5f, 0}, 10);
  h.frames(1);
  EXPECT_EQ(h.room->_many_S.size(), 1u);
  EXPECT_FLOAT_EQ(SCORE::_->_many, 0);
  EXPECT_FALSE(early._b_magnit);
  // Collectable and 0.85 units from the point one unit up: pulled, not yet booked.
  ch._collector = 0;
  h.frames(100);
  ASSERT_TRUE(early._b_magnit);
  ch._collector = 2;
  early.transform().set_position(at + eng::Vec3{0, 1.85f, 0});
  early._Rig->set_velocity(eng::Vec3::zero());
  h.scene.frame(0.02f);
  EXPECT_FLOAT_EQ(SCORE::_->_many, 0);
  EXPECT_NEAR(early._Rig->velocity().length(), 7, 1e-3f);
  // Just 0.05 nearer, 0.8 units from the same point, and a step of the same length books it. The
  // two cases enclose the collecting distance.
  early.transform().set_position(at + eng::Vec3{0, 1.8f, 0});
  early._Rig->set_velocity(eng::Vec3::zero());
  h.scene.frame(0.02f);
  EXPECT_FLOAT_EQ(SCORE::_->_many, 10);
  EXPECT_TRUE(h.room->_many_S.empty());
  // The list drops the pickup in the frame that books it; its object is looked for only after one
  // more frame. The merge test below also counts objects a frame later than the list.
  h.frames(1);
  EXPECT_EQ(h.room->object().get_component_in_children<Many>(), nullptr);
}

TEST(Merge, AVisibleRoomKeepsAtMost33PickupsNoneAboveThreeTimesItsValue) {
  Hall h;
  // Equal to the value of each pickup thrown, so a merged one may hold at most 3 x 10 = 30.
  h.room->_many_plus = 10;
  for (int i = 0; i < 40; ++i)
    throw_pickup(h.scene, *h.tmpl, *h.room, {static_cast<float>(i), 1, 20});
  h.frames(1);
  ASSERT_EQ(h.room->_many_S.size(), 33u);
  float total = 0;
  for (const eng::Ref<Many>& m : h.room->_many_S) {
    ASSERT_TRUE(m);
    EXPECT_LE(m->_plus, 30);
    total += m->_plus;
  }
  // 40 pickups of 10 put in 400, and merging must not create money. The 33 that stay are worth at
  // least their own 10 each, which gives the lower bound of 330.
  EXPECT_LE(total, 400);
  EXPECT_GE(total, 330);
  h.frames(1);
  EXPECT_EQ(h.room->object().get_components_in_children<Many>().size(), 33u);
}

TEST(Income, FormulaExamples) {
  Workshop w;
  struct Case {
    int k0, k1;
    float income;
  };
  // The last case shows that workers are a factor of the income: with none, even speed level 3
  // earns 0. The figures hold for a _many_plus of 10.
  const Case cases[] = {{1, 0, 7.5f}, {2, 1, 270}, {1, 2, 562.5f}, {0, 3, 0}};
  Room& room = room_at(0);
  room._many_plus = 10;
  for (const Case& c : cases) {
    // The price lists are as long as the highest level tried, 2 for the first perk and 3 for the
    // second, so no level exceeds its top.
    room._perk_S = {{c.k0, "W", {1, 1}}, {c.k1, "S", {1, 1, 1}}, {0, "C", {1}}};
    EXPECT_FLOAT_EQ(room_income(room), c.income) << c.k0 << "," << c.k1;
  }
}

TEST(Income, HiddenRoomsPayEveryFifteenSeconds) {
  Workshop w;
  // Must be done before any frame: the perk's name "W" is part of the key under which the first
  // frame looks for the level.
  for (const eng::Ref<Room>& r : PROTO::_->_room_S) r->_perk_S = {{0, "W", {1}}};
  // Closed, so out of view: 7.5 a period. The level comes from the store on the first frame.
  eng::prefs().set_int("Level0(Clone)Room 2W", 1);
  set_balance(0);
  const float dt = 0.05f;
  // Each check stays 0.1 s clear of a payment, so rounding in the summed steps cannot decide it:
  // 298 steps reach 14.9 s, 302 reach 15.1, 598 reach 29.9 and 602 reach 30.1.
  w.frames(298, dt);  // 14.9 s
  EXPECT_FLOAT_EQ(SCORE::_->_many, 0);
  w.frames(4, dt);
  EXPECT_FLOAT_EQ(SCORE::_->_many, 7.5f);
  w.frames(296, dt);
  EXPECT_FLOAT_EQ(SCORE::_->_many, 7.5f);
  w.frames(4, dt);
  EXPECT_FLOAT_EQ(SCORE::_->_many, 15);
}

TEST(RoomPayout, ARoomComingIntoViewThrowsItsBaysPayoutOnlyWithWorkers) {
  const int workers[] = {0, 2};
  for (int k0 : workers) {
    Hall h;
    // Room payouts throw copies of this template, and the fixture's content names none.
    PROTO::_->_pref_Many.root = h.tmpl;
    Room& room = *h.room;
    room._perk_S = {{k0, "W", {1}}, {0, "S", {1}}, {0, "C", {1}}};
    room.area()->set_active(false);
    // The last room area is at z 90, so from here room 0 stays hidden for a whole frame. Moving
    // the player back then makes the next frame the one in which it comes into view.
    GG::_->transform().set_position({0, 0, 200});  // streaming keeps room 0 out of view
    h.frames(1);
    GG::_->transform().set_position({0, 0, 0});
    h.frames(1);
    ASSERT_TRUE(room.object().active_in_scene());
    // Each run: K1 + 2 x shelves + K2 = 2 pickups.
    EXPECT_EQ(room.object().get_components_in_children<Many>().size(), static_cast<size_t>(2 * k0))
        << k0;
  }
}

}  // namespace
}  // namespace ww
