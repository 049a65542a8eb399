/*
 * Builds the level world that ALL's template index selects, then runs it frame by frame.
 * PROTO::awake instantiates the level and collects its rooms and doors; start replays the stored
 * world, places the closed markers and launches the coroutines for steering, camera and room
 * streaming. They share `_room_S` and `_door_S`, where a position in the list is also the room's
 * number. When a new level copy replaces the old one, fn_Enter_Level repeats the collecting,
 * loading and marking, while the running coroutines simply pick up the refilled lists.
 */
#include "core/proto.h"

#include <cmath>

#include "bays/pit.h"
#include "core/debug.h"
#include "core/game.h"
#include "core/level.h"
#include "core/room.h"
#include "economy/arrow_room.h"
#include "economy/menu.h"
#include "platform/input/input.h"
#include "platform/render/render.h"
#include "platform/scene/scene.h"
#include "player/ch.h"
#include "player/gg.h"
#include "player/joy.h"
#include "player/key.h"
#include "workers/ee.h"

namespace ww {
namespace {

// The first Key on a bay's parent or below it: the bay's unlock station.
Key* station_of(const Pit* pit) {
  // A missing bay or one without a parent gives null, and scale_prices then leaves that price
  // alone.
  if (!pit || !pit->object().parent()) return nullptr;
  return pit->object().parent()->get_component_in_children<Key>(true);
}

// The camera's parent is what gets moved, so the camera keeps its own offset and tilt relative to
// it. Null without a main camera or a parent; callers then skip the move.
eng::Object* camera_rig() {
  eng::Camera* cam = eng::Camera::main();
  return cam ? cam->object().parent() : nullptr;
}

}  // namespace

// For 50: 75, then 7.5, cut to 7, so 70. A price of 10 stays 10 (15, 1.5, 1), and one whose
// 1.5-fold is below 10 becomes 0.
float scaled_price(float p) {
  const float a = p * 1.5f;
  const float b = a * 0.1f;
  return static_cast<float>(std::trunc(b) * 10);
}

void PROTO::fields(eng::Fields& f) {
  f("_Control", _Control)("_pref_Salyut", _pref_Salyut)("_pref_Migalka", _pref_Migalka)(
      "_pref_Many", _pref_Many)("_pref_Gold", _pref_Gold)("_pref_Info", _pref_Info)(
      "_mat_border_Text_Z", _mat_border_Text_Z)("_pref_ic_Mony", _pref_ic_Mony)(
      "_pref_Close_Pit", _pref_Close_Pit)("_pref_Close_Room", _pref_Close_Room)("_c_Fog", _c_Fog)(
      "_cur_Acc", _cur_Acc)("_cur_Break", _cur_Break)("_cur_Soft", _cur_Soft)("_cur_Sin", _cur_Sin)(
      "_pref_Pit", _pref_Pit)("_t_bull", _t_bull)("_but_Perk_S", _but_Perk_S)("_ui_Perk", _ui_Perk)(
      "_pref_Ee", _pref_Ee)("_room_all_S", _room_all_S)("_ee_all_S", _ee_all_S)("_room_S", _room_S)(
      "_door_S", _door_S)("_v_o", _v_o)("_q_o", _q_o)("_trn_S", _trn_S)("_key_S", _key_S);
}

// LEVEL::_ is static and may refer to a level outside this object. Such a level counts as none,
// and collecting, saving and loading then do nothing.
eng::Object* PROTO::level_root() const {
  LEVEL* level = LEVEL::_.get();
  return level && level->object().is_descendant_of(object()) ? &level->object() : nullptr;
}

void PROTO::awake() {
  _ = this;
  ALL* all = ALL::_.get();
  if (!all || all->_r_Lvl < 0 || all->_r_Lvl >= static_cast<int>(all->_pref_LEVEL_S.size()) ||
      !all->_pref_LEVEL_S[all->_r_Lvl]) {
    eng::log_error("PROTO on '", object().path(), "': no level template for index ",
                   all ? all->_r_Lvl : -1);
    return;
  }
  // Has to precede collect_level, which finds the new copy through LEVEL::_, set in LEVEL::awake.
  eng::scene().instantiate(*all->_pref_LEVEL_S[all->_r_Lvl].get(), &object());
  _but_Perk_S.clear();
  if (eng::Object* holder = _ui_Perk ? _ui_Perk->child(3) : nullptr) {
    for (eng::Button* b : perk_buttons(*holder)) _but_Perk_S.push_back(b);
  }
  collect_level();
}

void PROTO::collect_level() {
  eng::Object* root = level_root();
  if (!root) return;
  _door_S.clear();
  for (Door* d : root->get_components_in_children<Door>(true)) _door_S.push_back(d);
  _room_S.clear();
  for (Room* r : root->get_components_in_children<Room>(true)) {
    // Replaces the number from Room::awake, which counts through `_room_all_S`. Room::fn_Open_Test
    // uses `_nomer` + 1 as an index into `_room_S`, so the two must agree.
    r->_nomer = static_cast<int>(_room_S.size());
    _room_S.push_back(r);
  }
  scale_prices();
}

void PROTO::fn_Enter_Level() {
  collect_level();
  // Must run while the areas are still on: fn_Load ignores a bought station that is not active in
  // the scene.
  fn_Load();
  place_closed_markers();
  // Room streaming starts from every area switched off, as on the first frame.
  for (const eng::Ref<Room>& r : _room_S) {
    if (r && r->area()) r->area()->set_active(false);
  }
  // The guide arrow's stations were the old level's.
  Arrow_Room::fn_Restart();
}

void PROTO::scale_prices() {
  // The first two rooms keep their authored prices. Each later one builds on the result before it,
  // so the order matters: 100 in room 1 gives 150 in room 2 and 220 in room 3. A second run on the
  // same level gives the same prices, since it starts from room 1 again.
  for (size_t i = 2; i < _room_S.size(); ++i) {
    Room* room = _room_S[i].get();
    Room* prev = _room_S[i - 1].get();
    if (!room || !prev) continue;
    // The loops below index the previous room's lists with this room's positions, so this room may
    // not have more entries. A skipped room keeps its prices, and the next room scales from those.
    if (room->_perk_S.size() > prev->_perk_S.size() ||
        room->_pit_Cena_S.size() > prev->_pit_Cena_S.size()) {
      eng::log_warn("room '", room->object().path(),
                    "' has more perks or priced bays than the room before it; its prices stay");
      continue;
    }
    for (size_t j = 0; j < room->_perk_S.size(); ++j) {
      std::vector<float>& cena = room->_perk_S[j]._cena;
      const std::vector<float>& before = prev->_perk_S[j]._cena;
      // Skips just this perk; the room's other perks and its bays are still scaled.
      if (cena.size() > before.size()) {
        eng::log_warn("room '", room->object().path(), "' perk ", j,
                      " has more levels than the room before it; its prices stay");
        continue;
      }
      for (size_t k = 0; k < cena.size(); ++k) cena[k] = scaled_price(before[k]);
    }
    for (size_t k = 0; k < room->_pit_Cena_S.size(); ++k) {
      // A bay's price is stored on its unlock station, so the stations of the two bays at the same
      // list position are compared.
      Key* key = station_of(room->_pit_Cena_S[k].get());
      Key* before = station_of(prev->_pit_Cena_S[k].get());
      if (key && before) key->_cena = scaled_price(before->_cena);
    }
  }
}

void PROTO::start() {
  // Loading goes before marking: place_closed_markers switches off the stations of closed rooms,
  // and fn_Load would then ignore their purchases. It also opens bought rooms, which therefore get
  // no closed marker.
  fn_Load();
  place_closed_markers();
  start_routine(ie_A());
  start_routine(ie_Many());
  start_routine(ie_Dohod());
  start_routine(ie_Door());
}

void PROTO::update() {
  if (debug_keys_enabled() && eng::input().key_down("K")) toggle_perk_panel();
  refresh_perk_buttons();
}

void PROTO::place_closed_markers() {
  const eng::Quat flat = eng::Quat::euler(90, 0, 0);
  for (const eng::Ref<Room>& ref : _room_S) {
    Room* room = ref.get();
    if (!room || !room->area()) continue;
    for (Key* key : room->area()->get_components_in_children<Key>(true)) {
      // Shelves are Keys too, but they open nothing and get no marker.
      if (!key->is_unlock_station()) continue;
      eng::Object* parent = key->object().parent();
      eng::Object* target = parent ? parent->child(1) : nullptr;
      if (!target) continue;
      const eng::Vec3 pos = key->transform().position();
      const eng::Quat rot = key->transform().rotation();
      eng::Object* marker = nullptr;
      if (target->get_component<Pit>() && !key->object().active_in_scene() && _pref_Close_Pit) {
        marker = &eng::scene().instantiate(*_pref_Close_Pit.get(), pos, rot, &room->object());
      } else if (Room* next = target->get_component<Room>();
                 next && !next->object().active_self() && _pref_Close_Room) {
        // The marker hangs under the area rather than the closed room, because a child of an
        // inactive object would not show.
        key->object().set_active(false);
        marker = &eng::scene().instantiate(*_pref_Close_Room.get(), pos, rot, next->area());
      }
      if (!marker) continue;
      key->_trn_Close = marker;
      // A closed room's station is switched off: its marker shows the price instead.
      if (auto* price = marker->get_component_in_children<eng::TextMesh>()) {
        set_price_label(*price, price_text(key->_cena), price->size);
      }
      // Lays the marker's first child flat, whatever rotation the marker took from the station.
      if (eng::Object* c0 = marker->child(0)) c0->transform().set_rotation(flat);
    }
  }
}

void PROTO::fn_Destroy(eng::Object& g, float t) { eng::scene().destroy(g, t); }

eng::Vec3 PROTO::entrance() {
  if (const LEVEL* level = LEVEL::_.get()) {
    if (const eng::Object* e = level->object().find("Entrance")) return e->transform().position();
  }
  return eng::Vec3::forward() * -5.0f;
}

eng::Routine PROTO::ie_A() {
  GG* gg = GG::_.get();
  if (gg) {
    gg->transform().set_position(entrance());
    if (eng::Object* rig = camera_rig()) {
      // The same point the follow step below aims at, so the camera starts in place instead of
      // gliding across the level.
      rig->transform().set_position(gg->transform().position() + gg->transform().forward() * 3.0f);
    }
  }
  co_await eng::next_frame();
  if (ALL* all = ALL::_.get(); all && !_c_Fog.empty()) {
    // The colours repeat: with three of them, level counter 4 takes index 1.
    const eng::Color fog = _c_Fog[all->_n_Lvl % _c_Fog.size()];
    eng::set_fog_color(fog);
    // The far rooms fade into the sky only when the sky is the fog's colour.
    if (eng::Camera* cam = eng::Camera::main()) cam->clear_color = fog;
  } else if (_c_Fog.empty()) {
    eng::log_warn("PROTO on '", object().path(), "': no fog colours; the fog stays as it is");
  }
  // Neither steering nor camera following starts until the help panel is closed.
  while (GAME::_ && GAME::_->_ui_Help && GAME::_->_ui_Help->active_self()) {
    co_await eng::next_frame();
  }
  for (;;) {
    eng::Input& in = eng::input();
    if (GAME* game = GAME::_.get(); game && debug_keys_enabled()) {
      if (in.key_down("V")) game->start_routine(game->ie_Vin());
      if (in.key_down("C")) game->start_routine(game->ie_Los());
    }
    const bool panel_open = _ui_Perk && _ui_Perk->active_in_scene();
    // Fetched again each frame, since the player object may have changed while the routine was
    // suspended.
    gg = GG::_.get();
    if (!panel_open && gg && gg->_Ch) {
      JOY* joy = JOY::_.get();
      if (!joy || joy->_ui_raycast.empty()) {
        const eng::Vec3 real = JOY::_v_Real[0];
        Ch& ch = *gg->_Ch;
        // Ten times the stick value, capped at length 1: 0.05 gives half strength, and 0.1 or more
        // gives full.
        ch._v_Mov = eng::Vec3::clamp_length({10 * real.x, 0, 10 * real.y}, 1);
        // Zero movement has no direction to look along, so the last facing is kept.
        if (ch._v_Mov != eng::Vec3::zero()) ch._q_Rot = eng::Quat::look_rotation(ch._v_Mov);
      }
    }
    if (!panel_open && gg) {
      if (eng::Object* rig = camera_rig()) {
        const eng::Vec3 target = gg->transform().position() + gg->transform().forward() * 3.0f;
        const eng::Vec3 p = rig->transform().position();
        // Covers a share of the remaining distance: 5 percent in a frame of 0.02 s. The clamp
        // stops frames longer than 0.4 s from overshooting the target.
        const float k = eng::clamp01(eng::time().delta_time * 2.5f);
        rig->transform().set_position(p + (target - p) * k);
      }
    }
    co_await eng::next_frame();
  }
}

eng::Routine PROTO::ie_Door() {
  co_await eng::next_frame();
  for (const eng::Ref<Room>& r : _room_S) {
    // Streaming touches only areas up to two rooms from the nearest door, so the others have to be
    // off beforehand.
    if (r && r->area()) r->area()->set_active(false);
  }
  int n = 0;
  for (;;) {
    if (GG* gg = GG::_.get()) {
      std::vector<eng::Vec3> doors;
      for (const eng::Ref<Door>& d : _door_S) {
        // A missing door keeps its slot so that door i still matches room i. Its position lies far
        // beyond the 999999 limit of nearest_door, so it is not chosen.
        doors.push_back(d ? d->transform().position() : eng::Vec3{1e9f, 1e9f, 1e9f});
      }
      // Passing the last `n` back in keeps the current room when no door is within range.
      n = nearest_door(doors, gg->transform().position(), n);
      for (const StreamStep& s : stream_areas(n, static_cast<int>(_room_S.size()))) {
        // A level can have more doors than rooms, and stream_areas does not check `n` itself, so
        // steps past the list are dropped here.
        Room* room = s.room < static_cast<int>(_room_S.size()) ? _room_S[s.room].get() : nullptr;
        if (room && room->area()) room->area()->set_active(s.on);
      }
    }
    co_await eng::next_frame();
  }
}

}  // namespace ww
