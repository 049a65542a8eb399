// Baking: world triangles -> Recast heightfield layers per tile -> tile cache -> Detour tiles.

#include <DetourCommon.h>
#include <DetourNavMeshBuilder.h>
#include <Recast.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "platform/content/content.h"
#include "platform/nav/nav_world.h"
#include "platform/scene/log.h"

namespace eng {
namespace {

// Average budget of layers per tile, used to size the tile cache and the mesh. One tile may hold
// more as long as the total fits; past that, addTile fails and the bake is refused.
constexpr int kLayersPerTile = 4;
// Layers of a single tile beyond this count are left out of the bake.
constexpr int kMaxLayersPerTile = 32;
constexpr int kCrowdAgents = 128;
constexpr int kQueryNodes = 2048;
// Each update call of the tile cache rebuilds at most one tile, so this bounds the rebuild work of
// one update_tiles call.
constexpr int kRebuildsPerFrame = 64;
constexpr unsigned short kWalkFlag = 1;
// A level far larger than any workshop would take minutes and gigabytes to bake, and beyond
// the tile count the mesh keeps whole tiles would be dropped; such a floor is refused.
constexpr double kMaxTiles = 4096;  // times kLayersPerTile fits the mesh's 14 tile bits
// With tiles of up to 64 cells a side the tile limit is met first, since 4096 * 64 * 64 equals
// this number. This limit therefore only matters for larger tiles.
constexpr double kMaxCells = 4096.0 * 4096.0;

class BakeContext : public rcContext {
 public:
  BakeContext() : rcContext(true) {}

