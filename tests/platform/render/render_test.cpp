#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/content/content.h"
#include "platform/render/render.h"
#include "platform/scene/scene.h"
#include "platform/scene/timeline.h"
#include "tests/temp_folder.h"

namespace eng {
namespace {

constexpr int kW = 200, kH = 300;

// Before any offscreen display starts in this process, so the window system is tried.
TEST(Display, WindowWithoutADisplaySaysSoInOneLineAndSuggestsHeadless) {
  if (std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY") || std::getenv("SDL_VIDEODRIVER")) {
    GTEST_SKIP() << "a display is present";
  }
  std::string error;
  auto d = Display::open(DisplayOptions{}, error);
  EXPECT_FALSE(d);
  EXPECT_NE(error.find("no display"), std::string::npos) << error;
  EXPECT_NE(error.find("--headless"), std::string::npos) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos) << error;
}

class RenderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    register_render_types();
    open_display();
  }
  // The suite's display, headless at kW x kH; null with open_error_ when none can be made.
  static void open_display() {
    DisplayOptions o;
    o.headless = true;
    o.width = kW;
    o.height = kH;
    display_ = Display::open(o, open_error_).release();
  }
  static void TearDownTestSuite() {
    delete display_;
    display_ = nullptr;
  }
  void SetUp() override {
    if (!display_) GTEST_SKIP() << "no OpenGL context can be made here: " << open_error_;
    render_settings() = RenderSettings{};
  }

  Camera& camera(Vec3 pos, Vec3 target, Color clear = {0, 0, 0, 1}) {
    Object& o = scene_.create("Camera");
    o.transform().set_position(pos);
    o.transform().look_at(target);
    Camera& c = o.add_component<Camera>();
    c.clear_color = clear;
    return c;
  }
  // A render texture of the screen's size for `c`, which the interface shows over the screen.
  void show_over_screen(Camera& c, const char* texture) {
    std::string error;
    c.target_texture = load_asset<Texture>(texture, &error);
    ASSERT_TRUE(c.target_texture) << error;
    c.target_texture->set_size(kW, kH);
    set_overlay(scene_, [&c](Painter2D& p) {
      p.rect({0, 0}, {kW, kH}, Color::white(), c.target_texture.get());
    });
  }
  Light& light(Vec3 euler) {
    Object& o = scene_.create("Light");
    o.transform().set_euler_angles(euler);
    return o.add_component<Light>();
  }
  MeshRenderer& mesh(const char* shape, Vec3 pos, Color color, Vec3 scale = Vec3::one()) {
    Object& o = scene_.create(shape);
    o.transform().set_position(pos);
    o.transform().set_local_scale(scale);
    auto& r = o.add_component<MeshRenderer>();
    r.mesh = load_asset<Mesh>(shape);
    r.shared_materials.push_back({});
    r.material()->color = color;
    return r;
  }
  std::vector<uint8_t> draw() {
    display_->render(scene_);
    return display_->read_pixels();
  }
  static Color pixel(const std::vector<uint8_t>& px, Vec2 at) {
    const int x = std::clamp(static_cast<int>(at.x), 0, kW - 1);
    const int y = std::clamp(static_cast<int>(at.y), 0, kH - 1);
    const uint8_t* p = &px[(static_cast<size_t>(y) * kW + x) * 4];
    return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, 1};
  }
  static float brightness(Color c) { return (c.r + c.g + c.b) / 3; }

  // Two cameras on one rig, each drawing into a texture half the frame wide, shown side by
  // side one to one: `kept` keeps its picture while nothing it shows changes; `fresh` has its
  // texture made again before every frame, so it always draws afresh.
  struct Pair {
    Camera* kept;
    Camera* fresh;
  };
  Pair kept_and_fresh(Object& rig) {
    Pair pair{};
    for (Camera** c : {&pair.kept, &pair.fresh}) {
      std::string error;
      *c = &scene_.create("View", &rig).add_component<Camera>();
      (*c)->clear_color = {0.1f, 0.2f, 0.5f, 1};
      (*c)->target_texture =
          load_asset<Texture>(c == &pair.kept ? "render:kept_view" : "render:fresh_view", &error);
      EXPECT_TRUE((*c)->target_texture) << error;
      (*c)->target_texture->set_size(kW / 2, kH);
    }
    set_overlay(scene_, [pair](Painter2D& p) {
      for (const Camera* c : {pair.kept, pair.fresh}) {
        const Texture* t = c->target_texture.get();
        const float x = c == pair.kept ? 0 : kW / 2;
        p.rect({x, 0}, {x + t->width(), static_cast<float>(t->height())}, Color::white(), t);
      }
    });
    return pair;
  }
  // A texture made again at its size loses its picture.
  static void remake(const Texture& t) {
    const int w = t.width(), h = t.height();
    t.set_size(w + 1, h);
    t.set_size(w, h);
  }
  // Draws a frame; the kept picture's pixels and the fresh one's.
  std::pair<std::vector<uint8_t>, std::vector<uint8_t>> halves(const Pair& pair) {
    remake(*pair.fresh->target_texture.get());
    display_->render(scene_);
    const auto px = display_->read_pixels();
    const long w = display_->width(), half = kW / 2 * 4L, whole = kW * 4L;
    std::pair<std::vector<uint8_t>, std::vector<uint8_t>> out;
    for (long y = 0; y < kH; ++y) {
      const auto row = px.begin() + y * w * 4;
      out.first.insert(out.first.end(), row, row + half);
      out.second.insert(out.second.end(), row + half, row + whole);
    }
    return out;
  }

  Scene scene_;
  static inline Display* display_ = nullptr;
  static inline std::string open_error_;
};

// A display compiles its first shaders on a worker while the caller loads content; closing it
// or reading it before it draws takes the context back first.
TEST_F(RenderTest, ADisplayClosedOrReadBeforeItDrawsStillWorks) {
  DisplayOptions o;
  o.headless = true;
  o.width = kW;
  o.height = kH;
  for (int i = 0; i < 2; ++i) {
    delete display_;
    display_ = Display::open(o, open_error_).release();
    ASSERT_TRUE(display_) << open_error_;
  }
  EXPECT_EQ(display_->read_pixels().size(), static_cast<size_t>(kW) * kH * 4);
  camera({0, 0, -5}, {0, 0, 0}, {0, 1, 0, 1});
  const Color c = pixel(draw(), {kW / 2.0f, kH / 2.0f});
  EXPECT_GT(c.g, 0.99f);
  EXPECT_LT(c.r, 0.01f);
}

