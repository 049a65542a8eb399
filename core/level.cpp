#include "core/level.h"

#include "core/game.h"
#include "core/room.h"
#include "platform/prefs/prefs.h"
#include "player/ch.h"

namespace ww {

void ALL::fields(eng::Fields& f) {
  f("_n_Lvl", _n_Lvl)("_r_Lvl", _r_Lvl)("_cur_GAME", _cur_GAME)("_pref_GAME", _pref_GAME)(
      "_pref_LEVEL_S", _pref_LEVEL_S);
}

void ALL::awake() {
  _ = this;
  start_routine(ie_A());
}

std::pair<int, int> next_level(int n_lvl, int count) {
  ++n_lvl;
  return {n_lvl, n_lvl < count ? n_lvl : n_lvl % count};
}

std::string hud_name(const std::string& base, int n_lvl, int r_lvl, int count) {
  if (n_lvl < count) return base + " n: " + std::to_string(n_lvl);
  return base + " n-" + std::to_string(n_lvl) + "   rnd-" + std::to_string(r_lvl);
}

eng::Routine ALL::ie_A() {
  _n_Lvl = eng::prefs().get_int("_n_Lvl");
  _r_Lvl = eng::prefs().get_int("_r_Lvl");
  if (_cur_GAME) eng::scene().destroy(_cur_GAME->object());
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
  if (LEVEL* level = LEVEL::_.get()) {
    const std::string& root = level->object().name();
    for (Room* room : level->object().get_components_in_children<Room>(true)) {
      for (const Perk& perk : room->_perk_S)
        p.set_int(root + room->object().name() + perk._name, 0);
    }
  }
  eng::scene().request_reload();
}

}  // namespace ww
