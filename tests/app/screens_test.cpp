// The shipped game on the screens players have: tall phones, small ones, a tablet, a phone
// turned on its side. What a player sees is measured in screen pixels, and touches go where the
// controls are drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/game.h"
#include "core/level.h"
#include "core/proto.h"
#include "core/room.h"
#include "core/score.h"
#include "core/wiring.h"
#include "economy/menu.h"
#include "platform/content/content.h"
#include "platform/input/input.h"
#include "platform/prefs/prefs.h"
#include "platform/render/render.h"
#include "platform/scene/scene.h"
#include "platform/services/services.h"
#include "platform/ui/ui.h"
#include "player/gg.h"
#include "player/joy.h"
#include "player/key.h"

namespace ww {
namespace {

struct Screen {
  int w, h;
  const char* what;
};

const Screen kScreens[] = {
    {720, 1280, "16:9 phone"},     {750, 1334, "16:9 phone"},      {1080, 2400, "20:9 phone"},
    {1170, 2532, "19.5:9 phone"},  {480, 800, "small phone"},      {1536, 2048, "4:3 tablet"},
    {1280, 720, "16:9 landscape"}, {2400, 1080, "20:9 landscape"},
};

std::string name(const Screen& s) {
  return std::to_string(s.w) + "x" + std::to_string(s.h) + " (" + s.what + ")";
}

// Whether the screen is longer than 16:9, where rounded corners and a camera notch sit at the
// ends of its long side.
bool long_screen(const Screen& s) {
  return static_cast<float>(std::max(s.w, s.h)) / static_cast<float>(std::min(s.w, s.h)) >
         16.0f / 9.0f + 0.01f;
}

// What such corners and notches take, as a share of the short side.
constexpr float kNotch = 0.09f;

struct Px {
  float x0 = std::numeric_limits<float>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
  void add(eng::Vec2 p) {
    x0 = std::min(x0, p.x);
    y0 = std::min(y0, p.y);
    x1 = std::max(x1, p.x);
    y1 = std::max(y1, p.y);
  }
  void add(const Px& o) {
    add(eng::Vec2{o.x0, o.y0});
    add(eng::Vec2{o.x1, o.y1});
  }
  bool empty() const { return x0 > x1; }
  bool overlaps(const Px& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
  eng::Vec2 centre() const { return {(x0 + x1) / 2, (y0 + y1) / 2}; }
};

float scale_of(const eng::Component& c) {
  const eng::Canvas* canvas = c.object().get_component_in_parent<eng::Canvas>();
  return canvas ? canvas->scale() : 1;
}

// Where an element is drawn, in screen pixels.
Px drawn(const eng::Element& e) {
  const eng::UiRect r = e.rect();
  const float s = scale_of(e);
  Px p;
  p.add(r.min * s);
  p.add(r.max * s);
  return p;
}

// Where a text's letters are drawn, in screen pixels (its box may be wider than they are).
Px ink(const eng::Text& t) {
  Px p;
  const eng::Font* font = t.font ? t.font.get() : eng::default_font().get();
  if (!font || t.text.empty()) return p;
  eng::TextAnchor a = eng::TextAnchor::MiddleCenter;
  eng::parse_text_anchor(t.alignment, a);
  const int column = static_cast<int>(a) % 3, row = static_cast<int>(a) / 3;
  const eng::Vec2 sz = t.rect_size();
  const eng::Vec2 lo{-t.pivot.x * sz.x, -t.pivot.y * sz.y};
  const eng::Vec2 origin{lo.x + sz.x * 0.5f * column, lo.y + sz.y * (1 - 0.5f * row)};
  const float s = scale_of(t);
  for (const eng::GlyphQuad& g : font->layout(t.text, a)) {
    for (const eng::Vec2 q : {g.min, g.max}) {
      const eng::Vec2 l = origin + q * t.font_size;
      const eng::Vec3 w = t.transform().transform_point({l.x, l.y, 0});
      p.add(eng::Vec2{w.x, w.y} * s);
    }
  }
  return p;
}

// Each thing drawn under `o` that is active: image rectangles and the letters of each text.
std::vector<Px> pieces_under(const eng::Object& o) {
  std::vector<Px> out;
  for (const eng::Image* i : o.get_components_in_children<eng::Image>()) {
    if (i->is_active_and_enabled() && i->color.a > 0) out.push_back(drawn(*i));
  }
  for (const eng::Text* t : o.get_components_in_children<eng::Text>()) {
    if (t->is_active_and_enabled()) out.push_back(ink(*t));
  }
  return out;
}

// All of it together.
Px drawn_under(const eng::Object& o) {
  Px p;
  for (const Px& piece : pieces_under(o)) p.add(piece);
  return p;
}

bool any_overlap(const std::vector<Px>& a, const std::vector<Px>& b) {
  for (const Px& x : a) {
    for (const Px& y : b) {
      if (x.overlaps(y)) return true;
    }
  }
  return false;
}

// The shipped game from a fresh store on a screen of this size.
struct Game {
  eng::Scene scene;
  Screen screen;
  explicit Game(const Screen& s) : screen(s) {
    eng::set_screen_size(s.w, s.h);
    eng::set_prefs(eng::Prefs::in_memory());
    wire_game(scene);
    const eng::ContentResult r = eng::load_content(scene, eng::default_content_dir());
    EXPECT_TRUE(r.ok) << r.error;
    frames(2);
  }
  ~Game() { eng::set_screen_size(720, 1280); }
  void frames(int n) {
    for (int i = 0; i < n; ++i) scene.frame(1.0f / 60);
  }
  eng::Object& hud(const std::string& path) const {
    eng::Object* o = GAME::_->object().find(path);
    EXPECT_NE(o, nullptr) << path;
    return *o;
  }
  template <class E>
  E& element(const std::string& path) const {
    E* e = hud(path).get_component<E>();
    EXPECT_NE(e, nullptr) << path;
    return *e;
  }
  // A finger put down at a pixel and lifted there a frame later.
  void tap(eng::Vec2 at) {
    eng::input().feed({eng::InputEvent::Kind::TouchDown, 0, at, {}});
    frames(1);
    eng::input().feed({eng::InputEvent::Kind::TouchUp, 0, at, {}});
    frames(2);
  }
  // A copy of the mini game where the game stages it, as a bay's car starts it.
  const eng::Object& mini_game() {
    for (Room* room : LEVEL::_->object().get_components_in_children<Room>(true)) {
      if (room->_pref_Mini_Game) {
        return scene.instantiate(*room->_pref_Mini_Game.get(), {-35, 0, 70}, eng::Quat::identity(),
                                 &PROTO::_->object());
      }
    }
    ADD_FAILURE() << "no room holds a mini game";
    return PROTO::_->object();
  }
  void close_help() {
    tap(drawn(element<eng::Image>("Screens/Help Screen/Play")).centre());
    ASSERT_FALSE(GAME::_->_ui_Help->active_self()) << name(screen);
  }
  // Whether a rectangle lies on the screen, clear of the corners and notch of a long one.
  void expect_on_screen(const Px& p, const std::string& what) const {
    float ex = 0, ey = 0;
    if (long_screen(screen)) {
      const float m = kNotch * static_cast<float>(std::min(screen.w, screen.h));
      (screen.h > screen.w ? ey : ex) = m;
    }
    EXPECT_FALSE(p.empty()) << what;
    EXPECT_TRUE(p.x0 >= ex && p.y0 >= ey && p.x1 <= static_cast<float>(screen.w) - ex &&
                p.y1 <= static_cast<float>(screen.h) - ey)
        << name(screen) << ": " << what << " is drawn at x " << p.x0 << " to " << p.x1 << ", y "
        << p.y0 << " to " << p.y1;
  }
};

TEST(PhoneScreens, TheHudShowsWholeClearOfTheCornersAndEachOther) {
  for (const Screen& s : kScreens) {
    Game g(s);
    g.close_help();
    const char* paths[] = {"Balance", "Progress", "Title", "Sound"};
    std::vector<std::vector<Px>> parts;
    for (const char* path : paths) {
      const eng::Object& o = g.hud(std::string("Screens/Game Screen/") + path);
      parts.push_back(pieces_under(o));
      g.expect_on_screen(drawn_under(o), path);
    }
    for (size_t a = 0; a < parts.size(); ++a) {
      for (size_t b = a + 1; b < parts.size(); ++b) {
        EXPECT_FALSE(any_overlap(parts[a], parts[b]))
            << name(s) << ": " << paths[a] << " over " << paths[b];
      }
    }
  }
}

TEST(PhoneScreens, EveryScreenAndPanelShowsWhole) {
  for (const Screen& s : kScreens) {
    Game g(s);
    const char* help[] = {"Card", "Hint", "Play"};
    for (const char* part : help) {
      g.expect_on_screen(drawn_under(g.hud(std::string("Screens/Help Screen/") + part)), part);
    }
    g.close_help();

    GAME::_->_ui_Game->set_active(false);
    for (const char* screen : {"Win Screen", "Lose Screen"}) {
      eng::Object& o = g.hud(std::string("Screens/") + screen);
      o.set_active(true);
      g.frames(1);
      g.expect_on_screen(drawn_under(*o.child(1)), std::string(screen) + " title");
      g.expect_on_screen(drawn_under(*o.child(2)), std::string(screen) + " button");
      o.set_active(false);
    }
    GAME::_->_ui_Game->set_active(true);

    Room* room = PROTO::_->_room_S.front().get();
    ASSERT_TRUE(room && room->_Menu);
    room->_perk_S[0]._kol = 1;  // a worker, so that the upgrades show
    open_perk_panel(*room->_Menu);
    g.frames(1);
    const eng::Object& panel = *PROTO::_->_ui_Perk;
    const Px drawn_panel = drawn_under(panel);
    g.expect_on_screen(drawn_panel, "the perk panel");
    EXPECT_FALSE(drawn_panel.overlaps(drawn_under(g.hud("Screens/Game Screen/Title"))))
        << name(s) << ": the perk panel under the level title";
    PROTO::_->_ui_Perk->set_active(false);

    // The mini game's picture with its arrow and label.
    const eng::Object& mini = g.mini_game();
    g.frames(1);
    for (const eng::Canvas* c : mini.get_components_in_children<eng::Canvas>()) {
      for (const eng::Object* part : c->object().children()) {
        g.expect_on_screen(drawn_under(*part), "the mini game's " + part->name());
      }
    }
    EXPECT_FALSE(drawn_under(*mini.find("Staging Panel"))
                     .overlaps(drawn_under(g.hud("Screens/Game Screen/Title"))))
        << name(s) << ": the mini game's picture under the level title";
  }
}

// A touch at the middle of what a control draws does what the control says, at every size;
// after NEXT the next level's HUD is laid out as the first was.
TEST(PhoneScreens, TouchesLandOnTheControlsWhereTheyAreDrawn) {
  for (const Screen& s : kScreens) {
    Game g(s);
    g.close_help();

    Room* room = PROTO::_->_room_S.front().get();
    ASSERT_TRUE(room && room->_Menu);
    room->_perk_S[0]._kol = 1;
    SCORE::_->fn_Chek(5000);
    open_perk_panel(*room->_Menu);
    g.frames(1);
    const eng::Object& buttons = *PROTO::_->_ui_Perk->child(3);
    for (int i = 1; i < 4; ++i) {
      const int before = room->_perk_S[i]._kol;
      g.tap(drawn(*buttons.child(i)->get_component<eng::Button>()).centre());
      EXPECT_EQ(room->_perk_S[i]._kol, before + 1) << name(s) << ": perk button " << i;
    }
    eng::Object& close = *PROTO::_->_ui_Perk->find("Close");
    g.tap(drawn(*close.get_component<eng::Button>()).centre());
    EXPECT_FALSE(PROTO::_->_ui_Perk->active_self()) << name(s) << ": CLOSE";

    // The speaker: off, then on again.
    for (const bool off : {true, false}) {
      g.tap(drawn(g.element<eng::Button>("Screens/Game Screen/Sound")).centre());
      EXPECT_EQ(eng::audio().muted(), off) << name(s) << ": the speaker button";
    }

    // By their middles: the balance may be pulsing from a payment, the title with its time.
    const char* hud[] = {"Balance/Back", "Progress/Back", "Progress/Next", "Title"};
    auto middles = [&] {
      std::vector<eng::Vec2> out;
      for (const char* path : hud) {
        out.push_back(drawn_under(g.hud(std::string("Screens/Game Screen/") + path)).centre());
      }
      return out;
    };
    const std::vector<eng::Vec2> before = middles();
    GAME::_->start_routine(GAME::_->ie_Vin());
    g.frames(40);
    const GAME* first = GAME::_.get();
    g.tap(drawn(g.element<eng::Button>("Screens/Win Screen/Next")).centre());
    g.frames(3);
    ASSERT_NE(GAME::_.get(), first) << name(s) << ": NEXT did not start the next level";
    EXPECT_EQ(ALL::_->_n_Lvl, 1) << name(s);
    EXPECT_TRUE(GAME::_->_ui_Help->active_self()) << name(s);
    g.close_help();
    const std::vector<eng::Vec2> after = middles();
    for (size_t i = 0; i < after.size(); ++i) {
      EXPECT_LT(eng::Vec2::distance(after[i], before[i]), 0.005f * static_cast<float>(s.h))
          << name(s) << ": " << hud[i] << " after NEXT at " << after[i].x << ", " << after[i].y
          << " instead of " << before[i].x << ", " << before[i].y;
    }
  }
}

// The first two hints from where the player reads them, the fresh start and the shelf, read whole
// on the screen (they float over the shelf and over a side bay's car).
TEST(PhoneScreens, TheTutorialsHintsReadWholeFromWhereThePlayerStands) {
  for (const Screen& s : kScreens) {
    Game g(s);
    g.close_help();
    g.frames(90);  // the bays grow in
    eng::Object& room = PROTO::_->_room_S.front()->object();
    const eng::Vec3 fresh = GG::_->transform().position();
    // The shelf the first hint floats over.
    const eng::Vec3 over = room.child(1)->transform().position();
    const Key* shelf = nullptr;
    float nearest = std::numeric_limits<float>::infinity();
    for (const Key* k : room.get_components_in_children<Key>()) {
      const eng::Vec3 d = k->transform().position() - over;
      if (!k->is_unlock_station() && d.x * d.x + d.z * d.z < nearest) {
        shelf = k;
        nearest = d.x * d.x + d.z * d.z;
      }
    }
    ASSERT_NE(shelf, nullptr);
    const std::pair<int, eng::Vec3> views[] = {{1, fresh}, {2, shelf->transform().position()}};
    for (const auto& [hint, spot] : views) {
      for (int i = 1; i <= 3; ++i) room.child(i)->set_active(i == hint);
      g.frames(90);  // the hint pops in
      // The player there facing into the room, the camera rig where it follows to.
      GG::_->transform().set_position(spot);
      eng::Camera::main()->object().parent()->transform().set_position(spot + eng::Vec3{0, 0, 3});
      const eng::TextMesh& text = *room.child(hint)->get_component_in_children<eng::TextMesh>();
      const eng::Font* font = text.font ? text.font.get() : eng::default_font().get();
      ASSERT_TRUE(font);
      Px p;
      for (const eng::GlyphQuad& q : font->layout(text.text, text.text_anchor())) {
        for (const eng::Vec2 c :
             {q.min, q.max, eng::Vec2{q.min.x, q.max.y}, eng::Vec2{q.max.x, q.min.y}}) {
          p.add(eng::Camera::main()->world_to_screen(
              text.transform().transform_point({c.x * text.size, c.y * text.size, 0})));
        }
      }
      EXPECT_TRUE(p.x0 >= 0 && p.x1 <= static_cast<float>(s.w) && p.y0 >= 0 &&
                  p.y1 <= static_cast<float>(s.h))
          << name(s) << ": '" << text.text << "' drawn at x " << p.x0 << " to " << p.x1 << ", y "
          << p.y0 << " to " << p.y1;
    }
  }
}

// A phone turned, or a window resized, mid-game lays the interface out as a start at that size
// does, and the world's view follows.
TEST(PhoneScreens, AScreenThatChangesSizeIsLaidOutAsAFreshStart) {
  const char* paths[] = {"Screens/Game Screen/Balance", "Screens/Game Screen/Progress",
                         "Screens/Game Screen/Title", "Screens/Help Screen"};
  struct Seen {
    std::vector<Px> parts;
    float fov = 0;
  };
  auto look = [&](const Game& g) {
    Seen seen;
    for (const char* path : paths) seen.parts.push_back(drawn_under(g.hud(path)));
    seen.fov = eng::Camera::main()->field_of_view;
    return seen;
  };
  // One scene runs at a time: the fresh starts first, then one game through every size.
  std::vector<Seen> fresh;
  for (const Screen& s : kScreens) fresh.push_back(look(Game(s)));
  Game turned(kScreens[0]);
  for (size_t k = 0; k < std::size(kScreens); ++k) {
    const Screen& s = kScreens[k];
    eng::set_screen_size(s.w, s.h);
    turned.screen = s;
    turned.frames(2);
    const Seen seen = look(turned);
    for (size_t i = 0; i < seen.parts.size(); ++i) {
      const Px& a = seen.parts[i];
      const Px& b = fresh[k].parts[i];
      // By the middle and the width: the title's size pulses with its time shown, and its layers
      // keep the spacing they were made with (a few pixels on a long screen).
      EXPECT_LT(eng::Vec2::distance(a.centre(), b.centre()), 0.005f * static_cast<float>(s.h))
          << name(s) << ": " << paths[i] << " centred at " << a.centre().x << ", " << a.centre().y
          << ", on a fresh start at " << b.centre().x << ", " << b.centre().y;
      EXPECT_NEAR((a.x1 - a.x0) / (b.x1 - b.x0), 1, 0.05f) << name(s) << ": " << paths[i];
    }
    EXPECT_FLOAT_EQ(seen.fov, fresh[k].fov) << name(s);
  }
}

// Dragged past the reach that gives full speed, the knob sits on the stick's ring.
TEST(PhoneScreens, TheStickRingIsAsWideAsTheKnobsReach) {
  for (const Screen& s : kScreens) {
    Game g(s);
    g.close_help();
    const float w = static_cast<float>(s.w);
    const eng::Vec2 down{0.5f * w, 0.3f * static_cast<float>(s.h)};
    eng::input().feed({eng::InputEvent::Kind::TouchDown, 0, down, {}});
    g.frames(1);
    eng::input().feed({eng::InputEvent::Kind::TouchMove, 0, down + eng::Vec2{0.2f * w, 0}, {}});
    g.frames(2);
    const eng::Object* stick = JOY_Ui::_->_ui_Joy.get();
    ASSERT_TRUE(stick && stick->active_in_scene()) << name(s);
    const Px ring = drawn(*stick->find("Ring")->get_component<eng::Image>());
    const Px knob = drawn(*stick->find("Knob")->get_component<eng::Image>());
    const float reach = knob.centre().x - ring.centre().x, radius = (ring.x1 - ring.x0) / 2;
    EXPECT_NEAR(reach, 0.1f * w, 1) << name(s) << ": full speed at a tenth of the width";
    EXPECT_NEAR(reach / radius, 1, 0.1f)
        << name(s) << ": knob " << reach << " px out, ring " << radius << " px";
    eng::input().feed({eng::InputEvent::Kind::TouchUp, 0, down, {}});
    g.frames(1);
  }
}

// How far the view reaches either side of the middle at `depth`, in world units.
float half_width(const eng::Camera& cam, float depth, eng::Vec2 size) {
  const eng::Vec3 left = cam.screen_to_world({0, size.y / 2}, depth);
  const eng::Vec3 right = cam.screen_to_world({size.x, size.y / 2}, depth);
  return eng::Vec3::distance(left, right) / 2;
}

// The world camera and the mini game's staging camera show at least what they show on the
// reference phone across; a tall phone shows more floor above and below instead of cutting
// the sides.
TEST(PhoneScreens, TheWorldShowsAtLeastAsWideAsOnTheReferencePhone) {
  float main_ref = 0, staging_ref = 0, main_tall_ref = 0;
  for (const Screen& s : kScreens) {
    Game g(s);
    const eng::Object* mini = &g.mini_game();
    g.frames(2);
    const eng::Camera& main = *eng::Camera::main();
    const eng::Camera* staging = mini->get_component_in_children<eng::Camera>();
    ASSERT_TRUE(staging && staging->target_texture);
    const eng::Vec2 screen{static_cast<float>(s.w), static_cast<float>(s.h)};
    const eng::Vec2 picture{static_cast<float>(staging->target_texture->width()),
                            static_cast<float>(staging->target_texture->height())};
    const float depth = 20;
    const float m = half_width(main, depth, screen), st = half_width(*staging, depth, picture);
    const float tall = depth * std::tan(main.field_of_view * 0.5f * eng::kPi / 180);
    if (main_ref == 0) {
      main_ref = m;
      staging_ref = st;
      main_tall_ref = tall;
    }
    EXPECT_GE(m, main_ref * 0.999f) << name(s);
    EXPECT_GE(st, staging_ref * 0.999f) << name(s) << ": the mini game's picture";
    EXPECT_GE(tall, main_tall_ref * 0.999f) << name(s) << ": the view's height";
    if (s.w < s.h && static_cast<float>(s.w) / static_cast<float>(s.h) < 0.5625f) {
      EXPECT_NEAR(m, main_ref, main_ref * 0.001f) << name(s) << ": a tall phone sees no wider";
    }
  }
}

}  // namespace
}  // namespace ww
