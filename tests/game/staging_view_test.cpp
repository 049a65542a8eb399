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

// The shipped workshop drawn offscreen while a mini game runs: the HUD panel shows what the
// staging camera sees, not the workshop behind it.
TEST(StagingView, ThePanelShowsTheStagingAreaOverTheWorldAtTheScreensSize) {
  eng::DisplayOptions o;
  o.headless = true;
  o.width = kW;
  o.height = kH;
  std::string error;
  const std::unique_ptr<eng::Display> display = eng::Display::open(o, error);
  if (!display) GTEST_SKIP() << "no OpenGL context can be made here: " << error;
  eng::set_prefs(eng::Prefs::in_memory());
  eng::Scene scene;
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
  Mini_Game* game = start_mini_game(*bay);
  ASSERT_TRUE(game);
  for (int i = 0; i < 3; ++i) scene.frame(1.0f / 60);

  eng::Object& panel = *game->object().child(2);
  const eng::Image* view = panel.child(1)->get_component<eng::Image>();
  ASSERT_TRUE(view && view->texture && view->texture->is_render_target());
  EXPECT_EQ(view->texture->width(), kW);
  EXPECT_EQ(view->texture->height(), kH);

  display->render(scene);
  const std::vector<uint8_t> with = display->read_pixels();
  panel.set_active(false);
  display->render(scene);
  const std::vector<uint8_t> behind = display->read_pixels();

  const float scale = panel.get_component<eng::Canvas>()->scale();
  const eng::UiRect rect = view->rect();
  const int x0 = static_cast<int>(rect.min.x * scale) + 2,
            x1 = static_cast<int>(rect.max.x * scale) - 2;
  const int y0 = static_cast<int>(rect.min.y * scale) + 2,
            y1 = static_cast<int>(rect.max.y * scale) - 2;
  ASSERT_GT(x1 - x0, kW / 2);
  ASSERT_GT(y1 - y0, kH / 2);
  int differ = 0, total = 0;
  double sum = 0, sum2 = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const size_t i = (static_cast<size_t>(y) * kW + x) * 4;
      int d = 0;
      for (int c = 0; c < 3; ++c) d += std::abs(with[i + c] - behind[i + c]);
      differ += d > 24;
      ++total;
      const double v = (with[i] + with[i + 1] + with[i + 2]) / 3.0;
      sum += v;
      sum2 += v * v;
    }
  }
  EXPECT_GT(differ, total * 9 / 10) << "the panel covers the world with the staging view";
  const double mean = sum / total, spread = std::sqrt(sum2 / total - mean * mean);
  EXPECT_GT(mean, 40) << "not a black panel";
  EXPECT_GT(spread, 20) << "a scene, not one flat colour";
}

}  // namespace
}  // namespace ww
