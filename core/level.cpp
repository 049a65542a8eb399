/*
 * Keeps the player's level counter and template index and brings the HUD or level in line with
 * them. _n_Lvl counts levels and can pass the number of templates, while _r_Lvl indexes
 * _pref_LEVEL_S. Both are mirrored in the preferences, and ie_A reads them back whenever it
 * rebuilds the HUD, so a change must be stored before ie_A runs. fn_Tele instead swaps the level
 * in place, and fn_Reset clears stored progress and requests a reload.
 */
#include "core/level.h"

#include <algorithm>

#include "core/game.h"
#include "core/proto.h"
#include "core/room.h"
#include "platform/prefs/prefs.h"
#include "platform/render/render.h"
#include "platform/scene/log.h"
#include "platform/scene/scene.h"
#include "player/ch.h"
#include "player/gg.h"

namespace ww {

void ALL::fields(eng::Fields& f) {
  f("_n_Lvl", _n_Lvl)("_r_Lvl", _r_Lvl)("_cur_GAME", _cur_GAME)("_pref_GAME", _pref_GAME)(
      "_pref_LEVEL_S", _pref_LEVEL_S);
}

void ALL::awake() {
  _ = this;
  start_routine(ie_A());
}

// Past the last template the index wraps while the counter keeps rising: with 5 templates, 3 gives
// (4, 4) and 4 gives (5, 0). The count must not be 0, as the remainder would be undefined;
// fn_Next_Level checks for that.
std::pair<int, int> next_level(int n_lvl, int count) {
  ++n_lvl;
  return {n_lvl, n_lvl < count ? n_lvl : n_lvl % count};
}

// With 5 templates, base "HUD" at level 2 gives "HUD n: 2"; level 7 on template 2 gives "HUD n-7
// rnd-2".
std::string hud_name(const std::string& base, int n_lvl, int r_lvl, int count) {
  if (n_lvl < count) return base + " n: " + std::to_string(n_lvl);
  return base + " n-" + std::to_string(n_lvl) + "   rnd-" + std::to_string(r_lvl);
}

eng::Routine ALL::ie_A() {
  _n_Lvl = eng::prefs().get_int("_n_Lvl");
  _r_Lvl = eng::prefs().get_int("_r_Lvl");
  // Counters out of range (a damaged or edited store) would pick no level, or overflow the
  // level numbers shown; the player starts again from the first level.
  constexpr int kMaxLevel = 1000000;
  const int count = static_cast<int>(_pref_LEVEL_S.size());
  // The template index is checked only when there are templates, since with none every index would
  // fail.
  if (_n_Lvl < 0 || _n_Lvl > kMaxLevel || (count > 0 && (_r_Lvl < 0 || _r_Lvl >= count))) {
    eng::log_warn("ALL: the stored level ", _n_Lvl, " (template ", _r_Lvl,
                  ") is out of range; starting from the first level");
    _n_Lvl = _r_Lvl = 0;
    eng::prefs().set_int("_n_Lvl", 0);
    eng::prefs().set_int("_r_Lvl", 0);
  }
  if (_cur_GAME) eng::scene().destroy(_cur_GAME->object());
  // Cleared so that the early return below leaves no reference to the destroyed HUD.
  _cur_GAME.reset();
  if (!_pref_GAME) {
    eng::log_error("ALL on '", object().path(), "': no level HUD template");
    co_return;
  }
  eng::Object& hud = eng::scene().instantiate(*_pref_GAME.get());
  _cur_GAME = hud.get_component<GAME>();
  hud.set_name(hud_name(hud.name(), _n_Lvl, _r_Lvl, static_cast<int>(_pref_LEVEL_S.size())));
  co_return;
}

void ALL::fn_Next_Level() {
  if (_pref_LEVEL_S.empty()) return;
  std::tie(_n_Lvl, _r_Lvl) = next_level(_n_Lvl, static_cast<int>(_pref_LEVEL_S.size()));
  eng::prefs().set_int("_n_Lvl", _n_Lvl);
  eng::prefs().set_int("_r_Lvl", _r_Lvl);
}

void ALL::fn_Reset() {
  eng::Prefs& p = eng::prefs();
  for (const char* key : {"_x_pos", "_z_pos", "_a_pos"}) p.set_float(key, 0);
  p.set_int("_n_Lvl", 0);
  p.set_int("_r_Lvl", 0);
  p.set_float("SCORE", 0);
  for (const eng::Template& t : _pref_LEVEL_S) {
    if (t) p.set_string(t.get()->name() + "(Clone)", "");
  }
  // Every level's perk keys: a level left untouched here would bring back its upgrades and
  // workers after the reset.
  for (const eng::Template& t : _pref_LEVEL_S) {
    if (!t) continue;
    const std::string root = t.get()->name() + "(Clone)";
    for (Room* room : t.get()->get_components_in_children<Room>(true)) {
      // The key joins its parts without separators: template "L1", room "A" and perk "Speed" give
      // "L1(Clone)ASpeed". It must match the key the perk is saved under.
      for (const Perk& perk : room->_perk_S)
        p.set_int(root + room->object().name() + perk._name, 0);
    }
  }
  // Comes after all the writes, so the reloaded scene starts from the cleared values.
  eng::scene().request_reload();
}

// The remainder of a negative number is negative in C++, hence the added count: from template 0 of
// 5, going -1 gives 4. The counter stops at 0 instead of wrapping, so level 0 going -1 gives (0,
// 4).
std::pair<int, int> teleport_level(int n_lvl, int r_lvl, int go, int count) {
  const int r = count > 0 ? ((r_lvl + go) % count + count) % count : 0;
  return {std::max(0, n_lvl + go), r};
}

void ALL::fn_Tele(int _go) {
  PROTO* proto = PROTO::_.get();
  if (!proto || _pref_LEVEL_S.empty()) return;
  // One level on moves the player 38 units back. The camera rig gets the same shift, so the view
  // keeps its offset.
  const eng::Vec3 shift = eng::Vec3::forward() * (-38.0f * static_cast<float>(_go));
  GG* gg = GG::_.get();
  if (gg) gg->transform().translate(shift);
  eng::Camera* cam = eng::Camera::main();
  eng::Object* rig = cam ? cam->object().parent() : nullptr;
  if (rig) rig->transform().translate(shift);
  if (LEVEL* level = LEVEL::_.get()) {
    // Off at once, so nothing of the old level runs or is hit in the rest of this frame.
    level->object().set_active(false);
    eng::scene().destroy(level->object());
  }
  std::tie(_n_Lvl, _r_Lvl) =
      teleport_level(_n_Lvl, _r_Lvl, _go, static_cast<int>(_pref_LEVEL_S.size()));
  eng::prefs().set_int("_n_Lvl", _n_Lvl);
  eng::prefs().set_int("_r_Lvl", _r_Lvl);
  eng::log_info("teleport to level ", _n_Lvl + 1, " (template ", _r_Lvl, ")");
  if (GAME* game = GAME::_.get()) {
    game->set_level_title(_n_Lvl);
    game->set_level_numbers(_n_Lvl);
  }
  if (!_pref_LEVEL_S[_r_Lvl]) {
    eng::log_error("ALL on '", object().path(), "': no level template for index ", _r_Lvl);
    return;
  }
  // Emptied before the new level is created, so neither list keeps entries from the old one and
  // nothing the new level adds is lost.
  proto->_room_all_S.clear();
  proto->_ee_all_S.clear();
  eng::scene().instantiate(*_pref_LEVEL_S[_r_Lvl].get(), &proto->object());
  proto->fn_Enter_Level();
  // The shift may put the player outside the new level or in a closed room. This can be judged
  // only now, because open_ground() looks at the level in place; the rig then follows to 3 units
  // ahead of the player.
  if (gg && !proto->open_ground(gg->transform().position())) {
    gg->transform().set_position(PROTO::entrance());
    if (rig)
      rig->transform().set_position(gg->transform().position() + gg->transform().forward() * 3.0f);
  }
}

}  // namespace ww
