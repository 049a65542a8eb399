// Where the player may stand when a level starts or is entered: over the level, on its walkable
// floor where it has a navigation mesh, and outside every closed room area, all judged by what
// the level holds (inactive parts included).
#include <algorithm>
#include <array>
#include <limits>
#include <vector>

#include "core/proto.h"
#include "core/room.h"
#include "platform/nav/nav.h"
#include "platform/physics/physics.h"

namespace ww {
namespace {

// A floor-plan rectangle (x and z) around a part of the level.
struct Plan {
  float x0 = std::numeric_limits<float>::infinity(), z0 = x0;
  float x1 = -x0, z1 = -x0;

  void add(eng::Vec3 p) {
    x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
    z0 = std::min(z0, p.z), z1 = std::max(z1, p.z);
  }
  bool empty() const { return x0 > x1; }
  bool contains(eng::Vec3 p) const {
    constexpr float margin = 0.5f;
    return p.x >= x0 - margin && p.x <= x1 + margin && p.z >= z0 - margin && p.z <= z1 + margin;
  }
};

// The leaves of the hierarchy and the boxes of its colliders: grouping objects sit anywhere
// (often at the origin) and say nothing about where their contents are.
Plan plan_of(const eng::Object& top) {
  Plan plan;
  top.walk([&](const eng::Object& o) {
    if (o.children().empty()) plan.add(o.transform().position());
    for (const eng::BoxCollider* box : o.get_components<eng::BoxCollider>()) {
      for (int i = 0; i < 8; ++i) {
        const eng::Vec3 corner{i & 1 ? 0.5f : -0.5f, i & 2 ? 0.5f : -0.5f, i & 4 ? 0.5f : -0.5f};
        plan.add(o.transform().transform_point(box->center + eng::Vec3::scale(corner, box->size)));
      }
    }
  });
  return plan;
}

// The plan of `top` without its child `skip` (and what lies under that).
Plan plan_without(const eng::Object& top, const eng::Object& skip) {
  Plan plan;
  for (const eng::Object* c : top.children()) {
    if (c == &skip) continue;
    const Plan part = plan_of(*c);
    if (part.empty()) continue;
    plan.add({part.x0, 0, part.z0});
    plan.add({part.x1, 0, part.z1});
  }
  return plan;
}

// The first solid, fixed thing along the floor from `from` towards `dir` within `reach`: a wall,
// a partition. Bodies that move (the player, a worker, money) are looked past.
float to_wall(eng::Vec3 from, eng::Vec3 dir, float reach) {
  float gone = 0;
  for (int i = 0; i < 8 && gone < reach; ++i) {
    eng::RaycastHit hit;
    if (!eng::raycast(from + dir * gone, dir, hit, reach - gone)) return reach;
    const float at = gone + eng::Vec3::distance(from + dir * gone, hit.point);
    if (!hit.rigidbody) return at;
    gone = at + 0.05f;
  }
  return reach;
}

// A closed room's contents are hidden, but its floor runs on to the walls round them: each side
// of the plan moves out to the wall that most of the rays along the floor across that side meet
// (one may pass a doorway, or meet a post). A side with no wall within reach stays where the
// contents end.
Plan out_to_walls(Plan plan) {
  constexpr float kReach = 12;
  constexpr int kRays = 7;
  constexpr float kKnee = 0.5f;
  const Plan inner = plan;
  const struct {
    eng::Vec3 dir;
    float* side;
  } sides[] = {
      {{-1, 0, 0}, &plan.x0}, {{1, 0, 0}, &plan.x1}, {{0, 0, -1}, &plan.z0}, {{0, 0, 1}, &plan.z1}};
  for (const auto& s : sides) {
    std::array<float, kRays> walls{};
    for (int i = 0; i < kRays; ++i) {
      const float t = (static_cast<float>(i) + 0.5f) / kRays;
      const eng::Vec3 from = s.dir.x != 0 ? eng::Vec3{s.dir.x < 0 ? inner.x0 : inner.x1, kKnee,
                                                      inner.z0 + (inner.z1 - inner.z0) * t}
                                          : eng::Vec3{inner.x0 + (inner.x1 - inner.x0) * t, kKnee,
                                                      s.dir.z < 0 ? inner.z0 : inner.z1};
      walls[static_cast<size_t>(i)] = to_wall(from, s.dir, kReach);
    }
    std::nth_element(walls.begin(), walls.begin() + kRays / 2, walls.end());
    const float wall = walls[kRays / 2];
    if (wall < kReach) *s.side += (s.dir.x + s.dir.z) * wall;
  }
  return plan;
}

// The level's painted yard and dressing lie within its plan but hold no floor: only the mesh
// says where a character can stand. A level without one is judged by its plan alone.
bool walkable(const eng::Object& root, eng::Vec3 p) {
  const eng::NavSurface* nav = root.get_component<eng::NavSurface>();
  if (!nav || !nav->baked()) return true;
  constexpr float reach = 1.0f;  // a wall's or an obstacle's margin around the mesh
  eng::Vec3 q;
  if (!nav->nearest_point(p, q, reach)) return false;
  return eng::Vec3::distance({q.x, 0, q.z}, {p.x, 0, p.z}) <= reach;
}

}  // namespace

bool PROTO::open_ground(eng::Vec3 p) const {
  const eng::Object* root = level_root();
  if (!root) return true;
  return plan_of(*root).contains(p) && walkable(*root, p) && !in_closed_room(p);
}

bool PROTO::in_closed_room(eng::Vec3 p) const {
  std::vector<const Room*> closed;
  for (const eng::Ref<Room>& ref : _room_S) {
    const Room* room = ref.get();
    if (!room || !room->area()) continue;
    if (!room->object().active_self()) {
      closed.push_back(room);
    } else if (plan_of(*room->area()).contains(p)) {
      return false;
    }
  }
  // A closed room's area also holds the way up to its unlock station, where a player waits to
  // buy it: that stays open.
  return std::any_of(closed.begin(), closed.end(), [&](const Room* room) {
    return !plan_without(*room->area(), room->object()).contains(p) &&
           out_to_walls(plan_of(room->object())).contains(p);
  });
}

}  // namespace ww