 protected:
  // Progress and warnings are dropped. The text is built from the given length, so it does not
  // rely on a terminator.
  void doLog(const rcLogCategory category, const char* msg, const int len) override {
    if (category == RC_LOG_ERROR)
      log_warn("nav bake: ", std::string(msg, static_cast<size_t>(len)));
  }
};

// Layers are small and a carved tile is rebuilt from them often, so they stay uncompressed.
struct PlainCompressor : dtTileCacheCompressor {
  // A plain copy needs exactly the input's size, so the buffer the library allocates from this
  // answer always passes the size test in compress.
  int maxCompressedSize(const int size) override { return size; }
  dtStatus compress(const unsigned char* in, const int size, unsigned char* out, const int max,
                    int* out_size) override {
    if (size > max) return DT_FAILURE | DT_BUFFER_TOO_SMALL;
    std::memcpy(out, in, static_cast<size_t>(size));
    *out_size = size;
    return DT_SUCCESS;
  }
  dtStatus decompress(const unsigned char* in, const int size, unsigned char* out, const int max,
                      int* out_size) override {
    return compress(in, size, out, max, out_size);
  }
};

// Every polygon the tile cache keeps is ground: one area, one flag the query filter accepts.
struct GroundFlags : dtTileCacheMeshProcess {
  // Runs for each mesh tile the cache builds, in the first bake and again whenever an obstacle
  // changes a tile, so rebuilt polygons get the same flag. The area is read before it is
  // overwritten with 0. A polygon with flag 0 fails the include test of the world's filter and is
  // not walked on.
  void process(dtNavMeshCreateParams* params, unsigned char* areas,
               unsigned short* flags) override {
    for (int i = 0; i < params->polyCount; ++i) {
      const bool ground = areas[i] == DT_TILECACHE_WALKABLE_AREA;
      areas[i] = 0;
      flags[i] = ground ? kWalkFlag : 0;
    }
  }
};

// Owns the intermediate Recast data of one tile, so every early return in bake_tile frees it. The
// free functions accept null for stages that were not reached.
struct Heightfields {
  rcHeightfield* solid = nullptr;
  rcCompactHeightfield* compact = nullptr;
  rcHeightfieldLayerSet* layers = nullptr;
  ~Heightfields() {
    rcFreeHeightField(solid);
    rcFreeCompactHeightfield(compact);
    rcFreeHeightfieldLayerSet(layers);
  }
};

// Seven significant digits hide the noise of floats widened to double: a cell size of 0.15f prints
// as 0.15, not 0.150000006.
std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.7g", v);
  return text;
}

// Smallest power of two not below v: 392 gives 512, and 0 or 1 gives 1. v must not exceed 2^31,
// where p would wrap to 0 and the loop would not end.
unsigned int next_pow2(unsigned int v) {
  unsigned int p = 1;
  while (p < v) p <<= 1;
  return p;
}

// Index of the highest set bit, rounding down, so it is exact for the powers of two from
// next_pow2: 512 gives 9.
unsigned int ilog2(unsigned int v) {
  unsigned int r = 0;
  while (v >>= 1) ++r;
  return r;
}

// Rasterizes the tile's share of the triangles and adds its layers to the tile cache.
bool bake_tile(BakeContext& ctx, const rcConfig& base, const NavTriangles& tris,
               const std::vector<unsigned char>& areas, int tx, int ty, NavWorld& world) {
  // A copy, because the bounds below belong to this tile only while base serves all of them.
  rcConfig cfg = base;
  const float tile_world = static_cast<float>(cfg.tileSize) * cfg.cs;
  const float border = static_cast<float>(cfg.borderSize) * cfg.cs;
  // The bounds reach a border beyond the tile so that erosion and the ledge filter see the
  // neighbours' geometry; otherwise every tile edge would look like a drop and leave a gap. With
  // the default settings the border is 7 cells, so the first tile covers -1.05 to 8.25 units from
  // the origin instead of 0 to 7.2.
  cfg.bmin[0] = base.bmin[0] + static_cast<float>(tx) * tile_world - border;
  cfg.bmin[2] = base.bmin[2] + static_cast<float>(ty) * tile_world - border;
  cfg.bmax[0] = base.bmin[0] + static_cast<float>(tx + 1) * tile_world + border;
  cfg.bmax[2] = base.bmin[2] + static_cast<float>(ty + 1) * tile_world + border;

  Heightfields hf;
  hf.solid = rcAllocHeightfield();
  if (!hf.solid || !rcCreateHeightfield(&ctx, *hf.solid, cfg.width, cfg.height, cfg.bmin, cfg.bmax,
                                        cfg.cs, cfg.ch)) {
    return false;
  }
  // Only triangles whose bounds meet the tile (with its border) are rasterized.
  std::vector<int> picked;
  // Runs parallel to picked: one area for every three indices.
  std::vector<unsigned char> picked_areas;
  for (int t = 0; t < tris.tri_count(); ++t) {
    float lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY};
    for (int k = 0; k < 3; ++k) {
      const float* v = &tris.verts[static_cast<size_t>(tris.tris[t * 3 + k]) * 3];
      lo[0] = std::min(lo[0], v[0]);
      hi[0] = std::max(hi[0], v[0]);
      lo[1] = std::min(lo[1], v[2]);
      hi[1] = std::max(hi[1], v[2]);
    }
    // The comparisons are strict, so a triangle that just touches the bounds is kept. Height is
    // not tested, since each tile spans the full height of the level.
    if (hi[0] < cfg.bmin[0] || lo[0] > cfg.bmax[0] || hi[1] < cfg.bmin[2] || lo[1] > cfg.bmax[2]) {
      continue;
    }
    // The indices still refer to the shared vertex array, which is why the whole array goes to the
    // rasterizer below.
    picked.insert(picked.end(), &tris.tris[static_cast<size_t>(t) * 3],
                  &tris.tris[static_cast<size_t>(t) * 3] + 3);
    picked_areas.push_back(areas[static_cast<size_t>(t)]);
  }
  // A tile without geometry is a success with no layers, not a failure; large levels have such
  // holes.
  if (picked.empty()) return true;
  if (!rcRasterizeTriangles(&ctx, tris.verts.data(), tris.vert_count(), picked.data(),
                            picked_areas.data(), static_cast<int>(picked_areas.size()), *hf.solid,
                            cfg.walkableClimb)) {
    return false;
  }
  // The order matters. The first filter makes low steps above walkable spans walkable again, so
  // running it after the ledge filter would bring back ledges that one had taken away.
  rcFilterLowHangingWalkableObstacles(&ctx, cfg.walkableClimb, *hf.solid);
  rcFilterLedgeSpans(&ctx, cfg.walkableHeight, cfg.walkableClimb, *hf.solid);
  rcFilterWalkableLowHeightSpans(&ctx, cfg.walkableHeight, *hf.solid);

