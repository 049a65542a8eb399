#pragma once

#include <string>

#include "platform/content/content.h"
#include "platform/render/render.h"
#include "platform/scene/scene.h"

namespace ww {

struct Room;

// A purchase zone: a pad with a 3D price label that the player buys by standing on it. A
// worker zone ("ie_Worker") hires the room's next worker and shows a preview figure behind
// the pad; a removal zone ("ie_Destroy") just goes, with what it blocks.
//
// Child 0 and child 2 (the preview figure, appended after the two authored children) hide
// during the cool-down after a hire; the label stays shown. The label's child 0 is its
// border copy once the zone has had its first frame.
struct Buy : eng::Component {
  float _Cena = 0;
  eng::Asset<eng::Texture> _Tx;
  std::string _ie_Name;
  eng::Template _pref_Obj;
  eng::Ref<Room> _Room;
  eng::Ref<eng::TextMesh> _Text;

  void fields(eng::Fields& f) override;
  void awake() override;
  // Worker zones read the room's restored worker count here.
  void start() override;

  // The purchase, once the player's fill has completed: runs the routine named `_ie_Name`
  // as a routine of the zone and waits for it. Hosted by the player root.
  eng::Routine ie_A();
  eng::Routine ie_Worker();
  eng::Routine ie_Destroy();

  bool is_worker_zone() const { return _ie_Name == "ie_Worker"; }

 private:
  // Writes the price onto the label and onto its border copy, once there is one.
  void show_price(const std::string& text);
  void add_border_copy();
  void add_preview_figure();
  void show_cool_down(bool cooling);
  float label_size_ = 0;  // as authored
};

}  // namespace ww
