#include "platform/render/display_impl.h"

namespace eng {

void Display::Impl::interface_pass() {
  if (overlay.vertices.empty()) return;
  draw_sprites(
      overlay,
      Mat4::orthographic(0, static_cast<float>(width), 0, static_cast<float>(height), -1, 1),
      nullptr);
}

}  // namespace eng
