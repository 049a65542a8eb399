#pragma once

#include "platform/scene/scene.h"

namespace ww {

// Makes a 3D object read as a flat icon: each time it becomes active it turns its front to
// the camera and stops casting and receiving shadows.
struct UI_3d_Icon : eng::Component {
  void on_enable() override;
};

}  // namespace ww
