/*
 * Keeps a room's place in the level's sequence, offers the next room when this one has enough
 * bays, and decides which areas around the player are on. PROTO::collect_level sets the final room
 * number, on which Room::fn_Open_Test relies. PROTO::ie_Door chains the two free functions each
 * frame: nearest_door turns positions into an index, and stream_areas turns that index into
 * switching steps.
 */
#include "core/room.h"

#include <algorithm>

#include "bays/pit.h"
#include "core/proto.h"
#include "economy/arrow_room.h"
#include "economy/buy.h"
#include "economy/many.h"
#include "economy/menu.h"
#include "platform/scene/log.h"
#include "player/ch.h"
#include "player/key.h"
#include "workers/ee.h"

namespace ww {

void Room::fields(eng::Fields& f) {
  f("_many_plus", _many_plus)("_pref_Mini_Game", _pref_Mini_Game)(
      "_n_pit_open_room", _n_pit_open_room)("_pref_Car_X", _pref_Car_X)("_pit_Cena_S", _pit_Cena_S)(
      "_pref_Ch", _pref_Ch)("_perk_S", _perk_S)("_key_Buy_S", _key_Buy_S)("_pit_S", _pit_S)(
      "_Menu", _Menu)("_many_S", _many_S)("_ee_S", _ee_S)("_nomer", _nomer);
}

std::string Room::validate() const {
  const std::vector<Buy*> zones = object().get_components_in_children<Buy>(true);
  const bool zone =
      std::any_of(zones.begin(), zones.end(), [](const Buy* b) { return b->is_worker_zone(); });
  // Perk 0 holds the number of hired workers; workers placed directly in the room count too.
  const bool workers =
      perk_level(_perk_S, 0) > 0 || object().get_component_in_children<Ee>(true) != nullptr;
  if ((!zone && !workers) || _perk_S.size() >= 4) return "";
  return "room '" + object().path() + "' has " + (zone ? "a worker zone" : "workers") + " but " +
         std::to_string(_perk_S.size()) +
         " perks; workers need four (hired, speed, capacity, magnet)";
}

void Room::awake() {
  PROTO* proto = PROTO::_.get();
  if (!proto) return;
  _nomer = static_cast<int>(proto->_room_all_S.size());
  proto->_room_all_S.push_back(this);
}

void Room::on_enable() { room_payout(*this); }

void Room::fn_Open_Test() {
  PROTO* proto = PROTO::_.get();
  if (!proto) return;
  const int rooms = static_cast<int>(proto->_room_S.size());
  // The last room has no successor to offer.
  if (_nomer < 0 || _nomer >= rooms - 1) return;
  if (static_cast<int>(_pit_S.size()) < _n_pit_open_room) return;
  Room* next = proto->_room_S[_nomer + 1].get();
  if (!next || next->object().active_self()) return;
  eng::Object* area = next->area();
  if (!area || area->child_count() == 0) {
    eng::log_warn("room '", next->object().path(),
                  "' has no unlock station at child 0 of its area");
    return;
  }
  // Only the station appears; the room itself stays closed until it is bought.
  area->child(0)->set_active(true);
  Arrow_Room::fn_Restart();
}

int nearest_door(const std::vector<eng::Vec3>& doors, eng::Vec3 from, int previous) {
  float best = 999999;
  int n = previous;
  for (size_t i = 0; i < doors.size(); ++i) {
    const float d = eng::Vec3::distance(doors[i], from);
    if (d < best) {
      best = d;
      n = static_cast<int>(i);
    }
  }
  return n;
}

// Neighbours go on and the rooms two away go off. With n = 3 of 6 rooms: 1 off, 2, 3 and 4 on, 5
// off. At n = 0 the steps below it drop out.
std::vector<StreamStep> stream_areas(int n, int rooms) {
  std::vector<StreamStep> steps;
  if (n >= 2) steps.push_back({n - 2, false});
  if (n >= 1) steps.push_back({n - 1, true});
  steps.push_back({n, true});
  if (n < rooms - 1) steps.push_back({n + 1, true});
  if (n < rooms - 2) steps.push_back({n + 2, false});
  return steps;
}

}  // namespace ww
