#pragma once

#include "platform/scene/scene.h"

namespace ww {

// On a camera that draws into a render texture: on the first frame the texture takes the
// screen's size in pixels, so whatever shows it is drawn sharp and in the screen's shape.
// Later changes of the screen's size are not followed.
struct RenderTextureResizer : eng::Component {
  void start() override;
};

// A marker with no behaviour.
struct Garb : eng::Component {};

}  // namespace ww
