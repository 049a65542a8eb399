/*
 * Checks that navigation bakes are stored on disk, read back and replaced when they no longer fit.
 * The fixture builds a level and points the bake cache at a temporary folder; a test then adds a
 * NavSurface, which bakes and stores an entry at once, and later calls rebake(), which either
 * reads that entry or writes a new one. The entry's file number tells the two apart, and paths
 * across the wall show whether the resulting mesh is right. The cache folder is not part of the
 * scene, so TearDown has to reset it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/content/content.h"
#include "platform/nav/nav.h"
#include "platform/scene/scene.h"
#include "tests/temp_folder.h"

namespace eng {
namespace {

namespace fs = std::filesystem;

// A 20 x 20 floor with a wall across it, baked into a cache of the test's own.
struct NavCacheTest : ::testing::Test {
  // Declared before cache, which is built from its path: members are initialised in the order they
  // are declared.
  ww::testing::TempFolder folder{"ww_nav_cache"};
  const fs::path cache = folder.path() / "cache";
  Scene scene;
  Object* level = nullptr;
  Object* wall = nullptr;

  void SetUp() override {
    install_nav(scene);
    level = &scene.create("Level");
    box("Floor", {0, -0.1f, 0}, {20, 0.2f, 20}, true);
    wall = &box("Wall", {0, 1, 0}, {12, 2, 0.5f}, false);
    set_bake_cache_dir(cache.string());
  }
  void TearDown() override { set_bake_cache_dir(""); }

  Object& box(const char* name, Vec3 pos, Vec3 size, bool walkable) {
    Object& o = scene.create(name, level);
    o.transform().set_position(pos);
    NavGeometry& g = o.add_component<NavGeometry>();
    g.size = size;
    g.walkable = walkable;
    return o;
  }
  // Each write replaces the entry's file, so a new file number tells a bake stored again.
  ino_t entry_file_number() const {
    struct stat st {};
    // 0 stands for no entry, so a test must first see a number other than 0 before an unchanged
    // one proves anything.
    return ::stat((cache / "nav-Level.bake").c_str(), &st) == 0 ? st.st_ino : 0;
  }
  static std::vector<Vec3> path(const NavSurface& s, Vec3 from, Vec3 to) {
    std::vector<Vec3> corners;
    EXPECT_TRUE(s.find_path(from, to, corners));
    return corners;
  }
  // The corners across the wall, from a bake of the current geometry with no cache at all.
  std::vector<Vec3> uncached_path(NavSurface& s) {
    // The cache is off only for this one bake, so the stored entry stays as it was. The surface is
    // left holding the uncached mesh.
    set_bake_cache_dir("");
    s.rebake();
    set_bake_cache_dir(cache.string());
    return path(s, {0, 0, -5}, {0, 0, 5});
  }
};

TEST_F(NavCacheTest, AStoredBakeIsReadBackAndStillCarves) {
  NavSurface& s = level->add_component<NavSurface>();
  ASSERT_TRUE(s.baked());
  const ino_t stored = entry_file_number();
  ASSERT_NE(stored, 0u);
  const std::vector<Vec3> fresh = path(s, {0, 0, -5}, {0, 0, 5});
  const int tiles = s.tile_count();

  s.rebake();
  EXPECT_EQ(entry_file_number(), stored) << "read, not baked again";
  EXPECT_EQ(s.tile_count(), tiles);
  // Compared exactly, without a tolerance: a mesh read back must give the very same corners as the
  // one that was stored.
  EXPECT_EQ(path(s, {0, 0, -5}, {0, 0, 5}), fresh);

  // The tile cache's layers came back too: a carving obstacle still cuts the mesh.
  const std::vector<Vec3> open = path(s, {-8, 0, 5}, {8, 0, 5});
  ASSERT_EQ(open.size(), 2u) << "straight with nothing in the way";
  Object& car = scene.create("Car", level);
  car.transform().set_position({0, 0.5f, 5});
  NavObstacle& o = car.add_component<NavObstacle>();
  // Centred on z = 5, the car covers z 2 to 8 and so blocks the straight way, while the floor
  // leaves room on both sides.
  o.size = {1, 1, 6};
  o.carving = true;
  for (int i = 0; i < 5; ++i) scene.frame(1.0f / 60);
  ASSERT_TRUE(o.carved());
  EXPECT_GT(path(s, {-8, 0, 5}, {8, 0, 5}).size(), 2u) << "round the car";
}

TEST_F(NavCacheTest, ChangedGeometryOrSettingsAreBakedAgain) {
  NavSurface& s = level->add_component<NavSurface>();
  struct Case {
    const char* name;
    std::function<void()> change;
  };
  // The changes add up, each case starting from the level the one before left behind, so the file
  // number is taken afresh for every case.
  const Case cases[] = {
      {"the wall moved",
       [&] {
         wall->transform().set_position({3, 1, 0});
       }},
      {"the wall made walkable", [&] { wall->get_component<NavGeometry>()->walkable = true; }},
      {"a box added",
       [&] {
         box("Crate", {-4, 0.5f, 4}, {1, 1, 1}, false);
       }},
      {"a wider agent", [&] { s.agent_radius *= 2; }},
      {"finer cells", [&] { s.cell_size *= 0.5f; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ino_t before = entry_file_number();
    c.change();
    s.rebake();
    EXPECT_NE(entry_file_number(), before);
    // This path comes from the bake made with the cache on; an entry wrongly reused for the older
    // level could give other corners than the uncached bake.
    const std::vector<Vec3> cached = path(s, {0, 0, -5}, {0, 0, 5});
    EXPECT_EQ(cached, uncached_path(s));
  }
}

TEST_F(NavCacheTest, ADamagedEntryOrAFolderThatCannotBeWrittenOnlyCostsTheBake) {
  NavSurface& s = level->add_component<NavSurface>();
  const std::vector<Vec3> fresh = path(s, {0, 0, -5}, {0, 0, 5});
  const ino_t stored = entry_file_number();
  // Cuts the entry short. The rebake must notice, bake from the geometry and replace the file.
  fs::resize_file(cache / "nav-Level.bake", 100);
  s.rebake();
  EXPECT_NE(entry_file_number(), stored);
  EXPECT_EQ(path(s, {0, 0, -5}, {0, 0, 5}), fresh);

  // A plain file now stands where a folder is needed, so the cache folder cannot be created and
  // nothing can be stored; the bake must succeed all the same.
  std::ofstream(folder.file("file")) << "x";
  set_bake_cache_dir(folder.file("file") + "/cache");
  s.rebake();
  ASSERT_TRUE(s.baked());
  EXPECT_EQ(path(s, {0, 0, -5}, {0, 0, 5}), fresh);
}

}  // namespace
}  // namespace eng
