#include "platform/render/display_impl.h"

namespace eng {

void Display::Impl::interface_pass(RenderWorld& w) {
  if (w.overlay) {
    overlay.clear();
    w.overlay(overlay);
    if (!overlay.vertices.empty()) {
      draw_sprites(
          overlay,
          Mat4::orthographic(0, static_cast<float>(width), 0, static_cast<float>(height), -1, 1),
          nullptr);
    }
  }
}

}  // namespace eng
