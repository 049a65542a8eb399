#pragma once

#include "platform/scene/scene.h"

namespace ww {

struct Room;

// A service bay. It joins its room's bays when it first becomes active and runs the room's
// opening test one frame later.
struct Pit : eng::Component {
  eng::Ref<Room> _Room;

  void fields(eng::Fields& f) override;
  void awake() override;
  void on_enable() override;
  eng::Routine ie_Open_Test();
};

}  // namespace ww
