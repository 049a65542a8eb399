#pragma once

#include <vector>

#include "platform/scene/fwd.h"
#include "platform/scene/object.h"
#include "platform/ui/ui.h"

namespace ww {

struct Room;

// A room's perk station: it finds its room, sways its decoration and shows its purchase sign
// while an upgrade of the room is affordable. Child 0 is the sign, child 1 the decoration.
struct Menu : eng::Component {
  eng::Ref<Room> _Room;
  bool _b_buy = false;
  float _t_Gerl = -1;
  eng::Quat _q_Gerl;

  void fields(eng::Fields& f) override;
  void awake() override;
  void update() override;
};

// The perk panel's buttons under `holder`, in hierarchy order. The panel itself is closed
// when they are gathered, so a button counts when it and its parents up to `holder` are
// switched on themselves.
std::vector<eng::Button*> perk_buttons(const eng::Object& holder);

// Opens the world manager's perk panel on `station`'s room: remembers both in the player
// root, stops the player and draws the panel.
void open_perk_panel(Menu& station);

}  // namespace ww
