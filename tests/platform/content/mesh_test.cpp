/*
 * Checks the geometry of the built-in shapes, the car body files and small meshes written for the
 * test. The central helper, solid, walks a range of triangles, counts directed edges and sums a
 * signed volume, which together show that a surface is closed and wound outwards. The tests that
 * read files first load a content folder with an empty scene, then register the mesh loader, and
 * then ask load_asset for paths relative to that folder.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <tuple>

#include "platform/content/content.h"
#include "platform/content/mesh.h"
#include "platform/scene/scene.h"
#include "tests/temp_folder.h"

namespace eng {
namespace {

TEST(Mesh, BuiltInShapesAreClosedOutwardFacingAndSized) {
  struct Case {
    const char* name;
    Vec3 size;
  };
  // The plane has no height and the quad no depth, so a zero size is expected on those axes.
  const Case cases[] = {{"box", {1, 1, 1}},     {"sphere", {1, 1, 1}},     {"cylinder", {1, 2, 1}},
                        {"capsule", {1, 2, 1}}, {"plane", {10, 0, 10}},    {"quad", {1, 1, 0}},
                        {"wedge", {1, 1, 1}},   {"rounded_box", {1, 1, 1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = builtin_mesh(c.name);
    ASSERT_NE(m, nullptr);
    const Vec3 size = m->bounds_max - m->bounds_min;
    EXPECT_NEAR(size.x, c.size.x, 1e-4f);
    EXPECT_NEAR(size.y, c.size.y, 1e-4f);
    EXPECT_NEAR(size.z, c.size.z, 1e-4f);
    ASSERT_EQ(m->indices.size() % 3, 0u);
    EXPECT_EQ(m->normals.size(), m->positions.size());
    // Every real triangle faces away from the middle of the shape (all are convex).
    Vec3 middle;
    for (const Vec3& p : m->positions) middle += p / static_cast<float>(m->positions.size());
    for (size_t i = 0; i < m->indices.size(); i += 3) {
      const Vec3 a = m->positions[m->indices[i]];
      const Vec3 b = m->positions[m->indices[i + 1]];
      const Vec3 cc = m->positions[m->indices[i + 2]];
      const Vec3 n = Vec3::cross(b - a, cc - a);
      // The cross product of a collapsed triangle has almost no length, so it has no direction to
      // test.
      if (n.length() < 1e-7f) continue;
      const Vec3 centre = (a + b + cc) / 3.0f;
      // In a flat shape the line from the middle to a triangle lies in the surface, and its dot
      // product with the normal would be 0. The plane and the quad therefore get a fixed
      // direction, up and back.
      const Vec3 outwards = std::string(c.name) == "plane"  ? Vec3::up()
                            : std::string(c.name) == "quad" ? Vec3::back()
                                                            : centre - middle;
      ASSERT_GT(Vec3::dot(n, outwards), 0) << "triangle " << i / 3;
    }
  }
  EXPECT_EQ(builtin_mesh("teapot"), nullptr);
}

// A closed surface has every edge between two triangles that run it in opposite directions (one
// consistent winding); its enclosed volume is positive only when that winding faces outwards.
// Checks the triangles from index `first` on, `count` indices; seams repeat positions, so edges
// are matched by where their ends lie.
::testing::AssertionResult solid(const Mesh& m, size_t first, size_t count) {
  // Rounds to steps of 0.0001, so copies of a seam point that differ by float noise usually get
  // the same key: 0.50001 and 0.5 both give 5000 on their axis.
  auto key = [](Vec3 p) {
    return std::tuple{std::lround(p.x * 1e4f), std::lround(p.y * 1e4f), std::lround(p.z * 1e4f)};
  };
  // Counts how often each edge is run from its first end to its second; the reverse direction is a
  // separate entry.
  std::map<std::pair<decltype(key({})), decltype(key({}))>, int> edges;
  float volume = 0;
  for (size_t i = first; i < first + count; i += 3) {
    const uint32_t t[3] = {m.indices[i], m.indices[i + 1], m.indices[i + 2]};
    const Vec3 a = m.positions[t[0]], b = m.positions[t[1]], c = m.positions[t[2]];
    const Vec3 face = Vec3::cross(b - a, c - a);
    if (face.length() < 1e-7f)
      return ::testing::AssertionFailure() << "triangle " << i / 3 << " collapses";
    for (const uint32_t v : t) {
      // All three corner normals must lie on the front side of the face, or the triangle would be
      // lit from behind.
      if (Vec3::dot(face, m.normals[v]) <= 0) {
        return ::testing::AssertionFailure()
               << "triangle " << i / 3 << " faces against its normals";
      }
    }
    for (int e = 0; e < 3; ++e) ++edges[{key(m.positions[t[e]]), key(m.positions[t[(e + 1) % 3]])}];
    // The signed volume of the tetrahedron between the triangle and the origin. Over a closed
    // surface the parts outside cancel, so the sum is the enclosed volume wherever the origin
    // lies.
    volume += Vec3::dot(a, Vec3::cross(b, c)) / 6;
  }
  for (const auto& [edge, n] : edges) {
    const auto back = edges.find({edge.second, edge.first});
    if (n != 1) return ::testing::AssertionFailure() << "an edge is run twice the same way";
    if (back == edges.end() || back->second != 1) {
      return ::testing::AssertionFailure() << "an open or doubled edge";
    }
  }
  // Tested after the edges, since the sum means a volume only for a closed surface. An empty range
  // gives 0 and fails here too, so a car slot without triangles does not pass.
  if (volume <= 0) return ::testing::AssertionFailure() << "inside out: volume " << volume;
  return ::testing::AssertionSuccess();
}

TEST(Mesh, SolidShapesAreClosedWithUnitNormalsAlongTheirFaces) {
  struct Case {
    const char* name;
    Vec3 size;
    float tolerance;
  };
  // The plane and the quad are absent because they are open surfaces. The torus and the spring
  // appear here and not in the test above, whose outward check needs convex shapes.
  const Case cases[] = {{"box", {1, 1, 1}, 1e-4f},      {"sphere", {1, 1, 1}, 1e-4f},
                        {"cylinder", {1, 2, 1}, 1e-4f}, {"capsule", {1, 2, 1}, 1e-4f},
                        {"wedge", {1, 1, 1}, 1e-4f},    {"rounded_box", {1, 1, 1}, 1e-4f},
                        {"torus", {1, 0.3f, 1}, 1e-4f}, {"spring", {1, 1, 1}, 2e-3f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = builtin_mesh(c.name);
    ASSERT_NE(m, nullptr);
    const Vec3 size = m->bounds_max - m->bounds_min;
    EXPECT_NEAR(size.x, c.size.x, c.tolerance);
    EXPECT_NEAR(size.y, c.size.y, c.tolerance);
    EXPECT_NEAR(size.z, c.size.z, c.tolerance);
    ASSERT_EQ(m->normals.size(), m->positions.size());
    for (const Vec3& n : m->normals) ASSERT_NEAR(n.length(), 1, 1e-4f);
    EXPECT_TRUE(solid(*m, 0, m->indices.size()));
  }
}

// The bays paint slots 0, 1, 7, 8 and 9 of a car body, so every body keeps ten material slots;
// each slot's pieces are closed solids, so no paint shows from inside.
TEST(Mesh, CarBodiesHaveTenSlotsOfSolidPieces) {
  // Only the meshes: the game's templates need the game's components.
  const ww::testing::TempFolder folder("ww_car_mesh");
  const std::filesystem::path& dir = folder.path();
  std::filesystem::create_directories(dir / "scene");
  // load_content fails on a folder in which no file holds a scene, so an empty one is supplied.
  std::ofstream(dir / "scene" / "empty.json") << "{\"scene\": []}";
  std::filesystem::copy(
      std::filesystem::path(default_content_dir()) / "meshes", dir / "meshes",
      std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
  Scene scene;
  ASSERT_TRUE(load_content(scene, dir.string()).ok);
  register_mesh_loader();
  for (const char* name :
       {"meshes/car_coupe.json", "meshes/car_hatch.json", "meshes/car_pickup.json"}) {
    SCOPED_TRACE(name);
    std::string error;
    Asset<Mesh> m = load_asset<Mesh>(name, &error);
    ASSERT_TRUE(m) << error;
    ASSERT_EQ(m->submesh_counts.size(), 10u);
    for (const Vec3& n : m->normals) ASSERT_NEAR(n.length(), 1, 1e-3f);
    // The indices lie slot after slot, and submesh_counts holds the number of indices of each:
    // slot 2 starts at the sum of counts 0 and 1.
    size_t first = 0;
    for (size_t slot = 0; slot < 10; ++slot) {
      EXPECT_TRUE(solid(*m.get(), first, m->submesh_counts[slot])) << "slot " << slot;
      first += m->submesh_counts[slot];
    }
    // Standing on its wheels: the floor pan sits 0.2 below the body's origin.
    EXPECT_NEAR(m->bounds_min.y, -0.2f, 1e-4f);
  }
}

TEST(Mesh, FilesLoadAndBadOnesSayWhere) {
  const ww::testing::TempFolder folder("ww_mesh");
  const std::filesystem::path& dir = folder.path();
  std::filesystem::create_directories(dir / "scene");
  std::filesystem::create_directories(dir / "meshes");
  std::ofstream(dir / "scene" / "empty.json") << "{\"scene\": []}";
  // The order 0, 2, 1 gives edges (0, 0, 1) and (1, 0, 0), whose cross product is (0, 1, 0), so
  // the computed normal points up.
  std::ofstream(dir / "meshes" / "tri.json")
      << R"({ "positions": [[0,0,0],[1,0,0],[0,0,1]], "triangles": [0, 2, 1] })";
  std::ofstream(dir / "meshes" / "bad.json")
      << "{ \"positions\": [[0,0,0],[1,0,0],[0,0,1]],\n \"triangles\": [0, 2, 7] }";
  Scene scene;
  ASSERT_TRUE(load_content(scene, dir.string()).ok);
  register_mesh_loader();
  std::string error;
  Asset<Mesh> tri = load_asset<Mesh>("meshes/tri.json", &error);
  ASSERT_TRUE(tri) << error;
  EXPECT_NEAR(tri->normals[0].y, 1, 1e-6f);  // computed from the winding
  Asset<Mesh> bad = load_asset<Mesh>("meshes/bad.json", &error);
  EXPECT_FALSE(bad);
  EXPECT_THAT(error, ::testing::HasSubstr("bad.json:2: /triangles: index 7 is not a position"));
  EXPECT_FALSE(load_asset<Mesh>("../outside.json", &error));
  // A built-in name loads without any such file in the folder.
  EXPECT_TRUE(load_asset<Mesh>("box"));
}

}  // namespace
}  // namespace eng
