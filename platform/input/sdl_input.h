#pragma once

// Turns window-system events into input events; used by the display and by tests.

#include "platform/input/input.h"

union SDL_Event;

namespace eng {

struct SdlInputView {
  int window_w = 0, window_h = 0;  // window size in screen coordinates
  int pixel_w = 0, pixel_h = 0;    // drawable size in pixels
  bool touch_from_mouse = false;   // the mouse also acts as touch 0
};

// Feeds the input service the events that `e` means; returns whether it was an input event.
bool feed_sdl_event(Input& input, const SDL_Event& e, const SdlInputView& view);

}  // namespace eng