// The worker draws the world's kinds of surface into the display's own targets before the
// first frame; nothing of that, nor any state it leaves, may show. The first frame is drawn
// once the worker has drawn them all (it would stop at the first frame otherwise).
TEST_F(RenderTest, TheFirstFrameAfterOpeningEqualsTheNext) {
  DisplayOptions o;
  o.headless = true;
  o.width = kW;
  o.height = kH;
  const auto warm_ups = [] {
    const auto events = timeline();
    return std::count_if(events.begin(), events.end(),
                         [](const TimelineEvent& e) { return e.name == "shaders compiled"; });
  };
  for (const float scale : {1.0f, 0.5f}) {
    SCOPED_TRACE(scale);
    o.world_scale = scale;
    delete display_;
    const auto before = warm_ups();
    display_ = Display::open(o, open_error_).release();
    ASSERT_TRUE(display_) << open_error_;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (warm_ups() == before && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    render_settings().fog = true;
    render_settings().fog_start = 2;
    render_settings().fog_end = 9;
    if (scale == 1.0f) {
      camera({0, 3, -6}, {0, 0.5f, 0}, {0.1f, 0.2f, 0.9f, 1});
      light({50, 30, 0});
      mesh("plane", {0, 0, 0}, {0.8f, 0.8f, 0.8f, 1}, {3, 1, 3});
      mesh("box", {-0.8f, 0.5f, 0}, {0.9f, 0.1f, 0.1f, 1});
      mesh("box", {0.8f, 0.5f, 0}, {0.1f, 0.6f, 0.2f, 1}).material()->set_float("_Glossiness", 1);
    }
    const auto first = draw();
    EXPECT_EQ(draw(), first);
  }
  delete display_;
  o.world_scale.reset();
  display_ = Display::open(o, open_error_).release();
}

TEST_F(RenderTest, LitCubeOnPlaneShowsItsColoursWhereExpected) {
  Camera& cam = camera({0, 3, -6}, {0, 0.5f, 0}, {0.1f, 0.2f, 0.9f, 1});
  light({50, 30, 0});
  mesh("plane", {0, 0, 0}, {0.8f, 0.8f, 0.8f, 1});
  mesh("box", {0, 0.5f, 0}, {0.9f, 0.1f, 0.1f, 1});
  const auto px = draw();
  EXPECT_EQ(display_->width(), kW);
  EXPECT_EQ(screen_width(), kW);

  const Color cube = pixel(px, cam.world_to_screen({0, 0.6f, -0.5f}));
  EXPECT_GT(cube.r, 0.3f);
  EXPECT_LT(cube.g, 0.15f);
  EXPECT_LT(cube.b, 0.15f);
  const Color floor = pixel(px, cam.world_to_screen({2.5f, 0, -2}));
  EXPECT_GT(floor.r, 0.3f);
  EXPECT_NEAR(floor.r, floor.g, 0.05f);
  EXPECT_NEAR(floor.g, floor.b, 0.08f);
  const Color sky = pixel(px, {kW / 2.0f, kH - 2.0f});
  EXPECT_NEAR(sky.r, 0.1f, 0.02f);
  EXPECT_NEAR(sky.b, 0.9f, 0.02f);
  // The lit top of the cube is brighter than its side facing away from the light.
  const Color top = pixel(px, cam.world_to_screen({0, 1, 0}));
  const Color ambient_only = pixel(px, cam.world_to_screen({-0.5f, 0.5f, 0}));
  EXPECT_GT(top.r, ambient_only.r);
}

// Plain colours and images are drawn by different programs: in one frame, each surface keeps
// its own look.
TEST_F(RenderTest, LitSurfacesWithAndWithoutAnImageInOneFrameEachShowTheirOwn) {
  Camera& cam = camera({0, 3, -6}, {0, 0.5f, 0});
  light({50, 30, 0});
  MeshRenderer& floor = mesh("plane", {0, 0, 0}, Color::white());
  std::vector<uint8_t> green;
  for (int i = 0; i < 4; ++i) green.insert(green.end(), {20, 230, 40, 255});
  floor.material()->set_texture("_MainTex",
                                Asset<Texture>{{"green", std::make_shared<const Texture>(
                                                             Texture::from_pixels(2, 2, green))}});
  mesh("box", {0, 0.5f, 0}, {0.9f, 0.1f, 0.1f, 1});
  const auto px = draw();
  const Color box = pixel(px, cam.world_to_screen({0, 0.6f, -0.5f}));
  EXPECT_GT(box.r, 0.3f);
  EXPECT_LT(box.g, 0.15f);
  const Color ground = pixel(px, cam.world_to_screen({2.5f, 0, -2}));
  EXPECT_GT(ground.g, 0.3f);
  EXPECT_LT(ground.r, ground.g * 0.25f);
}

TEST_F(RenderTest, FogColourReachesFarPixels) {
  Environment& env = scene_.create("Env").add_component<Environment>();
  (void)env;
  render_settings().fog = true;
  render_settings().fog_color = {0.1f, 0.9f, 0.2f, 1};
  render_settings().fog_start = 2;
  render_settings().fog_end = 12;
  Camera& cam = camera({0, 1.5f, -5}, {0, 0, 10});
  light({50, 30, 0});
  mesh("plane", {0, 0, 10}, {0.8f, 0.2f, 0.8f, 1}, {10, 1, 10});
  const auto px = draw();
  const Color far = pixel(px, cam.world_to_screen({0, 0, 40}));
  EXPECT_NEAR(far.r, 0.1f, 0.03f);
  EXPECT_NEAR(far.g, 0.9f, 0.03f);
  EXPECT_NEAR(far.b, 0.2f, 0.03f);
  const Color near = pixel(px, cam.world_to_screen({0, 0, -3.5f}));
  EXPECT_GT(near.r, near.g);  // the floor's own colour close by
}

// Meshes short of the fog draw through the fogged program too; they must not take its colour.
TEST_F(RenderTest, MeshesShortOfTheFogDrawAsWithoutFog) {
  camera({0, 2, -4}, {0, 0, 0});
  light({50, 30, 0});
  mesh("box", {0, 0.5f, 0}, {0.8f, 0.3f, 0.1f, 1});
  mesh("plane", {0, 0, 0}, {0.4f, 0.5f, 0.6f, 1}, {0.6f, 1, 0.6f});
  const auto clear = draw();
  render_settings().fog = true;
  render_settings().fog_color = {0.1f, 0.9f, 0.2f, 1};
  render_settings().fog_start = 30;
  render_settings().fog_end = 60;
  EXPECT_EQ(draw(), clear);
}

TEST_F(RenderTest, CastingOffLeavesNoShadow) {
  Camera& cam = camera({0, 4, -8}, {0, 0, 0});
  light({90, 0, 0});  // straight down
  mesh("plane", {0, 0, 0}, {0.8f, 0.8f, 0.8f, 1});
  MeshRenderer& box = mesh("box", {0, 2, 0}, {0.9f, 0.9f, 0.9f, 1});
  const Vec2 under = cam.world_to_screen({0, 0, 0});
  const Vec2 open = cam.world_to_screen({3, 0, 0});

  auto with_shadow = draw();
  EXPECT_LT(brightness(pixel(with_shadow, under)), brightness(pixel(with_shadow, open)) - 0.1f);

  box.cast_shadows = false;
  auto without = draw();
  EXPECT_NEAR(brightness(pixel(without, under)), brightness(pixel(without, open)), 0.03f);

  // A receiver that ignores shadows stays lit under a caster.
  box.cast_shadows = true;
  scene_.roots()[2]->get_component<MeshRenderer>()->receive_shadows = false;
  auto unreceived = draw();
  EXPECT_NEAR(brightness(pixel(unreceived, under)), brightness(pixel(unreceived, open)), 0.03f);
}

TEST_F(RenderTest, ShadowEdgesAreFilteredNotStepped) {
  Camera& cam = camera({0, 3, -4}, {0, 0, 0});
  light({90, 0, 0});
  mesh("plane", {0, 0, 0}, {0.8f, 0.8f, 0.8f, 1});
  mesh("box", {0, 1.5f, 0}, {0.9f, 0.9f, 0.9f, 1}, {1, 0.2f, 1});
  const auto px = draw();
  // Along the floor across the shadow's right edge, at x = 0.5.
  const float y = cam.world_to_screen({0, 0, -0.2f}).y;
  const float x0 = cam.world_to_screen({0.2f, 0, -0.2f}).x;
  const float x1 = cam.world_to_screen({0.9f, 0, -0.2f}).x;
  const float dark = brightness(pixel(px, {x0, y})), lit = brightness(pixel(px, {x1, y}));
  ASSERT_LT(dark, lit - 0.15f);
  int between = 0;
  float last = dark;
  for (float x = x0; x <= x1; x += 1) {
    const float b = brightness(pixel(px, {x, y}));
    between += b > dark + 0.1f * (lit - dark) && b < lit - 0.1f * (lit - dark);
    EXPECT_GE(b, last - 0.02f) << "the edge brightens steadily, at x " << x;
    last = b;
  }
  // One filtered comparison fades the edge over a texel of the map, a pixel or two here.
  EXPECT_GE(between, 1) << "a hard step, not a filtered edge";
}

// The light falls at 45 degrees toward +z: a box 6 up and 6 back shades the floor at the origin.
TEST_F(RenderTest, OnlyCastersWhoseShadowCanFallInViewAreDrawnIntoTheShadowMap) {
  Camera& cam = camera({0, 8, -2}, {0, 0, 0});
  light({45, 0, 0});
  mesh("plane", {0, 0, 0}, {0.8f, 0.8f, 0.8f, 1}, {3, 1, 3});
  const Vec2 under = cam.world_to_screen({0, 0, 0}), open = cam.world_to_screen({2.5f, 0, 0});
  const auto counted = [&] {
    draw();
    return display_->counts().shadow_triangles;
  };
  const long floor_only = counted();

  // Out of view, its shadow in view: drawn, and it darkens the right pixels.
  MeshRenderer& behind = mesh("box", {0, 6, -6}, {0.9f, 0.9f, 0.9f, 1});
  const Vec2 seen = cam.world_to_screen({0, 6, -6});
  ASSERT_LT(seen.y, -100) << "the caster is out of view, below its bottom edge";
  const auto px = draw();
  const long box = display_->counts().shadow_triangles - floor_only;
  EXPECT_GT(box, 0);
  EXPECT_LT(brightness(pixel(px, under)), brightness(pixel(px, open)) - 0.1f);
  EXPECT_GT(brightness(pixel(px, cam.world_to_screen({0, 0, -1.5f}))),
            brightness(pixel(px, under)) + 0.1f)
      << "the floor under the box itself is lit: the shadow falls along the light";

  // Out of view with its shadow out of view too (ahead, its shadow farther ahead), or beside
  // the view with its shadow falling away from it: left out of the shadow map.
  behind.cast_shadows = false;
  mesh("box", {0, 6, 20}, {0.9f, 0.9f, 0.9f, 1});
  mesh("box", {12, 1, 0}, {0.9f, 0.9f, 0.9f, 1});
  EXPECT_EQ(counted(), floor_only);
  behind.cast_shadows = true;
  EXPECT_EQ(counted(), floor_only + box);
}

TEST_F(RenderTest, GlossyMetalShowsItsHighlightWhereTheLightMirrorsIntoTheCamera) {
  // Camera and light at 45 degrees on either side of the origin: the floor mirrors the light
  // there, and a metre aside the highlight has faded. With fog (too far off to show), both
  // stages read the camera's place, fog's depth and the highlight's view: each must get it.
  Camera& cam = camera({0, 3, -3}, {0, 0, 0});
  light({45, 180, 0});
  MeshRenderer& floor = mesh("plane", {0, 0, 0}, {0.5f, 0.5f, 0.5f, 1});
  floor.material()->set_float("_Glossiness", 0.9f);
  floor.material()->set_float("_Metallic", 1);
  render_settings().fog_start = 50;
  render_settings().fog_end = 60;
  for (const bool fog : {false, true}) {
    SCOPED_TRACE(fog);
    render_settings().fog = fog;
    const auto px = draw();
    const float mirror = brightness(pixel(px, cam.world_to_screen({0, 0, 0})));
    const float aside = brightness(pixel(px, cam.world_to_screen({1, 0, 0})));
    EXPECT_GT(mirror, aside + 0.2f);
  }
  // Fog from the camera on to 8 m: the mirrored point, 4.2 m off, takes about half its colour.
  render_settings().fog_color = {0, 1, 0, 1};
  render_settings().fog_start = 0;
  render_settings().fog_end = 8;
  const Color fogged = pixel(draw(), cam.world_to_screen({0, 0, 0}));
  EXPECT_GT(fogged.g, fogged.r + 0.2f);
  EXPECT_GT(fogged.r, 0.2f);
}

TEST_F(RenderTest, SurfacesPastTheFogEndShowTheFogColour) {
  render_settings().fog = true;
  render_settings().fog_color = {0.3f, 0.6f, 0.9f, 1};
  render_settings().fog_start = 2;
  render_settings().fog_end = 10;
  Camera& cam = camera({0, 0, 0}, {0, 0, 1});
  light({50, 30, 0});
  mesh("box", {0, 0, 30}, {1, 1, 0, 1}, {8, 8, 1});
  // Whether or not the background has the fog's colour, so whether or not they may be culled.
  for (const Color clear : {Color{0.3f, 0.6f, 0.9f, 1}, Color{1, 0, 0, 1}}) {
    cam.clear_color = clear;
    const Color centre = pixel(draw(), cam.world_to_screen({0, 0, 29.5f}));
    EXPECT_NEAR(centre.r, 0.3f, 0.02f);
    EXPECT_NEAR(centre.g, 0.6f, 0.02f);
    EXPECT_NEAR(centre.b, 0.9f, 0.02f);
  }
}

TEST_F(RenderTest, MaterialCopyChangedOnOneRendererLeavesItsTwinUntouched) {
  Camera& cam = camera({0, 2, -6}, {0, 0.5f, 0});
  light({50, 30, 0});
  auto shared = std::make_shared<Material>();
  shared->color = {0.9f, 0.1f, 0.1f, 1};
  Asset<Material> asset;
  asset.name = "red";
  asset.data = shared;
  MeshRenderer& a = mesh("box", {-1.2f, 0.5f, 0}, Color::white());
  MeshRenderer& b = mesh("box", {1.2f, 0.5f, 0}, Color::white());
  a.set_material(asset);
  b.set_material(asset);

  auto list = a.materials();
  list[0]->color = {0.1f, 0.1f, 0.9f, 1};
  a.set_materials(list);
  EXPECT_EQ(shared->color, (Color{0.9f, 0.1f, 0.1f, 1}));
  EXPECT_EQ(b.material_at(0)->color, shared->color);

  const auto px = draw();
  const Color ca = pixel(px, cam.world_to_screen({-1.2f, 0.5f, -0.5f}));
  const Color cb = pixel(px, cam.world_to_screen({1.2f, 0.5f, -0.5f}));
  EXPECT_GT(ca.b, ca.r);
  EXPECT_GT(cb.r, cb.b);

  // A copy of the object takes the painted material along as its own.
  Object& copy = scene_.instantiate(a.object());
  auto* rc = copy.get_component<MeshRenderer>();
  EXPECT_EQ(rc->material_at(0)->color, (Color{0.1f, 0.1f, 0.9f, 1}));
  rc->materials()[0]->color = Color::green();
  EXPECT_EQ(a.material_at(0)->color, (Color{0.1f, 0.1f, 0.9f, 1}));
}

TEST_F(RenderTest, CarBodyShowsRustByAmountAndTheDecal) {
  Camera& cam = camera({0, 0, -3}, {0, 0, 0});
  light({0, 0, 0});  // shining along +z, onto the face the camera sees
  MeshRenderer& body = mesh("box", {0, 0, 0}, Color::white(), {2, 2, 2});
  MaterialRef m = body.material();
  m->shader = "car_body";
  m->color = {0.1f, 0.2f, 0.9f, 1};
  auto rust = std::make_shared<const Texture>(Texture::from_pixels(1, 1, {200, 90, 20, 255}));
  m->set_texture("_MainTex_B", Asset<Texture>{{"rust", rust}});
  const Vec2 centre = cam.world_to_screen({0, 0, -1});

  m->set_float("_f_Rust", 0);
  Color c = pixel(draw(), centre);
  EXPECT_GT(c.b, c.r);
  m->set_float("_f_Rust", 1);
  c = pixel(draw(), centre);
  EXPECT_GT(c.r, c.b);

  auto decal = std::make_shared<const Texture>(Texture::from_pixels(1, 1, {20, 230, 20, 255}));
  m->set_texture("_Mask", Asset<Texture>{{"decal", decal}});
  c = pixel(draw(), centre);
  EXPECT_GT(c.g, c.r);
  EXPECT_GT(c.g, c.b);
}

TEST_F(RenderTest, TextRendersGlyphsInItsBox) {
  Camera& cam = camera({0, 0, -5}, {0, 0, 0});
  Object& o = scene_.create("Label");
  TextMesh& t = o.add_component<TextMesh>();
  t.text = "HELLO";
  t.size = 1;
  t.color = {1, 1, 0, 1};
  const auto px = draw();
  const Vec2 lo = cam.world_to_screen({-1.6f, -0.5f, 0}), hi = cam.world_to_screen({1.6f, 0.5f, 0});
  int lit = 0, total = 0;
  for (int y = static_cast<int>(lo.y); y < static_cast<int>(hi.y); ++y) {
    for (int x = static_cast<int>(lo.x); x < static_cast<int>(hi.x); ++x) {
      ++total;
      const Color c = pixel(px, {static_cast<float>(x), static_cast<float>(y)});
      lit += c.r > 0.5f && c.g > 0.5f && c.b < 0.3f;
    }
  }
  EXPECT_GT(lit, total / 10);
  EXPECT_LT(lit, total * 9 / 10);  // glyphs, not a filled block
  // Nothing outside the text.
  EXPECT_LT(brightness(pixel(px, cam.world_to_screen({0, 1.5f, 0}))), 0.05f);
}

// A dark copy behind a white label, made after it and a little nearer the camera: the label's
// own pixels stay light, and the copy shows only where it sticks out.
TEST_F(RenderTest, TextWithAnEarlierQueueDrawsBehindWhateverIsNearer) {
  struct Case {
    const char* name;
    Vec3 camera, euler;
  };
  for (const Case& c :
       {Case{"upright", {0, 0, -5}, {0, 0, 0}}, Case{"lying flat", {0, 4.5f, -2.5f}, {90, 0, 0}}}) {
    scene_.clear();
    Camera& cam = camera(c.camera, {0, 0, 0}, {0.5f, 0.5f, 0.5f, 1});
    Object& label = scene_.create("Label");
    label.transform().set_euler_angles(c.euler);
    TextMesh& white = label.add_component<TextMesh>();
    white.text = "HELLO";
    white.shared_materials.push_back({});
    white.material()->shader = "text";
    const Transform& t = label.transform();
    Object& copy = scene_.create("Outline", &label);
    copy.transform().set_position(c.camera.normalized() * 0.05f + t.right() * 0.03f -
                                  t.up() * 0.03f);
    copy.transform().set_rotation(t.rotation());
    TextMesh& dark = copy.add_component<TextMesh>();
    dark.text = white.text;
    dark.shared_materials.push_back({});
    dark.material()->shader = "text";
    dark.material()->color = {0.1f, 0.1f, 0.1f, 1};
    dark.material()->queue = -1;
    const auto px = draw();
    int light = 0, shade = 0;
    for (float y = -0.6f; y <= 0.6f; y += 0.02f) {
      for (float x = -1.8f; x <= 1.8f; x += 0.02f) {
        const float b =
            brightness(pixel(px, cam.world_to_screen(t.position() + t.right() * x + t.up() * y)));
        light += b > 0.8f;
        shade += b < 0.25f;
      }
    }
    EXPECT_GT(shade, 0) << c.name << ": the copy is drawn";
    EXPECT_GT(light, 2 * shade) << c.name;
  }
}

TEST_F(RenderTest, LinesAndParticlesDraw) {
  Camera& cam = camera({0, 0, -5}, {0, 0, 0});
  Object& o = scene_.create("Ring");
  auto& line = o.add_component<LineRenderer>();
  line.points = {{-1, 1, 0}, {1, 1, 0}};
  line.width = 0.2f;
  line.color = Color::red();
  Object& p = scene_.create("Smoke");
  p.transform().set_position({0, -1, 0});
  auto& burst = p.add_component<ParticleBurst>();  // plays when it wakes, with its defaults
  EXPECT_EQ(burst.live_particles(), 20u);
  for (int i = 0; i < 4; ++i) scene_.frame(0.3f);  // past the one-second lifetime
  EXPECT_FALSE(burst.is_playing());
  burst.count = 30;
  burst.speed = 0;
  burst.gravity = 0;
  burst.size = 0.5f;
  burst.color = Color::green();
  burst.play();
  EXPECT_EQ(burst.live_particles(), 30u);
  const auto px = draw();
  const Color l = pixel(px, cam.world_to_screen({0, 1, 0}));
  EXPECT_GT(l.r, 0.8f);
  const Color s = pixel(px, cam.world_to_screen({0, -1, 0}));
  EXPECT_GT(s.g, 0.5f);
  burst.lifetime = 0.5f;
  scene_.frame(0.3f);
  EXPECT_EQ(burst.live_particles(), 30u);
  scene_.frame(0.3f);
  EXPECT_FALSE(burst.is_playing());
}

// World lines, particles and text share their programs with the interface, fog being a
// uniform's choice: the far line takes the fog, the interface drawn after it never does, and a
// scene without fog fogs nothing.
TEST_F(RenderTest, FogReachesFarWorldLinesButNeverTheInterface) {
  render_settings().fog_color = {0.1f, 0.9f, 0.2f, 1};
  render_settings().fog_start = 2;
  render_settings().fog_end = 12;
  Camera& cam = camera({0, 0, -5}, {0, 0, 40});
  auto& line = scene_.create("Line").add_component<LineRenderer>();
  line.points = {{-20, 0, 40}, {20, 0, 40}};
  line.width = 4;
  line.color = Color::red();
  set_overlay(scene_, [&](Painter2D& p) { p.rect({10, 10}, {60, 60}, {0.8f, 0.2f, 0.4f, 1}); });
  const Vec2 at = cam.world_to_screen({0, 0, 40});
  for (const bool fog : {true, false, true}) {
    SCOPED_TRACE(fog);
    render_settings().fog = fog;
    const auto px = draw();
    const Color l = pixel(px, at);
    EXPECT_NEAR(l.r, fog ? 0.1f : 1, 0.03f);
    EXPECT_NEAR(l.g, fog ? 0.9f : 0, 0.03f);
    const uint8_t* ui = &px[(size_t{30} * kW + 30) * 4];
    EXPECT_EQ(ui[0], 204);
    EXPECT_EQ(ui[1], 51);
    EXPECT_EQ(ui[2], 102);
  }
  set_overlay(scene_, nullptr);
}

TEST_F(RenderTest, CameraDrawsIntoAResizableRenderTexture) {
  Camera& screen = camera({0, 0, -5}, {0, 0, 0}, {0, 0, 0, 1});
  (void)screen;
  Camera& rt_cam = camera({0, 0, -5}, {0, 0, 0}, {1, 0, 0, 1});
  std::string error;
  rt_cam.target_texture = load_asset<Texture>("render:test_view", &error);
  ASSERT_TRUE(rt_cam.target_texture) << error;
  EXPECT_EQ(Camera::main(), &screen);
  rt_cam.target_texture->set_size(64, 32);
  EXPECT_EQ(load_asset<Texture>("render:test_view")->width(), 64);
  // Shown on a quad in front of the screen camera.
  MeshRenderer& q = mesh("quad", {0, 0, 0}, Color::white(), {2, 2, 1});
  q.material()->shader = "unlit";
  q.material()->set_texture("_MainTex", rt_cam.target_texture);
  // The render texture sees the quad too; it draws last frame's picture, so draw twice.
  draw();
  const auto px = draw();
  const Color c = pixel(px, {kW / 2.0f, kH / 2.0f});
  EXPECT_GT(c.r, 0.8f);
  EXPECT_LT(c.g, 0.2f);
}

// A picture shown on a world surface is drawn before the world, so the surface shows this
// frame's picture, never the last one's.
TEST_F(RenderTest, AWorldSurfaceShowsTheCameraPictureOfTheSameFrame) {
  camera({0, 0, -5}, {0, 0, 0}, {0, 0, 0, 1});
  Camera& rt_cam = camera({0, 0, 50}, {0, 0, 0}, {1, 0, 0, 1});
  std::string error;
  rt_cam.target_texture = load_asset<Texture>("render:same_frame_view", &error);
  ASSERT_TRUE(rt_cam.target_texture) << error;
  rt_cam.target_texture->set_size(16, 16);
  MeshRenderer& q = mesh("quad", {0, 0, 0}, Color::white(), {2, 2, 1});
  q.material()->shader = "unlit";
  q.material()->set_texture("_MainTex", rt_cam.target_texture);
  draw();
  for (const Color clear : {Color{0, 1, 0, 1}, Color{0, 0, 1, 1}}) {
    rt_cam.clear_color = clear;
    const Color c = pixel(draw(), {kW / 2.0f, kH / 2.0f});
    EXPECT_NEAR(c.r, clear.r, 0.05f);
    EXPECT_NEAR(c.g, clear.g, 0.05f);
    EXPECT_NEAR(c.b, clear.b, 0.05f);
  }
}

// The world's picture and the render textures share one depth buffer: a render texture
// larger than the world's picture, sized after the world drew, is drawn and depth-tested
// to its far corner.
TEST_F(RenderTest, ARenderTextureLargerThanTheWorldIsDepthTestedToItsFarCorner) {
  render_settings().world_scale = 0.5f;
  camera({100, 0, -5}, {100, 0, 0});
  Camera& rt_cam = camera({0, 0, -5}, {0, 0, 0}, {0, 1, 0, 1});
  std::string error;
  rt_cam.target_texture = load_asset<Texture>("render:large_view", &error);
  ASSERT_TRUE(rt_cam.target_texture) << error;
  rt_cam.target_texture->set_size(8, 8);
  MeshRenderer& q = mesh("quad", {100, 0, 0}, Color::white(), {6, 6, 1});
  q.material()->shader = "unlit";
  q.material()->set_texture("_MainTex", rt_cam.target_texture);
  // A far box drawn first would show through a near one without a depth test.
  mesh("box", {0, 0, 3}, {0, 0, 1, 1}, {3, 3, 1}).material()->shader = "unlit";
  mesh("box", {0, 0, 0}, {1, 0, 0, 1}).material()->shader = "unlit";
  draw();
  rt_cam.target_texture->set_size(kW * 2, kH * 2);
  draw();
  const auto px = draw();
  const Color centre = pixel(px, {kW / 2.0f, kH / 2.0f});
  EXPECT_GT(centre.r, 0.8f);
  EXPECT_LT(centre.b, 0.2f);
  const Color ring = pixel(px, {kW * 0.8f, kH / 2.0f});
  EXPECT_GT(ring.b, 0.8f) << "the far box shows round the near one";
  const Color corner = pixel(px, {kW - 3.0f, kH - 3.0f});
  EXPECT_GT(corner.g, 0.8f) << "the render texture was cleared to its far corner";
  EXPECT_LT(corner.r + corner.b, 0.2f);
}

TEST_F(RenderTest, OnlyUnlitSurfacesShowTheirBackFaces) {
  // The quad faces -z; this camera looks at its back.
  camera({0, 0, 3}, {0, 0, 0});
  MeshRenderer& q = mesh("quad", {0, 0, 0}, {1, 1, 0, 1}, {2, 2, 1});
  const Vec2 centre{kW / 2.0f, kH / 2.0f};
  EXPECT_LT(brightness(pixel(draw(), centre)), 0.05f);
  q.material()->shader = "unlit";
  EXPECT_GT(pixel(draw(), centre).g, 0.9f);
}

TEST_F(RenderTest, ImagesDrawnOneToOneKeepEveryTexelAcrossADisplayReopening) {
  camera({0, 0, -5}, {0, 0, 0});
  constexpr int kSize = 16;
  std::vector<uint8_t> rgba, alpha;
  for (int i = 0; i < kSize * kSize; ++i) {
    rgba.insert(rgba.end(), {static_cast<uint8_t>(i * 37), static_cast<uint8_t>(i * 11),
                             static_cast<uint8_t>(255 - i), 255});
    alpha.push_back(static_cast<uint8_t>(i * 53));
  }
  const Texture image = Texture::from_pixels(kSize, kSize, rgba);
  const Texture mask = Texture::from_alpha(kSize, kSize, alpha);
  set_overlay(scene_, [&](Painter2D& p) {
    p.rect({10, 10}, {10 + kSize, 10 + kSize}, {1, 1, 1, 1}, &image);
    p.rect({40, 10}, {40 + kSize, 10 + kSize}, {1, 1, 1, 1}, &mask);
  });
  auto check = [&](const std::vector<uint8_t>& px) {
    for (int y = 0; y < kSize; ++y) {
      for (int x = 0; x < kSize; ++x) {
        const size_t texel = static_cast<size_t>(y) * kSize + x;
        const uint8_t* at = &px[(static_cast<size_t>(10 + y) * kW + 10 + x) * 4];
        for (int c = 0; c < 3; ++c) ASSERT_EQ(at[c], rgba[texel * 4 + c]) << x << "," << y;
        // White with the mask's alpha over the black clear.
        const uint8_t* m = &px[(static_cast<size_t>(10 + y) * kW + 40 + x) * 4];
        ASSERT_NEAR(m[0], alpha[texel], 1) << x << "," << y;
      }
    }
  };
  check(draw());
  EXPECT_EQ(image.pixels().capacity(), 0u);  // the display holds the image, not a copy here

  // A display that closes hands the images back, and the next one draws them the same.
  delete display_;
  EXPECT_EQ(image.pixels(), rgba);
  EXPECT_EQ(mask.pixels(), alpha);
  open_display();
  ASSERT_TRUE(display_) << open_error_;
  check(draw());
}

TEST_F(RenderTest, AnImageDrawnByTheInterfaceAndInTheWorldShowsItsTexelsInBothWhicheverComesFirst) {
  Camera& cam = camera({0, 0, -5}, {0, 0, 0});
  MeshRenderer& q = mesh("quad", {0, 0, 0}, Color::white(), {2, 2, 1});
  q.material()->shader = "unlit";
  // 8x4, its left half one colour and its right half another.
  constexpr uint8_t kLeft[3] = {201, 77, 13}, kRight[3] = {17, 140, 230};
  std::vector<uint8_t> rgba;
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 8; ++x) {
      const uint8_t* c = x < 4 ? kLeft : kRight;
      rgba.insert(rgba.end(), {c[0], c[1], c[2], 255});
    }
  }
  auto colour_at = [](const std::vector<uint8_t>& px, Vec2 at) {
    const uint8_t* p = &px[(static_cast<size_t>(at.y) * kW + static_cast<size_t>(at.x)) * 4];
    return std::vector<uint8_t>{p[0], p[1], p[2]};
  };
  const std::vector<uint8_t> left(kLeft, kLeft + 3), right(kRight, kRight + 3);
  // Drawn 1:1 at (4, 4); on the quad, a quarter of its width either side of the middle.
  const Vec2 ui[2] = {{5, 5}, {10, 5}};
  const Vec2 world[2] = {cam.world_to_screen({-0.5f, 0, 0}), cam.world_to_screen({0.5f, 0, 0})};
  for (const bool interface_first : {true, false}) {
    SCOPED_TRACE(interface_first ? "interface first" : "world first");
    auto image = std::make_shared<const Texture>(Texture::from_pixels(8, 4, rgba));
    for (int step = 0; step < 2; ++step) {
      const bool interface = (step == 0) == interface_first;
      if (interface) {
        q.material()->set_texture("_MainTex", {});
        set_overlay(scene_, [&](Painter2D& p) {
          p.rect({4, 4}, {12, 8}, {1, 1, 1, 1}, image.get());
        });
        const std::vector<uint8_t> px = draw();
        EXPECT_EQ(colour_at(px, ui[0]), left);
        EXPECT_EQ(colour_at(px, ui[1]), right);
      } else {
        set_overlay(scene_, nullptr);
        q.material()->set_texture("_MainTex", Asset<Texture>{{"halves", image}});
        const std::vector<uint8_t> px = draw();
        const auto a = colour_at(px, world[0]), b = colour_at(px, world[1]);
        EXPECT_TRUE((a == left && b == right) || (a == right && b == left));
      }
    }
    set_overlay(scene_, nullptr);
    q.material()->set_texture("_MainTex", {});
  }
}

