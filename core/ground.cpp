// Where the player may stand when a level starts or is entered: over the level, on its walkable
// floor where it has a navigation mesh, and outside every closed room area, all judged by what
// the level holds (inactive parts included).
#include <algorithm>
#include <limits>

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
  // A closed room's area also holds the way up to its unlock station, where a player waits to
  // buy it: only the room's own contents are closed.
  bool closed = false;
  for (const eng::Ref<Room>& ref : _room_S) {
    const Room* room = ref.get();
    if (!room || !room->area()) continue;
    if (room->object().active_self()) {
      if (plan_of(*room->area()).contains(p)) return false;
    } else if (plan_of(room->object()).contains(p)) {
      closed = true;
    }
  }
  return closed;
}

}  // namespace ww