  hf.compact = rcAllocCompactHeightfield();
  if (!hf.compact || !rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb,
                                                *hf.solid, *hf.compact)) {
    return false;
  }
  // Takes the agent's radius off every edge and wall, so the mesh marks where an agent's centre
  // may be. Paths can then follow its border without further clearance.
  if (!rcErodeWalkableArea(&ctx, cfg.walkableRadius, *hf.compact)) return false;
  hf.layers = rcAllocHeightfieldLayerSet();
  // Splits floors above one another into flat layers and strips the border again, so a layer is at
  // most tileSize cells wide.
  if (!hf.layers || !rcBuildHeightfieldLayers(&ctx, *hf.compact, cfg.borderSize, cfg.walkableHeight,
                                              *hf.layers)) {
    return false;
  }
  const int n = std::min(hf.layers->nlayers, kMaxLayersPerTile);
  for (int i = 0; i < n; ++i) {
    const rcHeightfieldLayer& layer = hf.layers->layers[i];
    dtTileCacheLayerHeader header{};
    header.magic = DT_TILECACHE_MAGIC;
    header.version = DT_TILECACHE_VERSION;
    header.tx = tx;
    header.ty = ty;
    // The layer index tells apart floors at the same tile position; the cache refuses a second
    // layer with the same three coordinates.
    header.tlayer = i;
    dtVcopy(header.bmin, layer.bmin);
    dtVcopy(header.bmax, layer.bmax);
    // These sizes fit a byte because bake_nav_world refuses tiles of more than 255 cells, border
    // included.
    header.width = static_cast<unsigned char>(layer.width);
    header.height = static_cast<unsigned char>(layer.height);
    header.minx = static_cast<unsigned char>(layer.minx);
    header.maxx = static_cast<unsigned char>(layer.maxx);
    header.miny = static_cast<unsigned char>(layer.miny);
    header.maxy = static_cast<unsigned char>(layer.maxy);
    header.hmin = static_cast<unsigned short>(layer.hmin);
    header.hmax = static_cast<unsigned short>(layer.hmax);
    unsigned char* data = nullptr;
    int size = 0;
    if (dtStatusFailed(dtBuildTileCacheLayer(world.compressor.get(), &header, layer.heights,
                                             layer.areas, layer.cons, &data, &size))) {
      return false;
    }
    // With this flag the cache takes ownership of data, but only when the call succeeds; on
    // failure the buffer still has to be freed here.
    if (dtStatusFailed(world.cache->addTile(data, size, DT_COMPRESSEDTILE_FREE_DATA, nullptr))) {
      dtFree(data);
      return false;
    }
  }
  return true;
}

// What a bake depends on besides its inputs; a change to the bake's settings or the library's
// data layout must change the text.
std::string bake_recipe() {
  // The edge, error and region numbers repeat by hand those set in bake_nav_world, so change both
  // together. A change that no number shows, such as another order of the filters, needs a new
  // text too, or old entries would still be loaded.
  return "nav 1: layers " + std::to_string(kLayersPerTile) + "/" +
         std::to_string(kMaxLayersPerTile) + ", edge 12, error 1.3, regions 8/20, detour " +
         std::to_string(DT_NAVMESH_VERSION) + "/" + std::to_string(DT_TILECACHE_VERSION) +
         ", pointer " + std::to_string(sizeof(void*));
}

// Chains the hashes: each result seeds the next, from the recipe through the settings to the
// vertices, indices and walkable marks. A setting that affects the bake must be added here, or
// entries made with its old value would still match. Raw bytes are hashed, so geometry added in
// another order gives another key.
uint64_t bake_key(const NavBakeConfig& c, const NavTriangles& tris) {
  BakeWriter w;
  for (float f : {c.radius, c.height, c.climb, c.max_slope, c.cell_size, c.cell_height}) w.put(f);
  w.put(c.tile_size);
  w.put(c.max_obstacles);
  uint64_t key = bake_hash(w.bytes(), bake_hash(bake_recipe()));
  key = bake_hash(
      {reinterpret_cast<const char*>(tris.verts.data()), tris.verts.size() * sizeof(float)}, key);
  key = bake_hash({reinterpret_cast<const char*>(tris.tris.data()), tris.tris.size() * sizeof(int)},
                  key);
  return bake_hash({reinterpret_cast<const char*>(tris.walkable.data()), tris.walkable.size()},
                   key);
}

