#include "fx/render_texture.h"

#include <algorithm>
#include <cmath>

#include "platform/render/render.h"

namespace ww {

void RenderTextureResizer::start() {
  const eng::Camera* cam = get_component<eng::Camera>();
  if (!cam || !cam->target_texture) return;
  // The world's own scale: the view is as sharp as the world around it, at its cost.
  const float s = eng::world_scale();
  cam->target_texture->set_size(
      std::max(1, static_cast<int>(std::lround(eng::screen_width() * s))),
      std::max(1, static_cast<int>(std::lround(eng::screen_height() * s))));
}

}  // namespace ww
