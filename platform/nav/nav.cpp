/*
 * Bakes walkable meshes from scene geometry and moves agents over them with Detour's crowd, while
 * obstacles cut holes into the meshes. Components hold settings and a link with runtime state;
 * NavService keeps lists of them and does the work once per frame in after_update. The sequence
 * there matters: obstacles, tiles, agent steering, crowd step, then copying results back to the
 * objects. A surface owns its world and the links refer to it weakly, so replacing a world makes
 * agents and obstacles attach themselves again on the next frame.
 */
#include "platform/nav/nav.h"

#include <DetourCommon.h>

#include <algorithm>
#include <cmath>

#include "platform/nav/nav_world.h"
#include "platform/physics/physics.h"
#include "platform/scene/log.h"
#include "platform/scene/scene.h"
#include "platform/scene/timeline.h"

namespace eng {
namespace {

// Counts successful bakes. world_for compares these numbers to find the newest mesh for objects
// that are not under a surface.
uint64_t g_bake_serial = 0;

// Closer than this to its goal an agent has arrived (the mesh's edges are not exact).
constexpr float kArriveEpsilon = 0.01f;
// Destinations closer than this to the current one change nothing.
constexpr float kSameTarget = 1e-3f;
// Polygons searched to find whether a goal can be reached at all.
constexpr int kPathProbe = 512;
// An object further than this from where the agent put it was moved by someone else.
constexpr float kMovedEpsilon = 1e-4f;
// Agents push apart at up to this share of their own speed: the push is a speed, and one as
// large as an agent's walk cancels it when two meet face to face, so that they stand there.
constexpr float kSeparationShare = 0.5f;
// Larger outside pushes than this re-place the agent instead of sliding it along the mesh.
constexpr float kWarpDistance = 2.0f;
// How far from the mesh an agent may stand and still be placed onto it.
constexpr float kPlaceReach = 10.0f;
// How far a destination is looked for on the mesh.
constexpr float kDestinationReach = 1e4f;
// Two agents walking into each other that have barely moved this long step aside, each to its
// right of the other, for a moment; then they take up their ways again.
constexpr float kStandoffSeconds = 0.3f;
constexpr float kAsideSeconds = 0.4f;
constexpr float kAsideShare = 0.6f;  // of the agent's speed

Vec3 to_vec(const float* v) { return {v[0], v[1], v[2]}; }

// Ignores height, because the mesh surface can lie somewhat above or below the real floor.
float dist_2d(Vec3 a, Vec3 b) { return std::hypot(a.x - b.x, a.z - b.z); }

// Yaw in radians about y: 0 along +z and pi / 2 along +x.
float yaw_of(const Transform& t) {
  const Vec3 f = t.forward();
  return std::atan2(f.x, f.z);
}

// remainder folds the difference into [-pi, pi], so 3.1 and -3.1 are about 0.08 apart rather than
// 6.2.
float angle_between(float a, float b) { return std::fabs(std::remainder(a - b, 2.0f * kPi)); }

bool finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Translates the component's settings into crowd parameters. The search ranges grow with the
// agent: a radius of 0.5 looks 6 units around for neighbours and 15 ahead for shortcuts.
dtCrowdAgentParams agent_params(const NavAgent& a) {
  dtCrowdAgentParams p{};
  p.radius = a.radius;
  p.height = a.height;
  p.maxAcceleration = a.acceleration;
  p.maxSpeed = a.speed;
  p.collisionQueryRange = a.radius * 12.0f;
  p.pathOptimizationRange = a.radius * 30.0f;
  p.updateFlags = DT_CROWD_ANTICIPATE_TURNS | DT_CROWD_OPTIMIZE_VIS | DT_CROWD_OPTIMIZE_TOPO |
                  DT_CROWD_OBSTACLE_AVOIDANCE | DT_CROWD_SEPARATION;
  p.obstacleAvoidanceType = 0;
  p.separationWeight = a.speed * kSeparationShare;
  return p;
}

// Leaves out the two ranges, which follow from the radius, and the avoidance type, which is
// constant. A parameter that agent_params starts to vary on its own must be added here, or changes
// to it will not reach the crowd.
bool same_params(const dtCrowdAgentParams& a, const dtCrowdAgentParams& b) {
  return a.radius == b.radius && a.height == b.height && a.maxAcceleration == b.maxAcceleration &&
         a.maxSpeed == b.maxSpeed && a.updateFlags == b.updateFlags &&
         a.separationWeight == b.separationWeight;
}

template <class T>
void forget(std::vector<Ref<T>>& list, const T& c) {
  // Drops dead references along with the given component, so the add methods can call this first
  // and never list a component twice.
  const Handle h = c.handle();
  list.erase(std::remove_if(list.begin(), list.end(),
                            [&](const Ref<T>& r) { return r.handle() == h || !r; }),
             list.end());
}

// The object's static, solid colliders (a body's colliders move, so they are left out).
void add_static_colliders(const Object& o, const Mat4& to_world, bool walkable,
                          NavTriangles& tris) {
  if (o.get_component_in_parent<Rigidbody>(true)) return;
  for (Collider* c : o.get_components<Collider>()) {
    if (!c->enabled() || c->is_trigger) continue;
    if (auto* box = dynamic_cast<BoxCollider*>(c)) {
      tris.add_box(box->center, box->size, to_world, walkable);
    } else if (auto* ball = dynamic_cast<SphereCollider*>(c)) {
      // The scale of twice the radius takes the builtin sphere to have a diameter of 1.
      const Mat4 m =
          to_world * Mat4::trs(ball->center, Quat::identity(), Vec3::one() * (ball->radius * 2));
      tris.add(*builtin_mesh("sphere"), m, walkable);
    } else if (auto* cap = dynamic_cast<CapsuleCollider*>(c)) {
      // Its bounding box: close enough for the mesh's cells.
      Vec3 size = Vec3::one() * (cap->radius * 2);
      // The long side is at least the diameter, as a capsule cannot be shorter than its two caps.
      // Radius 0.5, height 2 and axis 1 give a box of 1 x 2 x 1.
      size[std::clamp(cap->axis.get(), 0, 2)] = std::max(cap->height.get(), cap->radius * 2);
      tris.add_box(cap->center, size, to_world, walkable);
    } else if (auto* mc = dynamic_cast<MeshCollider*>(c)) {
      if (mc->mesh.get()) tris.add(*mc->mesh->get(), to_world, walkable);
    }
  }
}

}  // namespace

// Scene service that holds the navigation components and drives them each frame. The lists hold
// references, not ownership; dead entries are dropped before a frame's work. The static helpers
// change a single link, so components can call them directly.
class NavService : public Service {
 public:
  static NavService& of(Scene& scene) {
    install_nav(scene);
    return *scene.service<NavService>();
  }

