#include "fx/camera_fit.h"

#include <cmath>

#include "platform/render/render.h"

namespace ww {

namespace {

constexpr float kRadians = 3.14159265f / 180.0f;

// Width over height of what the camera draws into.
float picture_aspect(const eng::Camera& cam) {
  int w = eng::screen_width(), h = eng::screen_height();
  if (cam.target_texture) {
    w = cam.target_texture->width();
    h = cam.target_texture->height();
  }
  return w > 0 && h > 0 ? static_cast<float>(w) / static_cast<float>(h) : 0;
}

}  // namespace

std::string CameraFit::validate() const {
  return reference_aspect > 0 ? "" : "reference_aspect must be a width over a height, above 0";
}

float CameraFit::fitted_fov(float authored_degrees, float reference_aspect, float aspect) {
  if (!(aspect > 0) || aspect >= reference_aspect) return authored_degrees;
  const float half = std::tan(authored_degrees * 0.5f * kRadians) * reference_aspect / aspect;
  return 2 * std::atan(half) / kRadians;
}

void CameraFit::awake() {
  if (const eng::Camera* cam = get_component<eng::Camera>()) authored_ = cam->field_of_view;
}

void CameraFit::fit() {
  eng::Camera* cam = get_component<eng::Camera>();
  if (!cam || authored_ <= 0) return;
  cam->field_of_view = fitted_fov(authored_, reference_aspect, picture_aspect(*cam));
}

}  // namespace ww
