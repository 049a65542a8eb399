#include "fx/render_texture.h"

#include "platform/render/render.h"

namespace ww {

void RenderTextureResizer::start() {
  const eng::Camera* cam = get_component<eng::Camera>();
  if (!cam || !cam->target_texture) return;
  cam->target_texture->set_size(eng::screen_width(), eng::screen_height());
}

}  // namespace ww
