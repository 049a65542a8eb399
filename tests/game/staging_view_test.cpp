#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>

#include "bays/mini_game.h"
#include "bays/pit.h"
#include "core/game.h"
#include "core/wiring.h"
#include "platform/content/content.h"
#include "platform/prefs/prefs.h"
#include "platform/render/render.h"
#include "platform/ui/ui.h"

namespace ww {
namespace {

constexpr int kW = 270, kH = 480;

// The shipped workshop drawn offscreen, with a mini game started for the first bay that has a
// car.
struct StagingView : ::testing::Test {
  std::unique_ptr<eng::Display> display;
  eng::Scene scene;
  Mini_Game* game = nullptr;

  void SetUp() override {
    eng::DisplayOptions o;
    o.headless = true;
    o.width = kW;
    o.height = kH;
    std::string error;
    display = eng::Display::open(o, error);
    if (!display) GTEST_SKIP() << "no OpenGL context can be made here: " << error;
    eng::set_prefs(eng::Prefs::in_memory());
    wire_game(scene);
    const eng::ContentResult r = eng::load_content(scene, eng::default_content_dir());
    ASSERT_TRUE(r.ok) << r.error;
    scene.frame(1.0f / 60);
    GAME::_->_ui_Help->set_active(false);
    Pit* bay = nullptr;
    for (int i = 0; i < 300 && !bay; ++i) {
      scene.frame(1.0f / 60);
      for (Pit* p : scene.find("HUD(Clone) n: 0")->get_components_in_children<Pit>()) {
        if (p->_Car) bay = p;
      }
    }
    ASSERT_TRUE(bay) << "a car came";
    game = start_mini_game(*bay);
    ASSERT_TRUE(game);
    scene.frame(1.0f / 60);
  }
  eng::Object& panel() const { return *game->object().child(2); }
  const eng::Image& view() const { return *panel().child(1)->get_component<eng::Image>(); }
  // The view's pixels on the screen, a little inside its edges.
  struct Box {
    int x0, y0, x1, y1;
  };
  Box view_box() const {
    const float s = panel().get_component<eng::Canvas>()->scale();
    const eng::UiRect r = view().rect();
    return {static_cast<int>(r.min.x * s) + 2, static_cast<int>(r.min.y * s) + 2,
            static_cast<int>(r.max.x * s) - 2, static_cast<int>(r.max.y * s) - 2};
  }
  // Mean and spread of the brightness in the box.
  static std::pair<double, double> brightness(const std::vector<uint8_t>& px, int width, Box b) {
    double sum = 0, sum2 = 0;
    int n = 0;
    for (int y = b.y0; y < b.y1; ++y) {
      for (int x = b.x0; x < b.x1; ++x) {
        const size_t i = (static_cast<size_t>(y) * width + x) * 4;
        const double v = (px[i] + px[i + 1] + px[i + 2]) / 3.0;
        sum += v;
        sum2 += v * v;
        ++n;
      }
    }
    const double mean = n ? sum / n : 0;
    return {mean, n ? std::sqrt(sum2 / n - mean * mean) : 0};
  }
};

// The HUD panel shows what the staging camera sees, not the workshop behind it.
TEST_F(StagingView, ThePanelShowsTheStagingAreaOverTheWorldAtTheScreensSize) {
  ASSERT_TRUE(view().texture && view().texture->is_render_target());
  EXPECT_EQ(view().texture->width(), kW);
  EXPECT_EQ(view().texture->height(), kH);

  display->render(scene);
  const std::vector<uint8_t> with = display->read_pixels();
  panel().set_active(false);
  display->render(scene);
  const std::vector<uint8_t> behind = display->read_pixels();
  panel().set_active(true);

  const Box b = view_box();
  ASSERT_GT(b.x1 - b.x0, kW / 2);
  ASSERT_GT(b.y1 - b.y0, kH / 2);
  int differ = 0, total = 0;
  for (int y = b.y0; y < b.y1; ++y) {
    for (int x = b.x0; x < b.x1; ++x) {
      const size_t i = (static_cast<size_t>(y) * kW + x) * 4;
      int d = 0;
      for (int c = 0; c < 3; ++c) d += std::abs(with[i + c] - behind[i + c]);
      differ += d > 24;
      ++total;
    }
  }
  EXPECT_GT(differ, total * 9 / 10) << "the panel covers the world with the staging view";
  const auto [mean, spread] = brightness(with, kW, b);
  EXPECT_GT(mean, 40) << "not a black panel";
  EXPECT_GT(spread, 20) << "a scene, not one flat colour";
}

// A window resized while the game runs: the texture keeps the size it took on the game's first
// frame and the panel, laid out for the new window, shows it stretched, still the staging view.
TEST_F(StagingView, AResizedWindowShowsTheViewStretchedNotBlack) {
  display->render(scene);
  display->resize(kH, kW);
  display->render(scene);
  scene.frame(1.0f / 60);
  display->render(scene);
  ASSERT_EQ(display->width(), kH) << "the offscreen surface took the new size";
  EXPECT_EQ(view().texture->width(), kW) << "sized once";
  EXPECT_EQ(view().texture->height(), kH);
  const Box b = view_box();
  EXPECT_GT(b.x1 - b.x0, b.y1 - b.y0) << "the panel follows the landscape window";
  const auto [mean, spread] = brightness(display->read_pixels(), kH, b);
  EXPECT_GT(mean, 40) << "not black";
  EXPECT_GT(spread, 20) << "the staging scene, stretched";
}

}  // namespace
}  // namespace ww