TEST_F(RenderTest, InterfaceImagesStretchedDoNotBleedTheirOppositeEdge) {
  camera({0, 0, -5}, {0, 0, 0});
  // Red on the left, blue on the right, drawn four times as wide: the outer columns sample
  // beyond the texels' centres, where a repeating image would pick up the other side.
  const Texture image = Texture::from_pixels(2, 1, {255, 0, 0, 255, 0, 0, 255, 255});
  set_overlay(scene_, [&](Painter2D& p) { p.rect({10, 10}, {18, 12}, {1, 1, 1, 1}, &image); });
  const std::vector<uint8_t> px = draw();
  const uint8_t* left = &px[(static_cast<size_t>(10) * kW + 10) * 4];
  const uint8_t* right = &px[(static_cast<size_t>(10) * kW + 17) * 4];
  EXPECT_EQ(left[0], 255);
  EXPECT_EQ(left[2], 0);
  EXPECT_EQ(right[0], 0);
  EXPECT_EQ(right[2], 255);
}

TEST_F(RenderTest, ScreenshotIsAPngOfTheFrame) {
  camera({0, 0, -5}, {0, 0, 0}, {0, 1, 0, 1});
  draw();
  const ww::testing::TempFolder folder("ww_render_shot");
  const std::string path = folder.file("shot.png");
  std::string error;
  ASSERT_TRUE(display_->save_screenshot(path, error)) << error;
  auto t = load_png(path, error);
  ASSERT_TRUE(t) << error;
  EXPECT_EQ(t->width(), kW);
  EXPECT_EQ(t->height(), kH);
  EXPECT_EQ(t->pixels()[1], 255);  // green
  EXPECT_EQ(t->pixels()[0], 0);
  std::remove(path.c_str());
  EXPECT_FALSE(display_->save_screenshot("/nonexistent/dir/x.png", error));
  EXPECT_EQ(error, "/nonexistent/dir/x.png: cannot write the screenshot");
}

