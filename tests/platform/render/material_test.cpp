/*
 * Checks material properties, the copies a renderer hands out, and the loading of materials,
 * textures and fonts by name. The first tests build their objects in memory. The later ones share
 * a fixture that registers the render types and loads a nearly empty scene from a temporary
 * folder, after which load_asset finds files written there by their bare names. Failed loads must
 * give an empty result and a message naming the file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/content/content.h"
#include "platform/render/render.h"
#include "platform/scene/scene.h"
#include "tests/temp_folder.h"

namespace eng {
namespace {

TEST(Material, PropertiesByNameWithDefaults) {
  Material m;
  EXPECT_EQ(m.get_float("_Glossiness"), 0);
  m.set_float("_Glossiness", 0.7f);
  EXPECT_EQ(m.get_float("_Glossiness"), 0.7f);
  m.set_color("_Color", Color::red());
  // The named property and the public field are one value: setting "_Color" writes color.
  EXPECT_EQ(m.color, Color::red());
  m.set_color("_TintColor", Color::blue());
  EXPECT_EQ(m.get_color("_TintColor"), Color::blue());
  EXPECT_EQ(m.get_texture_scale("_MainTex_B"), Vec2::one());
  m.set_texture_scale("_MainTex_B", {0.5f, 1});
  m.set_texture_offset("_MainTex_B", {0.25f, 0.75f});
  EXPECT_EQ(m.get_texture_scale("_MainTex_B"), (Vec2{0.5f, 1}));
  EXPECT_EQ(m.get_texture_offset("_MainTex_B"), (Vec2{0.25f, 0.75f}));
  // Scale and offset can be stored for a slot that has no texture, and they do not make it count
  // as textured.
  EXPECT_FALSE(m.has_texture("_MainTex_B"));
}

TEST(Material, RendererHandsOutItsOwnCopies) {
  Scene scene;
  auto shared = std::make_shared<Material>();
  Asset<Material> asset{{"m", shared}};
  auto& r = scene.create("A").add_component<MeshRenderer>();
  r.shared_materials = {asset, asset};
  // Must run before materials() is called: until then the slot still yields the shared material
  // itself.
  EXPECT_EQ(r.material_at(0), shared.get());
  auto first = r.materials();
  auto second = r.materials();
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0], second[0]);  // the same copies each time
  EXPECT_NE(first[0].get(), shared.get());
  // One asset in two slots still gives two copies, so the change to slot 1 below cannot reach slot
  // 0.
  EXPECT_NE(first[0], first[1]);
  first[1]->set_float("_f_Rust", 1);
  EXPECT_EQ(r.material_at(1)->get_float("_f_Rust"), 1);
  EXPECT_EQ(shared->get_float("_f_Rust"), 0);
}

class ContentDir : public ::testing::Test {
 protected:
  void SetUp() override {
    register_render_types();
    folder_ = std::make_unique<ww::testing::TempFolder>("ww_render_content");
    dir_ = folder_->path();
    std::filesystem::create_directories(dir_ / "scene");
    // The unnamed stream closes at the end of the statement, so the text is on disk before
    // load_content reads it.
    std::ofstream(dir_ / "scene" / "s.json") << "{\"scene\": []}";
    Scene s;
    // A fatal failure here makes gtest skip the test body.
    ASSERT_TRUE(load_content(s, dir_.string()).ok);
  }
  void TearDown() override { folder_.reset(); }
  void write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name) << text;
  }
  std::unique_ptr<ww::testing::TempFolder> folder_;
  std::filesystem::path dir_;
};

TEST_F(ContentDir, MaterialFilesLoadAndBadOnesSayWhy) {
  write("paint.json", R"({"shader": "car_body", "color": [1, 0, 0],
    "floats": {"_Glossiness": 0.5}, "textures": {"_MainTex_B": {"texture": "rust", "scale": [0.5, 1]}}})");
  std::string error;
  auto m = load_asset<Material>("paint.json", &error);
  ASSERT_TRUE(m) << error;
  EXPECT_EQ(m->shader, "car_body");
  EXPECT_EQ(m->get_float("_Glossiness"), 0.5f);
  EXPECT_TRUE(m->has_texture("_MainTex_B"));
  EXPECT_EQ(m->get_texture_scale("_MainTex_B"), (Vec2{0.5f, 1}));

  struct Case {
    const char* name;
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"a.json", R"({"shader": "glass"})", "unknown shader \"glass\""},
      {"b.json", R"({"textures": {"_MainTex": "missing.png"}})", "missing.png"},
      {"c.json", R"({"color": "red"})", "\"color\" must be"},
  };
  // The error string is reused, but each case looks for its own file name, so a message left from
  // the case before cannot pass.
  for (const Case& c : cases) {
    write(c.name, c.text);
    EXPECT_FALSE(load_asset<Material>(c.name, &error)) << c.name;
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_NE(error.find(c.name), std::string::npos) << error;
  }
}

TEST_F(ContentDir, TexturesAndFontsFromFilesOrBuiltIns) {
  std::string error;
  EXPECT_FALSE(load_asset<Texture>("nothing.png", &error));
  EXPECT_NE(error.find("nothing.png"), std::string::npos) << error;
  write("bad.png", "not a png");
  EXPECT_FALSE(load_asset<Texture>("bad.png", &error));
  EXPECT_NE(error.find("bad.png: cannot read the image"), std::string::npos) << error;
  // No test file has this name, so the load has to fall back to a built-in image.
  auto rust = load_asset<Texture>("rust", &error);
  ASSERT_TRUE(rust) << error;
  EXPECT_EQ(rust->width(), 256);
  EXPECT_FALSE(rust->is_render_target());

  EXPECT_FALSE(load_asset<Font>("fonts/none.ttf", &error));
  EXPECT_NE(error.find("fonts/none.ttf: cannot read the font file"), std::string::npos) << error;
  auto font = load_asset<Font>("DejaVuSans-Bold.ttf", &error);
  ASSERT_TRUE(font) << error;
  const Vec2 one = font->measure("Ab");
  const Vec2 two = font->measure("Ab\nAbAb");
  // Height counts lines, so two lines measure 2, while width is that of the widest line: "AbAb",
  // about twice "Ab".
  EXPECT_FLOAT_EQ(two.y, 2);
  EXPECT_NEAR(two.x, one.x * 2, 0.05f);
  // Centred text straddles the origin.
  float lo = 1e9f, hi = -1e9f;
  for (const GlyphQuad& q : font->layout("Ab", TextAnchor::MiddleCenter)) {
    lo = std::min(lo, q.min.x);
    hi = std::max(hi, q.max.x);
  }
  // For centred text the left edge mirrors the right: -0.62 and 0.58 would pass, being 0.04 apart.
  EXPECT_NEAR(lo, -hi, 0.1f);
}

}  // namespace
}  // namespace eng
