#pragma once

#include "platform/scene/scene.h"
#include "platform/ui/ui.h"

namespace ww {

// A line on the HUD while the progress store is not saving (the file is read-only, another
// game has it open, or writing it fails), so that a player knows before the progress is lost.
struct SaveNotice : eng::Component {
  eng::Ref<eng::Text> _Txt;  // found on the object when not authored

  void fields(eng::Fields& f) override { f("_Txt", _Txt); }
  void awake() override;
  void update() override;
};

}  // namespace ww
