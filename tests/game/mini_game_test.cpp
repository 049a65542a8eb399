/*
 * Tests a mini game that starts when the player touches a special car in a bay, asks for five
 * swipes and ends by paying gold, and also the component that sizes a camera's render texture.
 * MiniGames builds its templates in code on top of a Workshop. A test first calls mini_game_car()
 * to wait for the car, then touch(), after which the running game shows up in games(). From there
 * stroke() feeds finger input, and asked() reads back from the hint and the animator which swipe
 * is due. Joystick slots, screen size and render settings are global, so they are put back for the
 * next test.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "bays/mini_game.h"
#include "bays/pit.h"
#include "core/game.h"
#include "core/level.h"
#include "core/proto.h"
#include "core/room.h"
#include "economy/many.h"
#include "fx/render_texture.h"
#include "platform/physics/physics.h"
#include "platform/render/render.h"
#include "player/ch.h"
#include "player/gg.h"
#include "player/item.h"
#include "player/joy.h"
#include "player/key.h"
#include "tests/game/fixture.h"
#include "workers/ee.h"

namespace ww {
namespace {

using testing::Workshop;

eng::Asset<eng::Material> body_material() {
  eng::Asset<eng::Material> a;
  a.name = "test body";
  auto m = std::make_shared<eng::Material>();
  m->shader = "car_body";
  a.data = m;
  return a;
}

// The workshop with a car that can be a mini-game car, a beacon, gold, and a mini game whose
// car anchor is lifted off its root. Rooms start without shelves, so that ordinary cars leave
// as soon as they arrive and a mini-game car turns up soon.
struct MiniGames {
  // Must stay ahead of s, which binds to its scene: members are initialised in the order they are
  // declared.
  Workshop w;
  eng::Scene& s = w.scene;
  eng::Object* game_tmpl = nullptr;
  eng::Object* anchor = nullptr;
  // Filled by the constructor but kept from the rooms until mini_game_car() hands them over.
  std::vector<eng::Ref<Key>> shelves;
  const eng::Vec2 finger{360, 500};

  eng::Object& tmpl(const std::string& name) { return s.create_template(name); }

  // The order of the children matters, because the tests reach them by index: 0 is Body with the
  // Shell that touch() uses, 1 is Wheels, and 2 is Top, under which the beacon is looked up.
  eng::Object& car() {
    eng::Object& c = tmpl("Test Car");
    c.add_component<Car>()._b_rust = true;
    eng::Object& body = s.create("Body", &c);
    eng::Object& shell = s.create("Shell", &body);
    shell.add_component<eng::MeshRenderer>().shared_materials = {body_material()};
    eng::Object& wheels = s.create("Wheels", &c);
    wheels.transform().set_local_position({0, 0.4f, 0});
    // Wheel 1 is not the mirror image of wheel 0 (0.7 and 1.3 against 0.8 and 1.2), so a car
    // staged by the wrong wheel ends up in a visibly wrong place.
    const eng::Vec3 at[] = {{-0.8f, 0, 1.2f}, {0.7f, 0, 1.3f}, {-0.8f, 0, -1.2f}, {0.8f, 0, -1.2f}};
    for (int i = 0; i < 4; ++i) {
      s.create("Wheel " + std::to_string(i), &wheels).transform().set_local_position(at[i]);
    }
    s.create("Top", &c).transform().set_local_position({0, 1.6f, 0});
    return c;
  }

  // Templates come first, then the rooms that refer to them, and only then the first frame, so
  // that the rooms already hold the test car and the test game when they start to run.
  MiniGames() {
    JOY::reset_slots();
    PROTO& proto = *PROTO::_;
    proto._cur_Break = eng::Curve::linear(0, 0, 1, 1);
    eng::Object& gold = tmpl("Gold");
    gold.add_component<Many>();
    proto._pref_Gold = {&gold};
    proto._pref_Migalka = {&tmpl("Beacon")};
    game_tmpl = &tmpl("Mini Game");
    game_tmpl->add_component<Mini_Game>();
    // The names differ from those in the loading test on purpose of lookup by position: the anchor
    // is child 0/0/0/0 of the game and the arrow is child 1/0, so Stage has to be created before
    // Hint.
    eng::Object& stage = s.create("Stage", game_tmpl);
    stage.add_component<eng::Animator>();
    eng::Object& lift = s.create("Lift", &stage);
    eng::Object& platform = s.create("Platform", &lift);
    platform.transform().set_local_position({0, 1, 0});
    anchor = &s.create("Anchor", &platform);
    // Together with the platform's height this puts the anchor at (0.5, 1.4, -0.2) from the game's
    // root, so using the root in place of the anchor would show on each axis.
    anchor->transform().set_local_position({0.5f, 0.4f, -0.2f});
    eng::Object& hint = s.create("Hint", game_tmpl);
    s.create("Arrow", &hint);
    eng::Object& car_t = car();
    for (int i = 0; i < 2; ++i) {
      eng::Object& part = tmpl("Part " + std::to_string(i));
      part.add_component<Item>()._id = i;
      Key& k = s.create("Test Shelf " + std::to_string(i)).add_component<Key>();
      k._pref_Item = {&part};
      shelves.push_back(&k);
    }
    for (Room* room : LEVEL::_->object().get_components_in_children<Room>(true)) {
      room->_pref_Car_X = {{&car_t}};
      room->_pref_Mini_Game = {game_tmpl};
      room->_key_Buy_S.clear();
    }
    w.frames(1);
    // Comes after a frame because the first frame places the player at the entrance or the saved
    // position, which would overwrite a position set earlier.
    GG::_->transform().set_position({0, 0, 0});
    w.frames(1);
    // An open help screen holds the steering back, and the standing-still test needs the steering
    // to work once the game is over.
    GAME::_->_ui_Help->set_active(false);
  }
  ~MiniGames() { JOY::reset_slots(); }

  Pit& pit() { return *LEVEL::_->object().find("Area 0/Room 0/Slot A/Bay")->get_component<Pit>(); }
  Room& room() { return *pit()._Room; }
  Ch& player() { return *GG::_->_Ch; }

  // Checks before each frame and once more after the last, so a condition that already holds costs
  // no frame and one that comes true on the final frame still counts.
  template <class F>
  bool until(F&& done, int limit = 600, float dt = 1.0f / 60.0f) {
    for (int i = 0; i < limit; ++i) {
      if (done()) return true;
      w.frames(1, dt);
    }
    return done();
  }
  // A mini-game car has arrived; from now on its payout counts the room's two shelves.
  void mini_game_car() {
    // The return type has to be void for ASSERT_TRUE, which on failure leaves this helper but not
    // the test that called it. The limit of 20000 frames is about 333 s of game time at 1/60 s
    // each.
    Pit& p = pit();
    ASSERT_TRUE(until([&] { return p._car_Mini_Game && p._Car; }, 20000));
    room()._key_Buy_S = shelves;
    w.frames(62);
  }
  // Calls the collision handler directly, with no physical contact needed. The collider is looked
  // up on the shell of the car now in the bay, so a car must have arrived; car() itself adds no
  // BoxCollider there, and the call relies on the shell having one by then.
  void touch(Ch& ch) {
    eng::Collision c;
    c.collider = pit()._Car->object().child(0)->child(0)->get_component<eng::BoxCollider>();
    ch.on_collision_enter(c);
  }
  // Looks at the direct children of the PROTO object, where started games live. The pointers are
  // good until a game is destroyed, so tests that step frames up to the end keep a Ref instead.
  std::vector<Mini_Game*> games() {
    std::vector<Mini_Game*> out;
    for (eng::Object* o : PROTO::_->object().children()) {
      if (Mini_Game* g = o->get_component<Mini_Game>()) out.push_back(g);
    }
    return out;
  }

  eng::Input& in() { return eng::input(); }
  // A finger goes down, moves by `d` pixels in one frame and lifts.
  void stroke(eng::Vec2 d, float dt = 1.0f / 60.0f) {
    // Each event gets its own frame. The whole distance falls into the middle one, since a swipe
    // is judged by the movement of a single frame, and the finger lifts where it already is,
    // adding no movement.
    in().feed({eng::InputEvent::Kind::TouchDown, 0, finger, {}});
    w.frames(1, dt);
    in().feed({eng::InputEvent::Kind::TouchMove, 0, finger + d, {}});
    w.frames(1, dt);
    in().feed({eng::InputEvent::Kind::TouchUp, 0, finger + d, {}});
    w.frames(1, dt);
  }
  // The swipe the game waits for: -1 down, +1 up, 0 none (nothing asked, or a piece plays).
  static int asked(const Mini_Game& g) {
    // The arrow's roll carries the answer: 180 degrees points down and gives -1, 0 degrees points
    // up and gives 1. A hidden hint or a running animator gives 0, as does any other angle.
    const eng::Object* hint = g.object().child(1);
    if (!hint->active_self() || g._Ani->speed != 0) return 0;
    const float z = hint->child(0)->transform().local_euler_angles().z;
    return std::abs(z - 180) < 1e-3f ? -1 : std::abs(z) < 1e-3f ? 1 : 0;
  }
};

TEST(MiniGame, ATemplateWithoutTheCarAnchorOrTheSwipeArrowIsRefused) {
  const std::string anchor = R"({ "name": "Stage", "children": [ { "name": "Lift", "children": [
      { "name": "Platform", "children": [ { "name": "Car Anchor" } ] } ] } ] })";
  const std::string hint = R"({ "name": "Hint", "children": [ { "name": "Arrow" } ] })";
  // A template passes only with both the anchor path and the arrow. The message is expected to
  // name child 0/0/0/0 even in the two cases where the anchor is present and just the arrow or the
  // whole hint is absent.
  const std::pair<std::string, bool> cases[] = {
      {anchor + "," + hint, true},
      {R"({ "name": "Stage", "children": [ { "name": "Lift" } ] },)" + hint, false},
      {anchor + R"(, { "name": "Hint" })", false},
      {anchor, false},
  };
  for (const auto& [children, ok] : cases) {
    eng::Scene scene;
    wire_game(scene);
    const std::string content =
        R"({ "templates": [ { "name": "Game", "components": [ { "type": "Mini_Game" } ],
        "children": [ )" +
        children + R"( ] } ], "scene": [] })";
    const eng::ContentResult r = eng::load_content_files(scene, {{"scene/game.json", content}});
    EXPECT_EQ(r.ok, ok) << children;
    if (!ok) {
      EXPECT_THAT(r.error, ::testing::HasSubstr("scene/game.json:"));
      EXPECT_THAT(r.error, ::testing::HasSubstr("mini game 'Game': child 0/0/0/0"));
    }
  }
}

TEST(MiniGame, SwipesAreMostlyVerticalFrameMovements) {
  struct Case {
    eng::Vec3 d;
    int swipe;
  } cases[] = {
      {{0, -0.05f, 0}, -1},     {{0, 0.05f, 0}, 1},      {{0.02f, -0.05f, 0}, -1},
      {{-0.049f, 0.05f, 0}, 1}, {{0.05f, 0, 0}, 0},      {{0.05f, -0.05f, 0}, 0},
      {{-0.05f, 0.05f, 0}, 0},  {{0.06f, -0.05f, 0}, 0}, {{0, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(swipe_of(c.d), c.swipe) << c.d.x << ", " << c.d.y;
  }
}

TEST(MiniGame, ThePlayersTouchStagesTheCarWithoutItsWheelAndBeaconAndHidesTheStick) {
  MiniGames m;
  m.mini_game_car();
  Pit& p = m.pit();
  ASSERT_TRUE(p._Migalka);
  m.touch(m.player());
  ASSERT_EQ(m.games().size(), 1u);
  Mini_Game& g = *m.games()[0];
  EXPECT_EQ(g._Pit.get(), &p);
  EXPECT_EQ(g.object().name(), "Mini Game(Clone)");
  EXPECT_EQ(g.transform().position(), (eng::Vec3{-35, 0, 70}));
  EXPECT_EQ(g.transform().rotation(), eng::Quat::identity());
  // The bay's timer is set far out of reach while the game runs; once the game has ended, the next
  // test finds it at 1 or just below.
  EXPECT_FLOAT_EQ(p._car_Time, 999999);
  EXPECT_FALSE(JOY_Ui::_->_b_enable);
  EXPECT_FALSE(g.object().child(1)->active_self()) << "the hint waits for the intro";
  ASSERT_TRUE(g._Ani);
  EXPECT_EQ(g._Ani->speed, 0);

  // Follows Stage, Lift, Platform and Anchor down to the point where the copy of the car is hung.
  eng::Object& anchor = *g.object().child(0)->child(0)->child(0)->child(0);
  ASSERT_EQ(anchor.child_count(), 1);
  eng::Object& copy = *anchor.child(0);
  const eng::Quat r = eng::Quat::euler(0, 90, 0);
  const eng::Vec3 w = p._Car->object().child(1)->child(1)->transform().local_position();
  // The copy is placed so that its wheel 1 comes to the anchor, give or take 0.05 in x and z. With
  // the template's numbers the anchor is at (-34.5, 1.4, 69.8), the turn by 90 degrees takes the
  // wheel offset (0.7, 0, 1.3) to (1.3, 0, -0.7), and 0.4 is the height of Wheels, which gives
  // (-35.75, 1.0, 70.45) for the car's root.
  const eng::Vec3 want = anchor.transform().position() - r * w - eng::Vec3{0, 0.4f, 0} -
                         eng::Vec3{0, 0, 0.05f} + eng::Vec3{0.05f, 0, 0};
  EXPECT_LT(eng::Vec3::distance(copy.transform().position(), want), 1e-4f);
  EXPECT_LT(eng::Quat::angle(copy.transform().rotation(), r), 0.01f);
  EXPECT_FALSE(copy.child(1)->child(1)->active_self()) << "the missing wheel";
  EXPECT_TRUE(copy.child(1)->child(0)->active_self());
  EXPECT_FALSE(copy.child(2)->child(0)->active_self()) << "the copied beacon";
  EXPECT_TRUE(p._Migalka->active_self()) << "the bay's own car keeps its beacon meanwhile";
}

// Each asked swipe plays one piece: three downward ones of 0.666 s, two upward ones of
// 0.333 s. A frame time of 0.333 s tells those limits from 2/3 s and 1/3 s.
TEST(MiniGame, FiveSwipesPlayFivePiecesThenTheCarPaysItsGoldAndLeaves) {
  // Frames are counted until the time reaches the limit: 0.666 s takes 40 frames of 1/60 s and 2
  // of 0.333 s, and 0.333 s takes 20 and 1. With limits of 2/3 s and 1/3 s the long frames would
  // need 3 and 2.
  struct Case {
    float dt;
    int intro, long_piece, short_piece;
  } cases[] = {{1.0f / 60.0f, 40, 40, 20}, {0.333f, 2, 2, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dt);
    MiniGames m;
    m.mini_game_car();
    Pit& p = m.pit();
    m.w.frames(1, c.dt);  // the touch comes in a frame of this length
    m.touch(m.player());
    // A Ref turns false when the game is destroyed, which lets the loops below stop instead of
    // following a dead pointer.
    eng::Ref<Mini_Game> g = m.games()[0];
    int frames = 0;
    while (g && MiniGames::asked(*g) == 0) {
      m.w.frames(1, c.dt);
      ++frames;
    }
    EXPECT_EQ(frames, c.intro);
    std::vector<int> asks, pieces;
    // The bound of six ends the loop if the game goes on asking after the fifth piece; the extra
    // entry then fails the comparison with the expected list.
    while (g && g->object().child(1)->active_self() && asks.size() < 6) {
      const int want = MiniGames::asked(*g);
      ASSERT_NE(want, 0);
      asks.push_back(want);
      m.stroke({0, 80.0f * static_cast<float>(want)}, c.dt);
      // Frames that end with the piece playing; the stroke's last one is the first.
      ASSERT_EQ(g->_Ani->speed, 1);
      int playing = 1;
      // The speed is tested after each further frame, so the frame in which the piece stops is not
      // counted.
      for (m.w.frames(1, c.dt); g->_Ani->speed == 1; m.w.frames(1, c.dt)) ++playing;
      pieces.push_back(playing);
    }
    EXPECT_EQ(asks, (std::vector<int>{-1, 1, -1, 1, -1}));
    EXPECT_EQ(pieces, (std::vector<int>{c.long_piece, c.short_piece, c.long_piece, c.short_piece,
                                        c.long_piece}));
    EXPECT_TRUE(p._car_Mini_Game) << "until the outro ends";
    EXPECT_FALSE(g->object().child(1)->active_self());
    int outro = 0;
    // The cap of 60 keeps a game that fails to end from hanging the test. Half a second is 30
    // frames of 1/60 s, or 1.5 frames of 0.333 s, where the tolerance accepts 1 or 2.
    for (; p._car_Mini_Game && outro < 60; ++outro) m.w.frames(1, c.dt);
    EXPECT_NEAR(outro, 0.5f / c.dt, 1.01f) << "about half a second";
    EXPECT_TRUE(p._car_Extra);
    // The timer restarts from 1 and may have lost at most one frame by now, so with frames of
    // 0.333 s it lies between about 0.667 and 1.
    EXPECT_LE(p._car_Time, 1);
    EXPECT_GT(p._car_Time, 1 - c.dt - 1e-4f);
    EXPECT_TRUE(JOY_Ui::_->_b_enable);
    EXPECT_TRUE(m.games().empty());
    m.w.frames(2, c.dt);
    EXPECT_FALSE(p._Migalka) << "the beacon is gone";
    EXPECT_TRUE(p._b_car_Move) << "the finished car leaves";
    // Two shelves at three pickups each make six, and each pickup is worth three times the room's
    // _many_plus.
    int gold = 0;
    for (Many* many : m.room().object().get_components_in_children<Many>()) {
      ++gold;
      EXPECT_FLOAT_EQ(many->_plus, 3.0f * static_cast<float>(m.room()._many_plus));
    }
    EXPECT_EQ(gold, 3 * 2) << "three gold pickups a shelf";
  }
}

TEST(MiniGame, StrokesThatAreNotTheAskedSwipeAreIgnored) {
  MiniGames m;
  m.mini_game_car();
  m.touch(m.player());
  eng::Ref<Mini_Game> g = m.games()[0];
  ASSERT_TRUE(m.until([&] { return MiniGames::asked(*g) != 0; }));
  ASSERT_EQ(MiniGames::asked(*g), -1);
  // While a downward swipe is asked for, these go straight up, sideways, exactly diagonal (60
  // against 60) and more sideways than down (70 against 60). The stroke after the loop counts
  // because 70 down outweighs 30 sideways.
  for (eng::Vec2 d :
       {eng::Vec2{0, 80}, eng::Vec2{80, 0}, eng::Vec2{60, -60}, eng::Vec2{-70, -60}}) {
    m.stroke(d);
    EXPECT_EQ(MiniGames::asked(*g), -1) << d.x << ", " << d.y;
  }
  m.stroke({-30, -70});
  EXPECT_EQ(g->_Ani->speed, 1) << "a mostly vertical downward stroke counts";
  ASSERT_TRUE(m.until([&] { return MiniGames::asked(*g) != 0; }));
  ASSERT_EQ(MiniGames::asked(*g), 1);
  // The direction asked for has changed to up, so the stroke that would have fitted the first
  // request no longer does anything.
  m.stroke({0, -80});
  EXPECT_EQ(MiniGames::asked(*g), 1);
}

// One finger held off to the right steers, and its up and down movements are the swipes.
TEST(MiniGame, ThePlayerStandsStillFromTheTouchUntilTheGameIsGone) {
  MiniGames m;
  m.mini_game_car();
  Ch& ch = m.player();
  m.touch(ch);
  const eng::Vec3 at = ch.transform().position();
  const eng::Vec2 side = m.finger + eng::Vec2{60, 0};
  m.in().feed({eng::InputEvent::Kind::TouchDown, 0, m.finger, {}});
  m.w.frames(1);
  m.in().feed({eng::InputEvent::Kind::TouchMove, 0, side, {}});
  float moved = 0;
  // Intro, five pieces and outro take about 40 + 160 + 30 frames at 1/60 s, so 600 leave ample
  // room for the swipes in between.
  for (int f = 0; f < 600 && !m.games().empty(); ++f) {
    const Mini_Game& g = *m.games()[0];
    // The finger jumps 40 pixels in the asked direction for one frame. Its way back to the side is
    // a movement the other way, but it comes while the piece is already playing, when no swipe is
    // asked for.
    if (const int want = MiniGames::asked(g); want != 0) {
      m.in().feed({eng::InputEvent::Kind::TouchMove,
                   0,
                   side + eng::Vec2{0, 40.0f * static_cast<float>(want)},
                   {}});
    } else {
      m.in().feed({eng::InputEvent::Kind::TouchMove, 0, side, {}});
    }
    m.w.frames(1);
    moved = std::max(moved, eng::Vec3::distance(ch.transform().position(), at));
  }
  EXPECT_TRUE(m.games().empty()) << "the held finger played the game through";
  EXPECT_LT(moved, 1e-3f);
  m.w.frames(20);
  EXPECT_GT(ch.transform().position().x, at.x + 0.3f) << "the same drag steers again";
}

TEST(MiniGame, AWorkersTouchStartsNothingAndEachTouchOfThePlayerStartsAGame) {
  MiniGames m;
  m.mini_game_car();
  Pit& p = m.pit();
  eng::Object& worker = m.s.create("Worker");
  Ch& ee = worker.add_component<Ch>();
  // Having an Ee is what sets this character apart from the player here. It carries a part made
  // from the first shelf's template, so an unchanged item list shows that nothing was handed over.
  ee._Ee = &worker.add_component<Ee>();
  ee._max_item = 3;
  eng::Object& part = m.s.instantiate(*m.shelves[0]->_pref_Item.get(), &worker);
  ee._item_S.push_back(part.get_component<Item>());
  m.touch(ee);
  EXPECT_TRUE(m.games().empty());
  EXPECT_FALSE(ee._b_Work);
  EXPECT_EQ(ee._item_S.size(), 1u);
  EXPECT_TRUE(p._fx_id_S.empty());
  EXPECT_TRUE(p._car_Mini_Game);

  // The first game is still running at the second touch; a second one starts beside it, and both
  // belong to the same bay.
  m.touch(m.player());
  m.w.frames(3);
  m.touch(m.player());
  ASSERT_EQ(m.games().size(), 2u);
  for (Mini_Game* g : m.games()) EXPECT_EQ(g->_Pit.get(), &p);
  EXPECT_FALSE(m.player()._b_Work);
}

TEST(MiniGame, AGameGoneBeforeItsEndGivesTheStickBack) {
  MiniGames m;
  m.mini_game_car();
  m.touch(m.player());
  m.w.frames(50);
  ASSERT_EQ(m.games().size(), 1u);
  EXPECT_FALSE(JOY_Ui::_->_b_enable);
  m.s.destroy(m.games()[0]->object());
  // The stick is checked after a frame has run, not straight after the destroy call.
  m.w.frames(1);
  EXPECT_TRUE(JOY_Ui::_->_b_enable);
  EXPECT_TRUE(m.pit()._car_Mini_Game) << "the car still waits for a game";
}

// A camera that draws into a render texture gives it the screen's size on its first frame.
struct Resizing : ::testing::Test {
  eng::Scene scene;
  void TearDown() override { eng::set_screen_size(720, 1280); }
  eng::Asset<eng::Texture> target() {
    eng::Asset<eng::Texture> a;
    a.name = "render:test";
    // The pixels' owner is shared: a test keeps one copy of the asset and the camera another, and
    // both point to this one texture, so a resize through the camera is visible through the test's
    // copy.
    a.data = std::make_shared<eng::Texture>(eng::Texture::render_target(256, 256));
    return a;
  }
  eng::Camera& camera(eng::Asset<eng::Texture> t) {
    eng::Object& o = scene.create("Camera");
    eng::Camera& c = o.add_component<eng::Camera>();
    c.target_texture = std::move(t);
    o.add_component<RenderTextureResizer>();
    return c;
  }
};

TEST_F(Resizing, TheTargetTakesTheScreensPixelSizeOnceOnTheFirstFrame) {
  eng::set_screen_size(333, 777);
  const eng::Asset<eng::Texture> t = target();
  camera(t);
  EXPECT_EQ(t->width(), 256);
  scene.frame(1.0f / 60.0f);
  EXPECT_EQ(t->width(), 333);
  EXPECT_EQ(t->height(), 777);
  eng::set_screen_size(1280, 720);
  scene.frame(1.0f / 60.0f);
  EXPECT_EQ(t->width(), 333) << "a later screen size is not followed";
  EXPECT_EQ(t->height(), 777);
}

// The view is shown at the screen's full resolution even where the world is drawn smaller.
TEST_F(Resizing, TheTargetTakesTheScreensSizeWhateverTheWorldsScale) {
  eng::set_screen_size(333, 777);
  eng::render_settings().world_scale = 0.5f;
  const eng::Asset<eng::Texture> t = target();
  camera(t);
  scene.frame(1.0f / 60.0f);
  // Put back before the checks because the setting is global. Had the scale been applied, the
  // width would be about 166 instead of 333.
  eng::render_settings().world_scale = 1;
  EXPECT_EQ(t->width(), 333);
  EXPECT_EQ(t->height(), 777);
}

// Covers a camera with an empty target and an object with no camera at all. The unattached texture
// must keep its 256 by 256.
TEST_F(Resizing, ACameraWithoutATargetResizesNothing) {
  eng::set_screen_size(333, 777);
  const eng::Asset<eng::Texture> other = target();
  eng::Camera& c = camera({});
  scene.create("Alone").add_component<RenderTextureResizer>();
  scene.frame(1.0f / 60.0f);
  EXPECT_FALSE(c.target_texture);
  EXPECT_EQ(other->width(), 256);
  EXPECT_EQ(other->height(), 256);
}

}  // namespace
}  // namespace ww