  void after_update(float dt) override;

  void add_surface(NavSurface& s) {
    forget(surfaces_, s);
    surfaces_.emplace_back(s);
  }
  void remove_surface(NavSurface& s) { forget(surfaces_, s); }
  void add_agent(NavAgent& a) {
    forget(agents_, a);
    agents_.emplace_back(a);
  }
  // Frees the crowd slot but keeps the link with its destination, so an agent that is disabled on
  // its way sets off again when it is enabled.
  void remove_agent(NavAgent& a) {
    forget(agents_, a);
    leave_crowd(*link(a));
  }
  void add_obstacle(NavObstacle& o) {
    forget(obstacles_, o);
    obstacles_.emplace_back(o);
  }
  void remove_obstacle(NavObstacle& o) {
    forget(obstacles_, o);
    NavObstacleLink& l = *link(o);
    // Must come before the world is reset, because lift reaches the tile cache through it.
    lift(l);
    l.world.reset();
    l.seen = false;
  }

  // Created on first use, so a destination can be set on an agent that has not been enabled yet.
  static std::shared_ptr<NavAgentLink>& link(NavAgent& a) {
    if (!a.link_.value) a.link_.value = std::make_shared<NavAgentLink>();
    return a.link_.value;
  }
  static std::shared_ptr<NavObstacleLink>& link(NavObstacle& o) {
    if (!o.link_.value) o.link_.value = std::make_shared<NavObstacleLink>();
    return o.link_.value;
  }

  // The mesh of the nearest surface above `o`, or of the newest one when it has none.
  std::shared_ptr<NavWorld> world_for(const Object& o) const {
    // A surface above the object decides even when it has no baked mesh; the result is then null
    // and no other surface is tried.
    if (NavSurface* s = o.get_component_in_parent<NavSurface>(true)) return s->world_.value;
    std::shared_ptr<NavWorld> best;
    for (const Ref<NavSurface>& r : surfaces_) {
      const std::shared_ptr<NavWorld>& w = r ? r->world_.value : nullptr;
      if (w && (!best || w->serial > best->serial)) best = w;
    }
    return best;
  }

  // Takes the agent out of its crowd if that still exists and clears what belonged to the slot.
  // moving, wanted and destination survive on purpose: after joining again, requested = false
  // makes agent_before plan the way afresh.
  static void leave_crowd(NavAgentLink& l) {
    if (std::shared_ptr<NavWorld> w = l.world.lock(); w && l.index >= 0) {
      w->crowd->removeAgent(l.index);
    }
    l.index = -1;
    l.requested = false;
    l.approach = false;
    l.velocity = Vec3::zero();
    l.standoff = 0;
    l.aside = 0;
  }