TEST_F(RenderTest, WorldDrawnSmallerIsStretchedUnderAnInterfaceAtFullResolution) {
  Camera& cam = camera({0, 3, -6}, {0, 0.5f, 0}, {0.1f, 0.2f, 0.9f, 1});
  light({50, 30, 0});
  mesh("plane", {0, 0, 0}, {0.8f, 0.8f, 0.8f, 1});
  mesh("box", {0, 0.5f, 0}, {0.9f, 0.1f, 0.1f, 1});
  // Edges off the scaled grid: a world pixel there would smear them.
  const Vec2 lo{13, 17}, hi{71, 94};
  set_overlay(scene_, [&](Painter2D& p) { p.rect(lo, hi, {1, 0, 1, 1}); });
  const auto full = draw();
  render_settings().world_scale = 0.5f;
  const auto half = draw();
  EXPECT_EQ(display_->width(), kW);
  EXPECT_EQ(screen_width(), kW);  // input and the interface's layout stay in window pixels
  EXPECT_EQ(screen_height(), kH);
  ASSERT_EQ(half.size(), full.size());

  auto magenta = [&](int x, int y) {
    const Color c = pixel(half, {static_cast<float>(x), static_cast<float>(y)});
    return c.r == 1 && c.g == 0 && c.b == 1;
  };
  for (int x = 13; x < 71; ++x) {
    EXPECT_TRUE(magenta(x, 17) && magenta(x, 93)) << x;
    EXPECT_FALSE(magenta(x, 16) || magenta(x, 94)) << x;
  }
  for (int y = 17; y < 94; ++y) {
    EXPECT_TRUE(magenta(13, y) && magenta(70, y)) << y;
    EXPECT_FALSE(magenta(12, y) || magenta(71, y)) << y;
  }

  // The same picture in the same place, softer: it differs only along edges.
  const Color cube = pixel(half, cam.world_to_screen({0, 0.6f, -0.5f}));
  EXPECT_GT(cube.r, 0.3f);
  EXPECT_LT(cube.g, 0.15f);
  const Color sky = pixel(half, {kW / 2.0f, kH - 2.0f});
  EXPECT_NEAR(sky.b, 0.9f, 0.02f);
  // Not shifted by a world pixel nor flipped: the red of the cube lies where it lay.
  auto red_centre = [&](const std::vector<uint8_t>& px) {
    double x = 0, y = 0, n = 0;
    for (int i = 0; i < kW * kH; ++i) {
      const uint8_t* p = &px[static_cast<size_t>(i) * 4];
      if (p[0] > 100 && p[1] < 60 && p[2] < 60) {
        x += i % kW;
        y += i / kW;
        ++n;
      }
    }
    return Vec2{static_cast<float>(x / n), static_cast<float>(y / n)};
  };
  const Vec2 red_full = red_centre(full), red_half = red_centre(half);
  EXPECT_NEAR(red_half.x, red_full.x, 0.5f);
  EXPECT_NEAR(red_half.y, red_full.y, 0.5f);
  int differ = 0;
  double total = 0;
  for (size_t i = 0; i < full.size(); ++i) {
    const int d = std::abs(full[i] - half[i]);
    differ += d > 8;
    total += d;
  }
  EXPECT_GT(differ, 0) << "the world was not drawn smaller";
  EXPECT_LT(total / static_cast<double>(full.size()), 2.0);
}

