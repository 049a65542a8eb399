#pragma once

// The current scene's clock and chance, for code that needs no more of the scene.

#include <cstdint>

#include "platform/scene/random.h"

namespace eng {

struct Time {
  float time_scale = 1.0f;
  float fixed_delta_time = 0.02f;
  float max_delta_time = 1.0f / 3.0f;

  float delta_time = 0;  // fixed_delta_time while a physics step runs
  float unscaled_delta_time = 0;
  double time = 0;      // scaled, since start
  double realtime = 0;  // unscaled, since start
  int64_t frame_count = 0;
  int64_t step_count = 0;
  bool in_physics_step = false;
};

// The current scene's (see Scene::current()).
Time& time();
Random& random();

}  // namespace eng
