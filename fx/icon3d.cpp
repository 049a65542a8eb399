#include "fx/icon3d.h"

#include "platform/render/render.h"

namespace ww {

void UI_3d_Icon::on_enable() {
  if (eng::Camera* cam = eng::Camera::main()) {
    transform().set_rotation(cam->transform().rotation() * eng::Quat::euler(0, 180, 0));
  }
  for (eng::Renderer* r : object().get_components_in_children<eng::Renderer>(false)) {
    if (!r->enabled()) continue;
    r->cast_shadows = false;
    r->receive_shadows = false;
  }
}

}  // namespace ww
