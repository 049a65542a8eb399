#pragma once

// The lists the display draws from, kept by the components as they are enabled and disabled.

#include <functional>
#include <vector>

#include "platform/render/render.h"

namespace eng {

class RenderWorld : public Service {
 public:
  std::vector<Renderer*> renderers;
  std::vector<Camera*> cameras;
  std::vector<Light*> lights;
  std::vector<ParticleBurst*> bursts;
  std::function<void(Painter2D&)> overlay;

  void animate(float dt) override;

  template <class T>
  static void remove(std::vector<T*>& list, T* item) {
    for (size_t i = 0; i < list.size(); ++i) {
      if (list[i] == item) {
        list.erase(list.begin() + static_cast<long>(i));
        return;
      }
    }
  }
};

RenderWorld& render_world(Scene& scene);

}  // namespace eng
