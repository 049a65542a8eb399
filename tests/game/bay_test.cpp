/*
 * Runs a bay through whole car visits in a small built scene and checks the car's timing, its
 * payout, its paint and the half-second repair effects. The Bays fixture fills the templates that
 * bays and rooms draw from, then offers helpers that bring a car in, hand over parts and read the
 * car's materials. Delivered part ids go into the pit's _fx_id_S queue, which the pit plays from
 * the front, while _item_S holds the parts still wanted. The tests reach into cars by child index,
 * so the order in which the templates are built is part of the contract.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "bays/pit.h"
#include "core/game.h"
#include "core/level.h"
#include "core/proto.h"
#include "core/room.h"
#include "platform/nav/nav.h"
#include "platform/physics/physics.h"
#include "platform/render/render.h"
#include "player/ch.h"
#include "player/gg.h"
#include "player/item.h"
#include "player/key.h"
#include "tests/game/fixture.h"

namespace ww {
namespace {

using testing::Workshop;

// Builds a separate Material on each call, so the slots of one shell start equal in colour but do
// not share an object.
eng::Asset<eng::Material> material(eng::Color c) {
  auto m = std::make_shared<eng::Material>();
  m->shader = "car_body";
  m->color = c;
  eng::Asset<eng::Material> a;
  a.name = "test body";
  a.data = m;
  return a;
}

// The single white pixel is irrelevant: tests compare the data pointer, so two textures made here
// differ even though their contents match.
eng::Asset<eng::Texture> texture(const std::string& name) {
  eng::Asset<eng::Texture> a;
  a.name = name;
  a.data = std::make_shared<eng::Texture>(eng::Texture::from_pixels(1, 1, {255, 255, 255, 255}));
  return a;
}

// The palette colour has an alpha of 0.5, so a change of alpha shows up too: scaled by 1.2 it
// becomes 0.6, while the plain colour starts at 1.
const eng::Color kPlain{0.2f, 0.3f, 0.4f, 1};
const eng::Color kPalette{0.5f, 0.25f, 0.75f, 0.5f};

// Compares with a small tolerance, because colours such as kPalette * 1.2f come out of float
// arithmetic and may miss an exact match.
bool near(eng::Color a, eng::Color b) {
  return std::abs(a.r - b.r) < 1e-5f && std::abs(a.g - b.g) < 1e-5f &&
         std::abs(a.b - b.b) < 1e-5f && std::abs(a.a - b.a) < 1e-5f;
}

// Cars, part variants, parts, shelves, pickups and curves added to the workshop's templates:
// the workshop itself authors none of them.
struct Bays {
  // Must stay the first member: s binds to its scene, and members are initialised in the order
  // they are declared.
  Workshop w;
  eng::Scene& s = w.scene;
  eng::Asset<eng::Texture> rust = texture("rust");
  eng::Asset<eng::Texture> decal = texture("decal");
  std::vector<eng::Ref<Key>> shelves;

  eng::Object& tmpl(const std::string& name) { return s.create_template(name); }

  eng::Object& variant(const std::string& name) { return tmpl(name); }

  // The order of creation fixes the indices that the icon test reads: child 1 is the holder, with
  // the glow as its child 0 and the arrow as its child 1.
  eng::Object& part(int id) {
    eng::Object& p = tmpl("Part " + std::to_string(id));
    p.add_component<Item>()._id = id;
    s.create("Mesh", &p);
    eng::Object& holder = s.create("Holder", &p);
    s.create("Glow", &holder);
    s.create("Arrow", &holder);
    return p;
  }

  // Creation order matters throughout: the car's children must be body, wheels and top at 0, 1 and
  // 2, and the body's children must be the shell, the trim and then three sockets.
  eng::Object& car(const std::string& name, bool rust_ok, int slots) {
    eng::Object& c = tmpl(name);
    Car& car = c.add_component<Car>();
    car._b_rust = rust_ok;
    car._tex_grafity_S = {decal};
    car._mesh_Disk_S = {{&variant("Wheel A")}, {&variant("Wheel B")}};
    car._mesh_Engine_S = {{&variant("Engine A")}};
    car._mesh_Defender_S = {{&variant("Fender A")}};
    car._mesh_Spoiler_S = {{&variant("Spoiler A")}, {&variant("Spoiler B")}};
    eng::Object& body = s.create("Body", &c);
    body.transform().set_local_position({0, 0.4f, 0});
    eng::Object& shell = s.create("Shell", &body);
    auto& r = shell.add_component<eng::MeshRenderer>();
    for (int i = 0; i < slots; ++i) r.shared_materials.push_back(material(kPlain));
    // The slot count is a parameter so that a test can give the shell fewer slots than the painted
    // range reaches.
    s.create("Trim", &body);
    // The trim takes index 1, so the sockets land on 2, 3 and 4, which the effects use for engine,
    // fender and spoiler. Their z runs -1, 0, 1.
    for (int k = 2; k <= 4; ++k) {
      eng::Object& socket = s.create("Socket " + std::to_string(k), &body);
      socket.transform().set_local_position({0, 0.5f, k - 3.0f});
      s.create("Stock", &socket);
    }
    eng::Object& wheels = s.create("Wheels", &c);
    wheels.transform().set_local_position({0, 0.4f, 0});
    const eng::Vec3 at[] = {{-0.8f, 0, 1.2f}, {0.8f, 0, 1.2f}, {-0.8f, 0, -1.2f}, {0.8f, 0, -1.2f}};
    // Each wheel gets its own place and a turn of 0, 10, 20 or 30 degrees, so a swap that mixed up
    // the poses would be noticed.
    for (int i = 0; i < 4; ++i) {
      eng::Object& wheel = s.create("Wheel " + std::to_string(i), &wheels);
      wheel.transform().set_local_position(at[i]);
      wheel.transform().set_local_rotation(eng::Quat::euler(0, 10.0f * i, 0));
      wheel.transform().set_local_scale({760, 1100, 1100});
    }
    s.create("Top", &c).transform().set_local_position({0, 1.6f, 0});
    return c;
  }

  // Has to finish before the first frame in which a car can come, since the car is made from the
  // lists filled in here.
  explicit Bays(bool rust_ok = true, int slots = 10, int shelf_count = 3) {
    PROTO& proto = *PROTO::_;
    proto._cur_Break = eng::Curve::linear(0, 0, 1, 1);
    proto._pref_Salyut = {&tmpl("Firework")};
    proto._pref_Many = {&tmpl("Coin")};
    proto._pref_Gold = {&tmpl("Gold")};
    eng::Object& smoke = tmpl("Smoke");
    smoke.add_component<eng::ParticleBurst>().shared_materials.push_back(material(kPlain));
    eng::Object& car_t = car("Test Car", rust_ok, slots);
    for (Pit* pit : LEVEL::_->object().get_components_in_children<Pit>(true)) {
      pit->_c_S = {kPalette};
      pit->_tx_rust_S = {rust};
      pit->_par_Smoke = {&smoke};
      // Both this curve and the zigzag start and end at 0, so a movement driven by them finishes
      // where it began.
      pit->_cur_Parabola = {{{0, 0}, {0.5f, 1}, {1, 0}}};
      pit->_cur_Zigzag = {{{0, 0}, {0.25f, 1}, {0.75f, -1}, {1, 0}}};
      pit->_cur_Ress = eng::Curve::linear(0, 0, 1, 1);
    }
    // Shelf i offers part id i, so three shelves make a car ask for ids 0, 1 and 2.
    for (int i = 0; i < shelf_count; ++i) {
      eng::Object& o = s.create("Test Shelf " + std::to_string(i));
      Key& k = o.add_component<Key>();
      k._pref_Item = {&part(i)};
      shelves.push_back(&k);
    }
    // Each room gets the same shelves, so shelf_count also sets how many parts a car in the tested
    // bay wants.
    for (Room* room : LEVEL::_->object().get_components_in_children<Room>(true)) {
      room->_pref_Car_X = {{&car_t}};
      room->_key_Buy_S = shelves;
    }
  }

  Pit& pit() { return *LEVEL::_->object().find("Area 0/Room 0/Slot A/Bay")->get_component<Pit>(); }
  Room& room() { return *pit()._Room; }
  void hide_help() { GAME::_->_ui_Help->set_active(false); }
  // Frames until the condition holds; false after `limit` frames.
  template <class F>
  bool until(F&& done, int limit = 600) {
    // The condition is tested before each frame and once more after the last one, so something
    // that comes true on the final frame still counts, and a limit of 0 tests once without
    // advancing.
    for (int i = 0; i < limit; ++i) {
      if (done()) return true;
      w.frames(1);
    }
    return done();
  }
  // The player stands in room 0, so its area stays on.
  void settle() {
    // The player is moved between two frames, so the second one already runs with the new
    // position.
    w.frames(1);
    GG::_->transform().set_position({0, 0, 0});
    w.frames(1);
  }
  // Hides the help panel, which holds cars back, and returns as soon as the car exists. The car is
  // then still driving in, so tests that need it parked must wait longer or use arrive().
  Car& first_car() {
    settle();
    hide_help();
    EXPECT_TRUE(until([&] { return static_cast<bool>(pit()._Car); }));
    return *pit()._Car;
  }
  void arrive() {
    first_car();
    // Driving in takes about 60 frames; the extra two step past its end.
    w.frames(62);
  }
  // What a deliverer does with one carried part of kind `id`.
  bool deliver(int id) {
    Pit& p = pit();
    // Counts down from the end: with three icons j is 2, 1, 0, and with none the body is not
    // entered. Returning after the first match makes one delivery use up one icon even when ids
    // repeat.
    for (size_t j = p._item_S.size(); j-- > 0;) {
      if (p._item_S[j]->_id != id) continue;
      // The icon's object is destroyed before the entry is erased, because the entry is the way to
      // reach it.
      s.destroy(p._item_S[j]->object());
      p._item_S.erase(p._item_S.begin() + static_cast<std::ptrdiff_t>(j));
      p._fx_id_S.push_back(id);
      return true;
    }
    return false;
  }
  size_t count_named(const eng::Object& under, const std::string& name) {
    size_t n = 0;
    under.walk([&](eng::Object& o) { n += o.name() == name; });
    return n;
  }
  // Fireworks over this bay (every bay's go under the world manager).
  size_t fireworks() {
    size_t n = 0;
    const eng::Vec3 at = pit().transform().position() + eng::Vec3{0, 1.9f, 0};
    for (eng::Object* c : PROTO::_->object().children()) {
      n += c->name() == "Firework(Clone)" &&
           eng::Vec3::distance(c->transform().position(), at) < 1e-4f;
    }
    return n;
  }
  // Looked up again on each call, so it follows whichever car is in the bay now. It needs a car to
  // be there.
  eng::Renderer& body() {
    return *pit()._Car->object().child(0)->child(0)->get_component<eng::Renderer>();
  }
  const eng::Material& slot(size_t i) { return *body().material_at(i); }
};

TEST(BayCycle, TheFirstCarComesAboutASecondAfterTheHelpPanelHides) {
  Bays b;
  b.settle();
  b.w.frames(30);
  EXPECT_FALSE(b.pit()._Car) << "no car while the help panel shows";
  b.hide_help();
  // No car after 55 frames and one by 65 puts the wait at about one second, counted from the
  // hiding of the panel and not from the start of the scene.
  b.w.frames(55);
  EXPECT_FALSE(b.pit()._Car);
  b.w.frames(10);
  ASSERT_TRUE(b.pit()._Car);
  Pit& p = b.pit();
  eng::Object& car = p._Car->object();
  EXPECT_EQ(car.parent(), &p.object());
  EXPECT_FALSE(p._b_car_Move);
  // The wheel group is narrowed to 0.95 as soon as the car is made; the template leaves it at 1.
  EXPECT_EQ(car.child(1)->transform().local_scale(), (eng::Vec3{0.95f, 1, 1}));
  eng::Object& shell = *car.child(0)->child(0);
  // The template's shell has neither a collider nor an obstacle, so finding them proves that the
  // bay added them.
  EXPECT_NE(shell.get_component<eng::BoxCollider>(), nullptr);
  ASSERT_NE(shell.get_component<eng::NavObstacle>(), nullptr);
  EXPECT_TRUE(shell.get_component<eng::NavObstacle>()->carving);
  // Without a navigation surface there is no agents' margin to take off the cut.
  EXPECT_NEAR(shell.get_component<eng::NavObstacle>()->size.x, 1, 1e-5f);
  // A fresh rusty car: full rust, matte, a palette colour.
  EXPECT_FLOAT_EQ(p._car_Rust, 1);
  EXPECT_EQ(p._c_Car, kPalette);
}

TEST(BayCycle, MShelvesGiveMIconsInARowAndAPayoutOf3MPickups) {
  Bays b;
  Car& car = b.first_car();
  Pit& p = b.pit();
  ASSERT_EQ(p._item_S.size(), 3u);
  // The car faces the bay, so the bay's forward axis is the car's backward axis.
  const eng::Vec3 centre = car.object().child(2)->transform().local_position() + eng::Vec3::up();
  // The row is centred on a point 1 above the top anchor, at height 2.6. With three icons the
  // steps along the backward axis are -0.8, 0 and 0.8.
  for (int i = 0; i < 3; ++i) {
    Item& icon = *p._item_S[i];
    EXPECT_EQ(icon.object().parent(), &car.object());
    const eng::Vec3 want = centre + eng::Vec3::back() * ((i - 1) * 0.8f);
    EXPECT_LT(eng::Vec3::distance(icon.transform().local_position(), want), 1e-4f) << "icon " << i;
    EXPECT_EQ(icon.transform().local_scale(), (eng::Vec3{0.5f, 0.5f, 0.5f}));
    EXPECT_FALSE(icon.object().child(1)->child(1)->active_self());
    EXPECT_TRUE(icon.object().child(1)->child(0)->active_self());
  }
  b.w.frames(62);
  // The ids are copied first because deliver() erases from _item_S, which would upset a loop
  // running over that list.
  std::vector<int> ids;
  for (auto& icon : p._item_S) ids.push_back(icon->_id);
  for (int id : ids) EXPECT_TRUE(b.deliver(id));
  // Emptying the list does not start the departure by itself; the bay notices it in a later frame,
  // here within two.
  EXPECT_FALSE(p._b_car_Move);
  b.w.frames(2);
  EXPECT_TRUE(p._b_car_Move);
  // Three icons at three pickups each make 9.
  EXPECT_EQ(b.count_named(b.room().object(), "Coin(Clone)"), 9u);
  EXPECT_EQ(b.fireworks(), 1u);
  for (eng::Object* c : b.room().object().children()) {
    if (c->name() != "Coin(Clone)") continue;
    EXPECT_NEAR(eng::Vec3::distance(c->transform().position(),
                                    p.transform().position() + eng::Vec3{0, 3.3f, 0}),
                0.5f, 1e-4f);
  }
  // The car leaves (about 2 s), a gap, and the next one comes about 1.2 s later.
  EXPECT_TRUE(b.until([&] { return !p._Car; }, 150));
  // The flag stays set through the gap after the car is gone and is cleared once the next car is
  // there.
  EXPECT_TRUE(p._b_car_Move);
  EXPECT_TRUE(b.until([&] { return static_cast<bool>(p._Car); }, 90));
  EXPECT_FALSE(p._b_car_Move);
  EXPECT_EQ(p._item_S.size(), 3u);
  // About 2 s of leaving and 1.2 s of gap add up to 3.2 s, just past the firework's 3 s.
  EXPECT_EQ(b.fireworks(), 0u) << "gone after 3 s";
}

TEST(BayCycle, WithoutShelvesACarPaysNothingAndLeavesRightAfterArriving) {
  Bays b(true, 10, 0);
  b.first_car();
  Pit& p = b.pit();
  EXPECT_TRUE(p._item_S.empty());
  // Nothing is wanted, yet the car still completes its arrival: it is not leaving after 58 frames
  // and is by 64. The payout is 3 times 0, but the firework goes off all the same.
  b.w.frames(58);
  EXPECT_FALSE(p._b_car_Move);
  EXPECT_TRUE(b.until([&] { return p._b_car_Move; }, 6));
  EXPECT_EQ(b.count_named(b.room().object(), "Coin(Clone)"), 0u);
  EXPECT_EQ(b.fireworks(), 1u);
}

TEST(BayCycle, RepeatedIconsEachTakeOneDelivery) {
  Bays b(true, 10, 1);
  // Replaces the room's list before any car is made, so the car asks for part 0 three times.
  b.room()._key_Buy_S = {b.shelves[0], b.shelves[0], b.shelves[0]};
  b.first_car();
  Pit& p = b.pit();
  ASSERT_EQ(p._item_S.size(), 3u);
  EXPECT_TRUE(b.deliver(0));
  EXPECT_EQ(p._item_S.size(), 2u);
  EXPECT_EQ(p._fx_id_S, std::vector<int>{0});
  // An id that no icon has is turned down and leaves both the icons and the repair queue as they
  // were.
  EXPECT_FALSE(b.deliver(1));
  EXPECT_EQ(p._item_S.size(), 2u);
}

// The player's own contact handler against the car's added collider.
TEST(BayCycle, ContactsDeliverDuringTheArrivalAndNotAfterTheDepartureBegan) {
  Bays b(true, 10, 1);
  b.first_car();
  Pit& p = b.pit();
  Ch& ch = *GG::_->_Ch;
  // Puts the part under the character and in its list, as if it had been picked up from a shelf.
  auto carry = [&](int id) {
    eng::Object& part = b.s.instantiate(*b.shelves[0]->_pref_Item.get(), &ch.object());
    part.get_component<Item>()->_id = id;
    ch._item_S.push_back(part.get_component<Item>());
  };
  // The contact is built by hand and passed straight to the handler, so its moment is chosen by
  // the test and does not depend on the physics step.
  eng::Collision touch;
  touch.collider = p._Car->object().child(0)->child(0)->get_component<eng::BoxCollider>();
  carry(0);
  ch.on_collision_enter(touch);  // still driving in
  EXPECT_TRUE(p._item_S.empty());
  EXPECT_EQ(p._fx_id_S, std::vector<int>{0});
  EXPECT_TRUE(ch._item_S.empty());
  ASSERT_TRUE(b.until([&] { return p._b_car_Move; }, 80));
  carry(0);
  // With an icon that matches the carried part, the departure is the one thing left that can stop
  // the delivery. Without it the handler would have nothing to match and the check would prove
  // nothing.
  eng::Object& late = b.s.instantiate(*b.shelves[0]->_pref_Item.get(), &p._Car->object());
  p._item_S.push_back(late.get_component<Item>());  // wanted, but the car is leaving
  ch.on_collision_enter(touch);
  EXPECT_EQ(ch._item_S.size(), 1u);
  EXPECT_EQ(p._item_S.size(), 1u);
}

// One car in eight is a mini-game car once the room has a mini game; without shelves the
// ordinary cars leave at once, so one turns up soon.
TEST(BayCycle, AnUnplayedMiniGameCarLeavesAfterSevenSecondsWithoutPaying) {
  Bays b(true, 10, 0);
  PROTO::_->_pref_Migalka = {&b.tmpl("Beacon")};
  b.room()._pref_Mini_Game = {&b.tmpl("Mini Game")};
  b.first_car();
  Pit& p = b.pit();
  // An ordinary car takes about 1 s to arrive, 2 s to leave and 1.2 s of gap, some 250 frames, so
  // this limit allows for roughly 80 cars at a chance of one in eight.
  ASSERT_TRUE(b.until([&] { return p._car_Mini_Game; }, 20000));
  eng::Object& car = p._Car->object();
  EXPECT_TRUE(p._b_Gold);
  EXPECT_TRUE(p._item_S.empty());
  ASSERT_TRUE(p._Migalka);
  EXPECT_EQ(p._Migalka->parent(), car.child(2));
  // That is 475 frames, just short of the 480 for arrival and countdown; the departure must then
  // begin within the next 10.
  b.w.frames(60 + 7 * 60 - 5);  // the arrival, then the countdown
  EXPECT_FALSE(p._b_car_Move);
  ASSERT_TRUE(b.until([&] { return p._b_car_Move; }, 10));
  EXPECT_FALSE(p._Migalka->active_self());
  EXPECT_EQ(b.count_named(b.room().object(), "Gold(Clone)"), 0u);
  EXPECT_EQ(b.fireworks(), 0u) << "earlier cars' fireworks are gone by now";
}

TEST(BayCycle, QueuedRepairsCarryOverToTheNextCar) {
  Bays b;
  b.first_car();
  Pit& p = b.pit();
  // Id 2 is the paint job. It is queued while the car still drives in, so it cannot have been
  // played when the bay is switched off.
  p._fx_id_S = {2};
  p.object().set_active(false);  // before the arrival ends: nothing plays yet
  // Switching the bay off clears the wanted parts at once, while the car is only checked for after
  // a frame has passed.
  EXPECT_TRUE(p._item_S.empty());
  b.w.frames(1);
  EXPECT_FALSE(p._Car);
  EXPECT_EQ(p._fx_id_S, std::vector<int>{2});
  p.object().set_active(true);
  ASSERT_TRUE(b.until([&] { return static_cast<bool>(p._Car); }, 70));
  EXPECT_FLOAT_EQ(p._car_Rust, 1);
  // The new car first drives in for about 60 frames, then the paint takes about 31, so 120 leaves
  // some room.
  ASSERT_TRUE(b.until([&] { return p._fx_id_S.empty(); }, 120));
  EXPECT_FLOAT_EQ(p._car_Rust, 0) << "the paint played on the new car";
  EXPECT_FLOAT_EQ(p._car_Gloss, 1);
}

TEST(BayCycle, TheRunnerPlaysOneEffectAtATimeInDeliveryOrderAndSkipsUnknownIds) {
  Bays b;
  b.arrive();
  Pit& p = b.pit();
  // Id 9 has no effect. It sits between known ids to show that it neither blocks the queue nor
  // disturbs the order.
  p._fx_id_S = {4, 9, 2, 0};
  std::vector<int> heads;
  std::vector<int> frames_per_head;
  for (int f = 0; f < 200 && !p._fx_id_S.empty(); ++f) {
    // A new entry begins when the front of the queue changes. This works because neighbouring ids
    // differ; two equal ones in a row would be counted as one.
    if (heads.empty() || heads.back() != p._fx_id_S.front()) {
      heads.push_back(p._fx_id_S.front());
      frames_per_head.push_back(0);
    }
    ++frames_per_head.back();
    b.w.frames(1);
  }
  EXPECT_EQ(heads, (std::vector<int>{4, 9, 2, 0}));
  EXPECT_TRUE(p._fx_id_S.empty());
  // About 31 frames is half a second of effect plus the frame that takes it off the queue.
  EXPECT_NEAR(frames_per_head[0], 31, 2);
  EXPECT_LE(frames_per_head[1], 2) << "an unknown id leaves at once";
  EXPECT_NEAR(frames_per_head[2], 31, 2);
}

// What the bay reaches into by child index: a car template without it is refused at load.
TEST(CarLook, ACarTemplateMissingTheBodyWheelsOrTopIsRefused) {
  const std::string body =
      R"({ "name": "Body", "children": [ { "name": "Shell", "components": [ { "type": "MeshRenderer", "mesh": "box" } ] },
          { "name": "Exhaust" }, { "name": "Engine" }, { "name": "Fender" }, { "name": "Spoiler" } ] })";
  const std::string wheels =
      R"({ "name": "Wheels", "children": [ { "name": "W0" }, { "name": "W1" }, { "name": "W2" }, { "name": "W3" } ] })";
  const std::string three_wheels =
      R"({ "name": "Wheels", "children": [ { "name": "W0" }, { "name": "W1" }, { "name": "W2" } ] })";
  const std::string bare_body = R"({ "name": "Body", "children": [ { "name": "Shell" } ] })";
  const std::string top = R"({ "name": "Top" })";
  // An empty error means that the template must load.
  struct Case {
    std::string children, error;
  };
  // The first row is the complete car and each later one breaks a single piece. Dropping the body
  // moves the wheels to index 0, so the body is what gets reported; the bare body has a shell
  // without a renderer and no sockets.
  const Case cases[] = {
      {body + "," + wheels + "," + top, ""},
      {wheels + "," + top, "car 'Car': child 0 must be the body group"},
      {bare_body + "," + wheels + "," + top, "car 'Car': child 0 must be the body group"},
      {body + "," + three_wheels + "," + top, "car 'Car': child 1 must be the wheel group"},
      {body + "," + wheels, "car 'Car': child 2 must be the top anchor"},
  };
  for (const Case& c : cases) {
    eng::Scene scene;
    wire_game(scene);
    const std::string content =
        R"({ "templates": [ { "name": "Car", "components": [ { "type": "Car" } ],
        "children": [ )" +
        c.children + R"( ] } ], "scene": [] })";
    const eng::ContentResult r = eng::load_content_files(scene, {{"scene/cars.json", content}});
    EXPECT_EQ(r.ok, c.error.empty()) << c.children;
    if (!c.error.empty()) {
      EXPECT_THAT(r.error, ::testing::HasSubstr("scene/cars.json:"));
      EXPECT_THAT(r.error, ::testing::HasSubstr(c.error));
    }
  }
}

TEST(CarLook, PaintCoversThePaintedSlotsWithTheirOwnRustOffsets) {
  Bays b;
  b.first_car();
  Pit& p = b.pit();
  std::set<std::pair<float, float>> offsets;
  for (size_t i = 0; i < 10; ++i) {
    const eng::Material& m = b.slot(i);
    // Of ten slots, 0, 1, 7, 8 and 9 take paint and 2 to 6 keep their template colour.
    const bool painted = i < 2 || i >= 7;
    EXPECT_EQ(m.has_texture("_MainTex_B"), painted) << "slot " << i;
    if (!painted) {
      EXPECT_EQ(m.color, kPlain) << "slot " << i;
      continue;
    }
    EXPECT_EQ(m.get_texture("_MainTex_B").data, b.rust.data);
    EXPECT_EQ(m.get_texture_scale("_MainTex_B"), (eng::Vec2{0.5f, 1}));
    const eng::Vec2 o = m.get_texture_offset("_MainTex_B");
    EXPECT_TRUE(o.x >= 0 && o.x <= 1 && o.y >= 0 && o.y <= 1);
    offsets.insert({o.x, o.y});
    EXPECT_FLOAT_EQ(m.get_float("_f_Rust"), 1);
    EXPECT_FLOAT_EQ(m.get_float("_Glossiness"), 0);
    EXPECT_FLOAT_EQ(m.get_float("_Metallic"), 0);
    EXPECT_EQ(m.color, kPalette);
  }
  EXPECT_EQ(offsets.size(), 5u) << "each painted slot draws its own offset";
  const eng::Vec2 before = b.slot(8).get_texture_offset("_MainTex_B");
  // The arguments are gloss, metal, colour and rust. With false at the end, the rust texture keeps
  // the offset it drew earlier, so repainting does not make the rust jump.
  p.fn_Up_Color(0.7f, 0.2f, eng::Color::red(), 0.3f, false);
  EXPECT_EQ(b.slot(8).get_texture_offset("_MainTex_B"), before);
  EXPECT_FLOAT_EQ(b.slot(8).get_float("_Glossiness"), 0.7f);
  EXPECT_EQ(b.slot(8).color, eng::Color::red());
  EXPECT_FLOAT_EQ(p._car_Rust, 0.3f);
  EXPECT_FLOAT_EQ(p._car_Metall, 0.2f);
}

TEST(CarLook, AShortSlotListPaintsOnlyTheSlotsItHas) {
  Bays b(true, 3);
  // Of the painted slots only 0 and 1 exist here; 7 to 9 lie past the end and must be skipped, and
  // slot 2 stays plain.
  b.first_car();
  EXPECT_EQ(b.body().material_count(), 3u);
  EXPECT_TRUE(b.slot(0).has_texture("_MainTex_B"));
  EXPECT_TRUE(b.slot(1).has_texture("_MainTex_B"));
  EXPECT_FALSE(b.slot(2).has_texture("_MainTex_B"));
}

TEST(CarLook, DecalsGoOnPaintedSlotsOnly) {
  Bays b;
  b.first_car();
  Pit& p = b.pit();
  // Three calls that must change nothing: a slot that exists but is not painted, one past the last
  // slot, and an empty texture on a painted slot.
  p.fn_Up_Graff(b.decal, 2);
  p.fn_Up_Graff(b.decal, 12);
  p.fn_Up_Graff({}, 8);
  for (size_t i = 0; i < 10; ++i) EXPECT_FALSE(b.slot(i).has_texture("_Mask")) << "slot " << i;
  p.fn_Up_Graff(b.decal, 7);
  for (size_t i = 0; i < 10; ++i) EXPECT_EQ(b.slot(i).has_texture("_Mask"), i == 7) << "slot " << i;
}

TEST(CarLook, NewWheelsKeepTheOldPosesAndAreOneVariant) {
  Bays b;
  Car& car = b.first_car();
  eng::Object& group = *car.object().child(1);
  std::vector<eng::Vec3> pos, scale;
  std::vector<eng::Quat> rot;
  for (size_t w = 0; w < 4; ++w) {
    // Heights of 1000, 1010, 1020 and 1030 tell the wheels apart, so a scale handed to the wrong
    // wheel would show.
    group.child(w)->transform().set_local_scale({700, 1000 + 10.0f * w, 1100});
    pos.push_back(group.child(w)->transform().position());
    rot.push_back(group.child(w)->transform().rotation());
    scale.push_back(group.child(w)->transform().local_scale());
  }
  b.pit().fn_Up_Disk();
  ASSERT_EQ(group.child_count(), 4u);
  // Either variant may be drawn, so the first wheel's name sets what the other three must match.
  const std::string variant = group.child(0)->name();
  EXPECT_TRUE(variant == "Wheel A(Clone)" || variant == "Wheel B(Clone)") << variant;
  for (size_t w = 0; w < 4; ++w) {
    const eng::Transform& t = group.child(w)->transform();
    EXPECT_EQ(group.child(w)->name(), variant);
    EXPECT_LT(eng::Vec3::distance(t.position(), pos[w]), 1e-4f) << "wheel " << w;
    EXPECT_LT(eng::Quat::angle(t.rotation(), rot[w]), 0.01f) << "wheel " << w;
    EXPECT_EQ(t.local_scale(), scale[w]) << "wheel " << w;
  }
}

// Each effect started alone on a fresh rusty car, then left to finish.
TEST(RepairEffects, EachEffectLeavesItsEndState) {
  struct Case {
    int id;
    std::function<void(Bays&, Pit&, eng::Object& car)> check;
  };
  const Case cases[] = {
      {0,
       [](Bays&, Pit&, eng::Object& car) {
         const std::string n = car.child(1)->child(0)->name();
         EXPECT_TRUE(n == "Wheel A(Clone)" || n == "Wheel B(Clone)") << n;
       }},
      {1,
       [](Bays&, Pit&, eng::Object& car) {
         // The lift raises the wheels from 0.4 to 0.5 and the body from 0.4 to 0.9. Each wheel
         // grows 1.4 times in y and z, 1100 to 1540, and keeps its x of 760.
         EXPECT_NEAR(car.child(1)->transform().local_position().y, 0.5f, 1e-5f);
         EXPECT_NEAR(car.child(0)->transform().local_position().y, 0.9f, 1e-5f);
         for (size_t w = 0; w < 4; ++w) {
           const eng::Vec3 s = car.child(1)->child(w)->transform().local_scale();
           EXPECT_NEAR(s.x, 760, 1e-3f);
           EXPECT_NEAR(s.y, 1540, 1e-2f);
           EXPECT_NEAR(s.z, 1540, 1e-2f);
         }
       }},
      {2,
       [](Bays& b, Pit& p, eng::Object& car) {
         const eng::Color want = kPalette * 1.2f;
         EXPECT_NEAR(p._c_Car.a, 0.6f, 1e-5f) << "alpha 1.2 times the palette's";
         EXPECT_TRUE(near(b.slot(9).color, want));
         EXPECT_FLOAT_EQ(b.slot(0).get_float("_Glossiness"), 1);
         EXPECT_FLOAT_EQ(b.slot(0).get_float("_Metallic"), 0.4f);
         EXPECT_FLOAT_EQ(p._car_Gloss, 1);
         EXPECT_EQ(b.count_named(car, "Smoke(Clone)"), 0u) << "puffs last 1 s";
       }},
      {3, [](Bays& b, Pit&,
             eng::Object&) { EXPECT_EQ(b.slot(7).get_texture("_Mask").data, b.decal.data); }},
      {4,
       [](Bays&, Pit&, eng::Object& car) {
         eng::Object& socket = *car.child(0)->child(4);
         // One child means that the stock part has gone and not merely been joined by the new one.
         ASSERT_EQ(socket.child_count(), 1u);
         const std::string n = socket.child(0)->name();
         EXPECT_TRUE(n == "Spoiler A(Clone)" || n == "Spoiler B(Clone)") << n;
         EXPECT_EQ(socket.child(0)->transform().local_scale(), eng::Vec3::one());
       }},
      {5,
       [](Bays&, Pit&, eng::Object& car) {
         eng::Object& socket = *car.child(0)->child(2);
         ASSERT_EQ(socket.child_count(), 1u);
         EXPECT_EQ(socket.child(0)->name(), "Engine A(Clone)");
       }},
      {6,
       [](Bays&, Pit&, eng::Object& car) {
         eng::Object& socket = *car.child(0)->child(3);
         ASSERT_EQ(socket.child_count(), 1u);
         EXPECT_EQ(socket.child(0)->name(), "Fender A(Clone)");
       }},
      {7,
       [](Bays&, Pit&, eng::Object& car) {
         // Lowering drops the body from 0.4 to 0.2 and narrows the wheel group from 0.95 to 0.9,
         // leaving its height and the single wheels' scales alone.
         EXPECT_NEAR(car.child(0)->transform().local_position().y, 0.2f, 1e-5f);
         EXPECT_NEAR(car.child(1)->transform().local_position().y, 0.4f, 1e-5f);
         EXPECT_NEAR(car.child(1)->transform().local_scale().x, 0.9f, 1e-5f);
         EXPECT_EQ(car.child(1)->child(2)->transform().local_scale(), (eng::Vec3{760, 1100, 1100}));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("part id " + std::to_string(c.id));
    Bays b;
    Car& car = b.first_car();
    Pit& p = b.pit();
    p._fx_id_S.clear();
    // Started directly and not through the queue, so the effect runs without waiting for the
    // arrival to end; 70 frames more than cover its 31 or so.
    p.start_routine(p.effect(p._name_id[c.id]));
    b.w.frames(70);
    EXPECT_FLOAT_EQ(p._car_Rust, 0);
    EXPECT_FLOAT_EQ(b.slot(1).get_float("_f_Rust"), 0);
    c.check(b, p, car.object());
  }
}

TEST(RepairEffects, OneLongFrameFinishesAnEffect) {
  Bays b;
  b.first_car();
  Pit& p = b.pit();
  // Raises the cap on a frame's time, so that the half-second frame below counts in full.
  b.s.time().max_delta_time = 1;
  b.w.frames(1, 0.5f);
  // The routine's first step runs inside this call and reads the 0.5 s of the last frame, which is
  // the effect's whole length. That is why the results are checked without another frame.
  p.start_routine(p.effect("ie_fx_Color"));
  EXPECT_TRUE(near(p._c_Car, kPalette * 1.2f)) << "the first frame already reads t = 1";
  EXPECT_FLOAT_EQ(p._car_Rust, 0);
  eng::Object& car = p._Car->object();
  EXPECT_EQ(b.count_named(car, "Smoke(Clone)"), 15u);
  for (eng::Object* c : car.children()) {
    if (c->name() != "Smoke(Clone)") continue;
    const eng::Color tint =
        c->get_component<eng::Renderer>()->material_at(0)->get_color("_TintColor");
    // The puff's colour is 0.6 times the new paint of 0.6, 0.3, 0.9, giving 0.36, 0.18, 0.54, with
    // an alpha of 0.5.
    EXPECT_TRUE(near(tint, {0.6f * 0.6f, 0.6f * 0.3f, 0.6f * 0.9f, 0.5f}));
  }
  p.start_routine(p.effect("ie_fx_Ress_Dw"));
  EXPECT_NEAR(p._Car->object().child(0)->transform().local_position().y, 0.2f, 1e-5f);
}

TEST(RepairEffects, ACarThatCannotRustIsRepaintedButNotReRusted) {
  Bays b(false);
  b.first_car();
  Pit& p = b.pit();
  EXPECT_FALSE(b.slot(0).has_texture("_MainTex_B")) << "not rusted at creation";
  // Rust is set by hand, since this car starts without any; the effect must then bring the number
  // to 0 without putting the rust texture on.
  p._car_Rust = 0.8f;
  p.start_routine(p.effect("ie_fx_Disk"));
  b.w.frames(40);
  EXPECT_FLOAT_EQ(p._car_Rust, 0);
  EXPECT_FALSE(b.slot(0).has_texture("_MainTex_B"));
  p.start_routine(p.effect("ie_fx_Color"));
  b.w.frames(40);
  EXPECT_FLOAT_EQ(b.slot(0).get_float("_Glossiness"), 1);
  EXPECT_TRUE(near(b.slot(0).color, kPalette * 1.2f));
}

TEST(RepairEffects, TwoSwapsInARowReplaceTheFirstSwapsPart) {
  Bays b;
  b.arrive();
  Pit& p = b.pit();
  eng::Object& socket = *p._Car->object().child(0)->child(2);
  p._fx_id_S = {5, 5};
  // After 20 frames the first effect is still running, but its new engine is already in the
  // socket.
  b.w.frames(20);
  ASSERT_EQ(socket.child_count(), 1u);
  // Both swaps give an engine of the same name, so only this reference, which turns false once its
  // object is destroyed, can show that the second swap replaced the first one's part.
  eng::Ref<eng::Object> first = socket.child(0);
  EXPECT_EQ(first->name(), "Engine A(Clone)");
  ASSERT_TRUE(b.until([&] { return p._fx_id_S.empty(); }, 80));
  b.w.frames(1);
  EXPECT_FALSE(first);
  ASSERT_EQ(socket.child_count(), 1u);
  EXPECT_EQ(socket.child(0)->name(), "Engine A(Clone)");
}

}  // namespace
}  // namespace ww
