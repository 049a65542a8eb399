// The world manager's stored world: the bought unlock stations as one string per level, a
// level per perk, and the hired workers re-created from the perk levels.
#include <algorithm>
#include <string>

#include "core/proto.h"
#include "core/room.h"
#include "economy/menu.h"
#include "platform/prefs/prefs.h"
#include "platform/scene/scene.h"
#include "player/gg.h"
#include "player/key.h"

namespace ww {
namespace {

std::string perk_key(const std::string& level, const Room& room, const Perk& perk) {
  return level + room.object().name() + perk._name;
}

// The workers of a room stand in a small arc in front of its perk station.
void create_workers(const PROTO& proto, Room& room, int count) {
  if (count <= 0) return;
  Menu* station =
      room._Menu ? room._Menu.get() : room.object().get_component_in_children<Menu>(true);
  if (!proto._pref_Ee || !station) {
    eng::log_warn("room '", room.object().path(), "' has ", count, " hired workers but no ",
                  proto._pref_Ee ? "perk station" : "worker template", "; none is created");
    return;
  }
  eng::Quat rot = eng::Quat::angle_axis(180, eng::Vec3::up());
  if (GG* gg = GG::_.get()) rot = gg->transform().rotation() * rot;
  const eng::Vec3 front = station->transform().position() + station->transform().forward() * 0.5f;
  for (int m = 0; m < count; ++m) {
    const eng::Vec3 arc = eng::Quat::angle_axis(30.0f * m, eng::Vec3::up()) * eng::Vec3::forward();
    eng::scene().instantiate(*proto._pref_Ee.get(), front + arc * 0.25f, rot, &room.object());
  }
}

}  // namespace

std::string world_string(const std::vector<Key*>& keys) {
  std::string s;
  s.reserve(keys.size());
  for (const Key* k : keys) s += k->_b_use && k->is_unlock_station() ? '1' : '0';
  return s;
}

void PROTO::fn_Save() {
  eng::Object* root = level_root();
  if (!root) return;
  const std::vector<Key*> keys = root->get_components_in_children<Key>(true);
  _key_S.assign(keys.begin(), keys.end());
  eng::Prefs& p = eng::prefs();
  p.set_string(root->name(), world_string(keys));
  for (const Room* room : root->get_components_in_children<Room>(true)) {
    for (const Perk& perk : room->_perk_S)
      p.set_int(perk_key(root->name(), *room, perk), perk._kol);
  }
}

void PROTO::fn_Load() {
  eng::Object* root = level_root();
  if (!root) return;
  eng::Prefs& p = eng::prefs();
  const std::string s = p.get_string(root->name());
  const std::vector<Key*> keys = root->get_components_in_children<Key>(true);
  _key_S.assign(keys.begin(), keys.end());
  eng::log_debug(root->name(), "  Load  str ", s.size(), "     ", keys.size());
  eng::log_debug(s);
  if (s.size() == keys.size()) {
    std::string ignored;
    for (size_t i = 0; i < keys.size(); ++i) {
      Key& key = *keys[i];
      if (s[i] != '1') continue;
      // Only a station in sight that opens something closed can have been bought: a "1" for a
      // shelf, for an open room's station or for one inside a closed room comes from a damaged
      // string, and replaying it would close what is open.
      eng::Object* parent = key.object().parent();
      const eng::Object* opens = parent ? parent->child(1) : nullptr;
      if (!key.is_unlock_station() || !key.object().active_in_scene() || !opens ||
          opens->active_self()) {
        ignored += (ignored.empty() ? "" : ", ") + std::to_string(i + 1);
        continue;
      }
      key._b_use = true;
      for (eng::Object* c : std::vector<eng::Object*>(parent->children()))
        c->set_active(!c->active_in_scene());
    }
    if (!ignored.empty()) {
      eng::log_warn("saved world of '", root->name(), "' marks as bought what cannot have been ",
                    "bought (characters ", ignored, "): the string is damaged, so those are ",
                    "ignored and the rest is restored");
    }
  } else if (!s.empty()) {
    eng::log_warn("saved world of '", root->name(), "' has ", s.size(),
                  " characters but the level has ", keys.size(),
                  " shelves and unlock stations: the level's content changed, so no bought "
                  "station is restored");
  }
  const std::vector<Room*> rooms = root->get_components_in_children<Room>(true);
  eng::log_debug("LOAD Room ", rooms.size());
  for (Room* room : rooms) {
    // A level stored for a template that has since lost price levels keeps what still exists.
    for (Perk& perk : room->_perk_S) {
      const int kol = p.get_int(perk_key(root->name(), *room, perk));
      perk._kol = std::clamp(kol, 0, static_cast<int>(perk._cena.size()));
      if (perk._kol != kol) {
        eng::log_warn("saved world of '", root->name(), "': ", room->object().name(), "'s ",
                      perk._name, " stands at level ", kol, ", outside 0 to ", perk._cena.size(),
                      ": it is restored at ", perk._kol);
      }
    }
    create_workers(*this, *room, room->_perk_S.empty() ? 0 : room->_perk_S[0]._kol);
  }
}

}  // namespace ww
