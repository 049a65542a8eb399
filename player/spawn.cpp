// Where a started player stands: the saved spot when the player's body fits there, else the
// nearest spot that it fits, else the level entrance.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

#include "bays/pit.h"
#include "core/level.h"
#include "core/proto.h"
#include "economy/buy.h"
#include "economy/menu.h"
#include "fx/tween.h"
#include "platform/physics/physics.h"
#include "platform/scene/log.h"
#include "player/ch.h"
#include "player/gg.h"
#include "player/key.h"

namespace ww {
namespace {

// Whether arriving at the collider's object does something: a perk station opens its panel, a
// teleport leaves the level, a purchase zone, a shelf or an unlock station starts to fill, a
// bay takes parts or starts its mini game.
bool acts_on_arrival(const eng::Object& o) {
  return o.get_component_in_parent<Menu>() || o.get_component_in_parent<Tele>() ||
         o.get_component_in_parent<Buy>() || o.get_component_in_parent<Key>() ||
         o.get_component_in_parent<Pit>();
}

// Stations and zones pop in from nothing when they appear, as they do on the first frame: while
// it lives, everything popping in under `root` has the size it grows to.
class Settled {
 public:
  explicit Settled(const eng::Object* root) {
    if (!root) return;
    for (fx_Enable* fx : root->get_components_in_children<fx_Enable>()) {
      eng::Transform& t = fx->transform();
      const eng::Vec3 settled = fx->_v_s * fx->_cur_On.evaluate(1);
      if (t.local_scale() == settled) continue;
      growing_.emplace_back(&t, t.local_scale());
      t.set_local_scale(settled);
    }
  }
  ~Settled() {
    for (auto& [t, scale] : growing_) t->set_local_scale(scale);
  }
  Settled(const Settled&) = delete;
  Settled& operator=(const Settled&) = delete;

 private:
  std::vector<std::pair<eng::Transform*, eng::Vec3>> growing_;
};

}  // namespace

GG::Fit GG::fit_at(eng::Vec3 p, bool saved) {
  transform().set_position(p);
  // A shelf is noticed from the feet, which touch the floor.
  for (const eng::Collider* c : eng::overlap_sphere(p, Ch::shelf_reach)) {
    if (acts_on_arrival(c->object())) return Fit::Acts;
  }
  const eng::CapsuleCollider* body = get_component<eng::CapsuleCollider>();
  if (!body) return Fit::Clear;
  // The body lifted clear of the floor it stands on. Stations and zones count a little beyond
  // it, and so do walls, but for the saved spot: a wall the player leant on then is fine.
  constexpr float lift = 0.05f, margin = 0.05f;
  const float half = std::max(body->height * 0.5f - body->radius, 0.0f);
  eng::Vec3 along;
  along[body->axis] = half;
  const eng::Vec3 lifted = body->center + eng::Vec3::up() * lift;
  const eng::Vec3 a = transform().transform_point(lifted - along);
  const eng::Vec3 b = transform().transform_point(lifted + along);
  const eng::Vec3 s = transform().lossy_scale();
  const float radius = body->radius * std::max({std::fabs(s.x), std::fabs(s.y), std::fabs(s.z)});
  auto others = [this](std::vector<eng::Collider*> found) {
    std::erase_if(found, [this](const eng::Collider* c) {
      return c->object().get_component_in_parent<GG>() == this;
    });
    return found;
  };
  for (const eng::Collider* c : others(eng::overlap_capsule(a, b, radius + margin))) {
    if (acts_on_arrival(c->object())) return Fit::Acts;
  }
  for (const eng::Collider* c :
       others(eng::overlap_capsule(a, b, std::max(radius + (saved ? -margin : margin), 0.0f)))) {
    if (!c->is_trigger) return Fit::Blocked;
  }
  return Fit::Clear;
}

eng::Vec3 GG::start_spot(eng::Vec3 saved) {
  const PROTO* proto = PROTO::_.get();
  auto open = [&](eng::Vec3 p) { return !proto || proto->open_ground(p); };
  const Settled settled(proto ? proto->level_root() : nullptr);
  const char* why = nullptr;
  if (proto && proto->in_closed_room(saved)) {
    // The saved world no longer has that room open (the level or the saved world changed): the
    // floor round about is that room's too, hidden and out of the way, so the player starts
    // where a fresh start does.
    eng::log_info("saved position (", saved.x, ", ", saved.z,
                  ") is in a room that is not open; the player starts at the level entrance");
    return PROTO::entrance();
  }
  if (!open(saved)) {
    // The level or its saved world changed since, or the player waited at the unlock station
    // of a closed room, which stands in that room's area.
    why = ") is off the level's floor or in a closed room";
  } else if (const Fit fit = fit_at(saved, true); fit != Fit::Clear) {
    // On a station or a zone a restart would set it off under the help screen; inside
    // something solid (the level changed since) the player would drop through the floor.
    why = fit == Fit::Acts ? ") touches a station or a zone" : ") is inside something solid";
  } else {
    return saved;
  }
  // The player steps aside, as little as it takes.
  constexpr int kRings = 8, kDirections = 16;
  constexpr float kStep = 0.4f;
  for (int ring = 1; ring <= kRings; ++ring) {
    for (int i = 0; i < kDirections; ++i) {
      const float turn = 2 * std::numbers::pi_v<float> * static_cast<float>(i) / kDirections;
      const eng::Vec3 p =
          saved + eng::Vec3{std::sin(turn), 0, std::cos(turn)} * (kStep * static_cast<float>(ring));
      if (open(p) && fit_at(p, false) == Fit::Clear) {
        eng::log_info("saved position (", saved.x, ", ", saved.z, why,
                      "; the player starts beside it at (", p.x, ", ", p.z, ")");
        return p;
      }
    }
  }
  eng::log_info("saved position (", saved.x, ", ", saved.z, why,
                "; the player starts at the level entrance");
  return PROTO::entrance();
}

}  // namespace ww