  static void lift(NavObstacleLink& l) {
    if (!l.cut) return;
    if (std::shared_ptr<NavWorld> w = l.world.lock(); w && w->cache) {
      // The cache can refuse a removal, for instance when its request queue is full. The reference
      // then goes on the world's removals list, while the link already counts as uncut.
      if (dtStatusFailed(w->cache->removeObstacle(l.ref))) w->removals.push_back(l.ref);
    }
    l.cut = false;
    l.ref = 0;
  }

  // Places the agent onto its world's mesh at its object's position (or warps it there).
  static void join_crowd(NavAgent& a, NavAgentLink& l, NavWorld& w) {
    Vec3 p;
    const Vec3 at = a.transform().position();
    // Looks close by first and widens up to kPlaceReach. If nothing is found the index stays
    // negative, and agent_before tries again next frame.
    if (!w.nearest_widening(at, a.radius * 2, kPlaceReach, p)) return;
    const dtCrowdAgentParams params = agent_params(a);
    const float pos[3] = {p.x, p.y, p.z};
    l.index = w.crowd->addAgent(pos, &params);
    if (l.index < 0) {
      log_warn("nav: ", a.object().path(), ": the crowd is full; the agent stays where it is");
      return;
    }
    l.requested = false;
    l.approach = false;
    if (a.update_position) a.transform().set_position(p);
    // Reads the position back instead of keeping p, since the transform may return a slightly
    // different value. agent_before compares against this to detect moves from outside.
    l.written = a.transform().position();
    l.wrote = true;
  }

  // Ends the trip but leaves the agent in the crowd. The index must be valid, and destination
  // keeps its last value.
  static void arrive(NavAgentLink& l, NavWorld& w) {
    w.crowd->resetMoveTarget(l.index);
    l.moving = false;
    l.approach = false;
    l.standoff = 0;
    l.aside = 0;  // a step aside belongs to the way it broke off
  }

  void obstacle_step(NavObstacle& o);
  void agent_before(NavAgent& a, float dt);
  void agent_after(NavAgent& a, float dt);
  // Notices two agents stuck walking into each other and sets this one stepping aside.
  static void watch_standoff(const NavAgent& a, NavAgentLink& l, NavWorld& w,
                             const dtCrowdAgent& ag, float dt);