// A cache entry: the tile cache's layers, then the mesh's tiles, each as the library's own
// tile data (its header included), behind a count and a size.
std::string save_tiles(const NavWorld& world) {
  // The entry is written from a fresh bake, before any obstacle exists, so it holds the uncut
  // mesh. load_tiles must read in this same order.
  BakeWriter w;
  std::vector<const dtCompressedTile*> layers;
  for (int i = 0; i < world.cache->getTileCount(); ++i) {
    const dtCompressedTile* t = world.cache->getTile(i);
    // The cache has a fixed number of slots, and the unused ones have no header. They are skipped,
    // and the count is written only once the used ones are known.
    if (t && t->header && t->data) layers.push_back(t);
  }
  w.put(static_cast<uint32_t>(layers.size()));
  for (const dtCompressedTile* t : layers) {
    w.put(static_cast<int32_t>(t->dataSize));
    w.put_bytes(t->data, static_cast<size_t>(t->dataSize));
  }
  const dtNavMesh& mesh = *world.mesh;
  std::vector<const dtMeshTile*> tiles;
  for (int i = 0; i < mesh.getMaxTiles(); ++i) {
    const dtMeshTile* t = mesh.getTile(i);
    if (t && t->header && t->data) tiles.push_back(t);
  }
  w.put(static_cast<uint32_t>(tiles.size()));
  for (const dtMeshTile* t : tiles) {
    w.put(static_cast<int32_t>(t->dataSize));
    w.put_bytes(t->data, static_cast<size_t>(t->dataSize));
  }
  return w.bytes();
}

// The next tile's data from an entry, in memory the library frees; null when the entry ends.
unsigned char* next_tile(BakeReader& r, int& size) {
  int32_t n = 0;
  // Rejects a damaged size before it reaches the allocator; the largest size accepted is 64 MiB.
  if (!r.get(n) || n <= 0 || n > (64 << 20)) return nullptr;
  // Comes from the library's allocator because the cache or mesh later releases it with dtFree.
  auto* data = static_cast<unsigned char*>(dtAlloc(n, DT_ALLOC_PERM));
  if (!data) return nullptr;
  if (!r.get_bytes(data, static_cast<size_t>(n))) {
    dtFree(data);
    return nullptr;
  }
  size = n;
  return data;
}

// Fills a freshly started world from an entry; false (the world then half filled) when the
// entry does not fit it.
bool load_tiles(std::string_view bytes, NavWorld& world) {
  // The layers are needed even though the mesh tiles are stored ready-made: the cache rebuilds a
  // tile from them when an obstacle cuts it.
  BakeReader r(bytes);
  uint32_t layers = 0;
  if (!r.get(layers)) return false;
  for (uint32_t i = 0; i < layers; ++i) {
    int size = 0;
    unsigned char* data = next_tile(r, size);
    if (!data) return false;
    if (dtStatusFailed(world.cache->addTile(data, size, DT_COMPRESSEDTILE_FREE_DATA, nullptr))) {
      dtFree(data);
      return false;
    }
  }
  uint32_t tiles = 0;
  if (!r.get(tiles)) return false;
  for (uint32_t i = 0; i < tiles; ++i) {
    int size = 0;
    unsigned char* data = next_tile(r, size);
    if (!data) return false;
    if (dtStatusFailed(world.mesh->addTile(data, size, DT_TILE_FREE_DATA, 0, nullptr))) {
      dtFree(data);
      return false;
    }
  }
  // Left-over bytes count as a mismatch, just as an entry that ends early does.
  return r.at_end();
}

}  // namespace

void NavTriangles::add(const Mesh& mesh, const Mat4& to_world, bool is_walkable) {
  // Indices in the mesh start at 0, so they are shifted past the vertices already collected: after
  // one box, which adds 8 vertices, index 2 becomes 10.
  const int base = vert_count();
  for (const Vec3& p : mesh.positions) {
    const Vec3 w = to_world.transform_point(p);
    verts.insert(verts.end(), {w.x, w.y, w.z});
  }
  // One or two left-over indices at the end are ignored. The sum is on the left because size() - 2
  // would wrap around for an empty mesh.
  for (size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
    tris.insert(tris.end(), {base + static_cast<int>(mesh.indices[i]),
                             base + static_cast<int>(mesh.indices[i + 1]),
                             base + static_cast<int>(mesh.indices[i + 2])});
    walkable.push_back(is_walkable ? 1 : 0);
  }
}

