// The shipped workshops on a 720x1280 phone from the game camera: what the player works with
// is in view and large enough to read, and the parts in the arms stand clear of each other.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bays/pit.h"
#include "core/game.h"
#include "core/level.h"
#include "core/proto.h"
#include "core/room.h"
#include "core/score.h"
#include "core/wiring.h"
#include "economy/buy.h"
#include "economy/menu.h"
#include "platform/content/content.h"
#include "platform/input/input.h"
#include "platform/prefs/prefs.h"
#include "platform/render/render.h"
#include "platform/scene/scene.h"
#include "player/ch.h"
#include "player/gg.h"
#include "player/item.h"
#include "player/key.h"

namespace ww {
namespace {

constexpr float kW = 720, kH = 1280;
// The balance, the level bar and the level's title cover the top of the screen.
constexpr float kHudBand = 260;

struct Box {
  eng::Vec3 lo{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
               std::numeric_limits<float>::infinity()};
  eng::Vec3 hi = -lo;
  bool empty() const { return lo.x > hi.x; }
  void add(eng::Vec3 p) {
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
  std::vector<eng::Vec3> corners() const {
    std::vector<eng::Vec3> c;
    for (int i = 0; i < 8; ++i) {
      c.push_back({i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z});
    }
    return c;
  }
};

// The drawn meshes of `o` and below it, in the frame of `frame` (the world when none).
Box mesh_box(const eng::Object& o, const eng::Transform* frame = nullptr) {
  Box b;
  for (const eng::MeshRenderer* r : o.get_components_in_children<eng::MeshRenderer>()) {
    const eng::Mesh* m = r->mesh.get();
    if (!m) continue;
    Box local;
    local.add(m->bounds_min);
    local.add(m->bounds_max);
    for (const eng::Vec3 c : local.corners()) {
      const eng::Vec3 w = r->transform().transform_point(c);
      b.add(frame ? frame->inverse_transform_point(w) : w);
    }
  }
  return b;
}

// The quad a text's glyphs fill, in the world.
Box text_box(const eng::TextMesh& t) {
  Box b;
  const eng::Font* font = t.font ? t.font.get() : eng::default_font().get();
  if (!font) return b;
  for (const eng::GlyphQuad& g : font->layout(t.text, t.text_anchor())) {
    for (const eng::Vec2 p :
         {g.min, g.max, eng::Vec2{g.min.x, g.max.y}, eng::Vec2{g.max.x, g.min.y}}) {
      b.add(t.transform().transform_point({p.x * t.size, p.y * t.size, 0}));
    }
  }
  return b;
}

struct OnScreen {
  float x0, y0, x1, y1;
  bool in_front;
  float width() const { return x1 - x0; }
  float height() const { return y1 - y0; }
  // The share of the box's area within the frame, none when the box reaches behind the eye.
  float share_in_view() const {
    if (!in_front) return 0;
    const float w = std::min(x1, kW) - std::max(x0, 0.0f),
                h = std::min(y1, kH) - std::max(y0, 0.0f);
    return w <= 0 || h <= 0 ? 0 : w * h / (width() * height());
  }
};

OnScreen project(const Box& b) {
  const eng::Camera& cam = *eng::Camera::main();
  const eng::Vec3 eye = cam.transform().position(), ahead = cam.transform().forward();
  OnScreen s{kW * 9, kH * 9, -kW * 9, -kH * 9, true};
  for (const eng::Vec3 c : b.corners()) {
    s.in_front = s.in_front && eng::Vec3::dot(c - eye, ahead) > cam.near_clip;
    const eng::Vec2 p = cam.world_to_screen(c);
    s = {std::min(s.x0, p.x), std::min(s.y0, p.y), std::max(s.x1, p.x), std::max(s.y1, p.y),
         s.in_front};
  }
  return s;
}

// The game running one level from a fresh store, every room opened, the help screen closed.
struct Level {
  eng::Scene scene;
  explicit Level(int level) {
    eng::set_prefs(eng::Prefs::in_memory());
    eng::prefs().set_int("_n_Lvl", level);
    eng::prefs().set_int("_r_Lvl", level);
    wire_game(scene);
    const eng::ContentResult r = eng::load_content(scene, eng::default_content_dir());
    EXPECT_TRUE(r.ok) << r.error;
    frames(1);
    if (GAME::_ && GAME::_->_ui_Help) GAME::_->_ui_Help->set_active(false);
    for (Room* room : LEVEL::_->object().get_components_in_children<Room>(true)) {
      room->object().set_active(true);
    }
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) scene.frame(1.0f / 60);
  }
  // The player at `spot` facing `heading`, the camera rig where it follows to.
  void stand(eng::Vec3 spot, eng::Vec3 heading) {
    GG& gg = *GG::_;
    gg.transform().set_position(spot);
    gg.transform().set_rotation(eng::Quat::look_rotation(heading));
    eng::Object* rig = eng::Camera::main()->object().parent();
    rig->transform().set_position(spot + heading * 3.0f);
  }
};

// How many level templates the shipped content holds.
int shipped_levels() {
  Level first(0);
  return ALL::_ ? static_cast<int>(ALL::_->_pref_LEVEL_S.size()) : 0;
}

// A thing the player works with, where the player stands to use it, the least it must measure
// on the screen, and whether it must keep clear of the interface at the top (a bay's lift may
// reach under it, the car and the bay's floor not).
struct Subject {
  std::string what;
  Box box;
  eng::Vec3 spot;
  float least_px;
  bool below_hud = true;
};

const eng::Vec3 kHeadings[] = {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {-1, 0, 0}};

TEST(Readability, EverythingThePlayerWorksWithIsInViewAndLargeEnough) {
  const int levels = shipped_levels();
  ASSERT_GE(levels, 2);
  for (int level = 0; level < levels; ++level) {
    Level game(level);
    LEVEL& lvl = *LEVEL::_;
    // Cars come into the open bays with their wanted parts.
    game.frames(600);
    std::vector<Subject> subjects;
    int icons = 0;
    for (Key* k : lvl.object().get_components_in_children<Key>()) {
      const eng::Vec3 at = k->transform().position();
      subjects.push_back({(k->is_unlock_station() ? "pad " : "shelf ") + k->object().path(),
                          mesh_box(k->object()), at, k->is_unlock_station() ? 80.0f : 120.0f});
      for (const eng::TextMesh* t : k->object().get_components_in_children<eng::TextMesh>()) {
        if (t->text.empty()) continue;
        subjects.push_back(
            {"price '" + t->text + "' of " + k->object().path(), text_box(*t), at, 20});
      }
    }
    for (Pit* p : lvl.object().get_components_in_children<Pit>()) {
      const eng::Vec3 at = p->transform().position();
      subjects.push_back({"bay " + p->object().path(), mesh_box(p->object()), at, 200, false});
      for (const eng::Ref<Item>& icon : p->_item_S) {
        if (!icon) continue;
        ++icons;
        subjects.push_back(
            {"wanted part of " + p->object().path(), mesh_box(icon->object()), at, 20});
      }
    }
    EXPECT_GE(icons, 2) << "level " << level << ": cars came with wanted parts";
    EXPECT_GE(subjects.size(), 20u) << "level " << level;
    for (const Subject& s : subjects) {
      ASSERT_FALSE(s.box.empty()) << s.what;
      for (const eng::Vec3 heading : kHeadings) {
        game.stand(s.spot, heading);
        const OnScreen thing = project(s.box);
        const OnScreen player = project(mesh_box(GG::_->object()));
        const std::string where = "level " + std::to_string(level) + ", facing (" +
                                  std::to_string(heading.x) + ", " + std::to_string(heading.z) +
                                  "): " + s.what;
        if (heading.x != 0) {
          // Turned across the room the view leads sideways, but keeps the thing in sight.
          EXPECT_GE(thing.share_in_view(), 0.3f) << where;
          continue;
        }
        EXPECT_EQ(thing.share_in_view(), 1.0f) << where << " at x " << thing.x0 << ".." << thing.x1
                                               << ", y " << thing.y0 << ".." << thing.y1;
        if (s.below_hud) {
          EXPECT_LE(thing.y1, kH - kHudBand) << where << " lies under the interface";
        }
        EXPECT_GE(std::min(thing.width(), thing.height()), s.least_px)
            << where << ": " << thing.width() << " x " << thing.height() << " px";
        EXPECT_EQ(player.share_in_view(), 1.0f) << where << ": the player";
        EXPECT_GE(player.height(), 80) << where << ": the player";
      }
    }
  }
}

// The thing of kind T in `from` nearest to `to` along the floor, of those `take` accepts.
template <typename T>
T* nearest(const eng::Object& from, eng::Vec3 to, bool (*take)(const T&) = nullptr) {
  T* best = nullptr;
  float best_d = std::numeric_limits<float>::infinity();
  for (T* c : from.get_components_in_children<T>()) {
    if (take && !take(*c)) continue;
    const eng::Vec3 d = c->transform().position() - to;
    const float d2 = d.x * d.x + d.z * d.z;
    if (d2 < best_d) best = c, best_d = d2;
  }
  return best;
}

// The least height of one line of a hint's text on the screen.
constexpr float kLeastLinePx = 22;

int lines_of(const eng::TextMesh& t) {
  return 1 + static_cast<int>(std::count(t.text.begin(), t.text.end(), '\n'));
}

bool is_shelf(const Key& k) { return !k.is_unlock_station(); }

std::string heading_name(eng::Vec3 h) { return h.z > 0 ? "facing into the room" : "facing back"; }

// The tutorial's hints (children 1, 2 and 3 of the first room) from where the player stands
// when each shows: the first at both starts, the second at the shelf the first points at
// (a part just picked up) and at the car it points at, the third at either car (their money
// makes the balance). Each reads whole, below the interface.
TEST(Readability, TheTutorialsHintsReadWhereThePlayerStandsWhenTheyShow) {
  const int levels = shipped_levels();
  ASSERT_GE(levels, 2);
  for (int level = 0; level < levels; ++level) {
    Level game(level);
    const eng::Vec3 fresh = GG::_->transform().position();
    // The bays grow in over their first second.
    game.frames(90);
    ASSERT_FALSE(PROTO::_->_room_S.empty());
    eng::Object& room = PROTO::_->_room_S[0]->object();
    eng::Object* hints[] = {room.child(1), room.child(2), room.child(3)};
    for (eng::Object* h : hints)
      ASSERT_TRUE(h && h->get_component_in_children<eng::TextMesh>(true));
    const eng::Vec3 at1 = hints[0]->transform().position(), at2 = hints[1]->transform().position();
    const Key* shelf = nearest<Key>(room, at1, is_shelf);
    const Pit* car = nearest<Pit>(room, at2);
    ASSERT_TRUE(shelf && car) << "level " << level;
    // The player reaches a car at its bay's corner nearest the shelf.
    const auto reach = [&](const Pit& bay) {
      const Box marking = mesh_box(*bay.object().child(0));
      const eng::Vec3 from = shelf->transform().position();
      return eng::Vec3{std::clamp(from.x, marking.lo.x, marking.hi.x), 0,
                       std::clamp(from.z, marking.lo.z, marking.hi.z)};
    };
    // Where the player goes next, they face into the room; at the car they may turn back.
    const std::vector<eng::Vec3> in{{0, 0, 1}}, both{{0, 0, 1}, {0, 0, -1}};
    struct View {
      int hint;
      std::string from;
      eng::Vec3 spot;
      std::vector<eng::Vec3> headings;
    };
    std::vector<View> views = {
        {0, "a fresh start", fresh, in},
        {0, "the level entrance", PROTO::entrance(), in},
        {1, "the shelf " + shelf->object().path(), shelf->transform().position(), in},
        {1, "the car in " + car->object().path(), reach(*car), both},
    };
    // The balance passes the mark with money from either car.
    for (const Pit* bay : room.get_components_in_children<Pit>()) {
      views.push_back({2, "the car in " + bay->object().path(), reach(*bay), in});
    }
    for (const View& v : views) {
      for (eng::Object* h : hints) h->set_active(false);
      hints[v.hint]->set_active(true);
      game.frames(90);  // the hint pops in
      const eng::TextMesh& text = *hints[v.hint]->get_component_in_children<eng::TextMesh>();
      for (const eng::Vec3 heading : v.headings) {
        game.stand(v.spot, heading);
        const OnScreen s = project(text_box(text));
        const std::string where = "level " + std::to_string(level) + ", '" + text.text + "' from " +
                                  v.from + ", " + heading_name(heading) + ": x " +
                                  std::to_string(s.x0) + ".." + std::to_string(s.x1) + ", y " +
                                  std::to_string(s.y0) + ".." + std::to_string(s.y1);
        EXPECT_EQ(s.share_in_view(), 1.0f) << where;
        EXPECT_LE(s.y1, kH - kHudBand) << where << " lies under the interface";
        EXPECT_GE(s.height() / lines_of(text), kLeastLinePx)
            << where << ": lines too small to read";
      }
    }
  }
}

// A new player who does what the hints say (the tutorial's recorded input, played on the game
// as the app runs it headless): each hint, once grown in, reads whole in the frame and below
// the interface for a second at least while it shows.
TEST(Readability, TheTutorialsHintsReadThroughoutARunThatFollowsThem) {
  std::string error;
  std::optional<eng::InputScript> script =
      eng::load_input_script(WW_TESTS_DIR "/app/follow_the_hints.json", error);
  ASSERT_TRUE(script) << error;
  const int64_t last = script->events.back().frame;
  eng::set_screen_size(static_cast<int>(kW), static_cast<int>(kH));
  eng::set_prefs(eng::Prefs::in_memory());
  eng::Scene scene;
  scene.random().seed_with(1);
  wire_game(scene);
  const eng::ContentResult r = eng::load_content(scene, eng::default_content_dir());
  ASSERT_TRUE(r.ok) << r.error;
  eng::play_input_script(scene, std::move(*script));
  scene.frame(1.0f / 60);
  ASSERT_FALSE(PROTO::_->_room_S.empty());
  eng::Object& room = PROTO::_->_room_S[0]->object();
  const eng::Ref<eng::Object> hints[] = {room.child(1), room.child(2), room.child(3)};
  int shown[3] = {}, whole[3] = {};
  for (int64_t frame = 1; frame < last; ++frame) {
    scene.frame(1.0f / 60);
    for (int i = 0; i < 3; ++i) {
      eng::Object* h = hints[i].get();
      ASSERT_TRUE(h);
      shown[i] = h->active_in_scene() ? shown[i] + 1 : 0;
      // It pops in: from a third of a second on it stands at its size or above.
      if (shown[i] < 21) continue;
      const eng::TextMesh& text = *h->get_component_in_children<eng::TextMesh>();
      const OnScreen s = project(text_box(text));
      if (s.share_in_view() == 1.0f && s.y1 <= kH - kHudBand &&
          s.height() / lines_of(text) >= kLeastLinePx) {
        ++whole[i];
      }
    }
  }
  for (int i = 0; i < 3; ++i) {
    EXPECT_GE(whole[i], 60) << "hint " << i + 1 << " read whole for a second at least";
  }
}

// What the player sees on arriving, before a step: from a fresh start and from the level
// entrance, the nearest shelf whole and every open bay of the first room, below the interface.
TEST(Readability, TheFirstRoomIsInViewFromEitherStart) {
  const int levels = shipped_levels();
  ASSERT_GE(levels, 2);
  for (int level = 0; level < levels; ++level) {
    Level game(level);
    const eng::Vec3 fresh = GG::_->transform().position();
    game.frames(90);
    eng::Object& room = PROTO::_->_room_S[0]->object();
    for (const auto& [from, spot] :
         {std::pair{std::string("a fresh start"), fresh},
          std::pair{std::string("the level entrance"), PROTO::entrance()}}) {
      // A player who has not moved faces into the room, the camera led ahead of them.
      game.stand(spot, {0, 0, 1});
      const std::string where = "level " + std::to_string(level) + " from " + from + ": ";
      const Key* shelf = nearest<Key>(room, spot, is_shelf);
      ASSERT_TRUE(shelf) << where;
      const OnScreen s = project(mesh_box(shelf->object()));
      EXPECT_EQ(s.share_in_view(), 1.0f) << where << shelf->object().path();
      EXPECT_LE(s.y1, kH - kHudBand) << where << shelf->object().path() << " under the interface";
      int bays = 0;
      for (const Pit* p : room.get_components_in_children<Pit>()) {
        ++bays;
        // The bay's floor marking: its lift may stand taller than the view.
        const OnScreen b = project(mesh_box(*p->object().child(0)));
        EXPECT_GE(b.share_in_view(), 0.3f) << where << p->object().path();
        EXPECT_LE(b.y1, kH - kHudBand)
            << where << p->object().path() << " under the interface, top at " << kH - b.y1;
      }
      EXPECT_GE(bays, 2) << where;
    }
  }
}

// The perk panel opens below the interface at the top: the balance the player buys with, the
// level bar and the level's title read whole above it, none of them drawn over its edge.
TEST(Readability, ThePerkPanelKeepsClearOfTheInterfaceAtTheTop) {
  Level game(0);
  eng::Object& panel = *PROTO::_->_ui_Perk;
  panel.set_active(true);
  game.frames(2);
  const eng::Element* back = panel.get_component<eng::Element>();
  ASSERT_TRUE(back);
  const float top = back->rect().max.y;
  int texts = 0;
  for (const eng::Text* t : GAME::_->_ui_Game->get_components_in_children<eng::Text>()) {
    if (t->text.empty()) continue;
    ++texts;
    EXPECT_GE(t->rect().min.y, top) << t->object().path() << " '" << t->text << "' reaches down to "
                                    << t->rect().min.y << ", the panel up to " << top;
  }
  EXPECT_GE(texts, 4) << "the balance, the level bar's two numbers and the title";
}

// Every line the interface writes keeps within its box: the screens, the HUD and the perk
// panel, shown or not.
TEST(Readability, EveryInterfaceTextKeepsWithinItsBox) {
  Level game(0);
  int lines = 0;
  for (const eng::Text* t : GAME::_->object().get_components_in_children<eng::Text>(true)) {
    const eng::Font& font = t->font ? *t->font.get() : *eng::default_font();
    size_t from = 0;
    for (;;) {
      const size_t end = t->text.find('\n', from);
      const std::string line = t->text.substr(from, end - from);
      if (!line.empty()) {
        ++lines;
        EXPECT_LE(font.measure(line).x * t->font_size, t->rect_size().x + 0.5f)
            << t->object().path() << ": '" << line << "'";
      }
      if (end == std::string::npos) break;
      from = end + 1;
    }
  }
  EXPECT_GE(lines, 10);
}

// The balance keeps within its pill however many digits it has, and an amount of the usual
// length reads at the authored size.
TEST(Readability, TheBalanceKeepsWithinItsPillAtAnyAmount) {
  Level game(0);
  SCORE& score = *SCORE::_;
  eng::Text& amount = *score._Txt;
  const float authored = amount.font_size;
  const eng::Font& font = amount.font ? *amount.font.get() : *eng::default_font();
  for (const float balance : {120.0f, 754360.0f, 123456789.0f, 0.0f}) {
    score._many = balance;
    score._curr = balance;
    game.frames(1);
    const float wide = font.measure(amount.text).x * amount.font_size;
    EXPECT_LE(wide, amount.rect_size().x + 0.5f) << amount.text;
    if (amount.text.size() <= 3) {
      EXPECT_EQ(amount.font_size, authored) << amount.text;
    }
  }
}

// The balance reads in whole amounts: so does every price of the shipped workshops, once the
// later rooms' prices are scaled, so that a player who reads the price as the balance can pay it.
TEST(Readability, TheShippedWorkshopsPricesAreWholeAmounts) {
  const int levels = shipped_levels();
  ASSERT_GE(levels, 2);
  for (int level = 0; level < levels; ++level) {
    Level game(level);
    game.frames(2);
    std::vector<std::pair<std::string, float>> prices;
    for (const Key* k : LEVEL::_->object().get_components_in_children<Key>(true)) {
      prices.emplace_back(k->object().path(), k->_cena);
    }
    for (const Buy* b : LEVEL::_->object().get_components_in_children<Buy>(true)) {
      prices.emplace_back(b->object().path(), b->_Cena);
    }
    for (const eng::Ref<Room>& room : PROTO::_->_room_S) {
      for (const Perk& p : room->_perk_S) {
        for (const float c : p._cena) prices.emplace_back(room->object().path() + " " + p._name, c);
      }
    }
    EXPECT_GE(prices.size(), 20u) << "level " << level;
    for (const auto& [what, price] : prices) {
      EXPECT_EQ(price, std::trunc(price)) << "level " << level << ": " << what;
    }
  }
}

// Every kind of part the shelves hand out, carried two of a kind in a full stack: each part
// sits clear above the one below it from the arms up, and the camera sees it whole.
TEST(Readability, CarriedPartsStandClearOfEachOtherInView) {
  const int levels = shipped_levels();
  ASSERT_GE(levels, 2);
  for (int level = 0; level < levels; ++level) {
    Level game(level);
    std::vector<const eng::Object*> kinds;
    for (const Key* k : LEVEL::_->object().get_components_in_children<Key>()) {
      const eng::Object* part = k->_pref_Item.get();
      if (part && std::find(kinds.begin(), kinds.end(), part) == kinds.end()) kinds.push_back(part);
    }
    ASSERT_GE(kinds.size(), 5u) << "level " << level;
    Ch& ch = *GG::_->_Ch;
    ch._max_item = 2 * static_cast<int>(kinds.size());
    ch.fn_Gabr();
    for (const eng::Object* part : kinds) {
      for (int twice = 0; twice < 2; ++twice) ASSERT_TRUE(ch.carry(*part)) << part->name();
    }
    game.stand(GG::_->transform().position(), {0, 0, -1});
    float below = 0.9f;  // the hands
    for (const eng::Ref<Item>& it : ch._item_S) {
      const Box b = mesh_box(it->object(), &ch.transform());
      const std::string what = "level " + std::to_string(level) + ": " + it->object().name();
      EXPECT_GE(b.lo.y, below - 0.001f) << what << " reaches into the part below it";
      if (it == ch._item_S.front()) {
        EXPECT_LT(b.lo.y, 1.0f) << what << " is not in the hands";
      }
      below = b.hi.y;
      const OnScreen s = project(mesh_box(it->object()));
      EXPECT_GE(std::max(s.width(), s.height()), 20) << what;
    }
  }
}

}  // namespace
}  // namespace ww
