// The shipped workshops on a 720x1280 phone from the game camera: what the player works with
// is in view and large enough to read, and the parts in the arms stand clear of each other.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "bays/pit.h"
#include "core/game.h"
#include "core/level.h"
#include "core/proto.h"
#include "core/room.h"
#include "core/wiring.h"
#include "platform/content/content.h"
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