void NavTriangles::add_box(Vec3 center, Vec3 size, const Mat4& to_world, bool is_walkable) {
  const int base = vert_count();
  const Vec3 h = size * 0.5f;
  for (int i = 0; i < 8; ++i) {
    const Vec3 local =
        center + Vec3{(i & 1) ? h.x : -h.x, (i & 2) ? h.y : -h.y, (i & 4) ? h.z : -h.z};
    const Vec3 w = to_world.transform_point(local);
    verts.insert(verts.end(), {w.x, w.y, w.z});
  }
  // Corner i has +x when bit 0 is set, +y for bit 1, +z for bit 2; faces wind outwards.
  static const int kFaces[12][3] = {{2, 6, 7}, {2, 7, 3}, {0, 1, 5}, {0, 5, 4},
                                    {1, 3, 7}, {1, 7, 5}, {0, 4, 6}, {0, 6, 2},
                                    {4, 5, 7}, {4, 7, 6}, {0, 2, 3}, {0, 3, 1}};
  // The winding decides what is ground, since the slope test looks at the direction of a
  // triangle's normal. On an upright box only the first pair, the top face, points up; the other
  // ten triangles merely block.
  for (const auto& f : kFaces) {
    tris.insert(tris.end(), {base + f[0], base + f[1], base + f[2]});
    walkable.push_back(is_walkable ? 1 : 0);
  }
}

// The crowd and the query point into the mesh, so they go first. The compressor, allocator and
// mesh process the cache points to are members and outlive this body. Pointers still null after a
// failed start are accepted.
NavWorld::~NavWorld() {
  dtFreeCrowd(crowd);
  dtFreeNavMeshQuery(query);
  dtFreeTileCache(cache);
  dtFreeNavMesh(mesh);
}

// The extent is half the size of the search box on each axis. Returns 0 and leaves out untouched
// when nothing is found.
dtPolyRef NavWorld::nearest(Vec3 p, Vec3 extent, Vec3& out) const {
  if (!query) return 0;
  const float c[3] = {p.x, p.y, p.z};
  const float e[3] = {extent.x, extent.y, extent.z};
  dtPolyRef ref = 0;
  float pt[3];
  // The search also reports success when the box holds no polygon, with ref left at 0, so both are
  // tested.
  if (dtStatusFailed(query->findNearestPoly(c, e, &filter, &ref, pt)) || !ref) return 0;
  out = {pt[0], pt[1], pt[2]};
  return ref;
}

// Tries small boxes first to keep the common case cheap. With start 0.5 and max_extent 10 the half
// sizes are 0.5, 2, 8 and 10; a point found 1.2 away by the first box is rejected and searched for
// again with 2. Start must be above 0, or e would never grow. The vertical reach is at least twice
// the agent's height.
dtPolyRef NavWorld::nearest_widening(Vec3 p, float start, float max_extent, Vec3& out) const {
  for (float e = start;; e *= 4) {
    const float across = std::min(e, max_extent);
    const dtPolyRef ref = nearest(p, {across, std::max(across, config.height * 2), across}, out);
    // The search sees every polygon whose bounds reach into the box, so a point it finds
    // further off than the box reaches may have a nearer one just outside the box.
    if (ref && (across >= max_extent || std::hypot(out.x - p.x, out.z - p.z) <= across)) {
      return ref;
    }
    if (across >= max_extent) return 0;
  }
}

// The search spreads from polygon to polygon across their links, so everything it finds can be
// reached from `from`, which must be a valid polygon. If it finds nothing, the closest point on
// `from` itself is the answer.
dtPolyRef NavWorld::nearest_reachable(dtPolyRef from, Vec3 target, Vec3& out) const {
  const float t[3] = {target.x, target.y, target.z};
  float best[3];
  query->closestPointOnPoly(from, t, best, nullptr);
  dtPolyRef best_ref = from;
  // Distances are kept squared for comparing; only the search radius needs the root. A first guess
  // 3 units from the target gives a radius of 6.
  float best_d = dtVdistSqr(best, t);
  // Anything closer to the target lies within twice the distance of the first guess.
  constexpr int kMax = 128;
  dtPolyRef around[kMax];
  int n = 0;
  query->findPolysAroundCircle(from, best, 2 * std::sqrt(best_d), &filter, around, nullptr, nullptr,
                               &n, kMax);
  for (int i = 0; i < n; ++i) {
    float p[3];
    if (dtStatusFailed(query->closestPointOnPoly(around[i], t, p, nullptr))) continue;
    if (const float d = dtVdistSqr(p, t); d < best_d) {
      best_d = d;
      best_ref = around[i];
      dtVcopy(best, p);
    }
  }
  out = {best[0], best[1], best[2]};
  return best_ref;
}

