#include <gtest/gtest.h>

#include "core/game.h"
#include "core/proto.h"
#include "economy/many.h"
#include "platform/render/render.h"
#include "tests/game/fixture.h"

namespace ww {
namespace {

using testing::Workshop;

// Routines that outlive what they looked at before a wait: each must look again after it.
// The sanitizer build turns a stale pointer here into a failure.
TEST(Waits, TheWinFlowOutlivesTheCameraItLit) {
  Workshop w;
  GAME::_->_ui_Help->set_active(false);
  eng::Object* rig = w.find("Camera Rig");
  ASSERT_NE(rig, nullptr);
  eng::Object& camera = *rig->child(0);
  eng::Object& fx = w.scene.create("Confetti", &camera);
  w.scene.create("Burst", &fx).add_component<eng::ParticleBurst>();
  w.scene.create("Flash", &camera).set_active(false);
  GAME::_->start_routine(GAME::_->ie_Vin());
  EXPECT_TRUE(fx.active_self());
  w.scene.destroy(*rig);
  w.frames(40);
  EXPECT_EQ(w.find("Camera Rig"), nullptr);
  EXPECT_EQ(GAME::_->_vic, 1);
  EXPECT_EQ(eng::prefs().get_int("_n_Lvl"), 1);  // the flow went on to the next level
}

TEST(Waits, APickupPopsInAfterTheWorldManagerIsGone) {
  Workshop w;
  w.frames(1);
  eng::Object& pickup = w.scene.create("Money");
  pickup.add_component<Many>();
  w.frames(1);  // start: the pop-in begins, scaled by the world manager's curve
  ASSERT_NE(PROTO::_.get(), nullptr);
  w.scene.destroy(*PROTO::_);
  w.frames(40);
  EXPECT_EQ(PROTO::_.get(), nullptr);
  EXPECT_EQ(pickup.transform().local_scale(), eng::Vec3::one());
  w.frames(60);
  EXPECT_TRUE(pickup.get_component<Many>()->_b_magnit);
}

}  // namespace
}  // namespace ww
