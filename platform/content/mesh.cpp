/*
 * Provides triangle meshes by name, either generated in code or read from JSON files in the
 * content folder. Generated shapes go through Builder, which collects vertices and orients each
 * triangle by its normals, so the shape functions need correct normals but not a particular corner
 * order. File meshes are checked in full before use, and missing normals or uvs are filled in.
 * Both ways end in finish(), which computes the bounds and makes the mesh shared and read-only.
 * The registered loader tries the built-in names first, and a failed file load gives null and an
 * error text.
 */
#include "platform/content/mesh.h"

#include <cmath>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>

#include "platform/content/content.h"
#include "platform/content/field_json.h"
#include "platform/content/line_index.h"
#include "platform/json/parse.h"

namespace eng {
namespace {

// Positions, normals and uvs grow together, so one index serves all three. Vertices must be added
// before a triangle names them. A corner where faces meet at a sharp edge needs a vertex per face,
// because each vertex has a single normal.
class Builder {
 public:
  Mesh mesh;

  uint32_t vertex(Vec3 p, Vec3 n, Vec2 uv) {
    mesh.positions.push_back(p);
    mesh.normals.push_back(n);
    mesh.uvs.push_back(uv);
    return static_cast<uint32_t>(mesh.positions.size() - 1);
  }
  // Keeps every triangle facing the way its vertex normals point; drops collapsed ones.
  void triangle(uint32_t a, uint32_t b, uint32_t c) {
    const auto& p = mesh.positions;
    const Vec3 face = Vec3::cross(p[b] - p[a], p[c] - p[a]);
    // The cross product is twice the triangle's area long, so this drops areas below about 5e-7.
    // Shapes much smaller than the ones here would lose real triangles.
    if (face.sqr_length() < 1e-12f) return;
    const Vec3 n = mesh.normals[a] + mesh.normals[b] + mesh.normals[c];
    // Swapping two corners reverses the winding. In make_plane the first triangle's cross product
    // is (0, -100, 0) while its normals point up, so b and c change places.
    if (Vec3::dot(face, n) < 0) std::swap(b, c);
    mesh.indices.insert(mesh.indices.end(), {a, b, c});
  }
  // Corners in order around the face.
  void quad(Vec3 a, Vec3 b, Vec3 c, Vec3 d, Vec3 n) {
    // Four vertices of its own per face keep the face flat and its edges sharp. The face is split
    // along the diagonal from a to c.
    const uint32_t i = vertex(a, n, {0, 0});
    vertex(b, n, {1, 0});
    vertex(c, n, {1, 1});
    vertex(d, n, {0, 1});
    triangle(i, i + 1, i + 2);
    triangle(i, i + 2, i + 3);
  }
  // A sheet of rows x cols quads; `at` gives the point and outward normal of each grid corner.
  // Triangles that collapse (at poles and seams) are left out.
  void grid(int cols, int rows, const std::function<std::pair<Vec3, Vec3>(int col, int row)>& at) {
    // Indices are offset by what the mesh already holds, so several grids can go into one mesh.
    const uint32_t base = static_cast<uint32_t>(mesh.positions.size());
    // Both loops include the last value: n quads need n + 1 corners. On a closed surface the last
    // column repeats the first position, so that u can reach 1 there instead of jumping back to 0.
    for (int r = 0; r <= rows; ++r) {
      for (int c = 0; c <= cols; ++c) {
        const auto [p, n] = at(c, r);
        vertex(p, n, {static_cast<float>(c) / cols, static_cast<float>(r) / rows});
      }
    }
    const uint32_t row = cols + 1;
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < cols; ++c) {
        // The corner at (c, r); a + row is the one in the next row. With 24 columns a row has 25
        // vertices, so c = 2, r = 1 gives the quad 27, 28, 53, 52.
        const uint32_t a = base + r * row + c;
        triangle(a, a + 1, a + row + 1);
        triangle(a, a + row + 1, a + row);
      }
    }
  }
  // A surface of revolution about y: radius and height by v in [0, 1], normals from `normal`.
  void lathe(int segments, int rings, const std::function<Vec3(float u, float v)>& point,
             const std::function<Vec3(float u, float v)>& normal) {
    grid(segments, rings, [&](int s, int r) {
      const float u = static_cast<float>(s) / segments;
      const float v = static_cast<float>(r) / rings;
      return std::pair{point(u, v), normal(u, v)};
    });
  }
  // Closes a tube's open end: a fan from `centre` over `count` consecutive vertices from `first`.
  void cap(Vec3 centre, Vec3 n, uint32_t first, uint32_t count) {
    // The rim vertices are duplicated with the cap's normal, since the tube's own point sideways.
    // The fan doesn't close itself: `count` vertices give count - 1 triangles, so the last rim
    // vertex must repeat the first.
    const uint32_t c = vertex(centre, n, {0.5f, 0.5f});
    for (uint32_t i = 0; i + 1 < count; ++i) {
      const uint32_t a = vertex(mesh.positions[first + i], n, {0, 0});
      const uint32_t b = vertex(mesh.positions[first + i + 1], n, {1, 0});
      triangle(c, a, b);
    }
  }
  // A flat fan at height y. The angles match around(), so with equal segments its rim meets the
  // edge of a lathed side. The last rim vertex repeats the first to close the circle.
  void disc(float y, float radius, Vec3 n, int segments) {
    const uint32_t centre = vertex({0, y, 0}, n, {0.5f, 0.5f});
    for (int s = 0; s <= segments; ++s) {
      const float a = 2 * kPi * s / segments;
      vertex({std::sin(a) * radius, y, std::cos(a) * radius}, n,
             {0.5f + std::sin(a) * 0.5f, 0.5f + std::cos(a) * 0.5f});
    }
    for (int s = 0; s < segments; ++s) triangle(centre, centre + 1 + s, centre + 2 + s);
  }
};