// The world under an opaque camera picture is not shaded; it must still show wherever the
// picture does not hide it: around it, along its filtered border, and through a translucent one.
TEST_F(RenderTest, ACameraPictureOverTheWorldShowsTheWorldWhereverItIsNotOpaque) {
  camera({0, 0, -5}, {0, 0, 0}, {0, 1, 0, 1});
  light({50, 30, 0});
  // Larger than the picture's rectangle: the world's colours meet its edges.
  mesh("box", {0, 0, 0}, {0.9f, 0.1f, 0.1f, 1}, {2.5f, 2.5f, 1});
  Camera& rt_cam = camera({0, 0, -5}, {0, 0, -10});
  std::string error;
  rt_cam.target_texture = load_asset<Texture>("render:cover_view", &error);
  ASSERT_TRUE(rt_cam.target_texture) << error;
  rt_cam.target_texture->set_size(kW, kH);
  const Vec2 lo{63, 101}, hi{141, 203};
  for (const float scale : {1.0f, 0.5f}) {
    for (const float alpha : {1.0f, 0.5f}) {
      SCOPED_TRACE(testing::Message() << "world scale " << scale << ", picture alpha " << alpha);
      render_settings().world_scale = scale;
      rt_cam.clear_color = {0, 0, 1, alpha};
      set_overlay(scene_, nullptr);
      const auto world = draw();
      set_overlay(scene_, [&](Painter2D& p) {
        p.rect(lo, hi, Color::white(), rt_cam.target_texture.get());
      });
      const auto shown = draw();
      ASSERT_EQ(shown.size(), world.size());
      int outside_differ = 0;
      for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
          const size_t i = (static_cast<size_t>(y) * kW + x) * 4;
          const bool inside = x >= lo.x && x < hi.x && y >= lo.y && y < hi.y;
          if (!inside) {
            outside_differ += world[i] != shown[i] || world[i + 1] != shown[i + 1] ||
                              world[i + 2] != shown[i + 2];
            continue;
          }
          // The picture's blue over the world by the picture's alpha.
          for (int c = 0; c < 3; ++c) {
            const float picture = c == 2 ? 1.0f : 0.0f;
            const float expected = alpha * picture + (1 - alpha) * world[i + c] / 255.0f;
            ASSERT_NEAR(shown[i + c] / 255.0f, expected, 2.5f / 255) << x << "," << y << " " << c;
          }
        }
      }
      EXPECT_EQ(outside_differ, 0);
    }
  }
}

