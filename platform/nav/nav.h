#pragma once

// Navigation: a tiled navigation mesh baked per level, agents that walk on it and avoid each
// other, and box obstacles that cut holes into it while they are active.
//
// A NavSurface on a level's root bakes, when it wakes, every NavGeometry below it (inactive
// objects included, so the mesh does not depend on what is shown) and releases the mesh when
// it is destroyed. Agents and obstacles use the nearest NavSurface among their ancestors, or
// the newest live one when they have none. The service moves agents after the per-frame
// updates (Service::after_update), so destinations set in update() act in the same frame.

#include <memory>
#include <vector>

#include "platform/content/mesh.h"
#include "platform/scene/fwd.h"
#include "platform/scene/object.h"
#include "platform/scene/service.h"

namespace eng {

struct NavWorld;
struct NavAgentLink;
struct NavObstacleLink;
class NavService;

// Bakes the navigation mesh of the hierarchy below its object when it wakes.
class NavSurface : public Component {
 public:
  float agent_radius = 0.5f;
  float agent_height = 2.0f;
  float agent_climb = 0.4f;  // highest step an agent walks up
  float max_slope = 45.0f;   // degrees
  float cell_size = 0.15f;   // on the ground plane
  float cell_height = 0.1f;
  int tile_size = 48;  // cells along a tile's side
  int max_obstacles = 256;

  void fields(Fields& f) override;
  std::string validate() const override;
  void awake() override;
  void on_destroy() override;

  // False before baking, after release, and when the level had no walkable geometry.
  bool baked() const;
  int tile_count() const;
  // Bakes again from the current hierarchy; obstacles and agents re-attach on the next frame.
  void rebake();
  // The point of the mesh nearest to p within `search` units, if there is one.
  bool nearest_point(Vec3 p, Vec3& out, float search = 2.0f) const;
  // The corners of the shortest way on the mesh from `from` to `to`, both ends included (each
  // end moved onto the mesh). A goal that cannot be reached gives the way to the reachable
  // point nearest to it. False when either end is far off the mesh or nothing is baked.
  bool find_path(Vec3 from, Vec3 to, std::vector<Vec3>& corners) const;

 private:
  friend class NavService;
  Local<std::shared_ptr<NavWorld>> world_;
};

// Marks geometry of its object, in the object's space, as ground to walk on or as blocking
// geometry for the bake of the surface above it: the object's static colliders (box, sphere,
// capsule, mesh; not triggers, not those of a body) when `colliders` is set, else the mesh, else
// a box.
class NavGeometry : public Component {
 public:
  Asset<Mesh> mesh;
  Vec3 center;  // of the box
  Vec3 size = Vec3::one();
  bool colliders = false;
  bool walkable = true;  // false: nothing under or on it is walkable (walls, shelves)

  void fields(Fields& f) override;
  std::string validate() const override;
};

// Walks its object along the mesh to a destination, turning it towards its travel direction.
class NavAgent : public Component {
 public:
  float speed = 3.5f;
  float angular_speed = 120.0f;  // degrees per second
  float acceleration = 8.0f;
  bool auto_braking = true;  // slows down to stop at the destination; off keeps full speed
  float stopping_distance = 0.0f;
  float radius = 0.5f;
  float height = 2.0f;
  bool update_position = true;
  bool update_rotation = true;

  void fields(Fields& f) override;
  std::string validate() const override;
  void on_enable() override;
  void on_disable() override;

  // A point off the mesh sends the agent to the nearest point on it; NaN is ignored with a log
  // line. False when the destination was ignored.
  bool set_destination(Vec3 target);
  // The point the agent is heading for (on the mesh once it is attached to one).
  Vec3 destination() const;
  bool has_path() const;  // heading somewhere and not yet arrived
  Vec3 velocity() const;
  // Straight-line distance to the destination; 0 when not heading anywhere.
  float remaining_distance() const;
  // True while the agent stands on a mesh and takes part in the crowd.
  bool on_mesh() const;
  // Moves the agent and its object to p (projected onto the mesh) without walking.
  void warp(Vec3 p);
  void reset_path();

 private:
  friend class NavService;
  Local<std::shared_ptr<NavAgentLink>> link_;
};

// A box on its object (center and size in the object's space, scaled with it). With carving on
// it cuts the mesh while the object is active; the cut is restored when it is switched off,
// disabled or destroyed. Changes of size, center or pose are picked up every frame.
class NavObstacle : public Component {
 public:
  Vec3 center;
  Vec3 size = Vec3::one();
  bool carving = false;
  // A moving obstacle lifts its cut and cuts again once it has stood still this long.
  bool carve_only_stationary = true;
  float move_threshold = 0.1f;
  float time_to_stationary = 0.5f;

  void fields(Fields& f) override;
  std::string validate() const override;
  void on_enable() override;
  void on_disable() override;

  // True while its cut is in the mesh (queued cuts count once the mesh has been rebuilt).
  bool carved() const;

 private:
  friend class NavService;
  Local<std::shared_ptr<NavObstacleLink>> link_;
};

// Registers NavSurface, NavGeometry, NavAgent and NavObstacle for content; idempotent.
void register_nav_types();
// Adds the navigation service to the scene; idempotent. Components add it on first use too.
void install_nav(Scene& scene);

}  // namespace eng
