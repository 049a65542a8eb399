/*
 * Translates SDL window events into InputEvents and queues them on an Input, which applies them at
 * its next sampling. Positions are converted from SDL's y-down window space to drawable pixels
 * with y up. When the view asks for it, the left mouse button is also fed as touch 0, after the
 * mouse event itself.
 */
#include "platform/input/sdl_input.h"

#include <SDL2/SDL.h>

#include <string>

namespace eng {

namespace {

// Window coordinates (y down) to pixels (y up, origin bottom left).
Vec2 to_pixels(const SdlInputView& v, int x, int y) {
  // With an 800x600 window and a 1600x1200 drawable both scales are 2, so (100, 50) becomes (200,
  // 1100). A window size of zero falls back to a scale of 1 instead of dividing by it.
  const float sx = v.window_w > 0 ? static_cast<float>(v.pixel_w) / v.window_w : 1.0f;
  const float sy = v.window_h > 0 ? static_cast<float>(v.pixel_h) / v.window_h : 1.0f;
  return {x * sx, v.pixel_h - y * sy};
}

}  // namespace

bool is_key_name(std::string_view name) {
  // The copy supplies the terminating null that SDL needs and a string_view may lack.
  return SDL_GetKeyFromName(std::string(name).c_str()) != SDLK_UNKNOWN;
}

bool feed_sdl_event(Input& input, const SDL_Event& e, const SdlInputView& v) {
  using K = InputEvent::Kind;
  switch (e.type) {
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
      const K k = e.type == SDL_FINGERDOWN ? K::TouchDown
                  : e.type == SDL_FINGERUP ? K::TouchUp
                                           : K::TouchMove;
      // Finger positions are fractions of the window.
      const Vec2 p{e.tfinger.x * v.pixel_w, (1.0f - e.tfinger.y) * v.pixel_h};
      input.feed({k, static_cast<int>(e.tfinger.fingerId), p, {}});
      return true;
    }
    case SDL_MOUSEMOTION: {
      const Vec2 p = to_pixels(v, e.motion.x, e.motion.y);
      input.feed({K::MouseMove, 0, p, {}});
      // Motion counts as a touch move only while the left button is held. Mouse events that SDL
      // makes up from a real finger are left out, since the finger events already feed that touch.
      if (v.touch_from_mouse && (e.motion.state & SDL_BUTTON_LMASK) &&
          e.motion.which != SDL_TOUCH_MOUSEID) {
        input.feed({K::TouchMove, 0, p, {}});
      }
      return true;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      const bool down = e.type == SDL_MOUSEBUTTONDOWN;
      const Vec2 p = to_pixels(v, e.button.x, e.button.y);
      // Buttons: left 0, right 1, middle 2.
      const int b = e.button.button == SDL_BUTTON_LEFT     ? 0
                    : e.button.button == SDL_BUTTON_RIGHT  ? 1
                    : e.button.button == SDL_BUTTON_MIDDLE ? 2
                                                           : -1;
      // Still an input event, so the result is true although nothing is fed.
      if (b < 0) return true;
      input.feed({down ? K::MouseDown : K::MouseUp, b, p, {}});
      if (v.touch_from_mouse && b == 0 && e.button.which != SDL_TOUCH_MOUSEID) {
        input.feed({down ? K::TouchDown : K::TouchUp, 0, p, {}});
      }
      return true;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      if (e.key.repeat) return true;
      const char* name = SDL_GetKeyName(e.key.keysym.sym);
      // A key without a name must not be fed: Input files events with an empty key under the
      // mouse.
      if (!name || !*name) return true;
      input.feed({e.type == SDL_KEYDOWN ? K::KeyDown : K::KeyUp, 0, {}, name});
      return true;
    }
    default:
      return false;
  }
}

}  // namespace eng