// u goes once round the y axis, from +z at 0 to +x at 0.25. With radius 1 and y 0 the result is
// also the outward unit normal of a tube.
Vec3 around(float u, float radius, float y) {
  const float a = 2 * kPi * u;
  return {std::sin(a) * radius, y, std::cos(a) * radius};
}

// A cube of side 1 centred on the origin, with 24 vertices so that the edges stay sharp.
Mesh make_box() {
  Builder b;
  const float h = 0.5f;
  b.quad({-h, -h, -h}, {h, -h, -h}, {h, h, -h}, {-h, h, -h}, Vec3::back());
  b.quad({h, -h, h}, {-h, -h, h}, {-h, h, h}, {h, h, h}, Vec3::forward());
  b.quad({-h, -h, h}, {-h, -h, -h}, {-h, h, -h}, {-h, h, h}, Vec3::left());
  b.quad({h, -h, -h}, {h, -h, h}, {h, h, h}, {h, h, -h}, Vec3::right());
  b.quad({-h, h, -h}, {h, h, -h}, {h, h, h}, {-h, h, h}, Vec3::up());
  b.quad({-h, -h, h}, {h, -h, h}, {h, -h, -h}, {-h, -h, -h}, Vec3::down());
  return std::move(b.mesh);
}

// Half a unit box: full height at z = -0.5, sloping down to nothing at z = 0.5. The slope runs
// along (0, -1, 1), so its normal is (0, 1, 1) normalized.
Mesh make_wedge() {
  Builder b;
  const float h = 0.5f;
  const Vec3 slope = Vec3{0, 1, 1}.normalized();
  b.quad({-h, -h, -h}, {h, -h, -h}, {h, h, -h}, {-h, h, -h}, Vec3::back());
  b.quad({-h, h, -h}, {h, h, -h}, {h, -h, h}, {-h, -h, h}, slope);
  b.quad({-h, -h, h}, {h, -h, h}, {h, -h, -h}, {-h, -h, -h}, Vec3::down());
  // The triangular ends. Both use the same corner order, and triangle() turns the one that would
  // face inwards.
  for (const float x : {-h, h}) {
    const Vec3 n = x < 0 ? Vec3::left() : Vec3::right();
    const uint32_t i = b.vertex({x, -h, -h}, n, {0, 0});
    b.vertex({x, h, -h}, n, {0, 1});
    b.vertex({x, -h, h}, n, {1, 0});
    b.triangle(i, i + 1, i + 2);
  }
  return std::move(b.mesh);
}

// Diameter 1, with v running from the bottom pole to the top. A direction from the centre serves
// as the normal and, halved, as the position. At each pole one triangle of every quad collapses
// and is dropped.
Mesh make_sphere() {
  Builder b;
  auto dir = [](float u, float v) {
    const float polar = kPi * v;
    return around(u, std::sin(polar), -std::cos(polar));
  };
  b.lathe(
      24, 16, [&](float u, float v) { return dir(u, v) * 0.5f; }, dir);
  return std::move(b.mesh);
}

