#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/content/content.h"
#include "platform/render/render.h"
#include "platform/scene/random.h"
#include "tests/temp_folder.h"

namespace eng {
namespace {

namespace fs = std::filesystem;

const std::string kFonts = "/usr/share/fonts/truetype/dejavu/";

// A font as the game sees it: its layout of a text with every kind of glyph, and its atlas.
struct Baked {
  std::vector<GlyphQuad> quads;
  std::vector<uint8_t> atlas;
};
Baked load(const std::string& path) {
  std::string error;
  const auto f = Font::load(path, error);
  EXPECT_TRUE(f) << error;
  if (!f) return {};
  return {f->layout("Price: 1,250 \xc3\xa9\xc3\x9f\nNEXT gj", TextAnchor::MiddleCenter),
          f->atlas().pixels()};
}
bool same(const Baked& a, const Baked& b) {
  if (a.atlas != b.atlas || a.quads.size() != b.quads.size()) return false;
  for (size_t i = 0; i < a.quads.size(); ++i) {
    const GlyphQuad &p = a.quads[i], &q = b.quads[i];
    if (p.min != q.min || p.max != q.max || p.uv_min != q.uv_min || p.uv_max != q.uv_max) {
      return false;
    }
  }
  return true;
}

struct FontCacheTest : ::testing::Test {
  ww::testing::TempFolder folder{"ww_font_cache"};
  const fs::path cache = folder.path() / "cache";
  Baked regular, bold;  // baked with no cache

  void SetUp() override {
    regular = load(kFonts + "DejaVuSans.ttf");
    bold = load(kFonts + "DejaVuSans-Bold.ttf");
    ASSERT_FALSE(same(regular, bold));
    set_bake_cache_dir(cache.string());
  }
  void TearDown() override { set_bake_cache_dir(""); }
  // A copy of a font under one name, so that only the file's bytes tell the fonts apart.
  std::string as_game_font(const std::string& name) const {
    const fs::path p = folder.path() / "Game.ttf";
    fs::copy_file(kFonts + name, p, fs::copy_options::overwrite_existing);
    return p.string();
  }
  fs::path entry() const { return cache / "font-Game.ttf.bake"; }
  // Each write replaces the entry's file, so a new file number tells a bake stored again.
  ino_t entry_file_number() const {
    struct stat st {};
    return ::stat(entry().c_str(), &st) == 0 ? st.st_ino : 0;
  }
};

TEST_F(FontCacheTest, AStoredBakeIsReadBackAsItWasBaked) {
  const std::string path = as_game_font("DejaVuSans.ttf");
  EXPECT_TRUE(same(load(path), regular));
  const ino_t stored = entry_file_number();
  ASSERT_NE(stored, 0u);
  EXPECT_TRUE(same(load(path), regular));
  EXPECT_EQ(entry_file_number(), stored) << "read, not baked again";
}

TEST_F(FontCacheTest, AnotherFontFileOrADamagedEntryIsBakedAgain) {
  EXPECT_TRUE(same(load(as_game_font("DejaVuSans.ttf")), regular));
  const ino_t first = entry_file_number();

  // The same name with other bytes: the bold face, not the regular one's atlas.
  EXPECT_TRUE(same(load(as_game_font("DejaVuSans-Bold.ttf")), bold));
  const ino_t second = entry_file_number();
  EXPECT_NE(second, first);

  fs::resize_file(entry(), fs::file_size(entry()) - 100);
  EXPECT_TRUE(same(load(as_game_font("DejaVuSans-Bold.ttf")), bold));
  EXPECT_NE(entry_file_number(), second);
}

TEST_F(FontCacheTest, AFolderThatCannotBeWrittenStillLoadsTheFont) {
  std::ofstream(folder.file("file")) << "x";
  set_bake_cache_dir(folder.file("file") + "/cache");
  EXPECT_TRUE(same(load(as_game_font("DejaVuSans.ttf")), regular));
  EXPECT_TRUE(same(load(as_game_font("DejaVuSans.ttf")), regular));
}

}  // namespace
}  // namespace eng
