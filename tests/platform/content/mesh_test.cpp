#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/content/content.h"
#include "platform/content/mesh.h"

namespace eng {
namespace {

TEST(Mesh, BuiltInShapesAreClosedOutwardFacingAndSized) {
  struct Case {
    const char* name;
    Vec3 size;
  };
  const Case cases[] = {{"box", {1, 1, 1}},     {"sphere", {1, 1, 1}},  {"cylinder", {1, 2, 1}},
                        {"capsule", {1, 2, 1}}, {"plane", {10, 0, 10}}, {"quad", {1, 1, 0}},
                        {"wedge", {1, 1, 1}}};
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
      if (n.length() < 1e-7f) continue;
      const Vec3 centre = (a + b + cc) / 3.0f;
      const Vec3 outwards = std::string(c.name) == "plane"  ? Vec3::up()
                            : std::string(c.name) == "quad" ? Vec3::back()
                                                            : centre - middle;
      ASSERT_GT(Vec3::dot(n, outwards), 0) << "triangle " << i / 3;
    }
  }
  EXPECT_EQ(builtin_mesh("teapot"), nullptr);
}

TEST(Mesh, FilesLoadAndBadOnesSayWhere) {
  const auto dir = std::filesystem::temp_directory_path() / "ww_mesh_test";
  std::filesystem::create_directories(dir / "scene");
  std::filesystem::create_directories(dir / "meshes");
  std::ofstream(dir / "scene" / "empty.json") << "{}";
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
  EXPECT_TRUE(load_asset<Mesh>("box"));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace eng
