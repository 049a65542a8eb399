/*
 * Feeds SDL events or ready-made InputEvents to the shared Input and checks what it reports after
 * each frame. Feeding alone is not enough: a test reads the state after scene.frame has taken up
 * the queued events. Presses, releases and ended touches are reported for one frame, so the number
 * of frames between feeding and checking matters.
 */
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "platform/input/input.h"
#include "platform/input/sdl_input.h"
#include "platform/scene/scene.h"

namespace eng {
namespace {

using K = InputEvent::Kind;

// SDL gives finger positions as fractions of the window from 0 to 1, with y running down. The
// braces zero the fields not set here.
SDL_Event finger(Uint32 type, SDL_FingerID id, float x, float y) {
  SDL_Event e{};
  e.type = type;
  e.tfinger.fingerId = id;
  e.tfinger.x = x;
  e.tfinger.y = y;
  return e;
}

TEST(SdlInput, FingerEventsBecomeTouchesOverThreeFrames) {
  Scene scene;
  Input& in = input();
  // A window of 360 by 640 points drawn with 720 by 1280 pixels. The finger at (0.25, 0.75) lands
  // at x = 0.25 * 720 = 180 and y = (1 - 0.75) * 1280 = 320.
  const SdlInputView view{360, 640, 720, 1280, false};

  feed_sdl_event(in, finger(SDL_FINGERDOWN, 7, 0.25f, 0.75f), view);
  scene.frame(0.016f);
  ASSERT_EQ(in.touch_count(), 1u);
  EXPECT_EQ(in.touches()[0].id, 7);
  EXPECT_EQ(in.touches()[0].phase, TouchPhase::Began);
  // y up from the bottom left, in pixels.
  EXPECT_FLOAT_EQ(in.touches()[0].position.x, 180);
  EXPECT_FLOAT_EQ(in.touches()[0].position.y, 320);

  feed_sdl_event(in, finger(SDL_FINGERMOTION, 7, 0.5f, 0.75f), view);
  scene.frame(0.016f);
  ASSERT_EQ(in.touch_count(), 1u);
  EXPECT_EQ(in.touches()[0].phase, TouchPhase::Moved);
  // From 0.25 to 0.5 of 720 pixels.
  EXPECT_FLOAT_EQ(in.touches()[0].delta.x, 180);

  feed_sdl_event(in, finger(SDL_FINGERUP, 7, 0.5f, 0.75f), view);
  scene.frame(0.016f);
  ASSERT_EQ(in.touch_count(), 1u);
  EXPECT_EQ(in.touches()[0].phase, TouchPhase::Ended);

  scene.frame(0.016f);
  EXPECT_EQ(in.touch_count(), 0u);
}

TEST(SdlInput, MouseScalesToPixelsAndCanActAsATouch) {
  Scene scene;
  Input& in = input();
  // The final true makes the left button act as a touch as well. Mouse events come in window
  // points, so 100 and 40 double to 200 and 80, and y is then flipped.
  const SdlInputView view{360, 640, 720, 1280, true};
  SDL_Event e{};
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.button = SDL_BUTTON_LEFT;
  e.button.x = 100;
  e.button.y = 40;
  feed_sdl_event(in, e, view);
  scene.frame(0.016f);
  EXPECT_TRUE(in.mouse_button(0));
  EXPECT_TRUE(in.mouse_button_down(0));
  EXPECT_FLOAT_EQ(in.mouse_position().x, 200);
  EXPECT_FLOAT_EQ(in.mouse_position().y, 1280 - 80);
  ASSERT_EQ(in.touch_count(), 1u);
  EXPECT_EQ(in.touches()[0].phase, TouchPhase::Began);
}

TEST(SdlInput, KeysByNameIgnoringCaseAndRepeats) {
  Scene scene;
  Input& in = input();
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = SDLK_v;
  feed_sdl_event(in, e, {});
  scene.frame(0.016f);
  EXPECT_TRUE(in.key_down("V"));
  EXPECT_TRUE(in.key("v"));
  // A repeat while the key is held must not count as a new press: key_down turns false and key
  // stays true.
  e.key.repeat = 1;
  feed_sdl_event(in, e, {});
  scene.frame(0.016f);
  EXPECT_FALSE(in.key_down("v"));
  EXPECT_TRUE(in.key("V"));
  e.type = SDL_KEYUP;
  e.key.repeat = 0;
  feed_sdl_event(in, e, {});
  scene.frame(0.016f);
  EXPECT_TRUE(in.key_up("V"));
  EXPECT_FALSE(in.key("V"));
}

// A press and release inside one frame must still show as a press, then a release.
TEST(Input, ChangesWithinOneFrameSpreadOverFrames) {
  Scene scene;
  Input& in = input();
  in.feed({K::TouchDown, 1, {10, 10}, {}});
  in.feed({K::TouchUp, 1, {10, 10}, {}});
  in.feed({K::MouseDown, 0, {5, 5}, {}});
  in.feed({K::MouseUp, 0, {5, 5}, {}});
  scene.frame(0.016f);
  ASSERT_EQ(in.touch_count(), 1u);
  EXPECT_EQ(in.touches()[0].phase, TouchPhase::Began);
  EXPECT_TRUE(in.mouse_button_down(0));
  scene.frame(0.016f);
  ASSERT_EQ(in.touch_count(), 1u);
  EXPECT_EQ(in.touches()[0].phase, TouchPhase::Ended);
  EXPECT_TRUE(in.mouse_button_up(0));
  EXPECT_FALSE(in.mouse_button(0));
  scene.frame(0.016f);
  EXPECT_EQ(in.touch_count(), 0u);
  EXPECT_FALSE(in.mouse_button_up(0));
}

TEST(Input, UntouchedTouchesAreStationaryAndCanceledOnesLeave) {
  Scene scene;
  Input& in = input();
  in.feed({K::TouchDown, 1, {10, 10}, {}});
  in.feed({K::TouchDown, 2, {50, 10}, {}});
  scene.frame(0.016f);
  // A cancelled touch is still listed for one frame as Canceled, so game code can react, and is
  // gone in the next. Touch 1 got no event and becomes Stationary.
  in.feed({K::TouchCancel, 2, {50, 10}, {}});
  scene.frame(0.016f);
  ASSERT_EQ(in.touch_count(), 2u);
  EXPECT_EQ(in.touches()[0].phase, TouchPhase::Stationary);
  EXPECT_EQ(in.touches()[1].phase, TouchPhase::Canceled);
  scene.frame(0.016f);
  ASSERT_EQ(in.touch_count(), 1u);
  EXPECT_EQ(in.touches()[0].id, 1);
}

}  // namespace
}  // namespace eng
