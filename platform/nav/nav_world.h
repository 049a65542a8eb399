#pragma once

// Library state behind nav.h: one NavWorld per baked surface, one link per agent and obstacle.

#include <DetourCrowd.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>
#include <DetourTileCache.h>
#include <DetourTileCacheBuilder.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/nav/nav.h"

namespace eng {

struct NavBakeConfig {
  float radius, height, climb, max_slope, cell_size, cell_height;
  int tile_size, max_obstacles;
};

// World-space triangles for the bake; `walkable` is per triangle.
struct NavTriangles {
  std::vector<float> verts;
  std::vector<int> tris;
  std::vector<unsigned char> walkable;

  void add(const Mesh& mesh, const Mat4& to_world, bool is_walkable);
  void add_box(Vec3 center, Vec3 size, const Mat4& to_world, bool is_walkable);
  int vert_count() const { return static_cast<int>(verts.size() / 3); }
  int tri_count() const { return static_cast<int>(tris.size() / 3); }
};

struct NavWorld {
  NavBakeConfig config{};
  uint64_t serial = 0;  // later bakes have larger serials
  dtNavMesh* mesh = nullptr;
  dtTileCache* cache = nullptr;
  dtNavMeshQuery* query = nullptr;
  dtCrowd* crowd = nullptr;
  std::unique_ptr<dtTileCacheAlloc> alloc;
  std::unique_ptr<dtTileCacheCompressor> compressor;
  std::unique_ptr<dtTileCacheMeshProcess> process;
  dtQueryFilter filter;
  int tiles = 0;
  bool from_cache = false;  // the tiles were read from the bake cache
  // Cuts to lift once the tile cache's request queue has room again.
  std::vector<dtObstacleRef> removals;

  NavWorld() = default;
  NavWorld(const NavWorld&) = delete;
  NavWorld& operator=(const NavWorld&) = delete;
  ~NavWorld();

  // The mesh point nearest to p inside a box of half size `extent` around it (0 ref if none).
  dtPolyRef nearest(Vec3 p, Vec3 extent, Vec3& out) const;
  // As nearest(), widening the search until `max_extent` across the ground plane.
  dtPolyRef nearest_widening(Vec3 p, float start, float max_extent, Vec3& out) const;
  // The point nearest to `target` among the polygons connected to `from` (which the search
  // ended on without reaching it).
  dtPolyRef nearest_reachable(dtPolyRef from, Vec3 target, Vec3& out) const;
  // Lifts the queued cuts, applies queued obstacle changes and rebuilds touched tiles.
  void update_tiles();
};

// The mesh of `tris`; null with the reason in `problem` when nothing walkable came out. With a
// cache name, the tiles come from the bake cache when they were baked from the same inputs,
// and a fresh bake is stored there.
std::shared_ptr<NavWorld> bake_nav_world(const NavBakeConfig& config, const NavTriangles& tris,
                                         const std::string& cache_name, std::string& problem);

struct NavAgentLink {
  std::weak_ptr<NavWorld> world;
  int index = -1;          // crowd slot, -1 while not in a crowd
  bool moving = false;     // a destination is set and not reached
  bool requested = false;  // the crowd has been given the current target
  bool approach = false;   // on the last straight stretch, steered by velocity
  Vec3 wanted;             // the destination as set
  Vec3 destination;        // as set, or on the mesh once projected
  Vec3 goal;               // where the current path ends (its last corner)
  Vec3 approach_dir;       // of the last straight stretch, on the ground plane
  Vec3 written;            // the object position this link last wrote
  bool wrote = false;
  Vec3 velocity;
  float standoff = 0;  // seconds spent walking into another agent without getting anywhere
  float aside = 0;     // seconds left of stepping aside from it
  Vec3 aside_dir;
};

struct NavObstacleLink {
  std::weak_ptr<NavWorld> world;
  dtObstacleRef ref = 0;
  bool cut = false;   // ref names a cut in the tile cache
  Vec3 center, half;  // the cut box, world space
  float yaw = 0;      // radians
  Vec3 seen_center;   // pose last seen, for motion
  float seen_yaw = 0;
  double still_since = 0;
  bool seen = false;
};

}  // namespace eng