// 1 across and 2 tall, from y = -1 to 1. The discs bring their own rim vertices, which keeps the
// edge between side and end sharp.
Mesh make_cylinder() {
  Builder b;
  b.lathe(
      24, 1, [](float u, float v) { return around(u, 0.5f, v * 2 - 1); },
      [](float u, float) { return around(u, 1, 0); });
  b.disc(1, 0.5f, Vec3::up(), 24);
  b.disc(-1, 0.5f, Vec3::down(), 24);
  return std::move(b.mesh);
}

Mesh make_capsule() {
  Builder b;
  // Two half spheres 0.5 across joined by a 1-tall tube: 2 tall in all.
  for (const float side : {-1.0f, 1.0f}) {
    // v runs from the pole to the rim. For the upper half, v = 0 gives y = 0.5 + 0.5 = 1 and v = 1
    // gives y = 0.5, where the tube begins. The normals there are horizontal like the tube's, so
    // the join looks smooth.
    auto dir = [side](float u, float v) {
      const float polar = kPi * 0.5f * v;
      return around(u, std::sin(polar), side * std::cos(polar));
    };
    b.lathe(
        24, 8,
        [&](float u, float v) {
          return dir(u, v) * 0.5f + Vec3{0, side * 0.5f, 0};
        },
        dir);
  }
  b.lathe(
      24, 1, [](float u, float v) { return around(u, 0.5f, v - 0.5f); },
      [](float u, float) { return around(u, 1, 0); });
  return std::move(b.mesh);
}

// 10 by 10 at y = 0, facing up only; there is no underside.
Mesh make_plane() {
  Builder b;
  b.quad({-5, 0, -5}, {5, 0, -5}, {5, 0, 5}, {-5, 0, 5}, Vec3::up());
  return std::move(b.mesh);
}

// A 1 by 1 upright face with one side only.
Mesh make_quad() {
  Builder b;
  b.quad({-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}, Vec3::back());
  return std::move(b.mesh);
}

// A sphere of radius `r` cut into eight octants pushed out to the corners of the inner box: flat
// faces with rounded edges and corners, `k` segments to each quarter turn.
Mesh make_rounded_box() {
  constexpr int k = 3;
  // The inner box is smaller by r, so the flat faces lie at 0.35 + 0.15 = 0.5 from the centre.
  constexpr float r = 0.15f, h = 0.5f - r;
  Builder b;
  // Rings run from the bottom pole to the top one, longitudes once around; each quarter has its
  // own k + 1 corners, so neighbouring quarters leave a flat strip between them.
  auto at = [](int lon, int ring) {
    // The quarter this longitude belongs to. Longitudes 3 and 4 both stand at 90 degrees, but 3
    // ends quarter 0 and 4 starts quarter 1, so they sit at different corners and the quads
    // between them form a flat side.
    const int q = (lon / (k + 1)) % 4;
    const float a = kPi * 0.5f * (q + static_cast<float>(lon % (k + 1)) / k);
    const bool top = ring > k;
    // Rings 0 to 3 climb from -90 degrees to 0 around the lower corners, rings 4 to 7 from 0 to 90
    // around the upper ones. Rings 3 and 4 are both level and span the upright part of the sides.
    const float lat =
        kPi * 0.5f * (static_cast<float>(top ? ring - k - 1 : ring) / k - (top ? 0 : 1));
    const Vec3 dir{std::cos(lat) * std::sin(a), std::sin(lat), std::cos(lat) * std::cos(a)};
    const Vec3 corner{q < 2 ? h : -h, top ? h : -h, q == 0 || q == 3 ? h : -h};
    return std::pair{corner + dir * r, dir};
  };
  // 16 longitudes and 8 rings, hence 15 by 7 quads.
  b.grid(4 * (k + 1) - 1, 2 * k + 1, at);
  // The seam between the last quarter and the first, then the flat top and bottom.
  b.grid(1, 2 * k + 1, [&](int lon, int ring) { return at(lon == 0 ? 4 * (k + 1) - 1 : 0, ring); });
  // All longitudes of a quarter meet in one point at the poles, which leaves a 0.7 by 0.7 square
  // open at top and bottom.
  for (const float y : {-h - r, h + r}) {
    const Vec3 n = y < 0 ? Vec3::down() : Vec3::up();
    b.quad({-h, y, -h}, {h, y, -h}, {h, y, h}, {-h, y, h}, n);
  }
  return std::move(b.mesh);
}

