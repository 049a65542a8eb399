/*
 * Tests the way from raw touch events through the static joystick slots to the player's movement,
 * along with saving and restoring the player's position and two time formats. frame_with() feeds a
 * frame's events and runs that frame; most steering checks run one or more further frames before
 * reading the character's _v_Mov. The slots outlive a scene, so joystick tests reset them first.
 * The position tests put values into the preferences or read them back to see when the game writes
 * them.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/game.h"
#include "core/proto.h"
#include "platform/input/input.h"
#include "platform/render/render.h"
#include "player/ch.h"
#include "player/gg.h"
#include "player/joy.h"
#include "tests/game/fixture.h"

namespace ww {
namespace {

using testing::Workshop;

// The id comes last with a default of 0, so tests with one finger can leave it out.
struct Touch {
  eng::InputEvent::Kind kind;
  float x, y;
  int id = 0;
};

// Feeds one frame's touch events and runs the frame.
void frame_with(Workshop& w, std::initializer_list<Touch> touches) {
  // All events are fed before the frame runs, which is how two fingers can act within the same
  // frame.
  for (const Touch& t : touches) {
    eng::InputEvent e;
    e.kind = t.kind;
    e.id = t.id;
    e.position = {t.x, t.y};
    eng::input().feed(e);
  }
  w.frames(1);
}

using K = eng::InputEvent::Kind;

// Slots are static and may hold what an earlier test left. SetUp runs after w has been built but
// before the first frame, so the reset still comes in time.
struct JoystickTest : ::testing::Test {
  void SetUp() override { JOY::reset_slots(); }
  Workshop w;
  // Displacements are measured in screen widths, so tests write distances as fractions of this and
  // do not depend on the pixel size.
  float width() const { return static_cast<float>(eng::screen_width()); }
};

TEST_F(JoystickTest, ATapLeavesNoDisplacementAndNoSwipe) {
  frame_with(w, {{K::TouchDown, 100, 100}});
  EXPECT_TRUE(JOY::_b_Began[0]);
  EXPECT_EQ(JOY::_v_Real[0], eng::Vec3::zero());
  frame_with(w, {{K::TouchUp, 100, 100}});
  EXPECT_TRUE(JOY::_b_Ended[0]);
  EXPECT_EQ(JOY::_v_Real[0], eng::Vec3::zero());
  EXPECT_EQ(JOY::_v_End[0], eng::Vec3::zero());
}

TEST_F(JoystickTest, DisplacementIsInScreenWidthsAndTheLastDirectionStaysAfterRelease) {
  frame_with(w, {{K::TouchDown, 100, 300}});
  // Moving by 5% of the width gives a displacement of 0.05, while the direction beside it has
  // length 1.
  frame_with(w, {{K::TouchMove, 100 + 0.05f * width(), 300}});
  EXPECT_TRUE(JOY::_b_Touch[0]);
  EXPECT_NEAR(JOY::_v_Real[0].x, 0.05f, 1e-5f);
  EXPECT_NEAR(JOY::_v_Norm[0].x, 1, 1e-5f);
  EXPECT_TRUE(JOY::_b_Touch[1]);  // the left half
  EXPECT_FALSE(JOY::_b_Touch[2]);
  frame_with(w, {{K::TouchUp, 100 + 0.05f * width(), 300}});
  EXPECT_EQ(JOY::_v_Real[0], eng::Vec3::zero());
  EXPECT_NEAR(JOY::_v_End[0].x, 1, 1e-5f);  // the swipe direction
  // A new press clears the direction kept from the previous release.
  frame_with(w, {{K::TouchDown, 200, 300}});
  EXPECT_EQ(JOY::_v_End[0], eng::Vec3::zero());
}

TEST_F(JoystickTest, AFingerSlidingIntoTheOtherHalfLeavesTheFirstSlotHeld) {
  frame_with(w, {{K::TouchDown, 300, 300}});
  frame_with(w, {{K::TouchMove, 310, 300}});
  // Slot 0 follows the finger anywhere, slot 1 the left half and slot 2 the right. At 0.6 of the
  // width the samples go to slot 2, so slot 1 is not told that the finger has left.
  frame_with(w, {{K::TouchMove, 0.6f * width(), 300}});
  EXPECT_TRUE(JOY::_b_Touch[1]);  // stale: no sample reached the left half since
  EXPECT_TRUE(JOY::_b_Touch[2]);
}

TEST_F(JoystickTest, TwoFingersFeedSlotZeroTwice) {
  frame_with(w, {{K::TouchDown, 100, 100, 0}, {K::TouchDown, 500, 100, 1}});
  // The fingers move by 10 and by 30 pixels; the 30 of the second one is what remains in slot 0.
  frame_with(w, {{K::TouchMove, 110, 100, 0}, {K::TouchMove, 530, 100, 1}});
  // Slot 0 ends with the second touch, measured from the start of the touch that began last.
  EXPECT_NEAR(JOY::_v_Real[0].x, 30 / width(), 1e-5f);
}

TEST_F(JoystickTest, APressOnTheInterfaceKeepsTheSteeringAndHidesTheStick) {
  w.frames(1);
  GAME::_->_ui_Help->set_active(false);
  eng::Object* widget = JOY_Ui::_->_ui_Joy.get();
  ASSERT_NE(widget, nullptr);
  Ch& ch = *GG::_->_Ch;
  // A drag on open ground steers and shows the stick where the finger went down.
  frame_with(w, {{K::TouchDown, 100, 300}});
  frame_with(w, {{K::TouchMove, 100 + 0.05f * width(), 300}});
  w.frames(1);
  // Steering is ten times the displacement, so 0.05 of the width becomes 0.5.
  EXPECT_NEAR(ch._v_Mov.x, 0.5f, 1e-4f);
  EXPECT_TRUE(widget->active_self());
  EXPECT_NEAR(widget->transform().position().x, 100, 1e-3f);
  // Child 1 follows the finger, while the widget itself stays at x = 100 where the press began.
  EXPECT_NEAR(widget->child(1)->transform().position().x, 100 + 0.05f * width(), 1e-3f);
  frame_with(w, {{K::TouchUp, 100 + 0.05f * width(), 300}});
  w.frames(1);
  EXPECT_EQ(ch._v_Mov, eng::Vec3::zero());
  // A press on a button: the hits fill, the stick stays hidden, the steering is untouched.
  frame_with(w, {{K::TouchDown, 650, 1200}});
  // A planted value that no touch here would produce: if the steering wrote anything during this
  // press, even zero, the checks below would notice.
  ch._v_Mov = {0, 0, 0.7f};  // what a steering before the press left
  frame_with(w, {{K::TouchMove, 600, 1200}});
  w.frames(1);
  EXPECT_FALSE(JOY::_->_ui_raycast.empty());
  EXPECT_FALSE(widget->active_self());
  EXPECT_EQ(ch._v_Mov, (eng::Vec3{0, 0, 0.7f}));
  // Sliding off the button does not turn that press into a drag of the stick.
  frame_with(w, {{K::TouchMove, 300, 700}});
  w.frames(2);
  EXPECT_FALSE(widget->active_self());
  EXPECT_EQ(ch._v_Mov, (eng::Vec3{0, 0, 0.7f}));
  frame_with(w, {{K::TouchUp, 300, 700}});
  // The next press on open ground steers again.
  frame_with(w, {{K::TouchDown, 100, 300}});
  frame_with(w, {{K::TouchMove, 100 + 0.05f * width(), 300}});
  w.frames(1);
  EXPECT_NEAR(ch._v_Mov.x, 0.5f, 1e-4f);
}

// On a canvas drawn at half scale the stick still shows under the finger.
TEST_F(JoystickTest, TheStickFollowsTheFingerOnAScaledCanvas) {
  w.frames(1);
  GAME::_->_ui_Help->set_active(false);
  eng::Canvas* canvas = JOY_Ui::_->get_component<eng::Canvas>();
  ASSERT_NE(canvas, nullptr);
  // A reference size of twice the screen gives a scale of one half, so the press at pixel 100 lies
  // at 200 in canvas units.
  canvas->reference_size = {2 * width(), 2 * static_cast<float>(eng::screen_height())};
  frame_with(w, {{K::TouchDown, 100, 300}});
  frame_with(w, {{K::TouchMove, 100 + 0.05f * width(), 300}});
  w.frames(1);
  eng::Object* widget = JOY_Ui::_->_ui_Joy.get();
  EXPECT_NEAR(widget->transform().position().x, 200, 1e-3f) << "canvas units";
  EXPECT_NEAR(widget->child(1)->transform().position().x, 2 * (100 + 0.05f * width()), 1e-3f);
}

TEST_F(JoystickTest, ADisabledWidgetNeverShowsButTheSteeringWorks) {
  w.frames(1);
  GAME::_->_ui_Help->set_active(false);
  JOY_Ui::_->_b_enable = false;
  frame_with(w, {{K::TouchDown, 100, 300}});
  frame_with(w, {{K::TouchMove, 100, 300 + 0.2f * width()}});
  w.frames(1);
  EXPECT_FALSE(JOY_Ui::_->_ui_Joy->active_self());
  // Moving the finger up the screen drives along z, and 0.2 of the width is enough for full speed.
  EXPECT_NEAR(GG::_->_Ch->_v_Mov.z, 1, 1e-4f);
}

TEST(Steering, TheJoystickDrivesThePlayerOnceTheHelpScreenCloses) {
  JOY::reset_slots();
  Workshop w;
  const float width = static_cast<float>(eng::screen_width());
  w.frames(2);
  Ch& ch = *GG::_->_Ch;
  frame_with(w, {{K::TouchDown, 100, 300}});
  frame_with(w, {{K::TouchMove, 100 + 0.05f * width, 300}});
  w.frames(1);
  EXPECT_EQ(ch._v_Mov, eng::Vec3::zero());  // held back by the help screen
  // No new touch is fed after this: the finger held since before the help screen closed begins to
  // steer by itself.
  GAME::_->_ui_Help->set_active(false);
  w.frames(2);
  EXPECT_NEAR(ch._v_Mov.x, 0.5f, 1e-4f);
  EXPECT_NEAR(ch._v_Mov.length(), 0.5f, 1e-4f);
  frame_with(w, {{K::TouchMove, 100 + 0.2f * width, 300}});
  w.frames(1);
  // Ten times 0.2 would be 2, but the length is capped at 1.
  EXPECT_NEAR(ch._v_Mov.length(), 1, 1e-4f);
  EXPECT_NEAR((ch._q_Rot * eng::Vec3::forward()).x, 1, 1e-4f);
  const float x0 = GG::_->transform().position().x;
  w.frames(30);
  EXPECT_GT(GG::_->transform().position().x, x0 + 1);  // it runs to the right
  // Turning: a request to the right turns right (positive yaw rate), to the left negative.
  EXPECT_GT(turn_rate(GG::_->transform(), GG::_->transform().right()), 0);
  EXPECT_LT(turn_rate(GG::_->transform(), -GG::_->transform().right()), 0);
  // Release: the character stops and keeps its heading.
  frame_with(w, {{K::TouchUp, 100 + 0.2f * width, 300}});
  w.frames(3);
  EXPECT_EQ(ch._v_Mov, eng::Vec3::zero());
  EXPECT_NEAR(ch._Rig->velocity().x, 0, 1e-4f);
  EXPECT_NEAR(ch._Rig->angular_velocity().y, 0, 1e-4f);
}

TEST(SavedPosition, RestoredOnTheFirstFrameAfterTheEntrance) {
  struct Case {
    float x, z, a;
    eng::Vec3 expected;
  };
  // A saved position counts as missing when both x and z truncate to 0; the player then starts at
  // the entrance (0, 0, 75). In the last case 2.7 and 33.2 truncate to 2 and 33, so the exact
  // values are restored together with the heading.
  const Case cases[] = {
      {0, 0, 0, {0, 0, 75}},
      {0.6f, 0.4f, 90, {0, 0, 75}},  // both truncate to 0: no saved position
      {2.7f, 33.2f, 90, {2.7f, 0, 33.2f}},
  };
  for (const Case& c : cases) {
    // The preferences are filled before the Workshop exists because the position is already
    // applied on the first frame.
    eng::set_prefs(eng::Prefs::in_memory());
    eng::prefs().set_float("_x_pos", c.x);
    eng::prefs().set_float("_z_pos", c.z);
    eng::prefs().set_float("_a_pos", c.a);
    Workshop w(3, true);
    w.frames(1);
    const eng::Vec3 p = GG::_->transform().position();
    EXPECT_NEAR(p.x, c.expected.x, 1e-4f);
    EXPECT_NEAR(p.z, c.expected.z, 1e-4f);
    if (c.expected.z != 75) {
      EXPECT_NEAR(GG::_->transform().euler_angles().y, 90, 1e-3f);
    }
  }
}

TEST(SavedPosition, WithNoneAFreshStartIsAtTheLevelsOwnEntrance) {
  eng::set_prefs(eng::Prefs::in_memory());
  std::string content = testing::workshop_content(1);
  const std::string root = R"("components": [ { "type": "LEVEL" } ], "children": [ )";
  const size_t at = content.find(root);
  // The entrance is spliced in as the first child of LEVEL by text search, so a change in how the
  // shared content is written has to stop the test here.
  ASSERT_NE(at, std::string::npos);
  content.insert(at + root.size(), R"({ "name": "Entrance", "position": [3, 0, 20] }, )");
  eng::Scene scene;
  wire_game(scene);
  const eng::ContentResult r = eng::load_content_files(scene, {{"scene/w.json", content}});
  ASSERT_TRUE(r.ok) << r.error;
  for (int i = 0; i < 3; ++i) scene.frame(1.0f / 60);
  const eng::Vec3 p = GG::_->transform().position();
  EXPECT_NEAR(p.x, 3, 1e-3f);
  EXPECT_NEAR(p.z, 20, 1e-3f);
}

TEST(SavedPosition, PauseAndQuitSaveXZAndHeading) {
  Workshop w;
  w.frames(1);
  // The height of 3 has no check below: just x, z and the heading are saved.
  GG::_->transform().set_position({12.7f, 3, -3.2f});
  GG::_->transform().set_rotation(eng::Quat::euler(0, 30, 0));
  w.scene.pause(false);
  EXPECT_FLOAT_EQ(eng::prefs().get_float("_x_pos"), 0);  // a resume saves nothing
  w.scene.pause(true);
  EXPECT_NEAR(eng::prefs().get_float("_x_pos"), 12.7f, 1e-4f);
  EXPECT_NEAR(eng::prefs().get_float("_z_pos"), -3.2f, 1e-4f);
  EXPECT_NEAR(eng::prefs().get_float("_a_pos"), 30, 1e-3f);
  GG::_->transform().set_position({1, 0, 2});
  w.scene.quit();
  // Proves that quitting writes again, since the pause before it had stored -3.2.
  EXPECT_NEAR(eng::prefs().get_float("_z_pos"), 2, 1e-4f);
}

TEST(SavedPosition, WrittenWhenThePlayerStopsMoving) {
  Workshop w;
  w.frames(1);
  Ch& ch = *GG::_->_Ch;
  // Sets the movement directly, with no touch involved, so only the change from moving to standing
  // matters.
  ch._v_Mov = {1, 0, 0};
  w.frames(30);
  EXPECT_FLOAT_EQ(eng::prefs().get_float("_x_pos"), 0) << "nothing is written while it runs";
  ch._v_Mov = eng::Vec3::zero();
  w.frames(2);
  const eng::Vec3 p = GG::_->transform().position();
  EXPECT_GT(p.x, 1);
  EXPECT_NEAR(eng::prefs().get_float("_x_pos"), p.x, 0.05f);
  EXPECT_NEAR(eng::prefs().get_float("_z_pos"), p.z, 0.05f);
  EXPECT_NEAR(eng::prefs().get_float("_a_pos"), GG::_->transform().euler_angles().y, 1e-3f);
}

TEST(PlayerRoot, TimeTextIsMinutesAndWholeSeconds) {
  // The two formats differ: the first shows whole minutes and then the total seconds, 2 and 125,
  // while the second shows minutes and the remaining seconds, 125.5 - 2 * 60 = 5.5.
  EXPECT_EQ(GG::fn_Time_Convert(125.9f), "TIME 2  125");
  EXPECT_EQ(time_text(125.5), "TIME  2 : 5.5");
}

}  // namespace
}  // namespace ww
