// What a level must hold for its rooms and bays to open: checked once, when the content loads.
#include "bays/pit.h"
#include "core/level.h"
#include "core/room.h"
#include "player/key.h"

namespace ww {
namespace {

// The unlock station at child 0 of `parent` that opens `what` at child 1.
bool opened_by_station(const eng::Object& parent, const eng::Object& what) {
  const eng::Object* station = parent.child(0);
  const Key* key = station ? station->get_component<Key>() : nullptr;
  return parent.child(1) == &what && key && key->is_unlock_station();
}

}  // namespace

std::string LEVEL::validate() const {
  for (const Room* room : object().get_components_in_children<Room>(true)) {
    const eng::Object* area = room->object().parent();
    if (area && area != &object() && opened_by_station(*area, room->object())) continue;
    return "room '" + room->object().path() +
           "' must be child 1 of its area, whose child 0 holds the room's unlock station (a Key "
           "without a part)";
  }
  for (const Pit* pit : object().get_components_in_children<Pit>(true)) {
    const eng::Object& bay = pit->object();
    if (bay.active_self() || (bay.parent() && opened_by_station(*bay.parent(), bay))) continue;
    return "bay '" + bay.path() +
           "' starts closed, so its slot needs the bay's unlock station (a Key without a part) "
           "at child 0 and the bay at child 1";
  }
  return "";
}

}  // namespace ww