// A tyre: the ring's centre line 0.35 from the axis, the tube 0.15 thick.
Mesh make_torus() {
  constexpr float ring = 0.35f, tube = 0.15f;
  Builder b;
  // v goes round the tube, starting at its outer edge. The outer radius is 0.35 + 0.15 = 0.5, the
  // hole's radius 0.2 and the height 0.3.
  b.lathe(
      12, 8,
      [](float u, float v) {
        const float a = 2 * kPi * v;
        return around(u, ring + tube * std::cos(a), tube * std::sin(a));
      },
      [](float u, float v) {
        const float a = 2 * kPi * v;
        return around(u, std::cos(a), std::sin(a));
      });
  return std::move(b.mesh);
}

// A coil of wire round y, capped at both ends.
Mesh make_spring() {
  constexpr int turns = 3, per_turn = 8, sides = 8;
  // The wire's centre line stays one wire radius inside the unit box: 0.43 from the axis and from
  // y = -0.43 to 0.43.
  constexpr float wire = 0.07f, radius = 0.5f - wire, rise = 1 - 2 * wire;
  Builder b;
  struct Frame {
    Vec3 centre, tangent, out, side;
  };
  // The wire's place and axes at t, from 0 at the bottom to 1 at the top. The tangent is the
  // derivative of `centre`. `out` is a unit vector at right angles to it, so `side` has unit
  // length without being normalized.
  auto frame = [](float t) {
    const float a = 2 * kPi * turns * t;
    const Vec3 centre{std::sin(a) * radius, t * rise - rise / 2, std::cos(a) * radius};
    const Vec3 tangent =
        Vec3{std::cos(a) * radius * 2 * kPi * turns, rise, -std::sin(a) * radius * 2 * kPi * turns}
            .normalized();
    const Vec3 out{std::sin(a), 0, std::cos(a)};
    return Frame{centre, tangent, out, Vec3::cross(tangent, out)};
  };
  const uint32_t first = static_cast<uint32_t>(b.mesh.positions.size());
  constexpr int steps = turns * per_turn;
  // Sweeps a circle spanned by `out` and `side` along the coil, 24 steps of 8 sides.
  b.grid(sides, steps, [&](int s, int step) {
    const Frame f = frame(static_cast<float>(step) / steps);
    const float a = 2 * kPi * s / sides;
    const Vec3 n = f.out * std::cos(a) + f.side * std::sin(a);
    return std::pair{f.centre + n * wire, n};
  });
  const Frame start = frame(0), end = frame(1);
  // Each ring has 9 vertices, the ninth repeating the first, so the last ring starts at first + 24
  // * 9. The cap normals point out of the wire along its axis, backwards at the start.
  b.cap(start.centre, start.tangent * -1.0f, first, sides + 1);
  b.cap(end.centre, end.tangent, first + steps * (sides + 1), sides + 1);
  return std::move(b.mesh);
}

// Bounds must be computed before the mesh becomes const.
std::shared_ptr<const Mesh> finish(Mesh m) {
  m.compute_bounds();
  return std::make_shared<const Mesh>(std::move(m));
}

