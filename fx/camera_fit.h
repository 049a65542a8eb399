#pragma once

#include "platform/scene/scene.h"

namespace ww {

// On a camera: the view keeps at least the width it was authored to show. On a picture
// narrower than `reference_aspect` (width over height: a tall phone) the vertical angle opens
// until the view is as wide as on the reference shape; on wider pictures the authored angle
// stays. The picture is the camera's render texture, or the screen; every frame follows it, so
// a phone that turns is fitted again.
struct CameraFit : eng::Component {
  float reference_aspect = 720.0f / 1280.0f;

  void fields(eng::Fields& f) override { f("reference_aspect", reference_aspect); }
  std::string validate() const override;
  void awake() override;
  void start() override { fit(); }
  void late_update() override { fit(); }
  // The vertical angle in degrees that shows `authored_degrees` on the reference shape at
  // least as wide on a picture of `aspect`.
  static float fitted_fov(float authored_degrees, float reference_aspect, float aspect);

 private:
  void fit();
  float authored_ = 0;
};

}  // namespace ww
