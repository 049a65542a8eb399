// What the game needs of the entry and of each level to play them: checked once, when the
// content loads.
#include <set>
#include <string>

#include "bays/pit.h"
#include "core/level.h"
#include "core/room.h"
#include "player/item.h"
#include "player/key.h"

namespace ww {
namespace {

// The unlock station at child 0 of `parent` that opens `what` at child 1.
bool opened_by_station(const eng::Object& parent, const eng::Object& what) {
  // Compares identity rather than names: slot 1 must hold `what` itself. An empty slot 0, or one
  // whose object has no Key, leaves `key` null and the answer false.
  const eng::Object* station = parent.child(0);
  const Key* key = station ? station->get_component<Key>() : nullptr;
  return parent.child(1) == &what && key && key->is_unlock_station();
}

// Each room, and each bay that starts closed, has the unlock station that opens it.
std::string stations_open_everything(const eng::Object& level) {
  for (const Room* room : level.get_components_in_children<Room>(true)) {
    const eng::Object* area = room->object().parent();
    // The level root is refused as an area even if its children happen to fit: PROTO::ie_Door
    // switches whole areas off, which would take the entire level with it.
    if (area && area != &level && opened_by_station(*area, room->object())) continue;
    return "room '" + room->object().path() +
           "' must be child 1 of its area, whose child 0 holds the room's unlock station (a Key "
           "without a part)";
  }
  for (const Pit* pit : level.get_components_in_children<Pit>(true)) {
    const eng::Object& bay = pit->object();
    // Reads the bay's own flag, so an open bay inside a closed room still counts as open and needs
    // no station.
    if (bay.active_self() || (bay.parent() && opened_by_station(*bay.parent(), bay))) continue;
    return "bay '" + bay.path() +
           "' starts closed, so its slot needs the bay's unlock station (a Key without a part) "
           "at child 0 and the bay at child 1";
  }
  return "";
}

// Upgrades are saved under the room's name and the perk's name.
std::string names_keep_upgrades_apart(const eng::Object& level) {
  std::set<std::string> names;
  for (const Room* room : level.get_components_in_children<Room>(true)) {
    if (!names.insert(room->object().name()).second) {
      return "room '" + room->object().path() +
             "' shares its name with another room of the level; upgrades are saved by room name";
    }
    // Starts empty for each room: two rooms may both have a perk of the same name, because the
    // room's name is part of the saved key.
    std::set<std::string> perks;
    for (const Perk& perk : room->_perk_S) {
      if (!perks.insert(perk._name).second) {
        return "room '" + room->object().path() + "' has two perks named '" + perk._name +
               "'; upgrades are saved by perk name";
      }
    }
  }
  return "";
}

std::string cars_are_cars(const eng::Object& level) {
  for (const Room* room : level.get_components_in_children<Room>(true)) {
    for (const eng::Template& car : room->_pref_Car_X) {
      // An empty template fails as well as one without a Car; the message then says 'none'. A room
      // with no car templates passes.
      if (car && car.get()->get_component<Car>()) continue;
      return "room '" + room->object().path() + "': car template '" +
             (car ? car.get()->name() : std::string("none")) + "' has no Car on its root";
    }
  }
  return "";
}

// A part a room's shelf hands out is one its bays can fit.
std::string parts_can_be_fitted(const eng::Object& level) {
  for (const Room* room : level.get_components_in_children<Room>(true)) {
    for (const Key* shelf : room->object().get_components_in_children<Key>(true)) {
      // A Key without a part is an unlock station and hands out nothing.
      if (!shelf->_pref_Item) continue;
      const Item* part = shelf->_pref_Item.get()->get_component<Item>();
      if (!part) {
        return "shelf '" + shelf->object().path() + "': part template '" +
               shelf->_pref_Item.get()->name() + "' has no Item on its root";
      }
      for (const Pit* pit : room->object().get_components_in_children<Pit>(true)) {
        // The part id indexes `_name_id`, and each bay of the room must cover it. With three
        // entries, ids 0 to 2 pass, while 3 or -1 is reported. A room without bays accepts any id.
        if (part->_id >= 0 && part->_id < static_cast<int>(pit->_name_id.size())) continue;
        return "shelf '" + shelf->object().path() + "' hands out part id " +
               std::to_string(part->_id) + ", for which bay '" + pit->object().path() +
               "' has no repair effect (its _name_id has " + std::to_string(pit->_name_id.size()) +
               " entries)";
      }
    }
  }
  return "";
}

}  // namespace

std::string ALL::validate() const {
  const std::string self = "ALL on '" + object().name() + "': ";
  if (!_pref_GAME) return self + "_pref_GAME must name the level HUD template";
  if (_pref_LEVEL_S.empty()) return self + "_pref_LEVEL_S must name at least one level template";
  // One empty entry is enough to fail: once `_r_Lvl` reaches it, PROTO::awake would log an error
  // and build no level.
  for (size_t i = 0; i < _pref_LEVEL_S.size(); ++i) {
    if (!_pref_LEVEL_S[i]) return self + "_pref_LEVEL_S entry " + std::to_string(i) + " is none";
  }
  return "";
}

std::string LEVEL::validate() const {
  // Runs the checks in this order and returns the first message, so a level with several mistakes
  // reports them one load at a time. A new check needs the same signature to join the list.
  for (auto check : {&stations_open_everything, &names_keep_upgrades_apart, &cars_are_cars,
                     &parts_can_be_fitted}) {
    if (std::string wrong = check(object()); !wrong.empty()) return wrong;
  }
  return "";
}

}  // namespace ww