// Parses, reads the fields, checks them and fills in what is missing. Any failure returns null
// with `error` giving the path and line.
std::shared_ptr<const Mesh> load_mesh_file(const std::string& name, std::string& error) {
  std::string path, s;
  if (!read_content_file(name, path, s, error)) return nullptr;
  using nlohmann::json;
  json j;
  if (JsonProblem problem; !parse_json(s, j, problem)) {
    error = path + ":" + std::to_string(problem.line) + ": " +
            (problem.pointer.empty() ? "" : problem.pointer + ": ") + problem.what;
    return nullptr;
  }
  try {
    Mesh m;
    // Read as signed ints, so that a negative index can be reported as such.
    std::vector<int> triangles;
    std::vector<int> submeshes;
    read_fields(
        [&](Fields& f) {
          f("positions", m.positions)("normals", m.normals)("uvs", m.uvs)("triangles", triangles)(
              "submeshes", submeshes);
        },
        j, "", {});
    const size_t n = m.positions.size();
    // The index is built only when there is an error to place, as a good file has no use for it.
    // For a key that is absent it gives the line of the nearest known ancestor.
    auto at = [&](const char* key) { return LineIndex(s).line_of(std::string("/") + key); };
    auto fail = [&](const char* key, const std::string& what) {
      error = path + ":" + std::to_string(at(key)) + ": /" + key + ": " + what;
      return nullptr;
    };
    if (n == 0) return fail("positions", "a mesh needs positions");
    // Normals and uvs may be left out, but a partial list is an error, since one index serves all
    // three.
    if (!m.normals.empty() && m.normals.size() != n)
      return fail("normals", "one normal per position");
    if (!m.uvs.empty() && m.uvs.size() != n) return fail("uvs", "one uv per position");
    if (triangles.size() % 3 != 0) return fail("triangles", "three indices per triangle");
    for (const int i : triangles) {
      // Must be checked before compute_normals, which uses the indices unchecked.
      if (i < 0 || static_cast<size_t>(i) >= n) {
        return fail("triangles", "index " + std::to_string(i) + " is not a position");
      }
      m.indices.push_back(static_cast<uint32_t>(i));
    }
    size_t total = 0;
    // Counts are in indices, not triangles. Nine indices may be split as 6 and 3, but not as 5 and
    // 4, which would cut through a triangle.
    for (const int c : submeshes) {
      if (c <= 0 || c % 3 != 0) return fail("submeshes", "each count is a positive multiple of 3");
      total += static_cast<size_t>(c);
      m.submesh_counts.push_back(static_cast<uint32_t>(c));
    }
    if (!submeshes.empty() && total != m.indices.size()) {
      return fail("submeshes", "the counts must add up to the triangle indices");
    }
    if (m.uvs.empty()) m.uvs.assign(n, Vec2{});
    // Needs m.indices filled in, so it comes after the triangle loop.
    if (m.normals.empty()) m.compute_normals();
    return finish(std::move(m));
  } catch (const ContentError& e) {
    error = path + ":" + std::to_string(LineIndex(s).line_of(e.pointer)) + ": " + e.pointer + ": " +
            e.what();
  }
  return nullptr;
}

}  // namespace

// An empty mesh gets a zero box. Otherwise the box starts from the first position, not the origin,
// which might lie outside the mesh.
void Mesh::compute_bounds() {
  if (positions.empty()) {
    bounds_min = bounds_max = Vec3::zero();
    return;
  }
  bounds_min = bounds_max = positions[0];
  for (const Vec3& p : positions) {
    bounds_min = Vec3::min(bounds_min, p);
    bounds_max = Vec3::max(bounds_max, p);
  }
}

// Smooth normals: each vertex sums the cross products of its triangles. These aren't normalized
// first, so larger triangles count for more. Direction follows the winding of the indices, which
// must all be valid positions.
void Mesh::compute_normals() {
  normals.assign(positions.size(), Vec3::zero());
  // Written as i + 2 < size because size - 2 would wrap round on an empty list.
  for (size_t i = 0; i + 2 < indices.size(); i += 3) {
    const uint32_t a = indices[i], b = indices[i + 1], c = indices[i + 2];
    const Vec3 n = Vec3::cross(positions[b] - positions[a], positions[c] - positions[a]);
    normals[a] += n;
    normals[b] += n;
    normals[c] += n;
  }
  for (Vec3& n : normals) n = n.normalized();
}

// All shapes are built on the first call and then shared by every caller. An unknown name gives
// null, which sends the loader on to the files.
std::shared_ptr<const Mesh> builtin_mesh(const std::string& name) {
  static const std::map<std::string, std::shared_ptr<const Mesh>> shapes = {
      {"box", finish(make_box())},           {"sphere", finish(make_sphere())},
      {"cylinder", finish(make_cylinder())}, {"capsule", finish(make_capsule())},
      {"plane", finish(make_plane())},       {"quad", finish(make_quad())},
      {"wedge", finish(make_wedge())},       {"rounded_box", finish(make_rounded_box())},
      {"torus", finish(make_torus())},       {"spring", finish(make_spring())},
  };
  const auto it = shapes.find(name);
  return it == shapes.end() ? nullptr : it->second;
}

void register_mesh_loader() {
  register_asset_loader<Mesh>(
      "mesh", [](const std::string& name, std::string& error) -> std::shared_ptr<const Mesh> {
        // A built-in name hides a content file of the same name.
        if (auto m = builtin_mesh(name)) return m;
        return load_mesh_file(name, error);
      });
}

}  // namespace eng