 private:
  std::vector<Ref<NavSurface>> surfaces_;
  std::vector<Ref<NavAgent>> agents_;
  std::vector<Ref<NavObstacle>> obstacles_;
};

// Adds the service only if the scene lacks one, so repeated calls do no harm.
void install_nav(Scene& scene) {
  if (!scene.service<NavService>()) scene.add_service<NavService>();
}

void register_nav_types() {
  register_component<NavSurface>("NavSurface");
  register_component<NavGeometry>("NavGeometry");
  register_component<NavAgent>("NavAgent");
  register_component<NavObstacle>("NavObstacle");
}

// ---- NavSurface ----

void NavSurface::fields(Fields& f) {
  f("agent_radius", agent_radius)("agent_height", agent_height)("agent_climb", agent_climb);
  f("max_slope", max_slope)("cell_size", cell_size)("cell_height", cell_height);
  f("tile_size", tile_size)("max_obstacles", max_obstacles);
}

std::string NavSurface::validate() const {
  // The negated comparisons also reject NaN, which would pass a plain agent_radius <= 0 test.
  if (!(agent_radius > 0) || !(agent_height > 0)) return "agent radius and height must be > 0";
  if (!(agent_climb >= 0)) return "agent climb must be >= 0";
  if (!(max_slope > 0 && max_slope < 90)) return "max slope must be between 0 and 90 degrees";
  if (!(cell_size > 0) || !(cell_height > 0)) return "cell sizes must be > 0";
  if (tile_size < 8 || tile_size > 200) return "tile size must be 8 to 200 cells";
  if (max_obstacles < 1 || max_obstacles > 4096) return "max obstacles must be 1 to 4096";
  return "";
}

void NavSurface::awake() {
  NavService::of(object().scene()).add_surface(*this);
  rebake();
}

void NavSurface::on_destroy() {
  // Looks the service up without creating one, as of() would do during teardown.
  if (NavService* s = object().scene().service<NavService>()) s->remove_surface(*this);
  world_.value.reset();
}

bool NavSurface::baked() const { return world_.value != nullptr; }

int NavSurface::tile_count() const { return world_.value ? world_.value->tiles : 0; }

// Collects the geometry below this object and replaces the whole world. Agents and obstacles
// notice the change through their weak references on the next frame. A failed bake leaves no world
// at all, not the previous one.
void NavSurface::rebake() {
  const double began = process_seconds();
  NavTriangles tris;
  object().walk([&](Object& o) {
    for (NavGeometry* g : o.get_components<NavGeometry>()) {
      if (!g->enabled()) continue;
      const Mat4 to_world = o.transform().local_to_world();
      // The sources have an order: colliders, then a loaded mesh, then the box. A mesh that is
      // named but not loaded is reported and left out, so the box does not silently take its
      // place.
      if (g->colliders) {
        add_static_colliders(o, to_world, g->walkable, tris);
      } else if (g->mesh) {
        tris.add(*g->mesh.get(), to_world, g->walkable);
      } else if (!g->mesh.name.empty()) {
        log_warn("nav: ", o.path(), ": mesh '", g->mesh.name, "' is not loaded; left out");
      } else {
        tris.add_box(g->center, g->size, to_world, g->walkable);
      }
    }
  });
  const NavBakeConfig config{agent_radius, agent_height, agent_climb, max_slope,
                             cell_size,    cell_height,  tile_size,   max_obstacles};
  std::string problem;
  world_.value = bake_nav_world(config, tris, "nav-" + object().path(), problem);
  if (!world_.value) {
    log_warn("nav: ", object().path(), ": ", problem, "; agents stay where they are");
    return;
  }
  world_.value->serial = ++g_bake_serial;
  record_event("navigation baked", began);
  log_info("nav: ", object().path(), ": ", world_.value->tiles, " tiles from ", tris.tri_count(),
           " triangles in ", (process_seconds() - began) * 1e3, " ms",
           world_.value->from_cache ? " (from the cache)" : "");
}

bool NavSurface::nearest_point(Vec3 p, Vec3& out, float search) const {
  // Starts with a radius of at most 0.5 so that a close point is preferred, then widens to the
  // caller's limit.
  return world_.value &&
         world_.value->nearest_widening(p, std::min(search, 0.5f), search, out) != 0;
}

bool NavSurface::find_path(Vec3 from, Vec3 to, std::vector<Vec3>& corners) const {
  // Cleared before the checks, so a failed call does not leave the corners of an earlier path.
  corners.clear();
  const NavWorld* w = world_.value.get();
  if (!w || !finite(from) || !finite(to)) return false;
  Vec3 start, goal;
  const dtPolyRef first = w->nearest_widening(from, agent_radius * 2, kPlaceReach, start);
  dtPolyRef last = w->nearest_widening(to, agent_radius * 2, kPlaceReach, goal);
  if (!first || !last) return false;
  dtPolyRef path[kPathProbe];
  int n = 0;
  const float s[3] = {start.x, start.y, start.z};
  float g[3] = {goal.x, goal.y, goal.z};
  const dtStatus found = w->query->findPath(first, last, s, g, &w->filter, path, &n, kPathProbe);
  if (!dtStatusSucceed(found) || n == 0) return false;
  // The path stops short when the goal cannot be reached or the search hits its limit. The goal is
  // then pulled to a point reachable from the last polygon, and the call still returns true.
  if (path[n - 1] != last) {
    w->nearest_reachable(path[n - 1], goal, goal);
    g[0] = goal.x, g[1] = goal.y, g[2] = goal.z;
  }
  constexpr int kMaxCorners = 64;
  float points[kMaxCorners * 3];
  int count = 0;
  // At most 64 corners are written, so a longer path ends before its goal.
  if (!dtStatusSucceed(w->query->findStraightPath(s, g, path, n, points, nullptr, nullptr, &count,
                                                  kMaxCorners))) {
    return false;
  }
  for (int i = 0; i < count; ++i) corners.push_back(to_vec(points + 3 * static_cast<ptrdiff_t>(i)));
  return !corners.empty();
}

// ---- NavGeometry ----

void NavGeometry::fields(Fields& f) {
  f("mesh", mesh)("center", center)("size", size)("colliders", colliders)("walkable", walkable);
}

std::string NavGeometry::validate() const {
  // The size matters only when the box is the source, so it is not checked when colliders or a
  // mesh are used.
  if (!colliders && !mesh && !(size.x > 0 && size.y > 0 && size.z > 0)) {
    return "box size must be > 0";
  }
  return "";
}

// ---- NavAgent ----

void NavAgent::fields(Fields& f) {
  f("speed", speed)("angular_speed", angular_speed)("acceleration", acceleration);
  f("auto_braking", auto_braking)("stopping_distance", stopping_distance);
  f("radius", radius)("height", height);
  f("update_position", update_position)("update_rotation", update_rotation);
}

std::string NavAgent::validate() const {
  if (!(speed >= 0) || !(angular_speed >= 0) || !(acceleration >= 0)) {
    return "speed, angular speed and acceleration must be >= 0";
  }
  if (!(stopping_distance >= 0)) return "stopping distance must be >= 0";
  if (!(radius > 0) || !(height > 0)) return "radius and height must be > 0";
  return "";
}

void NavAgent::on_enable() { NavService::of(object().scene()).add_agent(*this); }

void NavAgent::on_disable() {
  if (NavService* s = object().scene().service<NavService>()) s->remove_agent(*this);
}

// Only records the wish; the search happens in agent_before. True means that the target was
// accepted, not that it can be reached.
bool NavAgent::set_destination(Vec3 target) {
  if (!finite(target)) {
    log_warn("nav: ", object().path(), ": destination (", target.x, ", ", target.y, ", ", target.z,
             ") is not a number; ignored");
    return false;
  }
  NavAgentLink& l = *NavService::link(*this);
  // Compares with wanted and not with destination, because planning moves destination onto the
  // mesh. Otherwise a caller repeating the same off-mesh target each frame would force a new
  // search each time.
  if (l.moving && Vec3::distance(l.wanted, target) < kSameTarget) return true;
  l.wanted = target;
  l.destination = target;
  l.moving = true;
  l.requested = false;
  l.approach = false;
  return true;
}

Vec3 NavAgent::destination() const { return link_.value ? link_.value->destination : Vec3{}; }

// True from the moment a destination is accepted until arrival or a reset, so also before a path
// has been searched.
bool NavAgent::has_path() const { return link_.value && link_.value->moving; }

Vec3 NavAgent::velocity() const { return link_.value ? link_.value->velocity : Vec3{}; }

// The straight distance, not the length of the path around walls, and 0 without a destination.
float NavAgent::remaining_distance() const {
  if (!has_path()) return 0;
  return Vec3::distance(transform().position(), link_.value->destination);
}

bool NavAgent::on_mesh() const {
  return link_.value && link_.value->index >= 0 && !link_.value->world.expired();
}

void NavAgent::warp(Vec3 p) {
  NavAgentLink& l = *NavService::link(*this);
  const std::shared_ptr<NavWorld> w = l.world.lock();
  // The order counts: join_crowd reads the object's position, so the object must move first. The
  // destination is kept and planned again from the new place. Without a world, or while disabled,
  // only the object moves.
  NavService::leave_crowd(l);
  transform().set_position(p);
  if (w && is_active_and_enabled()) NavService::join_crowd(*this, l, *w);
}

void NavAgent::reset_path() {
  NavAgentLink& l = *NavService::link(*this);
  if (std::shared_ptr<NavWorld> w = l.world.lock(); w && l.index >= 0) {
    NavService::arrive(l, *w);
  }
  // Repeated here because arrive runs only for an agent in a crowd; a destination set before
  // joining must be dropped as well.
  l.moving = false;
  l.approach = false;
  l.aside = 0;
}

// ---- NavObstacle ----

void NavObstacle::fields(Fields& f) {
  f("center", center)("size", size)("carving", carving);
  f("carve_only_stationary", carve_only_stationary)("move_threshold", move_threshold);
  f("time_to_stationary", time_to_stationary);
}

std::string NavObstacle::validate() const {
  if (!(size.x >= 0 && size.y >= 0 && size.z >= 0)) return "size must be >= 0";
  if (!(move_threshold >= 0) || !(time_to_stationary >= 0)) {
    return "move threshold and time to stationary must be >= 0";
  }
  return "";
}

void NavObstacle::on_enable() { NavService::of(object().scene()).add_obstacle(*this); }

void NavObstacle::on_disable() {
  if (NavService* s = object().scene().service<NavService>()) s->remove_obstacle(*this);
}

// True once the cache has accepted the box, which can be before the affected tiles are rebuilt.
bool NavObstacle::carved() const { return link_.value && link_.value->cut; }

// ---- the frame ----

void NavService::obstacle_step(NavObstacle& o) {
  // Brings the hole in the mesh in line with the obstacle: it follows a change of world, measures
  // the box, decides whether the obstacle stands still, and replaces the cut only if it differs
  // enough.
  NavObstacleLink& l = *link(o);
  const std::shared_ptr<NavWorld> w = world_for(o.object());
  if (l.world.lock() != w) {
    // Runs while the link still refers to the old world, so the hole is taken out of the mesh it
    // was cut into.
    lift(l);
    l.cut = false;
    l.world = w;
    l.seen = false;
  }
  if (!w || !w->cache) return;

  const Transform& t = o.transform();
  const Vec3 scale = t.lossy_scale();
  // The cut is widened by the agents' radius: agents keep their centres that far from a wall.
  const float r = w->config.radius;
  // Downwards it reaches an agent's height: an agent cannot walk under anything lower.
  const float h = w->config.height;
  // Lowering the centre by h / 2 and adding h / 2 to the half height moves only the bottom. A box
  // from 0 to 1 with agent height 2 becomes -2 to 1.
  const Vec3 center = t.transform_point(o.center) - Vec3{0, h * 0.5f, 0};
  const Vec3 half{std::fabs(o.size.x * scale.x) * 0.5f + r,
                  std::fabs(o.size.y * scale.y) * 0.5f + h * 0.5f,
                  std::fabs(o.size.z * scale.z) * 0.5f + r};
  const float yaw = yaw_of(t);
  const double now = o.object().scene().time().time;
  const float turn_threshold = 5.0f * kDeg2Rad;

  if (!l.seen) {
    // A freshly placed obstacle counts as standing still.
    l.seen = true;
    l.seen_center = center;
    l.seen_yaw = yaw;
    // A time far in the past makes the stillness test below pass at once, so a new obstacle cuts
    // in its first frame.
    l.still_since = -1e9;
  } else if (Vec3::distance(center, l.seen_center) > o.move_threshold ||
             angle_between(yaw, l.seen_yaw) > turn_threshold) {
    // Updated only past the threshold, so slow drift adds up until it counts as a move.
    l.seen_center = center;
    l.seen_yaw = yaw;
    l.still_since = now;
    if (o.carve_only_stationary) lift(l);
  }
  const bool still = !o.carve_only_stationary || now - l.still_since >= o.time_to_stationary;
  if (!o.carving) {
    lift(l);
    return;
  }
  if (!still) return;
  // Rebuilding tiles is costly, so a cut that still fits within the thresholds is left alone.
  if (l.cut && Vec3::distance(center, l.center) <= o.move_threshold &&
      Vec3::distance(half, l.half) < 1e-3f && angle_between(yaw, l.yaw) <= turn_threshold) {
    return;
  }
  lift(l);
  const float c[3] = {center.x, center.y, center.z};
  const float he[3] = {half.x, half.y, half.z};
  dtObstacleRef ref = 0;
  // If the cache refuses the box, cut stays false and the next frame tries again.
  if (dtStatusSucceed(w->cache->addBoxObstacle(c, he, yaw, &ref))) {
    l.cut = true;
    l.ref = ref;
    l.center = center;
    l.half = half;
    l.yaw = yaw;
  }
}

void NavService::agent_before(NavAgent& a, float dt) {
  // Prepares one agent for the crowd step. It joins or rejoins the crowd, takes over outside moves
  // and then steers in one of three ways: a timed step aside, the crowd's own path following, or a
  // straight final approach with its own braking. The link's aside, requested and approach fields
  // select the way.
  NavAgentLink& l = *link(a);
  const std::shared_ptr<NavWorld> w = world_for(a.object());
  // The second test is for a world that vanished without a successor: both sides are then null and
  // compare equal, but the index still refers to the old crowd.
  if (l.world.lock() != w || (l.index >= 0 && l.world.expired())) {
    leave_crowd(l);
    l.world = w;
  }
  if (!w || !w->crowd) return;
  if (l.index < 0) {
    join_crowd(a, l, *w);
    if (l.index < 0) return;
  }
  dtCrowdAgent* ag = w->crowd->getEditableAgent(l.index);

  // Someone else moved the object: follow it along the mesh, or re-place the agent after a jump.
  const Vec3 at = a.transform().position();
  if (a.update_position && l.wrote && Vec3::distance(at, l.written) > kMovedEpsilon) {
    // A small push of 0.5 slides the agent along the mesh, while a jump of 3 takes it out and
    // places it anew.
    if (Vec3::distance(at, to_vec(ag->npos)) > kWarpDistance) {
      leave_crowd(l);
      join_crowd(a, l, *w);
      if (l.index < 0) return;
      ag = w->crowd->getEditableAgent(l.index);
    } else {
      const float p[3] = {at.x, at.y, at.z};
      ag->corridor.movePosition(p, w->query, &w->filter);
      // The corridor may stop at an edge, so the agent's position must be copied from it and not
      // from the object, or the two would disagree.
      dtVcopy(ag->npos, ag->corridor.getPos());
    }
  }

  dtCrowdAgentParams params = agent_params(a);
  // Avoidance keeps a radius off the mesh's edges on top of the edges' own margin. Alone, the
  // path keeps the agent off the walls, and near its goal (often at an edge, by a shelf or a
  // car) the avoidance would hold it back; collisions between agents are still resolved.
  const bool near_goal = l.moving && l.approach && dist_2d(to_vec(ag->npos), l.goal) < a.radius * 4;
  if (ag->nneis == 0 || near_goal) params.updateFlags &= ~DT_CROWD_OBSTACLE_AVOIDANCE;
  // Compares with what the crowd holds now, so a change to the component's settings takes effect
  // on the next frame.
  if (!same_params(params, ag->params)) w->crowd->updateAgentParameters(l.index, &params);

  if (!l.moving) return;
  const Vec3 pos = to_vec(ag->npos);
  if (l.aside > 0) {
    l.aside -= dt;
    // The step aside replaces normal steering until its time is up. It overrides the crowd's move
    // target, so the way has to be requested again afterwards.
    if (l.aside > 0) {
      const Vec3 v = l.aside_dir * (a.speed * kAsideShare);
      const float vel[3] = {v.x, 0, v.z};
      w->crowd->requestMoveVelocity(l.index, vel);
      return;
    }
    l.requested = false;  // back on its way from where it stepped to
    l.approach = false;
  }
  if (!l.requested) {
    Vec3 goal;
    // Even a target far off the mesh gets the nearest point on it; without any such point the trip
    // ends here.
    dtPolyRef ref = w->nearest_widening(l.destination, a.radius * 2, kDestinationReach, goal);
    if (!ref) {
      arrive(l, *w);
      return;
    }
    // A goal that cannot be reached (walled off, on another island) becomes the nearest point
    // that can; the crowd's own partial paths only mean a long path comes in pieces.
    dtPolyRef path[kPathProbe];
    int n = 0;
    const float g0[3] = {goal.x, goal.y, goal.z};
    const dtStatus found = w->query->findPath(ag->corridor.getFirstPoly(), ref, ag->npos, g0,
                                              &w->filter, path, &n, kPathProbe);
    // Only a partial result from a finished search shows that the goal is cut off. If the search
    // ran out of nodes, the goal may still be reachable and is kept.
    if (dtStatusSucceed(found) && dtStatusDetail(found, DT_PARTIAL_RESULT) &&
        !dtStatusDetail(found, DT_OUT_OF_NODES) && n > 0 && path[n - 1] != ref) {
      ref = w->nearest_reachable(path[n - 1], goal, goal);
    }
    // destination now reports where the agent will really end, while wanted keeps the caller's
    // original target.
    l.destination = goal;
    l.goal = goal;
    l.requested = true;
    l.approach = false;
    if (dist_2d(pos, goal) <= a.stopping_distance + kArriveEpsilon) {
      arrive(l, *w);
      return;
    }
    const float g[3] = {goal.x, goal.y, goal.z};
    w->crowd->requestMoveTarget(l.index, ref, g);
    return;
  }

  if (!l.approach) {
    if (ag->targetState == DT_CROWDAGENT_TARGET_FAILED) {
      arrive(l, *w);
      return;
    }
    // The crowd may take several frames to answer a request, so the agent waits until the target
    // is valid.
    if (ag->targetState != DT_CROWDAGENT_TARGET_VALID) return;
    if (ag->ncorners == 0) {
      arrive(l, *w);
      return;
    }
    // The last stretch is straight: steer it here, so that braking follows the agent's own
    // acceleration and an agent without braking keeps its speed to the end.
    if (ag->partial || !(ag->cornerFlags[0] & DT_STRAIGHTPATH_END)) return;
    // From here on velocities are requested instead of a target. approach_dir stays fixed, so the
    // distance left turns negative once the goal is passed.
    l.approach = true;
    l.goal = to_vec(ag->cornerVerts);
    l.approach_dir = Vec3{l.goal.x - pos.x, 0, l.goal.z - pos.z}.normalized();
  } else {
    const float g[3] = {l.goal.x, l.goal.y, l.goal.z};
    float t = 0, normal[3];
    dtPolyRef path[16];
    int n = 0;
    w->query->raycast(ag->corridor.getFirstPoly(), ag->npos, g, &w->filter, &t, normal, path, &n,
                      16);
    // A ray that reaches the goal reports t above 1. A smaller value means an edge of the mesh in
    // between, such as a freshly cut hole.
    if (t < 1.0f) {
      l.requested = false;  // something now stands in the way: plan again
      l.approach = false;
      return;
    }
  }

  // Measured along the stretch, so that an agent that overshoots has arrived.
  const float left =
      Vec3::dot(Vec3{l.goal.x - pos.x, 0, l.goal.z - pos.z}, l.approach_dir) - a.stopping_distance;
  // A paused frame must not reach the division by dt below, but an agent already at its goal still
  // arrives.
  if (left <= kArriveEpsilon || dt <= 0) {
    if (left <= kArriveEpsilon) arrive(l, *w);
    return;
  }
  float v = a.speed;
  // The speed from which this step and then braking at full deceleration end at the goal.
  if (a.auto_braking) {
    const float acc = a.acceleration;
    // Solves v * dt + v * v / (2 * acc) = left for v. With left 2, acc 8 and dt 0.1 it gives 4.91:
    // 0.49 for this step plus 1.51 for braking.
    v = std::min(v, acc * (std::sqrt(dt * dt + 2.0f * left / acc) - dt));
  }
  // Without braking this alone keeps the last step from passing the goal.
  v = std::min(v, left / dt);
  const Vec3 dir = Vec3{l.goal.x - pos.x, 0, l.goal.z - pos.z}.normalized();
  const float vel[3] = {dir.x * v, 0, dir.z * v};
  w->crowd->requestMoveVelocity(l.index, vel);
}

// Copies the crowd's result back to the object. Agents in any state other than walking are
// skipped, and their object stays as it is.
void NavService::agent_after(NavAgent& a, float dt) {
  NavAgentLink& l = *link(a);
  const std::shared_ptr<NavWorld> w = l.world.lock();
  if (!w || l.index < 0) return;
  const dtCrowdAgent* ag = w->crowd->getAgent(l.index);
  if (!ag || !ag->active || ag->state != DT_CROWDAGENT_STATE_WALKING) return;
  l.velocity = to_vec(ag->vel);
  watch_standoff(a, l, *w, *ag, dt);
  Transform& t = a.transform();
  if (a.update_position) {
    t.set_position(to_vec(ag->npos));
    l.written = t.position();
    l.wrote = true;
  }
  const Vec3 flat{l.velocity.x, 0, l.velocity.z};
  // At almost no speed the direction is noise and would make the agent twitch. Dropping y keeps it
  // upright on slopes.
  if (a.update_rotation && flat.length() > 1e-3f) {
    t.set_rotation(Quat::rotate_towards(t.rotation(), Quat::look_rotation(flat.normalized()),
                                        a.angular_speed * dt));
  }
}

// Counts how long this agent has wanted to walk but been blocked by one coming the other way. Each
// agent judges for itself from the finished crowd step, and the step aside begins in the next
// agent_before.
void NavService::watch_standoff(const NavAgent& a, NavAgentLink& l, NavWorld& w,
                                const dtCrowdAgent& ag, float dt) {
  const Vec3 want{ag.dvel[0], 0, ag.dvel[2]};
  const float wanted = want.length();
  const bool moving = l.moving && l.aside <= 0 && wanted > 0.25f * a.speed && wanted > 0.1f;
  const dtCrowdAgent* other = ag.nneis > 0 ? w.crowd->getAgent(ag.neis[0].idx) : nullptr;
  const Vec3 pos = to_vec(ag.npos);
  Vec3 to_other;
  bool facing = false;
  if (moving && other && other->active) {
    to_other = Vec3{other->npos[0] - pos.x, 0, other->npos[2] - pos.z};
    const float gap = to_other.length();
    const Vec3 theirs{other->dvel[0], 0, other->dvel[2]};
    // Close means 1.5 times the summed radii, so 1.5 units for two agents of radius 0.5. The dot
    // products require each to want to move towards the other, which excludes one following
    // another.
    facing = gap < (ag.params.radius + other->params.radius) * 1.5f && gap > 1e-4f &&
             Vec3::dot(want, to_other) > 0 && Vec3::dot(theirs, to_other) < 0;
    to_other = to_other / std::max(gap, 1e-4f);
  }
  const Vec3 got{ag.vel[0], 0, ag.vel[2]};
  // Any frame that is not blocked restarts the count, so brief contact in passing does not add up.
  if (!facing || got.length() > 0.3f * wanted) {
    l.standoff = 0;
    return;
  }
  l.standoff += dt;
  if (l.standoff < kStandoffSeconds) return;
  l.standoff = 0;
  l.aside = kAsideSeconds;
  // A quarter turn of the direction to the other: +z gives +x. The other agent sees -z and gets
  // -x, so the two part to opposite sides.
  l.aside_dir = Vec3{to_other.z, 0, -to_other.x};
}

// Dead references go first, because the steps below dereference the lists without checking.
void NavService::after_update(float dt) {
  surfaces_.erase(std::remove_if(surfaces_.begin(), surfaces_.end(),
                                 [](const Ref<NavSurface>& r) { return !r; }),
                  surfaces_.end());
  agents_.erase(
      std::remove_if(agents_.begin(), agents_.end(), [](const Ref<NavAgent>& r) { return !r; }),
      agents_.end());
  obstacles_.erase(std::remove_if(obstacles_.begin(), obstacles_.end(),
                                  [](const Ref<NavObstacle>& r) { return !r; }),
                   obstacles_.end());
  std::vector<std::shared_ptr<NavWorld>> worlds;
  for (const Ref<NavSurface>& s : surfaces_) {
    if (s->world_.value) worlds.push_back(s->world_.value);
  }

  for (const Ref<NavObstacle>& o : obstacles_) obstacle_step(*o);
  // After the obstacles and before the agents, so new cuts are worked into the mesh before ways
  // are planned on it. This also runs while time stands still.
  for (const std::shared_ptr<NavWorld>& w : worlds) w->update_tiles();
  for (const Ref<NavAgent>& a : agents_) agent_before(*a, dt);
  // With dt 0 the agents still join and plan, but nothing moves.
  if (dt > 0) {
    for (const std::shared_ptr<NavWorld>& w : worlds) w->crowd->update(dt, nullptr);
  }
  for (const Ref<NavAgent>& a : agents_) agent_after(*a, dt);
}

}  // namespace eng