void NavWorld::update_tiles() {
  if (!cache) return;
  // A removal can be refused, for instance while the cache's request queue is full. It then stays
  // in the list and is tried again on the next call. The index moves on only when nothing was
  // erased.
  for (size_t i = 0; i < removals.size();) {
    if (dtStatusSucceed(cache->removeObstacle(removals[i]))) {
      removals.erase(removals.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
  // Stops as soon as the cache reports no work left; tiles beyond the limit wait for the next
  // call, so a large change spreads over several.
  bool up_to_date = false;
  for (int i = 0; i < kRebuildsPerFrame && !up_to_date; ++i) cache->update(0, mesh, &up_to_date);
}

// Returns null and sets problem on failure. The limits are checked before anything large is
// allocated, and a cache entry replaces only the tile building: the query and the crowd are set up
// anew either way.
std::shared_ptr<NavWorld> bake_nav_world(const NavBakeConfig& c, const NavTriangles& tris,
                                         const std::string& cache_name, std::string& problem) {
  BakeContext ctx;
  // Triangles start as not walkable and are still rasterized, which is how walls and steep faces
  // block the ground.
  std::vector<unsigned char> areas(static_cast<size_t>(tris.tri_count()), RC_NULL_AREA);
  bool any_walkable = false;
  for (int t = 0; t < tris.tri_count(); ++t) {
    if (!tris.walkable[static_cast<size_t>(t)]) continue;
    // Called for one triangle at a time so that those marked as blocking can be left out. It sets
    // the area only when the slope is gentle enough.
    rcMarkWalkableTriangles(&ctx, c.max_slope, tris.verts.data(), tris.vert_count(),
                            &tris.tris[static_cast<size_t>(t) * 3], 1,
                            &areas[static_cast<size_t>(t)]);
    any_walkable = any_walkable || areas[static_cast<size_t>(t)] != RC_NULL_AREA;
  }
  // Also catches a level with no triangles, before the bounds are taken from the first vertex.
  if (!any_walkable) {
    problem = "no walkable geometry";
    return nullptr;
  }

  rcConfig cfg{};
  // The lower y bound is moved down afterwards: with the lowest point at 0 and cells of 0.1 it
  // becomes -0.099. Ground at 0 is then 0.99 cells up, rounds to 1, and lands at 0.001 instead of
  // a whole cell too high.
  rcCalcBounds(tris.verts.data(), tris.vert_count(), cfg.bmin, cfg.bmax);
  cfg.bmax[1] += c.height;  // room above the highest ground
  // Span tops round up to whole cells; with the cells a hair above multiples of the cell height,
  // ground at such heights (y = 0 above all) keeps its height in the mesh.
  cfg.bmin[1] =
      (std::floor(cfg.bmin[1] / c.cell_height) - 1) * c.cell_height + c.cell_height * 0.01f;
  cfg.cs = c.cell_size;
  cfg.ch = c.cell_height;
  cfg.walkableSlopeAngle = c.max_slope;
  // Rounding goes against the agent: height and radius up, climb down, so the mesh does not
  // promise room that is missing. The defaults give 20 cells of height, 4 of climb and 4 of
  // radius.
  cfg.walkableHeight = static_cast<int>(std::ceil(c.height / c.cell_height));
  cfg.walkableClimb = static_cast<int>(std::floor(c.climb / c.cell_height));
  cfg.walkableRadius = static_cast<int>(std::ceil(c.radius / c.cell_size));
  cfg.maxEdgeLen = static_cast<int>(12.0f / c.cell_size);
  cfg.maxSimplificationError = 1.3f;
  cfg.minRegionArea = 8 * 8;
  cfg.mergeRegionArea = 20 * 20;
  cfg.maxVertsPerPoly = DT_VERTS_PER_POLYGON;
  cfg.tileSize = c.tile_size;
  cfg.borderSize = cfg.walkableRadius + 3;
  cfg.width = cfg.tileSize + cfg.borderSize * 2;
  cfg.height = cfg.tileSize + cfg.borderSize * 2;
  // Layer sizes are stored in single bytes. With a border of 7 cells the largest tile is 241
  // cells.
  if (cfg.width > 255) {
    problem = "tile too large for its cells";
    return nullptr;
  }

  // Sizes in double first: a far-flung vertex would overflow the library's int grid sizes.
  const double width = static_cast<double>(cfg.bmax[0]) - cfg.bmin[0];
  const double depth = static_cast<double>(cfg.bmax[2]) - cfg.bmin[2];
  const double tall = static_cast<double>(cfg.bmax[1]) - cfg.bmin[1];
  if (!std::isfinite(width) || !std::isfinite(depth) || !std::isfinite(tall)) {
    problem = "the geometry has a position that is not a finite number";
    return nullptr;
  }
  const double tile_world = static_cast<double>(c.tile_size) * c.cell_size;
  // Partial tiles count as whole ones: 100 x 50 units with tiles of 7.2 give 14 * 7 = 98.
  const double tiles = std::ceil(width / tile_world) * std::ceil(depth / tile_world);
  const double cells = (width / c.cell_size) * (depth / c.cell_size);
  const std::string floor = "the floor spans " + number(width) + " x " + number(depth) + " units: ";
  if (tiles > kMaxTiles) {
    problem = floor + number(tiles) + " tiles of " + number(tile_world) + " units, more than the " +
              number(kMaxTiles) + " a bake covers";
    return nullptr;
  }
  if (cells > kMaxCells) {
    problem = floor + number(cells) + " cells of " + number(c.cell_size) +
              " units, more than the " + number(kMaxCells) + " a bake covers";
    return nullptr;
  }
  // Recast stores span heights in 13 bits, so the limit is 8191 cells, or 819.1 units at a cell
  // height of 0.1. The height includes the headroom added above.
  if (tall / c.cell_height > RC_SPAN_MAX_HEIGHT) {
    problem = "the geometry is " + number(tall) + " units tall: more than " +
              number(RC_SPAN_MAX_HEIGHT) + " cells of " + number(c.cell_height) + " units";
    return nullptr;
  }
  int gw = 0, gh = 0;
  rcCalcGridSize(cfg.bmin, cfg.bmax, cfg.cs, &gw, &gh);
  // Division rounded up: 667 cells in tiles of 48 give 14.
  const int tw = (gw + c.tile_size - 1) / c.tile_size;
  const int th = (gh + c.tile_size - 1) / c.tile_size;

  // Started again from nothing when a cache entry turns out not to fit.
  auto start = [&]() -> std::shared_ptr<NavWorld> {
    auto world = std::make_shared<NavWorld>();
    world->config = c;
    // The cache keeps bare pointers to these three, so the world owns them for as long as the
    // cache lives.
    world->alloc = std::make_unique<dtTileCacheAlloc>();
    world->compressor = std::make_unique<PlainCompressor>();
    world->process = std::make_unique<GroundFlags>();
    world->filter.setIncludeFlags(kWalkFlag);
    world->filter.setExcludeFlags(0);

    dtTileCacheParams tcp{};
    dtVcopy(tcp.orig, cfg.bmin);
    tcp.cs = cfg.cs;
    tcp.ch = cfg.ch;
    tcp.width = cfg.tileSize;
    tcp.height = cfg.tileSize;
    // These three are in world units, unlike the cell counts of the same names in cfg.
    tcp.walkableHeight = c.height;
    tcp.walkableRadius = c.radius;
    tcp.walkableClimb = c.climb;
    tcp.maxSimplificationError = cfg.maxSimplificationError;
    tcp.maxTiles = tw * th * kLayersPerTile;
    tcp.maxObstacles = c.max_obstacles;
    world->cache = dtAllocTileCache();
    if (!world->cache) {
      problem = "tile cache could not start";
      return nullptr;
    }
    if (dtStatusFailed(world->cache->init(&tcp, world->alloc.get(), world->compressor.get(),
                                          world->process.get()))) {
      // A failed start can leave the cache with a tile count but no tiles, which its destructor
      // walks; starting it again with no tiles and no obstacles makes it safe to free.
      const dtTileCacheParams none{};
      world->cache->init(&none, world->alloc.get(), world->compressor.get(), world->process.get());
      problem = "tile cache could not start";
      return nullptr;
    }

    // A 32-bit polygon reference shares 22 bits between tile and polygon index and leaves 10 for
    // the salt that exposes stale references. 98 tiles need 392 slots, rounded to 512 or 9 bits,
    // which leaves 13 bits or 8192 polygons per tile.
    const unsigned int tile_bits =
        std::min(ilog2(next_pow2(static_cast<unsigned int>(tw * th * kLayersPerTile))), 14u);
    dtNavMeshParams nmp{};
    dtVcopy(nmp.orig, cfg.bmin);
    nmp.tileWidth = static_cast<float>(cfg.tileSize) * cfg.cs;
    nmp.tileHeight = nmp.tileWidth;
    nmp.maxTiles = 1 << tile_bits;
    nmp.maxPolys = 1 << (22 - tile_bits);
    world->mesh = dtAllocNavMesh();
    if (!world->mesh || dtStatusFailed(world->mesh->init(&nmp))) {
      problem = "navigation mesh could not start";
      return nullptr;
    }
    return world;
  };
  auto world = start();
  if (!world) return nullptr;
  const uint64_t key = cache_name.empty() ? 0 : bake_key(c, tris);
  const std::optional<std::string> entry =
      cache_name.empty() ? std::nullopt : read_bake(cache_name, key);
  const bool loaded = entry && load_tiles(*entry, *world);
  if (entry && !loaded) {
    // The failed load may have filled some slots, and baking into them would collide with those
    // tiles.
    world = start();
    if (!world) return nullptr;
  }
  if (!loaded) {
    for (int ty = 0; ty < th; ++ty) {
      for (int tx = 0; tx < tw; ++tx) {
        if (!bake_tile(ctx, cfg, tris, areas, tx, ty, *world)) {
          problem = "tile could not be built";
          return nullptr;
        }
      }
    }
    // Turns the stored layers into mesh tiles, the same step the cache repeats when an obstacle
    // cuts a tile.
    for (int ty = 0; ty < th; ++ty) {
      for (int tx = 0; tx < tw; ++tx) world->cache->buildNavMeshTilesAt(tx, ty, world->mesh);
    }
  }
  for (int i = 0; i < world->mesh->getMaxTiles(); ++i) {
    // The cast picks the public const overload of getTile; the one for a non-const mesh is
    // private.
    const dtMeshTile* tile = static_cast<const dtNavMesh*>(world->mesh)->getTile(i);
    if (tile && tile->header && tile->header->polyCount > 0) ++world->tiles;
  }
  // Walkable triangles can still leave nothing, for example a plank 0.9 wide, which loses 4 cells
  // of 0.15 on each side. Returning here also keeps an empty result out of the bake cache.
  if (world->tiles == 0) {
    problem = "no walkable area left after the agent's size was taken off";
    return nullptr;
  }
  world->from_cache = loaded;
  if (!loaded && !cache_name.empty()) write_bake(cache_name, key, save_tiles(*world));

  world->query = dtAllocNavMeshQuery();
  if (!world->query || dtStatusFailed(world->query->init(world->mesh, kQueryNodes))) {
    problem = "navigation query could not start";
    return nullptr;
  }
  world->crowd = dtAllocCrowd();
  // The second argument is the largest agent radius the crowd plans for: twice the surface's
  // radius, but at least 1.
  if (!world->crowd ||
      !world->crowd->init(kCrowdAgents, std::max(c.radius * 2, 1.0f), world->mesh)) {
    problem = "crowd could not start";
    return nullptr;
  }
  // Starts from the library's profile 0 and changes only some fields. Each pass tries 7 directions
  // on 2 rings plus the centre, so 3 passes weigh about 45 velocities per agent; raising these
  // numbers costs time for every agent that avoids others.
  dtObstacleAvoidanceParams avoid = *world->crowd->getObstacleAvoidanceParams(0);
  avoid.velBias = 0.5f;
  avoid.adaptiveDivs = 7;
  avoid.adaptiveRings = 2;
  avoid.adaptiveDepth = 3;
  world->crowd->setObstacleAvoidanceParams(0, &avoid);
  *world->crowd->getEditableFilter(0) = world->filter;
  return world;
}

}  // namespace eng