// What the interface draws below an opaque camera picture is hidden by it; what it draws after
// the picture shows over it, and a translucent or tinted picture shows what lies below as ever.
TEST_F(RenderTest, AnInterfacePanelBelowACameraPictureShowsOnlyAroundIt) {
  Camera& cam = camera({0, 0, -5}, {0, 0, 0}, {0, 1, 0, 1});
  light({50, 30, 0});
  mesh("box", {0, 0, 0}, {0.9f, 0.1f, 0.1f, 1}, {2.5f, 2.5f, 1});
  Camera& rt_cam = camera({0, 0, -5}, {0, 0, -10});
  std::string error;
  rt_cam.target_texture = load_asset<Texture>("render:panel_view", &error);
  ASSERT_TRUE(rt_cam.target_texture) << error;
  rt_cam.target_texture->set_size(kW, kH);
  // Edges between pixels' centres and off the world's grid.
  const Vec2 panel_lo{40, 80}, panel_hi{170, 230}, lo{63.4f, 101.6f}, hi{140.5f, 202.5f};
  const Vec2 mark_lo{90, 150}, mark_hi{110, 170};
  const Color panel{0.2f, 0.9f, 0.3f, 0.6f}, mark{1, 1, 0, 1};
  struct Case {
    float alpha;
    Color tint;
  };
  for (const Case& k :
       {Case{1, Color::white()}, Case{1, {0.5f, 0.5f, 1, 1}}, Case{0.5f, Color::white()}}) {
    SCOPED_TRACE(testing::Message() << "picture alpha " << k.alpha << ", tint " << k.tint.r);
    render_settings().world_scale = 0.5f;
    rt_cam.clear_color = {0.4f, 0.6f, 1, k.alpha};
    set_overlay(scene_, [&](Painter2D& p) { p.rect(panel_lo, panel_hi, panel); });
    const auto below = draw();
    // The frame is drawn over the last: one of another world and no panel between them leaves
    // neither where this one does not draw them.
    set_overlay(scene_, nullptr);
    cam.clear_color = {1, 0, 1, 1};
    draw();
    cam.clear_color = {0, 1, 0, 1};
    set_overlay(scene_, [&](Painter2D& p) {
      p.rect(panel_lo, panel_hi, panel);
      p.rect(lo, hi, k.tint, rt_cam.target_texture.get());
      p.rect(mark_lo, mark_hi, mark);
    });
    const auto shown = draw();
    ASSERT_EQ(shown.size(), below.size());
    int outside_differ = 0;
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        const size_t i = (static_cast<size_t>(y) * kW + x) * 4;
        const float cx = x + 0.5f, cy = y + 0.5f;
        if (cx >= mark_lo.x && cx < mark_hi.x && cy >= mark_lo.y && cy < mark_hi.y) {
          ASSERT_EQ(pixel(shown, {static_cast<float>(x), static_cast<float>(y)}), mark)
              << x << "," << y;
          continue;
        }
        if (!(cx > lo.x && cx < hi.x && cy > lo.y && cy < hi.y)) {
          outside_differ +=
              below[i] != shown[i] || below[i + 1] != shown[i + 1] || below[i + 2] != shown[i + 2];
          continue;
        }
        const float picture[3] = {0.4f * k.tint.r, 0.6f * k.tint.g, 1 * k.tint.b};
        for (int c = 0; c < 3; ++c) {
          const float expected = k.alpha * picture[c] + (1 - k.alpha) * below[i + c] / 255.0f;
          ASSERT_NEAR(shown[i + c] / 255.0f, expected, 2.5f / 255) << x << "," << y << " " << c;
        }
      }
    }
    EXPECT_EQ(outside_differ, 0);
  }
}

// A mesh wholly under an opaque camera picture shown by the interface is not drawn at all; one
// reaching out from under it is.
TEST_F(RenderTest, OnlyMeshesWhollyUnderAnOpaquePictureAreLeftUndrawn) {
  Camera& cam = camera({0, 0, -5}, {0, 0, 0}, {0, 1, 0, 1});
  light({50, 30, 0});
  Camera& rt_cam = camera({0, 0, -5}, {0, 0, -10});
  std::string error;
  rt_cam.target_texture = load_asset<Texture>("render:cull_view", &error);
  ASSERT_TRUE(rt_cam.target_texture) << error;
  rt_cam.target_texture->set_size(kW, kH);
  render_settings().world_scale = 0.5f;
  MeshRenderer& box = mesh("box", {0, 0, 0}, {0.9f, 0.1f, 0.1f, 1}, {0.4f, 0.4f, 0.4f});
  const Vec2 lo{40, 60}, hi{160, 240};
  struct Case {
    float x;
    bool drawn;
  };
  // The box's picture is some 20 pixels wide: at x 1 it reaches past the picture's edge.
  for (const Case& k : {Case{0, false}, Case{0.7f, false}, Case{1.05f, true}}) {
    SCOPED_TRACE(k.x);
    box.transform().set_position({k.x, 0, 0});
    const Vec2 at = cam.world_to_screen({k.x, 0, 0});
    ASSERT_TRUE(at.x > lo.x && at.x < hi.x) << "the box's centre lies under the picture";
    set_overlay(scene_, nullptr);
    draw();
    const long alone = display_->counts().world_triangles;
    set_overlay(scene_,
                [&](Painter2D& p) { p.rect(lo, hi, Color::white(), rt_cam.target_texture.get()); });
    draw();
    const long under = display_->counts().world_triangles;
    ASSERT_GT(alone, 0);
    EXPECT_EQ(under, k.drawn ? alone : 0);
  }
}

// Translucent surfaces drawn into a camera's picture cleared opaque leave it opaque: shown over
// the world, the picture's colours show as they are, with nothing of the world through them.
TEST_F(RenderTest, TranslucentSurfacesInAnOpaquePictureKeepItOpaque) {
  camera({0, 0, -5}, {0, 0, 0}, {0, 1, 0, 1});
  Camera& rt_cam = camera({0, 0, -5}, {0, 0, 0}, {0, 0, 1, 1});
  ASSERT_NO_FATAL_FAILURE(show_over_screen(rt_cam, "render:translucent_view"));
  // Half-transparent red, as a line (blended triangles) and as a particle-shaded mesh.
  LineRenderer& line = scene_.create("Line").add_component<LineRenderer>();
  line.points = {{-1, 1, 0}, {1, 1, 0}};
  line.width = 0.4f;
  line.color = {1, 0, 0, 0.5f};
  MeshRenderer& q = mesh("quad", {0, -1, 0}, {1, 0, 0, 0.5f}, {1, 0.4f, 1});
  q.material()->shader = "particle";
  const auto px = draw();
  for (const Vec3 at : {Vec3{0, 1, 0}, Vec3{0, -1, 0}}) {
    SCOPED_TRACE(at.y);
    const Color c = pixel(px, rt_cam.world_to_screen(at));
    EXPECT_NEAR(c.r, 0.5f, 2.5f / 255);
    EXPECT_LT(c.g, 1.5f / 255) << "the world shows through";
    EXPECT_NEAR(c.b, 0.5f, 2.5f / 255);
  }
}

// A camera drawing into a render texture keeps its picture while nothing the picture shows
// changes. After each change, made alone with everything else still, the kept picture is drawn
// again (where meshes alone moved, only where they can change it) and equals the fresh one;
// in the still frame after it, it is kept.
TEST_F(RenderTest, AKeptCameraPictureIsDrawnAgainWhenAnythingItShowsChanges) {
  constexpr int kHalf = kW / 2;
  Object& rig = scene_.create("Rig");
  rig.transform().set_position({0, 3, -6});
  rig.transform().look_at({0, 0.5f, 0});
  const Pair pair = kept_and_fresh(rig);
  Camera& kept = *pair.kept;
  Camera& fresh = *pair.fresh;

  Light& sun = light({50, 30, 0});
  MeshRenderer& floor = mesh("box", {0, -0.05f, 0}, {0.7f, 0.7f, 0.7f, 1}, {8, 0.1f, 8});
  MeshRenderer& box = mesh("box", {0, 0.5f, 0}, {0.8f, 0.2f, 0.2f, 1});
  // Above the picture; its shadow falls in it once the light has turned.
  MeshRenderer& caster = mesh("box", {-0.88f, 6, -1.76f}, Color::white(), {0.6f, 0.6f, 0.6f});
  // A quad in view showing what a third camera, looking elsewhere, sees.
  Camera& inner = camera({50, 0, -3}, {50, 0, 0}, {0, 0, 0, 1});
  std::string error;
  inner.target_texture = load_asset<Texture>("render:inner_view", &error);
  ASSERT_TRUE(inner.target_texture) << error;
  inner.target_texture->set_size(16, 16);
  inner.depth = -1;  // drawn first, so the others show this frame's picture
  MeshRenderer& seen = mesh("box", {50, 0, 0}, {0.2f, 0.9f, 0.2f, 1});
  MeshRenderer& screen = mesh("quad", {0.7f, 1.2f, 0}, Color::white(), {0.6f, 0.6f, 1});
  screen.material()->shader = "unlit";
  screen.material()->set_texture("_MainTex", inner.target_texture);
  LineRenderer& line = scene_.create("Line").add_component<LineRenderer>();
  line.points = {{-0.6f, 1.6f, 0}, {0.3f, 1.7f, 0}};
  line.color = {1, 1, 0, 1};
  TextMesh& text = scene_.create("Text").add_component<TextMesh>();
  text.transform().set_position({0, 2.1f, 0.5f});
  text.text = "AB";
  text.size = 0.4f;
  Object& smoke = scene_.create("Smoke");
  smoke.transform().set_position({-0.4f, 1, -1});
  ParticleBurst& burst = smoke.add_component<ParticleBurst>();
  for (int i = 0; i < 4; ++i) scene_.frame(0.3f);  // past the burst it played when it woke
  burst.count = 12;
  burst.speed = 1;
  burst.gravity = 0;
  ASSERT_FALSE(burst.is_playing());

  auto checker = std::make_shared<const Texture>(Texture::from_pixels(
      2, 2, {255, 255, 255, 255, 40, 40, 40, 255, 40, 40, 40, 255, 255, 255, 255, 255}));
  struct Case {
    const char* name;
    std::function<void()> change;
    bool shows;    // the picture's pixels change
    int pictures;  // drawn in the frame: the kept and the fresh one, and the third if it changed
  };
  const Case cases[] = {
      {"the cameras move",
       [&] {
         rig.transform().set_position({0.3f, 3, -6});
       },
       true, 2},
      {"the cameras turn",
       [&] {
         rig.transform().look_at({0.2f, 0.6f, 0});
       },
       true, 2},
      {"the field of view", [&] { kept.field_of_view = fresh.field_of_view = 50; }, true, 2},
      {"the clear colour",
       [&] {
         kept.clear_color = fresh.clear_color = {0.5f, 0.1f, 0.1f, 1};
       },
       true, 2},
      {"a mesh moves",
       [&] {
         box.transform().set_position({0.2f, 0.5f, 0});
       },
       true, 2},
      {"a mesh turns",
       [&] {
         box.transform().set_euler_angles({0, 30, 0});
       },
       true, 2},
      {"a mesh is replaced", [&] { box.mesh = load_asset<Mesh>("sphere"); }, true, 2},
      {"a material's colour",
       [&] {
         box.material()->color = {0.2f, 0.2f, 0.8f, 1};
       },
       true, 2},
      {"a material's floats",
       [&] {
         box.material()->set_float("_Metallic", 1);
         box.material()->set_float("_Glossiness", 0.9f);
       },
       true, 2},
      {"a material's texture",
       [&] {
         floor.material()->set_texture("_MainTex", Asset<Texture>{{"checker", checker}});
         floor.material()->set_texture_scale("_MainTex", {4, 4});
       },
       true, 2},
      {"a texture's offset",
       [&] {
         floor.material()->set_texture_offset("_MainTex", {0.25f, 0});
       },
       true, 2},
      {"what a shown render texture sees",
       [&] {
         seen.material()->color = {0.9f, 0.2f, 0.9f, 1};
       },
       true, 3},
      {"the light's colour",
       [&] {
         sun.color = {1, 0.6f, 0.3f, 1};
       },
       true, 3},
      {"the light's direction",
       [&] {
         sun.transform().set_euler_angles({60, 20, 0});
       },
       true, 3},
      {"the shadows' strength", [&] { sun.shadow_strength = 1; }, true, 3},
      {"a caster out of view moves",
       [&] {
         const Vec2 at = kept.world_to_screen(caster.transform().position());
         EXPECT_TRUE(at.x < 0 || at.x > kHalf || at.y < 0 || at.y > kH) << at.x << "," << at.y;
         caster.transform().set_position({-0.48f, 6, -1.76f});
       },
       true, 2},
      {"the ambient light",
       [&] {
         render_settings().ambient = {0.2f, 0.2f, 0.2f, 1};
       },
       true, 3},
      {"the fog",
       [&] {
         RenderSettings& env = render_settings();
         env.fog = true;
         env.fog_start = 2;
         env.fog_end = 12;
       },
       true, 3},
      {"a line's points",
       [&] {
         line.points[1] = {0.5f, 1.9f, 0};
       },
       true, 2},
      {"a text's text", [&] { text.text = "AC"; }, true, 2},
      {"a burst plays", [&] { burst.play(); }, true, 2},
      {"a particle's image",
       [&] {
         burst.material()->set_texture("_MainTex", Asset<Texture>{{"checker", checker}});
       },
       true, 2},
      {"live particles move", [&] { scene_.frame(0.1f); }, true, 2},
      {"a renderer is disabled", [&] { box.set_enabled(false); }, true, 2},
      {"an object is switched off", [&] { floor.object().set_active(false); }, true, 2},
      {"and on again", [&] { floor.object().set_active(true); }, true, 2},
      {"the light is switched off", [&] { sun.set_enabled(false); }, true, 3},
      {"the picture's texture is made again", [&] { remake(*kept.target_texture.get()); }, false,
       2},
      {"the pictures' size",
       [&] {
         kept.target_texture->set_size(kHalf, kH / 2);
         fresh.target_texture->set_size(kHalf, kH / 2);
       },
       true, 2},
      {"the display is opened again",
       [&] {
         delete display_;
         open_display();
         ASSERT_TRUE(display_) << open_error_;
       },
       false, 3},
      {"the display is resized", [&] { display_->resize(kW + 20, kH); }, false, 3},
      {"and back", [&] { display_->resize(kW, kH); }, false, 3},
  };
  halves(pair);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [before, unused] = halves(pair);
    ASSERT_EQ(display_->counts().pictures, 1) << "a still frame draws only the fresh picture";
    c.change();
    const auto [now, expected] = halves(pair);
    EXPECT_EQ(display_->counts().pictures, c.pictures);
    EXPECT_TRUE(now == expected) << "the kept picture is the one drawn afresh";
    if (c.shows) {
      EXPECT_FALSE(now == before) << "the change shows";
    }
  }
}

// Surfaces at one distance draw in the scene's order, whatever the addresses of their
// materials: where they meet at one depth the later one shows, the same in every run.
TEST_F(RenderTest, SurfacesAtOneDistanceDrawInTheScenesOrder) {
  camera({0, 0, -5}, {0, 0, 0});
  auto first = std::make_shared<Material>(), second = std::make_shared<Material>();
  // Their addresses against the scene's order, so that an order by address shows the first.
  if (first.get() < second.get()) std::swap(first, second);
  first->shader = second->shader = "unlit";
  first->color = {1, 0, 0, 1};
  second->color = {0, 1, 0, 1};
  mesh("quad", {0, 0, 0}, Color::white(), {2, 2, 1}).set_materials({first});
  mesh("quad", {0, 0, 0}, Color::white(), {2, 2, 1}).set_materials({second});
  const Color c = pixel(draw(), {kW / 2.0f, kH / 2.0f});
  EXPECT_LT(c.r, 1.5f / 255);
  EXPECT_NEAR(c.g, 1, 1.5f / 255);
}

// Where only meshes moved, a kept picture is drawn again only where they can change it. A mesh
// drawn in one group with a still one moves from nearest to farthest: the group now draws after
// another, and where the still one meets that other at one depth, far from the moved mesh, the
// later drawn shows.
TEST_F(RenderTest, AKeptPictureRedrawnWhereAMeshMovedFollowsItsGroupsNewPlaceInTheDrawingOrder) {
  constexpr long kWhole = static_cast<long>(kW / 2) * kH;
  Object& rig = scene_.create("Rig");
  rig.transform().set_position({0, 0, -5});
  const Pair pair = kept_and_fresh(rig);
  auto flat = [](Color c) {
    auto m = std::make_shared<Material>();
    m->shader = "unlit";
    m->color = c;
    return m;
  };
  const MaterialRef red = flat({1, 0, 0, 1}), blue = flat({0, 0, 1, 1});
  // Facing the cameras in one plane: the blue quad is the nearer, the red one overlaps it.
  mesh("quad", {0, 0, 0}, Color::white()).set_materials({blue});
  mesh("quad", {0.3f, 0, 0}, Color::white()).set_materials({red});
  MeshRenderer& mover = mesh("quad", {0, 1.5f, -1}, Color::white(), {0.3f, 0.3f, 1});
  mover.set_materials({red});
  const Vec2 overlap = pair.kept->world_to_screen({0.25f, 0, 0});
  auto at = [&](const std::vector<uint8_t>& px) {
    const size_t i =
        (static_cast<size_t>(overlap.y) * (kW / 2) + static_cast<size_t>(overlap.x)) * 4;
    return std::vector<uint8_t>(px.begin() + static_cast<long>(i),
                                px.begin() + static_cast<long>(i) + 3);
  };
  halves(pair);
  const auto [before, unused] = halves(pair);
  EXPECT_EQ(at(before), (std::vector<uint8_t>{0, 0, 255})) << "drawn after the red group";
  mover.transform().set_position({0, 1.5f, 1});
  const auto [now, expected] = halves(pair);
  EXPECT_EQ(display_->counts().pictures, 2);
  EXPECT_LT(display_->counts().picture_pixels, 2 * kWhole) << "the kept one only in part";
  EXPECT_TRUE(now == expected);
  EXPECT_EQ(at(now), (std::vector<uint8_t>{255, 0, 0})) << "the red group now draws after";
}

// While nothing a kept picture shows changes, the world beside it may move: the picture is not
// drawn again, and the frame it covers stays the same to the byte.
TEST_F(RenderTest, AKeptCameraPictureIsNotDrawnAgainWhileOnlyWhatItCannotShowMoves) {
  Camera& world = camera({0, 0, -5}, {0, 0, 0});
  Camera& kept = camera({0, 3, -6}, {0, 0.5f, 0}, {0.1f, 0.2f, 0.5f, 1});
  ASSERT_NO_FATAL_FAILURE(show_over_screen(kept, "render:still_view"));
  light({50, 30, 0});
  mesh("box", {0, -0.05f, 0}, {0.7f, 0.7f, 0.7f, 1}, {8, 0.1f, 8});
  mesh("box", {0, 0.5f, 0}, {0.8f, 0.2f, 0.2f, 1});
  // Behind the kept camera, and far off beyond its shadows' reach.
  MeshRenderer& behind = mesh("box", {0, 1, -9}, Color::white());
  MeshRenderer& far = mesh("box", {300, 0, 0}, Color::white());
  LineRenderer& line = scene_.create("Line").add_component<LineRenderer>();
  line.points = {{0, 3, -9}, {1, 3, -9}};
  Object& smoke = scene_.create("Smoke");
  smoke.transform().set_position({0, 2, -10});
  ParticleBurst& burst = smoke.add_component<ParticleBurst>();
  const auto first = draw();
  EXPECT_EQ(display_->counts().pictures, 1);
  for (int i = 1; i <= 4; ++i) {
    SCOPED_TRACE(i);
    world.transform().set_position({0.1f * i, 0, -5});
    behind.transform().set_position({0.1f * i, 1, -9});
    far.transform().set_position({300, 0.5f * i, 0});
    line.points[1] = {1, 3 + 0.1f * i, -9};
    scene_.frame(0.05f);
    ASSERT_TRUE(burst.is_playing());
    EXPECT_TRUE(draw() == first);
    EXPECT_EQ(display_->counts().pictures, 0);
  }
}

TEST_F(RenderTest, WorldScaleComesFromTheContentAndBadValuesAreRefused) {
  auto quality = [&](const char* scale) {
    return load_content_files(
        scene_, {{"scene/q.json", std::string("{ \"scene\": [ { \"name\": \"Q\", "
                                              "\"components\": [\n { \"type\": "
                                              "\"RenderQuality\", \"world_scale\": ") +
                                      scale + " } ] } ] }"}});
  };
  const ContentResult ok = quality("0.6");
  ASSERT_TRUE(ok.ok) << ok.error;
  EXPECT_FLOAT_EQ(world_scale(), 0.6f);
  for (const char* bad : {"0", "0.2", "1.01", "-0.5"}) {
    const ContentResult r = quality(bad);
    EXPECT_FALSE(r.ok) << bad;
    EXPECT_EQ(r.error, "scene/q.json:2: /scene/0/components/0: world_scale must be in [0.25, 1]");
  }

  // A display given its own scale holds it over the scene's, and refuses a bad one.
  DisplayOptions o;
  o.headless = true;
  o.width = kW;
  o.height = kH;
  o.world_scale = 0;
  std::string error;
  EXPECT_FALSE(Display::open(o, error));
  EXPECT_EQ(error, "world_scale must be in [0.25, 1]");
  EXPECT_FLOAT_EQ(world_scale(), 0.6f) << "a refused display leaves the open one's scale alone";
  delete display_;
  o.world_scale = 0.75f;
  display_ = Display::open(o, open_error_).release();
  ASSERT_TRUE(display_) << open_error_;
  EXPECT_FLOAT_EQ(world_scale(), 0.75f);
  delete display_;
  o.world_scale.reset();
  display_ = Display::open(o, open_error_).release();
  ASSERT_TRUE(display_) << open_error_;
  EXPECT_FLOAT_EQ(world_scale(), 0.6f);
}

}  // namespace
}  // namespace eng
